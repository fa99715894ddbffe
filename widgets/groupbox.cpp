#include "widgets/groupbox.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>

TGroupBox::TGroupBox(const QString& caption, QWidget* parent) : QGroupBox(caption, parent)
{
    setAutoFillBackground(true);
    SetColor(clBtnFace);
}

void TGroupBox::SetColor(std::int32_t color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(color));
    setPalette(p);
    update();
}

void TGroupBox::SetTextHeight(int pixels)
{
    m_textHeight = std::max(pixels, 0);
    update();
}

int TGroupBox::CaptionHeight() const
{
    return m_textHeight > 0 ? m_textHeight : QFontMetrics(font()).height();
}

QRect TGroupBox::InnerRect() const
{
    const int top = CaptionHeight() + 2;
    return QRect(2, top, std::max(width() - 4, 0), std::max(height() - top - 2, 0));
}

void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QColor background = palette().color(QPalette::Window);
    painter.fillRect(rect(), background);

    // The frame's top line lies at half the caption's height. Etched: the
    // dark line outside at the top and left and inside at the right and
    // bottom, the light line beside it.
    const int w = width();
    const int h = height();
    const int top = CaptionHeight() / 2;
    if (w >= 4 && h - top >= 4) {
        painter.setPen(ToQColor(clBtnShadow));
        painter.drawLine(0, top, w - 2, top);
        painter.drawLine(0, top, 0, h - 2);
        painter.drawLine(1, h - 2, w - 2, h - 2);
        painter.drawLine(w - 2, top + 1, w - 2, h - 2);
        painter.setPen(ToQColor(clBtnHighlight));
        painter.drawLine(1, top + 1, w - 3, top + 1);
        painter.drawLine(1, top + 1, 1, h - 3);
        painter.drawLine(0, h - 1, w - 1, h - 1);
        painter.drawLine(w - 1, top, w - 1, h - 1);
    }

    // The caption covers the frame's top line on the box's colour; its
    // blanks keep the line off the text.
    const QString caption = title();
    if (caption.isEmpty())
        return;
    const QFontMetrics metrics(font());
    const QRect text(kCaptionLeft, 0, metrics.horizontalAdvance(caption), CaptionHeight());
    painter.fillRect(text, background);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, caption);
}
