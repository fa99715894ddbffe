#include "engine/fastrender/step_bound.h"

#include "engine/wrap.h"

#include <algorithm>
#include <limits>

namespace fastrender {

namespace {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

} // namespace

// After step j a pixel has IterCount j and PixelColor S (j + 1), S the
// colour step, both modulo 2^32 (docs/fast-renderer.md §6).
std::optional<std::uint64_t> StepBound(std::int32_t depth, std::int32_t colorDepth, std::int32_t colorStep)
{
    const std::int64_t s = colorStep;
    // The first j with IterCount = Depth: Depth modulo 2^32, 2^32 for Depth 0.
    const std::int64_t depthBoundStep = depth > 0 ? depth : (std::int64_t{1} << 32) + depth;
    if (s == 0)
        return static_cast<std::uint64_t>(depthBoundStep);
    const std::int64_t m = WrapMul(colorStep, colorDepth);
    // Largest j with S (j + 1) inside the 32-bit range.
    const std::int64_t noWrap = (s > 0 ? std::numeric_limits<std::int32_t>::max() / s
                                       : std::numeric_limits<std::int32_t>::min() / s) -
                                1;
    // The first j with S ColorDepth < S (j + 1) before a wrap; -1: none.
    std::int64_t colorBoundStep = -1;
    if (noWrap >= 1) {
        if (s > 0) {
            const std::int64_t j = std::max<std::int64_t>(1, FloorDiv(m, s));
            if (j <= noWrap)
                colorBoundStep = j;
        } else if (2 * s > m) {
            colorBoundStep = 1; // S (j + 1) falls from here on
        }
    }
    if (colorBoundStep < 0) {
        if (depthBoundStep > noWrap)
            return std::nullopt;
        return static_cast<std::uint64_t>(depthBoundStep);
    }
    return static_cast<std::uint64_t>(std::min(colorBoundStep, depthBoundStep));
}

} // namespace fastrender
