#include "codecs/dibrle.h"

#include "codecs/dibheader.h"

#include <algorithm>
#include <cstddef>

namespace {

// The position of the codes, counted from the bottom-left corner as they do.
class RlePen {
public:
    RlePen(bool fourBit, int width, int height, DibRleSink& sink)
        : m_width(width), m_height(height),
          // Pixels in a stored row of the file's format: the width rounded up
          // to whole 4-byte units.
          m_paddedWidth(static_cast<std::int64_t>(DibStride(width, fourBit ? 4 : 8)) * (fourBit ? 2 : 1)),
          m_sink(sink)
    {
    }

    // Puts the next pixel of the row; false when it lies outside the padded row.
    bool Put(int index)
    {
        if (m_y >= m_height || m_x >= m_paddedWidth)
            return false;
        if (m_x < m_width)
            m_sink.Put(static_cast<int>(m_x), m_height - 1 - static_cast<int>(m_y), index);
        ++m_x;
        return true;
    }
    void EndOfLine()
    {
        m_x = 0;
        ++m_y;
    }
    // Moves right and up; false when that leaves the bitmap.
    bool Delta(int right, int up)
    {
        m_x += right;
        m_y += up;
        return m_x <= m_paddedWidth && m_y <= m_height;
    }

private:
    int m_width;
    int m_height;
    std::int64_t m_paddedWidth;
    DibRleSink& m_sink;
    std::int64_t m_x = 0;
    std::int64_t m_y = 0;
};

// Pixel i of a run: RLE4 alternates the two nibbles of a byte, high first.
int Nibble(std::uint8_t byte, int i)
{
    return (i & 1) ? byte & 0x0F : byte >> 4;
}

// An absolute run of `count` pixels from `pos`, padded to a 16-bit boundary;
// advances `pos` past it (at most to the end of the data).
bool AbsoluteRun(std::span<const std::uint8_t> data, std::size_t& pos, int count, bool fourBit, RlePen& pen)
{
    const std::size_t bytes = fourBit ? (static_cast<std::size_t>(count) + 1) / 2 : count;
    const std::size_t padded = (bytes + 1) & ~std::size_t{1};
    const std::size_t available = std::min(bytes, data.size() - pos);
    const int pixels =
        fourBit ? std::min<int>(count, static_cast<int>(available * 2)) : static_cast<int>(available);
    for (int i = 0; i < pixels; ++i) {
        const std::uint8_t byte = data[pos + (fourBit ? i / 2 : i)];
        if (!pen.Put(fourBit ? Nibble(byte, i) : byte))
            return false;
    }
    pos += std::min(padded, data.size() - pos);
    return true;
}

} // namespace

bool DecodeDibRle(std::span<const std::uint8_t> data, bool fourBit, int width, int height, DibRleSink& sink)
{
    RlePen pen(fourBit, width, height, sink);
    std::size_t pos = 0;
    while (pos + 2 <= data.size()) {
        const int count = data[pos];
        const int value = data[pos + 1];
        pos += 2;
        if (count > 0) {
            // Encoded run: `count` pixels of one index, or of two alternating nibbles.
            for (int i = 0; i < count; ++i)
                if (!pen.Put(fourBit ? Nibble(static_cast<std::uint8_t>(value), i) : value))
                    return false;
            continue;
        }
        switch (value) {
        case 0: // end of line
            pen.EndOfLine();
            break;
        case 1: // end of bitmap
            return true;
        case 2: // delta: move right and up
            if (pos + 2 > data.size())
                return true;
            if (!pen.Delta(data[pos], data[pos + 1]))
                return false;
            pos += 2;
            break;
        default:
            if (!AbsoluteRun(data, pos, value, fourBit, pen))
                return false;
            break;
        }
    }
    return true;
}
