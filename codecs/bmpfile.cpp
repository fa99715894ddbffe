/*
 * Turns the bytes of a BMP file into a BmpBitmap and writes one back out. Decoding checks the
 * header field by field, settles masks and colour table, then either copies the stored rows or
 * expands run-length data into a new bitmap of the display's depth. In memory row 0 is the top
 * row, so bottom-up files are flipped on the way in and again on the way out. Encoding first works
 * out a layout that the header writer and the row order both follow. Malformed headers raise
 * EInvalidGraphic and a file ending inside header or colour table raises EReadError, while missing
 * pixel data is tolerated.
 */
#include "codecs/bmpfile.h"

#include "engine/exceptions.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

namespace {

// The file starts with the bytes 42 4D; read as a little-endian 16-bit number they give 0x4D42.
constexpr std::uint16_t kSignature = 0x4D42; // "BM"
constexpr std::size_t kFileHeaderSize = 14;
constexpr std::uint32_t kOs2HeaderSize = 12;
constexpr std::uint32_t kInfoHeaderSize = 40;
// A header of this size or more carries the three colour masks at offset 40.
constexpr std::uint32_t kMaskHeaderSize = 52;

constexpr std::uint32_t kCompressionNone = 0;
constexpr std::uint32_t kCompressionRle8 = 1;
constexpr std::uint32_t kCompressionRle4 = 2;
constexpr std::uint32_t kCompressionMasks = 3;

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

// Bounds-checked little-endian reads from the file's bytes. Reading past the
// end is the short-file error of the stream.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    // True when `count` bytes starting at `offset` lie inside the data.
    bool Has(std::uint64_t offset, std::uint64_t count) const
    {
        // The offset is compared first so that the subtraction cannot wrap. Adding offset and
        // count instead could overflow for huge values taken from the file and wrongly pass.
        return offset <= m_data.size() && count <= m_data.size() - offset;
    }
    void Require(std::uint64_t offset, std::uint64_t count) const
    {
        if (!Has(offset, count))
            throw EReadError();
    }
    std::uint16_t U16(std::size_t offset) const
    {
        Require(offset, 2);
        return static_cast<std::uint16_t>(m_data[offset] | m_data[offset + 1] << 8);
    }
    std::uint32_t U32(std::size_t offset) const
    {
        Require(offset, 4);
        // Each byte is widened to unsigned 32 bits before the shift; as a plain int, a top byte of
        // 0x80 or more would be shifted into the sign bit.
        return static_cast<std::uint32_t>(m_data[offset]) |
               static_cast<std::uint32_t>(m_data[offset + 1]) << 8 |
               static_cast<std::uint32_t>(m_data[offset + 2]) << 16 |
               static_cast<std::uint32_t>(m_data[offset + 3]) << 24;
    }
    // Reinterprets the 32 bits as two's complement, so FF FF FF FF reads as -1. DecodeBmp relies
    // on this for the negative height that marks a top-down file.
    std::int32_t S32(std::size_t offset) const { return static_cast<std::int32_t>(U32(offset)); }
    std::span<const std::uint8_t> Bytes(std::size_t offset, std::size_t count) const
    {
        Require(offset, count);
        return m_data.subspan(offset, count);
    }
    // Whatever lies from `offset` on, possibly nothing.
    std::span<const std::uint8_t> Rest(std::size_t offset) const
    {
        // Unlike Bytes, this does not throw past the end: pixel data may be missing altogether.
        // The test is needed because subspan with an offset beyond the size is undefined.
        return offset >= m_data.size() ? std::span<const std::uint8_t>() : m_data.subspan(offset);
    }

private:
    std::span<const std::uint8_t> m_data;
};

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

std::size_t StrideFor(int width, int bitsPerPixel)
{
    // Rounds the row's bits up to whole 32-bit units and returns bytes: 3 pixels of 24 bits are 72
    // bits, (72 + 31) / 32 = 3 units, 12 bytes. The operands are widened first so that the product
    // is not computed in int.
    return (static_cast<std::size_t>(width) * static_cast<std::size_t>(bitsPerPixel) + 31) / 32 * 4;
}

bool IsSupportedBitCount(int bits)
{
    return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

void CheckDimensions(std::int64_t width, std::int64_t height)
{
    // The sides are tested before the product, so the multiplication is reached only with positive
    // values within the side limit. Zero is rejected too, which leaves a stride of at least 4 for
    // the code that follows.
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide ||
        width * height > kMaxBitmapPixels)
        ThrowInvalid();
}

// Scales the masked field of `value` to 0..255, rounding to nearest, so that a
// full field gives 255 whatever its width.
std::uint8_t ExtractChannel(std::uint32_t value, std::uint32_t mask)
{
    // An absent channel reads as 0. Without this test the shift below would be by 32 bits, which
    // is undefined, and the division would be by zero.
    if (mask == 0)
        return 0;
    const int shift = std::countr_zero(mask);
    const std::uint64_t max = mask >> shift;
    const std::uint64_t field = (value & mask) >> shift;
    // With mask 0x7C00 the shift is 10 and max is 31; a field of 16 gives (4080 + 15) / 31 = 132.
    // The arithmetic is 64-bit because a wide mask times 255 does not fit in 32 bits.
    return static_cast<std::uint8_t>((field * 255 + max / 2) / max);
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

// Run-length decoding (compression 1 and 2) into `out`, a bitmap in the
// display's format. The data is read as far as it goes. Codes may fill a row's
// padding, as common encoders do (those pixels are dropped); a pixel beyond
// the padded row or above the top row, or a delta leaving the bitmap, makes
// the file invalid.
void DecodeRle(std::span<const std::uint8_t> data, bool fourBit, const std::vector<BmpRgb>& table,
               BmpBitmap& out)
{
    // An indexed target stores the file's indexes unchanged and relies on the caller having given
    // it the file's colour table. Otherwise each index is translated here, and one beyond the
    // table becomes black.
    const bool indexed = out.bitsPerPixel <= 8;
    // Pixels in a stored row of the file's own format: width rounded up to
    // whole 4-byte units.
    const std::int64_t paddedWidth =
        static_cast<std::int64_t>(StrideFor(out.width, fourBit ? 4 : 8)) * (fourBit ? 2 : 1);
    // x and y count from the bottom-left corner as the codes do.
    std::int64_t x = 0;
    std::int64_t y = 0;
    // Writes one pixel at the current position and moves right. A 5-pixel RLE4 row is padded to 8
    // pixels: columns 5 to 7 are counted but not stored, and column 8 throws. Both limits are
    // tested before writing, so out is never addressed outside its rows.
    auto put = [&](int index) {
        if (y >= out.height || x >= paddedWidth)
            ThrowInvalid();
        if (x < out.width) {
            const int row = out.height - 1 - static_cast<int>(y);
            if (indexed)
                out.SetPixelIndex(static_cast<int>(x), row, index);
            else
                out.SetPixelRgb(static_cast<int>(x), row,
                                static_cast<std::size_t>(index) < table.size() ? table[index] : 0);
        }
        // Only x advances; a full row does not continue on the next one by itself. The data must
        // move on with an end-of-line or delta code.
        ++x;
    };

    std::size_t pos = 0;
    // Codes are byte pairs, so a single byte left at the end is ignored. Data without an
    // end-of-bitmap code simply stops here, and the pixels not reached keep the value 0.
    while (pos + 2 <= data.size()) {
        const int count = data[pos];
        const int value = data[pos + 1];
        pos += 2;
        // A non-zero count is a run: in RLE4 the bytes 05 12 give the pixels 1 2 1 2 1. A zero
        // count makes the second byte an escape code or the length of an absolute run.
        if (count > 0) {
            // Encoded run: `count` pixels; RLE4 alternates the two nibbles.
            for (int i = 0; i < count; ++i)
                put(fourBit ? ((i & 1) ? value & 0x0F : value >> 4) : value);
            continue;
        }
        switch (value) {
        case 0: // end of line
            x = 0;
            // The row is not checked here, because an end-of-line code after the top row is
            // harmless. Only a pixel or a delta that follows above the bitmap is an error.
            ++y;
            break;
        case 1: // end of bitmap
            return;
        case 2: // delta: move right and up
            // A delta cut off by the end of the data ends the drawing quietly, like other short
            // data.
            if (pos + 2 > data.size())
                return;
            x += data[pos];
            y += data[pos + 1];
            pos += 2;
            // Equality is allowed: the position may rest just past the last column or row, as long
            // as no pixel is put there. put makes that stricter check.
            if (x > paddedWidth || y > out.height)
                ThrowInvalid();
            break;
        // Here value is 3 to 255, since 0 to 2 are the escape codes above.
        default: {
            // Absolute run of `value` pixels, padded to a 16-bit boundary.
            const std::size_t bytes = fourBit ? (static_cast<std::size_t>(value) + 1) / 2 : value;
            // Five RLE4 pixels take 3 bytes and occupy 4 in the data. The padding byte is skipped
            // below and not drawn.
            const std::size_t padded = (bytes + 1) & ~std::size_t{1};
            // The loop condition guarantees that pos is at most the data size, so the subtraction
            // cannot wrap.
            const std::size_t available = std::min(bytes, data.size() - pos);
            // For RLE4 the available bytes may hold one nibble more than the run has pixels, hence
            // the minimum with value. When the data is cut short, only pixels whose bytes exist
            // are drawn.
            const int pixels =
                fourBit ? std::min<int>(value, static_cast<int>(available * 2)) : static_cast<int>(available);
            for (int i = 0; i < pixels; ++i) {
                const std::uint8_t byte = data[pos + (fourBit ? i / 2 : i)];
                put(fourBit ? ((i & 1) ? byte & 0x0F : byte >> 4) : byte);
            }
            // Stepping is limited to the end of the data, which keeps pos valid for the loop
            // condition and for later subtractions.
            pos += std::min(padded, data.size() - pos);
            break;
        }
        }
    }
}

} // namespace

std::size_t BmpBitmap::Stride() const
{
    return StrideFor(width, bitsPerPixel);
}

// Gives the colour as 0xRRGGBB whatever the depth. The column is used as an offset without a
// check, so x must lie within the width.
BmpRgb BmpBitmap::PixelRgb(int x, int y) const
{
    const std::uint8_t* row = Row(y);
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        // The leftmost pixel sits in the highest bits of its byte. At 1 bit, x = 10 is in byte 1,
        // shifted right by 5; at 4 bits, even columns use the high nibble.
        int index = 0;
        if (bitsPerPixel == 1)
            index = row[x >> 3] >> (7 - (x & 7)) & 1;
        else if (bitsPerPixel == 4)
            index = (x & 1) ? row[x >> 1] & 0x0F : row[x >> 1] >> 4;
        else
            index = row[x];
        // A file may carry fewer colours than its depth allows, so an index past the table is
        // legal here and reads as black.
        return static_cast<std::size_t>(index) < colorTable.size() ? colorTable[index] : 0;
    }
    case 16:
    case 32: {
        // Both depths are assembled as little-endian numbers and split by the masks, so 5-5-5,
        // 5-6-5 and unusual layouts need no code of their own.
        std::uint32_t value = 0;
        if (bitsPerPixel == 16) {
            value = row[2 * x] | row[2 * x + 1] << 8;
        } else {
            const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
            value = static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                    static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
        }
        return static_cast<BmpRgb>(ExtractChannel(value, redMask)) << 16 |
               static_cast<BmpRgb>(ExtractChannel(value, greenMask)) << 8 | ExtractChannel(value, blueMask);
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

// Creates a bitmap with the standard table or masks for its depth. The zeroed pixels are black in
// each format, since entry 0 of the standard tables is black.
BmpBitmap MakeBmpBitmap(int width, int height, int bitsPerPixel)
{
    CheckDimensions(width, height);
    if (!IsSupportedBitCount(bitsPerPixel))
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
        bitmap.redMask = 0xF800;
        bitmap.greenMask = 0x07E0;
        bitmap.blueMask = 0x001F;
    } else if (bitsPerPixel == 32) {
        // These are the masks a 32-bit file without explicit masks implies, so hasMasks is not set
        // and the encoder writes the plain uncompressed form. The 16-bit case differs: without
        // masks its file would be read as 5-5-5.
        bitmap.redMask = 0xFF0000;
        bitmap.greenMask = 0x00FF00;
        bitmap.blueMask = 0x0000FF;
    }
    // The stride depends on width and depth, so both must be set before this allocation.
    bitmap.pixels = AllocatePixels(bitmap.Stride() * static_cast<std::size_t>(height));
    return bitmap;
}

BmpBitmap DecodeBmp(std::span<const std::uint8_t> data, int displayBitsPerPixel)
{
    // No data means an empty bitmap and not an error, matching EncodeBmp, which writes no bytes
    // for an empty bitmap.
    if (data.empty())
        return {};
    const ByteReader in(data);
    in.Require(0, kFileHeaderSize);
    if (in.U16(0) != kSignature)
        ThrowInvalid();
    // The file-size and pixel-offset fields are not used: the pixel data
    // follows the colour table directly.

    const std::uint32_t headerSize = in.U32(kFileHeaderSize);
    const bool os2 = headerSize == kOs2HeaderSize;
    if (!os2 && headerSize < kInfoHeaderSize)
        ThrowInvalid();
    // Checks the whole declared header at once. Longer headers than the 40-byte one are accepted;
    // their additional fields are passed over because pos starts after headerSize bytes.
    in.Require(kFileHeaderSize, headerSize);

    std::int64_t width = 0;
    std::int64_t height = 0;
    int planes = 0;
    int bits = 0;
    std::uint32_t compression = kCompressionNone;
    std::uint32_t imageSize = 0;
    std::uint32_t colorsUsed = 0;
    // The OS/2 header has unsigned 16-bit sizes and no compression field, so such a file is always
    // bottom-up and uncompressed here.
    if (os2) {
        width = in.U16(18);
        height = in.U16(20);
        planes = in.U16(22);
        bits = in.U16(24);
    } else {
        width = in.S32(18);
        height = in.S32(22);
        planes = in.U16(26);
        bits = in.U16(28);
        compression = in.U32(30);
        imageSize = in.U32(34);
        colorsUsed = in.U32(46);
    }
    std::uint64_t pos = kFileHeaderSize + std::uint64_t{headerSize};

    if (planes != 1)
        ThrowInvalid();
    if (!IsSupportedBitCount(bits))
        ThrowInvalid();
    // The switch below ties each compression to its bit depth. DecodeRle depends on that, as it is
    // told only whether the data is 4-bit.
    const bool rle = compression == kCompressionRle8 || compression == kCompressionRle4;
    switch (compression) {
    case kCompressionNone:
        break;
    case kCompressionRle8:
        if (bits != 8)
            ThrowInvalid();
        break;
    case kCompressionRle4:
        if (bits != 4)
            ThrowInvalid();
        break;
    case kCompressionMasks:
        if (bits != 16 && bits != 32)
            ThrowInvalid();
        break;
    default:
        ThrowInvalid();
    }
    // The height is held in 64 bits, so even -2147483648 can be negated without overflow.
    const bool topDown = height < 0;
    if (topDown) {
        height = -height;
        // Run-length data is always stored bottom-up.
        if (rle)
            ThrowInvalid();
    }
    // Must come before the narrowing to int below. A negative width, which has no meaning of its
    // own, is rejected here as well.
    CheckDimensions(width, height);

    BmpBitmap bitmap;
    bitmap.width = static_cast<int>(width);
    bitmap.height = static_cast<int>(height);
    bitmap.bitsPerPixel = bits;
    bitmap.topDown = topDown;
    bitmap.os2 = os2;

    if (compression == kCompressionMasks) {
        std::size_t maskOffset = 0;
        // After a 40-byte header the masks are separate data at offset 54, and the colour table
        // moves on to 66. In a header of 52 bytes or more they lie at the same offset but are
        // already counted in headerSize, so pos stays.
        if (headerSize == kInfoHeaderSize) {
            maskOffset = static_cast<std::size_t>(pos);
            pos += 12;
        } else if (headerSize >= kMaskHeaderSize) {
            maskOffset = kFileHeaderSize + kInfoHeaderSize;
        } else {
            ThrowInvalid();
        }
        bitmap.hasMasks = true;
        bitmap.redMask = in.U32(maskOffset);
        bitmap.greenMask = in.U32(maskOffset + 4);
        bitmap.blueMask = in.U32(maskOffset + 8);
    } else if (bits == 16) {
        // The 5-5-5 layout implied when a 16-bit file has no masks. hasMasks is left unset, so
        // encoding again omits them and the pixels keep their meaning.
        bitmap.redMask = 0x7C00;
        bitmap.greenMask = 0x03E0;
        bitmap.blueMask = 0x001F;
    } else if (bits == 32) {
        bitmap.redMask = 0xFF0000;
        bitmap.greenMask = 0x00FF00;
        bitmap.blueMask = 0x0000FF;
    }

    // The colour table has as many entries as the colours-used field says, up
    // to 2^32 - 1; a file ending inside it is a short read, found before
    // anything is allocated. No index reaches beyond entry 255, so no more
    // entries are kept, whatever the table's length.
    const std::uint64_t colorCount = colorsUsed != 0 ? colorsUsed : (bits <= 8 ? 1u << bits : 0u);
    const std::uint64_t entrySize = os2 ? 3 : 4;
    // The product is at most 4 times 2^32 - 1, which fits in 64 bits, so a huge colour count fails
    // the check instead of wrapping.
    in.Require(pos, colorCount * entrySize);
    std::vector<BmpRgb> table;
    if (bits <= 8) {
        const std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(colorCount, 256));
        const auto entries = in.Bytes(static_cast<std::size_t>(pos), kept * entrySize);
        table.reserve(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            const std::uint8_t* e = entries.data() + i * entrySize;
            table.push_back(static_cast<BmpRgb>(e[2]) << 16 | static_cast<BmpRgb>(e[1]) << 8 | e[0]);
        }
    }
    // Skips the full declared table, including entries beyond 256 and the table a file of more
    // than 8 bits may carry without using it.
    pos += colorCount * entrySize;

    const std::span<const std::uint8_t> rest = in.Rest(static_cast<std::size_t>(pos));
    if (rle) {
        // Decoded into the display's format; nothing of the file's form is kept.
        BmpBitmap decoded =
            MakeBmpBitmap(bitmap.width, bitmap.height, NormalizeDisplayBits(displayBitsPerPixel));
        // Replaces the standard table, since an indexed target keeps the file's own index values.
        // This has to happen before the bitmap is used for colour lookups.
        if (decoded.bitsPerPixel <= 8)
            decoded.colorTable = table;
        const std::size_t length =
            imageSize != 0 ? std::min<std::size_t>(imageSize, rest.size()) : rest.size();
        DecodeRle(rest.first(length), compression == kCompressionRle4, table, decoded);
        return decoded;
    }

    bitmap.colorTable = std::move(table);
    const std::size_t stride = bitmap.Stride();
    const std::size_t needed = stride * static_cast<std::size_t>(bitmap.height);
    bitmap.pixels = AllocatePixels(needed);
    // The pixel data is as long as the image-size field says; a file that ends
    // earlier is read as far as it goes and the rest stays 0.
    const std::size_t length = imageSize != 0 ? imageSize : needed;
    // The smallest of the three limits protects both sides of the copy: no read beyond the file
    // and no write beyond the pixels, even if the image-size field is too large.
    const std::size_t available = std::min({length, needed, rest.size()});
    // The last row may be partial: with a stride of 12 and 30 bytes available, the copies are 12,
    // 12 and 6 bytes long.
    for (std::size_t fileRow = 0; fileRow * stride < available; ++fileRow) {
        const int y = topDown ? static_cast<int>(fileRow) : bitmap.height - 1 - static_cast<int>(fileRow);
        const std::size_t count = std::min(stride, available - fileRow * stride);
        std::memcpy(bitmap.Row(y), rest.data() + fileRow * stride, count);
    }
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
