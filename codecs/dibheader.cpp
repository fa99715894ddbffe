/*
 * Reads the header of a DIB from raw bytes and works out where its masks and colour table lie and
 * how long a pixel row is. ReadDibHeader comes first: ReadDibMasks needs its result to find the
 * masks, and ReadDibColorTable takes an offset, count and entry size that the DibHeader methods
 * can supply. ReadDibHeader hands on depth and compression as stored, leaving their acceptance to
 * the caller.
 */
#include "codecs/dibheader.h"

#include <algorithm>

bool DibBitCountSupported(int bitCount)
{
    return bitCount == 1 || bitCount == 4 || bitCount == 8 || bitCount == 16 || bitCount == 24 ||
           bitCount == 32;
}

std::size_t DibStride(std::int64_t width, int bitCount)
{
    // Adding 31 before the division rounds up: 10 pixels of 4 bits are 40 bits, 71 / 32 = 2 units,
    // 8 bytes.
    return static_cast<std::size_t>(
        (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(bitCount) + 31) / 32 * 4);
}

DibMasks DibDefaultMasks(int bitCount)
{
    if (bitCount == 16)
        return {0x7C00, 0x03E0, 0x001F};
    if (bitCount == 32)
        return {0xFF0000, 0x00FF00, 0x0000FF};
    return {};
}

std::uint64_t DibHeader::ColorCount() const
{
    if (colorsUsed != 0)
        return colorsUsed;
    return bitCount <= 8 ? std::uint64_t{1} << bitCount : 0;
}

std::size_t DibHeader::MaskOffset() const
{
    return size >= kDibMaskHeaderSize ? kDibInfoHeaderSize : size;
}

std::size_t DibHeader::MaskBytesAfterHeader() const
{
    if (!HasMasks() || size >= kDibMaskHeaderSize)
        return 0;
    // The 16 counts an alpha mask that ReadDibMasks does not return but the colour table still
    // lies behind.
    return compression == kDibAlphaBitfields ? 16 : 12;
}

std::optional<DibHeader> ReadDibHeader(const ByteReader& in, std::size_t offset)
{
    DibHeader header;
    header.size = in.u32(offset);
    header.core = header.size == kDibCoreHeaderSize;
    if (!header.core && header.size < kDibInfoHeaderSize)
        return std::nullopt;
    if (!in.require(offset, header.size))
        return std::nullopt;
    if (header.core) {
        header.width = in.u16(offset + 4);
        header.height = in.u16(offset + 6);
        header.planes = in.u16(offset + 8);
        header.bitCount = in.u16(offset + 10);
        // Compression and colorsUsed keep their zero defaults, so ColorCount follows from the
        // depth alone.
        return header;
    }
    header.width = in.i32(offset + 4);
    header.height = in.i32(offset + 8);
    header.planes = in.u16(offset + 12);
    header.bitCount = in.u16(offset + 14);
    header.compression = in.u32(offset + 16);
    header.imageSize = in.u32(offset + 20);
    header.colorsUsed = in.u32(offset + 32);
    return header;
}

DibMasks ReadDibMasks(const ByteReader& in, std::size_t offset, const DibHeader& header)
{
    const std::size_t at = offset + header.MaskOffset();
    return {in.u32(at), in.u32(at + 4), in.u32(at + 8)};
}

std::vector<std::uint32_t> ReadDibColorTable(const ByteReader& in, std::size_t offset, std::uint64_t count,
                                             std::size_t entrySize, std::size_t kept)
{
    // The minimum is taken in 64 bits, before narrowing, and bounds the reservation by `kept`
    // however large `count` is.
    const std::size_t entries = static_cast<std::size_t>(std::min<std::uint64_t>(count, kept));
    std::vector<std::uint32_t> table;
    table.reserve(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = offset + i * entrySize;
        // Three bytes are enough even for 4-byte entries, as the reserved byte is never read.
        if (!in.has(at, 3))
            break;
        table.push_back(std::uint32_t{in.u8(at + 2)} << 16 | std::uint32_t{in.u8(at + 1)} << 8 | in.u8(at));
    }
    return table;
}
