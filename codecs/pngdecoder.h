#pragma once
// PNG reading through libpng with bounds: the images inside icons, and the
// text chunks of the tools' pictures. It reads only the bytes given (a chunk
// claiming more than is there fails at once) and lets no chunk allocate more
// than 1 MiB (also once inflated). The pixel decoder keeps no ancillary chunk
// but the transparency chunk (text, profiles and the like are skipped unread,
// so none is inflated) and lets no picture exceed the readers' size bound;
// its memory is the caller's picture plus libpng's buffers of a few rows, its
// time proportional to the pixels decoded. The text reader keeps at most 256
// chunks and never inflates the image data. Pure C++.

#include "codecs/pngwriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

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

// The text chunks (tEXt, zTXt, iTXt) before the image data, in file order,
// each as its bytes stand in the file (UTF-8 for iTXt, Latin-1 for tEXt and
// zTXt); none when the bytes are no PNG file up to the image data. A text
// chunk whose checksum is wrong is left out.
std::optional<std::vector<PngText>> ReadPngTexts(std::span<const std::uint8_t> data);
