#pragma once
// Portable software model of the 80-bit extended format: sign, 15-bit exponent
// (bias 16383), 64-bit significand with an explicit integer bit. Every add,
// subtract, multiply and divide rounds its exact result once to a 64-bit
// significand, to nearest with ties to even. Results are identical on every
// processor and compiler: nothing here computes in long double.

#include <cstdint>

struct Extended {
    std::uint64_t mant = 0;    // significand; bit 63 is the integer bit
    std::uint16_t signExp = 0; // bit 15 sign, bits 14..0 biased exponent

    friend bool operator==(const Extended&, const Extended&) = default; // bitwise
};

namespace extended {

// Exception flags, with the bit values of the x87 status word.
enum Flag : unsigned {
    FlagInvalid = 0x01,
    FlagDenormal = 0x02,
    FlagZeroDivide = 0x04,
    FlagOverflow = 0x08,
    FlagUnderflow = 0x10,
    FlagInexact = 0x20,
};

// Masked operations: the IEEE default result (infinity on overflow, the
// indefinite NaN on an invalid operation, denormals on underflow); the flags
// raised are OR-ed into `flags`.
Extended Add(Extended a, Extended b, unsigned& flags);
Extended Sub(Extended a, Extended b, unsigned& flags);
Extended Mul(Extended a, Extended b, unsigned& flags);
Extended Div(Extended a, Extended b, unsigned& flags);

Extended Neg(Extended a);
Extended FromInt64(std::int64_t value); // exact
// Rounds to nearest, ties to even. NaN, infinity or a result outside the
// signed 64-bit range raise FlagInvalid and give INT64_MIN (the integer indefinite).
std::int64_t ToInt64(Extended value, unsigned& flags);

bool IsNaN(Extended a);
bool IsZero(Extended a);
// -1, 0 or 1; NaN operands compare as unordered and give 2.
int Compare(Extended a, Extended b);

// Exact conversions to and from double (ToDouble rounds to nearest even when
// the value has more than 53 significant bits).
Extended FromDouble(double value);
double ToDouble(Extended value);

// The extended value nearest to 0.0001: word 3FF1, significand D1B71758E219652C.
Extended TenThousandth();

} // namespace extended

// Trapping arithmetic, the program's floating-point environment: an invalid
// operation raises EInvalidOp, a division by zero EZeroDivide, an overflow of
// the extended range EOverflow; underflow and inexact results pass silently.
// Nothing is returned on an error, so the caller's destination keeps its value.
Extended operator+(Extended a, Extended b);
Extended operator-(Extended a, Extended b);
Extended operator*(Extended a, Extended b);
Extended operator/(Extended a, Extended b);
Extended operator-(Extended a);

// Exact comparisons of extended values.
bool operator<(Extended a, Extended b);
bool operator>(Extended a, Extended b);
