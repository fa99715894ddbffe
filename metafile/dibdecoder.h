#pragma once
// The device-independent bitmaps embedded in metafile records, as pictures:
// read with the DIB module (codecs/dibheader.h, codecs/dibpixels.h) under the
// records' own rules. Decoded: uncompressed (BI_RGB) 1/4/8/16/24/32 bits per
// pixel and BI_BITFIELDS 16/32, core (12-byte) and info (40..124-byte)
// headers, bottom-up and top-down rows. Compressed, JPEG/PNG and
// palette-index (DIB_PAL_COLORS) bitmaps are not decoded. Results are opaque
// RGB32 images: blits ignore any alpha byte. Each bitmap is bounded by
// kMaxMetafileBitmapPixels (codecs/image_limits.h).

#include <QImage>

#include <cstdint>
#include <span>

// `info` holds the header with its masks and colour table, `bits` the pixel
// rows. `usage` is the record's colour-usage field (0 = RGB colour table).
// Returns a null image when the bitmap is malformed, too large or unsupported.
QImage DecodeDib(std::span<const std::uint8_t> info, std::span<const std::uint8_t> bits,
                 std::uint32_t usage = 0);

// The same for a packed bitmap: header, masks and colour table, then the rows.
QImage DecodePackedDib(std::span<const std::uint8_t> packed, std::uint32_t usage = 0);

// Pixels the header states (width times rows), before anything is decoded;
// 0 for a header too short to say or a size beyond kMaxMetafileBitmapPixels,
// which is never decoded.
std::int64_t DibPixelCount(std::span<const std::uint8_t> info);

// True when the header states top-down rows (negative height). Source
// rectangles of blits count rows from the bottom of a bottom-up bitmap.
bool DibIsTopDown(std::span<const std::uint8_t> info);
