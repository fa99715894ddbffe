// The lane kernel on AVX-512 (F and DQ): eight lanes per vector, lane masks
// in mask registers. Compiled with -mavx512f -mavx512dq -mavx512vl -mfma;
// called only when the processor has them.

#if defined(__x86_64__)

#include "engine/fastrender/run_lanes.h"

#include <immintrin.h>

namespace fastrender {
namespace {

struct Avx512Ops {
    static constexpr int N = 8;
    // Rounding is set per instruction (with exceptions suppressed).
    static constexpr bool kDirected = true;
    // Every processor with AVX-512 has PREFETCHW.
    static constexpr bool kPrefetchResults = true;
    using D = __m512d;
    using I = __m512i;
    using M = __mmask8;

    static constexpr int kUp = _MM_FROUND_TO_POS_INF | _MM_FROUND_NO_EXC;
    static constexpr int kDown = _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC;

    static D SetD(double v) { return _mm512_set1_pd(v); }
    static I SetI(std::int64_t v) { return _mm512_set1_epi64(v); }
    static D LoadD(const double* p) { return _mm512_load_pd(p); }
    static void StoreD(double* p, D v) { _mm512_store_pd(p, v); }
    static I LoadI(const std::int64_t* p) { return _mm512_load_si512(p); }
    static void StoreI(std::int64_t* p, I v) { _mm512_store_si512(p, v); }
    static void MaskStoreD(double* p, M m, D v) { _mm512_mask_store_pd(p, m, v); }
    static void MaskStoreI(std::int64_t* p, M m, I v) { _mm512_mask_store_epi64(p, m, v); }
    static D Add(D a, D b) { return _mm512_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm512_mul_pd(a, b); }
    static D Div(D a, D b) { return _mm512_div_pd(a, b); }
    static D Fma(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
    static D MulAdd(D a, D b, D c) { return _mm512_fmadd_pd(a, b, c); }
    static D Fms(D a, D b, D c) { return _mm512_fmsub_pd(a, b, c); }
    // (Masked forms of the rounded operations: the plain ones leave GCC
    // seeing an undefined source.)
    static D SubUp(D a, D b) { return _mm512_mask_sub_round_pd(a, 0xFF, a, b, kUp); }
    static D SubDownIn(D old, M m, D a, D b) { return _mm512_mask_sub_round_pd(old, m, a, b, kDown); }
    static D AddUp(D a, D b) { return _mm512_mask_add_round_pd(a, 0xFF, a, b, kUp); }
    static D AddDown(D a, D b) { return _mm512_mask_add_round_pd(a, 0xFF, a, b, kDown); }
    static D Abs(D a) { return _mm512_abs_pd(a); }
    // vrangepd: the larger magnitude, sign cleared.
    static D MaxAbs(D a, D b) { return _mm512_range_pd(a, b, 0x0B); }
    static I Bits(D a) { return _mm512_castpd_si512(a); }
    static D FromBits(I a) { return _mm512_castsi512_pd(a); }
    static I AddI(I a, I b) { return _mm512_add_epi64(a, b); }
    static I SubI(I a, I b) { return _mm512_sub_epi64(a, b); }
    static I AndI(I a, I b) { return _mm512_and_si512(a, b); }
    static I OrI(I a, I b) { return _mm512_or_si512(a, b); }
    // vpternlogq with the truth tables of the functions named.
    static I OrAnd(I a, I b, I c) { return _mm512_ternarylogic_epi64(a, b, c, 0xF8); }
    static I AndOr(I a, I b, I c) { return _mm512_ternarylogic_epi64(a, b, c, 0xEA); }
    // The masked form: the plain one leaves GCC seeing an undefined source.
    static I SrlI3(I a) { return _mm512_mask_srli_epi64(a, 0xFF, a, 3); }
    static D SelectD(M m, D a, D b) { return _mm512_mask_mov_pd(b, m, a); }
    static D ExpandLoadIn(D v, M m, const double* p) { return _mm512_mask_expandloadu_pd(v, m, p); }
    static I ExpandI(M m, I v) { return _mm512_maskz_expand_epi64(m, v); }
    static M EqD(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_EQ_OQ); }
    static M GtD(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GT_OQ); }
    static M GeD(D a, D b) { return _mm512_cmp_pd_mask(a, b, _CMP_GE_OQ); }
    static M EqDAnd(M m, D a, D b) { return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_EQ_OQ); }
    static M LtDIn(M m, D a, D b) { return _mm512_mask_cmp_pd_mask(m, a, b, _CMP_LT_OQ); }
    static M GeIAnd(M m, I a, I b) { return _mm512_mask_cmpge_epi64_mask(m, a, b); }
    static M NotHalfwayIn(M m, I a) { return _mm512_mask_test_epi64_mask(m, a, SetI(0x1FFF)); }
    static M NoneHalfwayIn(M m, I a, I b, I c)
    {
        return NotHalfwayIn(NotHalfwayIn(NotHalfwayIn(m, a), b), c);
    }
    static M SignClearIn(M m, I a) { return _mm512_mask_cmpge_epi64_mask(m, a, _mm512_setzero_si512()); }
    static M AndNot(M a, M b) { return _kandn_mask8(a, b); }
    static std::uint32_t SignBits(I a) { return _mm512_movepi64_mask(a); }
    static std::uint32_t ToBits(M m) { return m; }
    static M FromBitsMask(std::uint32_t bits) { return static_cast<M>(bits); }
};

} // namespace

void RunLanesAvx512(const KernelParams& params, ChunkSource& source)
{
    RunLanes<Avx512Ops, 2>(params, source);
}

void StepLanesAvx512(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                     int count)
{
    LaneKernel<Avx512Ops, 1, false>::StepArrays(cReal, cImag, z, escaped, ok, count);
}

} // namespace fastrender

#endif
