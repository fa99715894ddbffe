#pragma once
// Stored pixel rows of a device-independent bitmap turned into colours: palette
// indices of 1, 4 and 8 bits, masked fields of 16 and 32 bits, and 24-bit
// blue-green-red triples, each row as 32-bit pixels 0xAARRGGBB (the layout of
// Qt's QRgb). Pure C++, usable without Qt.

#include "codecs/dibheader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// How the field a mask selects becomes a channel of 0..255. The readers
// differ here, each keeping what it has always shown:
enum class DibChannelScale {
    // field x 255 / largest field, rounded to nearest: a full field gives 255
    // whatever its width (BMP files).
    Rounded,
    // fields of 8 bits or more: their top 8 bits; narrower ones as Rounded
    // (bitmaps in metafile records).
    HighByte,
    // the field's bits repeated until 8 bits are filled, so 5 bits v give
    // v << 3 | v >> 2; fields of 8 bits or more: their top 8 bits (icons).
    Replicated,
};

// The 0..255 value of the field that `mask` selects in `pixel`; 0 for an empty mask.
std::uint8_t DibChannelValue(std::uint32_t pixel, std::uint32_t mask, DibChannelScale scale);

// Palette index of pixel x in a stored row of 1, 4 or 8 bits per pixel; the
// leftmost pixel lies in the highest bits of its byte.
inline int DibPixelIndex(const std::uint8_t* row, int x, int bitCount)
{
    if (bitCount == 8)
        return row[x];
    if (bitCount == 4)
        return (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
    return row[x >> 3] >> (7 - (x & 7)) & 1;
}

class DibPixelFormat {
public:
    // `colorTable` (0x00RRGGBB) for 8 bits per pixel or fewer: indices beyond
    // it give black. `masks` for 16 and 32 bits. Pixels are opaque unless an
    // alpha mask is set.
    DibPixelFormat(int bitCount, std::span<const std::uint32_t> colorTable, DibMasks masks,
                   DibChannelScale scale);

    // Takes the alpha channel from the field `mask` selects (16 and 32 bits).
    void SetAlphaMask(std::uint32_t mask);

    // Converts the first `width` pixels of a stored row into `out`.
    void DecodeRow(const std::uint8_t* row, int width, std::uint32_t* out) const;

private:
    // One channel's field and how it is scaled, worked out once: most
    // fields are 8 bits of the pixel as they stand, or look up their value.
    struct Channel {
        Channel() = default;
        Channel(std::uint32_t mask, DibChannelScale scale);
        std::uint32_t Value(std::uint32_t pixel) const;

        enum class Kind { Zero, Shift, Table, Formula };
        Kind kind = Kind::Zero;
        std::uint32_t mask = 0;
        int shift = 0;
        std::array<std::uint8_t, 256> table{}; // Table: the value of each field
        // Formula, for the rest (fields spanning more than 8 bits, scaled):
        int bits = 0;
        std::uint64_t max = 0;
        DibChannelScale scale = DibChannelScale::Rounded;
    };

    std::uint32_t Masked(std::uint32_t pixel) const;

    int m_bitCount;
    std::array<std::uint32_t, 256> m_palette{}; // opaque colours; black beyond the table
    DibChannelScale m_scale;
    Channel m_red, m_green, m_blue, m_alpha;
    bool m_hasAlpha = false;
    // 32 bits in the 8-8-8 layout, alpha (if any) in the top byte.
    bool m_plain32 = false;
};
