#include "dialogs/previewwindow.h"

#include "codecs/colors.h"
#include "pictures/graphic.h"
#include "widgets/framemargins.h"
#include "widgets/screen_color.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstdint>

TPreviewWindow::TPreviewWindow(TGraphic* graphic, QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), m_graphic(graphic)
{
    setWindowTitle(QStringLiteral("Vorschau"));
    setModal(true);
    setSizeGripEnabled(false);
    QPalette p = palette();
    p.setColor(QPalette::Window, ToQColor(clWindow));
    setPalette(p);
    setAutoFillBackground(true);

    // The panel's client area (inside its border) is enlarged to the
    // picture's size plus 10, so the picture shows at its natural size.
    QSize client = kDefaultClientSize;
    if (m_graphic && !m_graphic->Empty()) {
        // A window beyond the screen could not be moved or closed with the mouse.
        QSize room(16384, 16384);
        if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen())
            room = screen->availableGeometry().size() - QSize(16, 40);
        client = ClientSizeFor(QSize(m_graphic->Width(), m_graphic->Height()), room);
    }
    resize(client);
}

QSize TPreviewWindow::ClientSizeFor(QSize picture, QSize room)
{
    const QSize insets(2 * kPanelInset, 2 * kPanelInset);
    const QSize natural = picture + insets;
    if (natural.width() <= room.width() && natural.height() <= room.height())
        return natural.expandedTo(insets + QSize(1, 1));
    const std::int64_t w = std::max(picture.width(), 1);
    const std::int64_t h = std::max(picture.height(), 1);
    const std::int64_t roomW = std::max(room.width() - insets.width(), 1);
    const std::int64_t roomH = std::max(room.height() - insets.height(), 1);
    // The side that limits the picture takes all of the room.
    QSize scaled;
    if (w * roomH > h * roomW)
        scaled = QSize(static_cast<int>(roomW), static_cast<int>(std::max<std::int64_t>(h * roomW / w, 1)));
    else
        scaled = QSize(static_cast<int>(std::max<std::int64_t>(w * roomH / h, 1)), static_cast<int>(roomH));
    return scaled + insets;
}

QRect TPreviewWindow::PictureRect() const
{
    return rect().adjusted(kPanelInset, kPanelInset, -kPanelInset, -kPanelInset);
}

void TPreviewWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(clWindow));
    painter.setPen(ToQColor(clWindowFrame));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    const QRect target = PictureRect();
    if (!m_graphic || m_graphic->Empty() || target.isEmpty())
        return;
    painter.setClipRect(target);
    try {
        m_graphic->Draw(painter, target);
    } catch (...) {
        // A picture that fails to decode shows what it has; a preview reports nothing.
    }
}

void ShowPreviewWindow(TGraphic* graphic, QWidget* parent)
{
    TPreviewWindow window(graphic, parent);
    QMetaObject::Connection changed;
    if (graphic)
        changed = QObject::connect(graphic, &TGraphic::Changed, &window, qOverload<>(&QWidget::update));
    if (const QScreen* screen = parent ? parent->screen() : QGuiApplication::primaryScreen()) {
        // The whole window is centred, its frame included.
        const QPoint client =
            CentredClientPosition(screen->availableGeometry(), window.size(), ExpectedFrameMargins(window));
        window.setGeometry(QRect(client, window.size()));
    }
    window.exec();
    QObject::disconnect(changed);
}
