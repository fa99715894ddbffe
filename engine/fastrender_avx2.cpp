// The lane kernel on AVX2 with FMA: four lanes per vector. Compiled with
// -mavx2 -mfma; called only when the processor has both.

#if defined(__x86_64__)

#include "engine/fastrender_kernel.h"

#include <immintrin.h>

namespace fastrender {
namespace {

struct Avx2Ops {
    static constexpr int N = 4;
    using D = __m256d;
    using I = __m256i;
    using M = __m256d; // all ones in a set lane

    static D SetD(double v) { return _mm256_set1_pd(v); }
    static I SetI(std::int64_t v) { return _mm256_set1_epi64x(v); }
    static D LoadD(const double* p) { return _mm256_load_pd(p); }
    static void StoreD(double* p, D v) { _mm256_store_pd(p, v); }
    static I LoadI(const std::int64_t* p) { return _mm256_load_si256(reinterpret_cast<const __m256i*>(p)); }
    static void StoreI(std::int64_t* p, I v) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), v); }
    static D Add(D a, D b) { return _mm256_add_pd(a, b); }
    static D Sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D Mul(D a, D b) { return _mm256_mul_pd(a, b); }
    static D Fma(D a, D b, D c) { return _mm256_fmadd_pd(a, b, c); }
    static D Abs(D a) { return _mm256_andnot_pd(_mm256_set1_pd(-0.0), a); }
    static D Min(D a, D b) { return _mm256_min_pd(a, b); }
    static I Bits(D a) { return _mm256_castpd_si256(a); }
    static D FromBits(I a) { return _mm256_castsi256_pd(a); }
    static I AddI(I a, I b) { return _mm256_add_epi64(a, b); }
    static I SubI(I a, I b) { return _mm256_sub_epi64(a, b); }
    static I AndI(I a, I b) { return _mm256_and_si256(a, b); }
    static I OrI(I a, I b) { return _mm256_or_si256(a, b); }
    static M GeD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GE_OQ); }
    static D MaxAbs(D a, D b) { return _mm256_max_pd(Abs(a), Abs(b)); }
    static I AndOr(I a, I b, I c) { return _mm256_or_si256(_mm256_and_si256(a, b), c); }
    static M TestZero(I a, I b)
    {
        return _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_and_si256(a, b), _mm256_setzero_si256()));
    }
    static M GtD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_GT_OQ); }
    static M EqD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_EQ_OQ); }
    static M NeD(D a, D b) { return _mm256_cmp_pd(a, b, _CMP_NEQ_UQ); }
    static M EqI(I a, I b) { return _mm256_castsi256_pd(_mm256_cmpeq_epi64(a, b)); }
    static M GeI(I a, I b)
    {
        return _mm256_castsi256_pd(_mm256_xor_si256(_mm256_cmpgt_epi64(b, a), _mm256_set1_epi64x(-1)));
    }
    static I SrlI3(I a) { return _mm256_srli_epi64(a, 3); }
    static M LtU(I a, I b)
    {
        const I bias = _mm256_set1_epi64x(std::numeric_limits<std::int64_t>::min());
        return _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_xor_si256(b, bias), _mm256_xor_si256(a, bias)));
    }
    static M Or(M a, M b) { return _mm256_or_pd(a, b); }
    static M And(M a, M b) { return _mm256_and_pd(a, b); }
    static M AndNot(M a, M b) { return _mm256_andnot_pd(a, b); }
    static std::uint32_t ToBits(M m) { return static_cast<std::uint32_t>(_mm256_movemask_pd(m)); }
    static M FromBitsMask(std::uint32_t bits)
    {
        const I lanes = _mm256_setr_epi64x(1, 2, 4, 8);
        return _mm256_castsi256_pd(
            _mm256_cmpeq_epi64(_mm256_and_si256(_mm256_set1_epi64x(bits), lanes), lanes));
    }
    static D Blend(M m, D a, D b) { return _mm256_blendv_pd(a, b, m); }
    static I BlendI(M m, I a, I b)
    {
        return _mm256_castpd_si256(_mm256_blendv_pd(_mm256_castsi256_pd(a), _mm256_castsi256_pd(b), m));
    }
};

} // namespace

void RunLanesAvx2(const KernelParams& params, ChunkSource& source)
{
    RunLanes<Avx2Ops, 2>(params, source);
}

void StepLanesAvx2(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                   int count)
{
    LaneKernel<Avx2Ops, 1, false>::StepArrays(cReal, cImag, z, escaped, ok, count);
}

} // namespace fastrender

#endif
