/*
 * Turns stored pixel rows into 32-bit colours, with the costly choices made once and not per
 * pixel. The DibPixelFormat constructor fills the palette and prepares a Channel for each mask;
 * SetAlphaMask, if used, must come before the rows it should affect. DecodeRow then branches on
 * the depth: palette lookup, direct copy, or Masked, which joins the channel values.
 */
#include "codecs/dibpixels.h"

#include <algorithm>
#include <bit>

namespace {

constexpr std::uint32_t kOpaque = 0xFF000000u;

std::uint32_t LittleEndian32(const std::uint8_t* p)
{
    // Built from single bytes, so neither the machine's byte order nor the row's alignment
    // matters.
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The channel value of a field already shifted down to bit 0; `max` is the
// mask shifted down, `bits` its number of set bits.
std::uint32_t ScaleField(std::uint32_t field, int bits, std::uint64_t max, DibChannelScale scale)
{
    // Adding max / 2 rounds to nearest: field 16 of 5 bits gives (4080 + 15) / 31 = 132. The
    // product needs 64 bits, as a field can be up to 32 bits wide.
    if (scale == DibChannelScale::Rounded)
        return static_cast<std::uint32_t>((std::uint64_t{field} * 255 + max / 2) / max);
    if (bits >= 8)
        return (field >> (bits - 8)) & 0xFF;
    if (scale == DibChannelScale::HighByte) {
        // In 32-bit arithmetic: a mask with gaps gives fields above `largest`.
        const std::uint32_t largest = (1u << bits) - 1;
        return (field * 255 + largest / 2) / largest & 0xFF;
    }
    // Replicated: the field at the top, then copies of it below until 8 bits are filled.
    std::uint32_t value = field << (8 - bits);
    // For 3 bits and field 101, the value starts as 10100000; at = 2 adds 10100, at = -1 adds 10,
    // giving 10110110. At -bits a copy would be shifted out entirely.
    for (int at = 8 - 2 * bits; at > -bits; at -= bits)
        value |= at >= 0 ? field << at : field >> -at;
    return value & 0xFF;
}

} // namespace

DibPixelFormat::Channel::Channel(std::uint32_t m, DibChannelScale scale) : mask(m)
{
    // Kind stays Zero, and the shift by countr_zero(0) = 32 below, which is undefined, is avoided.
    if (m == 0)
        return;
    shift = std::countr_zero(m);
    const int bits = std::popcount(m);
    const std::uint64_t max = m >> shift;
    // Rounded scaling leaves a field unchanged only when its largest value is 255; the other
    // scales just drop low bits from wider fields.
    if (scale == DibChannelScale::Rounded ? max == 0xFF : bits >= 8) {
        // The value is 8 bits of the pixel as they stand.
        kind = Kind::Shift;
        // A 10-bit field is shifted 2 further, so its top 8 bits end at bit 0.
        shift += scale == DibChannelScale::Rounded ? 0 : bits - 8;
    } else if (max <= 0xFF) {
        kind = Kind::Table;
        // A masked, shifted pixel never exceeds max, so Value can index the table without a check.
        for (std::uint32_t field = 0; field <= max; ++field)
            table[field] = static_cast<std::uint8_t>(ScaleField(field, bits, max, scale));
    } else {
        kind = Kind::Formula;
        this->bits = bits;
        this->max = max;
        this->scale = scale;
    }
}

std::uint32_t DibPixelFormat::Channel::Value(std::uint32_t pixel) const
{
    switch (kind) {
    case Kind::Shift:
        return ((pixel & mask) >> shift) & 0xFF;
    case Kind::Table:
        return table[(pixel & mask) >> shift];
    case Kind::Formula:
        return ScaleField((pixel & mask) >> shift, bits, max, scale);
    default:
        return 0;
    }
}

// Gives the same result as Channel::Value but works it out on each call, without building a table.
std::uint8_t DibChannelValue(std::uint32_t pixel, std::uint32_t mask, DibChannelScale scale)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    return static_cast<std::uint8_t>(
        ScaleField((pixel & mask) >> shift, std::popcount(mask), mask >> shift, scale));
}

DibPixelFormat::DibPixelFormat(int bitCount, std::span<const std::uint32_t> colorTable, DibMasks masks,
                               DibChannelScale scale)
    : m_bitCount(bitCount), m_scale(scale), m_red(masks.red, scale), m_green(masks.green, scale),
      m_blue(masks.blue, scale)
{
    m_plain32 = masks == DibDefaultMasks(32);
    // Filling first makes indices beyond the colour table opaque black.
    m_palette.fill(kOpaque);
    const std::size_t entries = std::min(colorTable.size(), m_palette.size());
    for (std::size_t i = 0; i < entries; ++i)
        m_palette[i] = kOpaque | colorTable[i];
}

void DibPixelFormat::SetAlphaMask(std::uint32_t mask)
{
    m_alpha = Channel(mask, m_scale);
    m_hasAlpha = mask != 0;
    // The flag is only ever cleared here; a later empty mask still decodes correctly, through
    // Masked.
    m_plain32 = m_plain32 && (mask == 0 || mask == 0xFF000000u);
}

std::uint32_t DibPixelFormat::Masked(std::uint32_t pixel) const
{
    const std::uint32_t alpha = m_hasAlpha ? m_alpha.Value(pixel) : 0xFF;
    return alpha << 24 | m_red.Value(pixel) << 16 | m_green.Value(pixel) << 8 | m_blue.Value(pixel);
}

void DibPixelFormat::DecodeRow(const std::uint8_t* row, int width, std::uint32_t* out) const
{
    switch (m_bitCount) {
    case 1:
    case 4:
    case 8:
        for (int x = 0; x < width; ++x)
            out[x] = m_palette[static_cast<std::size_t>(DibPixelIndex(row, x, m_bitCount))];
        break;
    case 16:
        for (int x = 0; x < width; ++x)
            out[x] = Masked(static_cast<std::uint32_t>(row[2 * x] | row[2 * x + 1] << 8));
        break;
    case 24:
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
            out[x] = kOpaque | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
        }
        break;
    case 32:
        if (m_plain32) {
            // Blue, green, red and the alpha byte (or opaque) as they stand.
            const std::uint32_t fill = m_hasAlpha ? 0 : kOpaque;
            for (int x = 0; x < width; ++x)
                out[x] = fill | LittleEndian32(row + 4 * static_cast<std::size_t>(x));
            break;
        }
        for (int x = 0; x < width; ++x)
            out[x] = Masked(LittleEndian32(row + 4 * static_cast<std::size_t>(x)));
        break;
    // Other depths leave `out` untouched.
    default:
        break;
    }
}
