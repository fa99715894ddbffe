/*
 * Checks the save stream against real files, links, devices and pipes, with a fresh folder for
 * each test. Save runs the normal order of construct, write, commit; Read and Names then show what
 * lies under the target name and whether a temporary file stayed behind. Tests that need the steps
 * apart drive the stream themselves, to see the state before a commit, after a failure or without
 * a commit.
 */
#include "codecs/savestream.h"

#include "codecs/file_errors.h"
#include "engine/exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class SaveStreamTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so it needs a writable string, which afterwards holds
        // the folder's real name.
        std::string pattern = (fs::temp_directory_path() / "kelmaro-savefile-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_dir = pattern;
    }
    void TearDown() override
    {
        // The owner's rights come back first, because a test may end with the folder still
        // read-only, and its entries could then not be removed. Errors go into a variable instead
        // of being thrown from the clean-up.
        std::error_code ignored;
        fs::permissions(m_dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(m_dir, ignored);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // A whole file in one piece.
    static void Save(const std::string& path, std::span<const std::uint8_t> bytes)
    {
        SaveStream file(path);
        file.Write(bytes);
        file.Commit();
    }

    static Bytes Read(const std::string& path)
    {
        // A missing file yields no bytes rather than an error. On a pipe this waits for a writer
        // and returns once the last one has closed.
        std::ifstream in(path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // The names in the folder: a save leaves no temporary file behind.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        // The iterator gives the names in no fixed order, hence the sort below, and it does not
        // enter subfolders.
        for (const auto& entry : fs::directory_iterator(m_dir))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_dir;
};

TEST_F(SaveStreamTest, WritesANewFileWithTheUmasksMode)
{
    const Bytes bytes{'B', 'M', 0, 1, 2, 0xFF};
    Save(Path("neu.bmp"), bytes);
    EXPECT_EQ(Read(Path("neu.bmp")), bytes);
    EXPECT_EQ(Names(), std::vector<std::string>{"neu.bmp"});

    // The mask can be read only by setting it, so it is put back at once. With a mask of 022 the
    // expected mode is 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(Path("neu.bmp").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(SaveStreamTest, ReplacesAnEarlierFileAndKeepsItsMode)
{
    const std::string path = Path("alt.bmp");
    std::ofstream(path) << "a longer earlier content";
    // 0640 differs from the 0644 a new file would get under a mask of 022, so a mode that was not
    // carried over shows up.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const Bytes bytes{1, 2, 3};
    Save(path, bytes);
    EXPECT_EQ(Read(path), bytes);
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Names(), std::vector<std::string>{"alt.bmp"});
}

TEST_F(SaveStreamTest, NoBytesGiveAnEmptyFile)
{
    const std::string path = Path("leer.bmp");
    std::ofstream(path) << "earlier";
    Save(path, {});
    EXPECT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
}

TEST_F(SaveStreamTest, ReplacesTheTargetOfALinkAndKeepsTheLink)
{
    fs::create_directory(m_dir / "bilder");
    std::ofstream(Path("bilder/ziel.bmp")) << "earlier";
    fs::create_symlink("bilder/ziel.bmp", m_dir / "verweis.bmp");
    const Bytes bytes{7, 8};
    Save(Path("verweis.bmp"), bytes);
    EXPECT_TRUE(fs::is_symlink(m_dir / "verweis.bmp"));
    EXPECT_EQ(Read(Path("bilder/ziel.bmp")), bytes);
    EXPECT_EQ(Names(), (std::vector<std::string>{"bilder", "verweis.bmp"}));
}

TEST_F(SaveStreamTest, RefusesWhatCannotBeCreated)
{
    fs::create_directory(m_dir / "ordner.bmp");
    for (const std::string& path : {Path("fehlt/x.bmp"), Path("ordner.bmp")}) {
        SCOPED_TRACE(path);
        try {
            Save(path, Bytes{1});
            ADD_FAILURE() << "no error";
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message(), "Datei " + path + " kann nicht erstellt werden");
        }
    }
    EXPECT_EQ(Names(), std::vector<std::string>{"ordner.bmp"});
}

TEST_F(SaveStreamTest, ErrorsCarryTheSystemsReason)
{
    fs::create_directory(m_dir / "ordner.bmp");
    for (const auto& [path, code] :
         {std::pair{Path("fehlt/x.bmp"), ENOENT}, std::pair{Path("ordner.bmp"), EISDIR}}) {
        SCOPED_TRACE(path);
        try {
            SaveStream file(path);
            ADD_FAILURE() << "no error";
        } catch (const ESaveCreateError& e) {
            EXPECT_EQ(e.Code(), code);
            EXPECT_EQ(FileErrorReason(e), code == ENOENT ? "No such file or directory" : "Is a directory");
        }
    }
    // A write beyond the device's room.
    SaveStream full("/dev/full");
    // Writes to /dev/full fail with ENOSPC. The stream writes straight into such a device, so the
    // error already comes from Write, not from Commit.
    EXPECT_TRUE(full.Direct());
    try {
        full.Write(Bytes{1});
        ADD_FAILURE() << "no error";
    } catch (const ESaveWriteError& e) {
        EXPECT_EQ(e.Code(), ENOSPC);
        EXPECT_EQ(e.Message(), "Stream-Write-Fehler");
        EXPECT_EQ(FileErrorReason(e), "No space left on device");
    }
    SaveStream file(Path("neu.bmp"));
    EXPECT_FALSE(file.Direct());
}

TEST_F(SaveStreamTest, AFailedWriteKeepsTheEarlierFile)
{
    const std::string path = Path("alt.bmp");
    std::ofstream(path) << "earlier";

    // A file-size limit below the new file's size makes the write fail as a
    // full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit the system sends SIGXFSZ, which by default ends the process; with the signal
    // ignored, the write fails with EFBIG instead. Just the soft limit is lowered, so it can be
    // raised again without special rights.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // The flag is checked after the limit is lifted, because the limit holds for the whole
    // process. Catching everything lets control reach the restoring lines.
    bool writeError = false;
    try {
        Save(path, Bytes(10000, 0x55));
    } catch (const EWriteError& e) {
        writeError = true;
        EXPECT_EQ(e.Message(), "Stream-Write-Fehler");
        EXPECT_EQ(FileErrorReason(e), "File too large");
    } catch (...) {
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(writeError);
    EXPECT_EQ(Read(path), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(Names(), std::vector<std::string>{"alt.bmp"});
}

TEST_F(SaveStreamTest, AReadOnlyFolderKeepsTheEarlierFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into read-only folders";
    const std::string path = Path("alt.bmp");
    std::ofstream(path) << "earlier";
    // The file itself stays writable, but no new name can be created in a folder without write
    // permission, and that makes the save fail.
    fs::permissions(m_dir, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_THROW(Save(path, Bytes{1, 2}), EFCreateError);
    fs::permissions(m_dir, fs::perms::owner_all);
    EXPECT_EQ(Read(path), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
}

TEST_F(SaveStreamTest, AppendsAndPlacesBytesAndShowsThemOnlyAfterCommit)
{
    const std::string path = Path("bild.bmp");
    SaveStream file(path);
    file.Write(Bytes{'B', 'M'});
    file.WriteAt(6, Bytes{1, 2});
    file.Write(Bytes{3}); // after the appended bytes, not after the placed ones
    EXPECT_FALSE(std::filesystem::exists(path));
    file.Commit();
    // The first Write fills bytes 0 and 1, WriteAt fills 6 and 7 without moving the append
    // position, and the second Write fills 2. Bytes 3 to 5 were not written and read as zero.
    EXPECT_EQ(Read(path), (Bytes{'B', 'M', 3, 0, 0, 0, 1, 2}));
    EXPECT_EQ(Names(), std::vector<std::string>{"bild.bmp"});
}

TEST_F(SaveStreamTest, PlacesBytesBeyondFourGiB)
{
    // A sparse file: the gap takes no space on the disk.
    const std::string path = Path("gross.bmp");
    // Widened before the shift, since 5 << 30 does not fit a 32-bit int. The value is 5368709123;
    // cut to 32 bits it would be 1073741827.
    constexpr std::uint64_t kOffset = (std::uint64_t{5} << 30) + 3;
    SaveStream file(path);
    file.WriteAt(kOffset, Bytes{0xAB});
    file.Commit();
    EXPECT_EQ(std::filesystem::file_size(path), kOffset + 1);
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(kOffset));
    EXPECT_EQ(in.get(), 0xAB);
}

TEST_F(SaveStreamTest, AnAbandonedStreamLeavesTheEarlierFile)
{
    const std::string path = Path("alt.png");
    std::ofstream(path) << "earlier";
    {
        // The end of this scope destroys the stream without a Commit, which must drop the 100
        // bytes and the temporary file.
        SaveStream file(path);
        file.Write(Bytes(100, 0x55));
    }
    EXPECT_EQ(Read(path), (Bytes{'e', 'a', 'r', 'l', 'i', 'e', 'r'}));
    EXPECT_EQ(Names(), std::vector<std::string>{"alt.png"});
}

TEST_F(SaveStreamTest, WritesAPipeDirectlyAndLeavesItAPipe)
{
    const std::string path = Path("rohr");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    fs::create_symlink("rohr", m_dir / "verweis");
    Bytes received;
    // Opening a pipe for writing waits for a reader, so the reader needs a thread of its own.
    std::thread reader([&] { received = Read(path); });
    {
        SaveStream file(Path("verweis"));
        file.Write(Bytes{4, 5, 6});
        // A pipe has no positions to write at. The refusal leaves the stream usable: Commit still
        // succeeds and the 7 does not arrive.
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
    EXPECT_TRUE(fs::is_fifo(path));
    EXPECT_TRUE(fs::is_symlink(m_dir / "verweis"));
    EXPECT_EQ(Names(), (std::vector<std::string>{"rohr", "verweis"}));
}

} // namespace
