/*
 * Paints a push button with a picture at the left and a caption, drawing the frames itself instead
 * of leaving them to the Qt style. A glyph strip is cut once, when it is set, into a normal and an
 * optional disabled pixmap; painting then only picks one. Glyph and caption positions are computed
 * from the current size, font and margin at each paint, so nothing needs refreshing after a
 * resize. The setters only store state and request a repaint.
 */
#include "widgets/bitbtn.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"
#include "widgets/speedbutton.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>

namespace {

// Width of the 3-D frame on each side of the face, in pixels.
constexpr int kBevel = 2;

// The bottom and right lines are drawn last and include their end points, so the top-right and
// bottom-left corners take the bottomRight colour.
void Frame(QPainter& painter, const QRect& box, const QColor& topLeft, const QColor& bottomRight)
{
    painter.setPen(topLeft);
    painter.drawLine(box.topLeft(), box.topRight());
    painter.drawLine(box.topLeft(), box.bottomLeft());
    painter.setPen(bottomRight);
    painter.drawLine(box.bottomLeft(), box.bottomRight());
    painter.drawLine(box.topRight(), box.bottomRight());
}

} // namespace

QImage StandardOkGlyph()
{
    constexpr int kSize = 18;
    const QColor key = ToQColor(clOlive);
    QImage strip(2 * kSize, kSize, QImage::Format_RGB32);
    strip.fill(key);
    // A check mark three pixels thick: a short stroke down to the right, then
    // a long one up to the right. Drawn without smoothing so that every pixel
    // is either the key colour or a colour of the mark.
    const QPolygon mark(
        {QPoint(2, 9), QPoint(4, 7), QPoint(7, 10), QPoint(14, 3), QPoint(16, 5), QPoint(7, 14)});
    QPainter painter(&strip);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QColor(0, 64, 0));
    painter.setBrush(QColor(0, 176, 0));
    painter.drawPolygon(mark);
    // Disabled image: the mark embossed, white below right, grey above left.
    painter.translate(kSize + 1, 1);
    painter.setPen(ToQColor(clBtnHighlight));
    painter.setBrush(ToQColor(clBtnHighlight));
    painter.drawPolygon(mark);
    painter.translate(-1, -1);
    painter.setPen(ToQColor(clBtnShadow));
    painter.setBrush(ToQColor(clBtnShadow));
    painter.drawPolygon(mark);
    return strip;
}

TBitBtn::TBitBtn(QWidget* parent) : QPushButton(parent) {}

// Only bkOK changes caption, glyph and default state; any other kind is stored and leaves those
// three as they were.
void TBitBtn::SetKind(TBitBtnKind kind)
{
    m_kind = kind;
    if (kind == TBitBtnKind::bkOK) {
        setText(QStringLiteral("OK"));
        SetGlyph(StandardOkGlyph(), 2);
        setDefault(true);
    }
    update();
}

void TBitBtn::SetGlyph(const QImage& strip, int numGlyphs)
{
    // Clearing both first means that a null strip or a count below 1 removes the glyph.
    m_normalGlyph = {};
    m_disabledGlyph = {};
    if (!strip.isNull() && numGlyphs >= 1 && strip.width() >= numGlyphs) {
        // The bottom-left pixel of the whole strip sets the transparent colour for every image in
        // it, so that pixel must be background.
        const QImage transparent = WithTransparentColor(strip, strip.pixel(0, strip.height() - 1));
        // Integer division: a strip 37 wide with 2 images gives 18 each, and the last column is
        // dropped.
        const int width = strip.width() / numGlyphs;
        m_normalGlyph = QPixmap::fromImage(transparent.copy(0, 0, width, strip.height()));
        if (numGlyphs >= 2)
            m_disabledGlyph = QPixmap::fromImage(transparent.copy(width, 0, width, strip.height()));
    }
    update();
}

QPixmap TBitBtn::GlyphImage(bool enabled) const
{
    if (!enabled && !m_disabledGlyph.isNull())
        return m_disabledGlyph;
    return m_normalGlyph;
}

void TBitBtn::SetMargin(int pixels)
{
    m_margin = pixels;
    update();
}

QRect TBitBtn::GlyphRect() const
{
    if (m_normalGlyph.isNull())
        return QRect(m_margin, height() / 2, 0, 0);
    const QSize size = m_normalGlyph.deviceIndependentSize().toSize();
    return QRect(QPoint(m_margin, (height() - size.height()) / 2), size);
}

QRect TBitBtn::CaptionRect() const
{
    const QFontMetrics metrics(font());
    // QRect::right() is the last column inside, hence the + 1. With margin 4 and an 18-pixel
    // glyph, the caption space starts at 22; in a button 75 wide it is 75 - 2 - 22 = 51 wide.
    const int glyphRight = m_normalGlyph.isNull() ? kBevel : GlyphRect().right() + 1;
    const QRect rest(glyphRight, kBevel, std::max(width() - kBevel - glyphRight, 0),
                     std::max(height() - 2 * kBevel, 0));
    const QSize textSize(metrics.horizontalAdvance(text()), metrics.height());
    // A text wider than the space gives a negative difference and overhangs equally on both sides.
    return QRect(QPoint(rest.left() + (rest.width() - textSize.width()) / 2,
                        rest.top() + (rest.height() - textSize.height()) / 2),
                 textSize);
}

QSize TBitBtn::sizeHint() const
{
    return {75, 25};
}

void TBitBtn::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect();
    painter.fillRect(r, ToQColor(clBtnFace));
    if (r.width() < 2 || r.height() < 2)
        return;

    // The default button, and a button with the focus, wear an extra black
    // frame: Enter presses that button.
    if (isDefault() || hasFocus()) {
        Frame(painter, r, ToQColor(cl3DDkShadow), ToQColor(cl3DDkShadow));
        // Only the bevel moves inward; glyph and caption are placed from the full widget size, so
        // they stay put when the black frame appears.
        r.adjust(1, 1, -1, -1);
    }
    const bool down = isDown();
    if (down) {
        Frame(painter, r, ToQColor(clBtnShadow), ToQColor(clBtnShadow));
    } else {
        Frame(painter, r, ToQColor(clBtnHighlight), ToQColor(cl3DDkShadow));
        Frame(painter, r.adjusted(1, 1, -1, -1), ToQColor(cl3DLight), ToQColor(clBtnShadow));
    }

    const QPoint offset = down ? QPoint(1, 1) : QPoint(0, 0);
    const QPixmap glyph = GlyphImage(isEnabled());
    if (!glyph.isNull())
        painter.drawPixmap(GlyphRect().topLeft() + offset, glyph);

    const QRect caption = CaptionRect().translated(offset);
    if (!text().isEmpty()) {
        painter.setFont(font());
        if (isEnabled()) {
            painter.setPen(palette().color(QPalette::ButtonText));
            painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, text());
        } else {
            painter.setPen(ToQColor(clBtnHighlight));
            painter.drawText(caption.translated(1, 1), Qt::AlignCenter | Qt::TextSingleLine, text());
            painter.setPen(ToQColor(clGrayText));
            painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, text());
        }
    }
    if (hasFocus()) {
        QPen dotted(palette().color(QPalette::ButtonText));
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.setBrush(Qt::NoBrush);
        // drawRect's outline ends one pixel beyond the rectangle's width and height, so these
        // offsets leave one free column on either side of the caption.
        painter.drawRect(caption.adjusted(-2, -1, 1, 0));
    }
}
