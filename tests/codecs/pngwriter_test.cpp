#include "codecs/pngwriter.h"

#include "support/png_reader.h"
#include "engine/exceptions.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// A colour of its own for every pixel, with the high byte set (it is ignored).
std::uint32_t Colour(int x, int y)
{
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
                ++calls;
            },
            width, height, filter);
        std::vector<std::uint32_t> expected;
        for (int y = 0; y < height; ++y) {
            std::vector<std::uint32_t> row;
            for (int x = 0; x < width; ++x)
                row.push_back(Colour(x, y));
            writer.WriteRow(row);
            for (std::uint32_t c : row)
                expected.push_back(c & 0xFFFFFF);
        }
        writer.Finish();

        // 8 bits, colour type 2 (RGB), not interlaced.
        ASSERT_GE(file.size(), 33u);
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
    bool fail = false;
    const auto output = [&](std::span<const std::uint8_t>) {
        if (fail)
            throw EFCreateError("Datei x.png kann nicht erstellt werden");
    };
    fail = true;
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
    EXPECT_THROW(writer.Finish(), EWriteError);
}

TEST(PngWriter, RefusesSidesOutsideTheBoundsAndWrongRows)
{
    const auto ignore = [](std::span<const std::uint8_t>) {};
    for (const auto& size : {std::pair{0, 1}, std::pair{1, 0}, std::pair{100001, 1}, std::pair{1, 100001}}) {
        SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
        EXPECT_THROW(PngWriter(ignore, size.first, size.second), EInvalidGraphic);
    }
    PngWriter writer(ignore, 2, 2);
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(1)), EWriteError);
    writer.WriteRow(std::vector<std::uint32_t>(2));
    EXPECT_THROW(writer.Finish(), EWriteError); // a row is missing
    writer.WriteRow(std::vector<std::uint32_t>(2));
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(2)), EWriteError);
    writer.Finish();
}

} // namespace
