#include "metafile/dibdecoder.h"

#include "codecs/bytereader.h"
#include "codecs/dibheader.h"
#include "codecs/dibpixels.h"
#include "codecs/image_limits.h"

#include <cstdlib>
#include <optional>
#include <vector>

namespace {

constexpr std::uint32_t kDibRgbColors = 0;
// More colour-table entries than this make a record's bitmap malformed.
constexpr std::uint64_t kMaxTableEntries = 4096;

// A record's bitmap as the records' rules accept it.
struct RecordDib {
    DibHeader header;
    DibMasks masks;
    std::size_t tableOffset = 0;  // from the header's start
    std::size_t paletteCount = 0; // entries used: the table's, for 8 bits or fewer
    std::size_t tableEnd = 0;     // bytes from the header's start to the end of its table
};

bool SizeFits(const DibHeader& h)
{
    if (!h.core && h.size > kDibV5HeaderSize)
        return false;
    return DibBitCountSupported(h.bitCount) && h.width > 0 && h.height != 0 &&
           MetafileBitmapSizeAcceptable(h.width, h.Rows());
}

// The masks of 16 and 32 bits: from bitfields (inside a long header, else
// after it, 16 bytes with the alpha mask), or the fixed layouts when there are
// none or all three are 0. None when they do not fit or the compression is not
// decoded (RLE, JPEG, PNG).
std::optional<DibMasks> ReadMasks(const ByteReader& in, const DibHeader& h)
{
    if (h.HasMasks()) {
        if (h.bitCount != 16 && h.bitCount != 32)
            return std::nullopt;
        if (!in.has(h.MaskOffset(), h.MaskBytesAfterHeader()))
            return std::nullopt;
        const DibMasks masks = ReadDibMasks(in, 0, h);
        if (masks != DibMasks{})
            return masks;
    } else if (h.compression != kDibRgb) {
        return std::nullopt;
    }
    return DibDefaultMasks(h.bitCount);
}

std::optional<RecordDib> ReadRecordDib(const ByteReader& in, std::uint32_t usage)
{
    if (usage != kDibRgbColors)
        return std::nullopt; // palette indices need the logical palette, which is not kept
    const std::optional<DibHeader> header = ReadDibHeader(in, 0);
    if (!header || !SizeFits(*header))
        return std::nullopt;
    const std::optional<DibMasks> masks = ReadMasks(in, *header);
    if (!masks)
        return std::nullopt;
    const std::uint64_t tableCount = header->ColorCount();
    if (tableCount > kMaxTableEntries)
        return std::nullopt;
    RecordDib dib{*header, *masks};
    dib.tableOffset = header->ColorTableOffset();
    dib.paletteCount = header->bitCount <= 8 ? static_cast<std::size_t>(tableCount) : 0;
    dib.tableEnd = dib.tableOffset + static_cast<std::size_t>(tableCount) * header->EntrySize();
    return dib;
}

// The picture, when `bits` holds every row (the last one need not be padded).
// Entries missing from a short colour table stay black.
QImage DecodeRows(const ByteReader& info, const RecordDib& dib, std::span<const std::uint8_t> bits)
{
    const DibHeader& h = dib.header;
    const int width = static_cast<int>(h.width);
    const int height = static_cast<int>(h.Rows());
    const std::uint64_t stride = h.Stride();
    const std::uint64_t lastRow = (static_cast<std::uint64_t>(width) * h.bitCount + 7) / 8;
    if (stride * (height - 1) + lastRow > bits.size())
        return {};
    const std::vector<std::uint32_t> palette = ReadDibColorTable(info, dib.tableOffset, dib.paletteCount,
                                                                 h.EntrySize(), std::size_t{1} << h.bitCount);
    const DibPixelFormat format(h.bitCount, palette, dib.masks, DibChannelScale::HighByte);

    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return {};
    for (int row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(h.TopDown() ? row : height - 1 - row));
        format.DecodeRow(bits.data() + stride * row, width, line);
    }
    return image;
}

} // namespace

QImage DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits, std::uint32_t usage)
{
    const ByteReader in(info);
    const std::optional<RecordDib> dib = ReadRecordDib(in, usage);
    if (!dib)
        return {};
    return DecodeRows(in, *dib, bits);
}

QImage DecodePackedDib(std::span<const std::uint8_t> packed, std::uint32_t usage)
{
    const ByteReader in(packed);
    const std::optional<RecordDib> dib = ReadRecordDib(in, usage);
    if (!dib || dib->tableEnd > packed.size())
        return {};
    return DecodeRows(in, *dib, packed.subspan(dib->tableEnd));
}

std::int64_t DibPixelCount(std::span<const std::uint8_t> info)
{
    const ByteReader in(info);
    if (!in.has(0, kDibCoreHeaderSize))
        return 0;
    const std::int64_t pixels = in.u32(0) == kDibCoreHeaderSize
                                    ? std::int64_t{in.u16(4)} * in.u16(6)
                                    : std::abs(std::int64_t{in.i32(4)}) * std::abs(std::int64_t{in.i32(8)});
    return pixels <= kMaxMetafileBitmapPixels ? pixels : 0;
}

bool DibIsTopDown(std::span<const std::uint8_t> info)
{
    const ByteReader in(info);
    return in.u32(0) >= kDibInfoHeaderSize && in.i32(8) < 0;
}
