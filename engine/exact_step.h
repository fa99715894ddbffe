#pragma once
// The renderer's arithmetic on six-byte reals held as doubles. Every Real48 is
// exactly a double (40-bit significand, exponents 2^-128 .. 2^126), so orbit
// values can live in doubles between steps. The functions here give, for such
// values, bit for bit what the extended model followed by StoreReal48 gives:
// each operation rounds its exact result to a 64-bit significand (nearest,
// ties to even), each store rounds that to 40 bits (nearest, ties away from
// zero), a stored magnitude below 2^-128 becomes +0 and one from 2^127 - 2^86
// up overflows. Integer arithmetic only, so the results do not depend on the
// processor's floating-point settings.

#include "engine/real48.h"

#include <cstdint>

// Exact conversions. DoubleToReal48 expects a value that a Real48 holds
// (0, or a 40-bit significand with a magnitude in [2^-128, 2^127)).
double Real48ToDouble(const Real48& value);
Real48 DoubleToReal48(double value);

// One iterate: z, and the squares of its parts as last stored.
struct OrbitValues {
    double zReal = 0;
    double zImag = 0;
    double zRealSq = 0;
    double zImagSq = 0;

    friend bool operator==(const OrbitValues&, const OrbitValues&) = default;
};

namespace exact {

// Results of one assignment "register <- expression" (expression rounded to 64
// bits per operation, then stored). `ok` is false when the store overflows.
struct Stored {
    double value = 0;
    bool ok = true;
};

// a * b
Stored MulStore(double a, double b);
// (a * b) + c, the product rounded to 64 bits before the sum.
Stored MulAddStore(double a, double b, double c);
// (a - b) + c, the difference rounded to 64 bits before the sum.
Stored SubAddStore(double a, double b, double c);
// a + b > 4, the sum rounded to 64 bits and compared exactly.
bool SumExceedsFour(double a, double b);

} // namespace exact

// The arithmetic of one iteration step: ZImag, ZReal, ZImagSq, ZRealSq in this
// order, then Escaped. Returns false, with `z` partly updated in that order,
// when a store overflows (the renderer raises EOverflow there).
bool ExactIterationStep(double cReal, double cImag, OrbitValues& z, bool& escaped);
