/*
 * Exercises TPaintBox as a pixel store that is also a widget. Tests write with SetPixel and Clear,
 * then read back through PixelAt, Snapshot or a grab of the shown widget. The fixture starts them
 * from a 7 x 5 area erased to a known background, so an untouched pixel has a predictable value.
 */
#include "widgets/paintbox.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Expected pixel for a colour value, system colours included, so the tests need no fixed RGB for
// the background.
QRgb Shown(std::int32_t color)
{
    return ToQRgb(color);
}

class PaintBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        box.setGeometry(0, 0, 7, 5); // odd sizes catch row-length mistakes
        box.SetBackground(clActiveBorder);
        // Must follow SetBackground: erasing fills with the background set at that moment.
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
    box.SetPixel(3, 2, 0x0123D308); // palette-index form: low 24 bits
    box.SetPixel(6, 4, clInfoBk);   // system colour
    EXPECT_EQ(box.PixelAt(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(box.PixelAt(6, 0), qRgb(0, 0, 255));
    // The low 24 bits 0x23D308 hold blue, green, red from the top: 0x23 = 35, 0xD3 = 211, 0x08 =
    // 8.
    EXPECT_EQ(box.PixelAt(3, 2), qRgb(8, 211, 35));
    EXPECT_EQ(box.PixelAt(6, 4), qRgb(255, 255, 225));
    EXPECT_EQ(box.PixelAt(1, 1), Shown(clActiveBorder));
}

TEST_F(PaintBoxTest, WritesOutsideTheAreaAreDiscarded)
{
    const QImage before = box.Snapshot();
    // Valid positions are x 0 to 6 and y 0 to 4, so the first four points lie one step past an
    // edge. The huge ones would overflow a 32-bit row offset such as y * 7 if it were computed
    // before the range check.
    for (const QPoint p : {QPoint(-1, 0), QPoint(0, -1), QPoint(7, 0), QPoint(0, 5), QPoint(1 << 30, 1 << 30),
                           QPoint(-(1 << 30), 2)})
        box.SetPixel(p.x(), p.y(), 0x0000FF);
    EXPECT_EQ(box.Snapshot(), before);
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
    box.SetPixel(6, 4, 0xFF0000);
    // Growing keeps old pixels at their coordinates and gives the new area the background colour.
    box.resize(20, 10);
    EXPECT_EQ(box.PixelAt(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(box.PixelAt(6, 4), qRgb(0, 0, 255));
    EXPECT_EQ(box.PixelAt(19, 9), Shown(clActiveBorder));
    // Shrinking cuts at the right and bottom; (6, 4) is gone now, so only (1, 1) can still be
    // checked.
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
    box.repaint();
    const QImage shown = box.grab().toImage();
    EXPECT_EQ(shown.pixel(1, 1), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(5, 3), qRgb(0, 255, 0));
    EXPECT_EQ(shown.pixel(0, 0), Shown(clActiveBorder));
}

} // namespace
