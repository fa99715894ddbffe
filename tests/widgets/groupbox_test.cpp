/*
 * Checks the group box's inner area, etched frame, caption and the background of its children by
 * reading pixels from a grabbed picture. The fixed caption height of 13 places everything: the
 * frame's top line runs at half that height and the inner area starts below the caption. The
 * unusual box colour makes a spot that was left in the default background stand out.
 */
#include "widgets/groupbox.h"

#include "codecs/colors.h"
#include "widgets/fonts.h"
#include "widgets/screen_color.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QRadioButton>

#include <gtest/gtest.h>

namespace {

// "MS Sans Serif" 8 pt, as the program's group boxes use it, designed with
// a text height of 13.
QFont BoxFont()
{
    return DesignFont(u"MS Sans Serif", 11);
}

// Sets font, text height, colour and size in one place. Shown renders the box with its children
// into opaque pixels that compare directly with ToQRgb values.
struct Box {
    Box(int width, int height)
    {
        box.setFont(BoxFont());
        box.SetTextHeight(13);
        box.SetColor(clInfoBk);
        box.resize(width, height);
    }
    QImage Shown() { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); }

    TGroupBox box{QStringLiteral(" Auswahl ")};
};

TEST(TGroupBox, InnerAreaLiesInsideTheFrameBelowTheCaption)
{
    Box b(236, 533);
    ASSERT_EQ(b.box.CaptionHeight(), 13);
    // Two frame pixels go off each side: 236 - 4 = 232 wide, 533 - 13 - 4 = 516 high, starting at
    // 13 + 2 = 15.
    EXPECT_EQ(b.box.InnerRect(), QRect(2, 15, 232, 516));
    b.box.resize(3, 10);
    // Too small for frame and caption: width and height stop at 0 instead of turning negative.
    EXPECT_EQ(b.box.InnerRect(), QRect(2, 15, 0, 0));

    // Without a design text height the font's own decides.
    TGroupBox plain(QStringLiteral("Text"));
    plain.setFont(DesignFont(u"MS Sans Serif", 20));
    plain.resize(100, 100);
    const int height = QFontMetrics(plain.font()).height();
    EXPECT_EQ(plain.CaptionHeight(), height);
    EXPECT_EQ(plain.InnerRect(), QRect(2, height + 2, 96, 100 - height - 4));
}

TEST(TGroupBox, EtchedFrameDarkLineWithALightLineBesideIt)
{
    Box b(120, 80);
    const QImage shown = b.Shown();
    const QRgb dark = ToQRgb(clBtnShadow);
    const QRgb light = ToQRgb(clBtnHighlight);
    const QRgb face = ToQRgb(clInfoBk);
    // The line runs through the middle of the caption's height, here at y = 6.
    const int top = 13 / 2;
    struct Probe {
        const char* where;
        QPoint at;
        QRgb expected;
    };
    // Each side is a dark line with a light one to its right or below. In a box of 120 x 80 the
    // right pair is therefore x 118 and 119, the bottom pair y 78 and 79.
    const Probe probes[] = {
        {"top line, right of the caption", {110, top}, dark},
        {"light line below it", {110, top + 1}, light},
        {"above the top line", {110, top - 1}, face},
        {"left line", {0, 40}, dark},
        {"light line right of it", {1, 40}, light},
        {"inside the left lines", {2, 40}, face},
        {"right line, inner", {118, 40}, dark},
        {"right line, outer", {119, 40}, light},
        {"bottom line, inner", {60, 78}, dark},
        {"bottom line, outer", {60, 79}, light},
        {"inside the bottom lines", {60, 77}, face},
        {"middle", {60, 40}, face},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(shown.pixel(p.at), p.expected) << p.where;
}

TEST(TGroupBox, CaptionIsSetIntoTheTopLine)
{
    Box b(200, 60);
    const QImage shown = b.Shown();
    const QFontMetrics metrics(BoxFont());
    // Measured with both blanks, as they belong to the gap in the line.
    const int captionRight = TGroupBox::kCaptionLeft + metrics.horizontalAdvance(QStringLiteral(" Auswahl "));
    const int top = 13 / 2;
    const QRgb face = ToQRgb(clInfoBk);
    // The leading blank keeps the line off the text: the line stops at the
    // caption and goes on after it.
    EXPECT_EQ(shown.pixel(TGroupBox::kCaptionLeft - 1, top), ToQRgb(clBtnShadow));
    EXPECT_EQ(shown.pixel(TGroupBox::kCaptionLeft, top), face);
    // The light line one pixel lower has to be interrupted as well.
    EXPECT_EQ(shown.pixel(TGroupBox::kCaptionLeft + 1, top + 1), face);
    EXPECT_EQ(shown.pixel(captionRight - 1, top), face);
    EXPECT_EQ(shown.pixel(captionRight, top), ToQRgb(clBtnShadow));
    // The text is drawn in the box's text colour, within the caption's height.
    int textPixels = 0;
    // Counts dark pixels only between the caption's ends, where the line is interrupted, so the
    // frame cannot add to the sum.
    for (int y = 0; y < 13; ++y)
        for (int x = TGroupBox::kCaptionLeft; x < captionRight; ++x)
            if (qGray(shown.pixel(x, y)) < 128)
                ++textPixels;
    EXPECT_GT(textPixels, 20);
}

TEST(TGroupBox, LabelsAndRadioButtonsShowTheBoxColour)
{
    Box b(236, 120);
    // The box is the parent and deletes both children, so they need no delete here.
    auto* label = new QLabel(QStringLiteral("Farbtiefe"), &b.box);
    label->setFont(BoxFont());
    // Covers x 50 to 109 and y 30 to 42, so the label's probes below sit on its outermost pixels.
    // The radio button likewise ends at x 210 and y 76.
    label->setGeometry(50, 30, 60, 13);
    auto* radio = new QRadioButton(QStringLiteral("Bunt"), &b.box);
    radio->setFont(BoxFont());
    radio->setGeometry(98, 60, 113, 17);
    const QImage shown = b.Shown();
    const QRgb face = ToQRgb(clInfoBk);
    // Corners of the label and the radio button away from their text and the
    // button's circle.
    for (const QPoint at : {QPoint(50, 30), QPoint(109, 30), QPoint(109, 42), QPoint(210, 60),
                            QPoint(210, 76), QPoint(160, 61)})
        EXPECT_EQ(shown.pixel(at), face) << at.x() << "," << at.y();
}

} // namespace
