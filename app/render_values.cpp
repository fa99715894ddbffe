/*
 * Packs rows into m_held and passes them to the file once a piece is full. Commit must follow the
 * last row, since it alone writes a remainder smaller than a piece.
 */
#include "app/render_values.h"

#include <bit>
#include <cstring>

ValueFile::ValueFile(const std::string& path) : m_file(path)
{
    m_held.reserve(kPieceBytes);
}

ValueFile::ValueFile(SaveStream::StandardOutput) : m_file(SaveStream::StandardOutput{})
{
    m_held.reserve(kPieceBytes);
}

void ValueFile::Row(std::span<const std::int32_t> values)
{
    const std::size_t at = m_held.size();
    m_held.resize(at + values.size_bytes());
    std::uint8_t* out = m_held.data() + at;
    if constexpr (std::endian::native == std::endian::little) {
        // An empty span may hold a null pointer, which memcpy must not be given.
        if (!values.empty())
            std::memcpy(out, values.data(), values.size_bytes());
    } else {
        for (const std::int32_t value : values) {
            const auto u = static_cast<std::uint32_t>(value);
            for (int shift = 0; shift < 32; shift += 8)
                *out++ = static_cast<std::uint8_t>(u >> shift);
        }
    }
    // Rows are never split: at 552 values (2208 bytes) the 475th row triggers the write.
    if (m_held.size() >= kPieceBytes)
        WriteHeld();
}

void ValueFile::Commit()
{
    WriteHeld();
    m_file.Commit();
}

void ValueFile::WriteHeld()
{
    if (m_held.empty())
        return;
    m_file.Write(m_held);
    m_held.clear(); // keeps the capacity
}
