/*
 * Checks the BMP codec against small files built in memory, one per format, and against two short
 * fixtures read from disk. Functions near the top describe a file as BmpFields; BuildBmp turns
 * that into bytes, Decode reads them, and Pixels flattens the result for comparison with a
 * hand-written colour list. FormatCases gathers the uncompressed formats, so reading and round
 * trips run over the same table. Malformed input comes from editing or cutting a good file, and
 * the error type that comes back is compared. The writing tests compare encoded bytes with builder
 * output or check single fields at their file offsets.
 */
#include "codecs/bmpfile.h"

#include "engine/exceptions.h"
#include "support/bmp_builder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

// Colours are 0xRRGGBB, while the files store blue first. Channels here are either 0 or full, so
// they survive a trip through 16 bits unrounded and one expected list can serve several display
// depths.
constexpr BmpRgb R = 0xFF0000;
constexpr BmpRgb G = 0x00FF00;
constexpr BmpRgb B = 0x0000FF;
constexpr BmpRgb W = 0xFFFFFF;
// Black is also what pixels without data and indices beyond the colour table read as, so K in an
// expected list can mean that nothing was written there.
constexpr BmpRgb K = 0x000000;

// All pixels, top row first.
std::vector<BmpRgb> Pixels(const BmpBitmap& bitmap)
{
    std::vector<BmpRgb> out;
    // Here y counts from the top of the picture however the rows are stored, so bottom-up and
    // top-down files compare against lists in the same order.
    for (int y = 0; y < bitmap.height; ++y)
        for (int x = 0; x < bitmap.width; ++x)
            out.push_back(bitmap.PixelRgb(x, y));
    return out;
}

// Uncompressed files are expected to keep their own depth whatever displayBits says; run-length
// data is expanded to that depth, which is why those tests pass it explicitly.
BmpBitmap Decode(const std::vector<std::uint8_t>& bytes, int displayBits = 24)
{
    return DecodeBmp(std::span(bytes), displayBits);
}

// ---------------------------------------------------------------------------
// Small files, one per format. Width 3 (5 for RLE) so that every row needs
// padding; rows hold distinct colours so that a swapped row or channel shows.

BmpFields Pal1()
{
    BmpFields s;
    s.width = 3;
    s.height = 2;
    s.bits = 1;
    // With colours-used left unset the table needs its full 2^1 entries. Neither is black or
    // white, so a reader that ignored the table would show.
    s.table = {0x102030, 0xF0E0D0};
    // Bottom row 1 0 1, top row 0 1 1; the first pixel is the highest bit.
    s.pixels = {0xA0, 0, 0, 0, 0x60, 0, 0, 0};
    return s;
}

// Colours-used 3 makes the table shorter than the 16 entries that 4 bits allow, so the pixel data
// has to be found right after the third entry.
BmpFields Pal4()
{
    BmpFields s;
    s.width = 3;
    s.height = 2;
    s.bits = 4;
    s.colorsUsed = 3;
    s.table = {R, G, B};
    // Bottom row 0 1 2, top row 2 2 0; the first pixel is the high nibble.
    s.pixels = {0x01, 0x20, 0, 0, 0x22, 0x00, 0, 0};
    return s;
}

BmpFields Pal8()
{
    BmpFields s;
    s.width = 3;
    s.height = 2;
    s.bits = 8;
    s.colorsUsed = 3;
    s.table = {R, G, B};
    // Bottom row 0 1 5 (5 lies beyond the table), top row 2 1 0.
    s.pixels = {0, 1, 5, 0, 2, 1, 0, 0};
    return s;
}

// The 12-byte header has no colours-used field, so the table must hold all 256 entries. Index 5
// now hits a real entry with value 0: it shows black as in Pal8, but for another reason.
BmpFields Os2Pal8()
{
    BmpFields s = Pal8();
    s.headerSize = 12;
    s.colorsUsed = 0;
    s.table.resize(256, 0);
    return s;
}

// Stored low byte first, the pixels are 0x7C00, 0x03E0 and 0x0001. The last has blue 1 of 31,
// which scales to 255 / 31, about 8, hence 0x000008 in the expected list.
BmpFields Rgb555()
{
    BmpFields s;
    s.width = 3;
    s.bits = 16;
    s.pixels = {0x00, 0x7C, 0xE0, 0x03, 0x01, 0x00, 0, 0};
    return s;
}

// Compression 3 puts three masks between the 40-byte header and the pixels. The third pixel,
// 0x0020, is green 1 of 63 and scales to 4, giving 0x000400; read as 5-5-5 it would come out
// differently.
BmpFields Rgb565()
{
    BmpFields s;
    s.width = 3;
    s.bits = 16;
    s.compression = 3;
    s.masks = {0xF800, 0x07E0, 0x001F};
    s.pixels = {0x00, 0xF8, 0xE0, 0x07, 0x20, 0x00, 0, 0};
    return s;
}

BmpFields Rgb24()
{
    BmpFields s;
    s.width = 3;
    s.height = 2;
    s.bits = 24;
    s.pixels = {// bottom row: red, green, blue (stored blue, green, red)
                0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0,
                // top row: white, black, 0x123456
                0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0, 0, 0};
    return s;
}

// The pixel bytes stay the same and the sign of the height alone changes their meaning: the row
// stored first is now the top one, so the expected rows swap places.
BmpFields Rgb24TopDown()
{
    BmpFields s = Rgb24();
    s.height = -2;
    return s;
}

BmpFields Rgb32()
{
    BmpFields s;
    s.width = 1;
    s.bits = 32;
    // Read low byte first this is 0xAB123456; the expected 0x123456 shows that 0xAB reaches no
    // channel.
    s.pixels = {0x56, 0x34, 0x12, 0xAB}; // the top byte is unused
    return s;
}

// A 108-byte header carries its masks inside; these swap red and blue.
BmpFields Rgb32MasksInHeader()
{
    BmpFields s;
    s.headerSize = 108;
    s.width = 1;
    s.bits = 32;
    s.compression = 3;
    s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
    // As a little-endian value this is 0x00332211. The red mask selects the low byte, so red is
    // 0x11 and the pixel reads 0x112233; the usual channel order would give 0x332211.
    s.pixels = {0x11, 0x22, 0x33, 0x00};
    return s;
}

// RLE8, 5 x 3: runs, an absolute run with its pad byte, end of line, a delta
// over skipped pixels, end of bitmap.
BmpFields Rle8()
{
    BmpFields s;
    s.width = 5;
    s.height = 3;
    s.bits = 8;
    s.compression = 1;
    s.colorsUsed = 4;
    s.table = {R, G, B, W};
    s.pixels = {2, 1, 0, 3, 2, 3, 0, 0, 0, 0, // bottom: G G | B W R | EOL
                0, 2, 2, 0, 1, 0, 0, 0,       // delta 2 right: R | EOL
                5, 3, 0, 1};                  // W x 5 | EOB
    return s;
}

// The middle row shows what skipped pixels become: the delta passes two columns and the line ends
// after one pixel, leaving K K R K K. The gaps are black although colour 0 of the table is red.
const std::vector<BmpRgb> kRle8Pixels = {W, W, W, W, W, K, K, R, K, K, G, G, B, W, R};

// RLE4, 5 x 2: a run alternating two nibbles, an odd absolute run with pad.
BmpFields Rle4()
{
    // Five nibbles take three bytes, an odd number, so the absolute run needs a pad byte before
    // the next code. A reader that missed it would take the end-of-bitmap code one byte out of
    // step.
    BmpFields s;
    s.width = 5;
    s.height = 2;
    s.bits = 4;
    s.compression = 2;
    s.colorsUsed = 4;
    s.table = {R, G, B, W};
    s.pixels = {5, 0x12, 0,    0,                // bottom: G B G B G | EOL
                0, 5,    0x31, 0x20, 0x00, 0x00, // absolute 3 1 2 0 0 and pad byte
                0, 1};
    return s;
}

// One format with what decoding it should give. The builder is stored as a function so that a test
// can make fresh fields; bits is the depth of the decoded bitmap.
struct FormatCase {
    const char* name;
    std::function<BmpFields()> make;
    int bits;
    std::vector<BmpRgb> pixels; // top row first
};

// Run-length formats are left out because their decoded depth depends on the display and not on
// the file. The list is built on the first call and shared, so a test that wants more cases copies
// it.
const std::vector<FormatCase>& FormatCases()
{
    static const std::vector<FormatCase> cases = {
        {"1 bit", Pal1, 1, {0x102030, 0xF0E0D0, 0xF0E0D0, 0xF0E0D0, 0x102030, 0xF0E0D0}},
        {"4 bits", Pal4, 4, {B, B, R, R, G, B}},
        {"8 bits, index beyond table", Pal8, 8, {B, G, R, R, G, K}},
        {"OS/2 8 bits", Os2Pal8, 8, {B, G, R, R, G, K}},
        {"16 bits 5-5-5", Rgb555, 16, {R, G, 0x000008}},
        {"16 bits 5-6-5 masks", Rgb565, 16, {R, G, 0x000400}},
        {"24 bits", Rgb24, 24, {W, K, 0x123456, R, G, B}},
        {"24 bits top-down", Rgb24TopDown, 24, {R, G, B, W, K, 0x123456}},
        {"32 bits", Rgb32, 32, {0x123456}},
        {"32 bits, masks in a v4 header", Rgb32MasksInHeader, 32, {0x112233}},
    };
    return cases;
}

} // namespace

// Zero bytes are a valid empty picture, not a short read, and encode back to zero bytes. Files of
// 10 or 13 bytes, by contrast, must raise EReadError.
TEST(BmpFile, EmptyFileGivesEmptyBitmap)
{
    const BmpBitmap bitmap = Decode({});
    EXPECT_TRUE(bitmap.Empty());
    EXPECT_EQ(bitmap.width, 0);
    EXPECT_TRUE(EncodeBmp(bitmap).empty());
}

TEST(BmpFile, ReadsEachFormatWithItsPixels)
{
    for (const FormatCase& c : FormatCases()) {
        SCOPED_TRACE(c.name);
        const BmpFields fields = c.make();
        // The display depth stays at 24 for the whole table, so the depth check below also shows
        // that these formats are not converted.
        const BmpBitmap bitmap = Decode(BuildBmp(fields));
        EXPECT_EQ(bitmap.width, fields.width);
        EXPECT_EQ(bitmap.height, std::abs(fields.height));
        EXPECT_EQ(bitmap.bitsPerPixel, c.bits);
        EXPECT_EQ(bitmap.topDown, fields.height < 0);
        // The form is recognised by the 12-byte header; the writer later relies on this flag to
        // choose the same form again.
        EXPECT_EQ(bitmap.os2, fields.headerSize == 12);
        EXPECT_EQ(bitmap.hasMasks, fields.compression == 3);
        EXPECT_EQ(Pixels(bitmap), c.pixels);
    }
}

TEST(BmpFile, KeepsTheColourTableAsTheFileGivesIt)
{
    EXPECT_EQ(Decode(BuildBmp(Pal8())).colorTable, (std::vector<BmpRgb>{R, G, B}));
    EXPECT_EQ(Decode(BuildBmp(Os2Pal8())).colorTable.size(), 256u);
    EXPECT_EQ(Decode(BuildBmp(Pal1())).colorTable.size(), 2u); // colours-used 0: 2^n entries
}

TEST(BmpFile, ColourTableLongerThan256EntriesIsReadAndItsFirst256Kept)
{
    // 300 entries, all present: the pixels (indices 0, 255 and 7) use the
    // first 256 of them; the pixel data starts after the 300th.
    BmpFields fields;
    fields.width = 3;
    fields.height = 1;
    fields.bits = 8;
    fields.colorsUsed = 300;
    // Entry 255 becomes 0x00FFFF and entry 7 becomes 0x000707. If the pixels were read right after
    // entry 255, entry 256 (0x010000, stored 00 00 01 00) would pass for the indices 0, 0, 1 and
    // the comparison would fail.
    for (std::uint32_t i = 0; i < 300; ++i)
        fields.table.push_back(i << 8 | (i & 0xFF));
    fields.pixels = {0, 255, 7, 0};
    const BmpBitmap bitmap = Decode(BuildBmp(fields));
    EXPECT_EQ(bitmap.colorTable.size(), 256u);
    EXPECT_EQ(Pixels(bitmap), (std::vector<BmpRgb>{0x000000, 0x00FFFF, 0x000707}));
    // Written back with the entries kept.
    const std::vector<std::uint8_t> written = EncodeBmp(bitmap);
    EXPECT_EQ(GetU32(written, 46), 256u);
    EXPECT_EQ(Decode(written), bitmap);
}

// The two entries must still be stepped over: left unread, their 8 bytes would be taken as pixels
// and shift the picture. They are not kept in the bitmap.
TEST(BmpFile, SkipsAColourTableOfTrueColourData)
{
    BmpFields fields = Rgb24();
    fields.colorsUsed = 2;
    fields.table = {0xAAAAAA, 0xBBBBBB};
    const BmpBitmap bitmap = Decode(BuildBmp(fields));
    EXPECT_EQ(Pixels(bitmap), (std::vector<BmpRgb>{W, K, 0x123456, R, G, B}));
    EXPECT_TRUE(bitmap.colorTable.empty());
}

// Pixel data is located by adding up headers, masks and table, so absurd values in these two
// fields change nothing.
TEST(BmpFile, IgnoresThePixelOffsetAndFileSizeFields)
{
    BmpFields fields = Rgb24();
    fields.pixelOffset = 0x7FFFFFF0;
    std::vector<std::uint8_t> bytes = BuildBmp(fields);
    PutU32(bytes, 2, 0xFFFFFFFF);
    EXPECT_EQ(Pixels(Decode(bytes)), (std::vector<BmpRgb>{W, K, 0x123456, R, G, B}));
}

TEST(BmpFile, ShortPixelDataIsReadAsFarAsItGoes)
{
    std::vector<std::uint8_t> bytes = BuildBmp(Rgb24());
    // The bottom row (stored first) and two bytes of the top row remain.
    bytes.resize(bytes.size() - 10);
    const BmpBitmap bitmap = Decode(bytes);
    EXPECT_EQ(Pixels(bitmap), (std::vector<BmpRgb>{0x00FFFF, K, K, R, G, B}));
}

// The field is an upper limit on what is read, and the end of the file is another; whichever comes
// first ends the data without an error.
TEST(BmpFile, ReadsNoMorePixelDataThanTheImageSizeField)
{
    BmpFields fields = Rgb24();
    fields.imageSize = 12; // one row of the two
    EXPECT_EQ(Pixels(Decode(BuildBmp(fields))), (std::vector<BmpRgb>{K, K, K, R, G, B}));
    fields.imageSize = 0x7FFFFFFF; // more than the file holds
    EXPECT_EQ(Pixels(Decode(BuildBmp(fields))), (std::vector<BmpRgb>{W, K, 0x123456, R, G, B}));
}

TEST(BmpFile, DecodesRunLengthDataIntoTheDisplayFormat)
{
    for (int display : {32, 24, 16}) {
        SCOPED_TRACE(display);
        const BmpBitmap bitmap = Decode(BuildBmp(Rle8()), display);
        EXPECT_EQ(bitmap.bitsPerPixel, display);
        EXPECT_FALSE(bitmap.topDown);
        EXPECT_TRUE(bitmap.colorTable.empty());
        EXPECT_EQ(Pixels(bitmap), kRle8Pixels);
    }
    // On a palette display the data keeps its indices and the file's table.
    const BmpBitmap indexed = Decode(BuildBmp(Rle8()), 8);
    EXPECT_EQ(indexed.bitsPerPixel, 8);
    EXPECT_EQ(indexed.colorTable, (std::vector<BmpRgb>{R, G, B, W}));
    // Row 2 is the bottom row of three; its third pixel starts the absolute run with index 2,
    // which is blue.
    EXPECT_EQ(indexed.PixelRgb(2, 2), B);
}

// The top row comes from the absolute run 3 1 2 0 0, giving W G B R R. The bottom row comes from
// one byte, 0x12, whose nibbles take turns for five pixels.
TEST(BmpFile, DecodesRle4NibblesAndPaddedAbsoluteRuns)
{
    EXPECT_EQ(Pixels(Decode(BuildBmp(Rle4()), 32)), (std::vector<BmpRgb>{W, G, B, R, R, G, B, G, B, G}));
}

TEST(BmpFile, RunLengthEdgeCases)
{
    // Rows of 3 pixels are padded to 4, and a run may reach into that fourth column, where its
    // pixel is dropped. The position may also rest just past the top row, by end of line or delta,
    // as long as no pixel is written there. A run announcing 5 pixels still loads when the data
    // stops after two of them.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> codes;
        std::vector<BmpRgb> pixels;
    };
    // 3 x 2, table R G B W.
    const std::vector<Case> cases = {
        {"run over the row's padding is cut off", {4, 1, 0, 0, 1, 2, 0, 1}, {B, K, K, G, G, G}},
        {"absolute run over the row's padding is cut off",
         {0, 4, 1, 2, 3, 0, 0, 0, 1, 1},
         {G, K, K, G, B, W}},
        {"data ending without end of bitmap", {2, 1}, {K, K, K, G, G, K}},
        {"data ending inside an absolute run", {0, 0, 0, 5, 3, 2}, {W, B, K, K, K, K}},
        {"end of line after the top row", {3, 1, 0, 0, 3, 2, 0, 0, 0, 0, 0, 1}, {B, B, B, G, G, G}},
        {"delta to the top-right corner", {0, 2, 3, 2, 0, 1}, {K, K, K, K, K, K}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpFields fields;
        fields.width = 3;
        fields.height = 2;
        fields.bits = 8;
        fields.compression = 1;
        fields.colorsUsed = 4;
        fields.table = {R, G, B, W};
        fields.pixels = c.codes;
        EXPECT_EQ(Pixels(Decode(BuildBmp(fields), 32)), c.pixels);
    }
}

TEST(BmpFile, RejectsMalformedFiles)
{
    // Read means the bytes ran out, Invalid that a value breaks a rule. Thirteen bytes of 'B' have
    // a wrong signature too, yet count as Read: the 14-byte file header must be complete before
    // its content is judged.
    enum Fault { Read, Invalid };
    struct Case {
        const char* name;
        std::function<std::vector<std::uint8_t>()> bytes;
        Fault fault;
    };
    // Builds a case from the good 24-bit file with one edit applied. The edit is captured by value
    // because the returned function runs later, in the loop.
    auto with = [](std::function<void(BmpFields&)> edit) {
        return [edit] {
            BmpFields s = Rgb24();
            edit(s);
            return BuildBmp(s);
        };
    };
    // Width 3 gives a padded row of 4 pixels and the default height is 2, so a fifth column or a
    // third row is the first position out of bounds. For example, runs of 3 and 2 add up to 5 and
    // must fail.
    auto rle = [](std::vector<std::uint8_t> codes, int height = 2) {
        return [codes, height] {
            BmpFields s = Rle8();
            s.width = 3;
            s.height = height;
            s.pixels = codes;
            return BuildBmp(s);
        };
    };
    // Several cases sit at arithmetic limits. INT32_MIN has no positive counterpart in 32 bits;
    // 2^32 - 1 table entries of 4 bytes overflow a 32-bit size; 32768 x 8193 is 268,468,224
    // pixels, just over 2^28, though both sides are allowed.
    const std::vector<Case> cases = {
        {"10-byte file", [] { return std::vector<std::uint8_t>{'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}; }, Read},
        {"13-byte file", [] { return std::vector<std::uint8_t>(13, 'B'); }, Read},
        {"signature BA", with([](BmpFields& s) { s.signature = "BA"; }), Invalid},
        {"signature MB", with([](BmpFields& s) { s.signature = "MB"; }), Invalid},
        {"file ends inside the info header",
         [] {
             auto b = BuildBmp(Rgb24());
             // The 14-byte file header and 30 of the 40 info-header bytes remain.
             b.resize(14 + 30);
             return b;
         },
         Read},
        {"info header longer than the file",
         [] {
             auto b = BuildBmp(Rgb24());
             // Offset 14 holds the info-header size. A huge size must end as a short read, unlike
             // sizes 0 and 16, which are refused as invalid.
             PutU32(b, 14, 0xFFFFFFFF);
             return b;
         },
         Read},
        {"header size 16", with([](BmpFields& s) { s.headerSize = 16; }), Invalid},
        {"header size 0", with([](BmpFields& s) { s.headerSize = 0; }), Invalid},
        {"planes 0", with([](BmpFields& s) { s.planes = 0; }), Invalid},
        {"planes 2", with([](BmpFields& s) { s.planes = 2; }), Invalid},
        {"OS/2 planes 3", with([](BmpFields& s) { s.headerSize = 12, s.planes = 3; }), Invalid},
        {"0 bits", with([](BmpFields& s) { s.bits = 0; }), Invalid},
        {"2 bits", with([](BmpFields& s) { s.bits = 2; }), Invalid},
        {"64 bits", with([](BmpFields& s) { s.bits = 64; }), Invalid},
        {"30000 bits", with([](BmpFields& s) { s.bits = 30000; }), Invalid},
        {"RLE8 with 4 bits", with([](BmpFields& s) { s.bits = 4, s.compression = 1; }), Invalid},
        {"RLE4 with 8 bits", with([](BmpFields& s) { s.bits = 8, s.compression = 2; }), Invalid},
        {"masks with 24 bits", with([](BmpFields& s) { s.compression = 3; }), Invalid},
        {"compression 4", with([](BmpFields& s) { s.compression = 4; }), Invalid},
        {"compression 6", with([](BmpFields& s) { s.bits = 32, s.compression = 6; }), Invalid},
        {"width 0", with([](BmpFields& s) { s.width = 0; }), Invalid},
        {"negative width", with([](BmpFields& s) { s.width = -3; }), Invalid},
        {"height 0", with([](BmpFields& s) { s.height = 0; }), Invalid},
        {"width beyond 32768", with([](BmpFields& s) { s.width = 32769; }), Invalid},
        {"top-down height beyond 32768", with([](BmpFields& s) { s.height = -32769; }), Invalid},
        {"height INT32_MIN", with([](BmpFields& s) { s.height = INT32_MIN; }), Invalid},
        {"more than 2^28 pixels", with([](BmpFields& s) { s.width = 32768, s.height = 8193, s.bits = 1; }),
         Invalid},
        {"257 colours for 8 bits, 3 present", with([](BmpFields& s) {
             s.bits = 8, s.colorsUsed = 257, s.table = {R, G, B};
             s.pixels.clear();
         }),
         Read},
        {"colour table longer than the file", with([](BmpFields& s) { s.colorsUsed = 0xFFFFFFFF; }), Read},
        {"2^32 - 1 colours for 8 bits", with([](BmpFields& s) { s.bits = 8, s.colorsUsed = 0xFFFFFFFF; }),
         Read},
        {"file ends inside the colour table", with([](BmpFields& s) {
             s.bits = 8;
             // Colours-used is unset, so 8 bits call for 256 entries, of which two are present.
             s.table = {R, G};
             s.pixels.clear();
         }),
         Read},
        {"OS/2 file ends inside its colour table",
         [] {
             auto b = BuildBmp(Os2Pal8());
             // Keeps 100 of the 256 three-byte entries.
             b.resize(14 + 12 + 3 * 100);
             return b;
         },
         Read},
        {"file ends inside the masks", with([](BmpFields& s) {
             s.bits = 16, s.compression = 3, s.masks = {0xF800, 0x07E0};
             // The pixel bytes have to go: otherwise they would be read as the missing third mask
             // and the file would not end there.
             s.pixels.clear();
         }),
         Read},
        {"masks with a 44-byte header",
         with([](BmpFields& s) { s.headerSize = 44, s.bits = 16, s.compression = 3; }), Invalid},
        {"top-down run-length data",
         [] {
             BmpFields s = Rle8();
             s.height = -3;
             return BuildBmp(s);
         },
         Invalid},
        {"run beyond the padded row", rle({5, 1, 0, 1}), Invalid},
        {"absolute run beyond the padded row", rle({0, 5, 1, 1, 1, 1, 1, 0, 0, 1}), Invalid},
        {"runs adding up beyond the padded row", rle({3, 1, 2, 1, 0, 1}), Invalid},
        {"delta beyond the padded row", rle({0, 2, 5, 0, 1, 1, 0, 1}), Invalid},
        {"delta beyond the top", rle({0, 2, 0, 3, 0, 1}), Invalid},
        {"run above the top row", rle({0, 0, 0, 0, 1, 1, 0, 1}), Invalid},
        {"absolute run above the top row", rle({0, 0, 0, 0, 0, 3, 1, 1, 1, 0}), Invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> bytes = c.bytes();
        if (c.fault == Read) {
            EXPECT_THROW(Decode(bytes), EReadError);
        } else {
            // Written out instead of EXPECT_THROW because the message is checked as well. The
            // handler for EInvalidGraphic must stay ahead of the one for Exception, which would
            // otherwise catch it first.
            try {
                Decode(bytes);
                ADD_FAILURE() << "no error";
            } catch (const EInvalidGraphic& e) {
                // The text is compared exactly, so a change of wording in the codec has to be made
                // here too.
                EXPECT_EQ(e.Message(), "Bitmap ist ungültig");
            } catch (const Exception& e) {
                ADD_FAILURE() << "other error: " << e.Message();
            }
        }
    }
}

// No pixel data is supplied, yet the bitmap gets its full size. At 1 bit a row of 32768 pixels
// takes 4096 bytes, a multiple of 4, so no padding enters the expected size.
TEST(BmpFile, AcceptsTheLargestSide)
{
    BmpFields fields;
    fields.width = kMaxBitmapSide;
    fields.height = 1;
    fields.bits = 1;
    fields.table = {K, W};
    const BmpBitmap bitmap = Decode(BuildBmp(fields));
    EXPECT_EQ(bitmap.width, kMaxBitmapSide);
    EXPECT_EQ(bitmap.pixels.size(), kMaxBitmapSide / 8u);
}

// The bound of the program's readers: 2^28 pixels, 32768 on a side. Fuzzing
// builds lower it; the program never does.
TEST(BmpFile, ProgramBoundAdmitsLargePictures)
{
    EXPECT_EQ(kMaxImagePixels, std::int64_t{1} << 28);
    // 16384 x 16384 and 32768 x 8192 are both exactly 2^28, so the limit itself is allowed; one
    // more row is refused.
    EXPECT_TRUE(ImageSizeAcceptable(16384, 16384));
    EXPECT_TRUE(ImageSizeAcceptable(32768, 8192));
    EXPECT_FALSE(ImageSizeAcceptable(32768, 8193));
}

namespace {

// A file that cannot be opened gives an empty vector, which decodes to an empty bitmap, so a
// missing fixture shows up in the size and width checks.
std::vector<std::uint8_t> ReadFixture(const char* name)
{
    std::vector<std::uint8_t> bytes;
    if (FILE* file = std::fopen((std::string(KELMARO_FIXTURES "/") + name).c_str(), "rb")) {
        // The character is kept as an int so that a 0xFF byte is not mistaken for EOF.
        for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file))
            bytes.push_back(static_cast<std::uint8_t>(c));
        std::fclose(file);
    }
    return bytes;
}

} // namespace

// 1 KB files claiming 16,000 x 16,000 pixels load as far as their data goes;
// the rest of the bitmap stays 0 (and costs no memory until written).
TEST(BmpFile, LargeFilesWithLittleDataLoad)
{
    const std::vector<std::uint8_t> plain = ReadFixture("bmp_large_24bit_short.bmp");
    ASSERT_EQ(plain.size(), 1024u);
    const BmpBitmap bitmap = Decode(plain);
    EXPECT_EQ(bitmap.width, 16000);
    EXPECT_EQ(bitmap.height, 16000);
    EXPECT_EQ(bitmap.bitsPerPixel, 24);
    // The file's 970 pixel bytes (i * 7) fill the start of the bottom row.
    EXPECT_EQ(bitmap.PixelRgb(0, 15999), 0x0E0700u);
    // Pixel 322 uses bytes 966 to 968, the last complete triple: 0x6A, 0x71 and 0x78, so the
    // colour is 0x78716A. Byte 969 fills just the blue of pixel 323, and pixel 324 is the first
    // without data.
    EXPECT_EQ(bitmap.PixelRgb(322, 15999), std::uint32_t{(966 * 7 + 14) & 0xFF} << 16 |
                                               std::uint32_t{(967 * 7) & 0xFF} << 8 | ((966 * 7) & 0xFF));
    EXPECT_EQ(bitmap.PixelRgb(324, 15999), 0u);
    EXPECT_EQ(bitmap.PixelRgb(0, 0), 0u);

    // Run-length data: eight runs of 255 pixels of colours 0 and 1 along the
    // bottom row, in the display's format.
    const BmpBitmap runs = Decode(ReadFixture("bmp_large_rle8_short.bmp"), 32);
    EXPECT_EQ(runs.width, 16000);
    EXPECT_EQ(runs.bitsPerPixel, 32);
    EXPECT_EQ(runs.PixelRgb(0, 15999), 0xFF0000u);
    EXPECT_EQ(runs.PixelRgb(255, 15999), 0xFFFFFFu);
    // Eight runs of 255 end at pixel 2039. The next one is 0, not the red of the first run,
    // because unwritten pixels do not pass through the colour table.
    EXPECT_EQ(runs.PixelRgb(2040, 15999), 0u);
}

TEST(BmpFile, ReadErrorCarriesTheStreamMessage)
{
    try {
        Decode({'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0});
        FAIL();
    } catch (const EReadError& e) {
        EXPECT_EQ(e.Message(), "Stream-Read-Fehler");
    }
}

// ---------------------------------------------------------------------------
// Writing

TEST(BmpFile, WritesTheWindowsLayout)
{
    BmpFields fields = Rgb24();
    // The input leaves this field alone; setting it in the expected file shows that the writer
    // works it out itself.
    fields.imageSize = 24; // what the writer fills in
    const std::vector<std::uint8_t> expected = BuildBmp(fields);
    const std::vector<std::uint8_t> written = EncodeBmp(Decode(BuildBmp(Rgb24())));
    EXPECT_EQ(written, expected);
    // The fields one by one, for a readable failure.
    ASSERT_EQ(written.size(), 54u + 24u);
    EXPECT_EQ(GetU32(written, 2), 78u);  // file size
    EXPECT_EQ(GetU32(written, 10), 54u); // pixel-data offset
    EXPECT_EQ(GetU32(written, 14), 40u); // info-header size
    EXPECT_EQ(GetU32(written, 22), 2u);  // height, bottom-up
    EXPECT_EQ(GetU32(written, 30), 0u);  // compression
    EXPECT_EQ(GetU32(written, 34), 24u); // image size: 2 rows of 9 bytes padded to 12
    EXPECT_EQ(GetU32(written, 46), 0u);  // colours used
    EXPECT_EQ(written[54 + 2], 0xFF);    // bottom-left pixel red, stored blue-green-red
    EXPECT_EQ(written[54 + 9], 0);       // padding
}

TEST(BmpFile, WritesMasksWithCompression3)
{
    const std::vector<std::uint8_t> written = EncodeBmp(Decode(BuildBmp(Rgb565())));
    // 14 + 40 bytes of headers plus 12 bytes of masks. The single row of 6 bytes is padded to 8.
    EXPECT_EQ(GetU32(written, 10), 66u);
    EXPECT_EQ(GetU32(written, 30), 3u);
    EXPECT_EQ(GetU32(written, 54), 0xF800u);
    EXPECT_EQ(GetU32(written, 58), 0x07E0u);
    EXPECT_EQ(GetU32(written, 62), 0x001Fu);
    EXPECT_EQ(written.size(), 66u + 8u);

    // Masks from a longer header are written after a 40-byte one.
    const std::vector<std::uint8_t> v4 = EncodeBmp(Decode(BuildBmp(Rgb32MasksInHeader())));
    // The masks sit at offset 54 in both the 40-byte and the 108-byte form, so the header size is
    // what shows that the short form was written.
    EXPECT_EQ(GetU32(v4, 14), 40u);
    EXPECT_EQ(GetU32(v4, 54), 0xFFu);
    EXPECT_EQ(GetU32(v4, 62), 0xFF0000u);
}

TEST(BmpFile, WritesTheBitmapsOwnColourTable)
{
    const std::vector<std::uint8_t> written = EncodeBmp(Decode(BuildBmp(Pal8())));
    EXPECT_EQ(GetU32(written, 46), 3u);              // colours used: entries written
    // The offset follows the three entries written, not the 256 that 8 bits could have. Two rows
    // padded to 4 bytes make up the remaining 8.
    EXPECT_EQ(GetU32(written, 10), 54u + 3 * 4u);    // offset after the table
    EXPECT_EQ(GetU32(written, 54 + 8), 0x000000FFu); // third entry blue: B G R 0
    EXPECT_EQ(written.size(), 66u + 8u);
}

TEST(BmpFile, WritesAnOs2BitmapInTheOs2Form)
{
    const std::vector<std::uint8_t> written = EncodeBmp(Decode(BuildBmp(Os2Pal8())));
    ASSERT_EQ(written.size(), 14u + 12u + 256u * 3u + 8u);
    EXPECT_EQ(GetU32(written, 2), written.size());
    EXPECT_EQ(GetU32(written, 10), 14u + 12u + 256u * 3u);
    EXPECT_EQ(GetU32(written, 14), 12u);
    // Width and height are 16-bit fields in this header, so planes and bits follow at 22 and 24
    // instead of 26 and 28.
    EXPECT_EQ(GetU16(written, 18), 3u);
    EXPECT_EQ(GetU16(written, 20), 2u);
    EXPECT_EQ(GetU16(written, 22), 1u);
    EXPECT_EQ(GetU16(written, 24), 8u);
    // Entries of 3 bytes: the second (green) starts at 26 + 3.
    EXPECT_EQ(written[29], 0x00);
    EXPECT_EQ(written[30], 0xFF);
    EXPECT_EQ(written[31], 0x00);
    EXPECT_EQ(written, BuildBmp(Os2Pal8()));
}

// The writer must keep the negative height together with the stored row order; changing one
// without the other would turn the picture upside down.
TEST(BmpFile, KeepsTopDownRowsWhenWriting)
{
    BmpFields fields = Rgb24TopDown();
    fields.imageSize = 24;
    EXPECT_EQ(EncodeBmp(Decode(BuildBmp(Rgb24TopDown()))), BuildBmp(fields));
}

TEST(BmpFile, WritesRunLengthDataUncompressedInTheDisplayFormat)
{
    const BmpBitmap decoded = Decode(BuildBmp(Rle8()), 24);
    const std::vector<std::uint8_t> written = EncodeBmp(decoded);
    EXPECT_EQ(GetU16(written, 28), 24u);
    EXPECT_EQ(GetU32(written, 30), 0u);
    EXPECT_EQ(GetU32(written, 34), 3u * 16u); // 5 x 3 bytes padded to 16
    EXPECT_EQ(Pixels(Decode(written)), kRle8Pixels);
}

TEST(BmpFile, RoundTripKeepsFormatAndPixels)
{
    // A copy, so that the run-length case can be added without changing the shared list.
    std::vector<FormatCase> cases = FormatCases();
    cases.push_back({"RLE8", Rle8, 32, kRle8Pixels});
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        const BmpBitmap first = Decode(BuildBmp(c.make()), 32);
        // The written bytes are not compared with the input, since run-length data and long
        // headers come back in another form. What must hold is that a second pass changes neither
        // bitmap nor bytes.
        const std::vector<std::uint8_t> written = EncodeBmp(first);
        const BmpBitmap second = Decode(written, 32);
        EXPECT_EQ(second, first);
        EXPECT_EQ(Pixels(second), c.pixels);
        EXPECT_EQ(EncodeBmp(second), written);
    }
}

// ---------------------------------------------------------------------------
// Pixel access used for copying into a bitmap

TEST(BmpFile, SetPixelConvertsIntoEachFormat)
{
    struct Case {
        int bits;
        BmpRgb in;
        BmpRgb out;
    };
    // In 5-6-5, green 0x80 becomes 32 of 63 and reads back as 130, or 0x82. The palette depths
    // pick the nearest entry: 0x808080 is 127 per channel from white and 128 from black, so it
    // turns white.
    const std::vector<Case> cases = {
        {32, 0x123456, 0x123456}, {24, 0x123456, 0x123456}, {16, 0xFF8000, 0xFF8200}, // 5-6-5
        {8, 0x00FE01, 0x00FF00},  {4, 0x7F0000, 0x800000},  {1, 0x808080, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        BmpBitmap bitmap = MakeBmpBitmap(3, 2, c.bits);
        bitmap.SetPixelRgb(2, 1, c.in);
        EXPECT_EQ(bitmap.PixelRgb(2, 1), c.out);
        // At 1 bit this pixel shares a byte with the one just set, so the write must leave its
        // neighbours' bits alone. The next check does the same for the other row.
        EXPECT_EQ(bitmap.PixelRgb(1, 1), K);
        EXPECT_EQ(bitmap.PixelRgb(2, 0), K);
    }
}

TEST(BmpFile, SetPixelUsesTheBitmapsMasks)
{
    BmpBitmap bitmap = Decode(BuildBmp(Rgb32MasksInHeader()));
    bitmap.SetPixelRgb(0, 0, 0xAABBCC);
    EXPECT_EQ(bitmap.pixels[0], 0xAA); // red lives in the low byte here
    EXPECT_EQ(bitmap.pixels[2], 0xCC);
    EXPECT_EQ(bitmap.PixelRgb(0, 0), 0xAABBCCu);
}

TEST(BmpFile, NearestColourPrefersTheLowestIndexOnTies)
{
    BmpBitmap bitmap = MakeBmpBitmap(1, 1, 8);
    bitmap.colorTable = {0x000010, 0x000000, 0x000020};
    // 0x08 is 8 away from both 0x10 and 0x00, and index 0 wins. 0x01 is nearer to the black entry,
    // and white is nearest to 0x20, the brightest of the three.
    EXPECT_EQ(bitmap.NearestColorIndex(0x000008), 0);
    EXPECT_EQ(bitmap.NearestColorIndex(0x000001), 1);
    EXPECT_EQ(bitmap.NearestColorIndex(0xFFFFFF), 2);
}

TEST(BmpFile, FillLeavesPaddingZero)
{
    BmpBitmap bitmap = MakeBmpBitmap(3, 2, 24);
    bitmap.Fill(W);
    EXPECT_EQ(Pixels(bitmap), std::vector<BmpRgb>(6, W));
    // Rows are 9 colour bytes and 3 of padding, 24 bytes for two rows. Bytes 9 and 23 are the
    // first and last padding bytes; a fill of the whole buffer would leave 0xFF there.
    EXPECT_EQ(bitmap.pixels[9], 0);
    EXPECT_EQ(bitmap.pixels[23], 0);
}
