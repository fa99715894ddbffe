#include "codecs/gifdecoder.h"

#include "codecs/image_limits.h"
#include "engine/exceptions.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

[[noreturn]] void Fail(const char* message)
{
    throw GIFException(message);
}

// Bounds-checked reader over the file's bytes; running past the end is the
// "Premature end of data" error.
class ByteReader {
  public:
    explicit ByteReader(std::span<const std::uint8_t> data) : m_data(data) {}

    bool AtEnd() const { return m_pos >= m_data.size(); }
    std::size_t Position() const { return m_pos; }

    std::uint8_t U8()
    {
        Need(1);
        return m_data[m_pos++];
    }
    std::uint16_t U16()
    {
        Need(2);
        const std::uint16_t value = static_cast<std::uint16_t>(m_data[m_pos] | (m_data[m_pos + 1] << 8));
        m_pos += 2;
        return value;
    }
    std::span<const std::uint8_t> Bytes(std::size_t count)
    {
        Need(count);
        const auto bytes = m_data.subspan(m_pos, count);
        m_pos += count;
        return bytes;
    }
    void SkipSubBlocks()
    {
        for (std::uint8_t size = U8(); size != 0; size = U8())
            Bytes(size);
    }

  private:
    void Need(std::size_t count) const
    {
        if (count > m_data.size() - m_pos)
            Fail("Premature end of data");
    }

    std::span<const std::uint8_t> m_data;
    std::size_t m_pos = 0;
};

std::vector<std::uint32_t> ReadColourTable(ByteReader& reader, int sizeBits)
{
    const int count = 1 << (sizeBits + 1);
    const auto bytes = reader.Bytes(static_cast<std::size_t>(count) * 3);
    std::vector<std::uint32_t> table(256, 0xFF000000u);
    for (int i = 0; i < count; ++i) {
        table[i] = 0xFF000000u | (std::uint32_t{bytes[3 * i]} << 16) |
                   (std::uint32_t{bytes[3 * i + 1]} << 8) | bytes[3 * i + 2];
    }
    return table;
}

// Reads the image data sub-blocks as one bit stream, least significant bit first.
class SubBlockBits {
  public:
    explicit SubBlockBits(ByteReader& reader) : m_reader(reader) {}

    // Next code of `bits` bits; false when the data ends first (the terminating
    // empty sub-block was reached). The sub-blocks are then fully consumed.
    bool Read(int bits, int& code)
    {
        while (m_count < bits) {
            if (m_blockLeft == 0) {
                if (m_ended)
                    return false;
                m_blockLeft = m_reader.U8();
                if (m_blockLeft == 0) {
                    m_ended = true;
                    return false;
                }
            }
            m_buffer |= std::uint32_t{m_reader.U8()} << m_count;
            m_count += 8;
            --m_blockLeft;
        }
        code = static_cast<int>(m_buffer & ((1u << bits) - 1));
        m_buffer >>= bits;
        m_count -= bits;
        return true;
    }

    // Skips what is left of the sub-blocks, up to and including the terminator.
    void Finish()
    {
        if (m_ended)
            return;
        m_reader.Bytes(m_blockLeft);
        m_reader.SkipSubBlocks();
        m_ended = true;
    }

  private:
    ByteReader& m_reader;
    std::uint32_t m_buffer = 0;
    int m_count = 0;
    int m_blockLeft = 0;
    bool m_ended = false;
};

// Receives the decoded indices in file order and keeps those inside the clip.
class PixelWriter {
  public:
    explicit PixelWriter(GifFrame& frame) : m_frame(frame), m_total(std::int64_t{frame.width} * frame.height)
    {
        NextRow();
    }

    bool Full() const { return m_frame.pixelCount >= m_total; }

    void Put(std::uint8_t index)
    {
        if (m_rowInClip && m_column >= m_clipFrom && m_column < m_clipTo)
            m_row[m_column - m_clipFrom] = index;
        ++m_frame.pixelCount;
        if (++m_column == m_frame.width) {
            m_column = 0;
            ++m_streamRow;
            NextRow();
        }
    }

  private:
    void NextRow()
    {
        m_rowInClip = false;
        if (m_streamRow >= m_frame.height || m_frame.clipWidth == 0)
            return;
        const int row = m_frame.interlaced ? GifInterlacedRow(m_streamRow, m_frame.height) : m_streamRow;
        const int screenRow = m_frame.top + row;
        if (screenRow < m_frame.clipTop || screenRow >= m_frame.clipTop + m_frame.clipHeight)
            return;
        m_rowInClip = true;
        m_row = m_frame.indices.data() + std::size_t(screenRow - m_frame.clipTop) * m_frame.clipWidth;
        m_clipFrom = m_frame.clipLeft - m_frame.left;
        m_clipTo = m_clipFrom + m_frame.clipWidth;
    }

    GifFrame& m_frame;
    const std::int64_t m_total;
    int m_column = 0;
    int m_streamRow = 0;
    bool m_rowInClip = false;
    std::uint8_t* m_row = nullptr;
    int m_clipFrom = 0;
    int m_clipTo = 0;
};

// Decodes the LZW data of one frame. Data that ends before the frame is full
// leaves the rest undrawn; data beyond the frame's pixels is ignored.
void DecodeLzw(ByteReader& reader, GifFrame& frame)
{
    const int minCodeSize = reader.U8();
    if (minCodeSize < 1 || minCodeSize > 11)
        Fail("Invalid LZW code size");

    constexpr int kMaxCodes = 4096;
    std::array<std::uint16_t, kMaxCodes> prefix{};
    std::array<std::uint8_t, kMaxCodes> suffix{};
    std::array<std::uint8_t, kMaxCodes> first{};
    std::array<std::uint8_t, kMaxCodes + 1> stack{};
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    for (int i = 0; i < clearCode; ++i) {
        suffix[i] = static_cast<std::uint8_t>(i);
        first[i] = static_cast<std::uint8_t>(i);
    }

    int codeSize = minCodeSize + 1;
    int nextCode = endCode + 1;
    int previous = -1;
    SubBlockBits bits(reader);
    PixelWriter writer(frame);
    int code = 0;
    while (!writer.Full() && bits.Read(codeSize, code)) {
        if (code == clearCode) {
            codeSize = minCodeSize + 1;
            nextCode = endCode + 1;
            previous = -1;
            continue;
        }
        if (code == endCode)
            break;
        if (previous < 0) {
            if (code > clearCode)
                Fail("Invalid LZW code");
            writer.Put(suffix[code]);
            previous = code;
            continue;
        }
        int length = 0;
        int walk = code;
        std::uint8_t firstOfCode = 0;
        if (code < nextCode) {
            firstOfCode = first[code];
        } else if (code == nextCode && nextCode < kMaxCodes) {
            // The code being defined right now: the previous string plus its own first byte.
            firstOfCode = first[previous];
            stack[length++] = firstOfCode;
            walk = previous;
        } else {
            Fail("Invalid LZW code");
        }
        while (walk > endCode) {
            stack[length++] = suffix[walk];
            walk = prefix[walk];
        }
        stack[length++] = suffix[walk];
        while (length > 0 && !writer.Full())
            writer.Put(stack[--length]);

        if (nextCode < kMaxCodes) {
            prefix[nextCode] = static_cast<std::uint16_t>(previous);
            suffix[nextCode] = firstOfCode;
            first[nextCode] = first[previous];
            ++nextCode;
            if (nextCode == (1 << codeSize) && codeSize < 12)
                ++codeSize;
        }
        previous = code;
    }
    bits.Finish();
}

struct ControlExtension {
    bool present = false;
    int transparentIndex = -1;
    int delayCs = 0;
    int disposal = 0;
};

ControlExtension ReadControlExtension(ByteReader& reader)
{
    ControlExtension control;
    const std::uint8_t size = reader.U8();
    if (size == 0)
        return control;
    const auto body = reader.Bytes(size);
    reader.SkipSubBlocks();
    if (size < 4)
        return control;
    control.present = true;
    control.disposal = (body[0] >> 2) & 0x07;
    control.delayCs = body[1] | (body[2] << 8);
    if (body[0] & 0x01)
        control.transparentIndex = body[3];
    return control;
}

void ReadApplicationExtension(ByteReader& reader, int& loopCount)
{
    const std::uint8_t size = reader.U8();
    if (size == 0)
        return;
    const auto id = reader.Bytes(size);
    const bool looping = size == 11 && (std::memcmp(id.data(), "NETSCAPE2.0", 11) == 0 ||
                                        std::memcmp(id.data(), "ANIMEXTS1.0", 11) == 0);
    for (std::uint8_t block = reader.U8(); block != 0; block = reader.U8()) {
        const auto body = reader.Bytes(block);
        if (looping && block >= 3 && body[0] == 1)
            loopCount = body[1] | (body[2] << 8);
    }
}

} // namespace

int GifInterlacedRow(int streamRow, int height)
{
    // Pass 1 takes every 8th row from 0, pass 2 every 8th from 4, pass 3
    // every 4th from 2, pass 4 every 2nd from 1.
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass) {
        const int rows = height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
        if (streamRow < rows)
            return kStart[pass] + streamRow * kStep[pass];
        streamRow -= rows;
    }
    return height; // beyond the frame
}

int GifStreamRow(int frameRow, int height, bool interlaced)
{
    if (!interlaced)
        return frameRow;
    static constexpr int kStart[4] = {0, 4, 2, 1};
    static constexpr int kStep[4] = {8, 8, 4, 2};
    int before = 0;
    for (int pass = 0; pass < 4; ++pass) {
        if (frameRow >= kStart[pass] && (frameRow - kStart[pass]) % kStep[pass] == 0)
            return before + (frameRow - kStart[pass]) / kStep[pass];
        before += height > kStart[pass] ? (height - kStart[pass] + kStep[pass] - 1) / kStep[pass] : 0;
    }
    return before;
}

GifFile DecodeGif(std::span<const std::uint8_t> data)
{
    // The signature may follow 4 leading bytes. A file that is a cut-off
    // start of a signature ended too early rather than being something else.
    const auto startsLikeGif = [&data](std::size_t at) {
        if (at > data.size())
            return false;
        const std::size_t n = std::min<std::size_t>(3, data.size() - at);
        return n == 0 || std::memcmp(data.data() + at, "GIF", n) == 0;
    };
    std::size_t start = 0;
    if (!startsLikeGif(0)) {
        if (data.size() < 4 + 3 || !startsLikeGif(4))
            Fail("Invalid GIF signature");
        start = 4;
    }
    ByteReader reader(data.subspan(start));
    reader.Bytes(6); // "GIF" and the version; any version is read as 89a

    GifFile file;
    file.width = reader.U16();
    file.height = reader.U16();
    const std::uint8_t screenFlags = reader.U8();
    reader.U8(); // background colour index: disposal to background clears to transparent
    reader.U8(); // pixel aspect ratio
    if (!ImageSizeWithinBounds(file.width, file.height))
        Fail("Image too large");
    std::vector<std::uint32_t> globalTable;
    if (screenFlags & 0x80)
        globalTable = ReadColourTable(reader, screenFlags & 0x07);

    ControlExtension control;
    std::int64_t keptBytes = 0;
    for (;;) {
        if (reader.AtEnd()) {
            // A missing trailer after complete frames is common and harmless.
            if (file.frames.empty())
                Fail("Premature end of data");
            break;
        }
        const std::uint8_t block = reader.U8();
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            const std::uint8_t label = reader.U8();
            if (label == 0xF9) {
                control = ReadControlExtension(reader);
            } else if (label == 0xFF) {
                ReadApplicationExtension(reader, file.loopCount);
            } else {
                reader.SkipSubBlocks();
                if (label == 0x01) // plain text uses up the control extension before it
                    control = {};
            }
            continue;
        }
        if (block != 0x2C) {
            // Bytes after the last frame that start no block end the file.
            if (!file.frames.empty())
                break;
            Fail("Invalid block type");
        }

        if (file.frames.size() >= std::size_t{kMaxGifFrames})
            Fail("Too many frames");
        GifFrame frame;
        frame.left = reader.U16();
        frame.top = reader.U16();
        frame.width = reader.U16();
        frame.height = reader.U16();
        const std::uint8_t flags = reader.U8();
        frame.interlaced = (flags & 0x40) != 0;
        if (!ImageSizeWithinBounds(frame.width, frame.height))
            Fail("Image too large");
        if (flags & 0x80)
            frame.palette = ReadColourTable(reader, flags & 0x07);
        else if (!globalTable.empty())
            frame.palette = globalTable;
        else
            frame.palette.assign(256, 0xFF000000u);
        frame.transparentIndex = control.transparentIndex;
        frame.delayCs = control.delayCs;
        frame.disposal = control.disposal;
        control = {};

        frame.clipLeft = std::min(frame.left, file.width);
        frame.clipTop = std::min(frame.top, file.height);
        frame.clipWidth = std::min(frame.left + frame.width, file.width) - frame.clipLeft;
        frame.clipHeight = std::min(frame.top + frame.height, file.height) - frame.clipTop;
        keptBytes += std::int64_t{frame.clipWidth} * frame.clipHeight;
        if (keptBytes > kMaxGifIndexBytes)
            Fail("Image too large");
        frame.indices.assign(std::size_t(frame.clipWidth) * frame.clipHeight, 0);

        DecodeLzw(reader, frame);
        file.frames.push_back(std::move(frame));
    }
    return file;
}
