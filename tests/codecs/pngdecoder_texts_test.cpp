/*
 * Checks that ReadPngTexts returns a PNG's keyword and text pairs unchanged and in file order.
 * Picture builds small files through PngWriter; a second source is libpng, which writes compressed
 * texts. The last test then feeds in empty, foreign, truncated and altered bytes. Results are
 * optional: an empty list means a readable file without texts, no value means the bytes could not
 * be read as a PNG.
 */
#include "codecs/pngdecoder.h"

#include "codecs/pngwriter.h"

#include <gtest/gtest.h>

#include <png.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The picture is two pixels in one row, so WriteRow must be called exactly once before Finish. The
// lambda appends because the writer may deliver the file in several pieces.
Bytes Picture(const std::vector<PngText>& texts)
{
    Bytes file;
    PngWriteOptions options;
    options.texts = texts;
    PngWriter writer(
        [&](std::span<const std::uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); }, 2,
        1, options);
    writer.WriteRow(std::vector<std::uint32_t>{0x102030, 0x405060});
    writer.Finish();
    return file;
}

TEST(PngTexts, ReadsTheWritersTextsInOrderByteForByte)
{
    // The cases where a conversion would show: leading spaces, an empty text, valid UTF-8, and a
    // lone 0xE4 byte that is not valid UTF-8 and must come back as that one byte.
    const std::vector<PngText> texts = {{"kelmaro:real-from", "-2,02"},
                                        {"kelmaro:depth", "  75000"},
                                        {"empty", ""},
                                        {"utf8", "Imagin\xC3\xA4r"},
                                        {"latin1", "b\xE4r"}};
    const std::optional<std::vector<PngText>> read = ReadPngTexts(Picture(texts));
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == texts);
    EXPECT_EQ(ReadPngTexts(Picture({})), std::vector<PngText>{});
}

TEST(PngTexts, ReadsCompressedTextsOfOtherWriters)
{
    // zTXt and compressed iTXt, written by libpng itself.
    Bytes file;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &file,
        [](png_structp p, png_bytep data, png_size_t length) {
            auto* out = static_cast<Bytes*>(png_get_io_ptr(p));
            out->insert(out->end(), data, data + length);
        },
        nullptr);
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    std::string z = "zipped text, zipped text, zipped text";
    std::string i = "Imagin\xC3\xA4r, zipped";
    png_text texts[2] = {};
    texts[0].compression = PNG_TEXT_COMPRESSION_zTXt;
    texts[0].key = const_cast<char*>("z");
    texts[0].text = z.data();
    texts[1].compression = PNG_ITXT_COMPRESSION_zTXt;
    texts[1].key = const_cast<char*>("i");
    texts[1].text = i.data();
    // The texts have to be set before png_write_info, which writes them ahead of the image data.
    png_set_text(png, info, texts, 2);
    png_write_info(png, info);
    png_byte row[1] = {7};
    png_write_row(png, row);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);

    const std::optional<std::vector<PngText>> read = ReadPngTexts(file);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == (std::vector<PngText>{{"z", z}, {"i", i}}));
}

TEST(PngTexts, RefusesWhatIsNoPngAndSkipsDamagedChunks)
{
    EXPECT_FALSE(ReadPngTexts(Bytes{}));
    EXPECT_FALSE(ReadPngTexts(Bytes{'B', 'M', 0, 0}));
    Bytes file = Picture({{"a", "first"}, {"b", "second"}});
    // Cut within the second text chunk: the image data is never reached.
    const std::string marker = "second";
    // The search works because the writer leaves this text uncompressed, so its letters stand in
    // the file as they are.
    const auto at = std::search(file.begin(), file.end(), marker.begin(), marker.end());
    ASSERT_NE(at, file.end());
    // The copy ends after "se", inside the chunk's data.
    EXPECT_FALSE(ReadPngTexts(Bytes(file.begin(), at + 2)));
    // A changed byte in it: its checksum fails and the chunk is left out.
    *at = 'S';
    // Only the damaged text is lost: the result still has a value, and the text before it is kept.
    const std::optional<std::vector<PngText>> read = ReadPngTexts(file);
    ASSERT_TRUE(read);
    EXPECT_TRUE(*read == (std::vector<PngText>{{"a", "first"}}));
}

} // namespace
