#include "codecs/savestream.h"

#include "codecs/file_errors.h"
#include "codecs/temporaryfiles.h"

#include <cerrno>
#include <limits>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "file offsets beyond 4 GiB need a 64-bit off_t");

namespace {

// Bytes written after which the system is asked to start writing them to
// the disk (without waiting): the data then goes out while the drawing goes
// on, and Commit's sync waits for the last part only.
constexpr std::uint64_t kWritebackBytes = std::uint64_t{1} << 20;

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
// with `mode` less the umask and listed in TemporaryFiles; -1 (errno set)
// when none can be made.
int CreateTemporary(const std::string& target, mode_t mode, std::string& name)
{
    const auto lock = TemporaryFiles::Lock();
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device entropy;
    std::mt19937 generator(entropy());
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    for (int attempt = 0; attempt < kMaxTemporaryNames; ++attempt) {
        name = target + '.';
        for (int i = 0; i < 6; ++i)
            name += kLetters[pick(generator)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0)
            TemporaryFiles::Add(name);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Removes the temporary file and drops it from the list.
void RemoveTemporary(const std::string& name)
{
    const auto lock = TemporaryFiles::Lock();
    ::unlink(name.c_str());
    TemporaryFiles::Drop(name);
}

// Puts the temporary file in the target's place; false (errno set) when it fails.
bool RenameTemporary(const std::string& name, const std::string& target)
{
    const auto lock = TemporaryFiles::Lock();
    if (::rename(name.c_str(), target.c_str()) != 0)
        return false;
    TemporaryFiles::Drop(name);
    return true;
}

} // namespace

SaveStream::SaveStream(const std::string& path)
{
    const auto cannotCreate = [&path](int code) { return ESaveCreateError(path, code); };
    struct stat existing {};
    bool exists = ::stat(path.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode))
        throw cannotCreate(EISDIR);
    if (exists && ::access(path.c_str(), W_OK) != 0)
        throw cannotCreate(errno);
    // Opened by its own name: a link such as /dev/stdout may lead to a pipe
    // that has no name to find by reading the links.
    if (exists && !S_ISREG(existing.st_mode)) {
        m_fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (m_fd < 0)
            throw cannotCreate(errno);
        return;
    }

    m_target = FinalTarget(path);
    exists = ::stat(m_target.c_str(), &existing) == 0;
    if (exists && !S_ISREG(existing.st_mode))
        throw cannotCreate(S_ISDIR(existing.st_mode) ? EISDIR : EINVAL);
    if (exists && ::access(m_target.c_str(), W_OK) != 0)
        throw cannotCreate(errno);

    // Replacing a file, the temporary one starts private and then takes the
    // earlier file's permission bits (where the file system keeps any), so no
    // one can open it who could not read the earlier file.
    m_fd = CreateTemporary(m_target, exists ? 0600 : 0666, m_temporary);
    if (m_fd < 0) {
        const int code = errno;
        m_temporary.clear();
        throw cannotCreate(code);
    }
    if (exists)
        ::fchmod(m_fd, existing.st_mode & 0777);
}

SaveStream::SaveStream(StandardOutput) : m_fd(STDOUT_FILENO), m_ownsFd(false) {}

SaveStream::~SaveStream()
{
    if (m_fd >= 0 && m_ownsFd)
        ::close(m_fd);
    if (m_fd >= 0 && !m_temporary.empty())
        RemoveTemporary(m_temporary);
}

void SaveStream::Write(std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        if (m_fd < 0)
            throw ESaveWriteError(EBADF);
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw ESaveWriteError(written < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        Written(static_cast<std::uint64_t>(written));
    }
}

void SaveStream::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes)
{
    while (!bytes.empty()) {
        if (m_fd < 0 || m_temporary.empty())
            throw ESaveWriteError(ESPIPE);
        if (offset > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()) - bytes.size())
            throw ESaveWriteError(EFBIG);
        const ssize_t written = ::pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw ESaveWriteError(written < 0 ? errno : ENOSPC);
        bytes = bytes.subspan(static_cast<std::size_t>(written));
        offset += static_cast<std::uint64_t>(written);
        Written(static_cast<std::uint64_t>(written));
    }
}

void SaveStream::Written(std::uint64_t bytes)
{
    m_unstarted += bytes;
    if (m_temporary.empty() || m_unstarted < kWritebackBytes)
        return;
    m_unstarted = 0;
#if defined(__linux__)
    // The whole file: its pages already on their way are passed over. A
    // failure here changes nothing; Commit's sync reports what matters.
    ::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
#endif
}

void SaveStream::Commit()
{
    if (m_fd < 0)
        throw ESaveWriteError(EBADF);
    const int fd = m_fd;
    m_fd = -1;
    if (!m_ownsFd)
        return;
    if (m_temporary.empty()) {
        if (::close(fd) != 0)
            throw ESaveWriteError(errno);
        return;
    }
    // The data reaches the disk before it replaces the target.
    int code = ::fdatasync(fd) == 0 ? 0 : errno;
    if (::close(fd) != 0 && code == 0)
        code = errno;
    if (code == 0 && !RenameTemporary(m_temporary, m_target))
        code = errno;
    if (code != 0) {
        RemoveTemporary(m_temporary);
        throw ESaveWriteError(code);
    }
}
