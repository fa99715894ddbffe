// picture_matches_values FILE.png|FILE.bmp VALUES.i32: exit 0 when the picture
// shows the colour values of kelmaro-render's value file (of the picture's
// width), each as the window shows it (ColorToRgb24), else 1 with the first
// difference on stderr. The PNG file is read with libpng, the 24-bit BMP file
// by its header alone (bottom-up or top-down), so that pictures beyond the
// program's reading bound can be checked too.

#include "codecs/colors.h"
#include "support/png_reader.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

std::vector<std::uint8_t> ReadFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::uint32_t Little32(const std::vector<std::uint8_t>& bytes, std::size_t at)
{
    return std::uint32_t{bytes[at]} | std::uint32_t{bytes[at + 1]} << 8 | std::uint32_t{bytes[at + 2]} << 16 |
           std::uint32_t{bytes[at + 3]} << 24;
}

// A 24-bit BMP file without a colour table; none for anything else.
std::optional<ReadPng> ReadBmp24(const std::vector<std::uint8_t>& bytes)
{
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || Little32(bytes, 10) != 54 ||
        Little32(bytes, 14) != 40 || bytes[28] != 24)
        return std::nullopt;
    ReadPng out;
    out.width = static_cast<int>(Little32(bytes, 18));
    const auto height = static_cast<std::int32_t>(Little32(bytes, 22));
    out.height = height < 0 ? -height : height;
    const std::size_t stride = (static_cast<std::size_t>(out.width) * 3 + 3) / 4 * 4;
    if (bytes.size() < 54 + stride * static_cast<std::size_t>(out.height))
        return std::nullopt;
    for (int y = 0; y < out.height; ++y) {
        const std::size_t row =
            height < 0 ? static_cast<std::size_t>(y) : static_cast<std::size_t>(out.height - 1 - y);
        const std::uint8_t* p = bytes.data() + 54 + row * stride;
        for (int x = 0; x < out.width; ++x, p += 3)
            out.pixels.push_back(std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: picture_matches_values FILE.png|FILE.bmp VALUES.i32\n", stderr);
        return 2;
    }
    const std::vector<std::uint8_t> file = ReadFile(argv[1]);
    const bool bmp = file.size() >= 2 && file[0] == 'B' && file[1] == 'M';
    const std::optional<ReadPng> picture = bmp ? ReadBmp24(file) : ReadPngBytes(file);
    if (!picture) {
        std::fprintf(stderr, "%s: not a picture this check reads\n", argv[1]);
        return 1;
    }
    const std::vector<std::uint8_t> values = ReadFile(argv[2]);
    if (values.size() != picture->pixels.size() * 4) {
        std::fprintf(stderr, "%zu values for %d x %d pixels\n", values.size() / 4, picture->width,
                     picture->height);
        return 1;
    }
    for (std::size_t i = 0; i < picture->pixels.size(); ++i) {
        const std::uint32_t expected = ColorToRgb24(static_cast<std::int32_t>(Little32(values, 4 * i)));
        if (picture->pixels[i] != expected) {
            std::fprintf(stderr, "pixel %zu: %06X, the value gives %06X\n", i, picture->pixels[i], expected);
            return 1;
        }
    }
    return 0;
}
