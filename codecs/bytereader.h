#pragma once
// Little-endian reads from a byte span, in one of two forms chosen when the
// reader is made:
// - checked (no error given): a read that does not fit the span yields 0, or
//   an empty span for bytes, instead of touching memory outside it, so
//   callers may check counts once and read freely;
// - throwing (made with the format's short-data error): such a read raises
//   that error instead, as a stream that ends too early does.
// Reads take absolute offsets; the next*() reads walk a cursor from the
// start for formats read front to back. One big-endian read serves the PNG
// headers inside icons.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class ByteReader {
public:
    // Raises the format's error for data that ends too early; must not return.
    using ShortDataError = void (*)();

    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data, ShortDataError error = nullptr)
        : m_data(data), m_error(error)
    {
    }

    std::size_t size() const { return m_data.size(); }
    std::span<const std::uint8_t> bytes() const { return m_data; }

    // True when `count` bytes from `offset` lie inside the span (overflow-safe).
    bool has(std::uint64_t offset, std::uint64_t count) const
    {
        return offset <= m_data.size() && count <= m_data.size() - offset;
    }
    // The same, but the throwing form raises its error instead of giving false.
    bool require(std::uint64_t offset, std::uint64_t count) const
    {
        if (has(offset, count))
            return true;
        fail();
        return false;
    }

    std::uint8_t u8(std::size_t offset) const { return require(offset, 1) ? m_data[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const
    {
        if (!require(offset, 2))
            return 0;
        return static_cast<std::uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    }
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const
    {
        if (!require(offset, 4))
            return 0;
        return static_cast<std::uint32_t>(m_data[offset]) |
               (static_cast<std::uint32_t>(m_data[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(m_data[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(m_data[offset + 3]) << 24);
    }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    std::uint32_t u32BigEndian(std::size_t offset) const
    {
        if (!require(offset, 4))
            return 0;
        return (static_cast<std::uint32_t>(m_data[offset]) << 24) |
               (static_cast<std::uint32_t>(m_data[offset + 1]) << 16) |
               (static_cast<std::uint32_t>(m_data[offset + 2]) << 8) |
               static_cast<std::uint32_t>(m_data[offset + 3]);
    }
    float f32(std::size_t offset) const
    {
        const std::uint32_t bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // The bytes [offset, offset + count); empty when they do not fit.
    std::span<const std::uint8_t> sub(std::size_t offset, std::size_t count) const
    {
        return require(offset, count) ? m_data.subspan(offset, count) : std::span<const std::uint8_t>();
    }
    // Whatever lies from `offset` on, possibly nothing; never an error.
    std::span<const std::uint8_t> rest(std::size_t offset) const
    {
        return offset >= m_data.size() ? std::span<const std::uint8_t>() : m_data.subspan(offset);
    }

    // The cursor: where the next*() reads start, at most the span's end.
    std::size_t position() const { return m_position; }
    void seek(std::size_t position) { m_position = position < m_data.size() ? position : m_data.size(); }
    bool atEnd() const { return m_position >= m_data.size(); }
    // Read at the cursor and move it past what was read; a read that does not
    // fit leaves the cursor where it was.
    std::uint8_t nextU8()
    {
        if (m_position < m_data.size()) [[likely]]
            return m_data[m_position++];
        fail();
        return 0;
    }
    std::uint16_t nextU16()
    {
        const std::uint16_t value = u16(m_position);
        m_position += has(m_position, 2) ? 2 : 0;
        return value;
    }
    std::span<const std::uint8_t> nextBytes(std::size_t count)
    {
        const std::span<const std::uint8_t> bytes = sub(m_position, count);
        m_position += bytes.size();
        return bytes;
    }

private:
    // The throwing form's error; nothing in the checked form.
    void fail() const
    {
        if (m_error)
            raise();
    }
    [[noreturn]] void raise() const;

    std::span<const std::uint8_t> m_data;
    ShortDataError m_error = nullptr;
    std::size_t m_position = 0;
};

// The short-data error of the stream readers: EReadError "Stream-Read-Fehler".
[[noreturn]] void ThrowStreamReadError();
