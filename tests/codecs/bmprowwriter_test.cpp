/*
 * Streams 24-bit BMP files row by row through a SaveStream and compares the bytes with what the
 * whole-file codec encodes or decodes. Colour feeds both sides, so a row, column or channel in the
 * wrong place shows as a wrong value. A writer needs an open stream, takes one WriteRow call per
 * row from y = 0 downwards, and Commit follows the last row. The stream must be closed before the
 * output is read back.
 */
#include "codecs/bmprowwriter.h"

#include "codecs/bmpfile.h"
#include "codecs/savestream.h"
#include "engine/exceptions.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <thread>

#include <sys/stat.h>

namespace {

// A colour of its own for every pixel, with the high byte set (it is ignored).
std::uint32_t Colour(int x, int y)
{
    // The remainder keeps the sum within 24 bits, so it cannot disturb the high byte: Colour(1, 0)
    // is 0x123456 + 0x10305 = 0x13375B, returned as 0xFF13375B.
    return 0xFF000000u | static_cast<std::uint32_t>(x * 0x10305 + y * 0x70B00 + 0x123456) % 0x1000000u;
}

TEST(BmpRowWriter, WritesTheBytesOfTheWholeFileCodec)
{
    // Widths 1 to 5 need each amount of row padding.
    const int sizes[][2] = {{1, 1}, {2, 3}, {3, 2}, {4, 1}, {5, 4}};
    // Rows of 3, 6, 9, 12 and 15 bytes take 1, 2, 3, 0 and 1 bytes of padding to reach a multiple
    // of four.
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
    // The size is 3,221,225,526 bytes, still below 2^32, so the unsigned product in the
    // expectation above does not wrap.
    EXPECT_LE(Bmp24FileSize(32768, 32768), kMaxBmpFileSize);
    EXPECT_GT(Bmp24FileSize(32768, 32768), std::uint64_t{0x7FFFFFFF});
}

TEST(BmpRowWriter, StatesTheResolutionAndWritesAPipeTopDown)
{
    // 3 x 2 pixels at 11811 pixels per metre, into a file and through a pipe.
    TempFolder folder;
    const std::string path = folder.Path("zeilen.bmp");
    const std::string pipe = folder.Path("rohr");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::vector<std::uint8_t> piped;
    // The reader runs in its own thread because opening one end of a pipe normally waits for the
    // other end.
    std::thread reader([&] { piped = TempFolder::Read(pipe); });
    const auto write = [](SaveStream& file) {
        BmpRowWriter writer(file, 3, 2, 11811);
        for (int y = 0; y < 2; ++y)
            writer.WriteRow(std::vector<std::uint32_t>{Colour(0, y), Colour(1, y), Colour(2, y)});
        file.Commit();
    };
    {
        SaveStream file(path);
        write(file);
    }
    {
        SaveStream file(pipe);
        ASSERT_TRUE(file.Direct());
        write(file);
    }
    // The read ends once the stream in the block above is closed, and only after the join may this
    // thread look at piped.
    reader.join();
    const std::vector<std::uint8_t> stored = TempFolder::Read(path);
    ASSERT_EQ(stored.size(), 54u + 2 * 12);
    ASSERT_EQ(piped.size(), stored.size());
    // Both resolutions 11811 (0x2E23); heights 2 and -2; the rows in the other order.
    for (const std::size_t at : {38u, 42u})
        EXPECT_EQ(std::vector<std::uint8_t>(stored.begin() + at, stored.begin() + at + 4),
                  (std::vector<std::uint8_t>{0x23, 0x2E, 0, 0}));
    EXPECT_EQ(stored[22], 2);
    // The height -2 is stored as FE FF FF FF, lowest byte first.
    EXPECT_EQ(piped[22], 0xFE);
    // The first row in the pipe, bytes 54 to 65, is the last row in the file, which stores its
    // rows bottom-up.
    EXPECT_EQ(std::vector<std::uint8_t>(piped.begin() + 54, piped.begin() + 66),
              std::vector<std::uint8_t>(stored.begin() + 66, stored.end()));
    for (const auto& bytes : {stored, piped}) {
        const BmpBitmap bitmap = DecodeBmp(bytes);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(bitmap.PixelRgb(x, y), Colour(x, y) & 0xFFFFFF);
    }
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
    // The refused row of three pixels does not count, so the single row of this picture can still
    // be written; the one after it is too many.
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(3)), EWriteError);
    writer.WriteRow(std::vector<std::uint32_t>(2));
    EXPECT_THROW(writer.WriteRow(std::vector<std::uint32_t>(2)), EWriteError);
}

} // namespace
