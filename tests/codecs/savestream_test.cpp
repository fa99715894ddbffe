#include "codecs/savestream.h"

#include "codecs/temp_folder.h"
#include "engine/exceptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(SaveStream, AppendsAndPlacesBytesAndShowsThemOnlyAfterCommit)
{
    TempFolder folder;
    const std::string path = folder.Path("bild.bmp");
    SaveStream file(path);
    file.Write(Bytes{'B', 'M'});
    file.WriteAt(6, Bytes{1, 2});
    file.Write(Bytes{3}); // after the appended bytes, not after the placed ones
    EXPECT_FALSE(std::filesystem::exists(path));
    file.Commit();
    EXPECT_EQ(TempFolder::Read(path), (Bytes{'B', 'M', 3, 0, 0, 0, 1, 2}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"bild.bmp"});
}

TEST(SaveStream, PlacesBytesBeyondFourGiB)
{
    // A sparse file: the gap takes no space on the disk.
    TempFolder folder;
    const std::string path = folder.Path("gross.bmp");
    constexpr std::uint64_t kOffset = (std::uint64_t{5} << 30) + 3;
    SaveStream file(path);
    file.WriteAt(kOffset, Bytes{0xAB});
    file.Commit();
    EXPECT_EQ(std::filesystem::file_size(path), kOffset + 1);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kOffset));
    EXPECT_EQ(in.get(), 0xAB);
}

TEST(SaveStream, AnAbandonedStreamLeavesTheEarlierFile)
{
    TempFolder folder;
    const std::string path = folder.Path("alt.png");
    TempFolder::WriteText(path, "earlier");
    {
        SaveStream file(path);
        file.Write(Bytes(100, 0x55));
    }
    EXPECT_EQ(TempFolder::Read(path), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"alt.png"});
}

TEST(SaveStream, WritesAPipeDirectlyAndLeavesItAPipe)
{
    TempFolder folder;
    const std::string path = folder.Path("rohr");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] { received = TempFolder::Read(path); });
    {
        SaveStream file(path);
        file.Write(Bytes{4, 5, 6});
        EXPECT_THROW(file.WriteAt(0, Bytes{7}), EWriteError);
        file.Commit();
    }
    // Should the stream not have opened the pipe, the reader still waits for
    // a writer: this one lets it end.
    const int release = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
    if (release >= 0)
        ::close(release);
    reader.join();
    EXPECT_EQ(received, (Bytes{4, 5, 6}));
    EXPECT_TRUE(std::filesystem::is_fifo(path));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"rohr"});
}

} // namespace
