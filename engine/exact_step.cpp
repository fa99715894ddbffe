#include "engine/exact_step.h"

#include <bit>
#include <cstring>

namespace {

using u128 = unsigned __int128;

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

// A finite value mant * 2^(exp - 63) with bit 63 of mant set, or zero (mant 0).
// Operands are doubles, so exponents stay far inside the int range.
struct Num {
    std::uint64_t mant = 0;
    int exp = 0;
    bool neg = false;
};

std::uint64_t Bits(double d)
{
    return std::bit_cast<std::uint64_t>(d);
}

double FromBits(std::uint64_t b)
{
    return std::bit_cast<double>(b);
}

// Orbit values are normal doubles or zero; a subnormal never arises.
Num Unpack(double d)
{
    const std::uint64_t b = Bits(d);
    const int biased = static_cast<int>((b >> 52) & 0x7FF);
    if (biased == 0)
        return Num{};
    return Num{((b & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52)) << 11, biased - 1023,
               (b >> 63) != 0};
}

int TopBit(u128 r)
{
    const auto hi = static_cast<std::uint64_t>(r >> 64);
    return hi ? 127 - std::countl_zero(hi) : 63 - std::countl_zero(static_cast<std::uint64_t>(r));
}

// Rounds to nearest, ties to even, a significand `mant` with the bits below
// it given left-aligned in `rest` (rest's top bit weighs half a unit).
void RoundUp(std::uint64_t& mant, int& exp, std::uint64_t rest)
{
    const bool up = rest > kTop || (rest == kTop && (mant & 1));
    mant += up;
    if (mant == 0) { // all 64 bits were one: the next power of two
        mant = kTop;
        ++exp;
    }
}

// r * 2^e (r > 0) rounded to a 64-bit significand, to nearest, ties to even.
Num Round64(bool neg, int e, u128 r)
{
    const int t = TopBit(r);
    if (t <= 63)
        return Num{static_cast<std::uint64_t>(r) << (63 - t), e + t, neg};
    const int shift = t - 63; // 1 .. 64: the bits below fit one word
    auto mant = static_cast<std::uint64_t>(r >> shift);
    const std::uint64_t rest = static_cast<std::uint64_t>(r) << (64 - shift); // shift 64: the whole low word
    int exp = e + t;
    RoundUp(mant, exp, shift == 64 ? static_cast<std::uint64_t>(r) : rest);
    return Num{mant, exp, neg};
}

Num Mul(const Num& a, const Num& b)
{
    if (a.mant == 0 || b.mant == 0)
        return Num{};
    // Both significands have their top bit set: the product's top bit is 127 or 126.
    u128 p = u128{a.mant} * b.mant;
    const int low = static_cast<int>(static_cast<std::uint64_t>(p >> 127) ^ 1);
    p <<= low;
    auto mant = static_cast<std::uint64_t>(p >> 64);
    int exp = a.exp + b.exp + 1 - low;
    RoundUp(mant, exp, static_cast<std::uint64_t>(p));
    return Num{mant, exp, a.neg != b.neg};
}

bool MagnitudeBelow(const Num& a, const Num& b)
{
    return a.exp < b.exp || (a.exp == b.exp && a.mant < b.mant);
}

Num Add(Num a, Num b)
{
    if (a.mant == 0)
        return b; // b has at most 64 significant bits: no rounding
    if (b.mant == 0)
        return a;
    if (MagnitudeBelow(a, b))
        std::swap(a, b);
    const int d = a.exp - b.exp;
    // b below a quarter unit of a's last place (b < 2^(a.exp - 65)) changes
    // nothing: not even a power-of-two a, whose lower neighbour is half a
    // unit below, can be reached.
    if (d >= 66)
        return a;
    // a's significand at bits 126..63; b below it, with the bits it loses
    // (d > 63) folded into bit 0 as a sticky bit, far below the rounding
    // point since the result keeps its top at bit 125 or above then.
    const u128 big = u128{a.mant} << 63;
    const u128 small = u128{b.mant} << 63;
    u128 s = small >> d;
    if (d > 63 && (b.mant & ((std::uint64_t{1} << (d - 63)) - 1)) != 0)
        s |= 1;
    const u128 r = a.neg == b.neg ? big + s : big - s;
    if (r == 0)
        return Num{}; // exact cancellation gives +0
    return Round64(a.neg, a.exp - 126, r);
}

Num Negate(Num a)
{
    a.neg = !a.neg;
    return a;
}

// Rounds to 40 bits, ties away from zero, into the Real48 range.
exact::Stored Store(const Num& v)
{
    if (v.mant == 0)
        return exact::Stored{0.0, true};
    std::uint64_t kept = (v.mant >> 24) + ((v.mant >> 23) & 1);
    int exp = v.exp;
    if (kept >> 40) {
        kept >>= 1;
        ++exp;
    }
    const int e48 = exp + 129;
    if (e48 <= 0)
        return exact::Stored{0.0, true};
    if (e48 >= 256)
        return exact::Stored{0.0, false};
    const std::uint64_t bits = (v.neg ? kTop : 0) | (static_cast<std::uint64_t>(exp + 1023) << 52) |
                               ((kept & ((std::uint64_t{1} << 39) - 1)) << 13);
    return exact::Stored{FromBits(bits), true};
}

bool GreaterThanFour(const Num& v)
{
    return v.mant != 0 && !v.neg && (v.exp > 2 || (v.exp == 2 && v.mant > kTop));
}

} // namespace

double Real48ToDouble(const Real48& value)
{
    const auto& b = value.bytes;
    if (b[0] == 0)
        return 0.0;
    const std::uint32_t word = static_cast<std::uint32_t>(b[2]) | (static_cast<std::uint32_t>(b[3]) << 8) |
                               (static_cast<std::uint32_t>(b[4]) << 16) |
                               (static_cast<std::uint32_t>(b[5]) << 24);
    const std::uint64_t fraction = (static_cast<std::uint64_t>(word & 0x7FFFFFFFu) << 8) | b[1]; // 39 bits
    const std::uint64_t sign = word >> 31;
    return FromBits((sign << 63) | (static_cast<std::uint64_t>(b[0] - 129 + 1023) << 52) | (fraction << 13));
}

Real48 DoubleToReal48(double value)
{
    Real48 r;
    const std::uint64_t b = Bits(value);
    const int biased = static_cast<int>((b >> 52) & 0x7FF);
    if (biased == 0)
        return r;
    const std::uint64_t fraction = (b >> 13) & ((std::uint64_t{1} << 39) - 1);
    const auto word = static_cast<std::uint32_t>((fraction >> 8) | ((b >> 63) << 31));
    r.bytes = {static_cast<std::uint8_t>(biased - 1023 + 129),
               static_cast<std::uint8_t>(fraction & 0xFF),
               static_cast<std::uint8_t>(word),
               static_cast<std::uint8_t>(word >> 8),
               static_cast<std::uint8_t>(word >> 16),
               static_cast<std::uint8_t>(word >> 24)};
    return r;
}

namespace exact {

Stored MulStore(double a, double b)
{
    return Store(Mul(Unpack(a), Unpack(b)));
}

Stored MulAddStore(double a, double b, double c)
{
    return Store(Add(Mul(Unpack(a), Unpack(b)), Unpack(c)));
}

Stored SubAddStore(double a, double b, double c)
{
    return Store(Add(Add(Unpack(a), Negate(Unpack(b))), Unpack(c)));
}

bool SumExceedsFour(double a, double b)
{
    return GreaterThanFour(Add(Unpack(a), Unpack(b)));
}

} // namespace exact

bool ExactIterationStep(double cReal, double cImag, OrbitValues& z, bool& escaped)
{
    // ZReal * 2 only raises the exponent: exact.
    const exact::Stored zImag = exact::MulAddStore(z.zReal * 2.0, z.zImag, cImag);
    if (!zImag.ok)
        return false;
    const exact::Stored zReal = exact::SubAddStore(z.zRealSq, z.zImagSq, cReal);
    z.zImag = zImag.value;
    if (!zReal.ok)
        return false;
    z.zReal = zReal.value;
    const exact::Stored zImagSq = exact::MulStore(z.zImag, z.zImag);
    if (!zImagSq.ok)
        return false;
    z.zImagSq = zImagSq.value;
    const exact::Stored zRealSq = exact::MulStore(z.zReal, z.zReal);
    if (!zRealSq.ok)
        return false;
    z.zRealSq = zRealSq.value;
    escaped = exact::SumExceedsFour(z.zRealSq, z.zImagSq);
    return true;
}
