#pragma once
// The six-byte real in which every quantity with a fraction is stored.
// Byte 0: exponent biased by 129 (0 means zero); byte 1: fraction bits 7..0;
// bytes 2..5: little-endian word, bits 30..0 = fraction bits 38..8, bit 31 = sign.

#include "engine/extended.h"

#include <array>
#include <cstdint>

struct Real48 {
    std::array<std::uint8_t, 6> bytes{};

    friend bool operator==(const Real48&, const Real48&) = default;
};

// Exact: every Real48 is an extended value.
Extended LoadReal48(const Real48& value);

// Rounds to 40 significant bits, halfway cases away from zero; magnitudes too
// small become +0, too large raise EOverflow with `destination` unchanged.
void StoreReal48(const Extended& value, Real48& destination);
