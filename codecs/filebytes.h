#pragma once
// A file's bytes for the command-line tools, read by its name exactly as
// given (any bytes the system accepts, with no text conversion on the way).
// A regular file is mapped into memory, so that a reader that looks at the
// start of a large file (the chunks before a PNG's image data) touches only
// the pages it reads; anything else (a pipe, a device) is read to its end.
// Errors throw EFileReadError with the system's reason.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

class FileBytes {
public:
    // Throws EFileReadError: the file cannot be opened or read, is a folder,
    // or holds more than `maxBytes` (EFBIG).
    FileBytes(const std::string& path, std::uint64_t maxBytes);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    std::span<const std::uint8_t> Bytes() const { return {m_data, m_size}; }

    // The whole file read into memory, for a reader that keeps the bytes.
    // Throws as the constructor does.
    static std::vector<std::uint8_t> Read(const std::string& path, std::uint64_t maxBytes);

private:
    FileBytes() = default;
    void ReadToEnd(int fd, const std::string& path, std::uint64_t maxBytes);

    const std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
    void* m_mapping = nullptr; // with m_size bytes, or none
    std::vector<std::uint8_t> m_read;
};
