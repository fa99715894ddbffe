#pragma once
// The text chunks of a PNG file (tEXt, zTXt, iTXt) that come before its
// image data, through libpng with bounds: it reads only the bytes given, lets
// no chunk take more than 1 MiB (also once inflated) and keeps at most 256
// chunks; the image data is never inflated. Pure C++.

#include "codecs/pngwriter.h"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// The texts in file order, each as its bytes stand in the file (UTF-8 for
// iTXt, Latin-1 for tEXt and zTXt); none when the bytes are no PNG file up
// to the image data. A text chunk whose checksum is wrong is left out.
std::optional<std::vector<PngText>> ReadPngTexts(std::span<const std::uint8_t> data);
