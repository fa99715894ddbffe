#pragma once
// Minimal decoder for the device-independent bitmaps embedded in metafiles:
// uncompressed (BI_RGB) 1/4/8/16/24/32 bits per pixel and BI_BITFIELDS 16/32,
// core (12-byte) and info (40..124-byte) headers, bottom-up and top-down rows.
// Compressed, JPEG/PNG and palette-index (DIB_PAL_COLORS) bitmaps are not
// decoded. Results are opaque RGB32 images: blits ignore any alpha byte.

#include <QImage>

#include <cstdint>
#include <span>

// Largest bitmap decoded, in pixels (64 MiB as RGB32): a bigger one is skipped.
inline constexpr std::int64_t kMaxDibPixels = 16 * 1024 * 1024;

// `info` holds the header with its masks and colour table, `bits` the pixel
// rows. `usage` is the record's colour-usage field (0 = RGB colour table).
// Returns a null image when the bitmap is malformed, too large or unsupported.
QImage DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                 std::uint32_t usage = 0);

// The same for a packed bitmap: header, masks and colour table, then the rows.
QImage DecodePackedDib(std::span<const std::uint8_t> packed, std::uint32_t usage = 0);

// Pixels the header states (width times rows), before anything is decoded;
// 0 for a header too short to say or a size beyond kMaxDibPixels, which is
// never decoded.
std::int64_t DibPixelCount(std::span<const std::uint8_t> info);

// True when the header states top-down rows (negative height). Source
// rectangles of blits count rows from the bottom of a bottom-up bitmap.
bool DibIsTopDown(std::span<const std::uint8_t> info);
