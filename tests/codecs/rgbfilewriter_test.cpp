/*
 * Checks RgbFileWriter, which writes rows of 0xRRGGBB pixels to a BMP or PNG file on disk. Most
 * tests run once for each type and place an earlier file at the target path to see when it is
 * replaced. That happens only after all rows have been given and Finish has succeeded; otherwise
 * the earlier content stays. Sizes are checked first, so a refused one leaves the folder empty.
 */
#include "codecs/rgbfilewriter.h"

#include "codecs/bmpfile.h"
#include "engine/exceptions.h"
#include "support/png_reader.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

const ImageFileType kTypes[] = {ImageFileType::Bmp, ImageFileType::Png};

// Brings both formats to one list of pixels, row by row from the top, so the tests can compare
// them with the same expected values. An unreadable PNG gives an empty list, which then fails the
// comparison.
std::vector<std::uint32_t> Decoded(ImageFileType type, const Bytes& file)
{
    if (type == ImageFileType::Png) {
        const std::optional<ReadPng> png = ReadPngBytes(file);
        return png ? png->pixels : std::vector<std::uint32_t>{};
    }
    const BmpBitmap bmp = DecodeBmp(file);
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x)
            pixels.push_back(bmp.PixelRgb(x, y));
    return pixels;
}

TEST(RgbFileWriter, BmpAndPngFilesHoldTheRowsGiven)
{
    // Five pixels make 15 bytes in a 24-bit BMP row, which the format pads to 16, so wrong padding
    // would shift the later rows.
    constexpr int kWidth = 5;
    constexpr int kHeight = 3;
    std::vector<std::uint32_t> pixels;
    // The product is formed before the mask. The largest, 14 * 0x0B1D07, still fits in 24 bits, so
    // all 15 pixels differ.
    for (int i = 0; i < kWidth * kHeight; ++i)
        pixels.push_back(static_cast<std::uint32_t>(i) * 0x0B1D07u & 0xFFFFFFu);
    TempFolder folder;
    for (const ImageFileType type : kTypes) {
        const std::string path = folder.Path(type == ImageFileType::Png ? "bild.png" : "bild.bmp");
        SCOPED_TRACE(path);
        TempFolder::WriteText(path, "earlier");
        RgbFileWriter writer(path, type, kWidth, kHeight);
        for (int y = 0; y < kHeight; ++y)
            writer.WriteRow(std::span(pixels).subspan(static_cast<std::size_t>(y) * kWidth, kWidth));
        writer.Finish();
        EXPECT_EQ(Decoded(type, TempFolder::Read(path)), pixels);
    }
    // No other name may be left in the folder, such as that of a temporary file.
    EXPECT_EQ(folder.Names(), (std::vector<std::string>{"bild.bmp", "bild.png"}));
}

TEST(RgbFileWriter, AZeroSideGivesAnEmptyFile)
{
    TempFolder folder;
    for (const ImageFileType type : kTypes) {
        // Unlike PngWriter, which refuses a side of 0, this writer accepts it. With 0 x 4 the loop
        // below still hands over four empty rows; with 4 x 0 it hands over none.
        for (const auto& size : {std::pair{0, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<int>(type) << ": " << size.first << " x " << size.second);
            const std::string path = folder.Path("leer");
            // The old content makes sure that the emptiness comes from the writer and not from a
            // file that was empty before.
            TempFolder::WriteText(path, "earlier");
            RgbFileWriter writer(path, type, size.first, size.second);
            for (int y = 0; y < size.second; ++y)
                writer.WriteRow({});
            writer.Finish();
            EXPECT_TRUE(TempFolder::Read(path).empty());
        }
    }
}

TEST(RgbFileWriter, AnUnfinishedFileLeavesTheEarlierOne)
{
    TempFolder folder;
    for (const ImageFileType type : kTypes) {
        SCOPED_TRACE(static_cast<int>(type));
        const std::string path = folder.Path("alt");
        TempFolder::WriteText(path, "earlier");
        {
            // The inner blocks end each writer's life before the folder is looked at. The first
            // writer fails in Finish, the second is destroyed without it, and both must clean up
            // after themselves.
            RgbFileWriter writer(path, type, 2, 2);
            writer.WriteRow(std::vector<std::uint32_t>(2));
            EXPECT_THROW(writer.Finish(), EWriteError); // a row is missing
        }
        {
            RgbFileWriter writer(path, type, 2, 2);
            writer.WriteRow(std::vector<std::uint32_t>(2));
        }
        EXPECT_EQ(TempFolder::Read(path), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
        EXPECT_EQ(folder.Names(), std::vector<std::string>{"alt"});
    }
}

TEST(RgbFileWriter, RefusesSizesBeyondTheBoundsBeforeCreatingAFile)
{
    // At 3 bytes a pixel this BMP needs 3221225472 bytes of pixels, which is still below the
    // 32-bit limit of 4294967295.
    EXPECT_TRUE(RgbFileSizeAcceptable(ImageFileType::Bmp, 32768, 32768));
    EXPECT_TRUE(RgbFileSizeAcceptable(ImageFileType::Png, 32768, 32768));
    EXPECT_TRUE(RgbFileSizeAcceptable(ImageFileType::Png, 0, 0));
    // Posters: PNG up to 100000 pixels a side, BMP as far as its 32-bit size field goes.
    EXPECT_TRUE(RgbFileSizeAcceptable(ImageFileType::Png, 100000, 100000));
    // A row takes 300000 bytes. 14316 rows make 4294800000, which fits with the headers; 14317
    // rows make 4295100000, which is too much.
    EXPECT_TRUE(RgbFileSizeAcceptable(ImageFileType::Bmp, 100000, 14316));
    EXPECT_FALSE(RgbFileSizeAcceptable(ImageFileType::Bmp, 100000, 14317));
    // Dots per inch divided by 0.0254 and rounded to the nearest whole number: 72 gives 2834.65
    // and so 2835, while 1 gives 39.37 and so 39.
    EXPECT_EQ(PixelsPerMetre(300), 11811u);
    EXPECT_EQ(PixelsPerMetre(72), 2835u);
    EXPECT_EQ(PixelsPerMetre(1), 39u);
    TempFolder folder;
    for (const ImageFileType type : kTypes) {
        for (const auto& size : {std::pair{100001, 1}, std::pair{1, 100001}, std::pair{-1, 1}}) {
            SCOPED_TRACE(testing::Message()
                         << static_cast<int>(type) << ": " << size.first << " x " << size.second);
            EXPECT_FALSE(RgbFileSizeAcceptable(type, size.first, size.second));
            // The constructor must refuse what RgbFileSizeAcceptable refuses, so a caller can ask
            // beforehand and get the same answer.
            EXPECT_THROW(RgbFileWriter(folder.Path("x"), type, size.first, size.second), EInvalidGraphic);
        }
    }
    EXPECT_TRUE(folder.Names().empty());
}

TEST(RgbFileWriter, ReportsAFileThatCannotBeCreated)
{
    TempFolder folder;
    // The subfolder doesn't exist, so creating the file fails. The error has to come from the
    // constructor, before any row is given, and must name the full path.
    const std::string path = folder.Path("fehlt/bild.png");
    try {
        RgbFileWriter writer(path, ImageFileType::Png, 1, 1);
        ADD_FAILURE() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Datei " + path + " kann nicht erstellt werden");
    }
}

} // namespace
