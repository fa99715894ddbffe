/*
 * Works out each coordinate in extended arithmetic, stores it as Real48 and only then converts it
 * to double, so the fast kernels start from the rounded values.
 */
#include "engine/fastrender/axis.h"

#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/fastrender/lanes.h"
#include "engine/wrap.h"

#include <cmath>

namespace fastrender {

namespace {

// Magnitude of c from which a pixel's steps run scalar (docs/fast-renderer.md §3).
constexpr double kLaneLimit = 1048576.0; // 2^20

} // namespace

void AxisValue(const Real48& step, std::int32_t index, const Real48& from, double& c, double& sq,
               std::uint8_t& kind)
{
    c = sq = 0;
    try {
        Real48 value, square;
        // The square is taken from the stored, rounded value, not from the extended sum, which
        // could round differently.
        StoreReal48(LoadReal48(step) * extended::FromInt64(index) + LoadReal48(from), value);
        StoreReal48(LoadReal48(value) * LoadReal48(value), square);
        c = Real48ToDouble(value);
        sq = Real48ToDouble(square);
        kind = std::abs(c) >= kLaneLimit ? kScalar : kLane;
    } catch (const EMathError&) {
        // A failure before the conversions leaves c and sq at 0, so kind must be checked before
        // they are used.
        kind = kReference;
    }
}

Axis MakeAxis(const Real48& step, const Real48& from, std::int64_t count, std::int32_t first)
{
    Axis a;
    a.c.resize(static_cast<std::size_t>(count));
    a.sq.resize(a.c.size());
    a.kind.resize(a.c.size());
    for (std::size_t i = 0; i < a.c.size(); ++i)
        AxisValue(step, WrapAdd(first, static_cast<std::int32_t>(static_cast<std::uint32_t>(i))), from,
                  a.c[i], a.sq[i], a.kind[i]);
    return a;
}

} // namespace fastrender
