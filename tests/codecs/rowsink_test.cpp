/*
 * Tests RowSink, which turns single pixel writes into complete rows and hands them to a callback
 * in order from row 0. A write to a later row closes the rows before it, pixels never written get
 * the blank value, and Finish hands on what remains. This suits only drawings that do not return
 * to an earlier row, so the last test runs two renderers against a full grid and demands that no
 * write came late.
 */
#include "codecs/rowsink.h"

#include "engine/draw_command.h"
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/fastrender.h"
#include "engine/recording_sink.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Differs from every colour the tests write, so an untouched pixel can be told from a drawn one.
constexpr std::int32_t kBlank = -1;

// The rows a sink hands on, with their numbers.
struct Rows {
    std::vector<int> numbers;
    std::vector<std::int32_t> values; // all rows one after another

    // The handler holds a pointer to this object, which must therefore outlive the sink and stay
    // where it is.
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
    sink.SetPixel(1, 1, 10);
    sink.SetPixel(2, 1, 11);
    // Row 1 has its last pixel by now but stays open: a write to a later row closes it, not a full
    // one.
    EXPECT_EQ(rows.numbers, std::vector<int>{0});
    sink.SetPixel(0, 3, 30); // row 2 is never drawn
    EXPECT_EQ(rows.numbers, (std::vector<int>{0, 1, 2}));
    // Counts the rows handed on, here 0 to 2; row 3 is still open.
    EXPECT_EQ(sink.RowsDone(), 3);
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
    sink.SetPixel(-1, 0, 1);
    sink.SetPixel(2, 0, 1);
    sink.SetPixel(0, 3, 1);
    sink.SetPixel(0, -1, 1);
    // (0, 3) lies below the area and must not pass for the start of a later row, or it would have
    // pushed out all three rows.
    EXPECT_TRUE(rows.numbers.empty());
    sink.SetPixel(1, 1, 5);
    sink.SetPixel(0, 0, 6); // row 0 is in the file already
    // One late write, so the four outside the area are not counted as late.
    EXPECT_EQ(sink.LateWrites(), 1u);
    sink.Finish();
    // The late 6 is lost and row 0 stays blank as it was handed on.
    EXPECT_EQ(rows.values, (std::vector<std::int32_t>{kBlank, kBlank, kBlank, 5, kBlank, kBlank}));
}

TEST(RowSink, AnAreaWithoutPixels)
{
    Rows rows;
    RowSink narrow(0, 2, kBlank, rows.Handler());
    narrow.Finish();
    // Rows without pixels are still announced, each with an empty span.
    EXPECT_EQ(rows.numbers, (std::vector<int>{0, 1}));
    EXPECT_TRUE(rows.values.empty());

    Rows none;
    RowSink flat(4, 0, kBlank, none.Handler());
    flat.SetPixel(0, 0, 1);
    flat.Finish();
    EXPECT_TRUE(none.numbers.empty());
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
    const Renderer renderers[] = {Renderer{}, [](RenderState& s, PixelSink& p, MessagePump& m) {
                                      DrawMandelbrotFast(s, p, m, FastOptions{2});
                                  }};
    for (const auto& drawing : drawings) {
        for (std::size_t r = 0; r < std::size(renderers); ++r) {
            SCOPED_TRACE(testing::Message() << drawing.what << (r == 0 ? ", reference" : ", fast"));
            // Runs one drawing with a fresh state and pump, so that nothing carries over from the
            // grid run to the row run. Returns the message of the error, or nothing if the drawing
            // succeeded.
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
            // Blank pixels take kBackground here instead of kBlank, so that places the drawing
            // never touches compare equal to those in the grid.
            RowSink sink(drawing.width, drawing.height, kBackground, rows.Handler());
            // Both runs must end alike, with the same message or with none. After a failure the
            // rows drawn up to then are still compared below.
            EXPECT_EQ(draw(sink), gridError);
            // Needed after a failed drawing too: it fills up the remaining rows, without which
            // there would be fewer values than the grid has.
            sink.Finish();
            EXPECT_EQ(sink.LateWrites(), 0u);
            EXPECT_EQ(rows.values, grid.Colors());
        }
    }
}

} // namespace
