#pragma once
// Little-endian reads from a byte span at absolute offsets. Every read is
// checked: a read that does not fit the span yields 0 instead of touching
// memory outside it, so callers may check counts once and read freely.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

class ByteReader {
  public:
    ByteReader() = default;
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    std::size_t size() const { return m_data.size(); }
    std::span<const std::uint8_t> bytes() const { return m_data; }

    // True when `count` bytes from `offset` lie inside the span (overflow-safe).
    bool has(std::size_t offset, std::size_t count) const
    {
        return offset <= m_data.size() && count <= m_data.size() - offset;
    }

    std::uint8_t u8(std::size_t offset) const { return has(offset, 1) ? m_data[offset] : 0; }
    std::uint16_t u16(std::size_t offset) const
    {
        if (!has(offset, 2))
            return 0;
        return static_cast<std::uint16_t>(m_data[offset] | (m_data[offset + 1] << 8));
    }
    std::int16_t i16(std::size_t offset) const { return static_cast<std::int16_t>(u16(offset)); }
    std::uint32_t u32(std::size_t offset) const
    {
        if (!has(offset, 4))
            return 0;
        return static_cast<std::uint32_t>(m_data[offset]) |
               (static_cast<std::uint32_t>(m_data[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(m_data[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(m_data[offset + 3]) << 24);
    }
    std::int32_t i32(std::size_t offset) const { return static_cast<std::int32_t>(u32(offset)); }
    float f32(std::size_t offset) const
    {
        const std::uint32_t bits = u32(offset);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        return value;
    }

    // The bytes [offset, offset + count), or an empty span when they do not fit.
    std::span<const std::uint8_t> sub(std::size_t offset, std::size_t count) const
    {
        return has(offset, count) ? m_data.subspan(offset, count) : std::span<const std::uint8_t>();
    }

  private:
    std::span<const std::uint8_t> m_data;
};
