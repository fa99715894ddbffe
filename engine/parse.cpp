#include "engine/parse.h"

#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/power_of_ten.h"

#include <string>

namespace {

constexpr char kBlank = ' ';

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// The text is quoted byte for byte, never used as a format.
[[noreturn]] void RejectFloat(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' ist kein gültiger Fließkommawert");
}

[[noreturn]] void RejectInteger(std::string_view text)
{
    throw EConvertError("'" + std::string(text) + "' ist kein gültiger Integerwert");
}

// v * 10^n (n > 0) or v / 10^-n (n < 0) with the factors 10^a, 10^(32b),
// 10^(512c), each the nearest extended value and each step rounded.
Extended ScaleByPowerOfTen(Extended v, std::int64_t n, unsigned& flags)
{
    if (n == 0)
        return v;
    if (n <= -5120)
        return Extended{};
    const std::int64_t m = n < 0 ? -n : n;
    const int a = static_cast<int>(m % 32);
    const int b = static_cast<int>((m / 32) % 16);
    const int c = static_cast<int>(m / 512);
    auto apply = [&](int exponent) {
        const Extended factor = NearestPowerOfTen(exponent);
        v = n > 0 ? extended::Mul(v, factor, flags) : extended::Div(v, factor, flags);
    };
    apply(a);
    if (b != 0)
        apply(32 * b);
    if (c != 0)
        apply(512 * c);
    return v;
}

} // namespace

std::int64_t ParseFixed4(std::string_view text, char decimalSeparator)
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && text[i] == kBlank)
        ++i;

    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    // Mantissa: every digit enters v = v * 10 + d in the extended model with
    // masked exceptions; an overflow shows in the flags and rejects the text.
    unsigned flags = 0;
    Extended v{};
    bool mantissaSeen = false;
    std::int64_t fractionDigits = 0;
    auto takeDigit = [&](char c) {
        v = extended::Mul(v, NearestPowerOfTen(1), flags);
        v = extended::Add(v, extended::FromInt64(c - '0'), flags);
    };
    while (i < size && IsDigit(text[i])) {
        takeDigit(text[i]);
        mantissaSeen = true;
        ++i;
    }
    if (i < size && text[i] == decimalSeparator) {
        mantissaSeen = true;
        ++i;
        while (i < size && IsDigit(text[i])) {
            takeDigit(text[i]);
            ++fractionDigits;
            ++i;
        }
    }
    if (!mantissaSeen)
        RejectFloat(text);

    // Exponent: reading stops after the digit that brings it to 500 or more;
    // a further digit is then an invalid character.
    std::int64_t exponent = 0;
    if (i < size && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negativeExponent = false;
        if (i < size && (text[i] == '+' || text[i] == '-')) {
            negativeExponent = text[i] == '-';
            ++i;
        }
        while (i < size && IsDigit(text[i]) && exponent < 500) {
            exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        if (negativeExponent)
            exponent = -exponent;
    }

    while (i < size && text[i] == kBlank)
        ++i;
    if (i != size)
        RejectFloat(text);

    // The 4 turns units into ten-thousandths.
    v = ScaleByPowerOfTen(v, exponent - fractionDigits + 4, flags);
    if (negative)
        v = extended::Neg(v);
    const std::int64_t result = extended::ToInt64(v, flags);
    if (flags & (extended::FlagInvalid | extended::FlagOverflow))
        RejectFloat(text);
    return result;
}

std::int32_t ParseInt32(std::string_view text)
{
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && text[i] == kBlank)
        ++i;

    if (i < size && text[i] == '$') {
        ++i;
        if (i == size)
            RejectInteger(text);
        std::uint32_t v = 0;
        for (; i < size; ++i) {
            const int digit = HexValue(text[i]);
            if (digit < 0 || v > 0x0FFFFFFFu)
                RejectInteger(text);
            v = v * 16 + static_cast<std::uint32_t>(digit);
        }
        // Eight digits with the top bit set read as a negative number.
        return static_cast<std::int32_t>(v);
    }

    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i == size)
        RejectInteger(text);
    std::uint32_t v = 0;
    for (; i < size; ++i) {
        if (!IsDigit(text[i]) || v > 214748364u)
            RejectInteger(text);
        v = v * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    // The magnitude 2147483648 is accepted with a minus sign: the lowest
    // 32-bit value, which "$80000000" also gives.
    if (v > (negative ? 2147483648u : 2147483647u))
        RejectInteger(text);
    return negative ? static_cast<std::int32_t>(0u - v) : static_cast<std::int32_t>(v);
}
