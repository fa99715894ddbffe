#include "engine/extended.h"

#include "engine/exceptions.h"
#include "engine/uint128.h"

#include <bit>
#include <cstring>
#include <utility>

// Encodings follow the 80-bit extended format as the x87 unit reads it:
//   exponent field 0, significand 0          zero
//   exponent field 0, significand non-zero   denormal (value sig * 2^(1 - 16383 - 63));
//                                            with bit 63 set a "pseudo-denormal", same rule
//   exponent field 1..7FFE, bit 63 set       normal
//   exponent field 1..7FFE, bit 63 clear     unnormal: unsupported, an invalid operand
//   exponent field 7FFF, significand 8000..0 infinity
//   exponent field 7FFF, bit 63 set, else    NaN (quiet when bit 62 is set)
//   exponent field 7FFF, bit 63 clear        pseudo-NaN / pseudo-infinity: unsupported
// Results are always canonical: normals, true denormals, zeros, infinities, quiet NaNs.

namespace {

using namespace extended;

constexpr std::int32_t kBias = 16383;
constexpr std::int32_t kExpMax = 0x7FFF;
constexpr std::uint64_t kIntBit = std::uint64_t{1} << 63;
constexpr std::uint64_t kQuietBit = std::uint64_t{1} << 62;
constexpr std::uint64_t kHalf = kIntBit; // in an "extra" word: half a unit in the last place

enum class Kind { Zero, Finite, Inf, QNaN, SNaN, Unsupported };

// A value with its significand normalized (bit 63 set) for Finite; its value is
// sig * 2^(exp - 16383 - 63), with exp below 1 for denormal inputs.
struct Unpacked {
    bool sign;
    std::int32_t exp;
    std::uint64_t sig;
    Kind kind;
    bool denormal;
};

constexpr Extended Pack(bool sign, std::int32_t expField, std::uint64_t sig)
{
    return Extended{sig, static_cast<std::uint16_t>((sign ? 0x8000u : 0u) | static_cast<unsigned>(expField))};
}

constexpr Extended Infinity(bool sign)
{
    return Pack(sign, kExpMax, kIntBit);
}

// The "indefinite" quiet NaN that invalid operations deliver.
constexpr Extended kIndefinite = Pack(true, kExpMax, kIntBit | kQuietBit);

inline bool SignOf(Extended a)
{
    return (a.signExp & 0x8000u) != 0;
}

inline Unpacked Unpack(Extended a)
{
    Unpacked u{SignOf(a), a.signExp & 0x7FFF, a.mant, Kind::Finite, false};
    if (u.exp == 0) {
        if (u.sig == 0) {
            u.kind = Kind::Zero;
            return u;
        }
        u.denormal = true;
        const int shift = std::countl_zero(u.sig);
        u.sig <<= shift;
        u.exp = 1 - shift;
        return u;
    }
    if ((u.sig & kIntBit) == 0) {
        u.kind = Kind::Unsupported;
    } else if (u.exp == kExpMax) {
        if ((u.sig << 1) == 0)
            u.kind = Kind::Inf;
        else
            u.kind = (u.sig & kQuietBit) ? Kind::QNaN : Kind::SNaN;
    }
    return u;
}

inline bool IsNaNKind(Kind k)
{
    return k == Kind::QNaN || k == Kind::SNaN;
}

// Shifts the 128-bit value (sig:extra) right by count >= 1, OR-ing every bit
// shifted out into bit 0 of extra so that "exactly half" and "exact" stay visible.
inline void ShiftRightJam(std::uint64_t& sig, std::uint64_t& extra, std::int32_t count)
{
    if (count < 64) {
        const std::uint64_t lost = extra << (64 - count);
        extra = (sig << (64 - count)) | (extra >> count) | (lost != 0);
        sig >>= count;
    } else if (count == 64) {
        extra = sig | (extra != 0);
        sig = 0;
    } else if (count < 128) {
        const std::uint64_t lost = (sig << (128 - count)) | extra;
        extra = (sig >> (count - 64)) | (lost != 0);
        sig = 0;
    } else {
        extra = (sig | extra) != 0;
        sig = 0;
    }
}

// Rounds (sig:extra) * 2^(exp - 16383 - 63), sig normalized, to a 64-bit
// significand, nearest-even, with masked overflow and gradual underflow.
// Tininess is detected after rounding, as the x87 unit does.
Extended RoundPack(bool sign, std::int32_t exp, std::uint64_t sig, std::uint64_t extra, unsigned& flags)
{
    if (exp <= 0) {
        // Not tiny only when rounding with an unbounded exponent reaches 2^-16382.
        const bool tiny = !(exp == 0 && sig == ~std::uint64_t{0} && extra >= kHalf);
        ShiftRightJam(sig, extra, 1 - exp);
        if (extra != 0) {
            if (tiny)
                flags |= FlagUnderflow;
            flags |= FlagInexact;
        }
        if (extra > kHalf || (extra == kHalf && (sig & 1)))
            ++sig; // may carry into bit 63: the smallest normal
        return Pack(sign, (sig & kIntBit) ? 1 : 0, sig);
    }
    if (extra != 0)
        flags |= FlagInexact;
    if (extra > kHalf || (extra == kHalf && (sig & 1))) {
        if (++sig == 0) {
            sig = kIntBit;
            ++exp;
        }
    }
    if (exp >= kExpMax) {
        flags |= FlagOverflow | FlagInexact;
        return Infinity(sign);
    }
    return Pack(sign, exp, sig);
}

// NaN result of an operation with at least one NaN operand (no unsupported
// operands): a signaling NaN raises the invalid flag; of two NaNs a quiet one
// wins over a signaling one, otherwise the larger significand wins. The result is quiet.
Extended PropagateNaN(Extended a, Kind ka, Extended b, Kind kb, unsigned& flags)
{
    if (ka == Kind::SNaN || kb == Kind::SNaN)
        flags |= FlagInvalid;
    Extended r;
    if (!IsNaNKind(kb)) {
        r = a;
    } else if (!IsNaNKind(ka)) {
        r = b;
    } else if (ka != kb) {
        r = ka == Kind::QNaN ? a : b;
    } else if (a.mant != b.mant) {
        r = a.mant > b.mant ? a : b;
    } else {
        // Equal significands: the sign of the positive one, as the x87 unit does.
        r = SignOf(a) ? b : a;
    }
    r.mant |= kQuietBit;
    return r;
}

Extended AddMags(bool sign, Unpacked a, Unpacked b, unsigned& flags)
{
    if (a.exp < b.exp)
        std::swap(a, b);
    std::uint64_t bSig = b.sig, extra = 0;
    if (a.exp != b.exp)
        ShiftRightJam(bSig, extra, a.exp - b.exp);
    std::uint64_t sig = a.sig + bSig;
    std::int32_t exp = a.exp;
    if (sig < a.sig) {
        extra = (sig << 63) | (extra >> 1) | (extra & 1);
        sig = (sig >> 1) | kIntBit;
        ++exp;
    }
    return RoundPack(sign, exp, sig, extra, flags);
}

// |a| - |b| with the sign of a; the result takes the other sign when |b| > |a|.
Extended SubMags(bool sign, Unpacked a, Unpacked b, unsigned& flags)
{
    if (a.exp < b.exp || (a.exp == b.exp && a.sig < b.sig)) {
        std::swap(a, b);
        sign = !sign;
    } else if (a.exp == b.exp && a.sig == b.sig) {
        return Pack(false, 0, 0); // an exact zero difference is +0 when rounding to nearest
    }
    std::uint64_t bSig = b.sig, bExtra = 0;
    if (a.exp != b.exp)
        ShiftRightJam(bSig, bExtra, a.exp - b.exp);
    // 128-bit subtraction (a.sig:0) - (bSig:bExtra). With an exponent gap of two
    // or more the jammed bit lies far below the rounding position and the result
    // needs at most one bit of normalization; with a gap of 0 or 1 nothing was lost.
    std::uint64_t extra = 0 - bExtra;
    std::uint64_t sig = a.sig - bSig - (bExtra != 0);
    std::int32_t exp = a.exp;
    if (sig == 0) {
        sig = extra;
        extra = 0;
        exp -= 64;
    }
    const int shift = std::countl_zero(sig);
    if (shift != 0) {
        sig = (sig << shift) | (extra >> (64 - shift));
        extra <<= shift;
        exp -= shift;
    }
    return RoundPack(sign, exp, sig, extra, flags);
}

// Common front of the four operations: unsupported operands and NaNs.
// Returns true with `result` set when the operation is decided here.
inline bool Screen(Extended a, const Unpacked& ua, Extended b, const Unpacked& ub, unsigned& flags,
                   Extended& result)
{
    if (ua.kind == Kind::Unsupported || ub.kind == Kind::Unsupported) {
        flags |= FlagInvalid;
        result = kIndefinite;
        return true;
    }
    if (IsNaNKind(ua.kind) || IsNaNKind(ub.kind)) {
        result = PropagateNaN(a, ua.kind, b, ub.kind, flags);
        return true;
    }
    return false;
}

inline void NoteDenormal(const Unpacked& a, const Unpacked& b, unsigned& flags)
{
    if (a.denormal || b.denormal)
        flags |= FlagDenormal;
}

Extended AddSigned(Extended a, Extended b, bool negateB, unsigned& flags)
{
    const Unpacked ua = Unpack(a);
    Unpacked ub = Unpack(b);
    Extended result;
    if (Screen(a, ua, b, ub, flags, result))
        return result;
    ub.sign = ub.sign != negateB;
    NoteDenormal(ua, ub, flags);

    if (ua.kind == Kind::Inf || ub.kind == Kind::Inf) {
        if (ua.kind == Kind::Inf && ub.kind == Kind::Inf && ua.sign != ub.sign) {
            flags |= FlagInvalid;
            return kIndefinite;
        }
        return Infinity(ua.kind == Kind::Inf ? ua.sign : ub.sign);
    }
    if (ua.kind == Kind::Zero && ub.kind == Kind::Zero)
        return Pack(ua.sign && ub.sign, 0, 0);
    if (ub.kind == Kind::Zero)
        return RoundPack(ua.sign, ua.exp, ua.sig, 0, flags);
    if (ua.kind == Kind::Zero)
        return RoundPack(ub.sign, ub.exp, ub.sig, 0, flags);
    return ua.sign == ub.sign ? AddMags(ua.sign, ua, ub, flags) : SubMags(ua.sign, ua, ub, flags);
}

} // namespace

namespace extended {

Extended Add(Extended a, Extended b, unsigned& flags)
{
    return AddSigned(a, b, false, flags);
}

Extended Sub(Extended a, Extended b, unsigned& flags)
{
    return AddSigned(a, b, true, flags);
}

Extended Mul(Extended a, Extended b, unsigned& flags)
{
    const Unpacked ua = Unpack(a);
    const Unpacked ub = Unpack(b);
    Extended result;
    if (Screen(a, ua, b, ub, flags, result))
        return result;
    const bool sign = ua.sign != ub.sign;
    NoteDenormal(ua, ub, flags);

    if (ua.kind == Kind::Inf || ub.kind == Kind::Inf) {
        if (ua.kind == Kind::Zero || ub.kind == Kind::Zero) {
            flags |= FlagInvalid;
            return kIndefinite;
        }
        return Infinity(sign);
    }
    if (ua.kind == Kind::Zero || ub.kind == Kind::Zero)
        return Pack(sign, 0, 0);

    // Product of two significands in [2^63, 2^64) lies in [2^126, 2^128).
    const uint128::U128 p = uint128::Mul(ua.sig, ub.sig);
    std::int32_t exp = ua.exp + ub.exp - kBias + 1;
    std::uint64_t sig = p.hi, extra = p.lo;
    if ((sig & kIntBit) == 0) {
        sig = (sig << 1) | (extra >> 63);
        extra <<= 1;
        --exp;
    }
    return RoundPack(sign, exp, sig, extra, flags);
}

Extended Div(Extended a, Extended b, unsigned& flags)
{
    const Unpacked ua = Unpack(a);
    const Unpacked ub = Unpack(b);
    Extended result;
    if (Screen(a, ua, b, ub, flags, result))
        return result;
    const bool sign = ua.sign != ub.sign;

    if (ua.kind == Kind::Finite && ub.kind == Kind::Zero) {
        flags |= FlagZeroDivide; // takes precedence over the denormal-operand report
        return Infinity(sign);
    }
    NoteDenormal(ua, ub, flags);
    if (ua.kind == Kind::Inf) {
        if (ub.kind == Kind::Inf) {
            flags |= FlagInvalid;
            return kIndefinite;
        }
        return Infinity(sign);
    }
    if (ub.kind == Kind::Inf)
        return Pack(sign, 0, 0);
    if (ub.kind == Kind::Zero) { // 0 / 0
        flags |= FlagInvalid;
        return kIndefinite;
    }
    if (ua.kind == Kind::Zero)
        return Pack(sign, 0, 0);

    // Quotient of the significands scaled into [2^63, 2^64); the remainder
    // against half the divisor gives the rounding information.
    std::int32_t exp = ua.exp - ub.exp + kBias;
    std::uint64_t remainder = 0;
    std::uint64_t q;
    if (ua.sig >= ub.sig) {
        q = uint128::Div(ua.sig >> 1, ua.sig << 63, ub.sig, remainder);
    } else {
        q = uint128::Div(ua.sig, 0, ub.sig, remainder);
        --exp;
    }
    std::uint64_t extra = 0;
    if (remainder != 0) {
        const std::uint64_t rest = ub.sig - remainder; // remainder < divisor
        if (remainder > rest)
            extra = kHalf | 1;
        else if (remainder == rest)
            extra = kHalf;
        else
            extra = 1;
    }
    return RoundPack(sign, exp, q, extra, flags);
}

Extended Neg(Extended a)
{
    a.signExp ^= 0x8000u;
    return a;
}

Extended FromInt64(std::int64_t value)
{
    if (value == 0)
        return Pack(false, 0, 0);
    const bool sign = value < 0;
    // Two's complement magnitude, also right for INT64_MIN.
    std::uint64_t mag = sign ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const int shift = std::countl_zero(mag);
    return Pack(sign, kBias + 63 - shift, mag << shift);
}

std::int64_t ToInt64(Extended value, unsigned& flags)
{
    constexpr std::int64_t kIndefiniteInt = INT64_MIN;
    const Unpacked u = Unpack(value);
    switch (u.kind) {
    case Kind::Zero:
        return 0;
    case Kind::Inf:
    case Kind::QNaN:
    case Kind::SNaN:
    case Kind::Unsupported:
        flags |= FlagInvalid;
        return kIndefiniteInt;
    case Kind::Finite:
        break;
    }
    const std::int32_t e = u.exp - kBias; // value = sig * 2^(e - 63)
    if (e >= 64) {
        flags |= FlagInvalid;
        return kIndefiniteInt;
    }
    std::uint64_t mag = u.sig;
    std::uint64_t extra = 0;
    if (e < 63)
        ShiftRightJam(mag, extra, 63 - e);
    if (extra != 0) {
        if (extra > kHalf || (extra == kHalf && (mag & 1)))
            ++mag; // cannot wrap: mag < 2^63 before
    }
    const std::uint64_t limit = u.sign ? kIntBit : kIntBit - 1;
    if (mag > limit) {
        flags |= FlagInvalid;
        return kIndefiniteInt;
    }
    if (extra != 0)
        flags |= FlagInexact;
    return u.sign ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
}

bool IsNaN(Extended a)
{
    return (a.signExp & 0x7FFF) == kExpMax && a.mant != kIntBit;
}

bool IsZero(Extended a)
{
    return (a.signExp & 0x7FFF) == 0 && a.mant == 0;
}

int Compare(Extended a, Extended b)
{
    const Unpacked ua = Unpack(a);
    const Unpacked ub = Unpack(b);
    if (ua.kind == Kind::Unsupported || ub.kind == Kind::Unsupported || IsNaNKind(ua.kind) ||
        IsNaNKind(ub.kind))
        return 2;
    if (ua.kind == Kind::Zero && ub.kind == Kind::Zero)
        return 0;
    if (ua.sign != ub.sign)
        return ua.sign ? -1 : 1;
    // Same sign: order the magnitudes, zero below everything, infinity above.
    auto rank = [](const Unpacked& u) { return u.kind == Kind::Zero ? 0 : u.kind == Kind::Inf ? 2 : 1; };
    int mag = 0;
    if (rank(ua) != rank(ub))
        mag = rank(ua) < rank(ub) ? -1 : 1;
    else if (ua.kind == Kind::Finite && (ua.exp != ub.exp || ua.sig != ub.sig))
        mag = (ua.exp < ub.exp || (ua.exp == ub.exp && ua.sig < ub.sig)) ? -1 : 1;
    return ua.sign ? -mag : mag;
}

Extended FromDouble(double value)
{
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool sign = (bits >> 63) != 0;
    const std::int32_t e = static_cast<std::int32_t>((bits >> 52) & 0x7FF);
    const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
    if (e == 0x7FF)
        return Pack(sign, kExpMax, kIntBit | (frac << 11));
    if (e == 0) {
        if (frac == 0)
            return Pack(sign, 0, 0);
        const int shift = std::countl_zero(frac);
        // frac * 2^-1074 with its top bit moved to bit 63.
        return Pack(sign, kBias - 1074 + 63 - shift, frac << shift);
    }
    return Pack(sign, e - 1023 + kBias, kIntBit | (frac << 11));
}

double ToDouble(Extended value)
{
    const Unpacked u = Unpack(value);
    std::uint64_t bits = u.sign ? kIntBit : 0;
    switch (u.kind) {
    case Kind::Zero:
        break;
    case Kind::Inf:
        bits |= std::uint64_t{0x7FF} << 52;
        break;
    case Kind::QNaN:
    case Kind::SNaN:
    case Kind::Unsupported:
        bits |= (std::uint64_t{0x7FF} << 52) | (std::uint64_t{1} << 51) | ((value.mant << 1) >> 12);
        break;
    case Kind::Finite: {
        const std::int32_t e = u.exp - kBias; // value = sig * 2^(e - 63)
        if (e > 1023) {
            bits |= std::uint64_t{0x7FF} << 52;
            break;
        }
        // Keep 53 bits for a normal double, fewer below 2^-1022.
        const std::int32_t shift = e >= -1022 ? 11 : 11 + (-1022 - e);
        std::uint64_t q = u.sig, extra = 0;
        ShiftRightJam(q, extra, shift);
        if (extra > kHalf || (extra == kHalf && (q & 1)))
            ++q;
        // A carry out of 53 bits (or into the normal range) lands in the exponent field.
        const std::int32_t base = e >= -1022 ? e + 1022 : 0;
        const std::uint64_t mag = (static_cast<std::uint64_t>(base) << 52) + q;
        if ((mag >> 52) >= 0x7FF)
            bits |= std::uint64_t{0x7FF} << 52;
        else
            bits |= mag;
        break;
    }
    }
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

Extended TenThousandth()
{
    return Extended{0xD1B71758E219652Cu, 0x3FF1};
}

} // namespace extended

namespace {

// The program's environment: invalid operation, division by zero and overflow trap.
inline Extended Checked(Extended r, unsigned flags)
{
    if (flags & FlagInvalid)
        throw EInvalidOp();
    if (flags & FlagZeroDivide)
        throw EZeroDivide();
    if (flags & FlagOverflow)
        throw EOverflow();
    return r;
}

} // namespace

Extended operator+(Extended a, Extended b)
{
    unsigned flags = 0;
    const Extended r = extended::Add(a, b, flags);
    return Checked(r, flags);
}

Extended operator-(Extended a, Extended b)
{
    unsigned flags = 0;
    const Extended r = extended::Sub(a, b, flags);
    return Checked(r, flags);
}

Extended operator*(Extended a, Extended b)
{
    unsigned flags = 0;
    const Extended r = extended::Mul(a, b, flags);
    return Checked(r, flags);
}

Extended operator/(Extended a, Extended b)
{
    unsigned flags = 0;
    const Extended r = extended::Div(a, b, flags);
    return Checked(r, flags);
}

Extended operator-(Extended a)
{
    return extended::Neg(a);
}

// An unordered comparison is an invalid operation, as an ordered compare is on
// the x87 unit; the program's arithmetic never produces a NaN to compare.
bool operator<(Extended a, Extended b)
{
    const int c = extended::Compare(a, b);
    if (c == 2)
        throw EInvalidOp();
    return c < 0;
}

bool operator>(Extended a, Extended b)
{
    const int c = extended::Compare(a, b);
    if (c == 2)
        throw EInvalidOp();
    return c > 0;
}
