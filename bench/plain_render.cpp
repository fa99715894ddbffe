// plain_render: the yardstick for kelmaro-render's drawing time. The same
// drawing in a plain double-precision loop on one thread, with no shortcut
// of any kind: the area mapped as the draw command maps it, z <- z^2 + c from
// z = c for every drawn pixel until |z|^2 > 4 or the drawing's step bound,
// and the value the pixel shows written into a W x H grid, saved in
// kelmaro-render's value file format. Its values are those of a double
// computation, so they may differ from the exact drawing in a few pixels.
//
//   plain_render (--example NAME | --fields R1 R2 I1 I2 DEPTH COLORDEPTH)
//                [--mode bunt|rotgruen] [--size WxH] [--separator C] [--values FILE]
//
// It prints the drawing time (without reading the arguments and writing the
// file). Step bounds beyond 2^24, possible only for unusual depth and colour
// values, are refused.

#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/parse.h"
#include "engine/wrap.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

// The cleared drawing area, as kelmaro-render writes it.
constexpr std::int32_t kBackground = static_cast<std::int32_t>(0x8000000Au);
constexpr int kMaxSide = 8192;
constexpr std::uint32_t kMaxBound = 1u << 24;

// The step at which a pixel that does not escape stops: IterCount reaches
// Depth, or the colour value passes ColorStep x ColorDepth (both wrapping as
// the drawing's registers do). Found once per drawing, step by step.
std::optional<std::uint32_t> StepBound(std::int32_t depth, std::int32_t colorDepth, std::int32_t colorStep)
{
    const std::int32_t product = WrapMul(colorStep, colorDepth);
    std::int32_t color = colorStep;
    for (std::uint32_t j = 1; j <= kMaxBound; ++j) {
        color = WrapAdd(color, colorStep);
        if (static_cast<std::int32_t>(j) == depth || product < color)
            return j;
    }
    return std::nullopt;
}

struct Options {
    std::vector<std::string> texts;
    bool rotGruen = false;
    int width = 552;
    int height = 516;
    char separator = ',';
    std::string valuesFile;
};

bool ParseSize(const std::string& text, int& width, int& height)
{
    return std::sscanf(text.c_str(), "%dx%d", &width, &height) == 2 && width >= 0 && height >= 0 &&
           width <= kMaxSide && height <= kMaxSide;
}

std::optional<Options> ParseArguments(int argc, char** argv)
{
    Options o;
    const Example* example = nullptr;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const int left = argc - i - 1;
        if (arg == "--fields" && left >= 6) {
            o.texts.assign(argv + i + 1, argv + i + 7);
            i += 6;
        } else if (arg == "--example" && left >= 1) {
            example = FindExample(argv[++i]);
            if (!example)
                return std::nullopt;
        } else if (arg == "--mode" && left >= 1) {
            const std::string mode = argv[++i];
            if (mode != "bunt" && mode != "rotgruen")
                return std::nullopt;
            o.rotGruen = mode == "rotgruen";
        } else if (arg == "--size" && left >= 1) {
            if (!ParseSize(argv[++i], o.width, o.height))
                return std::nullopt;
        } else if (arg == "--separator" && left >= 1 && std::string(argv[i + 1]).size() == 1) {
            o.separator = argv[++i][0];
        } else if (arg == "--values" && left >= 1) {
            o.valuesFile = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    if (example && !o.texts.empty())
        return std::nullopt;
    if (o.texts.empty()) {
        // An example's bounds are written with the separator in use.
        if (!example)
            example = &Examples()[0];
        for (std::size_t k = 0; k < 6; ++k)
            o.texts.push_back(k < 4 ? WithSeparator(example->texts[k], o.separator)
                                    : std::string(example->texts[k]));
    }
    return o;
}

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

} // namespace

int main(int argc, char** argv)
{
    const std::optional<Options> parsed = ParseArguments(argc, argv);
    if (!parsed) {
        std::cerr
            << "usage: plain_render (--example NAME | --fields R1 R2 I1 I2 DEPTH COLORDEPTH)\n"
               "                    [--mode bunt|rotgruen] [--size WxH] [--separator C] [--values FILE]\n";
        return 2;
    }
    const Options& o = *parsed;
    double bounds[4];
    std::int32_t depth = 1000, colorDepth = 0;
    try {
        // Bounds as counts of ten-thousandths, as the draw command reads them.
        for (std::size_t k = 0; k < 4; ++k)
            bounds[k] = static_cast<double>(ParseFixed4(o.texts[k], o.separator)) * 0.0001;
        if (!o.rotGruen)
            depth = ParseInt32(o.texts[4]);
        colorDepth = ParseInt32(o.texts[5]);
    } catch (const Exception& e) {
        std::cerr << e.Message() << '\n';
        return 1;
    }
    const std::int32_t colorStep = depth;
    const std::optional<std::uint32_t> bound = StepBound(depth, colorDepth, colorStep);
    if (!bound) {
        std::cerr << "plain_render: a step bound beyond 2^24 is not supported\n";
        return 1;
    }

    const int w = o.width, h = o.height;
    std::vector<std::int32_t> values(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), kBackground);
    const auto start = std::chrono::steady_clock::now();
    const double stepReal = (bounds[1] - bounds[0]) / w;
    const double stepImag = (bounds[3] - bounds[2]) / h;
    // The first write of a pixel that stops after one step is skipped when
    // the pixel before ended at Depth without escaping.
    bool previousStopped = false;
    for (int y = 5; y <= h - 5; ++y) {
        const double ci = stepImag * y + bounds[2];
        for (int x = 5; x <= w - 5; ++x) {
            const double cr = stepReal * x + bounds[0];
            double zr = cr, zi = ci, zr2 = zr * zr, zi2 = zi * zi;
            std::uint32_t k = 0;
            bool escaped = false;
            for (;;) {
                zi = 2 * zr * zi + ci;
                zr = zr2 - zi2 + cr;
                zi2 = zi * zi;
                zr2 = zr * zr;
                ++k;
                escaped = zr2 + zi2 > 4;
                if (escaped || k == *bound)
                    break;
            }
            if (k >= 2 || !previousStopped)
                values[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) +
                       static_cast<std::size_t>(x)] = WrapMul(colorStep, static_cast<std::int32_t>(k));
            previousStopped = static_cast<std::int32_t>(k) == depth && !escaped;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d x %d: %.3f s\n", w, h, seconds);
    if (!o.valuesFile.empty() && !WriteValues(o.valuesFile, values)) {
        std::cerr << "plain_render: cannot write '" << o.valuesFile << "'\n";
        return 1;
    }
    return 0;
}
