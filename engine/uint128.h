#pragma once
// 64 x 64 -> 128-bit multiplication and 128 / 64-bit division for the extended
// model. The compiler's 128-bit integer is used where it exists; the portable
// versions are always compiled so that tests can check them against it.

#include <cstdint>

namespace uint128 {

struct U128 {
    std::uint64_t hi = 0;
    std::uint64_t lo = 0;
};

inline U128 MulPortable(std::uint64_t a, std::uint64_t b)
{
    const std::uint64_t aLo = a & 0xFFFFFFFFu, aHi = a >> 32;
    const std::uint64_t bLo = b & 0xFFFFFFFFu, bHi = b >> 32;
    const std::uint64_t ll = aLo * bLo;
    const std::uint64_t lh = aLo * bHi;
    const std::uint64_t hl = aHi * bLo;
    const std::uint64_t hh = aHi * bHi;
    // Sum of the middle column; each term < 2^32, so no overflow.
    const std::uint64_t mid = (ll >> 32) + (lh & 0xFFFFFFFFu) + (hl & 0xFFFFFFFFu);
    U128 r;
    r.lo = (mid << 32) | (ll & 0xFFFFFFFFu);
    r.hi = hh + (lh >> 32) + (hl >> 32) + (mid >> 32);
    return r;
}

// (hi:lo) / d for a normalized divisor (bit 63 set) and hi < d, so that the
// quotient fits in 64 bits. Two steps of schoolbook division in base 2^32.
inline std::uint64_t DivPortable(std::uint64_t hi, std::uint64_t lo, std::uint64_t d,
                                 std::uint64_t& remainder)
{
    constexpr std::uint64_t b = std::uint64_t{1} << 32;
    const std::uint64_t dHi = d >> 32, dLo = d & 0xFFFFFFFFu;
    const std::uint64_t lo1 = lo >> 32, lo0 = lo & 0xFFFFFFFFu;

    std::uint64_t q1 = hi / dHi;
    std::uint64_t rhat = hi - q1 * dHi;
    while (q1 >= b || q1 * dLo > ((rhat << 32) | lo1)) {
        --q1;
        rhat += dHi;
        if (rhat >= b)
            break;
    }
    // Wraps modulo 2^64 by design: the true partial remainder is below d.
    const std::uint64_t mid = (hi << 32) + lo1 - q1 * d;

    std::uint64_t q0 = mid / dHi;
    rhat = mid - q0 * dHi;
    while (q0 >= b || q0 * dLo > ((rhat << 32) | lo0)) {
        --q0;
        rhat += dHi;
        if (rhat >= b)
            break;
    }
    remainder = (mid << 32) + lo0 - q0 * d;
    return (q1 << 32) | q0;
}

inline U128 Mul(std::uint64_t a, std::uint64_t b)
{
#ifdef __SIZEOF_INT128__
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    return MulPortable(a, b);
#endif
}

inline std::uint64_t Div(std::uint64_t hi, std::uint64_t lo, std::uint64_t d, std::uint64_t& remainder)
{
#ifdef __SIZEOF_INT128__
    const unsigned __int128 n = (static_cast<unsigned __int128>(hi) << 64) | lo;
    const auto q = static_cast<std::uint64_t>(n / d);
    remainder = static_cast<std::uint64_t>(n - static_cast<unsigned __int128>(q) * d);
    return q;
#else
    return DivPortable(hi, lo, d, remainder);
#endif
}

} // namespace uint128
