/*
 * Fills a widget with its palette's Window colour and paints a raised bevel over that fill, so
 * colour changes go through the palette and width changes through a repaint.
 */
#include "platform/panel.h"

#include "platform/colors.h"
#include "platform/screen_color.h"

#include <QPainter>

TPanel::TPanel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
    SetColor(clBtnFace);
}

void TPanel::SetColor(std::int32_t color)
{
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(color));
    setPalette(p);
}

void TPanel::SetBevelWidth(int width)
{
    m_bevelWidth = width;
    update();
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect();
    // Each pass draws a one-pixel ring, then shrinks r: 10 x 6 becomes 8 x 4.
    for (int i = 0; i < m_bevelWidth && r.width() > 1 && r.height() > 1; ++i) {
        painter.setPen(ToQColor(clBtnHighlight));
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.topLeft(), r.bottomLeft());
        painter.setPen(ToQColor(clBtnShadow));
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        painter.drawLine(r.topRight(), r.bottomRight());
        r.adjust(1, 1, -1, -1);
    }
}
