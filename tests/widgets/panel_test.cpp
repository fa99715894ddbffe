/*
 * Checks the bevel lines TPanel paints and the frame width it reports. Panels are grabbed without
 * being shown, and pixels are read from the edges inwards and compared with the highlight, shadow
 * and face colours. The first test runs through combinations of outer and inner bevel at the
 * default width, the second uses a width of 2.
 */
#include "widgets/panel.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(TPanel, BevelsFromTheEdgeInwards)
{
    const QRgb light = ToQRgb(clBtnHighlight);
    const QRgb dark = ToQRgb(clBtnShadow);
    const QRgb face = ToQRgb(clYellow);
    struct Case {
        const char* name;
        TBevelCut outer;
        TBevelCut inner;
        // Expected FrameWidth(): one pixel for a bevel that is not bvNone, so 0, 1 or 2 here.
        int frame;
        // Colours of the top-left and bottom-right lines, from the edge inwards.
        QRgb topLeft[3];
        QRgb bottomRight[3];
    };
    // Raised means light at the top left and dark at the bottom right; lowered swaps them. With no
    // outer bevel the inner one moves out to the edge, as "none, lowered" shows.
    const Case cases[] = {
        {"raised, none", TBevelCut::bvRaised, TBevelCut::bvNone, 1, {light, face, face}, {dark, face, face}},
        {"lowered, none",
         TBevelCut::bvLowered,
         TBevelCut::bvNone,
         1,
         {dark, face, face},
         {light, face, face}},
        {"lowered, raised",
         TBevelCut::bvLowered,
         TBevelCut::bvRaised,
         2,
         {dark, light, face},
         {light, dark, face}},
        {"none, lowered",
         TBevelCut::bvNone,
         TBevelCut::bvLowered,
         1,
         {dark, face, face},
         {light, face, face}},
        {"none, none", TBevelCut::bvNone, TBevelCut::bvNone, 0, {face, face, face}, {face, face, face}},
    };
    for (const Case& c : cases) {
        // Names the failing case in the test output, since the cases share the same assertions.
        SCOPED_TRACE(c.name);
        TPanel panel;
        panel.resize(21, 15);
        panel.SetColor(clYellow);
        panel.SetBevelOuter(c.outer);
        panel.SetBevelInner(c.inner);
        EXPECT_EQ(panel.FrameWidth(), c.frame);
        const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
        // Step i reads the i-th line from each of the four sides. In a 21 x 15 panel the last
        // column is 20 and the last row 14; x = 10 and y = 7 stay clear of the corners, where
        // light and dark lines meet.
        for (int i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(image.pixel(i, 7), c.topLeft[i]);
            EXPECT_EQ(image.pixel(10, i), c.topLeft[i]);
            EXPECT_EQ(image.pixel(20 - i, 7), c.bottomRight[i]);
            EXPECT_EQ(image.pixel(10, 14 - i), c.bottomRight[i]);
        }
    }
}

TEST(TPanel, BevelWidthRepeatsEachBevel)
{
    TPanel panel;
    panel.resize(20, 20);
    panel.SetColor(clYellow);
    panel.SetBevelWidth(2);
    panel.SetBevelOuter(TBevelCut::bvRaised);
    panel.SetBevelInner(TBevelCut::bvLowered);
    // Two bevels of 2 pixels each make 4. From the left, pixels 0 and 1 are light, 2 and 3 dark,
    // and pixel 4 is the face.
    EXPECT_EQ(panel.FrameWidth(), 4);
    const QImage image = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb expected[] = {ToQRgb(clBtnHighlight), ToQRgb(clBtnHighlight), ToQRgb(clBtnShadow),
                             ToQRgb(clBtnShadow), ToQRgb(clYellow)};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(image.pixel(i, 10), expected[i]) << i;
}

} // namespace
