#pragma once
// GIF file reader without Qt: splits a GIF87a/GIF89a file into its frames,
// each with its colour indices, colour table and animation fields. Errors are
// thrown as GIFException with an English message.

#include <cstdint>
#include <span>
#include <vector>

struct GifFrame {
    // Frame rectangle as the file gives it, in screen pixels.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool interlaced = false;
    // The part of the frame rectangle inside the logical screen; only that
    // part's indices are kept, row by row (clipWidth * clipHeight bytes).
    int clipLeft = 0;
    int clipTop = 0;
    int clipWidth = 0;
    int clipHeight = 0;
    std::vector<std::uint8_t> indices;
    // Pixels the data supplied, in file order (rows in interlace order when
    // interlaced). Pixels beyond this count are not drawn.
    std::int64_t pixelCount = 0;
    // Colour table in force for this frame (local, else global), 0xAARRGGBB,
    // always 256 entries: entries the file does not give are opaque black.
    std::vector<std::uint32_t> palette;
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

// Upper bound of the colour-index bytes kept for all frames of one file: with
// the screen image (at most 1 GiB) a GIF stays within 1.5 GiB.
inline constexpr std::int64_t kMaxGifIndexBytes = std::int64_t{1} << 29;
// Upper bound of the frames of one file; each keeps a colour table of 1 KiB
// and is drawn in turn by the animation.
inline constexpr int kMaxGifFrames = 8192;

GifFile DecodeGif(std::span<const std::uint8_t> data);

// Row of the frame that is stored as the `streamRow`-th row of an interlaced
// frame of `height` rows, and the reverse.
int GifInterlacedRow(int streamRow, int height);
int GifStreamRow(int frameRow, int height, bool interlaced);
