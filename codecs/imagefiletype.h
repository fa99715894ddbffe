#pragma once
// The picture file formats the command-line tools write, told by the name's
// extension.

#include <optional>
#include <string_view>

enum class ImageFileType { Bmp, Png };

// The format a file name asks for: ".bmp" or ".png" at its end, in any case;
// none for any other name.
std::optional<ImageFileType> ImageFileTypeOf(std::string_view path);
