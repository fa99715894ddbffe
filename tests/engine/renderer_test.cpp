#include "engine/renderer.h"

#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/real48.h"
#include "support/recording_sink.h"
#include "support/regions.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace {

Real48 Bytes(std::array<std::uint8_t, 6> bytes)
{
    return Real48{bytes};
}

// A bound as the draw command stores it: count of ten-thousandths x 0.0001.
Real48 FromCount(std::int64_t count)
{
    Real48 r;
    StoreReal48(extended::FromInt64(count) * extended::TenThousandth(), r);
    return r;
}

// The default fields: "-2,02" "1,02" "-1,5" "1,5" "75000" "255", "Bunt".
RenderState DefaultFields()
{
    RenderState s;
    s.RealFrom = FromCount(-20200);
    s.RealTo = FromCount(10200);
    s.ImagFrom = FromCount(-15000);
    s.ImagTo = FromCount(15000);
    s.Depth = 75000;
    s.ColorStep = 75000;
    s.ColorDepth = 255;
    return s;
}

// Checks that exactly the pixels of rows 5..h-5 and columns 5..w-5 were written,
// each once with `color`.
void ExpectEveryDrawnPixelOnce(const RecordingSink& sink, std::int32_t color)
{
    for (int y = 0; y < sink.Height(); ++y) {
        for (int x = 0; x < sink.Width(); ++x) {
            SCOPED_TRACE(testing::Message() << "pixel " << x << "," << y);
            const bool drawn = x >= 5 && x <= sink.Width() - 5 && y >= 5 && y <= sink.Height() - 5;
            EXPECT_EQ(sink.Writes(x, y), drawn ? 1 : 0);
            EXPECT_EQ(sink.Color(x, y), drawn ? color : kBackground);
        }
    }
}

TEST(DrawMandelbrot, DefaultFieldsGiveKnownStepsPointsAndColours)
{
    RenderState state = DefaultFields();
    RecordingSink sink(552, 516);
    // Only the rows holding the three pixels are drawn, and only up to each
    // pixel: the width is read once for the area and then once per row.
    sink.OverrideWidth([](int call) {
        if (call == 1)
            return 552;
        const int row = 5 + (call - 2);
        return row == 5 ? 10 : row == 100 ? 405 : row == 258 ? 281 : 0;
    });
    CountingPump pump;
    std::optional<RenderState> atFirstPixel;
    pump.SetHook([&](long long call) {
        if (call == 3) // row 5, pixel (5, 5), first step: PixelStart has run
            atFirstPixel = state;
    });

    DrawMandelbrot(state, sink, pump);

    EXPECT_EQ(state.AreaWidth, R(552));
    EXPECT_EQ(state.AreaHeight, R(516));
    EXPECT_EQ(state.StepReal, Bytes({0x79, 0x2B, 0x8A, 0x21, 0x76, 0x34}));
    EXPECT_EQ(state.StepImag, Bytes({0x79, 0xE8, 0x0B, 0xFA, 0x82, 0x3E}));
    ASSERT_TRUE(atFirstPixel.has_value());
    EXPECT_EQ(atFirstPixel->CReal, Bytes({0x81, 0x43, 0x81, 0x0D, 0x09, 0xFF}));
    EXPECT_EQ(atFirstPixel->CImag, Bytes({0x81, 0xC4, 0x1D, 0x71, 0x47, 0xBC}));
    EXPECT_EQ(sink.Color(5, 5), 75000);
    EXPECT_EQ(sink.Writes(5, 5), 1);
    EXPECT_EQ(sink.Color(276, 258), 255 * 75000);
    EXPECT_EQ(sink.Writes(276, 258), 255);
    EXPECT_EQ(sink.Color(400, 100), 3 * 75000);
    EXPECT_EQ(sink.Color(401, 100), kBackground);
    EXPECT_EQ(state.PixelY, 512);
}

TEST(DrawMandelbrot, HeightBelowTenComputesStepsOnly)
{
    for (int height = 1; height <= 9; ++height) {
        SCOPED_TRACE(height);
        RenderState state = Region(-2, 2, -1, 1, 10, 10);
        RecordingSink sink(30, height);
        CountingPump pump;
        DrawMandelbrot(state, sink, pump);
        EXPECT_EQ(pump.Calls(), 0);
        EXPECT_EQ(sink.TotalWrites(), 0);
        EXPECT_EQ(state.AreaHeight, R(height));
        EXPECT_EQ(state.PixelY, 0);
    }
    RenderState state = Region(-2, 2, -1, 1, 10, 10);
    RecordingSink sink(4, 8);
    CountingPump pump;
    DrawMandelbrot(state, sink, pump);
    EXPECT_EQ(state.StepReal, R(1));
    EXPECT_EQ(state.StepImag, R(0.25));
}

TEST(DrawMandelbrot, WidthBelowTenPumpsOncePerRow)
{
    for (int width = 1; width <= 9; ++width) {
        SCOPED_TRACE(width);
        RenderState state = Region(-2, 2, -1, 1, 10, 10);
        RecordingSink sink(width, 20);
        CountingPump pump;
        DrawMandelbrot(state, sink, pump);
        EXPECT_EQ(pump.Calls(), 11);
        EXPECT_EQ(sink.TotalWrites(), 0);
        EXPECT_EQ(state.PixelY, 16);
    }
}

TEST(DrawMandelbrot, EmptyAreaFailsInTheStepDivision)
{
    const Real48 marker = R(123.5);
    {
        SCOPED_TRACE("zero height");
        RenderState state = Region(-2, 2, -1, 1, 10, 10);
        state.StepImag = state.StepReal = marker;
        RecordingSink sink(20, 0);
        CountingPump pump;
        EXPECT_THROW(DrawMandelbrot(state, sink, pump), EZeroDivide);
        EXPECT_EQ(state.StepImag, marker);
        EXPECT_EQ(state.StepReal, marker);
        EXPECT_EQ(pump.Calls(), 0);
    }
    {
        SCOPED_TRACE("zero height, zero extent");
        RenderState state = Region(-2, 2, 1, 1, 10, 10);
        state.StepImag = marker;
        RecordingSink sink(20, 0);
        CountingPump pump;
        EXPECT_THROW(DrawMandelbrot(state, sink, pump), EInvalidOp);
        EXPECT_EQ(state.StepImag, marker);
    }
    {
        SCOPED_TRACE("zero width");
        RenderState state = Region(-2, 2, -1, 1, 10, 10);
        state.StepReal = marker;
        RecordingSink sink(0, 20);
        CountingPump pump;
        EXPECT_THROW(DrawMandelbrot(state, sink, pump), EZeroDivide);
        EXPECT_EQ(state.StepImag, R(0.1));
        EXPECT_EQ(state.StepReal, marker);
        EXPECT_EQ(pump.Calls(), 0);
    }
}

TEST(DrawMandelbrot, ColourDepthZeroOrOneGivesOneStepPerPixel)
{
    for (std::int32_t colorDepth : {0, 1}) {
        SCOPED_TRACE(colorDepth);
        RenderState state = DefaultFields();
        state.Depth = state.ColorStep = 7;
        state.ColorDepth = colorDepth;
        RecordingSink sink(15, 12); // columns 5..10, rows 5..7
        CountingPump pump;
        DrawMandelbrot(state, sink, pump);
        ExpectEveryDrawnPixelOnce(sink, 7);
        EXPECT_EQ(pump.Calls(), 3 + 2 * 3 * 6); // rows, then a pixel and one step each
        EXPECT_EQ(state.PixelX, 11);
        EXPECT_EQ(state.PixelY, 8);
    }
}

TEST(DrawMandelbrot, WrappingColourProductStopsEveryPixelAfterOneStep)
{
    RenderState state = DefaultFields();
    state.ColorDepth = 30000; // 75000 x 30000 wraps to a negative product
    RecordingSink sink(15, 13);
    CountingPump pump;
    DrawMandelbrot(state, sink, pump);
    ExpectEveryDrawnPixelOnce(sink, 75000);
}

TEST(DrawMandelbrot, NegativeDepthGivesNegativeColours)
{
    RenderState state = DefaultFields();
    state.Depth = state.ColorStep = -5;
    RecordingSink sink(13, 11);
    CountingPump pump;
    DrawMandelbrot(state, sink, pump);
    ExpectEveryDrawnPixelOnce(sink, -5);
}

// Column 5 maps to c = 0 (never escapes), column 6 to c = 3 (escapes at the first step).
RenderState InsideThenOutside(std::int32_t depth, std::int32_t colorDepth)
{
    return Region(-15, 18, 0, 0, depth, colorDepth); // width 11: step 3
}

TEST(DrawMandelbrot, PixelEndingAtDepthSkipsTheNextPixelsFirstWrite)
{
    struct Case {
        bool depthReached, escaped; // flags left by the previous drawing
        int firstPixelWrites;
    };
    for (const Case& c :
         {Case{false, false, 3}, Case{true, false, 2}, Case{true, true, 3}, Case{false, true, 3}}) {
        SCOPED_TRACE(testing::Message() << c.depthReached << c.escaped);
        RenderState state = InsideThenOutside(3, 255);
        state.DepthReached = c.depthReached;
        state.Escaped = c.escaped;
        RecordingSink sink(11, 10);
        CountingPump pump;
        DrawMandelbrot(state, sink, pump);
        EXPECT_EQ(sink.Writes(5, 5), c.firstPixelWrites);
        EXPECT_EQ(sink.Color(5, 5), 9); // three steps of colour 3
        // Stops after one step, whose write is skipped: never written.
        EXPECT_EQ(sink.Writes(6, 5), 0);
        EXPECT_EQ(sink.Color(6, 5), kBackground);
        EXPECT_EQ(pump.Calls(), 1 + 2 + 3 + 1);
        EXPECT_FALSE(state.DepthReached);
        EXPECT_TRUE(state.Escaped);
        EXPECT_EQ(state.IterCount, 1);
        EXPECT_EQ(state.PixelColor, 6);
    }
}

TEST(DrawMandelbrot, ReversedBoundsMirrorThePicture)
{
    // Exact steps (width 12 and height 16, quarter and eighth units) make
    // reversed row y map to the same point as row 16 - y.
    // Colour depth below the depth: no pixel ends with DepthReached, so no
    // first write is skipped and each colour depends on its own point alone.
    RenderState up = Region(-2, 1, 0, 2, 20, 10);
    RenderState down = Region(-2, 1, 2, 0, 20, 10);
    RecordingSink upSink(12, 16), downSink(12, 16);
    CountingPump pump;
    DrawMandelbrot(up, upSink, pump);
    DrawMandelbrot(down, downSink, pump);
    int escapedEarly = 0;
    for (int y = 5; y <= 11; ++y) {
        for (int x = 5; x <= 7; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_EQ(downSink.Color(x, y), upSink.Color(x, 16 - y));
            escapedEarly += upSink.Color(x, y) < 20 * 10;
        }
    }
    EXPECT_GT(escapedEarly, 0); // the picture is not uniform
}

TEST(DrawMandelbrot, OverflowStopsAtThePixelAndKeepsWhatWasDrawn)
{
    // Column 5: c = 0; column 6: c = 1e10, whose first step squares overflow.
    RenderState state = Region(-5e10, 7e10, 0, 0, 4, 4);
    RecordingSink sink(12, 10);
    CountingPump pump;
    EXPECT_THROW(DrawMandelbrot(state, sink, pump), EOverflow);
    EXPECT_EQ(sink.Color(5, 5), 16);
    EXPECT_EQ(sink.Writes(6, 5), 0);
    EXPECT_EQ(sink.Writes(7, 5), 0);
    EXPECT_EQ(state.PixelX, 6);
    EXPECT_EQ(state.IterCount, 0); // the failing step counted nothing
    EXPECT_EQ(state.CReal, R(1e10));
    EXPECT_EQ(state.ZRealSq, R(1e20)); // still the square stored by PixelStart
}

TEST(DrawMandelbrot, ErrorFromTheEventPumpEndsTheDrawing)
{
    RenderState state = Region(-15, 18, 0, 0, 3, 255);
    RecordingSink sink(11, 10);
    CountingPump pump;
    pump.SetHook([](long long call) {
        if (call == 6) // before pixel (6, 5)
            throw EAbort();
    });
    EXPECT_THROW(DrawMandelbrot(state, sink, pump), EAbort);
    EXPECT_EQ(sink.Color(5, 5), 9);
    EXPECT_EQ(sink.Writes(6, 5), 0);
}

TEST(DrawMandelbrot, WidthIsReadForEveryRow)
{
    RenderState state = Region(-2, 1, -1, 1, 2, 1);
    RecordingSink sink(20, 12); // rows 5, 6, 7
    const std::array<int, 3> rowWidths{12, 9, 15};
    sink.OverrideWidth(
        [&](int call) { return call == 1 ? 20 : rowWidths[static_cast<std::size_t>(call - 2)]; });
    CountingPump pump;
    DrawMandelbrot(state, sink, pump);
    for (int x = 0; x < 20; ++x) {
        SCOPED_TRACE(x);
        EXPECT_EQ(sink.Writes(x, 5), x >= 5 && x <= 7 ? 1 : 0);
        EXPECT_EQ(sink.Writes(x, 6), 0);
        EXPECT_EQ(sink.Writes(x, 7), x >= 5 && x <= 10 ? 1 : 0);
    }
    EXPECT_EQ(state.AreaWidth, R(20));
}

TEST(DrawMandelbrot, NestedDrawingLeavesItsRegistersToTheOuterOne)
{
    // The outer drawing has rows 5..7. A drawing started from its first event
    // pump call runs whole and leaves PixelY at 8; the outer drawing then does
    // its three rows from there, so rows 8..10 (normally frame) get written.
    RenderState state = Region(-2, 1, -1, 1, 2, 1);
    RecordingSink sink(12, 12);
    CountingPump outerPump, innerPump;
    outerPump.SetHook([&](long long call) {
        if (call == 1)
            DrawMandelbrot(state, sink, innerPump);
    });
    DrawMandelbrot(state, sink, outerPump);
    for (int y = 0; y < 12; ++y) {
        SCOPED_TRACE(y);
        EXPECT_EQ(sink.Writes(6, y), y >= 5 && y <= 10 ? 1 : 0);
    }
    EXPECT_EQ(state.PixelY, 11);
}

TEST(DrawMandelbrot, WritesBeyondTheSinkAreHandedToItUnclipped)
{
    // The sink discards them; the renderer does not clip.
    RenderState state = Region(-2, 1, -1, 1, 2, 1);
    RecordingSink sink(12, 12);
    sink.OverrideWidth([](int call) { return call == 1 ? 12 : 18; }); // columns 5..13
    CountingPump pump;
    DrawMandelbrot(state, sink, pump);
    EXPECT_EQ(sink.TotalWrites(), 3 * 9);
    EXPECT_EQ(sink.OutsideWrites(), 3 * 2);
}

// --- A colour step of 0 ("Iterationstiefe" 0 in the "Bunt" mode) ---

// One-pixel drawing (10 x 10 area, pixel (5, 5)) of the point c.
RenderState SinglePoint(double cReal, double cImag, std::int32_t depth, std::int32_t colorStep)
{
    RenderState s = Region(cReal, cReal, cImag, cImag, depth, 255);
    s.ColorStep = colorStep;
    return s;
}

// The pixel's steps run one by one, with no shortcut.
RenderState LiteralPixel(RenderState s, const RenderState& afterDrawing, PixelSink& sink)
{
    s.AreaWidth = afterDrawing.AreaWidth;
    s.AreaHeight = afterDrawing.AreaHeight;
    s.StepReal = afterDrawing.StepReal;
    s.StepImag = afterDrawing.StepImag;
    s.PixelX = s.PixelY = 5;
    PixelStart(s);
    for (;;) {
        IterationStep(s, sink);
        if (s.DepthReached || s.Escaped)
            break;
        const auto product = static_cast<std::int32_t>(static_cast<std::uint32_t>(s.ColorStep) *
                                                       static_cast<std::uint32_t>(s.ColorDepth));
        if (product < s.PixelColor)
            break;
    }
    s.PixelX = s.PixelY = 6;
    return s;
}

struct Point {
    double re, im;
};

// Interior points with cycles of period 1 to 4, slow convergence near the
// cusp, and escaping points (one after many steps).
const std::array<Point, 9> kPoints{{{0, 0},
                                    {-1, 0},
                                    {-0.1, 0.1},
                                    {-0.122561, 0.744862},
                                    {-1.31, 0.01},
                                    {0.2499, 0},
                                    {-0.75, 0.01},
                                    {0.2501, 0},
                                    {1, 1}}};

TEST(DrawMandelbrotColourStepZero, SkippingWholePeriodsEndsLikeTheLiteralSteps)
{
    for (const Point& p : kPoints) {
        for (std::int32_t depth : {1, 2, 5, 1000, 4099}) {
            SCOPED_TRACE(testing::Message() << p.re << "," << p.im << " depth " << depth);
            const RenderState start = SinglePoint(p.re, p.im, depth, 0);
            RenderState drawn = start;
            RecordingSink sink(10, 10), literalSink(10, 10);
            CountingPump pump;
            DrawMandelbrot(drawn, sink, pump);
            const RenderState literal = LiteralPixel(start, drawn, literalSink);
            EXPECT_EQ(drawn, literal);
            EXPECT_EQ(sink.Colors(), literalSink.Colors());
        }
    }
}

TEST(DrawMandelbrotColourStepZero, DepthZeroEndsAtTheFullWrapWithExactRegisters)
{
    const std::array<Point, 4> interior{{{0, 0}, {-1, 0}, {-0.1, 0.1}, {-0.122561, 0.744862}}};
    for (const Point& p : interior) {
        SCOPED_TRACE(testing::Message() << p.re << "," << p.im);
        const RenderState start = SinglePoint(p.re, p.im, 0, 0);
        RenderState drawn = start;
        RecordingSink sink(10, 10);
        CountingPump pump;
        DrawMandelbrot(drawn, sink, pump);
        EXPECT_EQ(drawn.IterCount, 0);
        EXPECT_TRUE(drawn.DepthReached);
        EXPECT_FALSE(drawn.Escaped);
        EXPECT_EQ(sink.Color(5, 5), 0);
        EXPECT_LT(pump.Calls(), 100000);

        // Brute force: record the literal orbit, find its period p at the end,
        // and take the recorded state whose step is congruent to 2^32 mod p.
        constexpr int kSteps = 20000;
        RenderState s = start;
        s.StepReal = s.StepImag = Real48{};
        s.PixelX = s.PixelY = 5;
        PixelStart(s);
        std::vector<std::array<Real48, 4>> orbit{{s.ZReal, s.ZImag, s.ZRealSq, s.ZImagSq}};
        RecordingSink scratch(10, 10);
        for (int i = 0; i < kSteps; ++i) {
            IterationStep(s, scratch);
            ASSERT_FALSE(s.Escaped);
            orbit.push_back({s.ZReal, s.ZImag, s.ZRealSq, s.ZImagSq});
        }
        int period = 1;
        while (orbit[kSteps] != orbit[kSteps - period])
            ASSERT_LT(++period, kSteps / 2);
        const std::uint64_t wrap = std::uint64_t{1} << 32;
        int step = kSteps;
        while ((wrap - static_cast<std::uint64_t>(step)) % static_cast<std::uint64_t>(period) != 0)
            --step;
        const std::array<Real48, 4> expected = orbit[static_cast<std::size_t>(step)];
        EXPECT_EQ(drawn.ZReal, expected[0]);
        EXPECT_EQ(drawn.ZImag, expected[1]);
        EXPECT_EQ(drawn.ZRealSq, expected[2]);
        EXPECT_EQ(drawn.ZImagSq, expected[3]);
    }
}

TEST(DrawMandelbrotColourStepZero, PeriodTwoPointAfterTheWrapIsBackAtItsStart)
{
    RenderState state = SinglePoint(-1, 0, 0, 0);
    RecordingSink sink(10, 10);
    CountingPump pump;
    DrawMandelbrot(state, sink, pump);
    EXPECT_EQ(state.ZReal, R(-1));
    EXPECT_EQ(state.ZImag, R(0));
    EXPECT_EQ(state.ZRealSq, R(1));
}

TEST(DrawMandelbrotColourStepZero, DepthZeroPictureFinishesWithColourZero)
{
    RenderState state = DefaultFields();
    state.Depth = state.ColorStep = 0;
    RecordingSink sink(41, 37);
    CountingPump pump;
    DrawMandelbrot(state, sink, pump);
    int written = 0;
    for (int y = 0; y < 37; ++y) {
        for (int x = 0; x < 41; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            const bool drawn = x >= 5 && x <= 36 && y >= 5 && y <= 32;
            if (!drawn) {
                EXPECT_EQ(sink.Writes(x, y), 0);
            } else if (sink.Writes(x, y) > 0) {
                EXPECT_EQ(sink.Color(x, y), 0);
            }
            written += sink.Writes(x, y) > 0;
        }
    }
    // Only a pixel escaping at its first step right after one that did not
    // escape stays unwritten.
    EXPECT_GT(written, 32 * 28 * 3 / 4);
}

} // namespace
