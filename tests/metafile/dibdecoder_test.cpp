// The embedded-bitmap decoder: each supported depth on a tiny asymmetric
// picture (odd width, distinct red and blue), and the bitmaps it refuses.

#include "metafile/dibdecoder.h"
#include "support/metafile_builder.h"

#include <gtest/gtest.h>

namespace {

// An aggregate, so a case names just its leading fields in braces: {3, 2, 16, 3} sets compression
// to 3 and leaves colorsUsed at 0.
struct Header {
    std::int32_t width;
    std::int32_t height;
    int bitCount;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
};

// Lays out a BITMAPINFOHEADER: three 32-bit fields, two 16-bit ones and six more 32-bit ones make
// the 40 bytes stated in the first field. The colour table or masks and the pixels must be
// appended in that order.
Bytes infoHeader(const Header& h)
{
    Bytes b;
    put32(b, 40);
    put32(b, static_cast<std::uint32_t>(h.width));
    // A negative height marks rows stored top first; the cast keeps its two's complement bits, so
    // -2 is written as 0xFFFFFFFE.
    put32(b, static_cast<std::uint32_t>(h.height));
    put16(b, 1);
    put16(b, static_cast<std::uint16_t>(h.bitCount));
    put32(b, h.compression);
    put32(b, 0);
    put32(b, 0);
    put32(b, 0);
    put32(b, h.colorsUsed);
    put32(b, 0);
    return b;
}

void append(Bytes& to, const Bytes& more)
{
    to.insert(to.end(), more.begin(), more.end());
}

// Takes ints so that hex literals and the results of qRed and its siblings can be mixed without
// narrowing errors; each value is cut to its low 8 bits.
Bytes bytes(std::initializer_list<int> values)
{
    Bytes b;
    for (int v : values)
        b.push_back(static_cast<std::uint8_t>(v));
    return b;
}

// Colour table entries: blue, green, red, reserved.
Bytes palette(std::initializer_list<QRgb> colors)
{
    Bytes b;
    for (QRgb c : colors)
        append(b, bytes({qBlue(c), qGreen(c), qRed(c), 0}));
    return b;
}

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kWhite = qRgb(255, 255, 255);

// The expected picture of every case: 3 x 2, top row red, green, blue;
// bottom row white, blue, red.
void expectPicture(const QImage& image)
{
    // These assertions leave only this helper, so the caller goes on with its next case. They come
    // first because the pixel reads below need a 3 x 2 image.
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), kRed);
    EXPECT_EQ(image.pixel(1, 0), kGreen);
    EXPECT_EQ(image.pixel(2, 0), kBlue);
    EXPECT_EQ(image.pixel(0, 1), kWhite);
    EXPECT_EQ(image.pixel(1, 1), kBlue);
    EXPECT_EQ(image.pixel(2, 1), kRed);
}

} // namespace

TEST(DibDecoder, DecodesEachDepth)
{
    struct Case {
        const char* name;
        Bytes packed;
    };
    std::vector<Case> cases;
    {
        // 4 bits: indices 0 red, 1 green, 2 blue, 3 white; rows padded to 4 bytes.
        Bytes b = infoHeader({3, 2, 4, 0, 4});
        // Four entries of 4 bytes follow the header, so the pixels start at 40 + 16 = 56.
        append(b, palette({kRed, kGreen, kBlue, kWhite}));
        // The high half of a byte is the left pixel: 0x32, 0x00 gives 3, 2, 0 and one spare half.
        // The 0xEE bytes are padding, and index 14 is outside the table.
        append(b, bytes({0x32, 0x00, 0xEE, 0xEE})); // bottom row: white, blue, red
        append(b, bytes({0x01, 0x20, 0xEE, 0xEE})); // top row: red, green, blue
        cases.push_back({"4 bits", b});
    }
    {
        Bytes b = infoHeader({3, 2, 8, 0, 4});
        append(b, palette({kRed, kGreen, kBlue, kWhite}));
        // Three index bytes and one padding byte to a row, bottom row first.
        append(b, bytes({3, 2, 0, 0xEE, 0, 1, 2, 0xEE}));
        cases.push_back({"8 bits", b});
    }
    {
        // 1 bit can only hold two colours: checked separately below.
        Bytes b = infoHeader({3, -2, 24});
        // Pixels are stored blue, green, red, so 0, 0, 255 is red. Nine bytes of pixels need three
        // of padding. The height is -2, so the top row comes first here.
        append(b, bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE}));
        append(b, bytes({255, 255, 255, 255, 0, 0, 0, 0, 255, 0xEE, 0xEE, 0xEE}));
        cases.push_back({"24 bits top-down", b});
    }
    {
        Bytes b = infoHeader({3, 2, 24});
        // The same two rows as in the top-down case but in the opposite order, which must give the
        // same picture with a positive height.
        append(b, bytes({255, 255, 255, 255, 0, 0, 0, 0, 255, 0xEE, 0xEE, 0xEE}));
        append(b, bytes({0, 0, 255, 0, 255, 0, 255, 0, 0, 0xEE, 0xEE, 0xEE}));
        cases.push_back({"24 bits", b});
    }
    {
        // 5-5-5: red 0x7C00, green 0x03E0, blue 0x001F.
        Bytes b = infoHeader({3, 2, 16});
        // Three 16-bit pixels take 6 bytes; the closing 0 pads the row to 8.
        for (int v : {0x7FFF, 0x001F, 0x7C00, 0})
            put16(b, static_cast<std::uint16_t>(v));
        for (int v : {0x7C00, 0x03E0, 0x001F, 0})
            put16(b, static_cast<std::uint16_t>(v));
        cases.push_back({"16 bits", b});
    }
    {
        // 5-6-5 masks after the 40-byte header.
        Bytes b = infoHeader({3, 2, 16, 3});
        // Compression 3 announces the masks, which move the pixels to offset 40 + 12 = 52. Read as
        // 5-5-5, the green 0x07E0 would spill into red through its bit 0x0400.
        for (std::uint32_t m : {0xF800u, 0x07E0u, 0x001Fu})
            put32(b, m);
        for (int v : {0xFFFF, 0x001F, 0xF800, 0})
            put16(b, static_cast<std::uint16_t>(v));
        for (int v : {0xF800, 0x07E0, 0x001F, 0})
            put16(b, static_cast<std::uint16_t>(v));
        cases.push_back({"16 bits with masks", b});
    }
    {
        // The fourth byte is not alpha: blits ignore it.
        Bytes b = infoHeader({3, 2, 32});
        // Four bytes to a pixel need no row padding. The fourth byte is 0 in one row and 7 in the
        // other, yet both must equal qRgb values, whose alpha is 255.
        append(b, bytes({255, 255, 255, 0, 255, 0, 0, 0, 0, 0, 255, 0}));
        append(b, bytes({0, 0, 255, 7, 0, 255, 0, 7, 255, 0, 0, 7}));
        cases.push_back({"32 bits", b});
    }
    {
        // Masks for R, G, B in the reverse of the usual byte order.
        Bytes b = infoHeader({3, 2, 32, 3});
        // Red sits in the lowest byte here, so 255, 0, 0, 0 is red; a decoder that ignored the
        // masks would return blue.
        for (std::uint32_t m : {0x000000FFu, 0x0000FF00u, 0x00FF0000u})
            put32(b, m);
        append(b, bytes({255, 255, 255, 0, 0, 0, 255, 0, 255, 0, 0, 0}));
        append(b, bytes({255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0}));
        cases.push_back({"32 bits with masks", b});
    }
    {
        // Core header: 16-bit sizes, 3-byte colour table.
        Bytes b;
        put32(b, 12);
        put16(b, 3);
        put16(b, 2);
        put16(b, 1);
        put16(b, 8);
        for (QRgb c : {kRed, kGreen, kBlue, kWhite})
            append(b, bytes({qBlue(c), qGreen(c), qRed(c)}));
        // Only 12 bytes of table are written above; filling up to 12 + 768 = 780 puts the pixels
        // where a full table ends.
        b.resize(12 + 256 * 3, 0); // core tables always have 2^bits entries
        append(b, bytes({3, 2, 0, 0xEE, 0, 1, 2, 0xEE}));
        cases.push_back({"core header", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expectPicture(DecodePackedDib(c.packed));
    }
}

TEST(DibDecoder, OneBitUsesItsTwoColours)
{
    Bytes b = infoHeader({3, 2, 1});
    append(b, palette({kRed, kBlue}));
    // The highest bit is the leftmost pixel, and each row fills 4 bytes although three bits are
    // enough.
    append(b, bytes({0b01000000, 0, 0, 0})); // bottom row: red, blue, red
    append(b, bytes({0b10100000, 0, 0, 0})); // top row: blue, red, blue
    const QImage image = DecodePackedDib(b);
    ASSERT_EQ(image.size(), QSize(3, 2));
    EXPECT_EQ(image.pixel(0, 0), kBlue);
    EXPECT_EQ(image.pixel(1, 0), kRed);
    EXPECT_EQ(image.pixel(2, 0), kBlue);
    EXPECT_EQ(image.pixel(0, 1), kRed);
    EXPECT_EQ(image.pixel(1, 1), kBlue);
}

TEST(DibDecoder, SeparateHeaderAndBits)
{
    // Here the header with its table and the pixels are two separate buffers, so no offset to the
    // pixels has to be worked out from the header.
    Bytes info = infoHeader({1, 1, 8, 0, 2});
    append(info, palette({kRed, kBlue}));
    const Bytes bits = bytes({1, 0, 0, 0});
    const QImage image = DecodeDib(info, bits);
    ASSERT_EQ(image.size(), QSize(1, 1));
    EXPECT_EQ(image.pixel(0, 0), kBlue);
    EXPECT_FALSE(DibIsTopDown(info));
    // The sign of the height decides; a header without its colour table is enough for the
    // question.
    EXPECT_TRUE(DibIsTopDown(infoHeader({1, -1, 8})));
}

TEST(DibDecoder, IndexBeyondAShortTableIsBlack)
{
    Bytes b = infoHeader({2, 1, 8, 0, 1});
    append(b, palette({kRed}));
    // Index 0 is the only entry present. Index 200 must come out black, neither refusing the
    // bitmap nor reading past the table.
    append(b, bytes({0, 200, 0, 0}));
    const QImage image = DecodePackedDib(b);
    ASSERT_EQ(image.size(), QSize(2, 1));
    EXPECT_EQ(image.pixel(0, 0), kRed);
    EXPECT_EQ(image.pixel(1, 0), qRgb(0, 0, 0));
}

TEST(DibDecoder, RefusesMalformedAndUnsupportedBitmaps)
{
    struct Case {
        const char* name;
        Bytes packed;
        std::uint32_t usage = 0;
    };
    Bytes rowsMissing = infoHeader({3, 2, 24});
    // A 24-bit row of three pixels takes 12 bytes, so two rows need 24 and only 20 are there.
    append(rowsMissing, Bytes(12 + 8, 0)); // one row and a bit
    // 100,000 x 100,000 is 10,000,000,000 pixels, more than 32 bits can count, so a 32-bit product
    // would wrap to a smaller number.
    Bytes huge = infoHeader({100000, 100000, 1});
    append(huge, Bytes(64, 0));
    Bytes rle = infoHeader({2, 2, 8, 1});
    // Room for a full table of 1,024 bytes and for two plain rows, so the data is not too short
    // for an uncompressed reading.
    append(rle, Bytes(1024 + 16, 0));
    Bytes badDepth = infoHeader({2, 2, 7});
    append(badDepth, Bytes(64, 0));
    Bytes zeroWidth = infoHeader({0, 2, 24});
    append(zeroWidth, Bytes(64, 0));
    Bytes paletteCut = infoHeader({2, 2, 8});
    append(paletteCut, Bytes(100, 0)); // 256 entries stated, 25 present
    // 0x10000000 entries of 4 bytes would be a table of 1 GiB, against 64 bytes of data.
    Bytes hugeTable = infoHeader({2, 2, 8, 0, 0x10000000});
    append(hugeTable, Bytes(64, 0));
    Bytes oddHeader = infoHeader({2, 2, 24});
    // Overwrites the low byte of the header size, turning 40 into 30, which is neither the core
    // nor the info header.
    oddHeader[0] = 30;
    append(oddHeader, Bytes(64, 0));
    Bytes paletteIndices = infoHeader({2, 2, 8});
    // 600 bytes would hold 256 two-byte indices and both 4-byte rows. The case passes usage 1,
    // which says that the table holds such indices.
    append(paletteIndices, Bytes(600, 0));
    const std::vector<Case> cases = {
        {"empty", {}},
        {"rows missing", rowsMissing},
        {"too many pixels", huge},
        {"run-length encoded", rle},
        {"7 bits per pixel", badDepth},
        {"zero width", zeroWidth},
        {"colour table cut short", paletteCut},
        {"absurd colour count", hugeTable},
        {"30-byte header", oddHeader},
        {"palette indices", paletteIndices, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal shows as a null image, not as an exception.
        EXPECT_TRUE(DecodePackedDib(c.packed, c.usage).isNull());
    }
}
