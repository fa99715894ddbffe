// The lane kernel on AVX2 with FMA: four lanes per vector. Compiled with
// -mavx2 -mfma; called only when the processor has both.

#if defined(__x86_64__)

#include "engine/fastrender/run_lanes.h"

#include <immintrin.h>

#include <bit>

namespace fastrender {
namespace {

struct Avx2Ops {
    static constexpr int N = 4;
    static constexpr bool kDirected = false;
    // (Not every processor with AVX2 has PREFETCHW.)
    static constexpr bool kPrefetchResults = false;
    using D = __m256d;
    using I = __m256i;
    // A lane is in a mask when its sign bit is set (the other bits are
    // whatever the operations left); every use reads the sign alone.
    using M = __m256d;

    static D SetD(double v) { return _mm256_set1_pd(v); }
    static I SetI(std::int64_t v) { return _mm256_set1_epi64x(v); }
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
    static D Div(D a, D b) { return _mm256_div_pd(a, b); }
    static D Fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
    static D MulAdd(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
    static D Fms(D a, D b, D c) { return _mm256_fmsub_pd(a, b, c); }
    static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static D MaxAbs(D a, D b) { return _mm256_max_pd(Abs(a), Abs(b)); }
    static I Bits(D a) { return _mm256_castpd_si256(a); }
    static D FromBits(I a) { return _mm256_castsi256_pd(a); }
    static I AddI(I a, I b) { return _mm256_add_epi64(a, b); }
    static I SubI(I a, I b) { return _mm256_sub_epi64(a, b); }
    static I AndI(I a, I b) { return _mm256_and_si256(a, b); }
    static I OrI(I a, I b) { return _mm256_or_si256(a, b); }
    static I OrAnd(I a, I b, I c) { return _mm256_or_si256(a, _mm256_and_si256(b, c)); }
    static I AndOr(I a, I b, I c) { return _mm256_or_si256(_mm256_and_si256(a, b), c); }
    static I Differs(D a, D b, D c, D d)
    {
        return Bits(_mm256_or_pd(_mm256_cmp_pd(a, b, _CMP_NEQ_UQ), _mm256_cmp_pd(c, d, _CMP_NEQ_UQ)));
    }
    static I SrlI3(I a) { return _mm256_srli_epi64(a, 3); }
    static D SelectD(M m, D a, D b) { return _mm256_blendv_pd(b, a, m); }
    // Expansion: lane i takes element k of the source, k the number of
    // mask lanes below i (a permutation of 32-bit halves per mask).
    static I ExpandIndex(std::uint32_t bits)
    {
        alignas(32) std::int32_t index[8] = {};
        int k = 0;
        for (int i = 0; i < N; ++i)
            if ((bits >> i) & 1) {
                index[2 * i] = 2 * k;
                index[2 * i + 1] = 2 * k + 1;
                ++k;
            }
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(index));
    }
    static const I& ExpandTable(std::uint32_t bits)
    {
        static const struct Table {
            I index[16];
            Table()
            {
                for (std::uint32_t b = 0; b < 16; ++b)
                    index[b] = ExpandIndex(b);
            }
        } table;
        return table.index[bits];
    }
    static D ExpandLoadIn(D v, M m, const double* p)
    {
        const std::uint32_t bits = ToBits(m);
        // Only as many elements as the mask has lanes are read.
        const I count = SetI(std::popcount(bits));
        const I first = _mm256_cmpgt_epi64(count, _mm256_setr_epi64x(0, 1, 2, 3));
        const D loaded = _mm256_maskload_pd(p, first);
        return SelectD(m, FromBits(_mm256_permutevar8x32_epi32(Bits(loaded), ExpandTable(bits))), v);
    }
    static I ExpandI(M m, I v)
    {
        const std::uint32_t bits = ToBits(m);
        return Bits(
            SelectD(m, FromBits(_mm256_permutevar8x32_epi32(v, ExpandTable(bits))), FromBits(SetI(0))));
    }
    static M EqD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static M GtD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M GeD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static M EqDAnd(M m, D a, D b) { return _mm256_and_pd(m, EqD(a, b)); }
    static M LtDIn(M m, D a, D b) { return _mm256_and_pd(m, _mm256_cmp_pd(a, b, _CMP_LT_OQ)); }
    static M GeIAnd(M m, I a, I b)
    {
        return _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(b, a)), m);
    }
    // The low 13 bits are all 0 exactly when they, less 1, are negative.
    static M NotHalfwayIn(M m, I a)
    {
        return _mm256_andnot_pd(FromBits(SubI(AndI(a, SetI(0x1FFF)), SetI(1))), m);
    }
    // The three 13-bit fields multiplied (as 32-bit numbers, their product
    // fits 39 bits) are 0 exactly when one of them is.
    static M NoneHalfwayIn(M m, I a, I b, I c)
    {
        const I low = SetI(0x1FFF);
        const I product = _mm256_mul_epu32(_mm256_mul_epu32(AndI(a, low), AndI(b, low)), AndI(c, low));
        return _mm256_andnot_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(product, _mm256_setzero_si256())), m);
    }
    static M SignClearIn(M m, I a) { return _mm256_andnot_pd(FromBits(a), m); }
    static M AndNot(M a, M b) { return _mm256_andnot_pd(a, b); }
    static std::uint32_t SignBits(I a)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(a)));
    }
    static std::uint32_t ToBits(M m) { return static_cast<std::uint32_t>(_mm256_movemask_pd(m)); }
    static M FromBitsMask(std::uint32_t bits)
    {
        const I lanes = _mm256_setr_epi64x(1, 2, 4, 8);
        return _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), lanes), lanes));
    }
};

} // namespace

void RunLanesAvx2(const KernelParams& params, ChunkSource& source)
{
    RunLanes<Avx2Ops, 3>(params, source);
}

void StepLanesAvx2(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                   int count)
{
    LaneKernel<Avx2Ops, 1, false>::StepArrays(cReal, cImag, z, escaped, ok, count);
}

} // namespace fastrender

#endif
