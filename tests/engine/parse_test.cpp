/*
 * Checks how ParseFixed4 turns decimal text into a signed 64-bit count of ten-thousandths, and how
 * ParseInt32 reads decimal or $-prefixed hexadecimal text. FloatError and IntegerError fold
 * acceptance and rejection into one string, so a table row needs a single comparison and the exact
 * error message is checked too. Later tests carry the count on through extended arithmetic into
 * Real48 bytes. Where the compiler offers a 128-bit integer, a final test compares ParseFixed4
 * with exact integer rounding on generated texts.
 */
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/parse.h"
#include "engine/real48.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

namespace {

// Both messages begin with a space because Quoted places them directly after the closing quote.
const std::string kFloatMessage = " ist kein gültiger Fließkommawert";
const std::string kIntegerMessage = " ist kein gültiger Integerwert";

// The message for a rejected text: the text quoted verbatim, then the message.
std::string Quoted(std::string_view text, const std::string& message)
{
    std::string s = "'";
    // Appending the view copies by length, so a zero byte inside the text survives into the
    // expected message.
    s.append(text);
    s += '\'';
    s += message;
    return s;
}

// An accepted value comes back as "accepted as N", which can't be confused with a rejection
// because a quoted message starts with an apostrophe. Exceptions of other types are not caught and
// fail the running test.
std::string FloatError(std::string_view text, char separator)
{
    try {
        const std::int64_t v = ParseFixed4(text, separator);
        return "accepted as " + std::to_string(v);
    } catch (const EConvertError& e) {
        return e.Message();
    }
}

std::string IntegerError(std::string_view text)
{
    try {
        const std::int32_t v = ParseInt32(text);
        return "accepted as " + std::to_string(v);
    } catch (const EConvertError& e) {
        return e.Message();
    }
}

// The expected value is the number times 10 000, so "1,5" stands beside 15000.
struct Fixed4Case {
    const char* text;
    std::int64_t expected;
};

TEST(ParseFixed4Test, AcceptedTextsWithComma)
{
    // Spaces around the number are allowed, digits may be absent on either side of the separator,
    // and an exponent mark without digits counts as exponent 0. Rounding is to nearest with ties
    // to even: "0,00015" is 1.5 ten-thousandths and gives 2, while "0,00025" is 2.5 and also gives
    // 2. "0,000050001" lies just above a tie and gives 1.
    const Fixed4Case cases[] = {
        {"-2,02", -20200},
        {"1,5", 15000},
        {"-0,04719", -472},
        {"-0,75373", -7537},
        {"  1,5  ", 15000},
        {"1,000", 10000},
        {",5", 5000},
        {"5,", 50000},
        {",", 0},
        {"-,", 0},
        {"1,5e2", 1500000},
        {"1,5E-3", 15},
        {"1e", 10000},
        {"1e-", 10000},
        {"1e+", 10000},
        {"5,e3", 50000000},
        {"0,00005", 0},
        {"0,00015", 2},
        {"0,00025", 2},
        {"0,000050001", 1},
        {"1,23455", 12346},
        {"1,23445", 12344},
        {"922337203685477,5807", INT64_MAX},
        {"-922337203685477,5808", INT64_MIN},
        {"1e14", 1000000000000000000},
        {"1e-4999", 0},
        // Further forms of the same rules.
        {"-0,02942", -294},
        {"+7", 70000},
        {"-0", 0},
        {"007,50", 75000},
        {"1E4", 100000000},
        {"123456789012345678e-18", 1235},
        {"0e4999", 0},
    };
    for (const Fixed4Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Going through FloatError keeps an unexpected rejection from ending the loop; the failure
        // shows the message and the remaining rows still run.
        EXPECT_EQ(FloatError(c.text, ','), "accepted as " + std::to_string(c.expected));
    }
}

TEST(ParseFixed4Test, RejectedTextsQuoteTheWholeText)
{
    // The range ends one step past the accepted limits: "1e15" would need a count of 10^19, above
    // INT64_MAX. Exponents of 5000 are refused in either direction, although "1e-4999" is accepted
    // as 0. Tabs are not treated as spaces, and inner spaces are errors.
    const char* texts[] = {
        "",
        "   ",
        "+",
        "-",
        "1.000",
        "1 000",
        "\t1,5",
        "- 5",
        "+-5",
        "1,,5",
        "1 ,5",
        "1, 5",
        "e5",
        "1e3x",
        "922337203685477,5808",
        "-922337203685477,5809",
        "1e15",
        "1e5000",
        "1e-5000",
        "1e4999",
        // Further rejections.
        "--5",
        "1,5 x",
        "1e+-3",
        "1e 3",
        "1,5\t",
        "0x10",
        "1,5;",
        "1e499",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(FloatError(text, ','), Quoted(text, kFloatMessage));
    }
}

TEST(ParseFixed4Test, SeparatorIsAParameter)
{
    // Only the separator passed in is recognised, so the last two checks swap comma and point and
    // expect a rejection.
    EXPECT_EQ(ParseFixed4("1.5", '.'), 15000);
    EXPECT_EQ(ParseFixed4("-0.04719", '.'), -472);
    EXPECT_EQ(ParseFixed4(".", '.'), 0);
    EXPECT_EQ(FloatError("-2,02", '.'), Quoted("-2,02", kFloatMessage));
    EXPECT_EQ(FloatError("1.5", ','), Quoted("1.5", kFloatMessage));
}

TEST(ParseFixed4Test, MessagesAreExact)
{
    // The messages are spelled out here instead of built with Quoted, so a mistake in the helper
    // or its constants would show up.
    EXPECT_EQ(FloatError("", ','), "'' ist kein gültiger Fließkommawert");
    EXPECT_EQ(FloatError(" 1x ", ','), "' 1x ' ist kein gültiger Fließkommawert");
    EXPECT_EQ(IntegerError("12a"), "'12a' ist kein gültiger Integerwert");
}

TEST(ParseFixed4Test, PercentSignsAreQuotedLiterally)
{
    // A percent sign in the input would alter the message if the text were ever used as a format
    // string.
    EXPECT_EQ(FloatError("5%", ','), Quoted("5%", kFloatMessage));
    EXPECT_EQ(FloatError("%s%d%n", ','), Quoted("%s%d%n", kFloatMessage));
    EXPECT_EQ(IntegerError("%s"), Quoted("%s", kIntegerMessage));
    EXPECT_EQ(IntegerError("100%"), Quoted("100%", kIntegerMessage));
}

TEST(ParseFixed4Test, NonAsciiAndEmbeddedZeroBytesAreRejectedVerbatim)
{
    const std::string umlaut = "1,5\xC3\xA4"; // "1,5ä" in UTF-8
    EXPECT_EQ(FloatError(umlaut, ','), Quoted(umlaut, kFloatMessage));
    // The explicit length keeps the zero byte; without it the string would end after "1", which is
    // a valid number.
    const std::string withNul("1\0", 2);
    EXPECT_EQ(FloatError(withNul, ','), Quoted(withNul, kFloatMessage));
}

TEST(ParseFixed4Test, ExponentLimitAndLargeScales)
{
    // The exponent reading stops at 500 or more, so 1e499 scales by 10^503
    // and overflows the count, while a long zero mantissa scales to 0.
    EXPECT_EQ(FloatError("1e499", ','), Quoted("1e499", kFloatMessage));
    EXPECT_EQ(ParseFixed4("0e499", ','), 0);
    // 1e-5 is 0.1 ten-thousandths, which rounds down without being a tie.
    EXPECT_EQ(ParseFixed4("1e-5", ','), 0);
    EXPECT_EQ(ParseFixed4("5e-5", ','), 0);  // 0.5 ten-thousandths: tie to even 0
    EXPECT_EQ(ParseFixed4("15e-5", ','), 2); // 1.5: tie to even 2
    EXPECT_EQ(ParseFixed4("-15e-5", ','), -2);
    EXPECT_EQ(ParseFixed4("1e-520", ','), 0); // n = -516: all three factors
    // A mantissa so long that v overflows the extended range is rejected,
    // even though its scale would bring it back.
    const std::string huge = std::string(5000, '9') + "e-499";
    EXPECT_EQ(FloatError(huge, ','), Quoted(huge, kFloatMessage));
    // Thousands of fraction digits give a scale of -5120 or less: 0.
    const std::string tiny = "0," + std::string(6000, '0') + "1";
    // The leading zeros leave the mantissa value at 1, so nothing overflows here and only the
    // scale is extreme.
    EXPECT_EQ(ParseFixed4(tiny, ','), 0);
    // Every mantissa digit, trailing zeros too, enters v: ten thousand zeros
    // after "1," overflow the extended range and reject the text.
    const std::string longOne = "1," + std::string(10000, '0');
    EXPECT_EQ(FloatError(longOne, ','), Quoted(longOne, kFloatMessage));
    // A mantissa of 10^4000 still fits the extended range, whose limit is near 10^4932, and the
    // scale of -3996 brings it back to 10^4.
    EXPECT_EQ(ParseFixed4("1," + std::string(4000, '0'), ','), 10000);
    // 60 fraction digits and the exponent 60 cancel: the scale is 4.
    const std::string cancelled = "0," + std::string(59, '0') + "1e60";
    EXPECT_EQ(ParseFixed4(cancelled, ','), 10000);
}

TEST(ParseFixed4Test, EighteenDigitMantissasRoundLikeTheDecimalValue)
{
    // For mantissas of at most 18 digits the count is the exact decimal value
    // rounded to ten-thousandths, ties to even.
    struct Case {
        const char* text;
        std::int64_t expected;
    };
    // The first row is 123456789012345678.5 ten-thousandths and stays at the even 678; the second
    // ends in 677.5 and rises to the same count. The row of nines after "0,9999" lies just below
    // 9999.5, so rounding it in two stages could wrongly reach 10000.
    const Case cases[] = {
        {"12345678901234,56785", 123456789012345678}, // tie, even below
        {"12345678901234,56775", 123456789012345678}, // tie, even above
        {"-99999999999999,99995", -1000000000000000000},
        {"0,99994999999999999", 9999},
        {"0,99995000000000000", 10000},
        {"3,14159265358979323", 31416},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFixed4(c.text, ','), c.expected);
    }
}

TEST(ParseFixed4Test, CountTimesTheTenThousandthConstant)
{
    // The extended value nearest to 0.0001.
    EXPECT_EQ(extended::TenThousandth(), (Extended{0xD1B71758E219652Cu, 0x3FF1}));
    // "-0,04719" gives -472, and the product is one unit in the last place
    // further from zero than the extended value nearest to -0.0472.
    const std::int64_t count = ParseFixed4("-0,04719", ',');
    // The bit patterns below hold only for this count, so a different one stops the test here.
    ASSERT_EQ(count, -472);
    const Extended product = extended::FromInt64(count) * extended::TenThousandth();
    EXPECT_EQ(product, (Extended{0xC154C985F06F6945u, 0xBFFA}));
    // Dividing by 10 000 instead gives the nearest value.
    const Extended quotient = extended::FromInt64(count) / extended::FromInt64(10000);
    EXPECT_EQ(quotient, (Extended{0xC154C985F06F6944u, 0xBFFA}));
}

TEST(ParseFixed4Test, ExampleBoundsStoreTheWorkedBytes)
{
    struct Case {
        const char* text;
        const char* bytes;
    };
    // Each text passes through the whole chain: "-2,02" becomes the count -20200, is multiplied by
    // the extended 0.0001, and is then rounded to the six bytes listed.
    const Case cases[] = {
        {"-2,02", "82 7B 14 AE 47 81"},
        {"1,02", "81 F6 28 5C 8F 02"},
        {"0,1", "7D CD CC CC CC 4C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Real48 r;
        StoreReal48(extended::FromInt64(ParseFixed4(c.text, ',')) * extended::TenThousandth(), r);
        char buf[24];
        std::snprintf(buf, sizeof buf, "%02X %02X %02X %02X %02X %02X", r.bytes[0], r.bytes[1], r.bytes[2],
                      r.bytes[3], r.bytes[4], r.bytes[5]);
        EXPECT_STREQ(buf, c.bytes);
    }
}

TEST(ParseFixed4Test, ExampleBoundsGiveTheSameRealByProductAndQuotient)
{
    // In each example the first four texts are fixed-point bounds and the next two are integers.
    // Product and quotient can differ in the last extended bit, as the -472 case shows, so this
    // checks that the difference disappears when these bounds are rounded to the shorter Real48.
    for (const Example& example : Examples()) {
        SCOPED_TRACE(std::string(example.name));
        for (int field = 0; field < 4; ++field) {
            SCOPED_TRACE(std::string(example.texts[field]));
            const Extended count = extended::FromInt64(ParseFixed4(example.texts[field], ','));
            Real48 product, quotient;
            StoreReal48(count * extended::TenThousandth(), product);
            StoreReal48(count / extended::FromInt64(10000), quotient);
            EXPECT_EQ(product, quotient);
            // With "." as separator every program-written bound is rejected...
            EXPECT_THROW(ParseFixed4(example.texts[field], '.'), EConvertError);
            // ...and accepted again once written with that separator.
            EXPECT_EQ(ParseFixed4(WithSeparator(example.texts[field], '.'), '.'),
                      ParseFixed4(example.texts[field], ','));
        }
        EXPECT_EQ(ParseInt32(example.texts[4]), 75000);
        EXPECT_EQ(ParseInt32(example.texts[5]), 255);
    }
}

struct Int32Case {
    const char* text;
    std::int32_t expected;
};

TEST(ParseInt32Test, AcceptedTexts)
{
    // Hexadecimal digits fill the 32-bit pattern, so "$80000000" is INT32_MIN and "$FFFFFFFF" is
    // -1, whereas decimal text must lie within the signed range. Leading zeros don't count towards
    // a length limit in either form.
    const Int32Case cases[] = {
        {"75000", 75000},
        {"  42", 42},
        {"+42", 42},
        {"-42", -42},
        {"-0", 0},
        {"2147483647", 2147483647},
        {"-2147483647", -2147483647},
        {"0000000000002147483647", 2147483647},
        {"$FF", 255},
        {"$ff", 255},
        {"  $1F", 31},
        {"$7FFFFFFF", 2147483647},
        {"$80000000", INT32_MIN},
        {"$FFFFFFFF", -1},
        {"$000000001", 1},
        {"-2147483648", INT32_MIN},
        {"255", 255},
        {"$aBc", 0xABC},
        {"-000", 0},
    };
    for (const Int32Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(IntegerError(c.text), "accepted as " + std::to_string(c.expected));
    }
}

TEST(ParseInt32Test, RejectedTextsQuoteTheWholeText)
{
    // Unlike ParseFixed4, trailing spaces are refused, and so is a sign before "$". "4294967296"
    // and "-21474836480" are multiples of 2^32 and would wrap to 0 if overflow went unnoticed.
    const char* texts[] = {
        "",
        "   ",
        "+",
        "-",
        "42 ",
        "- 42",
        "$",
        "$ FF",
        "-$10",
        "0x10",
        "2147483648",
        "-2147483649",
        "$100000000",
        "1e3",
        "1,0",
        "12a",
        "\t5",
        // Further rejections.
        "+$10",
        "$FG",
        "99999999999",
        "-21474836480",
        "4294967296",
        "$1 ",
        "1.0",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        EXPECT_EQ(IntegerError(text), Quoted(text, kIntegerMessage));
    }
}

} // namespace

#ifdef __SIZEOF_INT128__
namespace {

// For mantissas of at most 18 digits the count is the exact decimal value
// rounded to ten-thousandths, ties to even; checked on random texts with
// exact 128-bit integer arithmetic.
TEST(ParseFixed4Test, ShortMantissasGiveTheExactlyRoundedCount)
{
    using U128 = unsigned __int128;
    // The fixed seed, with remainders taken directly from the generator, repeats the same texts on
    // each run.
    std::mt19937_64 rng(1804);
    // The exponent must not exceed 38, since 10^39 no longer fits in 128 bits.
    auto pow10 = [](int k) {
        U128 p = 1;
        for (int i = 0; i < k; ++i)
            p *= 10;
        return p;
    };
    // 2^63 is the largest magnitude allowed for a negative count; a positive one must stay one
    // below it.
    const U128 limit = U128{1} << 63;
    for (int i = 0; i < 50000; ++i) {
        const int digits = 1 + static_cast<int>(rng() % 18);
        std::string mantissa;
        for (int d = 0; d < digits; ++d)
            mantissa += static_cast<char>('0' + rng() % 10);
        if (i % 4 == 0) // many exact ten-thousandths and exact ties
            mantissa.back() = "05"[rng() % 2];
        const int fraction = static_cast<int>(rng() % (digits + 1));
        const int exponent = static_cast<int>(rng() % 40) - 25;
        const bool negative = rng() & 1;
        std::string text = negative ? "-" : "";
        // The last "fraction" digits go after the comma. With 0 the text ends its mantissa in a
        // comma, and with all digits it starts with one, both of which are accepted forms.
        text.append(mantissa, 0, mantissa.size() - fraction);
        text += ',';
        text.append(mantissa, mantissa.size() - fraction);
        text += 'e';
        text += std::to_string(exponent);

        U128 m = 0;
        for (char c : mantissa)
            m = m * 10 + static_cast<unsigned>(c - '0');
        // The 4 converts to ten-thousandths. For "123,45e-3", m is 12345 and n is -3 - 2 + 4 = -1,
        // so 12345 / 10 leaves 1234 with remainder 5: a tie that stays at the even 1234.
        const int n = exponent - fraction + 4;
        U128 count;
        if (n >= 0) {
            // With m below 10^18 and n at most 20 the product stays below 10^38 and can't wrap.
            // For larger n a nonzero m is certainly out of range, so limit + 1 merely marks
            // overflow.
            count = n > 20 ? (m == 0 ? 0 : limit + 1) : m * pow10(n);
        } else if (-n > 38) {
            // Dividing a mantissa below 10^18 by 10^39 or more is far below one half, so the count
            // is 0 and pow10 isn't called beyond its range.
            count = 0;
        } else {
            const U128 p = pow10(-n);
            count = m / p;
            const U128 r = m % p;
            if (2 * r > p || (2 * r == p && (count & 1)))
                ++count;
        }
        SCOPED_TRACE(text);
        if (count > (negative ? limit : limit - 1)) {
            EXPECT_EQ(FloatError(text, ','), Quoted(text, kFloatMessage));
        } else {
            const auto magnitude = static_cast<std::uint64_t>(count);
            // Negating in unsigned arithmetic lets the magnitude 2^63 become INT64_MIN without
            // signed overflow.
            const std::int64_t expected =
                negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
            // ASSERT ends the test at the first wrong value instead of reporting possibly
            // thousands of them.
            ASSERT_EQ(FloatError(text, ','), "accepted as " + std::to_string(expected));
        }
    }
}

} // namespace
#endif
