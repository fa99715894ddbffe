// Speed of the fast renderer against the reference renderer and against a
// plain double-precision escape-time loop, run by hand:
//   build/<dir>/bench/render_bench [--size WxH] [--simd avx512|avx2|portable]
//                                  [--threads N] [--repeat N] [--no-reference] [--no-cycles]
// For the default example and "Spiralnebel 1" (1680 x 1000 unless --size) it
// times drawings and prints the times and the ratios fast / plain double and
// reference / fast, as wall-clock time and, for the first, as processor time
// (all threads; the fast renderer's is at least its wall time times the
// number of cores it kept busy). The fast drawing and the plain loop run --repeat times
// (default 5) and the best time counts, as other work on the machine only
// ever adds time; the reference runs once. Where the processor's clock
// varies from second to second, the median of the ratios of runs that
// followed each other is the steadier figure, and is printed as well. The plain loop uses the same
// mapping and the same step bound on one thread, with no shortcut of any kind.
// The fast drawing is checked against the reference one when both run.

#include "engine/draw_command.h"
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/fastrender/fastrender.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kBackground = static_cast<std::int32_t>(0x8000000Au);

class GridSink : public PixelSink {
public:
    GridSink(int width, int height)
        : m_width(width), m_height(height), m_values(static_cast<std::size_t>(width) * height, kBackground)
    {
    }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void SetPixel(int x, int y, std::int32_t color) override
    {
        if (x >= 0 && y >= 0 && x < m_width && y < m_height)
            m_values[static_cast<std::size_t>(y) * m_width + x] = color;
    }
    const std::vector<std::int32_t>& Values() const { return m_values; }

private:
    int m_width, m_height;
    std::vector<std::int32_t> m_values;
};

class NoEvents : public MessagePump {
public:
    void ProcessMessages() override {}
};

double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Processor time of the whole process (all threads), in seconds.
double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A drawing's wall-clock and processor time.
struct Timing {
    double wall = 1e300;
    double cpu = 1e300;
    void Keep(const Timing& t)
    {
        wall = std::min(wall, t.wall);
        cpu = std::min(cpu, t.cpu);
    }
};

// Draws with `renderer` through the draw command.
Timing TimeDrawing(const Example& example, int width, int height, const Renderer& renderer,
                   std::vector<std::int32_t>& values)
{
    GridSink sink(width, height);
    NoEvents pump;
    DrawCommandServices services{sink, pump, nullptr, nullptr};
    RenderState state;
    FieldTexts captured;
    const FieldTexts texts{std::string(example.texts[0]), std::string(example.texts[1]),
                           std::string(example.texts[2]), std::string(example.texts[3]),
                           std::string(example.texts[4]), std::string(example.texts[5])};
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    RunDrawCommand(texts, ColorMode::Bunt, ',', state, captured, services, renderer);
    const Timing t{Seconds(std::chrono::steady_clock::now() - start), CpuSeconds() - cpu};
    values = sink.Values();
    return t;
}

double ParseBound(std::string_view text)
{
    std::string t(text);
    std::replace(t.begin(), t.end(), ',', '.');
    return std::strtod(t.c_str(), nullptr);
}

// z <- z^2 + c from z = c in doubles, rows 5..h-5 and columns 5..w-5 mapped
// as the renderer maps them, each pixel until |z|^2 > 4 or `bound` steps.
// `checksum` sums the step counts.
Timing TimePlainDouble(const Example& example, int width, int height, long bound, long long& checksum)
{
    const double realFrom = ParseBound(example.texts[0]), realTo = ParseBound(example.texts[1]);
    const double imagFrom = ParseBound(example.texts[2]), imagTo = ParseBound(example.texts[3]);
    const double cpu = CpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    const double stepReal = (realTo - realFrom) / width;
    const double stepImag = (imagTo - imagFrom) / height;
    std::vector<std::int32_t> values(static_cast<std::size_t>(width) * height, kBackground);
    long long sum = 0;
    for (int y = 5; y <= height - 5; ++y) {
        const double ci = stepImag * y + imagFrom;
        for (int x = 5; x <= width - 5; ++x) {
            const double cr = stepReal * x + realFrom;
            double zr = cr, zi = ci, zr2 = zr * zr, zi2 = zi * zi;
            long k = 0;
            for (;;) {
                zi = 2 * zr * zi + ci;
                zr = zr2 - zi2 + cr;
                zi2 = zi * zi;
                zr2 = zr * zr;
                ++k;
                if (zr2 + zi2 > 4 || k == bound)
                    break;
            }
            values[static_cast<std::size_t>(y) * width + x] = static_cast<std::int32_t>(k);
            sum += k;
        }
    }
    const Timing t{Seconds(std::chrono::steady_clock::now() - start), CpuSeconds() - cpu};
    checksum = sum;
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    int width = 1680, height = 1000;
    FastOptions fast;
    bool reference = true;
    int repeat = 5;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--size" && hasValue && std::sscanf(argv[++i], "%dx%d", &width, &height) == 2 &&
            width > 0 && height > 0 && width <= 8192 && height <= 8192) {
        } else if (arg == "--simd" && hasValue && ParseSimdPath(argv[i + 1])) {
            fast.path = *ParseSimdPath(argv[++i]);
        } else if (arg == "--threads" && hasValue && std::atoi(argv[i + 1]) > 0) {
            fast.threads = std::atoi(argv[++i]);
        } else if (arg == "--repeat" && hasValue && std::atoi(argv[i + 1]) > 0) {
            repeat = std::atoi(argv[++i]);
        } else if (arg == "--no-reference") {
            reference = false;
        } else if (arg == "--no-cycles") {
            fast.detectCycles = false;
        } else {
            std::fprintf(stderr,
                         "usage: render_bench [--size WxH] [--simd avx512|avx2|portable] [--threads N] "
                         "[--repeat N] [--no-reference] [--no-cycles]\n");
            return 2;
        }
    }

    const SimdPath path = ResolveSimdPath(fast.path);
    std::printf("%d x %d, fast renderer: %s, %s threads, cycle detection %s\n", width, height,
                SimdPathName(path), fast.threads > 0 ? std::to_string(fast.threads).c_str() : "all",
                fast.detectCycles ? "on" : "off");
    int status = 0;
    for (const char* name : {"Apfelmänchen Standart", "Spiralnebel 1"}) {
        const Example& example = *FindExample(name);
        // "Iterationstiefe" and "Farbtiefe" of the examples: the step bound is the smaller one.
        const long bound = std::min(std::atol(std::string(example.texts[4]).c_str()),
                                    std::atol(std::string(example.texts[5]).c_str()));
        long long checksum = 0;
        std::vector<std::int32_t> fastValues, refValues;
        Timing plain, fastTime;
        std::vector<double> ratios;
        for (int r = 0; r < repeat; ++r) {
            const Timing p = TimePlainDouble(example, width, height, bound, checksum);
            const Timing f = TimeDrawing(
                example, width, height,
                [&](RenderState& s, PixelSink& sink, MessagePump& m) {
                    DrawMandelbrotFast(s, sink, m, fast);
                },
                fastValues);
            plain.Keep(p);
            fastTime.Keep(f);
            ratios.push_back(f.wall / p.wall);
        }
        std::sort(ratios.begin(), ratios.end());
        std::printf(
            "%-22s plain double %6.3f s  fast %6.3f s  fast/plain %.3f   processor time: plain %.3f s, "
            "fast %.3f s, fast/plain %.3f   median of the runs' fast/plain %.3f\n",
            name, plain.wall, fastTime.wall, fastTime.wall / plain.wall, plain.cpu, fastTime.cpu,
            fastTime.cpu / plain.cpu, ratios[ratios.size() / 2]);
        if (reference) {
            const Timing refTime = TimeDrawing(example, width, height, {}, refValues);
            const bool same = refValues == fastValues;
            std::printf("%-22s reference %6.3f s  reference/fast %.1f   pictures %s\n", name, refTime.wall,
                        refTime.wall / fastTime.wall, same ? "identical" : "DIFFER");
            if (!same)
                status = 1;
        }
        std::fflush(stdout);
    }
    return status;
}
