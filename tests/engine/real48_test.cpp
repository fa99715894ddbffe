/*
 * Pins down how StoreReal48 narrows an extended value to six bytes and how LoadReal48 widens it
 * back. Byte 0 holds the exponent plus 129, with 0 meaning zero; bytes 1 to 5 hold 39 fraction
 * bits, lowest byte first, and the top bit of byte 5 is the sign. Stores round to 40 significant
 * bits with ties away from zero, turn values that are too small into zero, and throw on overflow
 * with the destination unchanged. Results are compared as hex text, so a failure shows the bytes
 * or fields involved.
 */
#include "engine/exceptions.h"
#include "engine/real48.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

// The extended format stores its leading 1 explicitly, so this bit alone as significand makes an
// exact power of two.
constexpr std::uint64_t kIntBit = std::uint64_t{1} << 63;

// sign, unbiased exponent, significand: value = mant * 2^(exp - 63).
Extended X(bool negative, int exp, std::uint64_t mant)
{
    // An exp of -16383 yields a zero exponent field, which is how the -0 case is built. The range
    // is not checked: exp above 16384 would spill into the sign bit.
    return Extended{mant, static_cast<std::uint16_t>((negative ? 0x8000 : 0) | (exp + 16383))};
}

Extended Count(std::int64_t tenThousandths)
{
    // The product is rounded to extended precision before any store, so Count(-20200) is the
    // nearest the two-step calculation gets to -2.02, not a parsed decimal.
    return extended::FromInt64(tenThousandths) * extended::TenThousandth();
}

Real48 R(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3, std::uint8_t b4, std::uint8_t b5)
{
    return Real48{{b0, b1, b2, b3, b4, b5}};
}

std::string Bytes(const Real48& r)
{
    // Six hex pairs, five spaces and the terminator need 18 characters.
    char buf[24];
    std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X %02X %02X", r.bytes[0], r.bytes[1], r.bytes[2],
                  r.bytes[3], r.bytes[4], r.bytes[5]);
    return buf;
}

std::string Hex(Extended v)
{
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04X:%016llX", v.signExp, static_cast<unsigned long long>(v.mant));
    return buf;
}

struct StoreCase {
    const char* name;
    Extended value;
    std::optional<Real48> expected; // nullopt: EOverflow
};

TEST(Real48Test, StoreWorkedExamples)
{
    // Tracing 552 = 1.078125 * 2^9: the exponent byte is 0x81 + 9 = 0x8A, and the seven fraction
    // bits after the implied 1 are 0001010, giving 0x0A in byte 5. The lowest kept significand bit
    // is bit 24, so bit 23 alone decides rounding. That is why 0xFFFFFFFFFF800000 carries into the
    // next exponent, while 0xFFFFFFFFFF7FFFFF does not.
    const StoreCase cases[] = {
        {"1.5", X(false, 0, 0xC000000000000000u), R(0x81, 0, 0, 0, 0, 0x40)},
        {"-1.5", X(true, 0, 0xC000000000000000u), R(0x81, 0, 0, 0, 0, 0xC0)},
        {"0.5", X(false, -1, kIntBit), R(0x80, 0, 0, 0, 0, 0)},
        {"4", X(false, 2, kIntBit), R(0x83, 0, 0, 0, 0, 0)},
        {"the integer 552", extended::FromInt64(552), R(0x8A, 0, 0, 0, 0, 0x0A)},
        {"the integer -2147483648", extended::FromInt64(-2147483648LL), R(0xA0, 0, 0, 0, 0, 0x80)},
        {"count -20200", Count(-20200), R(0x82, 0x7B, 0x14, 0xAE, 0x47, 0x81)},
        {"count 10200", Count(10200), R(0x81, 0xF6, 0x28, 0x5C, 0x8F, 0x02)},
        {"count 1000", Count(1000), R(0x7D, 0xCD, 0xCC, 0xCC, 0xCC, 0x4C)},
        {"1 + 2^-40 goes away from zero", X(false, 0, kIntBit | (kIntBit >> 40)), R(0x81, 0x01, 0, 0, 0, 0)},
        {"-(1 + 2^-40)", X(true, 0, kIntBit | (kIntBit >> 40)), R(0x81, 0x01, 0, 0, 0, 0x80)},
        {"1 + 2^-40 - 2^-63", X(false, 0, (kIntBit | (kIntBit >> 40)) - 1), R(0x81, 0, 0, 0, 0, 0)},
        {"2 - 2^-40 carries", X(false, 0, 0xFFFFFFFFFF800000u), R(0x82, 0, 0, 0, 0, 0)},
        {"2 - 2^-39", X(false, 0, 0xFFFFFFFFFF000000u), R(0x81, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F)},
        {"-0", X(true, -16383, 0), R(0, 0, 0, 0, 0, 0)},
        {"2^-128", X(false, -128, kIntBit), R(0x01, 0, 0, 0, 0, 0)},
        {"2^-128 - 2^-169", X(false, -129, 0xFFFFFFFFFF800000u), R(0x01, 0, 0, 0, 0, 0)},
        {"-(2^-128 - 2^-169)", X(true, -129, 0xFFFFFFFFFF800000u), R(0x01, 0, 0, 0, 0, 0x80)},
        {"2^-128 - 2^-169 - 2^-192", X(false, -129, 0xFFFFFFFFFF7FFFFFu), R(0, 0, 0, 0, 0, 0)},
        {"-2^-129", X(true, -129, kIntBit), R(0, 0, 0, 0, 0, 0)},
        {"2^127 - 2^87", X(false, 126, 0xFFFFFFFFFF000000u), R(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F)},
        {"2^127 - 2^86 - 2^63", X(false, 126, 0xFFFFFFFFFF7FFFFFu), R(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F)},
        {"2^127 - 2^86", X(false, 126, 0xFFFFFFFFFF800000u), std::nullopt},
        {"2^127", X(false, 127, kIntBit), std::nullopt},
    };
    for (const StoreCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The pattern matches no expected result, so a store that skips a byte shows up, as does a
        // partial write before an overflow is thrown.
        const Real48 sentinel = R(0x99, 1, 2, 3, 4, 5);
        Real48 destination = sentinel;
        if (c.expected) {
            StoreReal48(c.value, destination);
            EXPECT_EQ(Bytes(destination), Bytes(*c.expected));
        } else {
            // A plain try block is used because the message text is compared as well as the
            // exception type.
            try {
                StoreReal48(c.value, destination);
                ADD_FAILURE() << "no EOverflow";
            } catch (const EOverflow& e) {
                EXPECT_STREQ(e.what(), "Überlauf bei Fließkommaoperation");
            }
            EXPECT_EQ(Bytes(destination), Bytes(sentinel));
        }
    }
}

TEST(Real48Test, StoreEdgeCases)
{
    struct Case {
        const char* name;
        Extended value;
        Real48 expected;
    };
    // 2^40 + 1 lies midway between the storable neighbours 2^40 and 2^40 + 2, and ties-to-even
    // would pick 2^40, so this case tells the two rules apart. 2^40 + 3 rounds to 2^40 + 4 under
    // either rule.
    const Case cases[] = {
        {"2^40 + 1 ties away to 2^40 + 2", extended::FromInt64((std::int64_t{1} << 40) + 1),
         R(0xA9, 0x01, 0, 0, 0, 0)},
        {"-(2^40 + 1)", extended::FromInt64(-(std::int64_t{1} << 40) - 1), R(0xA9, 0x01, 0, 0, 0, 0x80)},
        {"2^40 + 3 ties away to 2^40 + 4", extended::FromInt64((std::int64_t{1} << 40) + 3),
         R(0xA9, 0x02, 0, 0, 0, 0)},
        {"rounding carries into the exponent byte 1", X(false, -129, 0xFFFFFFFFFF800000u),
         R(0x01, 0, 0, 0, 0, 0)},
        {"denormal extended", Extended{0x0000000000001234u, 0x0000}, R(0, 0, 0, 0, 0, 0)},
        {"extended minimum normal", Extended{kIntBit, 0x0001}, R(0, 0, 0, 0, 0, 0)},
        {"largest negative", X(true, 126, 0xFFFFFFFFFF000000u), R(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF)},
        {"fraction byte order; bits 22..0 take no part", X(false, 0, 0x81234567897FFFFFu),
         R(0x81, 0x89, 0x67, 0x45, 0x23, 0x01)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Real48 destination = R(0x99, 1, 2, 3, 4, 5);
        StoreReal48(c.value, destination);
        EXPECT_EQ(Bytes(destination), Bytes(c.expected));
    }
}

TEST(Real48Test, InfinityAndNaNOverflowWithoutWriting)
{
    // Both infinities, a NaN, two finite values beyond the exponent range, and last a negative
    // value whose own exponent still fits but which overflows when rounding carries it to -2^127.
    const Extended values[] = {
        Extended{kIntBit, 0x7FFF}, Extended{kIntBit, 0xFFFF}, Extended{0xC000000000000000u, 0xFFFF},
        X(false, 128, kIntBit),    X(true, 200, kIntBit),     X(true, 126, 0xFFFFFFFFFF800000u)};
    for (const Extended& v : values) {
        SCOPED_TRACE(Hex(v));
        Real48 destination = R(0x81, 0, 0, 0, 0, 0x40);
        EXPECT_THROW(StoreReal48(v, destination), EOverflow);
        EXPECT_EQ(Bytes(destination), "81 00 00 00 00 40");
    }
}

TEST(Real48Test, LoadIsExact)
{
    EXPECT_EQ(Hex(LoadReal48(R(0x81, 0, 0, 0, 0, 0x40))), "3FFF:C000000000000000");
    // The lowest bit of byte 1 lands on significand bit 24; the 24 bits below it are filled with
    // zeros.
    EXPECT_EQ(Hex(LoadReal48(R(0x81, 0x01, 0, 0, 0, 0x80))), "BFFF:8000000001000000");
    EXPECT_EQ(Hex(LoadReal48(R(0x01, 0, 0, 0, 0, 0))), Hex(X(false, -128, kIntBit)));
    EXPECT_EQ(Hex(LoadReal48(R(0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F))),
              Hex(X(false, 126, 0xFFFFFFFFFF000000u)));
    EXPECT_EQ(Hex(LoadReal48(R(0x81, 0x89, 0x67, 0x45, 0x23, 0x01))), Hex(X(false, 0, 0x8123456789000000u)));
    // Exponent byte 0 is zero whatever the rest holds, and always +0.
    EXPECT_EQ(Hex(LoadReal48(R(0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF))), "0000:0000000000000000");
    EXPECT_EQ(Hex(LoadReal48(R(0, 0x12, 0, 0, 0, 0x80))), "0000:0000000000000000");
}

TEST(Real48Test, RoundTripKeepsTheBytes)
{
    // The fixed seed makes each run test the same byte patterns, so a failure can be reproduced.
    std::mt19937_64 rng(48);
    for (int i = 0; i < 200000; ++i) {
        const std::uint64_t bits = rng();
        Real48 r;
        for (int k = 0; k < 6; ++k)
            r.bytes[k] = static_cast<std::uint8_t>(bits >> (8 * k));
        if (i < 256)
            r.bytes[0] = static_cast<std::uint8_t>(i); // every exponent byte
        Real48 back = R(0x55, 0x55, 0x55, 0x55, 0x55, 0x55);
        StoreReal48(LoadReal48(r), back);
        // With exponent byte 0 the load drops sign and fraction, so the store writes six zero
        // bytes instead of the original ones.
        const std::string expected = r.bytes[0] == 0 ? "00 00 00 00 00 00" : Bytes(r);
        ASSERT_EQ(Bytes(back), expected) << Bytes(r);
    }
}

TEST(Real48Test, Every32BitIntegerStoresExactly)
{
    std::mt19937 rng(32);
    std::vector<std::int64_t> values = {0, 1, -1, 2147483647, -2147483647, -2147483648LL, 255, 75000, 1000};
    // Powers of two and their neighbours in both signs exercise the shortest and longest
    // significands; none needs more than 32 of the 40 available bits, so nothing may be rounded.
    for (int shift = 0; shift < 31; ++shift) {
        const std::int64_t p = std::int64_t{1} << shift;
        for (std::int64_t v : {p - 1, p, p + 1, -p - 1, -p, -p + 1})
            values.push_back(v);
    }
    for (int i = 0; i < 100000; ++i)
        values.push_back(static_cast<std::int32_t>(rng()));
    for (std::int64_t v : values) {
        Real48 r;
        StoreReal48(extended::FromInt64(v), r);
        // Reset for each value, so a flag raised by one conversion cannot be blamed on the next.
        unsigned flags = 0;
        ASSERT_EQ(extended::ToInt64(LoadReal48(r), flags), v);
        ASSERT_EQ(flags, 0u);
    }
}

TEST(Real48Test, FailedDivisionKeepsTheDestination)
{
    const Real48 zero{};
    const Real48 three = R(0x82, 0, 0, 0, 0, 0x40);
    Real48 destination = R(0x81, 0, 0, 0, 0, 0x40);
    // The division is evaluated as an argument, so it throws before StoreReal48 is entered and the
    // destination keeps 1.5.
    EXPECT_THROW(StoreReal48(LoadReal48(three) / LoadReal48(zero), destination), EZeroDivide);
    EXPECT_EQ(Bytes(destination), "81 00 00 00 00 40");
    // Zero divided by zero is reported as an invalid operation, distinct from the nonzero dividend
    // above.
    EXPECT_THROW(StoreReal48(LoadReal48(zero) / LoadReal48(zero), destination), EInvalidOp);
    EXPECT_EQ(Bytes(destination), "81 00 00 00 00 40");
    // Later arithmetic is unaffected: 3 / 2 = 1.5.
    StoreReal48(LoadReal48(three) / LoadReal48(R(0x82, 0, 0, 0, 0, 0)), destination);
    EXPECT_EQ(Bytes(destination), "81 00 00 00 00 40");
    StoreReal48(LoadReal48(R(0x82, 0, 0, 0, 0, 0)) / LoadReal48(three), destination);
    EXPECT_EQ(Bytes(destination), "80 AB AA AA AA 2A"); // 2/3: significand AAAA...AAAB, bit 23 set
}

TEST(Real48Test, DoubleRoundingReachesTheHalfwayPoint)
{
    // 1 + 2^-40 - 2^-66 is rounded by the addition to 1 + 2^-40 (the 64-bit
    // grid step there is 2^-63), and the store then rounds that away from zero.
    const Extended justBelow = extended::FromInt64(1) + X(false, -41, 0xFFFFFFC000000000u);
    Real48 r;
    StoreReal48(justBelow, r);
    // Rounding the exact sum just once would give 81 00 00 00 00 00, because it lies slightly
    // below the halfway point. The expected 01 therefore depends on the addition rounding to 64
    // bits first.
    EXPECT_EQ(Bytes(r), "81 01 00 00 00 00");
}

} // namespace
