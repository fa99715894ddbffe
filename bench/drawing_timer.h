#pragma once
// What the drawing benchmarks share: a grid sink, a pump with no events, a
// drawing through the draw command timed as wall-clock and processor time,
// and the plain double-precision loop they are measured against.

#include "engine/draw_command.h"
#include "engine/examples.h"
#include "engine/renderer.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::int32_t kBackground = static_cast<std::int32_t>(0x8000000Au);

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

inline double Seconds(std::chrono::steady_clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Processor time of the whole process (all threads), in seconds.
inline double CpuSeconds()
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
inline Timing TimeDrawing(const Example& example, int width, int height, const Renderer& renderer,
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

inline double ParseBound(std::string_view text)
{
    std::string t(text);
    std::replace(t.begin(), t.end(), ',', '.');
    return std::strtod(t.c_str(), nullptr);
}

// z <- z^2 + c from z = c in doubles, rows 5..h-5 and columns 5..w-5 mapped
// as the renderer maps them, each pixel until |z|^2 > 4 or `bound` steps.
// `checksum` sums the step counts.
inline Timing TimePlainDouble(const Example& example, int width, int height, long bound, long long& checksum)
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
