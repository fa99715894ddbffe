#pragma once
// The step at which every pixel of a drawing that neither escapes nor
// repeats stops (docs/fast-renderer.md §6).

#include <cstdint>
#include <optional>

namespace fastrender {

// From the registers Depth, ColorDepth and ColorStep: 1 .. 2^32, or none when
// the colour bound could first hold only after PixelColor wraps and Depth
// does not come first (the drawing is then left to the reference).
std::optional<std::uint64_t> StepBound(std::int32_t depth, std::int32_t colorDepth, std::int32_t colorStep);

} // namespace fastrender
