/*
 * Tests TSpeedButton's glyph handling, its mouse and focus behaviour, and its flat look. Strip
 * supplies a small two-image glyph whose pixels differ enough to tell the halves apart. One test
 * reads the split images directly, another looks at the glyph as painted over a coloured parent.
 */
#include "widgets/speedbutton.h"

#include <QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// A 4 x 2 strip of two 2 x 2 images; the bottom-left pixel (olive) is the
// transparent colour wherever it appears.
QImage Strip()
{
    // RGB32 carries no alpha, so transparency found later can only come from the button's
    // treatment of the olive pixels.
    QImage strip(4, 2, QImage::Format_RGB32);
    const QRgb olive = qRgb(128, 128, 0);
    strip.setPixel(0, 0, qRgb(255, 0, 0));
    strip.setPixel(1, 0, olive);
    strip.setPixel(0, 1, olive);
    strip.setPixel(1, 1, qRgb(255, 255, 0));
    // Columns 2 and 3 form the second image, shown for the disabled state; gray and white set it
    // apart from the red and yellow first one.
    strip.setPixel(2, 0, qRgb(128, 128, 128));
    strip.setPixel(3, 0, olive);
    strip.setPixel(2, 1, olive);
    strip.setPixel(3, 1, qRgb(255, 255, 255));
    return strip;
}

TEST(TSpeedButton, SplitsTheGlyphAndMakesTheBottomLeftColourTransparent)
{
    TSpeedButton button;
    // The 2 is the number of images: 4 pixels of width give two images 2 pixels wide.
    button.SetGlyph(Strip(), 2);
    // ARGB32 keeps the alpha channel, which the checks below need; opaque pixels still equal their
    // qRgb() values.
    const QImage normal = button.GlyphImage(true).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled = button.GlyphImage(false).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(normal.size(), QSize(2, 2));
    ASSERT_EQ(disabled.size(), QSize(2, 2));
    EXPECT_EQ(normal.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(qAlpha(normal.pixel(1, 0)), 0);
    EXPECT_EQ(qAlpha(normal.pixel(0, 1)), 0);
    EXPECT_EQ(normal.pixel(1, 1), qRgb(255, 255, 0));
    EXPECT_EQ(disabled.pixel(0, 0), qRgb(128, 128, 128));
    EXPECT_EQ(qAlpha(disabled.pixel(1, 0)), 0);
    EXPECT_EQ(disabled.pixel(1, 1), qRgb(255, 255, 255));
}

TEST(TSpeedButton, NeverTakesTheFocusAndClicksWithTheMouse)
{
    TSpeedButton button;
    button.resize(25, 25);
    button.SetHint(QStringLiteral("Bild laden"));
    EXPECT_EQ(button.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(button.toolTip(), QStringLiteral("Bild laden"));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&button));
    // Sends press and release straight to the button, so the count can be read on the next line
    // without waiting.
    QTest::mouseClick(&button, Qt::LeftButton);
    EXPECT_EQ(clicks, 1);
    EXPECT_FALSE(button.hasFocus());
}

TEST(TSpeedButton, FlatButtonShowsItsGlyphOnTheParentsBackground)
{
    QWidget parent;
    parent.resize(25, 25);
    parent.setAutoFillBackground(true);
    QPalette p = parent.palette();
    // Blue does not occur in the glyph, so a blue pixel in the grab must come from the parent.
    p.setColor(QPalette::Window, QColor(0, 0, 255));
    parent.setPalette(p);
    auto* button = new TSpeedButton(&parent);
    button->setGeometry(0, 0, 25, 25);
    button->SetFlat(true);
    button->SetGlyph(Strip(), 2);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QImage shown = parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Glyph centred: the 2 x 2 image at (11, 11).
    EXPECT_EQ(shown.pixel(11, 11), qRgb(255, 0, 0));
    // This is glyph pixel (1, 0), olive in the strip. The glyph starts at (25 - 2) / 2 = 11,
    // rounded down.
    EXPECT_EQ(shown.pixel(12, 11), qRgb(0, 0, 255)); // transparent pixel
    EXPECT_EQ(shown.pixel(3, 3), qRgb(0, 0, 255));   // no face of its own
}

} // namespace
