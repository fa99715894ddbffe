#include "codecs/savefile.h"

#include "engine/exceptions.h"

#include <cerrno>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Links followed at most: a longer chain is taken as a loop, and the link
// itself is replaced.
constexpr int kMaxLinkDepth = 128;
constexpr int kMaxTemporaryNames = 100;

// The file a save replaces: `path`, or the file its chain of symbolic links ends at.
std::string FinalTarget(const std::string& path)
{
    std::string current = path;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return current;
        std::string target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 4096) + 1, '\0');
        const ssize_t length = ::readlink(current.c_str(), target.data(), target.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= target.size())
            return current;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/') {
            const std::size_t slash = current.rfind('/');
            if (slash != std::string::npos)
                target.insert(0, current, 0, slash + 1);
        }
        current = std::move(target);
    }
    return path;
}

// A new empty file beside `target` with a name of its own, opened for writing
// with `mode` less the umask; -1 when none can be made.
int CreateTemporary(const std::string& target, mode_t mode, std::string& name)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::mt19937 generator(entropy());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
        name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(generator)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

void SaveBytesToFile(const std::string& path, std::span<const std::uint8_t> bytes)
{
    const EFCreateError cannotCreate("Datei " + path + " kann nicht erstellt werden");
    const std::string target = FinalTarget(path);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && (S_ISDIR(existing.st_mode) || ::access(target.c_str(), W_OK) != 0))
        throw cannotCreate;

    // Replacing a file, the temporary one starts private and then takes the
    // earlier file's permission bits (where the file system keeps any), so no
    // one can open it who could not read the earlier file.
    std::string temporary;
    const int fd = CreateTemporary(target, exists ? 0600 : 0666, temporary);
    if (fd < 0)
        throw cannotCreate;
    if (exists)
        ::fchmod(fd, existing.st_mode & 0777);
    // The data reaches the disk before it replaces the target.
    const bool written = WriteAll(fd, bytes) && ::fdatasync(fd) == 0;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        throw EWriteError();
    }
}
