// The device-independent bitmap module shared by the BMP, icon and metafile
// readers: where a header's parts lie in each form, the colour table, and
// how stored pixels become colours under each reader's channel scale.

#include "codecs/dibheader.h"
#include "codecs/dibpixels.h"

#include "engine/exceptions.h"
#include "support/bmp_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

namespace {

// A header 3 pixels wide of the given form, depth and masks.
BmpFields Fields(std::uint32_t headerSize, std::int32_t height, std::uint16_t bits,
                 std::uint32_t compression = 0, std::vector<std::uint32_t> masks = {})
{
    BmpFields fields;
    fields.headerSize = headerSize;
    fields.width = 3;
    fields.height = height;
    fields.bits = bits;
    fields.compression = compression;
    fields.masks = std::move(masks);
    return fields;
}

// The DIB of a built BMP file: everything after its 14-byte file header.
std::vector<std::uint8_t> Dib(const BmpFields& fields)
{
    // Without the file header the DIB header starts at offset 0, which is the offset the tests
    // pass to the readers.
    const std::vector<std::uint8_t> file = BuildBmp(fields);
    return {file.begin() + 14, file.end()};
}

} // namespace

TEST(DibHeader, ReadsEachFormAndWhereItsPartsLie)
{
    struct Case {
        const char* name;
        BmpFields fields;
        bool core;
        std::int64_t height;
        std::size_t maskOffset;
        std::size_t tableOffset;
    };
    // The colour table follows the header and any masks stored behind it. A 40-byte header with
    // three 4-byte masks puts it at 40 + 12 = 52; in the 56-byte form the masks lie inside the
    // header, still at 40, and the table stays at 56.
    const std::vector<Case> cases = {
        {"core", Fields(12, 2, 8), true, 2, 12, 12},
        {"info, top-down", Fields(40, -2, 8), false, -2, 40, 40},
        {"info with masks after it", Fields(40, 2, 16, 3, {0xF800, 0x07E0, 0x001F}), false, 2, 40, 52},
        {"56 bytes with masks inside", Fields(56, 2, 32, 3, {0xFF, 0xFF00, 0xFF0000}), false, 2, 40, 56},
        {"V5 without masks", Fields(124, 2, 24), false, 2, 40, 124},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> dib = Dib(c.fields);
        const auto header = ReadDibHeader(ByteReader(dib), 0);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->core, c.core);
        EXPECT_EQ(header->width, 3);
        EXPECT_EQ(header->height, c.height);
        // The height keeps its sign, negative for top-down rows, while Rows() is the plain count:
        // -2 and 2 both give 2.
        EXPECT_EQ(header->Rows(), 2);
        EXPECT_EQ(header->bitCount, c.fields.bits);
        // Core headers have 3-byte table entries, the later forms 4-byte ones.
        EXPECT_EQ(header->EntrySize(), c.core ? 3u : 4u);
        EXPECT_EQ(header->MaskOffset(), c.maskOffset);
        EXPECT_EQ(header->ColorTableOffset(), c.tableOffset);
        // Cases without masks leave the vector in their fields empty, so HasMasks() must be false
        // for them or the indexing below would run past its end.
        if (header->HasMasks()) {
            const DibMasks masks = ReadDibMasks(ByteReader(dib), 0, *header);
            EXPECT_EQ(masks, (DibMasks{c.fields.masks[0], c.fields.masks[1], c.fields.masks[2]}));
        }
    }
}

TEST(DibHeader, AlphaBitfieldsCarryAFourthMaskAfterTheHeader)
{
    // Compression 6 stores four masks, 16 bytes, which moves the table to 40 + 16 = 56.
    const std::vector<std::uint8_t> dib = Dib(Fields(40, 2, 32, 6, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}));
    const auto header = ReadDibHeader(ByteReader(dib), 0);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->MaskBytesAfterHeader(), 16u);
    EXPECT_EQ(header->ColorTableOffset(), 56u);
}

TEST(DibHeader, RefusesOddSizesAndHeadersTheDataDoesNotHold)
{
    std::vector<std::uint8_t> odd = Dib(Fields(40, 2, 24));
    // The first four bytes hold the header's own size, and 30 is not the size of a known form.
    PutU32(odd, 0, 30);
    EXPECT_FALSE(ReadDibHeader(ByteReader(odd), 0));

    const std::vector<std::uint8_t> full = Dib(Fields(108, 2, 24));
    // The header states 108 bytes and only 100 are present. The checked reader answers with an
    // empty result, the throwing one with its error.
    const std::span<const std::uint8_t> cut = std::span(full).first(100);
    EXPECT_FALSE(ReadDibHeader(ByteReader(cut), 0));
    EXPECT_THROW(ReadDibHeader(ByteReader(cut, ThrowStreamReadError), 0), EReadError);
    // Two bytes do not even hold the size field.
    EXPECT_THROW(ReadDibHeader(ByteReader(cut.first(2), ThrowStreamReadError), 0), EReadError);
}

TEST(DibHeader, ColourTableLengthAndEntries)
{
    struct Case {
        int bits;
        std::uint32_t colorsUsed;
        std::uint64_t count;
    };
    // A count of 0 stands for the full table of 2^bits entries up to 8 bits, and for no table at
    // 24 bits. Any other count is returned as stated, even 300 where 8-bit pixels can reach only
    // 256.
    for (const Case& c : {Case{1, 0, 2}, Case{4, 0, 16}, Case{8, 0, 256}, Case{8, 3, 3}, Case{8, 300, 300},
                          Case{24, 0, 0}, Case{24, 5, 5}}) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, colours used " << c.colorsUsed);
        DibHeader header;
        header.bitCount = c.bits;
        header.colorsUsed = c.colorsUsed;
        EXPECT_EQ(header.ColorCount(), c.count);
    }

    // 3-byte entries, the last one cut off; and at most `kept` entries.
    const std::vector<std::uint8_t> table = {0x30, 0x20, 0x10, 0x03, 0x02, 0x01, 0xAA, 0xBB};
    // Entries are stored blue, green, red, so 30 20 10 becomes 0x102030. The third entry would
    // start at byte 6, where only two bytes are left, and is dropped.
    EXPECT_EQ(ReadDibColorTable(ByteReader(table), 0, 3, 3, 256),
              (std::vector<std::uint32_t>{0x102030, 0x010203}));
    EXPECT_EQ(ReadDibColorTable(ByteReader(table), 0, 3, 3, 1), (std::vector<std::uint32_t>{0x102030}));
    // A 4-byte entry needs only its blue, green and red bytes.
    EXPECT_EQ(ReadDibColorTable(ByteReader(table), 1, 2, 4, 256),
              (std::vector<std::uint32_t>{0x031020, 0xBBAA01}));
}

TEST(DibPixels, ChannelScalesOfTheThreeReaders)
{
    struct Case {
        const char* name;
        std::uint32_t pixel;
        std::uint32_t mask;
        int rounded;
        int highByte;
        int replicated;
    };
    // The scales differ where a channel is not 8 bits wide. For 3 in 5 bits, 3 * 255 / 31 = 24.7
    // rounds to 25, while repeating the bits 00011 gives 00011000 = 24. For 0x3FC in 10 bits, 1020
    // * 255 / 1023 = 254.25 rounds to 254, while the top eight bits alone are 255.
    const std::vector<Case> cases = {
        {"5 bits, 3", 3u << 10, 0x7C00, 25, 25, 24},
        {"5 bits, full", 0x7C00, 0x7C00, 255, 255, 255},
        {"6 bits, 1", 1u << 5, 0x07E0, 4, 4, 4},
        {"8 bits", 0xAB00, 0xFF00, 0xAB, 0xAB, 0xAB},
        {"10 bits, 3", 3u << 20, 0x3FF00000, 1, 0, 0},
        {"10 bits, 0x3FC", 0x3FCu << 20, 0x3FF00000, 254, 255, 255},
        {"no mask", 0xFFFFFFFF, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DibChannelValue(c.pixel, c.mask, DibChannelScale::Rounded), c.rounded);
        EXPECT_EQ(DibChannelValue(c.pixel, c.mask, DibChannelScale::HighByte), c.highByte);
        EXPECT_EQ(DibChannelValue(c.pixel, c.mask, DibChannelScale::Replicated), c.replicated);
        // A whole row gives the same values, in the red and the alpha channel.
        for (DibChannelScale scale :
             {DibChannelScale::Rounded, DibChannelScale::HighByte, DibChannelScale::Replicated}) {
            // One mask serves red and alpha, so a single pixel checks both places in the
            // 0xAARRGGBB result.
            DibPixelFormat format(32, {}, {c.mask, 0, 0}, scale);
            format.SetAlphaMask(c.mask);
            // The pixel is laid out lowest byte first, as a 32-bit DIB row stores it.
            const std::uint8_t row[4] = {
                static_cast<std::uint8_t>(c.pixel), static_cast<std::uint8_t>(c.pixel >> 8),
                static_cast<std::uint8_t>(c.pixel >> 16), static_cast<std::uint8_t>(c.pixel >> 24)};
            std::uint32_t out = 0;
            format.DecodeRow(row, 1, &out);
            const int expected = DibChannelValue(c.pixel, c.mask, scale);
            EXPECT_EQ(static_cast<int>(out >> 16 & 0xFF), expected);
            // An alpha mask of 0 means the picture has no alpha, and the pixel comes out opaque; a
            // colour channel without a mask is 0.
            EXPECT_EQ(static_cast<int>(out >> 24), c.mask != 0 ? expected : 0xFF);
        }
    }
}

TEST(DibPixels, DecodesARowOfEachDepth)
{
    // Table colours carry no alpha; the decoded pixels get 0xFF in the high byte.
    const std::vector<std::uint32_t> table = {0xFF0000, 0x00FF00, 0x0000FF};
    struct Case {
        int bits;
        std::vector<std::uint8_t> row;
        DibMasks masks;
        std::vector<std::uint32_t> expected;
    };
    // Packed pixels are taken from the high end of each byte: 0b01000000 gives the indexes 0, 1,
    // 0, and 0x21 gives 2, then 1. The 16-bit pair 00 7C reads as 0x7C00, full red in the default
    // masks. In the 32-bit rows the byte 99 lies outside the masks and has no effect, and the last
    // case swaps red and blue through its masks alone.
    const std::vector<Case> cases = {
        {1, {0b01000000}, {}, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000}},
        {4, {0x21, 0x70}, {}, {0xFF0000FF, 0xFF00FF00, 0xFF000000}}, // index 7 beyond the table: black
        {8, {2, 0, 1}, {}, {0xFF0000FF, 0xFFFF0000, 0xFF00FF00}},
        {16, {0x00, 0x7C, 0x1F, 0x00, 0xE0, 0x03}, DibDefaultMasks(16), {0xFFFF0000, 0xFF0000FF, 0xFF00FF00}},
        {24, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}, {0xFF030201, 0xFF060504, 0xFF090807}},
        {32,
         {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99},
         DibDefaultMasks(32),
         {0xFF030201, 0xFF060504, 0xFF090807}},
        {32,
         {1, 2, 3, 99, 4, 5, 6, 99, 7, 8, 9, 99},
         {0xFF, 0xFF00, 0xFF0000},
         {0xFF010203, 0xFF040506, 0xFF070809}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, red mask " << c.masks.red);
        const DibPixelFormat format(c.bits, table, c.masks, DibChannelScale::Rounded);
        std::vector<std::uint32_t> out(3);
        // The count is in pixels, not bytes: the 4-bit row holds four indexes and the last one
        // stays unread.
        format.DecodeRow(c.row.data(), 3, out.data());
        EXPECT_EQ(out, c.expected);
    }
}
