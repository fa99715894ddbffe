/*
 * Opens a path, checks with fstat what was opened, and offers the contents either as a read-only
 * mapping or as a buffer filled by read(). The constructor prefers the mapping and falls back to
 * ReadToEnd where the file is not regular or mmap fails. Read goes straight to ReadToEnd, because
 * its caller gets the vector itself, moved out. Either way m_data and m_size describe the bytes,
 * and the destructor unmaps only if m_mapping is set.
 */
#include "codecs/filebytes.h"

#include "codecs/file_errors.h"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Closes the descriptor on every way out; moved, never copied.
struct Descriptor {
    int fd;
    explicit Descriptor(int descriptor) : fd(descriptor) {}
    Descriptor(Descriptor&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// Opens the file for reading and tells what it is; a folder is an error.
Descriptor OpenForReading(const std::string& path, struct stat& info)
{
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (file.fd < 0)
        throw EFileReadError(path, errno);
    if (::fstat(file.fd, &info) != 0)
        throw EFileReadError(path, errno);
    // open() with O_RDONLY succeeds on a folder, so it has to be refused here.
    if (S_ISDIR(info.st_mode))
        throw EFileReadError(path, EISDIR);
    return file;
}

} // namespace

FileBytes::FileBytes(const std::string& path, std::uint64_t maxBytes)
{
    struct stat info {};
    const Descriptor file = OpenForReading(path, info);
    if (!S_ISREG(info.st_mode)) {
        ReadToEnd(file.fd, path, maxBytes);
        return;
    }
    if (static_cast<std::uint64_t>(info.st_size) > maxBytes)
        throw EFileReadError(path, EFBIG);
    // mmap rejects a length of 0; an empty file keeps the null m_data and size 0.
    if (info.st_size == 0)
        return;
    m_size = static_cast<std::size_t>(info.st_size);
    m_mapping = ::mmap(nullptr, m_size, PROT_READ, MAP_PRIVATE, file.fd, 0);
    if (m_mapping == MAP_FAILED) {
        // MAP_FAILED is not null, so the destructor would try to unmap it.
        m_mapping = nullptr;
        m_size = 0;
        ReadToEnd(file.fd, path, maxBytes);
        return;
    }
    // The mapping stays valid after the descriptor closes on return.
    m_data = static_cast<const std::uint8_t*>(m_mapping);
}

std::vector<std::uint8_t> FileBytes::Read(const std::string& path, std::uint64_t maxBytes)
{
    struct stat info {};
    const Descriptor file = OpenForReading(path, info);
    if (S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) > maxBytes)
        throw EFileReadError(path, EFBIG);
    FileBytes bytes;
    // The extra byte lets the end be found without growing: for 100 bytes, the first read asks for
    // 101 and gets 100, the second asks for 1 and gets 0.
    if (S_ISREG(info.st_mode))
        bytes.m_read.reserve(static_cast<std::size_t>(info.st_size) + 1);
    bytes.ReadToEnd(file.fd, path, maxBytes);
    return std::move(bytes.m_read);
}

FileBytes::~FileBytes()
{
    if (m_mapping)
        ::munmap(m_mapping, m_size);
}

void FileBytes::ReadToEnd(int fd, const std::string& path, std::uint64_t maxBytes)
{
    constexpr std::size_t kPiece = std::size_t{1} << 16;
    for (;;) {
        const std::size_t at = m_read.size();
        // Within the capacity reserved, else growing as it goes.
        m_read.resize(at + (m_read.capacity() > at ? m_read.capacity() - at : kPiece));
        const ssize_t got = ::read(fd, m_read.data() + at, m_read.size() - at);
        if (got < 0 && errno == EINTR) {
            // Drops the unfilled tail, so that `at` again counts only bytes read.
            m_read.resize(at);
            continue;
        }
        if (got < 0)
            throw EFileReadError(path, errno);
        m_read.resize(at + static_cast<std::size_t>(got));
        if (m_read.size() > maxBytes)
            throw EFileReadError(path, EFBIG);
        if (got == 0)
            break;
    }
    // Set after the loop, since growing may move the buffer.
    m_data = m_read.data();
    m_size = m_read.size();
}
