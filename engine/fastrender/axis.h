#pragma once
// The values PixelStart stores for one row or one column of a drawing: c,
// its square, and how the pixels of that row or column are computed.

#include "engine/real48.h"

#include <cstdint>
#include <vector>

namespace fastrender {

struct Axis {
    std::vector<double> c, sq;
    std::vector<std::uint8_t> kind; // PixelKind (lanes.h)
};

// c = step x (5 + i) + from stored, and its square stored, for the one index
// 5 + `index`; a PixelStart that would fail gives kReference.
void AxisValue(const Real48& step, std::int32_t index, const Real48& from, double& c, double& sq,
               std::uint8_t& kind);

// The `count` values from index `first` on (indices wrap as PixelY does).
Axis MakeAxis(const Real48& step, const Real48& from, std::int64_t count, std::int32_t first = 5);

} // namespace fastrender
