/*
 * Paints a button from the stored strip images, the flat flag and the live Qt state. SetGlyph cuts
 * the strip once into normal and disabled pixmaps, GlyphImage picks one at each paint, and
 * paintEvent draws frame, glyph and then text, so later layers cover earlier ones. The setters
 * only store state and call update() to request the repaint.
 */
#include "widgets/speedbutton.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

QImage WithTransparentColor(const QImage& image, QRgb key)
{
    QImage result = image.convertToFormat(QImage::Format_ARGB32);
    // Alpha is forced to opaque on both sides of the comparison, so a pixel matches on RGB alone:
    // 0x00FF00FF and 0xFFFF00FF both match key 0xFF00FF.
    key |= 0xFF000000u;
    for (int y = 0; y < result.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            if ((line[x] | 0xFF000000u) == key)
                line[x] = 0;
        }
    }
    return result;
}

TSpeedButton::TSpeedButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    // Makes Qt repaint on mouse enter and leave; the flat frame depends on it, since paintEvent
    // reads underMouse().
    setAttribute(Qt::WA_Hover);
}

void TSpeedButton::SetFlat(bool flat)
{
    m_flat = flat;
    update();
}

void TSpeedButton::SetGlyph(const QImage& strip, int numGlyphs)
{
    // Cleared first, so a rejected strip leaves no glyph and a one-image strip keeps no old
    // disabled image.
    m_normalGlyph = {};
    m_disabledGlyph = {};
    if (strip.isNull() || numGlyphs < 1 || strip.width() < numGlyphs) {
        update();
        return;
    }
    const QImage transparent = WithTransparentColor(strip, strip.pixel(0, strip.height() - 1));
    // Integer division drops leftover columns: 33 pixels with 2 glyphs gives two 16-pixel images.
    // The width check above keeps this at least 1.
    const int width = strip.width() / numGlyphs;
    m_normalGlyph = QPixmap::fromImage(transparent.copy(0, 0, width, strip.height()));
    if (numGlyphs >= 2)
        m_disabledGlyph = QPixmap::fromImage(transparent.copy(width, 0, width, strip.height()));
    update();
}

QPixmap TSpeedButton::GlyphImage(bool enabled) const
{
    // A strip without a disabled image falls back to the normal one.
    if (!enabled && !m_disabledGlyph.isNull())
        return m_disabledGlyph;
    return m_normalGlyph;
}

QSize TSpeedButton::sizeHint() const
{
    return {25, 25};
}

bool TSpeedButton::event(QEvent* event)
{
    // Handled here rather than in the base class so that the display time can be passed.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        if (toolTip().isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), toolTip(), this, QRect(), kHintHideMs);
        return true;
    }
    return QAbstractButton::event(event);
}

void TSpeedButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect r = rect();
    const bool down = isDown() || isChecked();
    const QColor light = ToQColor(clBtnHighlight);
    const QColor shadow = ToQColor(clBtnShadow);
    const QColor dark = ToQColor(cl3DDkShadow);

    auto frame = [&](const QRect& box, const QColor& topLeft, const QColor& bottomRight) {
        painter.setPen(topLeft);
        painter.drawLine(box.topLeft(), box.topRight());
        painter.drawLine(box.topLeft(), box.bottomLeft());
        painter.setPen(bottomRight);
        painter.drawLine(box.bottomLeft(), box.bottomRight());
        painter.drawLine(box.topRight(), box.bottomRight());
    };

    if (!m_flat) {
        painter.fillRect(r, ToQColor(clBtnFace));
        if (down) {
            frame(r, shadow, light);
        } else {
            frame(r, light, dark);
            // The second frame, one pixel further in, gives the raised edge its two-step shadow.
            frame(r.adjusted(1, 1, -1, -1), light, shadow);
        }
    } else if (isEnabled() && (down || underMouse())) {
        if (down)
            frame(r, shadow, light);
        else
            frame(r, light, shadow);
    }

    // Glyph and text move together by one pixel while down or checked.
    const QPoint offset = down ? QPoint(1, 1) : QPoint(0, 0);
    const QPixmap glyph = GlyphImage(isEnabled());
    if (!glyph.isNull()) {
        const QPoint at((r.width() - glyph.width()) / 2, (r.height() - glyph.height()) / 2);
        painter.drawPixmap(at + offset, glyph);
    }
    if (!text().isEmpty()) {
        painter.setFont(font());
        painter.setPen(isEnabled() ? palette().color(QPalette::ButtonText) : ToQColor(clGrayText));
        painter.drawText(r.translated(offset), Qt::AlignCenter | Qt::TextSingleLine, text());
    }
}
