#pragma once
// The header of a device-independent bitmap (DIB), the picture inside BMP
// files, icon entries and metafile records, with what follows it: the colour
// masks, the colour table, the layout of the pixel rows. Header forms: the
// core (OS/2 1.x) header of 12 bytes with 16-bit sizes and 3-byte colour
// entries; the info header of 40 bytes and its longer successors (52 and 56
// with masks inside, 108 and 124) with 32-bit sizes and 4-byte entries.
//
// This reads what the header says and where its parts lie; which headers a
// reader accepts (forms, depths, compressions, sizes) is the reader's own
// policy. The pixels themselves: dibpixels.h (stored rows) and dibrle.h
// (run-length data). Pure C++, usable without Qt.

#include "codecs/bytereader.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// Header sizes, in bytes.
inline constexpr std::uint32_t kDibCoreHeaderSize = 12;
inline constexpr std::uint32_t kDibInfoHeaderSize = 40;
// From this size on the header holds the red, green and blue masks at 40.
inline constexpr std::uint32_t kDibMaskHeaderSize = 52;
// The longest header form (V5).
inline constexpr std::uint32_t kDibV5HeaderSize = 124;

// Values of the compression field.
inline constexpr std::uint32_t kDibRgb = 0;
inline constexpr std::uint32_t kDibRle8 = 1;
inline constexpr std::uint32_t kDibRle4 = 2;
inline constexpr std::uint32_t kDibBitfields = 3;
inline constexpr std::uint32_t kDibAlphaBitfields = 6;

// True for the depths a DIB can have: 1, 4, 8, 16, 24 and 32 bits per pixel.
bool DibBitCountSupported(int bitCount);

// Bytes per stored row: width x bitCount bits rounded up to whole 4-byte units.
std::size_t DibStride(std::int64_t width, int bitCount);

// Channel masks of 16- and 32-bit pixels.
struct DibMasks {
    std::uint32_t red = 0;
    std::uint32_t green = 0;
    std::uint32_t blue = 0;

    bool operator==(const DibMasks&) const = default;
};

// The fixed layouts without masks: 5-5-5 for 16 bits, 8-8-8 for 32 bits; no
// masks for the other depths.
DibMasks DibDefaultMasks(int bitCount);

struct DibHeader {
    std::uint32_t size = 0; // bytes: 12 for the core form, 40 or more otherwise
    bool core = false;
    std::int64_t width = 0;  // pixels, as stored (may be 0 or negative)
    std::int64_t height = 0; // rows; negative: stored top row first (info form only)
    int planes = 0;
    int bitCount = 0;
    std::uint32_t compression = kDibRgb; // always kDibRgb in the core form
    std::uint32_t imageSize = 0;         // bytes of pixel data; 0 when not stated
    std::uint32_t colorsUsed = 0;        // colour-table entries; 0: see ColorCount()

    bool TopDown() const { return height < 0; }
    // Rows, whatever their order.
    std::int64_t Rows() const { return height < 0 ? -height : height; }
    std::size_t Stride() const { return DibStride(width, bitCount); }
    // Bytes per colour-table entry: blue, green, red (and a reserved byte
    // outside the core form).
    std::size_t EntrySize() const { return core ? 3 : 4; }
    // Entries of the colour table: the colours-used field, or when that is 0
    // 2, 16 or 256 for 1, 4 or 8 bits per pixel and none for more.
    std::uint64_t ColorCount() const;

    bool HasMasks() const { return compression == kDibBitfields || compression == kDibAlphaBitfields; }
    // Where the masks lie, from the header's start: inside the header (at 40)
    // once it is long enough to hold them, else right after it.
    std::size_t MaskOffset() const;
    // Bytes of masks after the header, before the colour table: 12 (16 with an
    // alpha mask) when the header has masks but no room for them, else 0.
    std::size_t MaskBytesAfterHeader() const;
    // Where the colour table starts, from the header's start.
    std::size_t ColorTableOffset() const { return size + MaskBytesAfterHeader(); }
};

// Reads the header at `offset` of `in`: the core form for the size 12, the
// info form for 40 or more. None for any other size, or when `in` does not
// hold the whole header (a throwing reader raises its error for that).
std::optional<DibHeader> ReadDibHeader(const ByteReader& in, std::size_t offset);

// The red, green and blue masks of a header with masks, whose header starts
// at `offset` of `in`.
DibMasks ReadDibMasks(const ByteReader& in, std::size_t offset, const DibHeader& header);

// Colour-table entries as 0x00RRGGBB: `count` entries of `entrySize` bytes
// (blue, green, red, ...) from `offset`, of which the first `kept` at most are
// returned; the table ends early at the first entry that is not there.
std::vector<std::uint32_t> ReadDibColorTable(const ByteReader& in, std::size_t offset, std::uint64_t count,
                                             std::size_t entrySize, std::size_t kept);
