/*
 * Packs 0x00RRGGBB rows into 24-bit BMP rows through one reused buffer. The constructor checks the
 * size and writes the 54 header bytes; each WriteRow call then adds one row, and the image is
 * complete after as many calls as the height. Whether the target is direct is asked once, at
 * construction, so the sign of the stored height and the placing of rows agree.
 */
#include "codecs/bmprowwriter.h"

#include "codecs/image_limits.h"
#include "codecs/savestream.h"
#include "engine/exceptions.h"

#include <array>

namespace {

constexpr std::uint32_t kHeadersSize = 14 + 40; // file header, info header; no colour table

std::uint64_t Stride(int width)
{
    // Widened before multiplying; width 5 gives 15 colour bytes, (15 + 3) / 4 * 4 = 16.
    return (static_cast<std::uint64_t>(width) * 3 + 3) / 4 * 4;
}

void Put16(std::uint8_t*& out, std::uint16_t value)
{
    *out++ = static_cast<std::uint8_t>(value);
    *out++ = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::uint8_t*& out, std::uint32_t value)
{
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

} // namespace

std::uint64_t Bmp24FileSize(int width, int height)
{
    return kHeadersSize + Stride(width) * static_cast<std::uint64_t>(height);
}

BmpRowWriter::BmpRowWriter(SaveStream& file, int width, int height, std::uint32_t pixelsPerMetre)
    : m_file(file), m_width(width), m_height(height), m_topDown(file.Direct())
{
    // The side tests come first, so a negative side never reaches the unsigned size arithmetic.
    if (width < 1 || height < 1 || width > kMaxWrittenImageSide || height > kMaxWrittenImageSide ||
        Bmp24FileSize(width, height) > kMaxBmpFileSize)
        throw EInvalidGraphic("Bitmap ist ungültig");
    // Zeroed once: WriteRow overwrites only the colour bytes, so the padding stays 0.
    m_bytes.assign(static_cast<std::size_t>(Stride(width)), 0);

    std::array<std::uint8_t, kHeadersSize> headers{};
    std::uint8_t* out = headers.data();
    Put16(out, 0x4D42); // "BM"
    Put32(out, static_cast<std::uint32_t>(Bmp24FileSize(width, height)));
    Put32(out, 0); // reserved
    Put32(out, kHeadersSize);
    Put32(out, 40);
    Put32(out, static_cast<std::uint32_t>(width));
    // Positive: the bottom row first; negative: the top row first.
    Put32(out, m_topDown ? 0u - static_cast<std::uint32_t>(height) : static_cast<std::uint32_t>(height));
    Put16(out, 1); // planes
    Put16(out, 24);
    Put32(out, 0); // no compression
    Put32(out, static_cast<std::uint32_t>(Stride(width) * static_cast<std::uint64_t>(height)));
    Put32(out, pixelsPerMetre);
    Put32(out, pixelsPerMetre);
    // Colours used and important colours stay 0.
    m_file.Write(headers);
}

void BmpRowWriter::WriteRow(std::span<const std::uint32_t> row)
{
    // The length check also keeps the packing loop inside m_bytes.
    if (m_rowsWritten >= m_height || row.size() != static_cast<std::size_t>(m_width))
        throw EWriteError();
    std::uint8_t* out = m_bytes.data();
    for (const std::uint32_t rgb : row) {
        *out++ = static_cast<std::uint8_t>(rgb);
        *out++ = static_cast<std::uint8_t>(rgb >> 8);
        *out++ = static_cast<std::uint8_t>(rgb >> 16);
    }
    if (m_topDown) {
        m_file.Write(m_bytes);
    } else {
        // With height 3 and 16-byte rows, the first row goes to 54 + 2 * 16 = 86, the last to 54.
        const auto fromBottom = static_cast<std::uint64_t>(m_height - 1 - m_rowsWritten);
        m_file.WriteAt(kHeadersSize + fromBottom * m_bytes.size(), m_bytes);
    }
    // Counted only after the write, so a throwing write leaves the count unchanged.
    ++m_rowsWritten;
}
