#pragma once
// The lane kernel's scalar steps (docs/fast-renderer.md §2 tells why each test
// is exact): the step of a lane the vector step flagged, with the same kind
// of tests per assignment and the exact integer arithmetic (exact_step.h)
// only for the assignments they cannot settle, and the whole run of a pixel
// that takes no lane.

#include "engine/exact_step.h"
#include "engine/fastrender/lanes.h"

#include <bit>
#include <cmath>
#include <cstdint>

namespace fastrender {

// |ZImag| below this in a row of this CImag is recomputed: |CImag| 2^-10
// (1 + 2^-6), i.e. |CImag| more than about 1008 |ZImag| (cancellation), at
// least 2^-63 (a smaller ZImag may square below 2^-127); 0 for CImag 0,
// whose ZImag stays exactly 0.
inline double CImagLimit(double ci)
{
    return ci == 0 ? 0.0 : std::fmax(std::fabs(ci) * 0x1.04p-10, 0x1p-63);
}

// The same limit on the new ZImagSq, with room for ZImag's rounding to 40
// bits and for the roundings of the squares: a |ZImag| double below the
// limit makes a ZImagSq double below this one.
inline double ImagSqLimit(double ci)
{
    const double lim = CImagLimit(ci);
    return lim * lim * (1 + 0x1p-30);
}

// Bounds the distance between ZReal's double x and the reference's value
// through max(|dd|, |x|) when the sums are rounded to nearest (docs/fast-renderer.md
// §2.4): 2^-52 (1 + 2^-8).
constexpr double kSumErrorScale = 0x1.01p-52;

// The escape test of squares summing to 4 or more in doubles: the reference
// rounds the sum to 64 bits and compares it with 4.
inline bool EscapedExactly(double zr2, double zi2)
{
    return zr2 + zi2 != 4.0 || exact::SumExceedsFour(zr2, zi2);
}

// One step of one lane in scalar code, with tests per assignment: only the
// assignments they cannot settle are computed exactly (a flagged lane has
// mostly one). False when a store overflows. (Whether the lane escaped is
// told by EscapedExactly where its squares sum to 4 or more.)
inline bool StepLane(double cr, double ci, OrbitValues& z)
{
    auto bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
    auto round40 = [&](double v) {
        return std::bit_cast<double>((bits(v) + 0x1000) & ~std::uint64_t{0x1FFF});
    };
    auto halfway = [&](double v) { return (bits(v) & 0x1FFF) == 0x1000; };

    const double y = std::fma(z.zReal + z.zReal, z.zImag, ci);
    double zi = round40(y);
    if (std::fabs(y) < CImagLimit(ci) || halfway(y)) {
        const exact::Stored s = exact::MulAddStore(z.zReal * 2.0, z.zImag, ci);
        if (!s.ok)
            return false;
        zi = s.value;
    }
    const double dd = z.zRealSq - z.zImagSq;
    const double x = dd + cr;
    double zr = round40(x);
    const bool exactSum = x - cr == dd && x - dd == cr && dd + z.zImagSq == z.zRealSq &&
                          (z.zRealSq - dd == z.zImagSq || z.zImagSq <= z.zRealSq * 0x1p-66);
    const double half = std::bit_cast<double>((bits(x) & ~std::uint64_t{0x1FFF}) | 0x1000);
    // A ZReal below 2^-126 may be flushed to +0 by its store, whether the sum
    // rounded or not: stored exactly (docs/fast-renderer.md §3).
    if (std::fabs(x) < 0x1p-126 ||
        (!exactSum && !(std::fabs(x - half) > std::fmax(std::fabs(dd), std::fabs(x)) * kSumErrorScale))) {
        const exact::Stored s = exact::SubAddStore(z.zRealSq, z.zImagSq, cr);
        if (!s.ok)
            return false;
        zr = s.value;
    }
    // A ZImag below 2^-63 (exact results may be) can square to a flushed value.
    double zi2 = round40(zi * zi);
    if (std::fabs(zi) < 0x1p-63 || halfway(zi * zi)) {
        const exact::Stored s = exact::MulStore(zi, zi);
        if (!s.ok)
            return false;
        zi2 = s.value;
    }
    double zr2 = round40(zr * zr);
    if (zr * zr < 0x1p-127 || halfway(zr * zr)) {
        const exact::Stored s = exact::MulStore(zr, zr);
        if (!s.ok)
            return false;
        zr2 = s.value;
    }
    z = OrbitValues{zr, zi, zr2, zi2};
    return true;
}

// The exact steps of a pixel that takes no lane, with cycle detection if
// asked for. (Such a pixel escapes or overflows at its first step, but
// nothing here relies on it.)
inline void RunScalarPixel(const KernelParams& params, double cr, double ci, OrbitValues z, PixelResult& r)
{
    const std::uint64_t stop = params.stepBound;
    OrbitValues saved = z;
    std::uint64_t savedAt = 0, power = 1;
    std::uint64_t j = 0;
    bool escaped = false;
    for (;;) {
        if (!ExactIterationStep(cr, ci, z, escaped)) {
            r.status = kNeedsReference;
            return;
        }
        ++j;
        if (escaped || j == stop)
            break;
        if (params.detectCycles) {
            if (z.zReal == saved.zReal && z.zImag == saved.zImag) {
                for (std::uint64_t k = (stop - j) % (j - savedAt); k > 0; --k)
                    ExactIterationStep(cr, ci, z, escaped); // periodic: no overflow, no escape
                j = stop;
                break;
            }
            if (j - savedAt == power) {
                saved = z;
                savedAt = j;
                power *= 2;
            }
        }
    }
    r.z = z;
    r.steps = j;
    r.escaped = escaped;
}

} // namespace fastrender
