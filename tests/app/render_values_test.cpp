#include "app/render_values.h"

#include "engine/exceptions.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Each value as four bytes, the lowest first.
std::vector<std::uint8_t> LittleEndian(const std::vector<std::int32_t>& values)
{
    std::vector<std::uint8_t> bytes;
    for (const std::int32_t value : values)
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> shift));
    return bytes;
}

TEST(ValueFile, HoldsTheRowsInOrderAsLittleEndianValues)
{
    // Rows short and long enough that the file is written in several pieces,
    // one of them longer than a piece by itself.
    const std::size_t pieceValues = ValueFile::kPieceBytes / 4;
    const std::size_t widths[] = {3, 0, 1000, pieceValues / 3 + 7, pieceValues + 5, 1, pieceValues - 2, 9};
    TempFolder folder;
    const std::string path = folder.Path("values.i32");
    std::vector<std::int32_t> all;
    {
        ValueFile file(path);
        std::int32_t next = static_cast<std::int32_t>(0x8000000Au);
        for (const std::size_t width : widths) {
            std::vector<std::int32_t> row(width);
            for (std::int32_t& v : row)
                v = next = static_cast<std::int32_t>(static_cast<std::uint32_t>(next) * 2654435761u + 1);
            file.Row(row);
            all.insert(all.end(), row.begin(), row.end());
        }
        file.Commit();
    }
    EXPECT_EQ(TempFolder::Read(path), LittleEndian(all));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"values.i32"});
}

TEST(ValueFile, AFailedWriteIsReportedWhereItHappens)
{
    // A full device takes nothing: a row that fills a piece fails at once,
    // rows held back fail when the file is put in place.
    const std::vector<std::int32_t> small(10, 1), piece(ValueFile::kPieceBytes / 4, 2);
    {
        ValueFile file("/dev/full");
        file.Row(small);
        EXPECT_THROW(file.Commit(), EWriteError);
    }
    {
        ValueFile file("/dev/full");
        EXPECT_THROW(file.Row(piece), EWriteError);
    }
}

} // namespace
