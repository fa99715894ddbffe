#include "engine/exact_step.h"

#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/real48.h"
#include "engine/render_state.h"
#include "engine/renderer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

namespace {

// A Real48 value from its 40-bit significand (1 <= m40 / 2^39 < 2) and exponent.
double Value(std::uint64_t m40, int exponent, bool negative = false)
{
    const double v = std::ldexp(static_cast<double>(m40), exponent - 39);
    return negative ? -v : v;
}

Extended Load(double value)
{
    return LoadReal48(DoubleToReal48(value));
}

// The reference: the extended model and StoreReal48. Empty on EOverflow.
std::optional<double> Reference(const Extended& value)
{
    try {
        Real48 r;
        StoreReal48(value, r);
        return Real48ToDouble(r);
    } catch (const EOverflow&) {
        return std::nullopt;
    }
}

std::optional<double> Got(const exact::Stored& s)
{
    return s.ok ? std::optional<double>(s.value) : std::nullopt;
}

void ExpectSameBits(std::optional<double> expected, std::optional<double> got)
{
    ASSERT_EQ(expected.has_value(), got.has_value()) << "overflow differs";
    if (expected) {
        EXPECT_EQ(DoubleToReal48(*expected), DoubleToReal48(*got)) << *expected << " vs " << *got;
    }
}

void CheckMul(double a, double b)
{
    SCOPED_TRACE(testing::Message() << std::hexfloat << "a " << a << " b " << b);
    ExpectSameBits(Reference(Load(a) * Load(b)), Got(exact::MulStore(a, b)));
}

void CheckMulAdd(double a, double b, double c)
{
    SCOPED_TRACE(testing::Message() << std::hexfloat << "a " << a << " b " << b << " c " << c);
    ExpectSameBits(Reference(Load(a) * Load(b) + Load(c)), Got(exact::MulAddStore(a, b, c)));
}

void CheckSubAdd(double a, double b, double c)
{
    SCOPED_TRACE(testing::Message() << std::hexfloat << "a " << a << " b " << b << " c " << c);
    ExpectSameBits(Reference((Load(a) - Load(b)) + Load(c)), Got(exact::SubAddStore(a, b, c)));
}

TEST(Real48Double, ConversionsAreExactInBothDirections)
{
    const std::vector<Real48> samples{
        Real48{{0x81, 0x00, 0x00, 0x00, 0x00, 0x40}}, // 1.5
        Real48{{0x81, 0x00, 0x00, 0x00, 0x00, 0xC0}}, // -1.5
        Real48{{0x01, 0x00, 0x00, 0x00, 0x00, 0x00}}, // 2^-128
        Real48{{0x01, 0x00, 0x00, 0x00, 0x00, 0x80}}, // -2^-128
        Real48{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}}, // the largest
        Real48{{0x82, 0x7B, 0x14, 0xAE, 0x47, 0x81}}, // -2.0200000000004...
        Real48{{0x81, 0x01, 0x00, 0x00, 0x00, 0x00}}, // 1 + 2^-39
    };
    for (const Real48& r : samples) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << Real48ToDouble(r));
        EXPECT_EQ(extended::FromDouble(Real48ToDouble(r)), LoadReal48(r));
        EXPECT_EQ(DoubleToReal48(Real48ToDouble(r)), r);
    }
    EXPECT_EQ(Real48ToDouble(Real48{{0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}}), 0.0);
    EXPECT_FALSE(std::signbit(Real48ToDouble(Real48{{0x00, 0, 0, 0, 0, 0x80}})));
    EXPECT_EQ(DoubleToReal48(0.0), Real48{});
}

// Products whose 80 exact bits round to 64 bits onto a 40-bit halfway point
// (then away from zero), stop just below it, or sit just above it. Found by
// search over random significands.
TEST(ExactArithmetic, ProductsAtTheTwoRoundings)
{
    struct Case {
        std::uint64_t a, b;
    };
    const Case cases[] = {
        {0xf0c9989a71, 0xf6085162e1}, {0x8213077761, 0xffbf830321}, // carried onto halfway
        {0x9c6ecb486e, 0x84ffd12334}, {0xfb28d1792c, 0xac7bff1c7f}, //
        {0xcd1b7d610b, 0x970d1f5567}, {0xa04c5d11a5, 0x93cc88c778}, // just below, stays below
        {0xd711666afa, 0xd3990e1234}, {0xc634ad9b89, 0xd81b47c865}, // just above
        {0xeee0738866, 0xc5f9ae34ce}, {0xccdc22a740, 0x9cc6a358f2},
    };
    for (const Case& c : cases) {
        for (bool negative : {false, true}) {
            const double a = Value(c.a, 0, negative);
            const double b = Value(c.b, 0);
            CheckMul(a, b);
            CheckMulAdd(a, b, 0.0);
            CheckMulAdd(a, b,
                        std::ldexp(negative ? 1.0 : -1.0, -70)); // below one unit of the 64-bit rounding
            CheckMulAdd(a, b, std::ldexp(negative ? -1.0 : 1.0, -70));
            CheckMulAdd(a, b, Real48ToDouble(DoubleToReal48(-a * 0.75)));
        }
    }
    // In the carried case the exact product lies below the halfway point (a
    // single rounding to 40 bits would go toward zero), its 64-bit rounding on
    // it: the store goes away from zero. Rounded once to 53 bits it lands on
    // the halfway point too.
    const double a = Value(0xf0c9989a71, 0), b = Value(0xf6085162e1, 0);
    const double once = std::fma(a, b, 0.0);
    const double below = std::fma(a, b, -once);
    const auto bits = std::bit_cast<std::uint64_t>(once);
    EXPECT_EQ(bits & 0x1FFF, 0x1000u);
    EXPECT_LT(below, 0.0);
    const exact::Stored stored = exact::MulStore(a, b);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(stored.value), (bits + 0x1000) & ~std::uint64_t{0x1FFF});
}

TEST(ExactArithmetic, SumsAtTheTwoRoundings)
{
    const double one = 1.0, a = Value(0xA5A5A5A5A5, 0);
    const double half40 = std::ldexp(1.0, -40); // half a unit of the 40-bit grid at [1, 2)
    const double half64 = std::ldexp(1.0, -64); // half a unit of the 64-bit grid there
    const double cases[][3] = {
        {one, 1.0, half40},                  // exactly halfway: away from zero
        {one, 1.0, half40 - half64},         // the 64-bit tie goes to the even halfway point: away
        {one, 1.0, half40 - 1.5 * half64},   // stays below: toward zero
        {a, 1.0, -half40},                   // negative halfway
        {a, 1.0, -(half40 - half64)},        //
        {a, -1.0, half40 - half64},          //
        {one, 1.0, 2 * half40 - half64 / 2}, // carries into the next 40-bit value
        {std::ldexp(Value(0xFFFFFFFFFF, 0), 0), 1.0, half40}, // carries into 2
    };
    for (const auto& c : cases) {
        CheckMulAdd(c[0], c[1], c[2]);
        CheckSubAdd(c[0], -c[2], 0.0);
        CheckSubAdd(c[0], 0.0, c[2]);
    }
    // A difference that needs more than 64 bits: its rounding decides the sum.
    CheckSubAdd(one, std::ldexp(3.0, -66), half40);
    CheckSubAdd(one, std::ldexp(3.0, -66), -half40 / 2);
    CheckSubAdd(Value(0x8000000001, 0), std::ldexp(1.0, -80), std::ldexp(-1.0, -41));
    CheckSubAdd(std::ldexp(1.0, 100), std::ldexp(1.0, -100), 0.0);
    CheckSubAdd(1.0, 1.0, 0.0); // exact cancellation: +0
    EXPECT_FALSE(std::signbit(exact::SubAddStore(1.0, 1.0, 0.0).value));
}

TEST(ExactArithmetic, RangeEnds)
{
    const double smallest = std::ldexp(1.0, -128);
    const double largest = std::ldexp(Value(0xFFFFFFFFFF, 0), 126);
    CheckMul(smallest, 1.0);
    CheckMul(smallest, 0.5);                                 // below the range: +0
    CheckMul(-smallest, 0.5);                                // +0 as well
    CheckMul(std::ldexp(Value(0xFFFFFFFFFF, 0), -129), 1.0); // rounds up to the smallest
    CheckMul(std::ldexp(1.0, -64), std::ldexp(1.0, -64));
    CheckMul(std::ldexp(1.0, -64), std::ldexp(1.0, -65));
    CheckMul(largest, 1.0);
    CheckMul(largest, Value(0x8000000001, 0)); // overflow
    CheckMul(std::ldexp(1.0, 63), std::ldexp(1.0, 63));
    CheckMul(std::ldexp(1.0, 64), std::ldexp(1.0, 63)); // 2^127: overflow
    CheckMulAdd(largest, 1.0, std::ldexp(1.0, 86));     // onto 2^127 - 2^86: overflow
    CheckMulAdd(largest, 1.0, std::ldexp(1.0, 85));
    CheckSubAdd(largest, -largest, 0.0);
    CheckSubAdd(std::ldexp(1.0, -127), smallest, 0.0);
    CheckSubAdd(std::ldexp(1.0, -127), std::ldexp(Value(0xFFFFFFFFFF, 0), -128), 0.0); // 2^-166: +0
    CheckSubAdd(std::ldexp(1.0, -126), std::ldexp(Value(0xC000000001, 0), -127), 0.0); // just below 2^-128
    CheckSubAdd(std::ldexp(1.0, -126), smallest, -smallest);
    EXPECT_FALSE(exact::MulStore(largest, 2.0).ok);
    EXPECT_TRUE(exact::MulStore(largest, 1.0).ok);
}

TEST(ExactArithmetic, SumOfSquaresAgainstFour)
{
    EXPECT_FALSE(exact::SumExceedsFour(4.0, 0.0));
    EXPECT_FALSE(exact::SumExceedsFour(4.0, std::ldexp(1.0, -62))); // the 64-bit tie rounds to 4
    EXPECT_TRUE(exact::SumExceedsFour(4.0, std::ldexp(1.5, -62)));
    EXPECT_FALSE(exact::SumExceedsFour(2.0, 2.0));
    EXPECT_TRUE(exact::SumExceedsFour(2.0, Value(0x8000000001, 1)));
    EXPECT_FALSE(exact::SumExceedsFour(0.0, 0.0));
    EXPECT_TRUE(exact::SumExceedsFour(std::ldexp(1.0, 120), 0.0));
}

// Random operands, most near one another in size (where carries, cancellation
// and halfway points are common), some far apart or at the range ends.
class RandomOperands {
public:
    explicit RandomOperands(std::uint64_t seed) : m_rng(seed) {}

    double Next()
    {
        const std::uint64_t m = (m_rng() >> 24) | (std::uint64_t{1} << 39);
        // Short significands make exact sums and exact halfway points likely.
        const int keep = static_cast<int>(m_rng() % 4);
        const std::uint64_t m40 = keep == 0 ? m & ~((std::uint64_t{1} << 20) - 1) : m;
        const int pick = static_cast<int>(m_rng() % 16);
        int exponent;
        if (pick < 12)
            exponent = static_cast<int>(m_rng() % 8) - 4;
        else if (pick < 14)
            exponent = static_cast<int>(m_rng() % 100) - 50;
        else
            exponent = static_cast<int>(m_rng() % 2) ? 126 - static_cast<int>(m_rng() % 4)
                                                     : -128 + static_cast<int>(m_rng() % 4);
        if (m_rng() % 64 == 0)
            return 0.0;
        return Value(m40, exponent, m_rng() % 2 != 0);
    }

    std::uint64_t Seed() { return m_rng(); }

private:
    std::mt19937_64 m_rng;
};

TEST(ExactArithmetic, RandomOperationsMatchTheExtendedModel)
{
    constexpr std::uint64_t kSeed = 20261215;
    RandomOperands r(kSeed);
    for (int i = 0; i < 40000; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << " case " << i);
        const double a = r.Next(), b = r.Next(), c = r.Next();
        CheckMul(a, b);
        CheckMulAdd(a, b, c);
        CheckSubAdd(a, b, c);
        const double sa = std::fabs(a), sb = std::fabs(b);
        EXPECT_EQ(exact::SumExceedsFour(sa, sb), Load(sa) + Load(sb) > extended::FromInt64(4));
        if (testing::Test::HasFailure())
            return;
    }
}

// A state that the renderer could hold: the squares as stored from z.
OrbitValues StateFor(double zReal, double zImag)
{
    OrbitValues z{zReal, zImag, 0, 0};
    z.zRealSq = exact::MulStore(zReal, zReal).value;
    z.zImagSq = exact::MulStore(zImag, zImag).value;
    return z;
}

TEST(ExactIterationStep, MatchesTheReferenceStep)
{
    class NullSink : public PixelSink {
    public:
        int Width() const override { return 0; }
        int Height() const override { return 0; }
        void SetPixel(int, int, std::int32_t) override {}
    } sink;
    constexpr std::uint64_t kSeed = 4711;
    RandomOperands r(kSeed);
    for (int i = 0; i < 20000; ++i) {
        SCOPED_TRACE(testing::Message() << "seed " << kSeed << " case " << i);
        const double cr = r.Next(), ci = r.Next();
        // Mostly orbit-sized z; sometimes far out, up to overflow.
        const double zr = i % 8 ? std::fmod(r.Next(), 2.0) : r.Next();
        const double zi = i % 8 ? std::fmod(r.Next(), 2.0) : r.Next();
        const OrbitValues start = StateFor(DoubleToReal48(zr) == Real48{} ? 0.0 : zr, zi);
        if (!exact::MulStore(zr, zr).ok || !exact::MulStore(zi, zi).ok)
            continue;

        RenderState s;
        s.CReal = DoubleToReal48(cr);
        s.CImag = DoubleToReal48(ci);
        s.ZReal = DoubleToReal48(start.zReal);
        s.ZImag = DoubleToReal48(start.zImag);
        s.ZRealSq = DoubleToReal48(start.zRealSq);
        s.ZImagSq = DoubleToReal48(start.zImagSq);
        bool referenceOverflow = false;
        try {
            IterationStep(s, sink);
        } catch (const EOverflow&) {
            referenceOverflow = true;
        }
        OrbitValues z = start;
        bool escaped = false;
        const bool ok = ExactIterationStep(cr, ci, z, escaped);
        ASSERT_EQ(ok, !referenceOverflow);
        // Stores up to the failing one are done in both.
        EXPECT_EQ(DoubleToReal48(z.zImag), s.ZImag);
        EXPECT_EQ(DoubleToReal48(z.zReal), s.ZReal);
        EXPECT_EQ(DoubleToReal48(z.zImagSq), s.ZImagSq);
        EXPECT_EQ(DoubleToReal48(z.zRealSq), s.ZRealSq);
        if (ok) {
            EXPECT_EQ(escaped, s.Escaped);
        }
        if (testing::Test::HasFailure())
            return;
    }
}

} // namespace
