/*
 * Runs the draw command on the texts of six input fields and checks the registers it leaves, the
 * texts it captures and the order of its callbacks. Harness bundles the services, a log of text
 * and refresh calls, and a state filled with recognisable old values, so that an untouched
 * register shows. Tests of the conversion keep the default area, which is too low for drawing;
 * larger areas serve where pixels or pump calls matter. Expected bounds come from FromCount, which
 * scales a whole count by 0.0001 just once.
 */
#include "engine/draw_command.h"

#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/real48.h"
#include "support/recording_sink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

Real48 Bytes(std::array<std::uint8_t, 6> bytes)
{
    return Real48{bytes};
}

// The bound for a count of ten-thousandths: FromCount(-20200) is -2.02. The product is formed in
// extended precision and rounded once, at the store, so it can be compared bit for bit with the
// command's result.
Real48 FromCount(std::int64_t count)
{
    Real48 r;
    StoreReal48(extended::FromInt64(count) * extended::TenThousandth(), r);
    return r;
}

FieldTexts Texts(const Example& example)
{
    FieldTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        texts[i] = std::string(example.texts[i]);
    return texts;
}

FieldTexts Standard()
{
    return Texts(Examples()[0]);
}

// Registers as a previous drawing might have left them, all distinguishable.
RenderState Previous()
{
    RenderState s;
    s.RealFrom = FromCount(1);
    s.RealTo = FromCount(2);
    s.ImagFrom = FromCount(3);
    s.ImagTo = FromCount(4);
    s.Depth = 11;
    s.ColorDepth = 12;
    s.ColorStep = 13;
    s.PixelColor = 14;
    s.PixelX = 15;
    s.PixelY = 16;
    s.IterCount = 17;
    s.DepthReached = true;
    return s;
}

// Runs the command on a small area and records what the services saw.
struct Harness {
    // By default height 9: the steps are computed, nothing is drawn.
    explicit Harness(int width = 20, int height = 9) : sink(width, height) {}

    // The callbacks below capture this, so a copied Harness would still log into the original's
    // events. Keep each one where it was built.
    RecordingSink sink;
    CountingPump pump;
    std::vector<std::string> events;
    DrawCommandServices services{sink, pump,
                                 [this](const std::string& text) { events.push_back("text " + text); },
                                 [this] { events.push_back("refresh"); }};
    RenderState state = Previous();
    FieldTexts captured;

    void Run(const FieldTexts& texts, ColorMode mode = ColorMode::Bunt, char separator = ',')
    {
        RunDrawCommand(texts, mode, separator, state, captured, services);
    }
};

TEST(RunDrawCommand, StandardExampleSetsTheRegistersAndDraws)
{
    Harness h;
    h.Run(Standard());
    // Literal bytes check the stored format without FromCount. The first byte is the exponent plus
    // 129 and the top bit of the last is the sign: 0x82 and 0x81 give -1.01 * 2^1.
    EXPECT_EQ(h.state.RealFrom, Bytes({0x82, 0x7B, 0x14, 0xAE, 0x47, 0x81}));
    EXPECT_EQ(h.state.RealTo, Bytes({0x81, 0xF6, 0x28, 0x5C, 0x8F, 0x02}));
    EXPECT_EQ(h.state.ImagFrom, FromCount(-15000));
    EXPECT_EQ(h.state.ImagTo, FromCount(15000));
    EXPECT_EQ(h.state.Depth, 75000);
    EXPECT_EQ(h.state.ColorDepth, 255);
    EXPECT_EQ(h.state.ColorStep, 75000);
    EXPECT_EQ(h.captured, Standard());
    // No "text" event: in Bunt mode the iteration field is left as typed.
    EXPECT_EQ(h.events, std::vector<std::string>{"refresh"});
    // The renderer ran: it stored the area and the steps.
    Real48 nine;
    StoreReal48(extended::FromInt64(9), nine);
    EXPECT_EQ(h.state.AreaHeight, nine);
    EXPECT_NE(h.state.StepImag, Real48{});
    // Registers the command does not set keep their values.
    EXPECT_EQ(h.state.PixelColor, 14);
    EXPECT_EQ(h.state.IterCount, 17);
    EXPECT_TRUE(h.state.DepthReached);
}

TEST(RunDrawCommand, RefreshComesBeforeTheFirstEventPumpCall)
{
    Harness h(11, 10);
    h.pump.SetHook([&](long long) { h.events.push_back("pump"); });
    h.Run(Standard());
    // ASSERT, not EXPECT, because the next lines index the first two events.
    ASSERT_GE(h.events.size(), 2u);
    EXPECT_EQ(h.events[0], "refresh");
    EXPECT_EQ(h.events[1], "pump");
    // c = -0.64: no escape. The flags left by the previous drawing
    // (DepthReached, not Escaped) skip the first of its 255 writes.
    EXPECT_EQ(h.sink.Color(5, 5), 255 * 75000);
    EXPECT_EQ(h.sink.Writes(5, 5), 254);
}

TEST(RunDrawCommand, BoundsAreRoundedToFourPlacesThenScaled)
{
    Harness h;
    h.Run(Texts(*FindExample("Spiralnebel 3")));
    // "-0,04719" -> count -472 -> product BFFA C154C985F06F6945, stored once.
    Real48 expected;
    StoreReal48(Extended{0xC154C985F06F6945ull, 0xBFFA}, expected);
    EXPECT_EQ(h.state.ImagFrom, expected);
    EXPECT_EQ(h.state.ImagFrom, FromCount(-472));
    EXPECT_EQ(h.state.RealFrom, FromCount(-7537));
}

TEST(RunDrawCommand, RotGruenReplacesTheIterationTextWithoutConvertingIt)
{
    Harness h;
    FieldTexts texts = Standard();
    // In Bunt mode this text raises EConvertError, so finishing without an exception shows that
    // RotGruen does not convert it.
    texts[4] = "abc";
    h.Run(texts, ColorMode::RotGruen);
    EXPECT_EQ(h.state.Depth, 1000);
    EXPECT_EQ(h.state.ColorStep, 1000);
    EXPECT_EQ(h.state.ColorDepth, 255);
    EXPECT_EQ(h.events, (std::vector<std::string>{"text 1000", "refresh"}));
    EXPECT_EQ(h.captured[4], "abc"); // captured before the field was rewritten
}

TEST(RunDrawCommand, RejectedTextLeavesEarlierRegistersSetAndLaterOnesUnchanged)
{
    const RenderState before = Previous();
    struct Case {
        std::size_t field;
        ColorMode mode;
        const char* message;
    };
    // Bounds (fields 0 to 3) fail with the floating-point message, the last two with the integer
    // one. Field 4 appears with Bunt alone, since RotGruen replaces its text.
    const Case cases[] = {
        {0, ColorMode::Bunt, "'abc' ist kein gültiger Fließkommawert"},
        {2, ColorMode::Bunt, "'abc' ist kein gültiger Fließkommawert"},
        {3, ColorMode::RotGruen, "'abc' ist kein gültiger Fließkommawert"},
        {4, ColorMode::Bunt, "'abc' ist kein gültiger Integerwert"},
        {5, ColorMode::Bunt, "'abc' ist kein gültiger Integerwert"},
        {5, ColorMode::RotGruen, "'abc' ist kein gültiger Integerwert"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "field " << c.field + 1 << " mode " << static_cast<int>(c.mode));
        Harness h;
        FieldTexts texts = Standard();
        texts[c.field] = "abc";
        try {
            h.Run(texts, c.mode);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
        // Fields are converted and stored one by one. With field 2 rejected, RealFrom and RealTo
        // hold the new bounds, while ImagFrom and everything after it keep the old values.
        RenderState expected = before;
        const Real48 bounds[] = {FromCount(-20200), FromCount(10200), FromCount(-15000), FromCount(15000)};
        Real48* registers[] = {&expected.RealFrom, &expected.RealTo, &expected.ImagFrom, &expected.ImagTo};
        for (std::size_t i = 0; i < 4 && i < c.field; ++i)
            *registers[i] = bounds[i];
        // Depth is stored before the last field is converted, so it is new just when that one
        // fails. ColorDepth and ColorStep stay 12 and 13.
        if (c.field == 5)
            expected.Depth = c.mode == ColorMode::RotGruen ? 1000 : 75000;
        EXPECT_EQ(h.state, expected);
        EXPECT_EQ(h.captured, texts);
        EXPECT_EQ(h.pump.Calls(), 0);
        // RotGruen rewrites its field after all four bounds are converted, so a bad field 3 leaves
        // no event. A rejected text also means no refresh.
        const bool rewroteText = c.mode == ColorMode::RotGruen && c.field >= 4;
        EXPECT_EQ(h.events, rewroteText ? std::vector<std::string>{"text 1000"} : std::vector<std::string>{});
    }
}

TEST(RunDrawCommand, RejectedTextIsQuotedWhole)
{
    // Blanks must survive in the message, and percent signs must not act as format directives.
    for (const char* text : {"", "  1,5x ", "5%", "%s%n"}) {
        SCOPED_TRACE(text);
        Harness h;
        FieldTexts texts = Standard();
        texts[1] = text;
        try {
            h.Run(texts);
            ADD_FAILURE() << "no error";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + text + "' ist kein gültiger Fließkommawert");
        }
    }
}

TEST(RunDrawCommand, DecimalSeparatorDecidesWhichBoundTextsAreAccepted)
{
    Harness h;
    EXPECT_THROW(h.Run(Standard(), ColorMode::Bunt, '.'), EConvertError);
    EXPECT_EQ(h.state.RealFrom, FromCount(1)); // "-2,02" rejected at once

    // Just the four bounds carry a separator; the two integer texts stay as they are.
    FieldTexts dotted = Standard();
    for (std::size_t i = 0; i < 4; ++i)
        dotted[i] = WithSeparator(dotted[i], '.');
    Harness d;
    d.Run(dotted, ColorMode::Bunt, '.');
    Harness c;
    c.Run(Standard());
    EXPECT_EQ(d.state, c.state);
}

TEST(RunDrawCommand, HugeBoundsOverflowInTheDrawingAfterRefresh)
{
    Harness h(12, 10);
    FieldTexts texts = Standard();
    // Scaled by 10000 this is -10^18, still within 64 bits (about 9.22 * 10^18), so the texts are
    // accepted and the error comes from the drawing.
    texts[0] = "-100000000000000";
    texts[1] = "100000000000000";
    EXPECT_THROW(h.Run(texts), EOverflow);
    EXPECT_EQ(h.events, std::vector<std::string>{"refresh"});
    EXPECT_EQ(h.state.PixelX, 5);
    EXPECT_EQ(h.sink.TotalWrites(), 0);
    EXPECT_EQ(h.pump.Calls(), 3); // row, pixel, the failing step
}

TEST(RunDrawCommand, MissingFieldServicesAreSkipped)
{
    RecordingSink sink(9, 9);
    CountingPump pump;
    // RotGruen is used because it would call both the text and the refresh callback; empty ones
    // must be passed over.
    DrawCommandServices services{sink, pump, nullptr, nullptr};
    RenderState state;
    FieldTexts captured;
    RunDrawCommand(Standard(), ColorMode::RotGruen, ',', state, captured, services);
    EXPECT_EQ(state.Depth, 1000);
}

} // namespace
