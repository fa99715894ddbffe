/*
 * Checks RowSink, which takes pixels and hands finished rows to a callback from top to bottom. It
 * need not hold the whole picture: a write to a later row completes the rows before it, and Finish
 * hands on the rest, with unwritten pixels blank. A write to a row already handed on is lost and
 * counted by LateWrites. The last tests compare SetPixels with single SetPixel calls, and real
 * drawings with a RecordingSink that keeps the whole grid.
 */
#include "codecs/rowsink.h"

#include "engine/draw_command.h"
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/fastrender/fastrender.h"
#include "support/recording_sink.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <string>

namespace {

// No test writes this value as a colour, so a pixel nobody wrote can be told from a drawn one.
constexpr std::int32_t kBlank = -1;

// The rows a sink hands on, with their numbers.
struct Rows {
    // Kept apart from the values because a row of width 0 is still handed on but adds no value.
    std::vector<int> numbers;
    std::vector<std::int32_t> values; // all rows one after another

    // The handler captures this object's address, so a Rows must stay in place for as long as its
    // sink is used.
    RowSink::RowHandler Handler()
    {
        return [this](int y, std::span<const std::int32_t> row) {
            numbers.push_back(y);
            values.insert(values.end(), row.begin(), row.end());
        };
    }
};

TEST(RowSink, HandsOnEachRowOnceALaterRowStarts)
{
    Rows rows;
    RowSink sink(3, 5, kBlank, rows.Handler());
    // Going to row 1 completes row 0, which is handed on blank. Row 1 itself is held back until a
    // later row starts, so the second pixel can still join it.
    sink.SetPixel(1, 1, 10);
    sink.SetPixel(2, 1, 11);
    EXPECT_EQ(rows.numbers, std::vector<int>{0});
    sink.SetPixel(0, 3, 30); // row 2 is never drawn
    EXPECT_EQ(rows.numbers, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(sink.RowsDone(), 3);
    // Hands on row 3, which was still open, and row 4, which was never reached.
    sink.Finish();
    EXPECT_EQ(rows.numbers, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(rows.values, (std::vector<std::int32_t>{kBlank, kBlank, kBlank, //
                                                      kBlank, 10, 11,         //
                                                      kBlank, kBlank, kBlank, //
                                                      30, kBlank, kBlank,     //
                                                      kBlank, kBlank, kBlank}));
}

TEST(RowSink, DropsWritesOutsideTheAreaAndCountsLateOnes)
{
    Rows rows;
    RowSink sink(2, 3, kBlank, rows.Handler());
    // Each of these misses the area by one on one side. The write to row 3 matters most: if it
    // counted as a later row, it would push out all three rows.
    sink.SetPixel(-1, 0, 1);
    sink.SetPixel(2, 0, 1);
    sink.SetPixel(0, 3, 1);
    sink.SetPixel(0, -1, 1);
    EXPECT_TRUE(rows.numbers.empty());
    sink.SetPixel(1, 1, 5);
    sink.SetPixel(0, 0, 6); // row 0 is in the file already
    // The four writes outside the area aren't counted as late, and the value 6 doesn't appear in
    // the rows below.
    EXPECT_EQ(sink.LateWrites(), 1u);
    sink.Finish();
    EXPECT_EQ(rows.values, (std::vector<std::int32_t>{kBlank, kBlank, kBlank, 5, kBlank, kBlank}));
}

TEST(RowSink, AnAreaWithoutPixels)
{
    Rows rows;
    // Without width there is nothing to draw, but both rows are still handed on as empty spans, so
    // a consumer that counts rows gets its full number.
    RowSink narrow(0, 2, kBlank, rows.Handler());
    narrow.Finish();
    EXPECT_EQ(rows.numbers, (std::vector<int>{0, 1}));
    EXPECT_TRUE(rows.values.empty());

    Rows none;
    // Without height there is no row to hand on, and the write at (0, 0) lies outside.
    RowSink flat(4, 0, kBlank, none.Handler());
    flat.SetPixel(0, 0, 1);
    flat.Finish();
    EXPECT_TRUE(none.numbers.empty());
}

// A run of pixels reaches the rows as its pixels one by one would, inside the
// area, across its edges, beyond them and in rows already handed on.
TEST(RowSink, SetPixelsEqualsSetPixelOneByOne)
{
    struct Run {
        int x, y;
        std::vector<std::int32_t> colors;
    };
    // Each case is a sequence of runs on an area of 5 x 4, so a later run meets the state the
    // earlier ones left. In the case of the empty run, moving on to row 3 would make the following
    // 9 in row 1 a late write.
    const struct {
        const char* what;
        std::vector<Run> runs;
    } cases[] = {
        {"inside, rows in order", {{1, 0, {1, 2, 3}}, {0, 2, {4, 5, 6, 7, 8}}}},
        {"across the left and the right edge",
         {{-2, 1, {1, 2, 3, 4}}, {3, 1, {5, 6, 7, 8}}, {-3, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9}}}},
        {"beside the area and outside its rows",
         {{-5, 1, {1, 2}}, {5, 1, {3}}, {0, -1, {4, 5}}, {0, 4, {6}}}},
        {"an empty run hands on nothing", {{0, 3, {}}, {1, 1, {9}}}},
        {"a later row first, then an earlier one", {{0, 3, {1, 2}}, {2, 1, {3, 4, 5}}, {-1, 0, {6, 7}}}},
        {"near the ends of the coordinates",
         {{INT_MAX - 1, 1, {1, 2, 3}}, {INT_MIN, 2, {4, 5}}, {-1, INT_MAX, {6}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Rows bulk, single;
        RowSink bulkSink(5, 4, kBlank, bulk.Handler());
        RowSink singleSink(5, 4, kBlank, single.Handler());
        for (const Run& run : c.runs) {
            bulkSink.SetPixels(run.x, run.y, run.colors);
            // The sum is taken in 64 bits and the loop ends at the last int. A run of three from
            // INT_MAX - 1 therefore gives two single writes, and the third pixel has no int
            // coordinate to be written to.
            for (std::size_t i = 0; i < run.colors.size() && std::int64_t{run.x} + std::int64_t(i) <= INT_MAX;
                 ++i)
                singleSink.SetPixel(static_cast<int>(run.x + std::int64_t(i)), run.y, run.colors[i]);
            // Compared after each run and not just at the end, so handing on a row too early or
            // too late also shows.
            EXPECT_EQ(bulk.numbers, single.numbers);
            EXPECT_EQ(bulkSink.LateWrites(), singleSink.LateWrites());
        }
        bulkSink.Finish();
        singleSink.Finish();
        EXPECT_EQ(bulk.numbers, single.numbers);
        EXPECT_EQ(bulk.values, single.values);
    }
}

// Whatever a drawing writes reaches the rows as it reaches a whole grid: the
// renderers write each row only while drawing it, also when they fail.
TEST(RowSink, ADrawingGivesTheRowsOfAWholeGrid)
{
    const Example& spiral = *FindExample("Spiralnebel 1");
    const FieldTexts spiralTexts{std::string(spiral.texts[0]), std::string(spiral.texts[1]),
                                 std::string(spiral.texts[2]), std::string(spiral.texts[3]),
                                 std::string(spiral.texts[4]), std::string(spiral.texts[5])};
    const struct {
        const char* what;
        FieldTexts texts;
        int width, height;
    } drawings[] = {
        {"Spiralnebel 1", spiralTexts, 37, 23},
        {"default fields", {"-2", "2", "-1,5", "1,5", "75000", "255"}, 140, 31},
        {"overflow in row 5", {"-50000000000", "70000000000", "0", "0", "4", "4"}, 12, 10},
    };
    // The first entry is an empty Renderer, which the trace below calls the reference; the second
    // wraps DrawMandelbrotFast so that it fits the same signature.
    const Renderer renderers[] = {Renderer{}, [](RenderState& s, PixelSink& p, MessagePump& m) {
                                      DrawMandelbrotFast(s, p, m, FastOptions{2});
                                  }};
    for (const auto& drawing : drawings) {
        for (std::size_t r = 0; r < std::size(renderers); ++r) {
            SCOPED_TRACE(testing::Message() << drawing.what << (r == 0 ? ", reference" : ", fast"));
            // Draws with a fresh state each time, so the runs can't influence each other. An error
            // is returned as its message, because a failing drawing must fail in the same way on
            // both sinks.
            const auto draw = [&](PixelSink& sink) {
                CountingPump pump;
                DrawCommandServices services{sink, pump, nullptr, nullptr};
                RenderState state;
                FieldTexts captured;
                std::optional<std::string> error;
                try {
                    RunDrawCommand(drawing.texts, ColorMode::Bunt, ',', state, captured, services,
                                   renderers[r]);
                } catch (const Exception& e) {
                    error = e.Message();
                }
                return error;
            };
            RecordingSink grid(drawing.width, drawing.height);
            const std::optional<std::string> gridError = draw(grid);
            Rows rows;
            // The blank value is kBackground here, since the comparison with the grid also covers
            // pixels the drawing doesn't reach.
            RowSink sink(drawing.width, drawing.height, kBackground, rows.Handler());
            EXPECT_EQ(draw(sink), gridError);
            // Needed after an error too: it fills up the rows that the broken-off drawing left
            // out, so that both pictures have the same size.
            sink.Finish();
            // A late write would mean that a renderer went back to a row it had already left, and
            // that pixel would be missing from a file written row by row.
            EXPECT_EQ(sink.LateWrites(), 0u);
            EXPECT_EQ(rows.values, grid.Colors());
        }
    }
}

} // namespace
