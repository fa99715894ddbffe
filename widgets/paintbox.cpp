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
    reinterpret_cast<QRgb*>(m_image.scanLine(y))[x] = ToQRgb(color);
    MarkDirty(x, x, y);
}

void TPaintBox::SetPixels(int x, int y, std::span<const std::int32_t> colors)
{
    const int w = width();
    const int h = height();
    if (y < 0 || y >= h)
        return;
    // The part inside the area; 64-bit, as x + size may pass INT_MAX.
    const std::int64_t first = std::max<std::int64_t>(x, 0);
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t{x} + static_cast<std::int64_t>(colors.size()), w);
    if (first >= end)
        return;
    if (m_image.width() != w || m_image.height() != h)
        FollowSize();
    QRgb* line = reinterpret_cast<QRgb*>(m_image.scanLine(y));
    ToQRgbs(colors.data() + (first - x), static_cast<std::size_t>(end - first), line + first);
    MarkDirty(static_cast<int>(first), static_cast<int>(end - 1), y);
}

void TPaintBox::MarkDirty(int left, int right, int y)
{
    if (m_dirtyRight < m_dirtyLeft) {
        m_dirtyLeft = left;
        m_dirtyRight = right;
        m_dirtyTop = m_dirtyBottom = y;
        ScheduleUpdate();
        return;
    }
    m_dirtyLeft = std::min(m_dirtyLeft, left);
    m_dirtyRight = std::max(m_dirtyRight, right);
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
