#include "widgets/panel.h"

#include "codecs/colors.h"
#include "widgets/screen_color.h"

#include <QPainter>

#include <algorithm>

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

void TPanel::SetBevelOuter(TBevelCut cut)
{
    m_bevelOuter = cut;
    update();
}

void TPanel::SetBevelInner(TBevelCut cut)
{
    m_bevelInner = cut;
    update();
}

int TPanel::FrameWidth() const
{
    const int bevels =
        (m_bevelOuter != TBevelCut::bvNone ? 1 : 0) + (m_bevelInner != TBevelCut::bvNone ? 1 : 0);
    return bevels * std::max(m_bevelWidth, 0);
}

void TPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QRect r = rect();
    // The outer bevel lies at the edge, the inner one just inside it. A raised
    // bevel is light at the top and left and dark at the bottom and right; a
    // lowered one the other way round.
    for (const TBevelCut cut : {m_bevelOuter, m_bevelInner}) {
        if (cut == TBevelCut::bvNone)
            continue;
        const QColor topLeft = ToQColor(cut == TBevelCut::bvRaised ? clBtnHighlight : clBtnShadow);
        const QColor bottomRight = ToQColor(cut == TBevelCut::bvRaised ? clBtnShadow : clBtnHighlight);
        for (int i = 0; i < m_bevelWidth && r.width() > 1 && r.height() > 1; ++i) {
            painter.setPen(topLeft);
            painter.drawLine(r.topLeft(), r.topRight());
            painter.drawLine(r.topLeft(), r.bottomLeft());
            painter.setPen(bottomRight);
            painter.drawLine(r.bottomLeft(), r.bottomRight());
            painter.drawLine(r.topRight(), r.bottomRight());
            r.adjust(1, 1, -1, -1);
        }
    }
}
