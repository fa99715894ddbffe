#pragma once
// Builders of small picture files in memory (GIF, device-independent bitmaps,
// icons, any format Qt writes), so that each test shows the bytes it feeds to
// a reader; and pixel comparisons of QImages. Needs Qt Gui.

#include <QImage>
#include <QRgb>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "support/bytes.h"

std::span<const std::uint8_t> AsSpan(const QByteArray& bytes);
Bytes ToBytes(const QByteArray& bytes);

// GIF --------------------------------------------------------------------

struct GifFrameSpec {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> indices; // width * height, rows top to bottom
    std::vector<QRgb> localPalette;    // empty: none
    bool interlaced = false;
    bool control = false; // write a graphic control extension
    int transparent = -1;
    int delayCs = 0;
    int disposal = 0;
    bool compressed = false;  // LZW with a growing table (EncodeGifImageDataCompressed)
    std::size_t cutCodes = 0; // codes left out at the end of the data
};

struct GifSpec {
    int width = 0;
    int height = 0;
    std::vector<QRgb> globalPalette; // empty: none
    int loopField = -1;              // -1: no NETSCAPE2.0 block
    std::vector<GifFrameSpec> frames;
    bool trailer = true;
};

// Image data as LZW codes of 9 bits (minimum code size 8), with a clear code
// often enough that the code size never grows.
Bytes EncodeGifImageData(const std::vector<std::uint8_t>& indices);
// Image data as a real encoder writes it: codes for ever longer strings, the
// code size growing to 12 bits, a clear code when the table is full. The last
// `cutCodes` codes (and the end code) are left out when asked.
Bytes EncodeGifImageDataCompressed(const std::vector<std::uint8_t>& indices, std::size_t cutCodes = 0);
Bytes BuildGif(const GifSpec& spec);

// Icon -------------------------------------------------------------------

// A device-independent bitmap as an icon holds it: 40-byte header with the
// doubled height, colour table (bitCount <= 8: `palette`, indices from
// `indices`), colour rows bottom-up, then the AND mask (`masked` pixels set).
// For 16, 24 and 32 bits the colours come from `colours` (alpha written for 32).
struct DibSpec {
    int width = 0;
    int height = 0;
    int bitCount = 24;
    std::vector<QRgb> palette;
    std::vector<std::uint8_t> indices;
    std::vector<QRgb> colours;
    std::vector<bool> masked;
    bool writeMask = true;
};
Bytes BuildDib(const DibSpec& spec);

struct IcoEntrySpec {
    Bytes image;
    int dirWidth = 0; // directory byte values (they are often wrong in real files)
    int dirHeight = 0;
    int dirBitCount = 0;
};
Bytes BuildIco(const std::vector<IcoEntrySpec>& entries, unsigned type = 1);

Bytes EncodeImage(const QImage& image, const char* format, int quality = -1);

// Pixels of two images as premultiplied ARGB, for comparisons.
std::vector<QRgb> PremultipliedPixels(const QImage& image);
// Largest difference of any channel between two images of equal size; -1 when
// the sizes differ.
int MaxChannelDifference(const QImage& a, const QImage& b);
