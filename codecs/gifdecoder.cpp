#include "codecs/gifdecoder.h"

#include "codecs/bytereader.h"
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

// The file's bytes are read front to back with a throwing ByteReader: running
// past the end is the "Premature end of data" error.
[[noreturn]] void FailPrematureEnd()
{
    Fail("Premature end of data");
}

// Skips a chain of sub-blocks up to and including its empty terminator.
void SkipSubBlocks(ByteReader& reader)
{
    for (std::uint8_t size = reader.nextU8(); size != 0; size = reader.nextU8())
        reader.nextBytes(size);
}

struct ColourTable {
    std::size_t offset = 0; // in the reader's data
    int entries = 0;
};

ColourTable ReadColourTable(ByteReader& reader, int sizeBits)
{
    const int count = 1 << (sizeBits + 1);
    const ColourTable table{reader.position(), count};
    reader.nextBytes(static_cast<std::size_t>(count) * 3);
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
                m_blockLeft = m_reader.nextU8();
                if (m_blockLeft == 0) {
                    m_ended = true;
                    return false;
                }
            }
            m_buffer |= std::uint32_t{m_reader.nextU8()} << m_count;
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
        m_reader.nextBytes(m_blockLeft);
        SkipSubBlocks(m_reader);
        m_ended = true;
    }

private:
    ByteReader& m_reader;
    std::uint32_t m_buffer = 0;
    int m_count = 0;
    int m_blockLeft = 0;
    bool m_ended = false;
};

// Output of the LZW decoder that only counts the pixels the data supplies,
// without expanding a single string: checking a frame costs its codes, not
// its pixels.
class PixelCounter {
public:
    explicit PixelCounter(std::int64_t total) : m_total(total) {}

    bool Full() const { return m_count >= m_total; }
    std::int64_t Count() const { return m_count; }
    // Counts the next `length` pixels; they are never wanted.
    bool Take(int length)
    {
        m_count += std::min<std::int64_t>(length, m_total - m_count);
        return false;
    }
    void Put(const std::uint8_t*, int) {}

private:
    const std::int64_t m_total;
    std::int64_t m_count = 0;
};

// Output of the LZW decoder that collects the indices inside the clip row by
// row and hands each row to the sink. Strings that land wholly outside the
// clip are skipped unexpanded, and decoding ends after the last row that can
// reach the clip.
class RowWriter {
public:
    RowWriter(const GifFrame& frame, const GifRowSink& sink)
        : m_frame(frame), m_sink(sink), m_total(std::int64_t{frame.width} * frame.height),
          m_clipFrom(frame.clipLeft - frame.left), m_clipTo(m_clipFrom + frame.clipWidth),
          m_row(static_cast<std::size_t>(std::max(frame.clipWidth, 0)))
    {
        const int firstRow = frame.clipTop - frame.top; // of the frame inside the clip
        for (int row = firstRow; frame.clipWidth > 0 && row < firstRow + frame.clipHeight; ++row)
            m_lastStreamRow = std::max(m_lastStreamRow, GifStreamRow(row, frame.height, frame.interlaced));
        m_rowInClip = InClip(0);
    }

    bool Full() const { return m_count >= m_total || m_streamRow > m_lastStreamRow; }

    // True when some of the next `length` pixels land inside the clip, which
    // Put then receives; otherwise they are skipped here.
    bool Take(int length)
    {
        length = static_cast<int>(std::min<std::int64_t>(length, m_total - m_count));
        int column = m_column;
        int left = length;
        for (int streamRow = m_streamRow; left > 0 && streamRow <= m_lastStreamRow; ++streamRow) {
            const int n = std::min(left, m_frame.width - column);
            if (InClip(streamRow) && column < m_clipTo && column + n > m_clipFrom)
                return true;
            left -= n;
            column = 0;
        }
        Advance(nullptr, length);
        return false;
    }
    void Put(const std::uint8_t* pixels, int length)
    {
        Advance(pixels, static_cast<int>(std::min<std::int64_t>(length, m_total - m_count)));
    }

    // Hands over a row that the data ended inside.
    void Finish()
    {
        if (m_rowInClip && m_column > m_clipFrom && m_streamRow <= m_lastStreamRow)
            m_sink(ScreenRow(m_streamRow), m_row.data(), std::min(m_column, m_clipTo) - m_clipFrom);
    }

private:
    int ScreenRow(int streamRow) const
    {
        return m_frame.top + (m_frame.interlaced ? GifInterlacedRow(streamRow, m_frame.height) : streamRow);
    }
    bool InClip(int streamRow) const
    {
        if (streamRow >= m_frame.height || m_frame.clipWidth <= 0)
            return false;
        const int screenRow = ScreenRow(streamRow);
        return screenRow >= m_frame.clipTop && screenRow < m_frame.clipTop + m_frame.clipHeight;
    }

    // Moves on by `length` pixels (within the frame), keeping those of
    // `pixels` (if given) that lie inside the clip.
    void Advance(const std::uint8_t* pixels, int length)
    {
        while (length > 0) {
            const int n = std::min(length, m_frame.width - m_column);
            if (pixels != nullptr) {
                if (m_rowInClip) {
                    const int from = std::max(m_column, m_clipFrom);
                    const int to = std::min(m_column + n, m_clipTo);
                    if (from < to)
                        std::memcpy(m_row.data() + (from - m_clipFrom), pixels + (from - m_column),
                                    static_cast<std::size_t>(to - from));
                }
                pixels += n;
            }
            m_column += n;
            m_count += n;
            length -= n;
            if (m_column == m_frame.width) {
                if (m_rowInClip)
                    m_sink(ScreenRow(m_streamRow), m_row.data(), m_frame.clipWidth);
                m_column = 0;
                ++m_streamRow;
                m_rowInClip = InClip(m_streamRow);
            }
        }
    }

    const GifFrame& m_frame;
    const GifRowSink& m_sink;
    const std::int64_t m_total;
    const int m_clipFrom; // clip columns, counted in the frame
    const int m_clipTo;
    std::vector<std::uint8_t> m_row;
    int m_lastStreamRow = -1;
    std::int64_t m_count = 0;
    int m_column = 0;
    int m_streamRow = 0;
    bool m_rowInClip = false;
};

// Decodes the LZW data of one frame at the reader's position into `out`
// (PixelCounter or RowWriter): each code's string is offered with Take and,
// when wanted, expanded and given to Put. Data that ends before the frame is
// full leaves the rest undrawn; data beyond the frame's pixels is ignored.
template <class Output> void DecodeLzw(ByteReader& reader, Output& out)
{
    const int minCodeSize = reader.nextU8();
    if (minCodeSize < 1 || minCodeSize > 11)
        Fail("Invalid LZW code size");

    constexpr int kMaxCodes = 4096;
    std::array<std::uint16_t, kMaxCodes> prefix{};
    std::array<std::uint8_t, kMaxCodes> suffix{};
    std::array<std::uint8_t, kMaxCodes> first{};
    std::array<std::uint16_t, kMaxCodes> length{}; // of each code's string
    std::array<std::uint8_t, kMaxCodes + 1> stack{};
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    for (int i = 0; i < clearCode; ++i) {
        suffix[i] = static_cast<std::uint8_t>(i);
        first[i] = static_cast<std::uint8_t>(i);
        length[i] = 1;
    }

    int codeSize = minCodeSize + 1;
    int nextCode = endCode + 1;
    int previous = -1;
    SubBlockBits bits(reader);
    int code = 0;
    while (!out.Full() && bits.Read(codeSize, code)) {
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
            if (out.Take(1))
                out.Put(&suffix[code], 1);
            previous = code;
            continue;
        }
        int stringLength = 0;
        std::uint8_t firstOfCode = 0;
        if (code < nextCode) {
            firstOfCode = first[code];
            stringLength = length[code];
        } else if (code == nextCode && nextCode < kMaxCodes) {
            // The code being defined right now: the previous string plus its own first byte.
            firstOfCode = first[previous];
            stringLength = length[previous] + 1;
        } else {
            Fail("Invalid LZW code");
        }
        if (out.Take(stringLength)) {
            // The string from its last byte back to its first.
            int at = stringLength;
            int walk = code;
            if (code == nextCode) {
                stack[--at] = firstOfCode;
                walk = previous;
            }
            while (walk > endCode) {
                stack[--at] = suffix[walk];
                walk = prefix[walk];
            }
            stack[--at] = suffix[walk];
            out.Put(stack.data(), stringLength);
        }

        if (nextCode < kMaxCodes) {
            prefix[nextCode] = static_cast<std::uint16_t>(previous);
            suffix[nextCode] = firstOfCode;
            first[nextCode] = first[previous];
            length[nextCode] = static_cast<std::uint16_t>(length[previous] + 1);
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
    const std::uint8_t size = reader.nextU8();
    if (size == 0)
        return control;
    const auto body = reader.nextBytes(size);
    SkipSubBlocks(reader);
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
    const std::uint8_t size = reader.nextU8();
    if (size == 0)
        return;
    const auto id = reader.nextBytes(size);
    const bool looping = size == 11 && (std::memcmp(id.data(), "NETSCAPE2.0", 11) == 0 ||
                                        std::memcmp(id.data(), "ANIMEXTS1.0", 11) == 0);
    for (std::uint8_t block = reader.nextU8(); block != 0; block = reader.nextU8()) {
        const auto body = reader.nextBytes(block);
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
    if (!startsLikeGif(0)) {
        if (data.size() < 4 + 3 || !startsLikeGif(4))
            Fail("Invalid GIF signature");
    }
    ByteReader reader(data, FailPrematureEnd);
    reader.seek(startsLikeGif(0) ? 0 : 4);
    reader.nextBytes(6); // "GIF" and the version; any version is read as 89a

    GifFile file;
    file.width = reader.nextU16();
    file.height = reader.nextU16();
    const std::uint8_t screenFlags = reader.nextU8();
    reader.nextU8(); // background colour index: disposal to background clears to transparent
    reader.nextU8(); // pixel aspect ratio
    if (!ImageSizeWithinBounds(file.width, file.height))
        Fail("Image too large");
    ColourTable globalTable;
    if (screenFlags & 0x80)
        globalTable = ReadColourTable(reader, screenFlags & 0x07);

    ControlExtension control;
    for (;;) {
        if (reader.atEnd()) {
            // A missing trailer after complete frames is common and harmless.
            if (file.frames.empty())
                Fail("Premature end of data");
            break;
        }
        const std::uint8_t block = reader.nextU8();
        if (block == 0x3B)
            break;
        if (block == 0x21) {
            const std::uint8_t label = reader.nextU8();
            if (label == 0xF9) {
                control = ReadControlExtension(reader);
            } else if (label == 0xFF) {
                ReadApplicationExtension(reader, file.loopCount);
            } else {
                SkipSubBlocks(reader);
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
        frame.left = reader.nextU16();
        frame.top = reader.nextU16();
        frame.width = reader.nextU16();
        frame.height = reader.nextU16();
        const std::uint8_t flags = reader.nextU8();
        frame.interlaced = (flags & 0x40) != 0;
        if (!ImageSizeWithinBounds(frame.width, frame.height))
            Fail("Image too large");
        const ColourTable table = (flags & 0x80) ? ReadColourTable(reader, flags & 0x07) : globalTable;
        frame.paletteOffset = table.offset;
        frame.paletteEntries = table.entries;
        frame.transparentIndex = control.transparentIndex;
        frame.delayCs = control.delayCs;
        frame.disposal = control.disposal;
        control = {};

        frame.clipLeft = std::min(frame.left, file.width);
        frame.clipTop = std::min(frame.top, file.height);
        frame.clipWidth = std::min(frame.left + frame.width, file.width) - frame.clipLeft;
        frame.clipHeight = std::min(frame.top + frame.height, file.height) - frame.clipTop;

        frame.dataOffset = reader.position();
        PixelCounter counter(std::int64_t{frame.width} * frame.height);
        DecodeLzw(reader, counter);
        frame.pixelCount = counter.Count();
        file.frames.push_back(frame);
    }
    return file;
}

void DecodeGifFrame(std::span<const std::uint8_t> data, const GifFrame& frame, const GifRowSink& sink)
{
    ByteReader reader(data, FailPrematureEnd);
    reader.seek(frame.dataOffset);
    RowWriter writer(frame, sink);
    DecodeLzw(reader, writer);
    writer.Finish();
}

std::vector<std::uint32_t> GifPalette(std::span<const std::uint8_t> data, const GifFrame& frame)
{
    std::vector<std::uint32_t> palette(256, 0xFF000000u);
    const std::size_t entries =
        std::min<std::size_t>(static_cast<std::size_t>(std::max(frame.paletteEntries, 0)), 256);
    if (frame.paletteOffset > data.size() || entries * 3 > data.size() - frame.paletteOffset)
        return palette;
    const std::uint8_t* rgb = data.data() + frame.paletteOffset;
    for (std::size_t i = 0; i < entries; ++i, rgb += 3)
        palette[i] = 0xFF000000u | (std::uint32_t{rgb[0]} << 16) | (std::uint32_t{rgb[1]} << 8) | rgb[2];
    return palette;
}

void GifRowsReached(const GifFrame& frame, int& first, int& last)
{
    first = 0;
    last = -1;
    if (frame.width <= 0 || frame.pixelCount <= 0)
        return;
    const auto rows = static_cast<int>(
        std::min<std::int64_t>((frame.pixelCount + frame.width - 1) / frame.width, frame.height));
    if (!frame.interlaced) {
        last = rows - 1;
        return;
    }
    // Stream row 0 is frame row 0; the passes reach further down as they go.
    for (int streamRow = 0; streamRow < rows; ++streamRow)
        last = std::max(last, GifInterlacedRow(streamRow, frame.height));
}
