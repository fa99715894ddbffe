/*
 * Turns a bitmap header and its pixel bytes into an opaque QImage in two stages. readHeader checks
 * the header and settles masks, palette position and table end in a DibHeader; decodeRows relies
 * on those values while it converts row by row. Both decoding entry points run these stages and
 * differ in where the rows start: in a span of their own, or right behind the colour table. The
 * two small queries read the raw header alone, so a caller can weigh a bitmap before decoding it.
 */
#include "metafile/dibdecoder.h"

#include "codecs/bytereader.h"

#include <array>
#include <bit>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t kBiRgb = 0;
constexpr std::uint32_t kBiBitfields = 3;
constexpr std::uint32_t kBiAlphaBitfields = 6;
constexpr std::uint32_t kDibRgbColors = 0;

struct DibHeader {
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    std::int64_t height = 0; // negative: rows run top-down
    int bitCount = 0;
    std::uint32_t compression = kBiRgb;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 3> masks{};
    // Set for the 12-byte header, whose sizes are unsigned 16-bit values and whose palette entries
    // take 3 bytes instead of 4.
    bool core = false;
    // Bytes from the header's start to the end of its masks and colour table.
    std::size_t tableEnd = 0;
    std::size_t paletteOffset = 0;
    // Zero above 8 bits per pixel, even when a colour table is present; tableEnd still counts that
    // table.
    std::size_t paletteCount = 0;
};

struct MaskChannel {
    std::uint32_t mask = 0;
    int shift = 0;
    int bits = 0;

    explicit MaskChannel(std::uint32_t m) : mask(m)
    {
        if (m == 0)
            return;
        // 0x07E0 gives shift 5 and 6 bits. An empty mask returned before this, as its 32 trailing
        // zeros would be no usable shift.
        shift = std::countr_zero(m);
        bits = std::popcount(m);
    }

    int extract(std::uint32_t pixel) const
    {
        if (bits == 0)
            return 0;
        const std::uint32_t value = (pixel & mask) >> shift;
        if (bits >= 8)
            return static_cast<int>(value >> (bits - 8)) & 0xFF;
        // Narrow channels are stretched to 0..255 with rounding: for 5 bits max is 31, so 31 gives
        // 255 and 16 gives (4080 + 15) / 31 = 132.
        const std::uint32_t max = (1u << bits) - 1;
        return static_cast<int>((value * 255 + max / 2) / max);
    }
};

bool validBitCount(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

std::optional<DibHeader> readHeader(const ByteReader& in, std::uint32_t usage)
{
    DibHeader h;
    if (usage != kDibRgbColors)
        return std::nullopt; // palette indices need the logical palette, which is not kept
    h.headerSize = in.u32(0);
    if (h.headerSize == 12) {
        if (!in.has(0, 12))
            return std::nullopt;
        h.core = true;
        h.width = in.u16(4);
        // Unsigned, so a core bitmap is always bottom-up.
        h.height = in.u16(6);
        h.bitCount = in.u16(10);
    } else if (h.headerSize >= 40 && h.headerSize <= 124) {
        if (!in.has(0, h.headerSize))
            return std::nullopt;
        h.width = in.i32(4);
        h.height = in.i32(8);
        h.bitCount = in.u16(14);
        h.compression = in.u32(16);
        h.colorsUsed = in.u32(32);
    } else {
        return std::nullopt;
    }
    if (!validBitCount(h.bitCount) || h.width <= 0 || h.height == 0)
        return std::nullopt;
    const std::int64_t rows = h.height < 0 ? -h.height : h.height;
    // As both sides are at least 1, this also limits each to 2^24, and decodeRows can narrow them
    // to int.
    if (h.width > kMaxDibPixels || rows > kMaxDibPixels || h.width * rows > kMaxDibPixels)
        return std::nullopt;

    std::size_t offset = h.headerSize;
    if (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields) {
        if (h.core || (h.bitCount != 16 && h.bitCount != 32))
            return std::nullopt;
        // From 52 bytes on the masks are part of the header itself, so offset stays where it is.
        if (h.headerSize >= 52) {
            h.masks = {in.u32(40), in.u32(44), in.u32(48)};
        } else {
            // A 40-byte header is followed by the masks (a fourth for alpha).
            const std::size_t maskBytes = h.compression == kBiAlphaBitfields ? 16 : 12;
            if (!in.has(offset, maskBytes))
                return std::nullopt;
            h.masks = {in.u32(offset), in.u32(offset + 4), in.u32(offset + 8)};
            offset += maskBytes;
        }
        // Three empty masks would turn every pixel black; the usual layout is filled in below
        // instead. The offset stays behind any stored masks.
        if (h.masks[0] == 0 && h.masks[1] == 0 && h.masks[2] == 0)
            h.compression = kBiRgb;
    } else if (h.compression != kBiRgb) {
        return std::nullopt; // RLE, JPEG, PNG
    }
    if (h.compression == kBiRgb) {
        if (h.bitCount == 16)
            h.masks = {0x7C00, 0x03E0, 0x001F};
        else if (h.bitCount == 32)
            h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    }

    const std::size_t entrySize = h.core ? 3 : 4;
    // Up to 8 bits, zero stands for a full table, 16 entries at 4 bits. Above 8 bits a stated
    // table gives no colours, but packed rows start after it.
    std::uint64_t tableCount = h.colorsUsed;
    if (h.bitCount <= 8 && tableCount == 0)
        tableCount = 1u << h.bitCount;
    if (h.core && h.bitCount <= 8)
        tableCount = 1u << h.bitCount;
    if (tableCount > 4096)
        return std::nullopt;
    h.paletteOffset = offset;
    h.paletteCount = h.bitCount <= 8 ? static_cast<std::size_t>(tableCount) : 0;
    h.tableEnd = offset + static_cast<std::size_t>(tableCount) * entrySize;
    return h;
}

QImage decodeRows(const ByteReader& info, const DibHeader& h, std::span<const std::uint8_t> bits)
{
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.height < 0 ? -h.height : h.height);
    // Rows are padded to 4 bytes: 10 pixels of 24 bits fill 30 bytes (lastRow) and take 32
    // (stride). The size test lets the final row lack its padding.
    const std::uint64_t stride = ((static_cast<std::uint64_t>(width) * h.bitCount + 31) / 32) * 4;
    const std::uint64_t lastRow = (static_cast<std::uint64_t>(width) * h.bitCount + 7) / 8;
    if (stride * (height - 1) + lastRow > bits.size())
        return {};

    std::vector<QRgb> palette;
    if (h.bitCount <= 8) {
        // Sized for every index the bit count can express, so the lookup below stays in range when
        // the table states fewer colours.
        palette.assign(std::size_t{1} << h.bitCount, qRgb(0, 0, 0));
        const std::size_t entrySize = h.core ? 3 : 4;
        const std::size_t count = std::min(palette.size(), h.paletteCount);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = h.paletteOffset + i * entrySize;
            if (!info.has(at, 3))
                break; // entries missing from a short table stay black
            palette[i] = qRgb(info.u8(at + 2), info.u8(at + 1), info.u8(at));
        }
    }

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    const MaskChannel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
    const bool topDown = h.height < 0;
    for (int row = 0; row < height; ++row) {
        const std::uint8_t* src = bits.data() + stride * row;
        // The first stored row of a bottom-up bitmap is the bottom line of the image.
        auto* dst = reinterpret_cast<QRgb*>(image.scanLine(topDown ? row : height - 1 - row));
        switch (h.bitCount) {
        case 1:
        case 4:
        case 8: {
            const int perByte = 8 / h.bitCount;
            const int mask = (1 << h.bitCount) - 1;
            for (int x = 0; x < width; ++x) {
                // The leftmost pixel sits in the highest bits: at 4 bits, x = 0 shifts by 4 and x
                // = 1 by 0.
                const int shift = 8 - h.bitCount * (x % perByte + 1);
                dst[x] = palette[(src[x / perByte] >> shift) & mask];
            }
            break;
        }
        case 16:
            for (int x = 0; x < width; ++x) {
                const std::uint32_t px = src[2 * x] | (src[2 * x + 1] << 8);
                dst[x] = qRgb(red.extract(px), green.extract(px), blue.extract(px));
            }
            break;
        case 24:
            for (int x = 0; x < width; ++x)
                dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
            break;
        case 32:
            for (int x = 0; x < width; ++x) {
                const std::uint32_t px = src[4 * x] | (src[4 * x + 1] << 8) | (src[4 * x + 2] << 16) |
                                         (static_cast<std::uint32_t>(src[4 * x + 3]) << 24);
                dst[x] = qRgb(red.extract(px), green.extract(px), blue.extract(px));
            }
            break;
        }
    }
    return image;
}

} // namespace

QImage DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, std::uint32_t usage)
{
    const ByteReader in(info);
    const std::optional<DibHeader> header = readHeader(in, usage);
    if (!header)
        return {};
    return decodeRows(in, *header, bits);
}

QImage DecodePackedDib(std::span<const std::uint8_t> packed, std::uint32_t usage)
{
    const ByteReader in(packed);
    const std::optional<DibHeader> header = readHeader(in, usage);
    // The rows start at tableEnd, and subspan needs an offset within the data. DecodeDib has no
    // such test, since there a short table just leaves entries black.
    if (!header || header->tableEnd > packed.size())
        return {};
    return decodeRows(in, *header, packed.subspan(header->tableEnd));
}

std::int64_t DibPixelCount(std::span<const std::uint8_t> info)
{
    const ByteReader in(info);
    if (!in.has(0, 12))
        return 0;
    // Widened to 64 bits before abs, because the smallest 32-bit value has no positive counterpart
    // in 32 bits.
    const std::int64_t pixels = in.u32(0) == 12
                                    ? std::int64_t{in.u16(4)} * in.u16(6)
                                    : std::abs(std::int64_t{in.i32(4)}) * std::abs(std::int64_t{in.i32(8)});
    return pixels <= kMaxDibPixels ? pixels : 0;
}

bool DibIsTopDown(std::span<const std::uint8_t> info)
{
    const ByteReader in(info);
    // A core header is ruled out first: its bytes from 8 on hold other fields, not a height.
    return in.u32(0) >= 40 && in.i32(8) < 0;
}
