/*
 * Checks NearestPowerOfTen bit for bit against powers built with exact integer arithmetic.
 * BigPowerOfTen starts at 1, gains one factor of ten per loop pass and rounds to 64 bits for
 * comparison. Further tests pin two literal results and the exponents that must throw.
 */
#include "engine/power_of_ten.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

// 10^k as a little-endian vector of 32-bit limbs, grown one factor 10 at a time.
class BigPowerOfTen {
public:
    void TimesTen()
    {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : m_limbs) {
            // The carry never exceeds 9, so t fits 64 bits and one appended limb suffices.
            const std::uint64_t t = std::uint64_t{limb} * 10 + carry;
            limb = static_cast<std::uint32_t>(t);
            carry = t >> 32;
        }
        if (carry)
            m_limbs.push_back(static_cast<std::uint32_t>(carry));
    }

    int BitLength() const
    {
        // Needs a nonzero top limb, which TimesTen preserves.
        std::uint64_t top = m_limbs.back();
        int bits = 0;
        while (top != 0) {
            top >>= 1;
            ++bits;
        }
        return static_cast<int>(32 * (m_limbs.size() - 1)) + bits;
    }

    int Bit(int i) const { return i < 0 ? 0 : (m_limbs[static_cast<std::size_t>(i / 32)] >> (i % 32)) & 1; }

    // Nearest extended value: 64 top bits rounded to nearest, ties to even.
    Extended Nearest() const
    {
        const int length = BitLength();
        std::uint64_t mant = 0;
        // Up to 64 bits, missing low bits read as 0 and nothing rounds: 10^4 has 14 bits, so
        // exponent 13 gives 0x400C.
        for (int i = 0; i < 64; ++i)
            mant = (mant << 1) | static_cast<std::uint64_t>(Bit(length - 1 - i));
        const int roundBit = length - 65;
        bool sticky = false;
        for (int i = roundBit - 1; i >= 0 && !sticky; --i)
            sticky = Bit(i) != 0;
        int exponent = length - 1;
        if (Bit(roundBit) && (sticky || (mant & 1))) {
            // An all-ones mantissa wraps to 0 and becomes 2^63 with the next exponent.
            if (++mant == 0) {
                mant = std::uint64_t{1} << 63;
                ++exponent;
            }
        }
        return Extended{mant, static_cast<std::uint16_t>(16383 + exponent)};
    }

private:
    std::vector<std::uint32_t> m_limbs{1};
};

TEST(PowerOfTenTest, EveryEntryIsTheNearestExtendedValue)
{
    BigPowerOfTen power;
    int checked = 0;
    for (int k = 0; k <= 4608; ++k) {
        const bool inTable = k < 32 || (k % 32 == 0 && k <= 480) || k % 512 == 0;
        if (inTable) {
            SCOPED_TRACE(k);
            EXPECT_EQ(NearestPowerOfTen(k), power.Nearest());
            ++checked;
        }
        // Also runs for skipped k, keeping power equal to 10^k.
        power.TimesTen();
    }
    // 32 for 0..31, 15 for 32..480, 9 for 512..4608.
    EXPECT_EQ(checked, 56);
}

TEST(PowerOfTenTest, SmallPowersAreExact)
{
    // 10^27 < 2^90 has 63 significant bits after removing its 27 factors of two.
    EXPECT_EQ(NearestPowerOfTen(27), (Extended{0xCECB8F27F4200F3Au, 16383 + 89}));
    EXPECT_EQ(NearestPowerOfTen(4), (Extended{0x9C40000000000000u, 0x400C}));
}

TEST(PowerOfTenTest, OtherExponentsAreRefused)
{
    // 33 and 496 lie between entries; 5120 is past the last.
    for (int k : {-1, 33, 496, 500, 1000, 5120}) {
        SCOPED_TRACE(k);
        EXPECT_THROW(NearestPowerOfTen(k), std::out_of_range);
    }
}

} // namespace
