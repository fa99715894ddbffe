// kelmaro-render: runs the draw command without a window, on a grid of colour
// values, and writes the values to a file.

#include "codecs/bmpfile.h"
#include "codecs/colors.h"
#include "codecs/savefile.h"
#include "engine/draw_command.h"
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/fastrender.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The cleared drawing area: the system colour index 10 (the group box's background).
constexpr std::int32_t kBackground = static_cast<std::int32_t>(0x8000000Au);

// Largest width or height accepted, in pixels (a grid of at most 256 MiB).
constexpr int kMaxSide = 8192;

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: kelmaro-render (--example NAME | --fields REALFROM REALTO IMAGFROM IMAGTO DEPTH COLORDEPTH)\n"
    "                      [--mode bunt|rotgruen] [--size WxH] [--separator C] [--values FILE]\n"
    "                      [--out FILE.bmp] [--threads N] [--simd avx512|avx2|portable] [--reference]\n";

struct Options {
    FieldTexts texts;
    ColorMode mode = ColorMode::Bunt;
    int width = 552;
    int height = 516;
    char separator = ',';
    std::string valuesFile;
    std::string bmpFile;
    bool reference = false;
    FastOptions fast;
    bool help = false;
};

struct Parsed {
    std::optional<Options> options;
    std::string error; // set when options is empty
};

void PrintHelp()
{
    std::cout << kUsage << R"(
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
  --size WxH         size of the drawing area in pixels, each 0 to 8192
                     (default 552x516). A zero size fails in the step division.
  --separator C      the decimal separator for the four bounds (default ",").
                     With --example the example's bounds are written with it.
  --values FILE      write the WxH values as little-endian signed 32-bit
                     integers, rows top to bottom. Pixels never drawn keep the
                     background value -2147483638 (0x8000000A).
  --out FILE.bmp     write the drawing area as the window shows it (the
                     background as the system colour clActiveBorder) as a
                     24-bit BMP file. An existing file is replaced only once
                     the new one is complete.
  --threads N        threads of the fast renderer, 1 to 256 (default: one per
                     processor core).
  --simd SET         instruction set of the fast renderer: avx512, avx2 or
                     portable (default: the environment variable KELMARO_SIMD,
                     else the best the processor has).
  --reference        draw with the reference renderer, one step at a time in
                     the software extended model. The values are the same.
  --help             show this text.

Exit status: 0 when the drawing is complete; 1 when a field text is rejected
or the arithmetic fails (the message is printed, the values drawn so far are
still written); 2 for bad options.
Writing a file that cannot be created or written also ends with 1.

Examples:
)";
    for (const Example& example : Examples())
        std::cout << "  " << example.name << '\n';
}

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

Parsed Fail(std::string error)
{
    return Parsed{std::nullopt, std::move(error)};
}

// Reads the arguments after the program name.
Parsed ParseArguments(const std::vector<std::string>& args)
{
    Options options;
    const Example* example = nullptr;
    bool haveFields = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const std::size_t left = args.size() - i - 1;
        if (arg == "--help") {
            options.help = true;
            return Parsed{options, {}};
        }
        if (arg == "--reference") {
            options.reference = true;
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
            if (value.empty())
                return Fail("--out needs a file name");
            options.bmpFile = value;
        } else {
            if (value.empty())
                return Fail("--values needs a file name");
            options.valuesFile = value;
        }
    }
    if (example && haveFields)
        return Fail("--example and --fields exclude each other");
    if (!haveFields) {
        if (!example)
            example = &Examples()[0];
        for (std::size_t f = 0; f < 6; ++f)
            options.texts[f] =
                f < 4 ? WithSeparator(example->texts[f], options.separator) : std::string(example->texts[f]);
    }
    return Parsed{options, {}};
}

class GridSink : public PixelSink {
public:
    GridSink(int width, int height)
        : m_width(width), m_height(height),
          m_values(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kBackground)
    {
    }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void SetPixel(int x, int y, std::int32_t color) override
    {
        if (x < 0 || y < 0 || x >= m_width || y >= m_height)
            return;
        m_values[static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) +
                 static_cast<std::size_t>(x)] = color;
    }
    const std::vector<std::int32_t>& Values() const { return m_values; }

private:
    int m_width;
    int m_height;
    std::vector<std::int32_t> m_values;
};

// Without a window there are no events to handle.
class NoEvents : public MessagePump {
public:
    void ProcessMessages() override {}
};

bool WriteValues(const std::string& path, const std::vector<std::int32_t>& values)
{
    std::vector<char> bytes;
    bytes.reserve(values.size() * 4);
    for (std::int32_t value : values) {
        const auto u = static_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<char>((u >> shift) & 0xFF));
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

// The drawing area as the window shows it (colour values through the screen's
// colour conversion), written as a 24-bit BMP; no pixels give an empty file,
// as the window saves an empty bitmap.
void WriteBmp(const std::string& path, int width, int height, const std::vector<std::int32_t>& values)
{
    BmpBitmap bitmap;
    if (width > 0 && height > 0) {
        bitmap = MakeBmpBitmap(width, height, 24);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                bitmap.SetPixelRgb(x, y, ColorToRgb24(values[static_cast<std::size_t>(y) * width + x]));
        }
    }
    SaveBytesToFile(path, EncodeBmp(bitmap));
}

} // namespace

int main(int argc, char** argv)
{
    const Parsed parsed = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.options) {
        std::cerr << "kelmaro-render: " << parsed.error << '\n' << kUsage;
        return kExitUsage;
    }
    const Options& options = *parsed.options;
    if (options.help) {
        PrintHelp();
        return kExitOk;
    }

    GridSink sink(options.width, options.height);
    NoEvents pump;
    DrawCommandServices services{sink, pump, nullptr, nullptr};
    RenderState state;
    FieldTexts captured;
    Renderer renderer;
    if (!options.reference) {
        const FastOptions fast = options.fast;
        renderer = [fast](RenderState& s, PixelSink& p, MessagePump& m) {
            DrawMandelbrotFast(s, p, m, fast);
        };
    }
    int status = kExitOk;
    try {
        RunDrawCommand(options.texts, options.mode, options.separator, state, captured, services, renderer);
    } catch (const Exception& e) {
        std::cerr << e.Message() << '\n';
        status = kExitFailed;
    }

    if (!options.valuesFile.empty() && !WriteValues(options.valuesFile, sink.Values())) {
        std::cerr << "kelmaro-render: cannot write '" << options.valuesFile << "'\n";
        return kExitFailed;
    }
    if (!options.bmpFile.empty()) {
        try {
            WriteBmp(options.bmpFile, options.width, options.height, sink.Values());
        } catch (const Exception& e) {
            std::cerr << e.Message() << '\n';
            return kExitFailed;
        }
    }
    return status;
}
