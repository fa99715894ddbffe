#include "engine/real48.h"

#include "engine/exceptions.h"

// Exponent fields: a Real48 exponent byte e stands for 2^(e - 129), an extended
// exponent field E for 2^(E - 16383); so E = e + 16254.
namespace {
constexpr int kExponentOffset = 16254;
constexpr std::uint64_t kIntBit = std::uint64_t{1} << 63;
} // namespace

Extended LoadReal48(const Real48& value)
{
    const auto& b = value.bytes;
    if (b[0] == 0)
        return Extended{};
    const std::uint32_t word = static_cast<std::uint32_t>(b[2]) | (static_cast<std::uint32_t>(b[3]) << 8) |
                               (static_cast<std::uint32_t>(b[4]) << 16) |
                               (static_cast<std::uint32_t>(b[5]) << 24);
    const std::uint64_t fraction = (static_cast<std::uint64_t>(word & 0x7FFFFFFFu) << 8) | b[1]; // 39 bits
    const unsigned sign = word >> 31;
    Extended r;
    r.mant = kIntBit | (fraction << 24);
    r.signExp = static_cast<std::uint16_t>((sign << 15) | (b[0] + kExponentOffset));
    return r;
}

void StoreReal48(const Extended& value, Real48& destination)
{
    const unsigned sign = value.signExp >> 15;
    int exponentField = value.signExp & 0x7FFF;

    // Top 40 bits of the significand, rounded on bit 23 alone: halfway goes up
    // in magnitude, so the store rounds ties away from zero.
    std::uint64_t kept = (value.mant >> 24) + ((value.mant >> 23) & 1);
    if (kept == (std::uint64_t{1} << 40)) {
        kept >>= 1;
        ++exponentField;
    }

    const int e = exponentField - kExponentOffset;
    if (e <= 0) {
        destination.bytes = {};
        return;
    }
    if (e >= 256) // also infinities and NaNs
        throw EOverflow();

    const std::uint32_t word = static_cast<std::uint32_t>((kept >> 8) & 0x7FFFFFFFu) | (sign << 31);
    destination.bytes = {static_cast<std::uint8_t>(e),          static_cast<std::uint8_t>(kept & 0xFF),
                         static_cast<std::uint8_t>(word),       static_cast<std::uint8_t>(word >> 8),
                         static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
}
