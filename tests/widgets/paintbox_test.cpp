/*
 * Checks the paint box through its public calls: single pixels and runs are written, then read
 * back with PixelAt or compared as whole snapshots. The tests share a fixture whose 7 x 5 box
 * starts out erased to a known background, so any pixel a test did not write must still show that
 * colour. The run tests treat the one-value calls as the reference for the bulk ones. The last
 * test goes through a real window to check what is painted.
 */
#include "widgets/paintbox.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <span>
#include <vector>

namespace {

QRgb Shown(std::int32_t color)
{
    return ToQRgb(color);
}

class PaintBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.setGeometry(0, 0, 7, 5); // odd sizes catch row-length mistakes
        // Set before Clear, which erases to the background in force at that moment.
        box.SetBackground(clActiveBorder);
        box.Clear();
    }
    TPaintBox box;
};

TEST_F(PaintBoxTest, SinkSizeIsTheAreasCurrentSize)
{
    EXPECT_EQ(box.Width(), 7);
    EXPECT_EQ(box.Height(), 5);
    box.resize(9, 3);
    EXPECT_EQ(box.Width(), 9);
    EXPECT_EQ(box.Height(), 3);
}

TEST_F(PaintBoxTest, SetPixelConvertsTheColourValue)
{
    box.SetPixel(0, 0, 0x0000FF);   // red
    box.SetPixel(6, 0, 0xFF0000);   // blue
    // Red is the lowest byte: 0x08 = 8, 0xD3 = 211 and 0x23 = 35; the top byte 0x01 does not
    // affect the colour.
    box.SetPixel(3, 2, 0x0123D308); // palette-index form: low 24 bits
    box.SetPixel(6, 4, clInfoBk);   // system colour
    EXPECT_EQ(box.PixelAt(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(box.PixelAt(6, 0), qRgb(0, 0, 255));
    EXPECT_EQ(box.PixelAt(3, 2), qRgb(8, 211, 35));
    EXPECT_EQ(box.PixelAt(6, 4), qRgb(255, 255, 225));
    EXPECT_EQ(box.PixelAt(1, 1), Shown(clActiveBorder));
}

TEST_F(PaintBoxTest, WritesOutsideTheAreaAreDiscarded)
{
    const QImage before = box.Snapshot();
    // Columns 0 to 6 and rows 0 to 4 are valid, so 7 and 5 are the first values outside. The huge
    // ones would overflow an int in a row-times-width offset computed before the range check.
    for (const QPoint p : {QPoint(-1, 0), QPoint(0, -1), QPoint(7, 0), QPoint(0, 5), QPoint(1 << 30, 1 << 30),
                           QPoint(-(1 << 30), 2)})
        box.SetPixel(p.x(), p.y(), 0x0000FF);
    EXPECT_EQ(box.Snapshot(), before);
}

// Colour values of every kind, with repeats: a run converts as its values one by one.
const std::vector<std::int32_t> kMixedColors{0x0000FF,   0x0000FF,
                                             0x0123D308, 0x0123D308,
                                             clInfoBk,   clInfoBk,
                                             0,          0x7FFFFFFF,
                                             0x00FF00,   SystemColorValue(200),
                                             0,          clActiveBorder,
                                             0x0000FF};

TEST(ScreenColor, ARunConvertsAsEachValueAlone)
{
    // Sized beforehand because ToQRgbs writes through a bare pointer.
    std::vector<QRgb> shown(kMixedColors.size());
    ToQRgbs(kMixedColors.data(), kMixedColors.size(), shown.data());
    for (std::size_t i = 0; i < kMixedColors.size(); ++i)
        EXPECT_EQ(shown[i], ToQRgb(kMixedColors[i])) << "value " << i;
}

TEST_F(PaintBoxTest, SetPixelsEqualsSetPixelOneByOne)
{
    struct Run {
        int x, y;
        // At most 13, the size of kMixedColors, since first() requires that many elements.
        std::size_t count; // the first `count` of kMixedColors
    };
    // In "across the edges", the run from x = -3 covers columns -3 to 9, so only values 3 to 9
    // land, in columns 0 to 6.
    const struct {
        const char* what;
        std::vector<Run> runs;
    } cases[] = {
        {"inside", {{0, 0, 7}, {2, 3, 4}}},
        {"across the edges", {{-3, 1, 13}, {4, 2, 6}}},
        {"outside the area", {{-13, 1, 13}, {7, 0, 3}, {0, -1, 5}, {0, 5, 5}, {1 << 30, 2, 4}}},
        {"empty", {{2, 2, 0}}},
        {"near the ends of the coordinates", {{INT_MAX - 2, 1, 5}, {INT_MIN, 3, 7}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TPaintBox single;
        single.setGeometry(0, 0, 7, 5);
        single.SetBackground(clActiveBorder);
        single.Clear();
        // The fixture's box serves all cases, while single is new for each one.
        box.Clear();
        for (const Run& run : c.runs) {
            box.SetPixels(run.x, run.y, std::span(kMixedColors).first(run.count));
            // The sum is taken in 64 bits: from INT_MAX - 2 the values 0 to 2 still have an int
            // column, and the loop ends at value 3 instead of overflowing.
            for (std::size_t i = 0; i < run.count && std::int64_t{run.x} + std::int64_t(i) <= INT_MAX; ++i)
                single.SetPixel(static_cast<int>(run.x + std::int64_t(i)), run.y, kMixedColors[i]);
        }
        EXPECT_EQ(box.Snapshot(), single.Snapshot());
    }
}

TEST_F(PaintBoxTest, SetPixelsFollowsTheAreasSize)
{
    // The kept drawing grows with the area before the run is written into it.
    box.resize(20, 6);
    // Fills columns 10 to 19 of the last row, all of it outside the former 7 x 5 area.
    box.SetPixels(10, 5, std::span(kMixedColors).first(10));
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(box.PixelAt(10 + i, 5), ToQRgb(kMixedColors[static_cast<std::size_t>(i)])) << i;
    EXPECT_EQ(box.PixelAt(9, 5), Shown(clActiveBorder));
}

TEST_F(PaintBoxTest, ClearErasesToTheBackground)
{
    box.SetPixel(2, 2, 0x00FF00);
    box.Clear();
    EXPECT_EQ(box.PixelAt(2, 2), Shown(clActiveBorder));
}

TEST_F(PaintBoxTest, KeepsTheDrawingAcrossResizes)
{
    box.SetPixel(1, 1, 0x0000FF);
    // The old bottom right corner would move if rows were carried over with the wrong length.
    box.SetPixel(6, 4, 0xFF0000);
    box.resize(20, 10);
    EXPECT_EQ(box.PixelAt(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(box.PixelAt(6, 4), qRgb(0, 0, 255));
    EXPECT_EQ(box.PixelAt(19, 9), Shown(clActiveBorder));
    // Shrinking cuts off (6, 4) but must leave (1, 1) in place.
    box.resize(3, 3);
    EXPECT_EQ(box.Snapshot().size(), QSize(3, 3));
    EXPECT_EQ(box.PixelAt(1, 1), qRgb(255, 0, 0));
}

TEST_F(PaintBoxTest, RepaintsFromTheKeptDrawing)
{
    // A repaint of the window (uncovering, say) shows what was drawn.
    box.SetPixel(1, 1, 0x0000FF);
    box.SetPixel(5, 3, 0x00FF00);
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    // Unlike update(), repaint() paints before it returns.
    box.repaint();
    const QImage shown = box.grab().toImage();
    EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(5, 3), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(0, 0), Shown(clActiveBorder));
}

} // namespace
