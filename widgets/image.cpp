#include "widgets/image.h"

#include "widgets/application.h"

#include <QPainter>
#include <QTimer>

TImage::TImage(QWidget* parent) : QWidget(parent) {}

void TImage::PictureChanged()
{
    disconnect(m_changedConnection);
    if (TGraphic* graphic = m_picture.Graphic())
        m_changedConnection = connect(graphic, &TGraphic::Changed, this, qOverload<>(&QWidget::update));
    update();
}

void TImage::paintEvent(QPaintEvent*)
{
    TGraphic* graphic = m_picture.Graphic();
    if (!graphic || graphic->Empty())
        return;
    QPainter painter(this);
    // Beside and below the graphic shows the background of the layer's
    // parent (the drawing frame's colour), not what lies under the layer.
    const QRect natural(0, 0, graphic->Width(), graphic->Height());
    for (const QRect& r : QRegion(rect()) - QRegion(natural))
        painter.fillRect(r, palette().color(QPalette::Window));
    try {
        graphic->Draw(painter, natural);
    } catch (...) {
        // A graphic that decodes late fails here, in the middle of painting:
        // the error is reported once painting is over.
        QTimer::singleShot(0, [error = std::current_exception()] { HandleHandlerException(error); });
    }
}
