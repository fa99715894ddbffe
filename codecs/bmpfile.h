#pragma once
// BMP file codec: reads a whole file's bytes into a bitmap description that
// keeps the file's own pixel format, and writes such a description back.
// Pure C++: no Qt type in the interface. Errors are the program's exceptions
// (engine/exceptions.h): EReadError for a file ending inside its headers or
// colour table, EInvalidGraphic "Bitmap ist ungültig" for anything else a
// bitmap cannot be.

#include "codecs/image_limits.h"
#include "codecs/zeroed_allocator.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Largest width or height accepted, in pixels: the bound of every reader.
inline constexpr int kMaxBitmapSide = static_cast<int>(kMaxImageSide);
// Largest number of pixels accepted: the bitmap in 32-bit form stays within 1 GiB.
inline constexpr std::int64_t kMaxBitmapPixels = kMaxImagePixels;

// A colour as 0x00RRGGBB.
using BmpRgb = std::uint32_t;

struct BmpBitmap {
    int width = 0;        // pixels; 0 only for the empty bitmap
    int height = 0;       // pixels, always positive (see topDown)
    int bitsPerPixel = 0; // 1, 4, 8, 16, 24 or 32; 0 for the empty bitmap

    // The file kept its rows top-down (negative height); written the same way.
    bool topDown = false;
    // OS/2 form: 12-byte info header and 3-byte colour-table entries.
    bool os2 = false;
    // Written with compression 3 and the three masks below (16 and 32 bits only).
    bool hasMasks = false;
    // Channel masks for 16 and 32 bits; without hasMasks the fixed layouts
    // 5-5-5 (16 bits) and 8-8-8 (32 bits).
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;

    // Colour table for 8 bits per pixel or fewer, at most 256 entries (no
    // index reaches further). Indices beyond it show black.
    std::vector<BmpRgb> colorTable;

    // Pixel rows as stored in a file (each padded to 4 bytes), but the top row
    // first whatever the file's order. Zero pages until written: a large
    // bitmap whose file holds few pixels costs little memory.
    ZeroedVector<std::uint8_t> pixels;

    bool Empty() const { return width <= 0 || height <= 0; }
    // Bytes per stored row: bitsPerPixel x width rounded up to whole 4-byte units.
    std::size_t Stride() const;
    std::uint8_t* Row(int y) { return pixels.data() + static_cast<std::size_t>(y) * Stride(); }
    const std::uint8_t* Row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * Stride(); }

    // The colour of one pixel (x, y inside the bitmap, y = 0 the top row).
    BmpRgb PixelRgb(int x, int y) const;
    // Sets one pixel to a colour, converted into the bitmap's format; palette
    // formats take the given table index instead (see NearestColorIndex).
    void SetPixelRgb(int x, int y, BmpRgb rgb);
    void SetPixelIndex(int x, int y, int index);
    // Index of the table entry closest to rgb (squared RGB distance; the lowest
    // index on ties); 0 for an empty table.
    int NearestColorIndex(BmpRgb rgb) const;

    // Fills all rows with one colour (padding bytes stay 0).
    void Fill(BmpRgb rgb);

    bool operator==(const BmpBitmap&) const = default;
};

// Makes a bitmap of the given size and format, all bytes 0. Formats: 1, 4, 8
// (with a 2, 16 or 256-entry grey table until the caller sets another), 16
// (5-6-5 with masks), 24, 32 (no masks). Throws EInvalidGraphic for sizes or
// formats outside the limits above.
BmpBitmap MakeBmpBitmap(int width, int height, int bitsPerPixel);

// Reads a whole BMP file. An empty span gives the empty bitmap. Run-length
// compressed data is decoded into `displayBitsPerPixel` (32, 24, 16 or 8).
BmpBitmap DecodeBmp(std::span<const std::uint8_t> data, int displayBitsPerPixel = 24);

// Writes a whole BMP file in the bitmap's own form; the empty bitmap gives no bytes.
std::vector<std::uint8_t> EncodeBmp(const BmpBitmap& bitmap);

// The part of that file before the pixel rows: file header, info header,
// masks and colour table. Reads only the bitmap's description, never its
// pixels, so a writer can pass a bitmap without pixels and stream the rows
// (bottom row first unless topDown, each BmpBitmap::Stride() bytes) itself.
std::vector<std::uint8_t> EncodeBmpHeader(const BmpBitmap& bitmap);

// Whether EncodeBmp writes the bitmap's rows top row first.
bool BmpWritesTopDown(const BmpBitmap& bitmap);
