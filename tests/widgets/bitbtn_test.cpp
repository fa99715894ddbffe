/*
 * Checks the OK button from its glyph strip to the painted window. The strip is tested first, then
 * the single glyph images cut from it, then the layout rectangles, and last the pixels of a
 * grabbed button and its reaction to keys. Pixel tests count matching colours within an area
 * instead of comparing whole pictures, so they do not depend on the exact shape of check mark or
 * letters.
 */
#include "widgets/bitbtn.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"

#include <QImage>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Red and blue must be low as well as green high; otherwise white, light grey and the olive key,
// whose red equals its green, would count as check mark.
bool IsGreen(QRgb pixel)
{
    return qGreen(pixel) >= 128 && qRed(pixel) < 64 && qBlue(pixel) < 64;
}

// QRect's bottom and right are the last pixels inside, hence "<=": an 18-pixel cell at 0 is
// scanned from 0 to 17. The area must lie within the image.
int CountPixels(const QImage& image, const QRect& area, bool (*predicate)(QRgb))
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += predicate(image.pixel(x, y)) ? 1 : 0;
    return count;
}

// A 77 x 27 button of kind OK in the dialog's bold 11-pixel font.
struct OkButton {
    OkButton()
    {
        QFont font;
        font.setPixelSize(11);
        font.setBold(true);
        button.setFont(font);
        button.SetKind(TBitBtnKind::bkOK);
        button.resize(77, 27);
    }
    // A fixed format with opaque pixels lets them be compared directly with ToQRgb values.
    QImage Grab() { return button.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    TBitBtn button;
};

TEST(StandardOkGlyph, GreenCheckMarkAndGreyDisabledImageOnTheOliveKey)
{
    const QImage strip = StandardOkGlyph();
    // Two 18 x 18 cells side by side: the normal image at x 0 to 17, the disabled one at 18 to 35.
    ASSERT_EQ(strip.size(), QSize(36, 18));
    EXPECT_EQ(strip.pixel(0, 17), ToQRgb(clOlive));
    EXPECT_GT(CountPixels(strip, QRect(0, 0, 18, 18), IsGreen), 20);
    EXPECT_EQ(CountPixels(strip, QRect(18, 0, 18, 18), IsGreen), 0);
    EXPECT_GT(CountPixels(strip, QRect(18, 0, 18, 18), [](QRgb p) { return p == ToQRgb(clBtnShadow); }), 20);
}

TEST(TBitBtn, KindOkGivesCaptionGlyphAndDefault)
{
    OkButton ok;
    EXPECT_EQ(ok.button.text(), QStringLiteral("OK"));
    EXPECT_TRUE(ok.button.isDefault());
    const QImage normal = ok.button.GlyphImage(true).toImage().convertToFormat(QImage::Format_ARGB32);
    const QImage disabled = ok.button.GlyphImage(false).toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(normal.size(), QSize(18, 18));
    ASSERT_EQ(disabled.size(), QSize(18, 18));
    // This corner is olive in the strip, so alpha 0 shows that the key colour was turned
    // transparent.
    EXPECT_EQ(qAlpha(normal.pixel(0, 17)), 0);
    EXPECT_EQ(qAlpha(normal.pixel(17, 0)), 0);
    EXPECT_GT(CountPixels(normal, normal.rect(), IsGreen), 20);
}

TEST(TBitBtn, GlyphAtTheMarginCaptionCentredInTheRest)
{
    OkButton ok;
    const QRect glyph = ok.button.GlyphRect();
    // The left edge is the margin of 2, and the top is (27 - 18) / 2, cut down to 4.
    EXPECT_EQ(glyph, QRect(2, 4, 18, 18));
    const QRect caption = ok.button.CaptionRect();
    // The glyph ends before x = 20 and the right margin starts at 75, so the caption's centre
    // belongs at 47.5. One pixel of tolerance covers rounding to whole pixels.
    const double restCentre = (glyph.right() + 1 + 77 - 2) / 2.0;
    EXPECT_LE(std::abs(caption.left() + caption.width() / 2.0 - restCentre), 1.0);
    EXPECT_LE(std::abs(caption.top() + caption.height() / 2.0 - 27 / 2.0), 1.0);

    ok.button.SetMargin(6);
    EXPECT_EQ(ok.button.GlyphRect().left(), 6);
    EXPECT_GT(ok.button.CaptionRect().left(), caption.left());
}

TEST(TBitBtn, PaintsFrameGlyphAndCaptionAndMovesThemWhenDown)
{
    OkButton ok;
    const QImage up = ok.Grab();
    // The default button's black frame, then the raised bevel.
    EXPECT_EQ(up.pixel(0, 0), ToQRgb(cl3DDkShadow));
    EXPECT_EQ(up.pixel(76, 26), ToQRgb(cl3DDkShadow));
    // Row 13 is half way down, clear of the corners where the edges meet.
    EXPECT_EQ(up.pixel(1, 13), ToQRgb(clBtnHighlight));
    EXPECT_EQ(up.pixel(75, 13), ToQRgb(cl3DDkShadow));
    // The key colour never shows; the check mark does, inside the glyph cell.
    EXPECT_EQ(CountPixels(up, up.rect(), [](QRgb p) { return p == ToQRgb(clOlive); }), 0);
    EXPECT_GT(CountPixels(up, ok.button.GlyphRect(), IsGreen), 20);
    EXPECT_EQ(CountPixels(up, QRect(22, 0, 55, 27), IsGreen), 0);
    // Caption in black.
    EXPECT_GT(CountPixels(up, ok.button.CaptionRect(), [](QRgb p) { return qGray(p) < 40; }), 10);

    ok.button.setDown(true);
    const QImage down = ok.Grab();
    const QRect glyph = ok.button.GlyphRect();
    for (int y = glyph.top(); y <= glyph.bottom(); ++y) {
        for (int x = glyph.left(); x <= glyph.right(); ++x) {
            if (IsGreen(up.pixel(x, y))) {
                // The pressed picture is the same one moved by one pixel right and down, so each
                // green pixel must turn up again at that offset.
                ASSERT_TRUE(IsGreen(down.pixel(x + 1, y + 1))) << x << "," << y;
            }
        }
    }
}

TEST(TBitBtn, DisabledShowsTheGreyImage)
{
    OkButton ok;
    ok.button.setEnabled(false);
    const QImage image = ok.Grab();
    EXPECT_EQ(CountPixels(image, image.rect(), IsGreen), 0);
}

TEST(TBitBtn, SpaceAndEnterClickWhileFocused)
{
    OkButton ok;
    int clicks = 0;
    QObject::connect(&ok.button, &QAbstractButton::clicked, [&] { ++clicks; });
    ok.button.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ok.button));
    QTest::keyClick(&ok.button, Qt::Key_Space);
    EXPECT_EQ(clicks, 1);
    QTest::keyClick(&ok.button, Qt::Key_Return);
    EXPECT_EQ(clicks, 2);
    // The count runs on from the keys above, so 2 means that Escape added no click.
    QTest::keyClick(&ok.button, Qt::Key_Escape);
    EXPECT_EQ(clicks, 2);
}

} // namespace
