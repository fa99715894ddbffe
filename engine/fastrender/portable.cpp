// The lane kernel on plain doubles, one lane: for processors without the
// vector sets, and as the model the vector units are checked against.

#include "engine/fastrender/run_lanes.h"

#include <cmath>

namespace fastrender {
namespace {

// Backend of LaneKernel with a single lane: vectors are plain values, a mask is a bool, and in bit
// masks only bit 0 counts.
struct PortableOps {
    static constexpr int N = 1;
    // Sums round to nearest here, so DoneFast also keeps crScaled up to date for refilled lanes.
    static constexpr bool kDirected = false;
    static constexpr bool kPrefetchResults = false;
    using D = double;
    using I = std::int64_t;
    using M = bool;

    static D SetD(double v) { return v; }
    static I SetI(std::int64_t v) { return v; }
    static D LoadD(const double* p) { return *p; }
    static void StoreD(double* p, D v) { *p = v; }
    static I LoadI(const std::int64_t* p) { return *p; }
    static void StoreI(std::int64_t* p, I v) { *p = v; }
    static void MaskStoreD(double* p, M m, D v)
    {
        if (m)
            *p = v;
    }
    static void MaskStoreI(std::int64_t* p, M m, I v)
    {
        if (m)
            *p = v;
    }
    static D Add(D a, D b) { return a + b; }
    static D Sub(D a, D b) { return a - b; }
    static D Mul(D a, D b) { return a * b; }
    static D Div(D a, D b) { return a / b; }
    // Rounded once, as StepLane's own std::fma is; a separate product and sum could differ in the
    // last bit.
    static D Fma(D a, D b, D c) { return std::fma(a, b, c); }
    // (Without the fused instruction: no call for what need not be fused.)
    static D MulAdd(D a, D b, D c) { return a * b + c; }
    static D Fms(D a, D b, D c) { return std::fma(a, b, -c); }
    static D Abs(D a) { return std::fabs(a); }
    static D MaxAbs(D a, D b) { return std::fmax(std::fabs(a), std::fabs(b)); }
    static I Bits(D a) { return std::bit_cast<std::int64_t>(a); }
    static D FromBits(I a) { return std::bit_cast<double>(a); }
    static I AddI(I a, I b)
    {
        // Goes through unsigned so that an overflow wraps round instead of being undefined.
        return static_cast<I>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
    }
    static I SubI(I a, I b)
    {
        return static_cast<I>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
    }
    static I AndI(I a, I b) { return a & b; }
    static I OrI(I a, I b) { return a | b; }
    static I OrAnd(I a, I b, I c) { return a | (b & c); }
    static I AndOr(I a, I b, I c) { return (a & b) | c; }
    // All bits set when either pair differs, so the result can be combined bitwise by OrAnd and
    // AndOr. A NaN counts as different.
    static I Differs(D a, D b, D c, D d) { return a != b || c != d ? -1 : 0; }
    // Division by 8 for values from 0 up, 800 giving 100, which matches the j / 8 in
    // BackAtSavedLane.
    static I SrlI3(I a) { return static_cast<I>(static_cast<std::uint64_t>(a) >> 3); }
    static D SelectD(M m, D a, D b) { return m ? a : b; }
    // p is read only when the mask is set, so it may point past the last pixel otherwise.
    static D ExpandLoadIn(D v, M m, const double* p) { return m ? *p : v; }
    // One lane leaves nothing to move; the masked store that follows in DoneFast applies the mask.
    static I ExpandI(M, I v) { return v; }
    static M EqD(D a, D b) { return a == b; }
    static M GtD(D a, D b) { return a > b; }
    static M GeD(D a, D b) { return a >= b; }
    static M EqDAnd(M m, D a, D b) { return m && a == b; }
    static M LtDIn(M m, D a, D b) { return m && a < b; }
    static M GeIAnd(M m, I a, I b) { return m && a >= b; }
    // Tests for low 13 bits that are not all zero. Once 0x1000 has been added to round, as round40
    // does, a tie is what leaves them zero: 0x1000 + 0x1000 = 0x2000.
    static M NotHalfwayIn(M m, I a) { return m && (a & 0x1FFF) != 0; }
    static M NoneHalfwayIn(M m, I a, I b, I c)
    {
        return NotHalfwayIn(m, a) && NotHalfwayIn(m, b) && NotHalfwayIn(m, c);
    }
    static M SignClearIn(M m, I a) { return m && a >= 0; }
    // The first operand is the negated one; CompareAndSave relies on this order.
    static M AndNot(M a, M b) { return !a && b; }
    static std::uint32_t SignBits(I a) { return a < 0 ? 1u : 0u; }
    static std::uint32_t ToBits(M m) { return m ? 1u : 0u; }
    static M FromBitsMask(std::uint32_t bits) { return (bits & 1) != 0; }
};

} // namespace

void RunLanesPortable(const KernelParams& params, ChunkSource& source)
{
    // Two groups of one lane, so two pixels are in progress at a time.
    RunLanes<PortableOps, 2>(params, source);
}

void StepLanesPortable(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                       int count)
{
    // StepArrays takes single steps and uses no saved states, so cycle detection is left out.
    LaneKernel<PortableOps, 1, false>::StepArrays(cReal, cImag, z, escaped, ok, count);
}

} // namespace fastrender
