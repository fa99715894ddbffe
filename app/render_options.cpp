#include "app/render_options.h"

#include "codecs/image_limits.h"
#include "codecs/rgbfilewriter.h"
#include "engine/examples.h"

#include <iostream>
#include <string_view>

namespace {

// Largest width or height accepted, in pixels: the bound of the picture
// writers. Memory does not grow with it; rows go to the files as they are done.
constexpr int kMaxSide = static_cast<int>(kMaxImageSide);

bool ParseSide(std::string_view text, int& side)
{
    if (text.empty() || text.size() > 5)
        return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    if (value > kMaxSide)
        return false;
    side = value;
    return true;
}

bool ParseSize(std::string_view text, int& width, int& height)
{
    const auto x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    return ParseSide(text.substr(0, x), width) && ParseSide(text.substr(x + 1), height);
}

bool ParseThreads(std::string_view text, int& threads)
{
    int value = 0;
    if (!ParseSide(text, value) || value < 1 || value > 256)
        return false;
    threads = value;
    return true;
}

ParsedOptions Fail(std::string error)
{
    return ParsedOptions{std::nullopt, std::move(error)};
}

} // namespace

const char* const kRenderUsage =
    "usage: kelmaro-render (--example NAME | --fields REALFROM REALTO IMAGFROM IMAGTO DEPTH COLORDEPTH)\n"
    "                      [--mode bunt|rotgruen] [--size WxH] [--separator C] [--values FILE]\n"
    "                      [--out FILE.bmp|FILE.png] [--threads N] [--simd avx512|avx2|portable]\n"
    "                      [--reference] [--quiet]\n";

void PrintRenderHelp()
{
    std::cout << kRenderUsage << R"(
Draws the Mandelbrot set exactly as the program's "Zeichne das Fractal" does,
into a grid of WxH colour values instead of a window.

  --example NAME     use the six field texts of the example NAME (exact name,
                     case-sensitive; see the list below). This is the default,
                     with the first example.
  --fields R1 R2 I1 I2 DEPTH COLORDEPTH
                     use these six texts for "Real von", "bis", "Imaginär von",
                     "bis", "Iterationstiefe" and "Farbtiefe", exactly as given
                     (texts may be empty or start with "-").
  --mode bunt|rotgruen
                     colour mode (default bunt). rotgruen sets the depth to
                     1000 and ignores the DEPTH text.
  --size WxH         size of the drawing area in pixels, each 0 to 32768
                     (default 552x516). A zero size fails in the step division.
                     The grid is never held whole: the files get each row as
                     the drawing finishes it, so memory stays small at any size.
  --separator C      the decimal separator for the four bounds (default ",").
                     With --example the example's bounds are written with it.
  --values FILE      write the WxH values as little-endian signed 32-bit
                     integers, rows top to bottom (4 bytes a pixel, so 4 GiB
                     at 32768x32768). Pixels never drawn keep the background
                     value -2147483638 (0x8000000A).
  --out FILE.bmp|FILE.png
                     write the drawing area as the window shows it (the
                     background as the system colour clActiveBorder): a name
                     ending in .bmp gives a 24-bit BMP file, one ending in .png
                     an 8-bit RGB PNG file with the same pixels (the extension
                     in any case; any other name is refused). A zero size gives
                     an empty file.
  --threads N        threads of the fast renderer, 1 to 256 (default: one per
                     processor core the program may run on).
  --simd SET         instruction set of the fast renderer: avx512, avx2 or
                     portable (default: the environment variable KELMARO_SIMD,
                     else the best the processor has).
  --reference        draw with the reference renderer, one step at a time in
                     the software extended model. The values are the same.
  --quiet            show no progress line. Without it, a drawing that runs
                     longer than a second shows one line on standard error
                     while standard error is a terminal: rows done, percent and
                     time so far, updated a few times a second and removed at
                     the end.
  --help             show this text.

The files are created before the drawing starts; each replaces an existing
file of its name only once complete, so a failed write leaves it as it was.

Exit status: 0 when the drawing is complete; 1 when a field text is rejected
or the arithmetic fails (the message is printed, the values drawn so far are
still written); 2 for bad options, also an --out name that ends neither in
.bmp nor in .png.
Writing a file that cannot be created or written also ends with 1.

Examples:
)";
    for (const Example& example : Examples())
        std::cout << "  " << example.name << '\n';
}

ParsedOptions ParseRenderArguments(const std::vector<std::string>& args)
{
    RenderOptions options;
    const Example* example = nullptr;
    bool haveFields = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t left = args.size() - i - 1;
        if (arg == "--help") {
            options.help = true;
            return ParsedOptions{options, {}};
        }
        if (arg == "--reference") {
            options.reference = true;
            continue;
        }
        if (arg == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (arg == "--fields") {
            if (left < 6)
                return Fail("--fields needs six texts");
            for (std::size_t f = 0; f < 6; ++f)
                options.texts[f] = args[i + 1 + f];
            i += 6;
            haveFields = true;
            continue;
        }
        if (arg != "--example" && arg != "--mode" && arg != "--size" && arg != "--separator" &&
            arg != "--values" && arg != "--out" && arg != "--threads" && arg != "--simd")
            return Fail("unknown option '" + arg + "'");
        if (left < 1)
            return Fail(arg + " needs a value");
        const std::string& value = args[++i];
        if (arg == "--example") {
            example = FindExample(value);
            if (!example)
                return Fail("no example named '" + value + "' (see --help)");
        } else if (arg == "--mode") {
            if (value == "bunt")
                options.mode = ColorMode::Bunt;
            else if (value == "rotgruen")
                options.mode = ColorMode::RotGruen;
            else
                return Fail("--mode must be bunt or rotgruen");
        } else if (arg == "--size") {
            if (!ParseSize(value, options.width, options.height))
                return Fail("--size must be WxH, each 0 to " + std::to_string(kMaxSide));
        } else if (arg == "--threads") {
            if (!ParseThreads(value, options.fast.threads))
                return Fail("--threads must be a number from 1 to 256");
        } else if (arg == "--simd") {
            const std::optional<SimdPath> path = ParseSimdPath(value);
            if (!path || *path == SimdPath::Auto)
                return Fail("--simd must be avx512, avx2 or portable");
            options.fast.path = *path;
        } else if (arg == "--separator") {
            if (value.size() != 1)
                return Fail("--separator must be a single character");
            options.separator = value[0];
        } else if (arg == "--out") {
            const std::optional<ImageFileType> type = ImageFileTypeOf(value);
            if (!type)
                return Fail("--out needs a file name ending in .bmp or .png, not '" + value + "'");
            options.outFile = value;
            options.outType = *type;
        } else {
            if (value.empty())
                return Fail("--values needs a file name");
            options.valuesFile = value;
        }
    }
    if (example && haveFields)
        return Fail("--example and --fields exclude each other");
    if (!options.outFile.empty() && !RgbFileSizeAcceptable(options.outType, options.width, options.height))
        return Fail("a BMP file of " + std::to_string(options.width) + "x" + std::to_string(options.height) +
                    " pixels is larger than its header can state (4 GiB); write a .png file");
    if (!haveFields) {
        if (!example)
            example = &Examples()[0];
        for (std::size_t f = 0; f < 6; ++f)
            options.texts[f] =
                f < 4 ? WithSeparator(example->texts[f], options.separator) : std::string(example->texts[f]);
    }
    return ParsedOptions{options, {}};
}
