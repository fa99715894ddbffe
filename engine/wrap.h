#pragma once
// 32-bit integer arithmetic as the renderer's registers do it: two's
// complement, wrapping modulo 2^32, with no overflow check. Formed on
// uint32_t and converted back (well defined since C++20).

#include <cstdint>

inline std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

inline std::int32_t WrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

inline std::int32_t WrapMul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

// A step count (at most 2^32) as the register IterCount holds it: modulo 2^32.
inline std::int32_t WrapCount(std::uint64_t steps)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(steps));
}
