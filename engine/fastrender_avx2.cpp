// The lane kernel on AVX2 with FMA: four lanes per vector. Compiled with
// -mavx2 -mfma; called only when the processor has both.

#if defined(__x86_64__)

#include "engine/fastrender_kernel.h"

#include <immintrin.h>

namespace fastrender {
namespace {

// Supplies the lane kernel with its vector operations as AVX2 intrinsics, so one stepping routine
// advances four orbits at once. A mask is an ordinary vector whose lanes are all ones or all
// zeros, so comparisons feed blends and masked stores directly, and movemask condenses it into the
// per-lane bits the kernel branches on. Two entry points then instantiate the kernel: one works
// through chunks from a source, the other takes a single step over plain arrays.
struct Avx2Ops {
    static constexpr int N = 4;
    // At 1, finished lanes are handled after every step, so no lane pauses and the kernel rounds
    // and counts without masked blends.
    static constexpr int kEventEvery = 1;
    using D = __m256d;
    using I = __m256i;
    using M = __m256d; // all ones in a set lane

    static D SetD(double v) { return _mm256_set1_pd(v); }
    static I SetI(std::int64_t v) { return _mm256_set1_epi64x(v); }
    // Aligned access: p must be on a 32-byte boundary, which the kernel's alignas(64) arrays give,
    // also for the second group's row of four.
    static D LoadD(const double* p) { return _mm256_load_pd(p); }
    static void StoreD(double* p, D v) { _mm256_store_pd(p, v); }
    static I LoadI(const std::int64_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static void StoreI(std::int64_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static void MaskStoreD(double* p, M m, D v) { _mm256_maskstore_pd(p, _mm256_castpd_si256(m), v); }
    static void MaskStoreI(std::int64_t* p, M m, I v)
    {
        _mm256_maskstore_epi64(reinterpret_cast<long long*>(p), _mm256_castpd_si256(m), v);
    }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
    static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static D MaxAbs(D a, D b) { return _mm256_max_pd(Abs(a), Abs(b)); }
    static I Bits(D a) { return _mm256_castpd_si256(a); }
    static D FromBits(I a) { return _mm256_castsi256_pd(a); }
    static I AddI(I a, I b) { return _mm256_add_epi64(a, b); }
    static I SubI(I a, I b) { return _mm256_sub_epi64(a, b); }
    static I AndI(I a, I b) { return _mm256_and_si256(a, b); }
    static I OrI(I a, I b) { return _mm256_or_si256(a, b); }
    static I OrNotI(I a, I b) { return _mm256_or_si256(a, _mm256_xor_si256(b, _mm256_set1_epi64x(-1))); }
    static I Or3I(I a, I b, I c) { return _mm256_or_si256(_mm256_or_si256(a, b), c); }
    static I OrAnd(I a, I b, I c) { return _mm256_or_si256(a, _mm256_and_si256(b, c)); }
    static I AndNotI(I a, I b) { return _mm256_andnot_si256(a, b); }
    // The unordered comparison counts NaN as different; a true lane is all ones, so its sign bit
    // is set as SignBits expects.
    static I Differs(D a, D b, D c, D d)
    {
        return Bits(_mm256_or_pd(_mm256_cmp_pd(a, b, _CMP_NEQ_UQ), _mm256_cmp_pd(c, d, _CMP_NEQ_UQ)));
    }
    static std::uint32_t SignBits(I a)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(a)));
    }
    static I SrlI3(I a) { return _mm256_srli_epi64(a, 3); }
    static I AndOr(I a, I b, I c) { return _mm256_or_si256(_mm256_and_si256(a, b), c); }
    // Ordered comparison: NaN equals nothing, so a lane whose saved state is still NaN is not
    // reported as back in a cycle.
    static M EqD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static M EqDAnd(M m, D a, D b) { return _mm256_and_pd(m, EqD(a, b)); }
    static M GeIAnd(M m, I a, I b)
    {
        // AVX2 has only a signed greater-than for 64-bit lanes, so a >= b is formed by clearing
        // from m the lanes where b > a.
        return _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(b, a)), m);
    }
    static D AndKeep(I a, I b, D old, M m) { return _mm256_blendv_pd(old, FromBits(AndI(a, b)), m); }
    static I AddKeep(I a, I b, M m) { return Bits(_mm256_blendv_pd(FromBits(a), FromBits(AddI(a, b)), m)); }
    static M AndNot(M a, M b) { return _mm256_andnot_pd(a, b); }
    static std::uint32_t ToBits(M m) { return static_cast<std::uint32_t>(_mm256_movemask_pd(m)); }
    static M FromBitsMask(std::uint32_t bits)
    {
        // Each lane tests its own bit: bits = 5 leaves 1, 0, 4, 0 after the AND, so lanes 0 and 2
        // become all ones.
        const I lanes = _mm256_setr_epi64x(1, 2, 4, 8);
        return _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), lanes), lanes));
    }
    // Lane i moved to lane 0 (as two 32-bit halves).
    static I ToLane0(I v, int i)
    {
        // The index may vary at run time, unlike that of the extract intrinsics. For i = 2 the
        // halves 4 and 5 move down; only lane 0 of the result is meaningful.
        return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(2 * i, 2 * i + 1, 0, 0, 0, 0, 0, 0));
    }
    static double GetLaneD(D v, int i) { return _mm256_cvtsd_f64(FromBits(ToLane0(Bits(v), i))); }
    static std::int64_t GetLaneI(I v, int i)
    {
        return _mm_cvtsi128_si64(_mm256_castsi256_si128(ToLane0(v, i)));
    }
    static D SetLaneD(D v, int i, double x) { return _mm256_blendv_pd(v, SetD(x), FromBitsMask(1u << i)); }
    static I SetLaneI(I v, int i, std::int64_t x)
    {
        return _mm256_castpd_si256(
            _mm256_blendv_pd(_mm256_castsi256_pd(v), _mm256_castsi256_pd(SetI(x)), FromBitsMask(1u << i)));
    }
};

} // namespace

void RunLanesAvx2(const KernelParams& params, ChunkSource& source)
{
    // Two groups make eight lanes in flight.
    RunLanes<Avx2Ops, 2>(params, source);
}

void StepLanesAvx2(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                   int count)
{
    // A short last batch is padded with its first element: count 6 steps elements 4, 5, 4, 4 and
    // writes back only the first two.
    LaneKernel<Avx2Ops, 1, false>::StepArrays(cReal, cImag, z, escaped, ok, count);
}

} // namespace fastrender

#endif
