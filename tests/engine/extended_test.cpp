/*
 * Checks the software model of 80-bit extended arithmetic down to single bits: rounding to nearest
 * even, exception flags, special values, comparisons and conversions. The first part uses tables
 * worked out by hand, with results compared as hex text so that signed zeros and NaN contents
 * count too. The named functions report flags through an argument, while the operators throw on
 * invalid, zero-divide and overflow; both are covered. The 128-bit helpers are checked against
 * each other and by multiplying back. Where long double has the same format, random operands are
 * also run on the x87 unit, and model and hardware must agree.
 */
#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/uint128.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace extended;

namespace {

// The leading 1 of the significand, which this format stores explicitly. Normal numbers have it
// set; alone with exponent 0 it means 1.0.
constexpr std::uint64_t kIntBit = std::uint64_t{1} << 63;
// Also the mask that cuts the x87 status word down to its exception bits.
constexpr unsigned kAllFlags =
    FlagInvalid | FlagDenormal | FlagZeroDivide | FlagOverflow | FlagUnderflow | FlagInexact;

// sign, unbiased exponent, significand: value = mant * 2^(exp - 63).
Extended X(bool negative, int exp, std::uint64_t mant)
{
    // Adds the exponent bias: 3 is X(false, 1, 0xC000000000000000), 1.5 * 2^1, with exponent field
    // 0x4000. Nothing is range-checked, so exp + 16383 must lie in 1 to 0x7FFE for a normal
    // number.
    return Extended{mant, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exp + 16383))};
}

// A raw encoding: exponent field as stored.
Extended Raw(std::uint16_t signExp, std::uint64_t mant)
{
    return Extended{mant, signExp};
}

Extended One()
{
    return X(false, 0, kIntBit);
}

// An infinity is the top exponent field with just the integer bit set; further fraction bits would
// make it a NaN.
const Extended kPosInf = Raw(0x7FFF, kIntBit);
const Extended kNegInf = Raw(0xFFFF, kIntBit);
// The quiet NaN that a masked invalid operation delivers. Its sign bit is set, so it prints as
// FFFF.
const Extended kIndefinite = Raw(0xFFFF, 0xC000000000000000u);
const Extended kPosZero = Raw(0, 0);
const Extended kNegZero = Raw(0x8000, 0);
// 2^-16382. Field 1 is the lowest for normal numbers; field 0 has the same scale but no implied
// integer bit.
const Extended kMinNormal = Raw(1, kIntBit);
const Extended kMaxFinite = Raw(0x7FFE, ~std::uint64_t{0});

// Sign and exponent, then significand. Comparing this text tells +0 from -0 and one NaN from
// another, and a failure prints readable bits. The result takes 21 characters and a terminator, so
// the buffer suffices.
std::string Hex(Extended v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04X:%016llX", v.signExp, static_cast<unsigned long long>(v.mant));
    return buf;
}

// One letter per flag in a fixed order, P standing for inexact (precision). An overflow that is
// also inexact gives "OP"; no flags give "-", so that an empty set is visible in a failure.
std::string FlagText(unsigned f)
{
    std::string s;
    if (f & FlagInvalid)
        s += "I";
    if (f & FlagDenormal)
        s += "D";
    if (f & FlagZeroDivide)
        s += "Z";
    if (f & FlagOverflow)
        s += "O";
    if (f & FlagUnderflow)
        s += "U";
    if (f & FlagInexact)
        s += "P";
    return s.empty() ? "-" : s;
}

enum class Op { Add, Sub, Mul, Div };

// Lets the tables and the hardware comparison name an operation as data. Flags are added to the
// caller's value, so callers that want the flags of one operation must pass zero.
Extended Apply(Op op, Extended a, Extended b, unsigned& flags)
{
    switch (op) {
    case Op::Add:
        return Add(a, b, flags);
    case Op::Sub:
        return Sub(a, b, flags);
    case Op::Mul:
        return Mul(a, b, flags);
    case Op::Div:
        return Div(a, b, flags);
    }
    return {};
}

struct OpCase {
    const char* name;
    Op op;
    Extended a, b;
    Extended expected;
    // The exact set expected: a surplus flag fails the case just as a missing one does.
    unsigned flags;
};

TEST(ExtendedTest, MaskedOperationsGiveRoundedResultsAndFlags)
{
    const Extended one = One();
    const Extended two = X(false, 1, kIntBit);
    const Extended three = X(false, 1, 0xC000000000000000u);
    const Extended half = X(false, -1, kIntBit);
    // One unit in the last place of 1.0 is 2^-63, so this is half of it. Below 1 the spacing
    // halves, which is why 1 + 2^-64 is a tie but 1 - 2^-64 is exact.
    const Extended halfUlp = X(false, -64, kIntBit); // 2^-64
    const Extended onePlusUlp = X(false, 0, kIntBit | 1);
    const Extended denormMin = Raw(0, 1);
    // The largest finite value has a last-place unit of 2^16320. Half of that, 2^16319, has
    // exponent field 0x7FBE and rounds the sum up to infinity; the value just below it does not.
    // Tininess is judged after rounding to 64 bits with an unlimited exponent: 2^-16382 * (1 -
    // 2^-126) rounds to the smallest normal and is not tiny, whereas 2^-16382 * (1 - 2^-64) fits
    // in 64 bits, counts as tiny, and is carried up by the later denormal rounding.
    const OpCase cases[] = {
        {"1 + 2", Op::Add, one, two, three, 0},
        {"3 - 1 - ordering of operands", Op::Sub, three, one, two, 0},
        {"1 - 3 negative", Op::Sub, one, three, X(true, 1, kIntBit), 0},
        {"x - x is +0", Op::Sub, three, three, kPosZero, 0},
        {"-x + x is +0", Op::Add, Neg(three), three, kPosZero, 0},
        {"-0 + -0 is -0", Op::Add, kNegZero, kNegZero, kNegZero, 0},
        {"+0 + -0 is +0", Op::Add, kPosZero, kNegZero, kPosZero, 0},
        {"1 + half ulp ties to even (down)", Op::Add, one, halfUlp, one, FlagInexact},
        {"(1+ulp) + half ulp ties to even (up)", Op::Add, onePlusUlp, halfUlp, X(false, 0, kIntBit | 2),
         FlagInexact},
        {"1 + just above half ulp rounds up", Op::Add, one, X(false, -64, kIntBit | 1), onePlusUlp,
         FlagInexact},
        {"1 - half ulp of 1 is exact below 1", Op::Sub, one, halfUlp, X(false, -1, ~std::uint64_t{0}), 0},
        {"1 - quarter ulp ties to even (1)", Op::Sub, one, X(false, -65, kIntBit), one, FlagInexact},
        {"2 - tiny rounds to 2", Op::Sub, two, X(false, -200, kIntBit), two, FlagInexact},
        {"1 + tiny far below", Op::Add, one, denormMin, one, FlagInexact | FlagDenormal},
        {"1 * 1", Op::Mul, one, one, one, 0},
        {"(1+ulp)^2 loses 2^-126", Op::Mul, onePlusUlp, onePlusUlp, X(false, 0, kIntBit | 2), FlagInexact},
        {"3 * 0.5", Op::Mul, three, half, X(false, 0, 0xC000000000000000u), 0},
        {"sign of product", Op::Mul, Neg(three), two, X(true, 2, 0xC000000000000000u), 0},
        {"1 / 3 rounds down", Op::Div, one, three, X(false, -2, 0xAAAAAAAAAAAAAAABu), FlagInexact},
        {"2 / 3 rounds up", Op::Div, two, three, X(false, -1, 0xAAAAAAAAAAAAAAABu), FlagInexact},
        {"-3 / 2", Op::Div, Neg(three), two, X(true, 0, 0xC000000000000000u), 0},
        {"overflow of mul", Op::Mul, kMaxFinite, two, kPosInf, FlagOverflow | FlagInexact},
        {"overflow by rounding of add", Op::Add, kMaxFinite, Raw(0x7FBE, kIntBit), kPosInf,
         FlagOverflow | FlagInexact},
        {"max + just below half ulp stays", Op::Add, kMaxFinite, Raw(0x7FBD, ~std::uint64_t{0}), kMaxFinite,
         FlagInexact},
        {"exact denormal result", Op::Mul, kMinNormal, half, Raw(0, 0x4000000000000000u), 0},
        {"inexact denormal result underflows", Op::Mul, Raw(1, kIntBit | 1), half,
         Raw(0, 0x4000000000000000u), FlagUnderflow | FlagInexact},
        {"denormal sum is exact", Op::Add, denormMin, denormMin, Raw(0, 2), FlagDenormal},
        {"denormal + denormal reaching normal", Op::Add, Raw(0, 0x4000000000000000u),
         Raw(0, 0x4000000000000000u), kMinNormal, FlagDenormal},
        {"underflow to zero", Op::Mul, denormMin, half, kPosZero, FlagDenormal | FlagUnderflow | FlagInexact},
        {"min denormal times 0.75 rounds up", Op::Mul, denormMin, X(false, -1, 0xC000000000000000u),
         denormMin, FlagDenormal | FlagUnderflow | FlagInexact},
        {"rounding up to the smallest normal is not tiny", Op::Mul, Raw(1, kIntBit | 1),
         X(false, -1, ~std::uint64_t{1}), kMinNormal, FlagInexact},
        {"tiny before the denormal rounding carries it to the smallest normal", Op::Mul, kMinNormal,
         X(false, -1, ~std::uint64_t{0}), kMinNormal, FlagUnderflow | FlagInexact},
        {"pseudo-denormal reads as 2^-16382", Op::Add, Raw(0, kIntBit), kPosZero, kMinNormal, FlagDenormal},
        {"x / 0", Op::Div, Neg(three), kPosZero, kNegInf, FlagZeroDivide},
        {"0 / 0", Op::Div, kPosZero, kNegZero, kIndefinite, FlagInvalid},
        {"inf / inf", Op::Div, kPosInf, kNegInf, kIndefinite, FlagInvalid},
        {"inf - inf", Op::Sub, kPosInf, kPosInf, kIndefinite, FlagInvalid},
        {"inf + inf", Op::Add, kPosInf, kPosInf, kPosInf, 0},
        {"0 * inf", Op::Mul, kNegZero, kPosInf, kIndefinite, FlagInvalid},
        {"inf / 0", Op::Div, kNegInf, kPosZero, kNegInf, 0},
        {"x / inf", Op::Div, three, kNegInf, kNegZero, 0},
        {"0 / x keeps sign", Op::Div, kNegZero, three, kNegZero, 0},
        {"quiet NaN passes", Op::Add, Raw(0x7FFF, 0xC000000000001234u), one, Raw(0x7FFF, 0xC000000000001234u),
         0},
        {"signaling NaN is quieted", Op::Mul, one, Raw(0x7FFF, 0x8000000000001234u),
         Raw(0x7FFF, 0xC000000000001234u), FlagInvalid},
        {"larger NaN significand wins", Op::Div, Raw(0x7FFF, 0xC000000000000001u),
         Raw(0xFFFF, 0xC000000000000002u), Raw(0xFFFF, 0xC000000000000002u), 0},
        {"quiet NaN wins over signaling", Op::Sub, Raw(0x7FFF, 0x8000000000000009u),
         Raw(0x7FFF, 0xC000000000000001u), Raw(0x7FFF, 0xC000000000000001u), FlagInvalid},
        {"unnormal is invalid", Op::Add, Raw(0x3FFF, 0x4000000000000000u), one, kIndefinite, FlagInvalid},
        {"pseudo-infinity is invalid", Op::Mul, Raw(0x7FFF, 0), one, kIndefinite, FlagInvalid},
    };
    for (const OpCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each case, because the operations add to it.
        unsigned flags = 0;
        const Extended r = Apply(c.op, c.a, c.b, flags);
        EXPECT_EQ(Hex(r), Hex(c.expected));
        EXPECT_EQ(FlagText(flags), FlagText(c.flags));
    }
}

TEST(ExtendedTest, FlagsAccumulate)
{
    unsigned flags = FlagDenormal;
    // 1 / 3 raises inexact alone; the denormal flag set beforehand must survive it.
    Div(One(), X(false, 1, 0xC000000000000000u), flags);
    EXPECT_EQ(flags, FlagDenormal | FlagInexact);
}

TEST(ExtendedTest, TrappingOperatorsRaiseTheMathErrors)
{
    const Extended one = One();
    EXPECT_EQ(Hex(one + one), Hex(X(false, 1, kIntBit)));
    EXPECT_EQ(Hex(one - one), Hex(kPosZero));
    EXPECT_EQ(Hex(-one), Hex(X(true, 0, kIntBit)));

    try {
        (void)(one / kPosZero);
        // Reached when nothing was thrown; FAIL also leaves the test.
        FAIL() << "no exception";
    } catch (const EZeroDivide& e) {
        EXPECT_STREQ(e.what(), "Fließkommadivision durch Null");
    }
    try {
        (void)(kPosZero / kPosZero);
        FAIL() << "no exception";
    } catch (const EInvalidOp& e) {
        EXPECT_STREQ(e.what(), "Fehler bei Fließkommaoperation");
    }
    try {
        (void)(kMaxFinite * kMaxFinite);
        // The product is inexact as well, but overflow is what the operator reports.
        FAIL() << "no exception";
    } catch (const EOverflow& e) {
        EXPECT_STREQ(e.what(), "Überlauf bei Fließkommaoperation");
    }
    EXPECT_THROW((void)(kPosInf - kPosInf), EInvalidOp);
    EXPECT_THROW((void)(kPosInf * kPosZero), EInvalidOp);
    EXPECT_THROW((void)(kMaxFinite + kMaxFinite), EOverflow);
    // Dividing by 2^-2 multiplies by four, so division can overflow with a nonzero divisor.
    EXPECT_THROW((void)(kMaxFinite / X(false, -2, kIntBit)), EOverflow);
    // All three are math errors.
    EXPECT_THROW((void)(one / kPosZero), EMathError);

    // Underflow and inexact pass silently.
    EXPECT_EQ(Hex(kMinNormal * X(false, -70, kIntBit | 1)), Hex(Raw(0, 0)));
    // Half the smallest normal is still exact: the significand moves down one bit into the
    // denormal range.
    EXPECT_EQ(Hex(kMinNormal * X(false, -1, kIntBit)), Hex(Raw(0, 0x4000000000000000u)));
}

TEST(ExtendedTest, ErrorLeavesDestinationAndLaterResultsAlone)
{
    Extended destination = X(false, 3, 0xA000000000000000u);
    const Extended before = destination;
    // The operator throws before the assignment takes place, so the old value remains.
    EXPECT_THROW(destination = One() / kPosZero, EZeroDivide);
    EXPECT_EQ(destination, before);
    EXPECT_THROW(destination = kPosZero / kPosZero, EInvalidOp);
    EXPECT_EQ(destination, before);
    // Two errors went before; the right quotient here shows that no error state carries over into
    // later operations.
    destination = One() / X(false, 1, 0xC000000000000000u);
    EXPECT_EQ(Hex(destination), Hex(X(false, -2, 0xAAAAAAAAAAAAAAABu)));
}

TEST(ExtendedTest, ComparisonsAreExact)
{
    const Extended one = One();
    const Extended next = X(false, 0, kIntBit | 1);
    EXPECT_TRUE(one < next);
    EXPECT_FALSE(next < one);
    EXPECT_TRUE(next > one);
    EXPECT_FALSE(one < one);
    EXPECT_FALSE(one > one);
    // The two zeros have different encodings but compare equal, so neither is less.
    EXPECT_FALSE(kPosZero < kNegZero);
    EXPECT_FALSE(kNegZero < kPosZero);
    EXPECT_TRUE(Neg(next) < Neg(one));
    EXPECT_TRUE(kNegInf < Neg(kMaxFinite));
    EXPECT_TRUE(Raw(0, 1) > kPosZero);
    EXPECT_TRUE(Raw(0x8000, 1) < kPosZero);
    EXPECT_EQ(Compare(Raw(0, kIntBit), kMinNormal), 0); // pseudo-denormal equals 2^-16382
    // 2 means unordered. Besides NaN this covers encodings the format does not allow, such as the
    // next line's, whose integer bit is clear under a nonzero exponent.
    EXPECT_EQ(Compare(kIndefinite, one), 2);
    EXPECT_EQ(Compare(one, Raw(0x3FFF, 0x4000000000000000u)), 2);
    // The operators have no way to return "unordered", so they throw instead.
    EXPECT_THROW((void)(kIndefinite < one), EInvalidOp);
    EXPECT_THROW((void)(one > kIndefinite), EInvalidOp);
}

TEST(ExtendedTest, ToInt64RoundsToNearestEven)
{
    struct Case {
        const char* name;
        Extended value;
        std::int64_t expected;
        unsigned flags;
    };
    // Out-of-range input gives INT64_MIN with the invalid flag, and -2^63 gives the same number
    // without it, so the flag alone tells them apart. Rounding comes before the range check: 2^63
    // - 0.5 is a tie that goes to 2^63 and no longer fits, while its negative goes to -2^63 and
    // does.
    const Case cases[] = {
        {"0", kPosZero, 0, 0},
        {"-0", kNegZero, 0, 0},
        {"0.5 ties to 0", X(false, -1, kIntBit), 0, FlagInexact},
        {"-0.5 ties to 0", X(true, -1, kIntBit), 0, FlagInexact},
        {"just above 0.5", X(false, -1, kIntBit | 1), 1, FlagInexact},
        {"1.5 ties to 2", X(false, 0, 0xC000000000000000u), 2, FlagInexact},
        {"2.5 ties to 2", X(false, 1, 0xA000000000000000u), 2, FlagInexact},
        {"-2.5 ties to -2", X(true, 1, 0xA000000000000000u), -2, FlagInexact},
        {"-3.5 ties to -4", X(true, 1, 0xE000000000000000u), -4, FlagInexact},
        {"tiny", Raw(0, 1), 0, FlagInexact},
        {"2^63 overflows", X(false, 63, kIntBit), INT64_MIN, FlagInvalid},
        {"-2^63 fits", X(true, 63, kIntBit), INT64_MIN, 0},
        {"-(2^63 + 1) overflows", X(true, 63, kIntBit | 1), INT64_MIN, FlagInvalid},
        {"2^63 - 0.5 rounds to 2^63 and overflows", X(false, 62, ~std::uint64_t{0}), INT64_MIN, FlagInvalid},
        {"-(2^63 - 0.5) rounds to -2^63", X(true, 62, ~std::uint64_t{0}), INT64_MIN, FlagInexact},
        {"2^62 + 0.5 ties down", X(false, 62, kIntBit | 1), std::int64_t{1} << 62, FlagInexact},
        {"huge", X(false, 1000, kIntBit), INT64_MIN, FlagInvalid},
        {"infinity", kNegInf, INT64_MIN, FlagInvalid},
        {"NaN", kIndefinite, INT64_MIN, FlagInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        unsigned flags = 0;
        EXPECT_EQ(ToInt64(c.value, flags), c.expected);
        EXPECT_EQ(FlagText(flags), FlagText(c.flags));
    }
    unsigned flags = 0;
    // 63 significant bits fit the 64-bit significand, so the largest integer survives without
    // rounding.
    EXPECT_EQ(ToInt64(FromInt64(INT64_MAX), flags), INT64_MAX);
    EXPECT_EQ(flags, 0u);
}

TEST(ExtendedTest, FromInt64IsExact)
{
    // 2^53 + 1 would be lost on a detour through double, and INT64_MIN has no positive counterpart
    // in 64 bits, so its magnitude must be formed unsigned.
    const std::int64_t values[] = {0,
                                   1,
                                   -1,
                                   2,
                                   3,
                                   552,
                                   -2147483648LL,
                                   2147483647,
                                   INT64_MAX,
                                   INT64_MIN,
                                   INT64_MIN + 1,
                                   (std::int64_t{1} << 53) + 1};
    for (std::int64_t v : values) {
        SCOPED_TRACE(v);
        unsigned flags = 0;
        EXPECT_EQ(ToInt64(FromInt64(v), flags), v);
        EXPECT_EQ(flags, 0u);
    }
    // The round trip could hide an error made the same way in both directions, so a few encodings
    // are pinned: -3 is -1.5 * 2^1.
    EXPECT_EQ(Hex(FromInt64(0)), Hex(kPosZero));
    EXPECT_EQ(Hex(FromInt64(-3)), Hex(X(true, 1, 0xC000000000000000u)));
    EXPECT_EQ(Hex(FromInt64(INT64_MIN)), Hex(X(true, 63, kIntBit)));
}

TEST(ExtendedTest, DoubleConversions)
{
    const double values[] = {0.0,
                             -0.0,
                             1.0,
                             -1.5,
                             0.1,
                             1e308,
                             -1e-308,
                             5e-324,
                             2.2250738585072014e-308,
                             std::numeric_limits<double>::max(),
                             std::numeric_limits<double>::infinity()};
    for (double d : values) {
        SCOPED_TRACE(d);
        const double back = ToDouble(FromDouble(d));
        // Bytes are compared because == would take -0.0 for 0.0.
        EXPECT_EQ(std::memcmp(&back, &d, sizeof d), 0);
    }
    EXPECT_TRUE(IsNaN(FromDouble(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(ToDouble(kIndefinite)));
    // A subnormal double becomes a normal number here, since this exponent range reaches far below
    // 2^-1074.
    EXPECT_EQ(Hex(FromDouble(5e-324)), Hex(X(false, -1074, kIntBit)));

    // Rounding to 53 bits: ties to even, carry into the exponent, overflow, subnormals.
    EXPECT_EQ(ToDouble(X(false, 0, kIntBit | (std::uint64_t{1} << 10))), 1.0);
    // Going to 53 bits drops the low 11, so bit 10 is exactly half a unit. With bit 11 also set
    // the kept part is odd and the tie goes up, adding two units of 2^-52. In the case before, the
    // kept part is even and the tie goes down.
    EXPECT_EQ(ToDouble(X(false, 0, kIntBit | (std::uint64_t{3} << 10))), 1.0 + 0x1p-51);
    EXPECT_EQ(ToDouble(X(false, 0, ~std::uint64_t{0})), 2.0);
    EXPECT_EQ(ToDouble(X(false, 1024, kIntBit)), std::numeric_limits<double>::infinity());
    EXPECT_EQ(ToDouble(X(false, -1075, kIntBit)), 0.0);                   // half the smallest: ties to 0
    EXPECT_EQ(ToDouble(X(false, -1075, kIntBit | 1)), 5e-324);            // above half
    EXPECT_EQ(ToDouble(X(true, -1023, 0xFFFFFFFFFFFFFFFFu)), -0x1p-1022); // rounds into the normals
    // 5 * 2^-16445 lies far below half the smallest subnormal double.
    EXPECT_EQ(ToDouble(Raw(0, 5)), 0.0);
}

TEST(ExtendedTest, PredicatesAndConstants)
{
    EXPECT_TRUE(IsZero(kNegZero));
    EXPECT_FALSE(IsZero(Raw(0, 1)));
    EXPECT_TRUE(IsNaN(kIndefinite));
    EXPECT_FALSE(IsNaN(kPosInf));
    EXPECT_FALSE(IsNaN(kMaxFinite));
    // The exponent field 3FF1 is 2^-14 and the significand about 1.6384; 1.6384 / 16384 is 0.0001.
    // Bounds are scaled by this constant, so its last bit matters.
    EXPECT_EQ(Hex(TenThousandth()), "3FF1:D1B71758E219652C");
    // Neg flips the sign bit only, also of zero and NaN.
    EXPECT_EQ(Hex(Neg(kPosZero)), Hex(kNegZero));
    EXPECT_EQ(Hex(Neg(kIndefinite)), "7FFF:C000000000000000");
}

TEST(Uint128Test, PortableHelpersAgreeWithTheWideType)
{
    std::mt19937_64 rng(12345);
    for (int i = 0; i < 20000; ++i) {
        // The random shift varies the operand's length from 1 to 64 bits, so that small factors
        // and zero high words occur as well.
        const std::uint64_t a = rng() >> (rng() % 64);
        const std::uint64_t b = rng() >> (rng() % 64);
        const uint128::U128 p = uint128::MulPortable(a, b);
        const uint128::U128 q = uint128::Mul(a, b);
        ASSERT_EQ(p.hi, q.hi);
        ASSERT_EQ(p.lo, q.lo);

        // The divisor gets its top bit set, and hi is kept below it further down, so that the
        // quotient fits in 64 bits.
        const std::uint64_t d = rng() | kIntBit;
        std::uint64_t hi = rng();
        // Every third case puts hi within 256 of the divisor, where the quotient comes close to
        // 2^64. As d is at least 2^63, the subtraction cannot wrap.
        if (i % 3 == 0)
            hi = d - 1 - (rng() & 0xFF);
        // One subtraction is enough: d is at least 2^63, so hi - d is below 2^63 and hence below
        // d.
        hi = hi < d ? hi : hi - d;
        const std::uint64_t lo = i % 5 == 0 ? 0 : rng();
        std::uint64_t r1 = 0, r2 = 0;
        const std::uint64_t q1 = uint128::DivPortable(hi, lo, d, r1);
        const std::uint64_t q2 = uint128::Div(hi, lo, d, r2);
        ASSERT_EQ(q1, q2) << hi << " " << lo << " " << d;
        ASSERT_EQ(r1, r2);
        ASSERT_LT(r1, d);
        // q * d + r == hi:lo
        const uint128::U128 back = uint128::MulPortable(q1, d);
        // The low words may wrap around. A sum smaller than one of its addends shows the carry,
        // which the high word then takes up.
        const std::uint64_t lo2 = back.lo + r1;
        EXPECT_EQ(lo2, lo);
        EXPECT_EQ(back.hi + (lo2 < back.lo), hi);
    }
}

} // namespace

// Independent check against the processor's own 80-bit arithmetic, where the
// compiler's long double is that format (x86-64: the x87 unit, whose control
// word defaults to a 64-bit significand, nearest-even, all exceptions masked).
#if defined(__x86_64__) && defined(__GNUC__) && __LDBL_MANT_DIG__ == 64

namespace {

// Copies the encoding byte by byte, the significand in the first 8 and sign with exponent in the
// next 2, as x86 lays them out. A numeric conversion could not carry invalid encodings across.
long double ToLongDouble(Extended v)
{
    long double d = 0;
    std::memcpy(&d, &v.mant, 8);
    std::memcpy(reinterpret_cast<unsigned char*>(&d) + 8, &v.signExp, 2);
    return d;
}

Extended FromLongDouble(long double d)
{
    Extended v;
    // The remaining bytes of the long double are padding and are not read.
    std::memcpy(&v.mant, &d, 8);
    std::memcpy(&v.signExp, reinterpret_cast<const unsigned char*>(&d) + 8, 2);
    return v;
}

// Runs one operation on the x87 unit; returns its status-word exception flags,
// whose bits are those of extended::Flag.
unsigned HardwareOp(Op op, Extended a, Extended b, Extended& result)
{
    // Volatile operands keep the compiler from working out the result itself or moving the
    // operation away from the flag reads around it.
    volatile long double va = ToLongDouble(a);
    volatile long double vb = ToLongDouble(b);
    // The status flags are sticky, so those of earlier operations must be cleared first.
    __asm__ volatile("fnclex" ::: "memory");
    const long double x = va, y = vb;
    long double z = 0;
    switch (op) {
    case Op::Add:
        z = x + y;
        break;
    case Op::Sub:
        z = x - y;
        break;
    case Op::Mul:
        z = x * y;
        break;
    case Op::Div:
        z = x / y;
        break;
    }
    // The volatile store makes sure the result exists before the status word is read.
    volatile long double vz = z;
    unsigned short status = 0;
    __asm__ volatile("fnstsw %0" : "=am"(status)::"memory");
    __asm__ volatile("fnclex" ::: "memory");
    result = FromLongDouble(vz);
    // Masks out the condition codes and the stack position, which share the status word.
    return status & kAllFlags;
}

unsigned HardwareToInt64(Extended a, std::int64_t& result)
{
    const long double v = ToLongDouble(a);
    long long r = 0;
    unsigned short status = 0;
    // One block, so that no compiler-made x87 instruction falls between clearing and reading the
    // flags. fistpll rounds by the control word, nearest even, and pops the value that fldt
    // pushed, which leaves the register stack as it was.
    __asm__ volatile("fnclex\n\t"
                     "fldt %2\n\t"
                     "fistpll %0\n\t"
                     "fnstsw %1\n\t"
                     "fnclex"
                     : "=m"(r), "=am"(status)
                     : "m"(v)
                     : "memory");
    result = r;
    return status & kAllFlags;
}

// Random operands weighted toward encodings where rounding, carries and special cases are decided;
// evenly spread bits would hit an exact tie very rarely. The seed is fixed, so a failure comes
// back on the next run.
class OperandSource {
public:
    explicit OperandSource(std::uint64_t seed) : m_rng(seed) {}

    std::uint64_t Bits() { return m_rng(); }
    // Gives 0 to n - 1; n must be positive.
    int Below(int n) { return static_cast<int>(m_rng() % static_cast<std::uint64_t>(n)); }

    std::uint64_t Significand()
    {
        switch (Below(6)) {
        case 0: // few significant bits: exact results and exact ties
            // The shift binds before the last |, which puts the integer bit back. Shifting by 62
            // leaves the lowest two bits at the top; the lowest is 1, so the result is
            // 0xC000000000000000.
            return (Bits() | 1 | kIntBit) << Below(64) | kIntBit;
        case 1: // near a power of two from above
            // Shifting by 40 to 63 leaves 24 down to 1 random low bits, so the value lies just
            // above a power of two.
            return kIntBit | (Bits() >> (40 + Below(24)));
        case 2: // near a power of two from below
            return ~std::uint64_t{0} - (Bits() >> (40 + Below(24)));
        case 3: { // runs of ones and zeros
            std::uint64_t m = Bits();
            // Keeps a one just where the bit a few places higher is also one, which lengthens the
            // gaps between ones; a shift of 0 changes nothing.
            m &= m >> Below(8);
            return m | kIntBit;
        }
        default:
            return Bits() | kIntBit;
        }
    }

    // An operand with the given exponent field, or a special value now and then.
    Extended Operand(int expField)
    {
        const bool negative = Bits() & 1;
        // Four picks in forty give special encodings, so about nine operands in ten are normal
        // numbers.
        const int pick = Below(40);
        if (pick == 0)
            return Raw(negative ? 0x8000 : 0, 0);
        if (pick == 1)
            return Raw(negative ? 0xFFFF : 0x7FFF, kIntBit);
        if (pick == 2)
            return Raw(static_cast<std::uint16_t>(Bits()), Bits()); // any encoding
        if (pick == 3)
            return Raw(negative ? 0x8000 : 0, Bits() >> Below(64)); // denormal or pseudo-denormal
        // ExponentPair may ask for a field outside the normal range. Unclamped, a negative one
        // would spill into the sign bit and 0x7FFF would turn the operand into a NaN or infinity.
        expField = std::clamp(expField, 1, 0x7FFE);
        return Raw(static_cast<std::uint16_t>((negative ? 0x8000 : 0) | expField), Significand());
    }

private:
    std::mt19937_64 m_rng;
};

// Exponent fields for a pair of operands, chosen so that results land in every
// region: ordinary, cancellation, far-apart addends, denormal and overflow.
std::pair<int, int> ExponentPair(OperandSource& src, Op op)
{
    const int bias = 16383;
    switch (src.Below(6)) {
    case 0: // anywhere
        return {1 + src.Below(0x7FFE), 1 + src.Below(0x7FFE)};
    case 1: { // near each other
        const int e = bias - 100 + src.Below(200);
        // The gap reaches 70 places, more than the 64-bit significand, so the smaller addend may
        // overlap the larger or lie wholly below its last bit.
        return {e, e + src.Below(140) - 70};
    }
    case 2: {                              // result near the bottom of the range
        const int r = src.Below(140) - 70; // target exponent field of the result
        // Fields add in a product and subtract in a quotient, with the bias corrected once. For a
        // product with r = 10 and a = 16283 the partner is 10 - 16283 + 16383 = 110, and 16283 +
        // 110 - 16383 is 10 again. Targets of 0 and below lead into the denormals.
        const int a = bias - 2000 + src.Below(4000);
        if (op == Op::Mul)
            return {a, r - a + bias};
        if (op == Op::Div)
            return {a, a - r + bias};
        // A sum cannot be steered by its exponents in this way, so both operands start near the
        // bottom and cancellation does the rest.
        return {1 + src.Below(70), 1 + src.Below(70)};
    }
    case 3: { // result near the top of the range
        // The target lies up to 70 on either side of the largest finite exponent, so overflow and
        // large finite results both occur.
        const int r = 0x7FFE - 70 + src.Below(140);
        const int a = bias - 2000 + src.Below(4000);
        if (op == Op::Mul)
            return {a, r - a + bias};
        if (op == Op::Div)
            return {a, a - r + bias};
        // The first operand is within a factor of about eight of the largest value, where a sum or
        // its rounding can overflow.
        return {0x7FFE - src.Below(3), 0x7FFE - src.Below(70)};
    }
    default: { // ordinary
        const int e = bias - 30 + src.Below(60);
        return {e, bias - 30 + src.Below(60)};
    }
    }
}

TEST(ExtendedHardwareTest, ArithmeticMatchesTheX87Unit)
{
    OperandSource src(20240611);
    const Op ops[] = {Op::Add, Op::Sub, Op::Mul, Op::Div};
    const char* names[] = {"Add", "Sub", "Mul", "Div"};
    int mismatches = 0;
    // Each operation gets 100000 cases. Stopping at 20 mismatches keeps a systematic error from
    // flooding the log.
    for (int i = 0; i < 400000 && mismatches < 20; ++i) {
        const Op op = ops[i % 4];
        const auto [ea, eb] = ExponentPair(src, op);
        const Extended a = src.Operand(ea);
        const Extended b = src.Operand(eb);
        unsigned modelFlags = 0;
        const Extended model = Apply(op, a, b, modelFlags);
        Extended hardware;
        const unsigned hardwareFlags = HardwareOp(op, a, b, hardware);
        // Value and flags must both agree; a correct result with a wrong flag would make the
        // operators throw wrongly or stay silent.
        if (!(model == hardware) || modelFlags != hardwareFlags) {
            ++mismatches;
            ADD_FAILURE() << names[i % 4] << "(" << Hex(a) << ", " << Hex(b) << "): model " << Hex(model)
                          << " " << FlagText(modelFlags) << ", x87 " << Hex(hardware) << " "
                          << FlagText(hardwareFlags);
        }
    }
}

TEST(ExtendedHardwareTest, ToInt64MatchesTheX87Unit)
{
    OperandSource src(77);
    int mismatches = 0;
    for (int i = 0; i < 100000 && mismatches < 20; ++i) {
        // A third of the operands lie around 1, where fractions and ties matter; the others run
        // from 2^-70 to beyond 2^63, across the limit of the integer range.
        const int expField = i % 3 == 0 ? 16383 - 3 + src.Below(8) : 16383 - 70 + src.Below(140);
        Extended a = src.Operand(expField);
        // With unbiased exponent e, bit 62 - e is worth one half. Clearing the bits below it
        // leaves a multiple of 0.5: for e = 1 bits 63 to 61 stay, worth 2, 1 and 0.5. The clamp
        // keeps the shift count in 0 to 63, as a larger or negative one is undefined.
        if (i % 7 == 0) // exact halves
            a.mant &= ~std::uint64_t{0} << std::clamp(62 - ((a.signExp & 0x7FFF) - 16383), 0, 63);
        unsigned modelFlags = 0;
        const std::int64_t model = ToInt64(a, modelFlags);
        std::int64_t hardware = 0;
        const unsigned hardwareFlags = HardwareToInt64(a, hardware);
        if (model != hardware || modelFlags != hardwareFlags) {
            ++mismatches;
            ADD_FAILURE() << "ToInt64(" << Hex(a) << "): model " << model << " " << FlagText(modelFlags)
                          << ", x87 " << hardware << " " << FlagText(hardwareFlags);
        }
    }
}

TEST(ExtendedHardwareTest, ComparisonAndDoubleConversionMatch)
{
    OperandSource src(4242);
    for (int i = 0; i < 50000; ++i) {
        const auto [ea, eb] = ExponentPair(src, Op::Add);
        const Extended a = src.Operand(ea);
        // Random operands would hardly ever be equal, so every fifth pair is made so.
        const Extended b = i % 5 == 0 ? a : src.Operand(eb);
        const long double x = ToLongDouble(a), y = ToLongDouble(b);
        // With a NaN all three comparisons are false, which leaves 2, the model's mark for
        // unordered.
        const int expected = (x < y) ? -1 : (x > y) ? 1 : (x == y) ? 0 : 2;
        ASSERT_EQ(Compare(a, b), expected) << Hex(a) << " " << Hex(b);

        const double d = static_cast<double>(x);
        const double m = ToDouble(a);
        // Two NaNs need not have the same bits, so here it is enough that both are NaN.
        if (std::isnan(d)) {
            ASSERT_TRUE(std::isnan(m)) << Hex(a);
        } else {
            ASSERT_EQ(std::memcmp(&d, &m, sizeof d), 0) << Hex(a) << " " << d << " " << m;
        }

        double in;
        // Any 64 bits form a double, so this reaches subnormals and infinities too. NaNs are left
        // out of the bitwise comparison.
        const std::uint64_t bits = src.Bits();
        std::memcpy(&in, &bits, sizeof in);
        if (!std::isnan(in)) {
            ASSERT_EQ(Hex(FromDouble(in)), Hex(FromLongDouble(static_cast<long double>(in))));
        }
    }
}

} // namespace

#endif
