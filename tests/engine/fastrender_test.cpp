#include "engine/fastrender/fastrender.h"

#include "engine/draw_command.h"
#include "engine/exact_step.h"
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/fastrender/lanes.h"
#include "engine/real48.h"
#include "support/lane_kernels.h"
#include "support/recording_sink.h"
#include "support/regions.h"
#include "support/render_state_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using Draw = std::function<void(RenderState&, PixelSink&, MessagePump&)>;

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();

// A bound as the draw command stores it: count of ten-thousandths x 0.0001.
Real48 FromCount(std::int64_t count)
{
    Real48 r;
    StoreReal48(extended::FromInt64(count) * extended::TenThousandth(), r);
    return r;
}

std::string ErrorText(const Exception& e)
{
    return std::string(typeid(e).name()) + ": " + e.Message();
}

// What a drawing leaves: the registers, every pixel's value (the sink starts
// at kBackground everywhere) and the error, if any.
struct Outcome {
    RenderState state;
    std::vector<std::int32_t> colors;
    std::string error;
};

Outcome DrawAndCollect(const RenderState& start, int width, int height, const Draw& draw,
                       const std::function<void(RecordingSink&)>& prepare = {})
{
    RecordingSink sink(width, height);
    if (prepare)
        prepare(sink);
    CountingPump pump;
    Outcome o;
    o.state = start;
    try {
        draw(o.state, sink, pump);
    } catch (const Exception& e) {
        o.error = ErrorText(e);
    }
    o.colors = sink.Colors();
    return o;
}

Draw Reference()
{
    return [](RenderState& s, PixelSink& p, MessagePump& m) { DrawMandelbrot(s, p, m); };
}

Draw Fast(const FastOptions& options)
{
    return [options](RenderState& s, PixelSink& p, MessagePump& m) { DrawMandelbrotFast(s, p, m, options); };
}

std::string Name(const FastOptions& o)
{
    return std::string(SimdPathName(o.path)) + ", " + std::to_string(o.threads) + " thread(s)" +
           (o.detectCycles ? "" : ", no cycle detection");
}

// Every kernel the processor can run, each with one and with several threads.
std::vector<FastOptions> Configurations()
{
    std::vector<FastOptions> all;
    for (SimdPath path : {SimdPath::Avx512, SimdPath::Avx2, SimdPath::Portable}) {
        if (!SimdPathAvailable(path))
            continue;
        for (int threads : {1, 3})
            all.push_back(FastOptions{threads, path, true});
    }
    return all;
}

// Checks `got` against the reference's outcome; returns false on a difference.
bool ExpectSame(const Outcome& expected, const Outcome& got, int width)
{
    bool same = true;
    if (got.error != expected.error) {
        ADD_FAILURE() << "error: expected '" << expected.error << "', got '" << got.error << "'";
        same = false;
    }
    for (std::size_t i = 0; i < expected.colors.size(); ++i) {
        if (got.colors[i] != expected.colors[i]) {
            ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << "): expected "
                          << expected.colors[i] << ", got " << got.colors[i];
            same = false;
            break;
        }
    }
    if (!(got.state == expected.state)) {
        ADD_FAILURE() << "registers differ\nexpected " << Describe(expected.state) << "\ngot      "
                      << Describe(got.state);
        same = false;
    }
    return same;
}

void CompareAllConfigurations(const RenderState& start, int width, int height)
{
    const Outcome expected = DrawAndCollect(start, width, height, Reference());
    for (const FastOptions& options : Configurations()) {
        SCOPED_TRACE(Name(options));
        if (!ExpectSame(expected, DrawAndCollect(start, width, height, Fast(options)), width))
            return;
    }
}

TEST(DrawMandelbrotFast, ExamplesInBothColourModesMatchTheReference)
{
    constexpr int kWidth = 80, kHeight = 60;
    for (const Example& example : Examples()) {
        for (ColorMode mode : {ColorMode::Bunt, ColorMode::RotGruen}) {
            SCOPED_TRACE(testing::Message()
                         << example.name << (mode == ColorMode::Bunt ? ", Bunt" : ", Rot/Grün"));
            const FieldTexts texts{std::string(example.texts[0]), std::string(example.texts[1]),
                                   std::string(example.texts[2]), std::string(example.texts[3]),
                                   std::string(example.texts[4]), std::string(example.texts[5])};
            auto command = [&](const Draw& renderer) {
                return [&texts, mode, renderer](RenderState& s, PixelSink& sink, MessagePump& pump) {
                    DrawCommandServices services{sink, pump, nullptr, nullptr};
                    FieldTexts captured;
                    RunDrawCommand(texts, mode, ',', s, captured, services, renderer);
                };
            };
            const Outcome expected = DrawAndCollect(RenderState{}, kWidth, kHeight, command({}));
            ASSERT_EQ(expected.error, "");
            for (const FastOptions& options : Configurations()) {
                SCOPED_TRACE(Name(options));
                ASSERT_TRUE(ExpectSame(expected,
                                       DrawAndCollect(RenderState{}, kWidth, kHeight, command(Fast(options))),
                                       kWidth));
            }
        }
    }
}

// The step at which a pixel that neither escapes nor repeats stops, followed
// literally as the reference does (IterCount and PixelColor wrap); 0 when it
// does not stop within `limit` steps.
std::uint32_t LiteralStepBound(std::int32_t depth, std::int32_t colorDepth, std::int32_t colorStep,
                               std::uint32_t limit)
{
    auto wrap = [](std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); };
    const std::int32_t product = wrap(std::int64_t{colorStep} * colorDepth);
    std::int32_t color = colorStep;
    for (std::uint32_t j = 1; j <= limit; ++j) {
        color = wrap(std::int64_t{color} + colorStep);
        if (static_cast<std::int32_t>(j) == depth || product < color)
            return j;
    }
    return 0;
}

// Registers as a drawing may find them: bounds of every kind (typical, from
// counts of ten-thousandths, reversed, equal, far out, overflowing, tiny),
// iteration and colour values of every sign, and whatever the previous
// drawing left. The reference must finish quickly, so register values whose
// pixels could run long get bounds where every point escapes at once.
struct RandomCase {
    RenderState start;
    int width = 0;
    int height = 0;
};

class CaseMaker {
public:
    explicit CaseMaker(std::uint64_t seed) : m_rng(seed) {}

    RandomCase Next()
    {
        RandomCase c;
        static const int widths[] = {0, 5, 9, 10, 11};
        static const int heights[] = {0, 9, 10, 11};
        c.width = Chance(8) ? widths[Below(5)] : 10 + Below(31);
        c.height = Chance(8) ? heights[Below(4)] : 10 + Below(23);

        RenderState& s = c.start;
        static const std::int32_t depths[] = {1000, 75000, 0, -1, -75000, kIntMin, kIntMax, 2, 1};
        s.Depth = Chance(2) ? 1 + Below(300) : Chance(2) ? -Below(300) : depths[Below(9)];
        s.ColorStep = !Chance(10) ? s.Depth : Chance(2) ? Below(2000) - 1000 : depths[Below(9)];
        static const std::int32_t colorDepths[] = {0, 1, 255, -5, 30000, kIntMax, kIntMin, 2147483};
        s.ColorDepth = Chance(2) ? Below(300) : colorDepths[Below(8)];

        const std::uint32_t bound = LiteralStepBound(s.Depth, s.ColorDepth, s.ColorStep, 2000);
        if (bound > 300) { // keep the reference's time down
            c.width = std::min(c.width, 16);
            c.height = std::min(c.height, 14);
        }
        switch (bound != 0 ? Below(10) : 10) {
        case 0:
            SetBounds(s, 1e9, 1e19, false);
            break;
        case 1:
            SetBounds(s, 1e30, 1.7e38, false);
            break;
        case 2: { // from counts of ten-thousandths, as the draw command stores them
            const std::int64_t x = Below(40000) - 25000, y = Below(30000) - 15000;
            const std::int64_t w = 1 + Below(Chance(2) ? 20 : 8000), h = 1 + Below(Chance(2) ? 20 : 8000);
            s.RealFrom = FromCount(x);
            s.RealTo = FromCount(Chance(4) ? x - w : x + w);
            s.ImagFrom = FromCount(y);
            s.ImagTo = FromCount(Chance(4) ? y - h : y + h);
            break;
        }
        case 3: // tiny values around 0: squares flush to zero
            s.RealFrom = R(-Tiny());
            s.RealTo = R(Tiny());
            s.ImagFrom = R(-Tiny());
            s.ImagTo = R(Chance(2) ? Tiny() : -Tiny());
            break;
        case 4: // one axis of zero extent
            s.RealFrom = s.RealTo = R(Uniform(-2, 0.5));
            s.ImagFrom = R(Uniform(-1.2, 1.2));
            s.ImagTo = R(Uniform(-1.2, 1.2));
            break;
        case 10:
            SetBounds(s, 3, 1e6, true); // every point escapes at its first step
            break;
        default: { // a region of the set, zoomed by up to 10^6, sometimes reversed
            const double cr = Uniform(-2.1, 0.6), ci = Uniform(-1.3, 1.3);
            const double span = std::pow(10.0, Uniform(-6, 0.5));
            s.RealFrom = R(cr - span);
            s.RealTo = R(cr + span * (Chance(4) ? -1 : 1));
            s.ImagFrom = R(ci - span);
            s.ImagTo = R(ci + span * (Chance(4) ? -1 : 1));
            break;
        }
        }
        // What an earlier drawing left.
        s.DepthReached = Chance(2);
        s.Escaped = Chance(2);
        s.PixelColor = Below(1000);
        s.IterCount = Below(1000);
        s.PixelX = Below(100);
        s.PixelY = Below(100);
        s.CReal = R(Uniform(-2, 2));
        s.ZImag = R(Uniform(-2, 2));
        s.StepReal = R(Uniform(-1, 1));
        return c;
    }

private:
    bool Chance(int oneIn) { return m_rng() % static_cast<unsigned>(oneIn) == 0; }
    std::int32_t Below(std::int64_t n)
    {
        return static_cast<std::int32_t>(m_rng() % static_cast<std::uint64_t>(n));
    }
    double Uniform(double a, double b) { return std::uniform_real_distribution<double>(a, b)(m_rng); }
    double Tiny() { return std::pow(10.0, Uniform(-38, -15)); }

    // Magnitudes from `low` to `high`; with `sameSign` every point between
    // the bounds of an axis lies at least `low` from 0.
    void SetBounds(RenderState& s, double low, double high, bool sameSign)
    {
        auto magnitude = [&] { return std::exp(Uniform(std::log(low), std::log(high))); };
        const double realSign = Chance(2) ? 1 : -1, imagSign = Chance(2) ? 1 : -1;
        s.RealFrom = R(realSign * magnitude());
        s.RealTo = R((sameSign || Chance(2) ? realSign : -realSign) * magnitude());
        s.ImagFrom = R(imagSign * magnitude());
        s.ImagTo = R((sameSign || Chance(2) ? imagSign : -imagSign) * magnitude());
    }

    std::mt19937_64 m_rng;
};

TEST(DrawMandelbrotFast, RandomRegionsAndValuesMatchTheReference)
{
    constexpr std::uint64_t kSeed = 0x6b656c6d61726fu;
    CaseMaker maker(kSeed);
    const std::vector<FastOptions> configurations = Configurations();
    for (int i = 0; i < 300; ++i) {
        const RandomCase c = maker.Next();
        SCOPED_TRACE(testing::Message()
                     << "seed " << kSeed << ", case " << i << ": " << c.width << " x " << c.height << "\n"
                     << Describe(c.start));
        const Outcome expected = DrawAndCollect(c.start, c.width, c.height, Reference());
        // Every case on one configuration in turn, and every tenth on all.
        for (std::size_t k = 0; k < configurations.size(); ++k) {
            if (i % 10 != 0 && k != static_cast<std::size_t>(i) % configurations.size())
                continue;
            SCOPED_TRACE(Name(configurations[k]));
            ASSERT_TRUE(ExpectSame(
                expected, DrawAndCollect(c.start, c.width, c.height, Fast(configurations[k])), c.width));
        }
    }
}

TEST(DrawMandelbrotFast, EdgeCasesOfTheRegistersMatchTheReference)
{
    struct Case {
        const char* what;
        RenderState start;
        int width, height;
    };
    RenderState stoppedBefore = Region(-2, 1, -1, 1, 3, 255);
    stoppedBefore.DepthReached = true; // the first pixel's only write is skipped
    RenderState zeroStep = Region(5, 9, 5, 9, 0, 255);
    const Case cases[] = {
        {"default fields", Region(-2.02, 1.02, -1.5, 1.5, 75000, 255), 41, 33},
        {"Farbtiefe 0", Region(-2, 1, -1, 1, 75000, 0), 20, 14},
        {"Farbtiefe 1", Region(-2, 1, -1, 1, 75000, 1), 20, 14},
        {"depth below the colour bound", Region(-2, 1, -1, 1, 7, 255), 31, 20},
        {"wrapping colour product", Region(-2, 1, -1, 1, 75000, 30000), 20, 14},
        {"negative depth", Region(-2, 1, -1, 1, -5, 255), 20, 14},
        {"Rot/Grün with a colour bound past the wrap", Region(-1.5, 0.5, -1, 1, 1000, 2147483), 14, 12},
        {"reversed bounds", Region(1, -2, 1, -1, 40, 40), 25, 17},
        {"area below 10 pixels", Region(-2, 1, -1, 1, 10, 10), 9, 30},
        {"height below 10", Region(-2, 1, -1, 1, 10, 10), 30, 9},
        {"empty area", Region(-2, 1, -1, 1, 10, 10), 0, 0},
        {"zero extent and zero size", Region(1, 1, 1, 1, 10, 10), 0, 20},
        {"overflow at the second pixel", Region(-5e10, 7e10, 0, 0, 4, 4), 12, 10},
        {"overflow in PixelStart", Region(-1e38, 1.7e38, -1e38, 1e38, 4, 4), 14, 12},
        {"point on the real axis", Region(-2, 1, -1, 1, 50, 50), 21, 20},
        {"first write skipped", stoppedBefore, 12, 11},
        {"colour step 0 far out", zeroStep, 14, 12},
        {"interior points: long periodic orbits", Region(-0.3, -0.1, -0.1, 0.1, 100000, 100000), 12, 11},
        {"period-2 bulb", Region(-1.1, -0.9, -0.1, 0.1, 100000, 100000), 12, 11},
        {"tiny CImag: rows outside the lanes, with cycles", Region(-1.3, 0.3, 1e-20, 1e-20, 5000, 5000), 16,
         11},
        {"CImag at the lane limit", Region(-1.3, 0.3, 0x1p-53, 0x1p-53, 300, 300), 16, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CompareAllConfigurations(c.start, c.width, c.height);
    }
}

// --- The event pump ---

// The registers and the picture at one pump call.
struct PumpPoint {
    RenderState state;
    std::vector<std::int32_t> colors;
    friend bool operator==(const PumpPoint&, const PumpPoint&) = default;
};

struct RecordedDrawing {
    std::vector<PumpPoint> points;
    Outcome outcome;
};

RecordedDrawing Record(const RenderState& start, int width, int height, const Draw& draw,
                       long long throwAt = 0)
{
    RecordedDrawing r;
    RecordingSink sink(width, height);
    CountingPump pump;
    RenderState state = start;
    pump.SetHook([&](long long call) {
        r.points.push_back(PumpPoint{state, sink.Colors()});
        if (call == throwAt)
            throw EAbort();
    });
    try {
        draw(state, sink, pump);
    } catch (const Exception& e) {
        r.outcome.error = ErrorText(e);
    }
    r.outcome.state = state;
    r.outcome.colors = sink.Colors();
    return r;
}

TEST(DrawMandelbrotFast, PumpCallsSeeWhatTheReferenceShowsAtTheSamePoint)
{
    const RenderState start = Region(-2, 0.8, -1.2, 1.2, 40, 40);
    constexpr int kWidth = 23, kHeight = 17; // rows 5..12
    const RecordedDrawing reference = Record(start, kWidth, kHeight, Reference());
    for (const FastOptions& options : Configurations()) {
        SCOPED_TRACE(Name(options));
        const RecordedDrawing fast = Record(start, kWidth, kHeight, Fast(options));
        EXPECT_GE(fast.points.size(), 8u); // at least once per row
        std::size_t at = 0;
        for (std::size_t i = 0; i < fast.points.size(); ++i) {
            while (at < reference.points.size() && !(reference.points[at] == fast.points[i]))
                ++at;
            ASSERT_LT(at, reference.points.size()) << "pump call " << i + 1 << " sees a state the reference "
                                                   << "never has there:\n"
                                                   << Describe(fast.points[i].state);
        }
        ExpectSame(reference.outcome, fast.outcome, kWidth);
    }
}

TEST(DrawMandelbrotFast, ErrorFromThePumpLeavesAReferenceState)
{
    const RenderState start = Region(-2, 0.8, -1.2, 1.2, 40, 40);
    constexpr int kWidth = 23, kHeight = 17;
    const RecordedDrawing reference = Record(start, kWidth, kHeight, Reference());
    for (const FastOptions& options : Configurations()) {
        for (long long throwAt : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << Name(options) << ", EAbort at pump call " << throwAt);
            const RecordedDrawing fast = Record(start, kWidth, kHeight, Fast(options), throwAt);
            EXPECT_EQ(fast.outcome.error, ErrorText(EAbort()));
            const PumpPoint last{fast.outcome.state, fast.outcome.colors};
            bool found = false;
            for (const PumpPoint& p : reference.points)
                found = found || p == last;
            EXPECT_TRUE(found) << Describe(last.state);
        }
    }
}

TEST(DrawMandelbrotFast, NestedDrawingInThePumpHandsOverToTheReference)
{
    // The first pump call comes before the first row in both renderers.
    for (bool nestedFast : {false, true}) {
        auto outer = [nestedFast](const Draw& draw) {
            return [draw, nestedFast](RenderState& s, PixelSink& sink, MessagePump& pump) {
                CountingPump outerPump, innerPump;
                outerPump.SetHook([&](long long call) {
                    pump.ProcessMessages();
                    if (call == 1) {
                        RenderState other = s;
                        other.Depth = other.ColorStep = 3;
                        s = other;
                        if (nestedFast)
                            DrawMandelbrotFast(s, sink, innerPump, FastOptions{});
                        else
                            DrawMandelbrot(s, sink, innerPump);
                    }
                });
                draw(s, sink, outerPump);
            };
        };
        SCOPED_TRACE(nestedFast ? "nested fast drawing" : "nested reference drawing");
        const RenderState start = Region(-2, 1, -1, 1, 20, 20);
        const Outcome expected = DrawAndCollect(start, 16, 16, outer(Reference()));
        EXPECT_EQ(expected.state.PixelY, 5 + 7 + 7); // the outer rows continue below the inner ones
        for (const FastOptions& options : Configurations()) {
            SCOPED_TRACE(Name(options));
            ExpectSame(expected, DrawAndCollect(start, 16, 16, outer(Fast(options))), 16);
        }
    }
}

TEST(DrawMandelbrotFast, RegistersChangedAtARowStartAreUsedFromThere)
{
    // Before row 7 (a row-start call: PixelX still past the previous row),
    // the colour value changes; the rest runs with it in both renderers.
    constexpr int kWidth = 19, kHeight = 15; // columns 5..14
    auto draw = [](const Draw& renderer) {
        return [renderer](RenderState& s, PixelSink& sink, MessagePump&) {
            CountingPump pump;
            bool changed = false;
            pump.SetHook([&](long long) {
                if (!changed && s.PixelY == 7 && s.PixelX == 15) {
                    s.ColorDepth = 2;
                    changed = true;
                }
            });
            renderer(s, sink, pump);
        };
    };
    const RenderState start = Region(-2, 1, -1, 1, 30, 30);
    const Outcome expected = DrawAndCollect(start, kWidth, kHeight, draw(Reference()));
    for (const FastOptions& options : Configurations()) {
        SCOPED_TRACE(Name(options));
        ExpectSame(expected, DrawAndCollect(start, kWidth, kHeight, draw(Fast(options))), kWidth);
    }
}

TEST(DrawMandelbrotFast, WidthIsReadForEveryRowAsTheReferenceReadsIt)
{
    // Widths per row: narrower, below 10, wider than at the start (columns
    // not computed ahead) and beyond the sink (writes discarded there). The
    // first width is the one the area is mapped with.
    const std::vector<std::vector<int>> scenarios{{20, 20, 12, 9, 26, 40, 0, 20, 33, 15, 20, 21},
                                                  {7, 15, 9, 30, 12}};
    for (const std::vector<int>& widths : scenarios) {
        SCOPED_TRACE(testing::Message() << "width at the start " << widths[0]);
        auto prepare = [&](RecordingSink& sink) {
            sink.OverrideWidth([&](int call) {
                return call == 1 ? widths[0]
                                 : widths[1 + static_cast<std::size_t>(call - 2) % (widths.size() - 1)];
            });
        };
        const RenderState start = Region(-2, 1, -1, 1, 25, 25);
        const Outcome expected = DrawAndCollect(start, 30, 20, Reference(), prepare);
        for (const FastOptions& options : Configurations()) {
            SCOPED_TRACE(Name(options));
            ExpectSame(expected, DrawAndCollect(start, 30, 20, Fast(options), prepare), 30);
        }
    }
}

TEST(DrawMandelbrotFast, CycleDetectionChangesNothing)
{
    const RenderState start = Region(-1.3, 0.3, -0.9, 0.9, 5000, 5000);
    FastOptions withCycles{2, SimdPath::Auto, true};
    FastOptions without{2, SimdPath::Auto, false};
    const Outcome a = DrawAndCollect(start, 40, 30, Fast(withCycles));
    const Outcome b = DrawAndCollect(start, 40, 30, Fast(without));
    ExpectSame(a, b, 40);
}

// --- Long orbits: "Iterationstiefe" 0 ---

// With a colour step of 0 only an escape, an exact repetition or the wrap of
// IterCount after 2^32 steps ends a pixel. In this region at 11 x 711 the
// pixel (5, 5), c = -0.75 + 1.125e-6 i near the cusp, escapes only at step
// 61425972; the pixel (6, 5) escapes at once and is written, as the next
// pixel of an escaped one.
const FieldTexts kLongOrbitFields{"-15,75", "17,25", "-2e-4", "284e-4", "0", "255"};
constexpr int kLongOrbitWidth = 11, kLongOrbitHeight = 711;
constexpr std::int32_t kLongOrbitSteps = 61425972;

Draw DrawCommand(const FieldTexts& texts, const Draw& renderer)
{
    return [texts, renderer](RenderState& s, PixelSink& sink, MessagePump& pump) {
        DrawCommandServices services{sink, pump, nullptr, nullptr};
        FieldTexts captured;
        RunDrawCommand(texts, ColorMode::Bunt, ',', s, captured, services, renderer);
    };
}

// One kernel of each instruction set, on one thread (the long pixel runs
// alone in each).
std::vector<FastOptions> LongOrbitConfigurations()
{
    std::vector<FastOptions> all;
    for (SimdPath path : {SimdPath::Avx512, SimdPath::Avx2, SimdPath::Portable})
        if (SimdPathAvailable(path))
            all.push_back(FastOptions{1, path, true});
    return all;
}

// The registers as the long-orbit drawing has them at PixelStart of (5, 5).
RenderState LongOrbitPixelStart()
{
    RenderState s;
    RecordingSink sink(kLongOrbitWidth, kLongOrbitHeight);
    CountingPump pump;
    pump.SetHook([](long long) { throw EAbort(); }); // the area and steps are set by then
    DrawCommandServices services{sink, pump, nullptr, nullptr};
    FieldTexts captured;
    EXPECT_THROW(RunDrawCommand(kLongOrbitFields, ColorMode::Bunt, ',', s, captured, services), EAbort);
    s.PixelX = s.PixelY = 5;
    PixelStart(s);
    return s;
}

// A 10 x 10 drawing whose one pixel (5, 5) is that of the long orbit.
RenderState LongOrbitAlone()
{
    const RenderState p = LongOrbitPixelStart();
    RenderState s;
    s.RealFrom = s.RealTo = p.CReal;
    s.ImagFrom = s.ImagTo = p.CImag;
    s.ColorDepth = 255;
    return s;
}

TEST(DrawMandelbrotFastLongOrbits, DepthZeroRunsAnOrbitPast2To24StepsToItsEscape)
{
    // The default renderer, as the window draws; every kernel's registers
    // after this orbit are checked below.
    const Outcome o = DrawAndCollect(RenderState{}, kLongOrbitWidth, kLongOrbitHeight,
                                     DrawCommand(kLongOrbitFields, Fast(FastOptions{})));
    ASSERT_EQ(o.error, "");
    EXPECT_EQ(o.colors[5 * kLongOrbitWidth + 5], 0);
    EXPECT_EQ(o.colors[5 * kLongOrbitWidth + 6], 0);
    EXPECT_EQ(o.colors[6 * kLongOrbitWidth + 5], 0);
    EXPECT_EQ(o.colors[5 * kLongOrbitWidth + 7], kBackground);
}

TEST(DrawMandelbrotFastLongOrbits, LongOrbitEndsWithTheRegistersOfItsEscape)
{
    const RenderState start = LongOrbitAlone();
    std::optional<Outcome> first;
    for (const FastOptions& options : LongOrbitConfigurations()) {
        SCOPED_TRACE(Name(options));
        const Outcome o = DrawAndCollect(start, 10, 10, Fast(options));
        ASSERT_EQ(o.error, "");
        EXPECT_EQ(o.state.IterCount, kLongOrbitSteps);
        EXPECT_TRUE(o.state.Escaped);
        EXPECT_FALSE(o.state.DepthReached);
        EXPECT_EQ(o.state.PixelColor, 0);
        EXPECT_EQ(o.colors[5 * 10 + 5], 0);
        // As the reference leaves them (checked once; it takes seconds).
        EXPECT_EQ(o.state.ZReal, (Real48{{0x81, 0xfe, 0x67, 0xbe, 0x13, 0x06}}));
        EXPECT_EQ(o.state.ZImag, (Real48{{0x82, 0x68, 0x0a, 0x31, 0x1d, 0x2f}}));
        EXPECT_EQ(o.state.ZRealSq, (Real48{{0x81, 0x5e, 0xb5, 0x59, 0x71, 0x0c}}));
        EXPECT_EQ(o.state.ZImagSq, (Real48{{0x83, 0xc0, 0xc0, 0xd8, 0x91, 0x6f}}));
        if (first)
            ExpectSame(*first, o, 10);
        else
            first = o;
    }
}

TEST(DrawMandelbrotFastLongOrbits, PumpRunsWhileALongPixelIsComputedAndCanEndTheDrawing)
{
    // The reference calls the pump before row 5 and before pixel (5, 5); the
    // fast renderer calls it there too, again and again while the pixel is
    // computed. An EAbort thrown there ends the drawing with the registers
    // of that point, the pixel's steps abandoned.
    const RenderState start = LongOrbitAlone();
    const RecordedDrawing reference = Record(start, 10, 10, Reference(), 2);
    ASSERT_EQ(reference.outcome.error, ErrorText(EAbort()));
    for (const FastOptions& options : LongOrbitConfigurations()) {
        SCOPED_TRACE(Name(options));
        RecordingSink sink(10, 10);
        CountingPump pump;
        RenderState state = start;
        int beforePixel = 0;
        pump.SetHook([&](long long) {
            if (state.PixelX == 5 && state.PixelY == 5 && ++beforePixel == 3)
                throw EAbort();
        });
        EXPECT_THROW(DrawMandelbrotFast(state, sink, pump, options), EAbort);
        ExpectSame(reference.outcome, Outcome{state, sink.Colors(), ErrorText(EAbort())}, 10);
    }
}

// Centres of components of periods 37, 50 and 100 near the cusp at 1/4:
// their orbits repeat exactly after 100 to 230 steps.
const double kLongPeriodCentres[][2] = {{0.2571007483184224, 0.0011534725962931663},
                                        {0.2539148326125537, 0.00046874718206486355},
                                        {0.25098480231512266, 5.875131410444114e-05}};

// Points whose orbits end in a cycle of period 2, one of whose two steps the
// vector step cannot settle (exact recomputation).
const double kCyclesWithARecomputedStep[][2] = {{-0.9952000000002954, 9.5367431640625e-07},
                                                {-0.99759999999969295, 1.7711094447547121e-06},
                                                {-0.99920000000020082, 1.3623918805796137e-06},
                                                {-0.99960000000010041, 1.4986310686391363e-06},
                                                {-1, 1.6348702566969242e-06}};

TEST(DrawMandelbrotFastLongOrbits, DepthZeroRegionsMatchTheReference)
{
    struct Case {
        const char* what;
        RenderState start;
        int width, height;
    };
    std::vector<Case> cases{
        {"near the cusp at -3/4: escapes after thousands of steps",
         Region(-0.76, -0.74, 0.001, 0.004, 0, 255), 14, 12},
        {"main cardioid and period-2 bulb beside the cusp", Region(-0.8, -0.7, 0.005, 0.05, 0, 255), 14, 12},
        {"whole set", Region(-2.02, 1.02, -1.5, 1.5, 0, 255), 24, 20},
    };
    for (const auto& c : kLongPeriodCentres)
        cases.push_back(Case{"around a centre of a long period",
                             Region(c[0] - 1e-7, c[0] + 1e-7, c[1] - 1e-7, c[1] + 1e-7, 0, 255), 13, 12});
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << " " << Describe(c.start));
        CompareAllConfigurations(c.start, c.width, c.height);
    }
}

// Pixels handed to a kernel as one chunk, with cancellation after a number
// of polls.
class PixelSource : public fastrender::ChunkSource {
public:
    PixelSource(const std::vector<std::pair<double, double>>& points, int pollsBeforeCancel)
        : m_pollsBeforeCancel(pollsBeforeCancel), m_results(points.size())
    {
        for (const auto& [cr, ci] : points) {
            m_cReal.push_back(cr);
            m_cRealSq.push_back(exact::MulStore(cr, cr).value);
            m_cImag.push_back(ci);
            m_cImagSq.push_back(exact::MulStore(ci, ci).value);
        }
        m_kinds.assign(points.size(), fastrender::kLane);
    }
    // One chunk per row; `chunk.id` is the pixel index.
    Fetch Next(fastrender::Chunk& chunk, bool) override
    {
        if (m_next == m_cReal.size())
            return Fetch::End;
        const std::size_t i = m_next++;
        chunk.cReal = &m_cReal[i];
        chunk.cRealSq = &m_cRealSq[i];
        chunk.columnKind = &m_kinds[i];
        chunk.cImag = m_cImag[i];
        chunk.cImagSq = m_cImagSq[i];
        chunk.rowKind = fastrender::kLane;
        chunk.count = 1;
        chunk.out = &m_results[i];
        chunk.id = i;
        return Fetch::Got;
    }
    void Done(const fastrender::Chunk& chunk) override { m_done.push_back(chunk.id); }
    bool Cancelled() const override { return ++m_polls > m_pollsBeforeCancel; }

    bool Finished(std::size_t i) const { return std::find(m_done.begin(), m_done.end(), i) != m_done.end(); }
    int Polls() const { return m_polls; }
    const fastrender::PixelResult& Result(std::size_t i) const { return m_results[i]; }

private:
    int m_pollsBeforeCancel;
    std::vector<double> m_cReal, m_cRealSq, m_cImag, m_cImagSq;
    std::vector<std::uint8_t> m_kinds;
    std::vector<fastrender::PixelResult> m_results;
    std::size_t m_next = 0;
    std::vector<std::uint64_t> m_done;
    mutable int m_polls = 0;
};

constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;

TEST(FastRenderKernels, CancellationStopsAPixelMidway)
{
    const RenderState p = LongOrbitPixelStart();
    for (const auto& [name, kernel] : Kernels()) {
        SCOPED_TRACE(name);
        PixelSource source({{Real48ToDouble(p.CReal), Real48ToDouble(p.CImag)}}, 3);
        kernel(fastrender::KernelParams{kWrap, true}, source);
        EXPECT_FALSE(source.Finished(0));
        EXPECT_EQ(source.Polls(), 4);
    }
}

TEST(FastRenderKernels, CyclesOfLongPeriodsAreFoundAndSkipped)
{
    // Found within a few thousand steps; without it each pixel would run
    // 2^32 steps, and the polls before cancellation allow far fewer.
    for (const auto& [name, kernel] : Kernels()) {
        for (const auto& c : kLongPeriodCentres) {
            SCOPED_TRACE(testing::Message() << name << ", c = " << c[0] << " + " << c[1] << " i");
            const double cReal = Real48ToDouble(R(c[0])), cImag = Real48ToDouble(R(c[1]));
            PixelSource source({{cReal, cImag}}, 20);
            kernel(fastrender::KernelParams{kWrap, true}, source);
            ASSERT_TRUE(source.Finished(0));
            EXPECT_EQ(source.Result(0).steps, kWrap);
            EXPECT_FALSE(source.Result(0).escaped);
        }
    }
}

TEST(FastRenderKernels, SquaresSummingToExactlyFourAreFoundPeriodic)
{
    // c = -2: z = 2 from the first step on, ZRealSq + ZImagSq = 4 at every
    // step, not above it: no escape. At "Iterationstiefe" 0 only the period
    // ends the pixel, after 2^32 steps; the polls before cancellation (one
    // per 1024 steps of the kernel) allow some thousands. Also in a chunk
    // with pixels around it, and at the grid point -2 + 0 i of a region.
    for (const auto& [name, kernel] : Kernels()) {
        SCOPED_TRACE(name);
        PixelSource source({{-2.0, 0.0}, {0.25, 0.5}, {-2.0, 0.0}, {3.0, 3.0}, {-2.0, 0.0}}, 20);
        kernel(fastrender::KernelParams{kWrap, true}, source);
        for (std::size_t i : {0, 2, 4}) {
            SCOPED_TRACE(i);
            ASSERT_TRUE(source.Finished(i));
            EXPECT_EQ(source.Result(i).steps, kWrap);
            EXPECT_FALSE(source.Result(i).escaped);
            EXPECT_EQ(source.Result(i).z, (OrbitValues{2.0, 0.0, 4.0, 0.0}));
        }
    }
}

TEST(FastRenderKernels, CyclesThroughARecomputedStepAreFound)
{
    // Each point starts after a run of pixels that escape at once, so that
    // its steps meet the comparisons for cycles in every phase.
    for (const auto& [name, kernel] : Kernels()) {
        for (const auto& c : kCyclesWithARecomputedStep) {
            SCOPED_TRACE(testing::Message()
                         << name << std::hexfloat << ", c = " << c[0] << " + " << c[1] << " i");
            std::vector<std::pair<double, double>> points;
            for (int before = 0; before < 40; ++before) {
                points.emplace_back(3.0, 3.0);
                points.emplace_back(c[0], c[1]);
            }
            PixelSource source(points, 40);
            kernel(fastrender::KernelParams{kWrap, true}, source);
            for (std::size_t i = 1; i < points.size(); i += 2) {
                ASSERT_TRUE(source.Finished(i)) << "pixel " << i;
                EXPECT_EQ(source.Result(i).steps, kWrap);
            }
        }
    }
}

// --- One step in the lanes against the exact step ---

double Value(std::uint64_t m40, int exponent, bool negative = false)
{
    const double v = std::ldexp(static_cast<double>(m40), exponent - 39);
    return negative ? -v : v;
}

double Stored(double v)
{
    return Real48ToDouble(R(v));
}

std::vector<LaneCase> HardLaneCases()
{
    std::vector<LaneCase> cases;
    // ZImag: products at the two roundings ((ZReal * 2) * ZImag = a * b), with
    // CImag 0, tiny either way, cancelling, or ordinary.
    const std::uint64_t products[][2] = {{0xf0c9989a71, 0xf6085162e1}, {0x8213077761, 0xffbf830321},
                                         {0x9c6ecb486e, 0x84ffd12334}, {0xfb28d1792c, 0xac7bff1c7f},
                                         {0xcd1b7d610b, 0x970d1f5567}, {0xc634ad9b89, 0xd81b47c865}};
    for (const auto& p : products) {
        const double zr = Value(p[0], -1), zi = Value(p[1], 0);
        const double product = 2 * zr * zi;
        for (double ci : {0.0, std::ldexp(1.0, -70), std::ldexp(-1.0, -70), Stored(-product),
                          Stored(-product * (1 + std::ldexp(1.0, -30))), 0.25, -1.75}) {
            cases.push_back(LaneCase{0.1, ci, StateFor(zr, zi)});
            cases.push_back(LaneCase{-0.3, -ci, StateFor(-zr, zi)});
        }
    }
    // ZReal: sums landing on, next to and across 40-bit halfway points, with
    // the difference of the squares exact or not, and heavy cancellation.
    const double half40 = std::ldexp(1.0, -40), half64 = std::ldexp(1.0, -64);
    for (double cr : {half40, half40 - half64, half40 + half64, -half40, 2 * half40 - half64,
                      std::ldexp(1.0, -80), -1.0 + half40, 0.5, -0.5 - std::ldexp(1.0, -41)}) {
        for (const OrbitValues& z :
             {OrbitValues{1, 0, 1, 0}, OrbitValues{1.5, 1, 2.25, 1}, OrbitValues{0, 0.5, 0, 0.25},
              StateFor(1, std::ldexp(1.0, -20)), StateFor(Value(0xA5A5A5A5A5, 0), std::ldexp(3.0, -33)),
              // ZImagSq lost in the difference, its error below and above
              // |dd| 2^-65, with dd a power of two or not
              StateFor(1, std::ldexp(1.0, -33)), StateFor(1, std::ldexp(1.0, -34)),
              StateFor(1, std::ldexp(1.5, -33)), StateFor(1, std::ldexp(1.0, -27)),
              StateFor(Value(0xB504F333F9, 0), std::ldexp(1.0, -33)),
              StateFor(Value(0xA5A5A5A5A5, 0), std::ldexp(1.25, -33))}) {
            cases.push_back(LaneCase{cr, 0.25, z});
            cases.push_back(LaneCase{-cr, 0.25, z});
        }
    }
    // Squares flushed to zero, a sum of squares of exactly 4, zero rows.
    // (Rows with 0 < |CImag| < 2^-53 take no lane.)
    cases.push_back(LaneCase{0.0, std::ldexp(1.0, -40), StateFor(0.0, std::ldexp(1.0, -70))});
    cases.push_back(
        LaneCase{std::ldexp(1.0, -40), std::ldexp(1.0, -40), StateFor(std::ldexp(1.0, -30), 0.5)});
    cases.push_back(LaneCase{std::ldexp(1.0, -64), std::ldexp(1.0, -64), StateFor(std::ldexp(1.0, -64), 0)});
    cases.push_back(LaneCase{std::ldexp(1.0, -65), 0, StateFor(std::ldexp(1.0, -65), 0)});
    cases.push_back(LaneCase{2.0, 0.0, StateFor(0.0, 0.0)});   // z becomes 2: squares sum to 4
    cases.push_back(LaneCase{-2.0, 0.0, StateFor(-2.0, 0.0)}); // stays at -2
    cases.push_back(LaneCase{0.0, 0.0, StateFor(0.0, 0.0)});
    cases.push_back(LaneCase{0.0, 2.0, StateFor(0.0, 0.0)}); // ZImag 2: not escaped (4 is not > 4)
    return cases;
}

// The low 13 bits of a double: 0x1000 is a 40-bit halfway point.
int Low13(double v)
{
    return static_cast<int>(std::bit_cast<std::uint64_t>(v) & 0x1FFF);
}

// Cases searched for among random values: each assignment's double result
// on or next to a 40-bit halfway point (where the rounding of the vector step
// is decided by its tests), with and without rounding errors in the sums and
// with cancellation around the limits the tests use.
std::vector<LaneCase> SearchedLaneCases()
{
    std::vector<LaneCase> cases;
    std::mt19937_64 rng(0x5eed);
    auto value = [&](double lo, double hi) {
        return Stored(std::uniform_real_distribution<double>(lo, hi)(rng));
    };
    auto near = [](double v, int width) { return std::abs(Low13(v) - 0x1000) <= width; };
    int squares = 0, imag = 0, real = 0;
    for (int i = 0; i < 2000000 && (squares < 40 || imag < 60 || real < 80); ++i) {
        const double zr = value(-2, 2), zi = value(-2, 2) * (i % 3 == 0 ? std::ldexp(1.0, -20) : 1.0);
        const OrbitValues z = StateFor(zr, zi);
        // Squares: from z = 0 the new z is c; its real part's product on a
        // halfway point.
        if (squares < 40 && Low13(zr * zr) == 0x1000) {
            cases.push_back(LaneCase{zr, 0.5, StateFor(0, 0)});
            ++squares;
        }
        // ZImag: CImag cancelling the product by factors around 512, so
        // that the sum lands near a halfway point.
        const double product = 2 * zr * zi;
        const double factor = std::ldexp(1.0, 6 + static_cast<int>(rng() % 6)) * (1 + (rng() % 64) / 64.0);
        const double ci = Stored(-product * (1 - 1 / factor));
        if (imag < 60 && ci != 0 && near(std::fma(zr + zr, zi, ci), 1)) {
            cases.push_back(LaneCase{0.25, ci, z});
            ++imag;
        }
        // ZReal: CReal chosen to bring the sum near a halfway point, often
        // with rounding in one of the sums.
        const double dd = z.zRealSq - z.zImagSq;
        const double target = value(-2, 2);
        const double half =
            std::bit_cast<double>((std::bit_cast<std::uint64_t>(target) & ~std::uint64_t{0x1FFF}) | 0x1000);
        const double cr = Stored(half - dd);
        if (real < 80 && near(dd + cr, 4)) {
            cases.push_back(LaneCase{cr, 0.25, z});
            ++real;
        }
    }
    EXPECT_EQ(squares + imag + real, 180) << squares << " " << imag << " " << real;
    // ZReal with heavy cancellation (2^-13) after a difference that lost a
    // tie: ZImagSq has a last bit of 2^-53 below ZRealSq in [1, 2), so dd's
    // error is 2^-53, half a 40-bit place of x, and the reference's value
    // lands on a halfway point.
    int lost = 0;
    for (int i = 0; i < 100000 && lost < 40; ++i) {
        const double zr = value(1, 1.41), zi = value(0x1p-7, 0x1.6p-7);
        const OrbitValues z = StateFor(zr, zi);
        const auto zi2Bits = std::bit_cast<std::uint64_t>(z.zImagSq);
        if (z.zImagSq < 0x1p-14 || z.zImagSq >= 0x1p-13 || !(zi2Bits & 0x2000) || z.zRealSq >= 2)
            continue;
        const double dd = z.zRealSq - z.zImagSq;
        const double x = 0x1p-13 * (1 + static_cast<double>(rng() % 1024) / 1024);
        cases.push_back(LaneCase{Stored(x - dd), 0.25, z});
        cases.push_back(LaneCase{Stored(-x - dd), 0.25, z});
        ++lost;
    }
    EXPECT_EQ(lost, 40);
    // ZImag with cancellation from 2^9 to 2^13 and the result within two
    // units of its last place of a halfway point: the reference's rounding of
    // the product first moves it by up to a few units.
    int cancelled = 0;
    for (int i = 0; i < 4000000 && cancelled < 200; ++i) {
        const double zr = value(-2, 2), zi = value(-2, 2);
        const double product = 2 * zr * zi;
        const double factor = std::ldexp(1.0, 9 + static_cast<int>(rng() % 4)) * (1 + (rng() % 64) / 64.0);
        const double ci = Stored(-product * (1 - 1 / factor));
        const double y = std::fma(zr + zr, zi, ci);
        if (ci != 0 && near(y, 2) && Low13(y) != 0x1000) {
            cases.push_back(LaneCase{0.25, ci, StateFor(zr, zi)});
            ++cancelled;
        }
    }
    EXPECT_EQ(cancelled, 200);
    return cases;
}

TEST(FastRenderLanes, OneStepMatchesTheExactStep)
{
    std::vector<LaneCase> cases = HardLaneCases();
    for (const LaneCase& c : SearchedLaneCases())
        cases.push_back(c);
    constexpr std::uint64_t kSeed = 99;
    std::mt19937_64 rng(kSeed);
    std::uniform_real_distribution<double> u(-2.2, 2.2);
    for (int i = 0; i < 4000; ++i) {
        const double cr = Stored(u(rng) / 1.5), ci = Stored(u(rng) / 1.5);
        // Orbits a few steps along, where z's values are typical.
        OrbitValues z = StateFor(cr, ci);
        bool escaped = false;
        for (int k = static_cast<int>(rng() % 6); k > 0 && !escaped; --k)
            ExactIterationStep(cr, ci, z, escaped);
        if (!escaped)
            cases.push_back(LaneCase{cr, ci, z});
    }
    ExpectStepsExact(cases);
}

// --- Choosing the kernel ---

TEST(FastRenderPaths, EnvironmentChoosesTheKernelUnlessTheOptionsDo)
{
    ASSERT_EQ(setenv("KELMARO_SIMD", "portable", 1), 0);
    EXPECT_EQ(ResolveSimdPath(SimdPath::Auto), SimdPath::Portable);
    EXPECT_EQ(ResolveSimdPath(SimdPath::Portable), SimdPath::Portable);
    if (SimdPathAvailable(SimdPath::Avx2)) {
        EXPECT_EQ(ResolveSimdPath(SimdPath::Avx2), SimdPath::Avx2);
    }
    ASSERT_EQ(setenv("KELMARO_SIMD", "avx2", 1), 0);
    EXPECT_EQ(ResolveSimdPath(SimdPath::Auto),
              SimdPathAvailable(SimdPath::Avx2) ? SimdPath::Avx2 : SimdPath::Portable);
    ASSERT_EQ(setenv("KELMARO_SIMD", "bogus", 1), 0);
    const SimdPath best = ResolveSimdPath(SimdPath::Auto);
    ASSERT_EQ(unsetenv("KELMARO_SIMD"), 0);
    EXPECT_EQ(best, ResolveSimdPath(SimdPath::Auto));
    // A set the processor lacks falls back to the next lower one it has.
    const SimdPath avx512 = ResolveSimdPath(SimdPath::Avx512);
    EXPECT_TRUE(SimdPathAvailable(avx512));
    EXPECT_EQ(ParseSimdPath("avx512"), SimdPath::Avx512);
    EXPECT_EQ(ParseSimdPath("AVX2"), std::nullopt);
}

} // namespace
