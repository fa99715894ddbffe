/*
 * Writes pictures with PngWriter into memory and reads them back with ReadPngBytes, Qt and libpng
 * to compare pixels, texts and resolution. A writer emits output from its constructor on, takes
 * exactly height rows of width pixels, and is closed by Finish. The tests separate two kinds of
 * error: a refused row or an early Finish leaves the writer usable, while an exception from the
 * output callback ends it. The later tests use PngWriteOptions to compress in bands on several
 * threads, to add texts and to transform pixels.
 */
#include "codecs/pngwriter.h"

#include "engine/exceptions.h"
#include "support/png_reader.h"

#include <gtest/gtest.h>

#include <QImage>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A colour of its own for every pixel, with the high byte set (it is ignored).
std::uint32_t Colour(int x, int y)
{
    // The sum is formed in int and stays in range at the widest size used here: 3999 * 0x10305 is
    // about 265 million. Colour(0, 0) is 0xFF123456 and Colour(1, 0) is 0xFF13375B.
    return 0xFF000000u | static_cast<std::uint32_t>(x * 0x10305 + y * 0x70B00 + 0x123456) % 0x1000000u;
}

TEST(PngWriter, WritesRowsThatReadBackTheSame)
{
    // Wide rows of varied colours make libpng hand out data before the end.
    const int sizes[][2] = {{1, 1}, {5, 3}, {3, 5}, {4000, 7}};
    for (const auto& [size, filter] : {std::pair{sizes[0], PngFilter::Adaptive},
                                       {sizes[1], PngFilter::None},
                                       {sizes[2], PngFilter::Adaptive},
                                       {sizes[3], PngFilter::Adaptive},
                                       {sizes[3], PngFilter::None}}) {
        const int width = size[0];
        const int height = size[1];
        SCOPED_TRACE(testing::Message()
                     << width << " x " << height << ", filter " << static_cast<int>(filter));
        Bytes file;
        int calls = 0;
        PngWriter writer(
            [&](std::span<const std::uint8_t> bytes) {
                file.insert(file.end(), bytes.begin(), bytes.end());
                // Kept beside the bytes to count how often the output is called; the comparison
                // below uses the joined bytes alone, so it doesn't depend on how they were split.
                ++calls;
            },
            width, height, filter);
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < height; ++y) {
            std::vector<std::uint32_t> row;
            for (int x = 0; x < width; ++x)
                row.push_back(Colour(x, y));
            writer.WriteRow(row);
            // The file stores no high byte, so the expected pixels lose theirs: 0xFF123456 becomes
            // 0x123456.
            for (std::uint32_t c : row)
                expected.push_back(c & 0xFFFFFF);
        }
        writer.Finish();

        // 8 bits, colour type 2 (RGB), not interlaced.
        ASSERT_GE(file.size(), 33u);
        // The offsets follow from the fixed start of a PNG: 8 bytes of signature, 4 of length, 4
        // of chunk type, then width and height up to byte 23. Depth is byte 24, colour type 25,
        // interlace 28, and the checksum ends at byte 32, hence the 33 bytes asked for above.
        EXPECT_EQ(file[24], 8);
        EXPECT_EQ(file[25], 2);
        EXPECT_EQ(file[28], 0);
        const std::optional<ReadPng> read = ReadPngBytes(file);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->width, width);
        EXPECT_EQ(read->height, height);
        EXPECT_EQ(read->pixels, expected);
    }
}

TEST(PngWriter, WhatTheOutputThrowsPassesThrough)
{
    // The flag is captured by reference, so switching it later also affects a writer that is
    // already constructed.
    bool fail = false;
    const auto output = [&](std::span<const std::uint8_t>) {
        if (fail)
            throw EFCreateError("Datei x.png kann nicht erstellt werden");
    };
    fail = true;
    // The constructor itself must throw, which shows that output begins there and not with the
    // first row.
    EXPECT_THROW(PngWriter(output, 2, 2), EFCreateError);

    fail = false;
    PngWriter writer(output, 2, 2);
    fail = true;
    // libpng hands out the compressed rows at the last row or at the end.
    try {
        writer.WriteRow(std::vector<std::uint32_t>(2));
        writer.WriteRow(std::vector<std::uint32_t>(2));
        writer.Finish();
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Datei x.png kann nicht erstellt werden");
    }
    // libpng gave up: the writer takes nothing more.
    fail = false;
    // The output would accept bytes again, so this error comes from the writer's own state.
    EXPECT_THROW(writer.Finish(), EWriteError);
}

TEST(PngWriter, RefusesSidesOutsideTheBoundsAndWrongRows)
{
    const auto ignore = [](std::span<const std::uint8_t>) {};
    // Each pair breaks one bound on one side while the other side is a valid 1, so a check missing
    // for either width or height would show.
    for (const auto& size : {std::pair{0, 1}, std::pair{1, 0}, std::pair{100001, 1}, std::pair{1, 100001}}) {
        SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
        EXPECT_THROW(PngWriter(ignore, size.first, size.second), EInvalidGraphic);
    }
    PngWriter writer(ignore, 2, 2);
    // A refused row doesn't count: two more rows are still needed to complete the picture.
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(1)), EWriteError);
    writer.WriteRow(std::vector<std::uint32_t>(2));
    EXPECT_THROW(writer.Finish(), EWriteError); // a row is missing
    writer.WriteRow(std::vector<std::uint32_t>(2));
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(2)), EWriteError);
    // Neither the early Finish nor the surplus row has spoiled the writer, so this call must
    // succeed.
    writer.Finish();
}

} // namespace

namespace {

// Runs of one colour, as in a drawing, that change from row to row: the bands'
// priming with the bytes before them shows in every band.
std::uint32_t Banded(int x, int y)
{
    // Integer division makes blocks 7 pixels wide and 3 rows high: x from 0 to 6 in rows 0 to 2
    // gives 0xFF123456, and x = 7 gives 0xFF13375B. The sum may wrap for tall pictures, which is
    // defined for unsigned values and leaves the remainder by 0x1000000 unchanged.
    const auto u =
        static_cast<std::uint32_t>(x / 7) * 0x10305u + static_cast<std::uint32_t>(y / 3) * 0x70B00u;
    return 0xFF000000u | (u + 0x123456u) % 0x1000000u;
}

// Feeds the pixels through one row buffer that is overwritten for each y, so WriteRow must be done
// with the caller's memory when it returns, also with several threads. The high byte of a pixel is
// passed on unmasked.
std::vector<std::uint8_t> WritePng(int width, int height, const PngWriteOptions& options,
                                   std::uint32_t (*pixel)(int, int))
{
    Bytes file;
    PngWriter writer(
        [&](std::span<const std::uint8_t> bytes) { file.insert(file.end(), bytes.begin(), bytes.end()); },
        width, height, options);
    std::vector<std::uint32_t> row(static_cast<std::size_t>(width));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            row[static_cast<std::size_t>(x)] = pixel(x, y);
        writer.WriteRow(row);
    }
    writer.Finish();
    return file;
}

// Lists the pixels row by row from the top, in the order ReadPng holds them, with the high byte
// removed as in the file.
std::vector<std::uint32_t> Expected(int width, int height, std::uint32_t (*pixel)(int, int))
{
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels.push_back(pixel(x, y) & 0xFFFFFF);
    return pixels;
}

TEST(PngWriter, BandsOnSeveralThreadsReadBackTheSame)
{
    struct Case {
        int width;
        int height;
        PngFilter filter;
        int threads;
    };
    // Many bands; rows wider than a band; a single band; a single column.
    const Case cases[] = {{300, 2000, PngFilter::None, 4},    {300, 2000, PngFilter::Adaptive, 4},
                          {300, 2000, PngFilter::None, 1},    {90000, 7, PngFilter::None, 3},
                          {90000, 7, PngFilter::Adaptive, 3}, {37, 23, PngFilter::None, 8},
                          {1, 70000, PngFilter::None, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << ", filter "
                                        << static_cast<int>(c.filter) << ", " << c.threads << " threads");
        const std::optional<ReadPng> read = ReadPngBytes(
            WritePng(c.width, c.height, PngWriteOptions{c.filter, {}, 0, c.threads, nullptr}, Banded));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->width, c.width);
        EXPECT_EQ(read->height, c.height);
        // Comparing to a bool keeps a failure from printing the elements of two very long vectors.
        EXPECT_TRUE(read->pixels == Expected(c.width, c.height, Banded));
    }
}

TEST(PngWriter, QtReadsTheBandsAndTheTexts)
{
    PngWriteOptions options{PngFilter::None, {{"kelmaro:size", "300x2000"}}, 0, 4, nullptr};
    const Bytes file = WritePng(300, 2000, options, Banded);
    QImage image;
    ASSERT_TRUE(image.loadFromData(file.data(), static_cast<int>(file.size()), "PNG"));
    ASSERT_EQ(image.size(), QSize(300, 2000));
    EXPECT_EQ(image.text("kelmaro:size"), "300x2000");
    const std::vector<std::uint32_t> expected = Expected(300, 2000, Banded);
    // Counting first gives one failure message instead of up to 600000.
    int mismatches = 0;
    for (int y = 0; y < 2000; ++y)
        for (int x = 0; x < 300; ++x)
            mismatches += (image.pixel(x, y) & 0xFFFFFF) != expected[static_cast<std::size_t>(y) * 300 + x];
    EXPECT_EQ(mismatches, 0);
}

TEST(PngWriter, TheTransformMakesEachPixel)
{
    // Pixels handed over as 0x00BBGGRR, turned around on the threads.
    const auto swapped = [](int x, int y) {
        // Banded(0, 0) is 0xFF123456 and becomes 0x563412 here; the transform below turns that
        // back into 0x123456. The swap is its own inverse, so the file must hold the plain Banded
        // colours.
        const std::uint32_t c = Banded(x, y);
        return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
    };
    PngWriteOptions options{PngFilter::None, {}, 0, 3, nullptr};
    options.transform = [](std::uint32_t p) { return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF); };
    const std::optional<ReadPng> read = ReadPngBytes(WritePng(500, 900, options, swapped));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->pixels == Expected(500, 900, Banded));
}

TEST(PngWriter, TextsAndResolutionReadBackWithLibpng)
{
    PngWriteOptions options;
    options.texts = {
        {"kelmaro:depth", "  75000"}, {"Imagin\xC3\xA4r", "Imagin\xC3\xA4r von"}, {"latin", "b\xE4r"}};
    // This is 300 dots per inch: 300 / 0.0254 is about 11811.02.
    options.pixelsPerMetre = 11811;
    const Bytes file = WritePng(3, 2, options, Colour);
    ASSERT_TRUE(ReadPngBytes(file));

    // The read position for the libpng callback, which gets it through png_get_io_ptr. The struct
    // only refers to the file bytes, so they must outlive the reading.
    struct Source {
        const Bytes& bytes;
        std::size_t at = 0;
    } source{file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_read_fn(png, &source, [](png_structp p, png_bytep out, png_size_t count) {
        auto* s = static_cast<Source*>(png_get_io_ptr(p));
        std::copy_n(s->bytes.begin() + static_cast<std::ptrdiff_t>(s->at), count, out);
        s->at += count;
    });
    // Reading stops where the image data starts, so the texts and the resolution are found only if
    // the writer puts them before it.
    png_read_info(png, info);
    png_textp texts = nullptr;
    const int count = png_get_text(png, info, &texts, nullptr);
    ASSERT_EQ(count, 3);
    // ASCII and bytes that are not UTF-8 in tEXt, other UTF-8 in iTXt.
    EXPECT_STREQ(texts[0].key, "kelmaro:depth");
    EXPECT_STREQ(texts[0].text, "  75000");
    EXPECT_EQ(texts[0].compression, PNG_TEXT_COMPRESSION_NONE);
    EXPECT_STREQ(texts[1].key, "Imagin\xC3\xA4r");
    EXPECT_STREQ(texts[1].text, "Imagin\xC3\xA4r von");
    EXPECT_EQ(texts[1].compression, PNG_ITXT_COMPRESSION_NONE);
    EXPECT_STREQ(texts[2].text, "b\xE4r");
    EXPECT_EQ(texts[2].compression, PNG_TEXT_COMPRESSION_NONE);
    png_uint_32 x = 0;
    png_uint_32 y = 0;
    int unit = 0;
    // The return value is the chunk's flag when the file has a pHYs chunk and 0 otherwise.
    ASSERT_EQ(png_get_pHYs(png, info, &x, &y, &unit), PNG_INFO_pHYs);
    EXPECT_EQ(x, 11811u);
    EXPECT_EQ(y, 11811u);
    EXPECT_EQ(unit, PNG_RESOLUTION_METER);
    png_destroy_read_struct(&png, &info, nullptr);
}

TEST(PngWriter, RefusesTextsOutsideTheRules)
{
    const auto ignore = [](std::span<const std::uint8_t>) {};
    // Six keywords break a rule each: empty, 80 bytes long, a space at the start, a space at the
    // end, two spaces in a row, and a control character. The seventh entry has a good keyword but
    // a zero byte in its text; the length 3 is given because a plain literal would end at that
    // byte.
    const PngText bad[] = {{"", "x"},           {std::string(80, 'k'), "x"}, {" lead", "x"},
                           {"trail ", "x"},     {"two  spaces", "x"},        {"del\x7F", "x"},
                           {"nul", {"a\0b", 3}}};
    for (const PngText& text : bad) {
        SCOPED_TRACE(text.keyword);
        PngWriteOptions options;
        options.texts = {text};
        EXPECT_THROW(PngWriter(ignore, 1, 1, options), EWriteError);
    }
    PngWriteOptions options;
    // 79 bytes is the longest keyword allowed, and an empty text is fine. The second keyword is
    // split because the escape \xDF would otherwise take the following "e" as another hex digit.
    options.texts = {{std::string(79, 'k'), ""},
                     {"Gr\xF6\xDF"
                      "e",
                      "x"}};
    EXPECT_NO_THROW(PngWriter(ignore, 1, 1, options));
}

TEST(PngWriter, AFailedWriteOfABandPassesThrough)
{
    // The second call gets the first band's chunk (the first one the
    // header); its error comes out of the row that finishes a later band or
    // out of Finish, and the writer takes nothing more.
    int calls = 0;
    const auto output = [&](std::span<const std::uint8_t>) {
        if (++calls == 2)
            throw EFCreateError("voll");
    };
    PngWriter writer(output, 300, 3000, PngWriteOptions{PngFilter::None, {}, 0, 4, nullptr});
    // 3000 rows of 901 bytes give about 2.7 million bytes, enough for several bands, so the
    // failing second call comes while rows are still being handed over or compressed.
    std::vector<std::uint32_t> row(300, 0x123456);
    bool thrown = false;
    try {
        for (int y = 0; y < 3000; ++y)
            writer.WriteRow(row);
        writer.Finish();
    } catch (const EFCreateError& e) {
        thrown = true;
        EXPECT_EQ(e.Message(), "voll");
    }
    EXPECT_TRUE(thrown);
    // The output fails only on its second call and would take bytes now, so the refusal has to be
    // remembered by the writer.
    EXPECT_THROW(writer.Finish(), EWriteError);
}

} // namespace
