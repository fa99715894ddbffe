#include "codecs/bmprowwriter.h"

#include "codecs/bmpfile.h"
#include "codecs/savestream.h"
#include "support/temp_folder.h"
#include "engine/exceptions.h"

#include <gtest/gtest.h>

namespace {

// A colour of its own for every pixel, with the high byte set (it is ignored).
std::uint32_t Colour(int x, int y)
{
    return 0xFF000000u | static_cast<std::uint32_t>(x * 0x10305 + y * 0x70B00 + 0x123456) % 0x1000000u;
}

TEST(BmpRowWriter, WritesTheBytesOfTheWholeFileCodec)
{
    // Widths 1 to 5 need each amount of row padding.
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 1}, {5, 4}};
    for (const auto& size : sizes) {
        const int width = size[0];
        const int height = size[1];
        SCOPED_TRACE(testing::Message() << width << " x " << height);
        BmpBitmap bitmap = MakeBmpBitmap(width, height, 24);
        TempFolder folder;
        const std::string path = folder.Path("zeilen.bmp");
        {
            SaveStream file(path);
            BmpRowWriter writer(file, width, height);
            for (int y = 0; y < height; ++y) {
                std::vector<std::uint32_t> row;
                for (int x = 0; x < width; ++x) {
                    row.push_back(Colour(x, y));
                    bitmap.SetPixelRgb(x, y, Colour(x, y) & 0xFFFFFF);
                }
                writer.WriteRow(row);
            }
            EXPECT_EQ(writer.RowsWritten(), height);
            file.Commit();
        }
        const std::vector<std::uint8_t> expected = EncodeBmp(bitmap);
        EXPECT_EQ(TempFolder::Read(path), expected);
        EXPECT_EQ(Bmp24FileSize(width, height), expected.size());
    }
}

TEST(BmpRowWriter, SizesOfTheLargestPicturesFitTheHeader)
{
    // 32768 x 32768: rows of 98304 bytes, 3 GiB of rows, beyond 31 bits.
    EXPECT_EQ(Bmp24FileSize(32768, 32768), 54u + 98304u * 32768u);
    EXPECT_LE(Bmp24FileSize(32768, 32768), kMaxBmpFileSize);
    EXPECT_GT(Bmp24FileSize(32768, 32768), std::uint64_t{0x7FFFFFFF});
}

TEST(BmpRowWriter, RefusesSidesOutsideTheBoundsAndWrongRows)
{
    TempFolder folder;
    SaveStream file(folder.Path("falsch.bmp"));
    for (const auto& size : {std::pair{0, 1}, std::pair{1, 0}, std::pair{100001, 1}, std::pair{1, 100001}}) {
        SCOPED_TRACE(testing::Message() << size.first << " x " << size.second);
        EXPECT_THROW(BmpRowWriter(file, size.first, size.second), EInvalidGraphic);
    }
    BmpRowWriter writer(file, 2, 1);
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(3)), EWriteError);
    writer.WriteRow(std::vector<std::uint32_t>(2));
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(2)), EWriteError);
}

} // namespace
