#pragma once
// GIF file reader without Qt: checks a GIF87a/GIF89a file whole and splits
// it into its frames, each with its place, colour table and animation fields.
// The frames' pixels are not kept: each frame is decoded again from the file's
// bytes when it is drawn, so memory stays that of the screen image however
// many frames the file has. Errors are thrown as GIFException with an English
// message.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

struct GifFrame {
    // Frame rectangle as the file gives it, in screen pixels.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    // The part of the frame rectangle inside the logical screen: the only
    // pixels drawn.
    int clipLeft = 0;
    int clipTop = 0;
    int clipWidth = 0;
    int clipHeight = 0;
    // Offset in the file of the frame's image data (its code size byte).
    std::size_t dataOffset = 0;
    // Pixels the data supplies, in file order (rows in interlace order when
    // interlaced). Pixels beyond this count are not drawn.
    std::int64_t pixelCount = 0;
    // Colour table in force for this frame (local, else global): offset in
    // the file of its entries (3 bytes each) and their number; entries the
    // file does not give are opaque black.
    std::size_t paletteOffset = 0;
    int paletteEntries = 0;
    int transparentIndex = -1; // -1: none
    int delayCs = 0;           // hundredths of a second
    int disposal = 0;          // 0 unspecified, 1 keep, 2 restore background, 3 restore previous
};

struct GifFile {
    int width = 0; // logical screen, pixels
    int height = 0;
    // NETSCAPE2.0 / ANIMEXTS1.0 loop field; -1 when the file has no such block.
    int loopCount = -1;
    std::vector<GifFrame> frames;
};

// Upper bound of the frames of one file; each is drawn in turn by the animation.
inline constexpr int kMaxGifFrames = 8192;

// Reads the whole file: every block and every frame's compressed data is
// checked (time proportional to the file's size), no pixel is kept.
GifFile DecodeGif(std::span<const std::uint8_t> data);

// Receives one screen row of a frame: the colour indices of the clip's first
// `count` columns (all clipWidth of them, fewer where the data ends inside
// the row).
using GifRowSink = std::function<void(int screenRow, const std::uint8_t* indices, int count)>;

// Decodes the pixels of `frame` of a file that DecodeGif read (`data` the
// same bytes) and hands over its rows inside the clip, each once, in file
// order. Time is proportional to the clip's pixels and the frame's data.
void DecodeGifFrame(std::span<const std::uint8_t> data, const GifFrame& frame, const GifRowSink& sink);

// The 256 colours of the frame's table as 0xAARRGGBB, opaque; entries beyond
// the file's table are black.
std::vector<std::uint32_t> GifPalette(std::span<const std::uint8_t> data, const GifFrame& frame);

// The first and last frame rows that the frame's data reaches; last < first
// when it supplies no pixel.
void GifRowsReached(const GifFrame& frame, int& first, int& last);

// Row of the frame that is stored as the `streamRow`-th row of an interlaced
// frame of `height` rows, and the reverse.
int GifInterlacedRow(int streamRow, int height);
int GifStreamRow(int frameRow, int height, bool interlaced);
