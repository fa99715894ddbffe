#pragma once
// PNG decoding for the images inside icons, through libpng with bounds: it
// reads only the bytes given (a chunk claiming more than is there fails at
// once), keeps no ancillary chunk but the transparency chunk (text, profiles
// and the like are skipped unread, so none is inflated), lets no chunk
// allocate more than 1 MiB and no picture exceed the readers' size bound.
// Memory is the caller's picture plus libpng's buffers of a few rows; time is
// proportional to the pixels decoded. Pure C++.

#include <cstddef>
#include <cstdint>
#include <span>

struct PngSize {
    int width = 0;
    int height = 0;
};

// Decodes the picture into `pixels`: size.height rows of `stride` bytes, each
// pixel one 32-bit value 0xAARRGGBB in the machine's byte order, not
// premultiplied. `size` is the size the caller found in the header; a picture
// of another size, or beyond the readers' bound (codecs/image_limits.h), is
// an error. False on any error; the rows decoded before it keep their pixels,
// the others what they held.
bool DecodePng(std::span<const std::uint8_t> data, PngSize size, std::uint8_t* pixels, std::size_t stride);
