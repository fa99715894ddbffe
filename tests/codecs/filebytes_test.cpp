/*
 * Loads files in two ways, by constructing a FileBytes and through the static Read, and expects
 * the same bytes and the same errors from both. ReadError turns a failure into its system error
 * number, so both ways can be checked against one list. Pipes need a second thread at the other
 * end while the file is being opened and read.
 */
#include "codecs/filebytes.h"

#include "codecs/file_errors.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <thread>

#include <sys/stat.h>

namespace {

using Bytes = std::vector<std::uint8_t>;

// The error number of what reading `path` throws; 0 when it throws nothing.
int ReadError(const std::string& path, std::uint64_t maxBytes, bool mapped)
{
    try {
        if (mapped)
            FileBytes file(path, maxBytes);
        else
            FileBytes::Read(path, maxBytes);
    } catch (const EFileReadError& e) {
        // Checked for every failure caught here, so the tests of error numbers cover the message
        // and its path too.
        EXPECT_EQ(e.Message(), "Datei " + path + " kann nicht geöffnet werden");
        return e.Code();
    }
    return 0;
}

TEST(FileBytes, ReadsAFileMappedOrIntoMemory)
{
    TempFolder folder;
    TempFolder::WriteText(folder.Path("bild.png"), "PNG bytes");
    // A mapping of length 0 is refused by the system, which makes the empty file a case of its
    // own: no bytes and no error.
    TempFolder::WriteText(folder.Path("leer.png"), "");
    const Bytes expected{'P', 'N', 'G', ' ', 'b', 'y', 't', 'e', 's'};
    // The limit is inclusive: nine bytes pass with a limit of 9.
    const FileBytes mapped(folder.Path("bild.png"), 9);
    EXPECT_EQ(Bytes(mapped.Bytes().begin(), mapped.Bytes().end()), expected);
    EXPECT_EQ(FileBytes::Read(folder.Path("bild.png"), 9), expected);
    EXPECT_TRUE(FileBytes(folder.Path("leer.png"), 9).Bytes().empty());
    EXPECT_TRUE(FileBytes::Read(folder.Path("leer.png"), 9).empty());
}

TEST(FileBytes, ReadsAPipeToItsEnd)
{
    TempFolder folder;
    const std::string path = folder.Path("rohr");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    // This is more than a pipe usually buffers, so the writer can finish only while the other side
    // is reading.
    const Bytes sent(200000, 0x5A); // several reads
    std::thread writer([&] {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(sent.data()), static_cast<std::streamsize>(sent.size()));
    });
    const FileBytes file(path, 1 << 20);
    writer.join();
    EXPECT_EQ(Bytes(file.Bytes().begin(), file.Bytes().end()), sent);
}

TEST(FileBytes, ErrorsCarryTheSystemsReason)
{
    TempFolder folder;
    TempFolder::WriteText(folder.Path("zehn"), "0123456789");
    std::filesystem::create_directory(folder.Path("ordner"));
    for (const bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "read");
        EXPECT_EQ(ReadError(folder.Path("fehlt"), 100, mapped), ENOENT);
        EXPECT_EQ(ReadError(folder.Path("ordner"), 100, mapped), EISDIR);
        EXPECT_EQ(ReadError(folder.Path("zehn"), 9, mapped), EFBIG);
        EXPECT_EQ(ReadError(folder.Path("zehn"), 10, mapped), 0);
    }
    try {
        FileBytes file(folder.Path("fehlt"), 1);
    } catch (const EFileReadError& e) {
        EXPECT_EQ(FileErrorReason(e), "No such file or directory");
    }
    // An error without a system error number gives its own message as the reason.
    EXPECT_EQ(FileErrorReason(EWriteError()), "Stream-Write-Fehler");
}

} // namespace
