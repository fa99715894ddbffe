/*
 * Keeps a drawing in an image and paints the widget from it. SetPixel writes into the image and
 * widens a dirty box; the first pixel of a batch queues FlushUpdate, which passes the box to Qt
 * once the event loop runs. The methods that use the image first bring it to the widget's size
 * through FollowSize.
 */
#include "widgets/paintbox.h"

#include "widgets/screen_color.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

TPaintBox::TPaintBox(QWidget* parent) : QWidget(parent), m_background(ToQRgb(clActiveBorder))
{
    // The kept image covers the whole area: nothing behind it needs painting.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // At least 1 x 1, because a QImage without width or height is null and cannot be painted on.
    m_image = QImage(std::max(width(), 1), std::max(height(), 1), QImage::Format_RGB32);
    m_image.fill(m_background);
}

void TPaintBox::SetBackground(std::int32_t color)
{
    // Existing pixels keep their colour; the new one serves the next Clear and areas gained by
    // growing.
    m_background = ToQRgb(color);
}

QImage TPaintBox::Snapshot()
{
    FollowSize();
    return m_image.copy();
}

QRgb TPaintBox::PixelAt(int x, int y)
{
    FollowSize();
    if (x < 0 || y < 0 || x >= m_image.width() || y >= m_image.height())
        return m_background;
    return m_image.pixel(x, y);
}

void TPaintBox::SetPixel(int x, int y, std::int32_t color)
{
    if (x < 0 || y < 0 || x >= width() || y >= height())
        return;
    if (m_image.width() != width() || m_image.height() != height())
        FollowSize();
    // Format_RGB32 stores one QRgb per pixel, so the row can be indexed by x.
    reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = ToQRgb(color);
    if (m_dirtyRight < m_dirtyLeft) {
        m_dirtyLeft = m_dirtyRight = x;
        m_dirtyTop = m_dirtyBottom = y;
        ScheduleUpdate();
        return;
    }
    // Pixels (10, 5) and (3, 8) give the box 3 to 10 by 5 to 8.
    m_dirtyLeft = std::min(m_dirtyLeft, x);
    m_dirtyRight = std::max(m_dirtyRight, x);
    m_dirtyTop = std::min(m_dirtyTop, y);
    m_dirtyBottom = std::max(m_dirtyBottom, y);
}

void TPaintBox::ScheduleUpdate()
{
    if (m_updateQueued)
        return;
    m_updateQueued = true;
    QMetaObject::invokeMethod(this, &TPaintBox::FlushUpdate, Qt::QueuedConnection);
}

void TPaintBox::FlushUpdate()
{
    m_updateQueued = false;
    if (m_dirtyRight < m_dirtyLeft)
        return;
    update(QRect(QPoint(m_dirtyLeft, m_dirtyTop), QPoint(m_dirtyRight, m_dirtyBottom)));
    // Empties the box, so that the next pixel queues a new update.
    m_dirtyRight = m_dirtyLeft - 1;
}

void TPaintBox::Clear()
{
    FollowSize();
    m_image.fill(m_background);
    // A flush still queued then finds an empty box and does nothing.
    m_dirtyRight = m_dirtyLeft - 1;
    repaint();
}

void TPaintBox::paintEvent(QPaintEvent* event)
{
    FollowSize();
    QPainter painter(this);
    const QRect area = event->rect();
    painter.drawImage(area, m_image, area);
    // Beyond the kept image (never, as it follows the size) shows background.
    const QRegion rest = QRegion(area) - QRegion(m_image.rect());
    for (const QRect& r : rest)
        painter.fillRect(r, QColor::fromRgb(m_background));
}

void TPaintBox::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FollowSize();
}

void TPaintBox::FollowSize()
{
    const QSize size(std::max(width(), 1), std::max(height(), 1));
    if (size == m_image.size())
        return;
    QImage resized(size, QImage::Format_RGB32);
    resized.fill(m_background);
    QPainter painter(&resized);
    painter.drawImage(0, 0, m_image);
    // The painter must let go of the image before it is moved.
    painter.end();
    m_image = std::move(resized);
}
