// The fast renderer hands whole chunks (128 pixels of a row) to the sink as
// runs of SetPixels, split where the first-write rule leaves a pixel alone: a
// pixel that stops after one step is not written when the pixel before it
// ended with DepthReached && !Escaped. That pixel before may lie in the
// previous chunk or row, so the rule crosses the runs' boundaries. These
// drawings are wider than two chunks and put such pixels at a chunk's first
// column, at a row's first column and inside chunks; each is compared with
// the reference renderer, which writes pixel by pixel.

#include "engine/fastrender/fastrender.h"

#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/real48.h"
#include "support/recording_sink.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Column 0 of the drawing is x = 5; chunk k starts at column 128 k.
constexpr int kChunkStartX = 5 + 128;

// Counts the runs it is handed and writes them pixel by pixel into the grid.
class RunSink : public RecordingSink {
public:
    using RecordingSink::RecordingSink;
    void SetPixels(int x, int y, std::span<const std::int32_t> colors) override
    {
        ++m_runs;
        m_longestRun = std::max(m_longestRun, colors.size());
        PixelSink::SetPixels(x, y, colors);
    }
    long long Runs() const { return m_runs; }
    std::size_t LongestRun() const { return m_longestRun; }

private:
    long long m_runs = 0;
    std::size_t m_longestRun = 0;
};

struct Drawn {
    RenderState state;
    std::vector<std::int32_t> colors;
    std::vector<int> writes; // per pixel, as the sink counted them
    std::string error;
    long long runs = 0;
    std::size_t longestRun = 0;
};

using Draw = std::function<void(RenderState&, PixelSink&, MessagePump&)>;

Drawn DrawWith(const RenderState& start, int width, int height, const Draw& draw,
               const std::function<int(int)>& widthForCall = {})
{
    RunSink sink(width, height);
    if (widthForCall)
        sink.OverrideWidth(widthForCall);
    CountingPump pump;
    Drawn d;
    d.state = start;
    try {
        draw(d.state, sink, pump);
    } catch (const Exception& e) {
        d.error = e.Message();
    }
    d.colors = sink.Colors();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            d.writes.push_back(sink.Writes(x, y));
    d.runs = sink.Runs();
    d.longestRun = sink.LongestRun();
    return d;
}

void DrawReference(RenderState& s, PixelSink& sink, MessagePump& pump)
{
    DrawMandelbrot(s, sink, pump);
}

std::vector<FastOptions> Configurations()
{
    std::vector<FastOptions> all;
    for (SimdPath path : {SimdPath::Avx512, SimdPath::Avx2, SimdPath::Portable})
        if (SimdPathAvailable(path))
            for (int threads : {1, 3})
                all.push_back(FastOptions{threads, path, true});
    return all;
}

void ExpectSameDrawing(const Drawn& expected, const Drawn& got, int width)
{
    EXPECT_EQ(got.error, expected.error);
    EXPECT_TRUE(got.state == expected.state) << "registers differ";
    for (std::size_t i = 0; i < expected.colors.size(); ++i) {
        // A pixel the reference leaves alone is never written at all.
        if (got.colors[i] != expected.colors[i] || (got.writes[i] == 0) != (expected.writes[i] == 0)) {
            ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << "): expected "
                          << expected.colors[i] << " (" << expected.writes[i] << " writes), got "
                          << got.colors[i] << " (" << got.writes[i] << " writes)";
            return;
        }
    }
}

struct Fixture {
    const char* what;
    RenderState start;
    int width, height;
};

// Iterationstiefe 1: every pixel stops after its first step and is written
// only when the one before it escaped. Iterationstiefe 3: pixels that escape
// at once follow pixels that stop at the depth, along the set's edge. The
// right edges lie inside the set, so rows start after a pixel that stopped.
const Fixture kFixtures[] = {
    {"depth 1, three chunks a row", Region(-3, 0.5, -1.6, 1.6, 1, 255), 300, 25},
    {"depth 1, chunk start inside the set", Region(-2.5, 0.4, -1.2, 1.2, 1, 255), 270, 19},
    {"depth 3, edge of the set", Region(-2.2, 0.45, -1.3, 1.3, 3, 255), 400, 31},
    {"depth 2, colour bound first", Region(-2.6, 0.3, -1.1, 1.1, 2, 1), 280, 17},
};

TEST(DrawMandelbrotFastRuns, TheFixturesLeaveAlonePixelsAtRunBoundaries)
{
    // Without such pixels the comparisons below would prove nothing.
    bool chunkStartLeftAlone = false, chunkStartWritten = false, rowStartLeftAlone = false;
    for (const Fixture& f : kFixtures) {
        const Drawn d = DrawWith(f.start, f.width, f.height, DrawReference);
        ASSERT_EQ(d.error, "") << f.what;
        for (int y = 5; y <= f.height - 5; ++y) {
            const bool written = d.writes[static_cast<std::size_t>(y * f.width + kChunkStartX)] > 0;
            chunkStartLeftAlone |= !written;
            chunkStartWritten |= written;
            rowStartLeftAlone |= d.writes[static_cast<std::size_t>(y * f.width + 5)] == 0;
        }
    }
    EXPECT_TRUE(chunkStartLeftAlone);
    EXPECT_TRUE(chunkStartWritten);
    EXPECT_TRUE(rowStartLeftAlone);
}

TEST(DrawMandelbrotFastRuns, RunsKeepTheFirstWriteRuleAcrossTheirBoundaries)
{
    for (const Fixture& f : kFixtures) {
        const Drawn expected = DrawWith(f.start, f.width, f.height, DrawReference);
        for (const FastOptions& options : Configurations()) {
            SCOPED_TRACE(testing::Message() << f.what << ", " << SimdPathName(options.path) << ", "
                                            << options.threads << " thread(s)");
            const Drawn got =
                DrawWith(f.start, f.width, f.height, [&](RenderState& s, PixelSink& p, MessagePump& m) {
                    DrawMandelbrotFast(s, p, m, options);
                });
            ExpectSameDrawing(expected, got, f.width);
            EXPECT_GT(got.runs, 0); // the pixels came in runs
        }
    }
}

TEST(DrawMandelbrotFastRuns, TheFlagsBeforeTheDrawingDecideItsFirstPixel)
{
    // The first pixel stops after one step; whether it is written depends on
    // the flags the previous drawing left in the registers.
    for (const bool depthReached : {false, true}) {
        for (const bool escaped : {false, true}) {
            SCOPED_TRACE(testing::Message() << "DepthReached " << depthReached << ", Escaped " << escaped);
            RenderState start = Region(-3, 0.5, -1.6, 1.6, 1, 255);
            start.DepthReached = depthReached;
            start.Escaped = escaped;
            const Drawn expected = DrawWith(start, 300, 12, DrawReference);
            ExpectSameDrawing(expected,
                              DrawWith(start, 300, 12,
                                       [](RenderState& s, PixelSink& p, MessagePump& m) {
                                           DrawMandelbrotFast(s, p, m, FastOptions{2, SimdPath::Auto, true});
                                       }),
                              300);
        }
    }
}

TEST(DrawMandelbrotFastRuns, AreaNarrowingOrGrowingSplitsChunks)
{
    // Widths read per row: ends inside a chunk, at a chunk's first column,
    // beyond the columns mapped at the start, below 10. The first width maps the area.
    const std::vector<int> widths{300, 300, 200, 134, 133, 420, 9, 301, 139, 300};
    auto widthForCall = [&](int call) {
        return call == 1 ? widths[0] : widths[1 + static_cast<std::size_t>(call - 2) % (widths.size() - 1)];
    };
    const RenderState start = Region(-2.2, 0.45, -1.3, 1.3, 3, 255);
    const Drawn expected = DrawWith(start, 420, 30, DrawReference, widthForCall);
    for (const FastOptions& options : Configurations()) {
        SCOPED_TRACE(testing::Message()
                     << SimdPathName(options.path) << ", " << options.threads << " thread(s)");
        ExpectSameDrawing(
            expected,
            DrawWith(
                start, 420, 30,
                [&](RenderState& s, PixelSink& p, MessagePump& m) { DrawMandelbrotFast(s, p, m, options); },
                widthForCall),
            420);
    }
}

TEST(DrawMandelbrotFastRuns, ARunReachesOverAWholeChunk)
{
    // Outside the set every pixel escapes: nothing is left alone, so each
    // chunk goes to the sink in one run.
    const RenderState start = Region(3, 5, 3, 5, 50, 255);
    const Drawn d = DrawWith(start, 300, 12, [](RenderState& s, PixelSink& p, MessagePump& m) {
        DrawMandelbrotFast(s, p, m, FastOptions{2, SimdPath::Auto, true});
    });
    EXPECT_EQ(d.longestRun, 128u);
    EXPECT_EQ(d.runs, 3 * 3); // rows 5..7, three chunks each
}

} // namespace
