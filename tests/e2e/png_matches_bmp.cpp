// png_matches_bmp FILE.png FILE.bmp: exit 0 when both files show the same
// pixels (the PNG read with libpng, the BMP with the program's codec), else 1
// with the first difference on stderr.

#include "codecs/bmpfile.h"
#include "engine/exceptions.h"
#include "support/png_reader.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace {

std::vector<std::uint8_t> ReadFile(const char* path)
{
    // A file that cannot be opened gives an empty vector here, not an error, so it is left to the
    // decoders to reject it.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fputs("usage: png_matches_bmp FILE.png FILE.bmp\n", stderr);
        // Wrong usage gets its own code, so a script can tell it from 1, a failed comparison.
        return 2;
    }
    const std::optional<ReadPng> png = ReadPngBytes(ReadFile(argv[1]));
    if (!png) {
        std::fprintf(stderr, "%s: not a PNG file libpng reads\n", argv[1]);
        return 1;
    }
    BmpBitmap bmp;
    try {
        bmp = DecodeBmp(ReadFile(argv[2]));
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[2], e.Message().c_str());
        return 1;
    }
    // The sizes must agree before the loop: it runs over the BMP's size but indexes the PNG's
    // pixels, which a smaller PNG would not cover.
    if (png->width != bmp.width || png->height != bmp.height) {
        std::fprintf(stderr, "PNG %d x %d, BMP %d x %d\n", png->width, png->height, bmp.width, bmp.height);
        return 1;
    }
    for (int y = 0; y < bmp.height; ++y) {
        for (int x = 0; x < bmp.width; ++x) {
            // Rows follow one another from the top, so in a 10-pixel-wide picture (2, 1) is index
            // 12. The cast makes the product a size_t, beyond int's range.
            const std::uint32_t a = png->pixels[static_cast<std::size_t>(y) * png->width + x];
            const std::uint32_t b = bmp.PixelRgb(x, y);
            if (a != b) {
                std::fprintf(stderr, "(%d, %d): PNG %06X, BMP %06X\n", x, y, a, b);
                return 1;
            }
        }
    }
    return 0;
}
