#include "codecs/bmpfile.h"

#include "codecs/bytereader.h"
#include "codecs/dibheader.h"
#include "codecs/dibpixels.h"
#include "codecs/dibrle.h"
#include "engine/exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace {

constexpr std::uint16_t kSignature = 0x4D42; // "BM"
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kOs2HeaderSize = kDibCoreHeaderSize;
constexpr std::uint32_t kInfoHeaderSize = kDibInfoHeaderSize;

constexpr std::uint32_t kCompressionNone = kDibRgb;
constexpr std::uint32_t kCompressionMasks = kDibBitfields;

// Being noreturn, it can end a branch of a value-returning function, as in the catch block of
// AllocatePixels, without a return statement after it.
[[noreturn]] void ThrowInvalid()
{
    throw EInvalidGraphic("Bitmap ist ungültig");
}

// Zeroed pixel memory, paid for only where it is written; a bitmap the system
// has no memory for is invalid, as there is no system error code to report.
ZeroedVector<std::uint8_t> AllocatePixels(std::size_t bytes)
{
    try {
        return ZeroedVector<std::uint8_t>(bytes);
    } catch (const std::bad_alloc&) {
        ThrowInvalid();
    }
}

// Appends values in little-endian order, the counterpart of ByteReader. The capacity is only
// reserved, so a wrong estimate costs a reallocation but does not change the output.
class ByteWriter {
public:
    explicit ByteWriter(std::size_t capacity) { m_bytes.reserve(capacity); }
    void U8(std::uint8_t v) { m_bytes.push_back(v); }
    void U16(std::uint16_t v)
    {
        U8(static_cast<std::uint8_t>(v));
        U8(static_cast<std::uint8_t>(v >> 8));
    }
    void U32(std::uint32_t v)
    {
        U16(static_cast<std::uint16_t>(v));
        U16(static_cast<std::uint16_t>(v >> 16));
    }
    void Bytes(const std::uint8_t* data, std::size_t count)
    {
        m_bytes.insert(m_bytes.end(), data, data + count);
    }
    // Moves the buffer out instead of copying it, so this has to be the last call on the writer.
    std::vector<std::uint8_t> Take() { return std::move(m_bytes); }

private:
    std::vector<std::uint8_t> m_bytes;
};

void CheckDimensions(std::int64_t width, std::int64_t height)
{
    if (!ImageSizeAcceptable(width, height))
        ThrowInvalid();
}

std::uint32_t InsertChannel(std::uint8_t channel, std::uint32_t mask)
{
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t max = mask >> shift;
    // The reverse scaling of ExtractChannel, also rounded to nearest: 132 in a 5-bit field gives
    // (4092 + 127) / 255 = 16, the field value that reads back as 132. The final masking drops
    // bits that would fall into gaps of a mask that is not contiguous.
    const std::uint64_t field = (channel * max + 127) / 255;
    return static_cast<std::uint32_t>(field << shift) & mask;
}

std::vector<BmpRgb> StandardColorTable(int bitsPerPixel)
{
    std::vector<BmpRgb> table;
    if (bitsPerPixel == 1)
        return {0x000000, 0xFFFFFF};
    // The sixteen colours of the classic 4-bit palette.
    static constexpr BmpRgb kClassic[16] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080,
                                            0x008080, 0xC0C0C0, 0x808080, 0xFF0000, 0x00FF00, 0xFFFF00,
                                            0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
    if (bitsPerPixel == 4)
        return {std::begin(kClassic), std::end(kClassic)};
    // 8 bits: a 6 x 6 x 6 colour cube and 40 further greys.
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                table.push_back(static_cast<BmpRgb>(r * 51 << 16 | g * 51 << 8 | b * 51));
    // The cube supplies 216 entries, so 40 greys complete the 256. They run from 6 (i = 1) to 248
    // (i = 40) and so do not repeat the cube's black and white.
    for (int i = 1; i <= 40; ++i) {
        const BmpRgb grey = static_cast<BmpRgb>(i * 255 / 41);
        table.push_back(grey << 16 | grey << 8 | grey);
    }
    return table;
}

// Rounds the display's depth up to one that MakeBmpBitmap accepts, for example 15 to 16. Depths
// below 8 also become 8, so the result can hold the indexes of both run-length formats.
int NormalizeDisplayBits(int bits)
{
    if (bits > 24)
        return 32;
    if (bits > 16)
        return 24;
    if (bits > 8)
        return 16;
    return 8;
}

// Run-length data decoded into a bitmap in the display's format: palette
// formats take the file's indices, the others their colours (black beyond the
// file's table).
class RleIntoBitmap final : public DibRleSink {
public:
    RleIntoBitmap(BmpBitmap& out, const std::vector<BmpRgb>& table) : m_out(out), m_table(table) {}
    void Put(int x, int y, int index) override
    {
        if (m_out.bitsPerPixel <= 8)
            m_out.SetPixelIndex(x, y, index);
        else
            m_out.SetPixelRgb(x, y, static_cast<std::size_t>(index) < m_table.size() ? m_table[index] : 0);
    }

private:
    BmpBitmap& m_out;
    const std::vector<BmpRgb>& m_table;
};

void SetMasks(BmpBitmap& bitmap, DibMasks masks)
{
    bitmap.redMask = masks.red;
    bitmap.greenMask = masks.green;
    bitmap.blueMask = masks.blue;
}

} // namespace

std::size_t BmpBitmap::Stride() const
{
    return DibStride(width, bitsPerPixel);
}

BmpRgb BmpBitmap::PixelRgb(int x, int y) const
{
    const std::uint8_t* row = Row(y);
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        const int index = DibPixelIndex(row, x, bitsPerPixel);
        return static_cast<std::size_t>(index) < colorTable.size() ? colorTable[index] : 0;
    }
    case 16:
    case 32: {
        std::uint32_t value = 0;
        if (bitsPerPixel == 16) {
            value = row[2 * x] | row[2 * x + 1] << 8;
        } else {
            const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
            value = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
        constexpr DibChannelScale kScale = DibChannelScale::Rounded;
        return static_cast<BmpRgb>(DibChannelValue(value, redMask, kScale)) << 16 |
               static_cast<BmpRgb>(DibChannelValue(value, greenMask, kScale)) << 8 |
               DibChannelValue(value, blueMask, kScale);
    }
    case 24: {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        return static_cast<BmpRgb>(p[2]) << 16 | static_cast<BmpRgb>(p[1]) << 8 | p[0];
    }
    default:
        return 0;
    }
}

// Only for depths up to 8; at the other depths the call does nothing. At 1 and 4 bits just the low
// bits of index are used.
void BmpBitmap::SetPixelIndex(int x, int y, int index)
{
    std::uint8_t* row = Row(y);
    switch (bitsPerPixel) {
    case 1: {
        // Selects the pixel's bit from the left, 0x20 for x = 10. The other seven pixels in the
        // byte must survive the write, so the bit is set or cleared on its own.
        const std::uint8_t bit = static_cast<std::uint8_t>(0x80 >> (x & 7));
        row[x >> 3] = static_cast<std::uint8_t>((index & 1) ? row[x >> 3] | bit : row[x >> 3] & ~bit);
        break;
    }
    case 4:
        if (x & 1)
            row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
        else
            row[x >> 1] = static_cast<std::uint8_t>((row[x >> 1] & 0x0F) | (index & 0x0F) << 4);
        break;
    case 8:
        row[x] = static_cast<std::uint8_t>(index);
        break;
    default:
        break;
    }
}

void BmpBitmap::SetPixelRgb(int x, int y, BmpRgb rgb)
{
    const std::uint8_t red = static_cast<std::uint8_t>(rgb >> 16);
    const std::uint8_t green = static_cast<std::uint8_t>(rgb >> 8);
    const std::uint8_t blue = static_cast<std::uint8_t>(rgb);
    std::uint8_t* row = Row(y);
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
        // This searches the colour table for each pixel. Code that writes one colour many times
        // should look the index up once and use SetPixelIndex, as Fill does.
        SetPixelIndex(x, y, NearestColorIndex(rgb));
        break;
    case 16: {
        const std::uint32_t value =
            InsertChannel(red, redMask) | InsertChannel(green, greenMask) | InsertChannel(blue, blueMask);
        row[2 * x] = static_cast<std::uint8_t>(value);
        row[2 * x + 1] = static_cast<std::uint8_t>(value >> 8);
        break;
    }
    case 24: {
        std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        p[0] = blue;
        p[1] = green;
        p[2] = red;
        break;
    }
    case 32: {
        const std::uint32_t value =
            InsertChannel(red, redMask) | InsertChannel(green, greenMask) | InsertChannel(blue, blueMask);
        std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        for (int i = 0; i < 4; ++i)
            p[i] = static_cast<std::uint8_t>(value >> (8 * i));
        break;
    }
    default:
        break;
    }
}

// Compares squared distances in RGB. On a tie the lowest index wins because of the strict
// comparison, an exact match ends the search, and an empty table gives 0.
int BmpBitmap::NearestColorIndex(BmpRgb rgb) const
{
    int best = 0;
    std::int64_t bestDistance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < colorTable.size(); ++i) {
        const BmpRgb c = colorTable[i];
        const std::int64_t dr = static_cast<int>(c >> 16 & 0xFF) - static_cast<int>(rgb >> 16 & 0xFF);
        const std::int64_t dg = static_cast<int>(c >> 8 & 0xFF) - static_cast<int>(rgb >> 8 & 0xFF);
        const std::int64_t db = static_cast<int>(c & 0xFF) - static_cast<int>(rgb & 0xFF);
        const std::int64_t distance = dr * dr + dg * dg + db * db;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = static_cast<int>(i);
            if (distance == 0)
                break;
        }
    }
    return best;
}

void BmpBitmap::Fill(BmpRgb rgb)
{
    if (Empty())
        return;
    // Fill the first row pixel by pixel, then copy it: the row's bytes are the
    // same for every row.
    const int index = bitsPerPixel <= 8 ? NearestColorIndex(rgb) : 0;
    for (int x = 0; x < width; ++x) {
        if (bitsPerPixel <= 8)
            SetPixelIndex(x, 0, index);
        else
            SetPixelRgb(x, 0, rgb);
    }
    // Whole strides are copied, padding included. This is valid because the stored bytes depend on
    // the column and not on the row.
    for (int y = 1; y < height; ++y)
        std::memcpy(Row(y), Row(0), Stride());
}

BmpBitmap MakeBmpBitmap(int width, int height, int bitsPerPixel)
{
    CheckDimensions(width, height);
    if (!DibBitCountSupported(bitsPerPixel))
        ThrowInvalid();
    BmpBitmap bitmap;
    bitmap.width = width;
    bitmap.height = height;
    bitmap.bitsPerPixel = bitsPerPixel;
    if (bitsPerPixel <= 8) {
        bitmap.colorTable = StandardColorTable(bitsPerPixel);
    } else if (bitsPerPixel == 16) {
        // A 16-bit display describes itself as 5-6-5 with masks.
        bitmap.hasMasks = true;
        SetMasks(bitmap, {0xF800, 0x07E0, 0x001F});
    } else if (bitsPerPixel == 32) {
        SetMasks(bitmap, DibDefaultMasks(32));
    }
    bitmap.pixels = AllocatePixels(bitmap.Stride() * static_cast<std::size_t>(height));
    return bitmap;
}

namespace {

bool IsRunLength(const DibHeader& header)
{
    return header.compression == kDibRle8 || header.compression == kDibRle4;
}

// Each compression goes with certain depths; the masks of compression 3
// follow a 40-byte header or lie inside a header of 52 bytes or more.
bool CompressionFits(const DibHeader& header)
{
    switch (header.compression) {
    case kDibRgb:
        return true;
    case kDibRle8:
        return header.bitCount == 8;
    case kDibRle4:
        return header.bitCount == 4;
    case kDibBitfields:
        return (header.bitCount == 16 || header.bitCount == 32) &&
               (header.size == kDibInfoHeaderSize || header.size >= kDibMaskHeaderSize);
    default:
        return false;
    }
}

// The file header and the info header, checked: "Bitmap ist ungültig" for
// anything a bitmap cannot be. The file-size and pixel-offset fields are not
// used: the pixel data follows the colour table directly.
DibHeader ReadBmpHeader(const ByteReader& in)
{
    in.require(0, kFileHeaderSize);
    if (in.u16(0) != kSignature)
        ThrowInvalid();
    const std::optional<DibHeader> header = ReadDibHeader(in, kFileHeaderSize);
    if (!header || header->planes != 1 || !DibBitCountSupported(header->bitCount) ||
        !CompressionFits(*header))
        ThrowInvalid();
    // Run-length data is always stored bottom-up.
    if (header->TopDown() && IsRunLength(*header))
        ThrowInvalid();
    CheckDimensions(header->width, header->Rows());
    return *header;
}

// The bitmap the header describes, with its masks, still without pixels.
BmpBitmap DescribeBitmap(const ByteReader& in, const DibHeader& header)
{
    BmpBitmap bitmap;
    bitmap.width = static_cast<int>(header.width);
    bitmap.height = static_cast<int>(header.Rows());
    bitmap.bitsPerPixel = header.bitCount;
    bitmap.topDown = header.TopDown();
    bitmap.os2 = header.core;
    bitmap.hasMasks = header.compression == kDibBitfields;
    SetMasks(bitmap,
             bitmap.hasMasks ? ReadDibMasks(in, kFileHeaderSize, header) : DibDefaultMasks(header.bitCount));
    return bitmap;
}

// The colour table at `offset`: as many entries as the header counts, up to
// 2^32 - 1; a file ending inside it is a short read, found before anything is
// allocated. No index reaches beyond entry 255, so no more entries are kept,
// and none for more than 8 bits per pixel.
std::vector<BmpRgb> ReadBmpColorTable(const ByteReader& in, const DibHeader& header, std::uint64_t offset)
{
    in.require(offset, header.ColorCount() * header.EntrySize());
    if (header.bitCount > 8)
        return {};
    return ReadDibColorTable(in, static_cast<std::size_t>(offset), header.ColorCount(), header.EntrySize(),
                             256);
}

// Run-length data, decoded into the display's format: nothing of the file's
// form is kept. The data is as long as the image-size field says, or runs to
// the end of the file.
BmpBitmap DecodeRunLength(std::span<const std::uint8_t> data, const DibHeader& header,
                          const std::vector<BmpRgb>& table, int displayBitsPerPixel)
{
    BmpBitmap decoded = MakeBmpBitmap(static_cast<int>(header.width), static_cast<int>(header.Rows()),
                                      NormalizeDisplayBits(displayBitsPerPixel));
    if (decoded.bitsPerPixel <= 8)
        decoded.colorTable = table;
    const std::size_t length =
        header.imageSize != 0 ? std::min<std::size_t>(header.imageSize, data.size()) : data.size();
    RleIntoBitmap sink(decoded, table);
    if (!DecodeDibRle(data.first(length), header.compression == kDibRle4, decoded.width, decoded.height,
                      sink))
        ThrowInvalid();
    return decoded;
}

// The stored rows, as long as the image-size field says (or as the rows need
// when it is 0); a file that ends earlier is read as far as it goes and the
// rest stays 0.
void CopyRows(std::span<const std::uint8_t> data, std::uint32_t imageSize, BmpBitmap& bitmap)
{
    const std::size_t stride = bitmap.Stride();
    const std::size_t needed = stride * static_cast<std::size_t>(bitmap.height);
    bitmap.pixels = AllocatePixels(needed);
    const std::size_t length = imageSize != 0 ? imageSize : needed;
    const std::size_t available = std::min({length, needed, data.size()});
    for (std::size_t fileRow = 0; fileRow * stride < available; ++fileRow) {
        const int y =
            bitmap.topDown ? static_cast<int>(fileRow) : bitmap.height - 1 - static_cast<int>(fileRow);
        const std::size_t count = std::min(stride, available - fileRow * stride);
        std::memcpy(bitmap.Row(y), data.data() + fileRow * stride, count);
    }
}

} // namespace

BmpBitmap DecodeBmp(std::span<const std::uint8_t> data, int displayBitsPerPixel)
{
    if (data.empty())
        return {};
    const ByteReader in(data, ThrowStreamReadError);
    const DibHeader header = ReadBmpHeader(in);
    BmpBitmap bitmap = DescribeBitmap(in, header);
    const std::uint64_t tableOffset = kFileHeaderSize + std::uint64_t{header.ColorTableOffset()};
    std::vector<BmpRgb> table = ReadBmpColorTable(in, header, tableOffset);
    const std::span<const std::uint8_t> rest =
        in.rest(static_cast<std::size_t>(tableOffset + header.ColorCount() * header.EntrySize()));
    if (IsRunLength(header))
        return DecodeRunLength(rest, header, table, displayBitsPerPixel);
    bitmap.colorTable = std::move(table);
    CopyRows(rest, header.imageSize, bitmap);
    return bitmap;
}

namespace {

// What EncodeBmp writes for a bitmap: the form, the colour-table entries and masks.
struct BmpLayout {
    bool os2 = false;
    bool masks = false;
    std::size_t entries = 0;
    std::size_t entrySize = 4;
    // Does not include the 14-byte file header, which users of the layout add themselves.
    std::size_t headerPart = 0; // info header, masks and colour table, bytes
};

// The single place where the output form is decided; header, row order and buffer size are all
// derived from it and so agree.
BmpLayout LayoutFor(const BmpBitmap& bitmap)
{
    BmpLayout layout;
    // The OS/2 form stores its sizes in 16 bits, so a larger bitmap falls back to the Windows
    // form.
    layout.os2 = bitmap.os2 && bitmap.width <= 0xFFFF && bitmap.height <= 0xFFFF;
    if (bitmap.bitsPerPixel <= 8) {
        // The OS/2 form has no colours-used field, so it always carries 2^n
        // entries; the Windows form writes the bitmap's own table (2^n when it
        // has none, which the colours-used value 0 would claim anyway).
        const std::size_t full = std::size_t{1} << bitmap.bitsPerPixel;
        layout.entries = layout.os2 || bitmap.colorTable.empty()
                             ? full
                             : std::min<std::size_t>(bitmap.colorTable.size(), 256);
    }
    layout.masks = !layout.os2 && bitmap.hasMasks && (bitmap.bitsPerPixel == 16 || bitmap.bitsPerPixel == 32);
    layout.entrySize = layout.os2 ? 3 : 4;
    // An 8-bit Windows bitmap with 256 colours gives 40 + 256 * 4 = 1064 bytes, so its pixels
    // start at offset 1078.
    layout.headerPart = (layout.os2 ? kOs2HeaderSize : kInfoHeaderSize) + (layout.masks ? 12 : 0) +
                        layout.entries * layout.entrySize;
    return layout;
}

// Writes exactly 14 + headerPart bytes, which the pixel offset field promises. A field added here
// must also be counted in LayoutFor.
void WriteHeader(ByteWriter& out, const BmpBitmap& bitmap, const BmpLayout& layout)
{
    const std::size_t imageSize = bitmap.Stride() * static_cast<std::size_t>(bitmap.height);
    const std::size_t fileSize = kFileHeaderSize + layout.headerPart + imageSize;
    out.U16(kSignature);
    out.U32(static_cast<std::uint32_t>(fileSize));
    out.U16(0);
    out.U16(0);
    out.U32(static_cast<std::uint32_t>(kFileHeaderSize + layout.headerPart));
    if (layout.os2) {
        out.U32(kOs2HeaderSize);
        out.U16(static_cast<std::uint16_t>(bitmap.width));
        out.U16(static_cast<std::uint16_t>(bitmap.height));
        out.U16(1);
        out.U16(static_cast<std::uint16_t>(bitmap.bitsPerPixel));
    } else {
        out.U32(kInfoHeaderSize);
        out.U32(static_cast<std::uint32_t>(bitmap.width));
        // A negative height marks top-down rows; the cast keeps its two's complement bits, which
        // S32 turns back into a negative number on reading.
        out.U32(static_cast<std::uint32_t>(bitmap.topDown ? -bitmap.height : bitmap.height));
        out.U16(1);
        out.U16(static_cast<std::uint16_t>(bitmap.bitsPerPixel));
        out.U32(layout.masks ? kCompressionMasks : kCompressionNone);
        out.U32(static_cast<std::uint32_t>(imageSize));
        out.U32(0); // horizontal resolution
        out.U32(0); // vertical resolution
        out.U32(static_cast<std::uint32_t>(layout.entries));
        out.U32(0); // important colours
        // The masks go directly after the 40-byte header and before the colour table, where
        // DecodeBmp expects them for this header size.
        if (layout.masks) {
            out.U32(bitmap.redMask);
            out.U32(bitmap.greenMask);
            out.U32(bitmap.blueMask);
        }
    }
    // Entries the bitmap does not have are written as black, so an OS/2 file gets its full table.
    // Bytes go out as blue, green, red, with a fourth zero byte only in the Windows form.
    for (std::size_t i = 0; i < layout.entries; ++i) {
        const BmpRgb c = i < bitmap.colorTable.size() ? bitmap.colorTable[i] : 0;
        out.U8(static_cast<std::uint8_t>(c));
        out.U8(static_cast<std::uint8_t>(c >> 8));
        out.U8(static_cast<std::uint8_t>(c >> 16));
        if (!layout.os2)
            out.U8(0);
    }
}

} // namespace

bool BmpWritesTopDown(const BmpBitmap& bitmap)
{
    // The OS/2 form cannot express a negative height, so a top-down bitmap written in that form
    // has its rows stored bottom-up.
    return bitmap.topDown && !LayoutFor(bitmap).os2;
}

// The sizes in this header already include the pixel data. A caller adding the rows itself must
// write height rows of Stride() bytes in the order BmpWritesTopDown gives.
std::vector<std::uint8_t> EncodeBmpHeader(const BmpBitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    const BmpLayout layout = LayoutFor(bitmap);
    ByteWriter out(kFileHeaderSize + layout.headerPart);
    WriteHeader(out, bitmap, layout);
    return out.Take();
}

std::vector<std::uint8_t> EncodeBmp(const BmpBitmap& bitmap)
{
    if (bitmap.Empty())
        return {};
    const BmpLayout layout = LayoutFor(bitmap);
    const std::size_t stride = bitmap.Stride();
    ByteWriter out(kFileHeaderSize + layout.headerPart + stride * static_cast<std::size_t>(bitmap.height));
    WriteHeader(out, bitmap, layout);
    const bool topDown = BmpWritesTopDown(bitmap);
    for (int fileRow = 0; fileRow < bitmap.height; ++fileRow) {
        // The same mapping as in DecodeBmp, so rows return to their places when the file is read
        // again.
        const int y = topDown ? fileRow : bitmap.height - 1 - fileRow;
        out.Bytes(bitmap.Row(y), stride);
    }
    return out.Take();
}
