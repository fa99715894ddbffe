#pragma once
// A drawing area that keeps what is drawn on it: every pixel written is kept
// in an image of the area, and the area repaints from that image, so covering
// or resizing the window never erases a drawing. Clear() erases it to the
// background colour.

#include "engine/renderer.h"

#include <QImage>
#include <QWidget>

#include <cstdint>

class TPaintBox : public QWidget, public PixelSink {
    Q_OBJECT
public:
    explicit TPaintBox(QWidget* parent = nullptr);

    // Colour value (codecs/colors.h) of the cleared area.
    void SetBackground(std::int32_t color);

    // PixelSink: the area's current size; writes outside it are discarded.
    int Width() const override { return width(); }
    int Height() const override { return height(); }
    void SetPixel(int x, int y, std::int32_t color) override;
    void SetPixels(int x, int y, std::span<const std::int32_t> colors) override;

    // Fills the area with the background and repaints it at once.
    void Clear();

    // What the area shows, at its size (a copy).
    QImage Snapshot();
    QRgb PixelAt(int x, int y);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    // Adds columns left..right of row y to the pixels to hand to the window system.
    void MarkDirty(int left, int right, int y);
    void ScheduleUpdate();
    void FlushUpdate();
    // Makes the kept image as large as the area, keeping what fits. The size
    // of a hidden widget changes without a resize event, so this runs lazily
    // as well as on resizes.
    void FollowSize();

    QImage m_image;
    QRgb m_background;
    // Bounding box of the pixels written since the last update request,
    // empty when m_dirtyRight < m_dirtyLeft. Pixels are written far more
    // often than the screen is refreshed, so they are collected here and
    // handed to the window system once per batch.
    int m_dirtyLeft = 0, m_dirtyTop = 0, m_dirtyRight = -1, m_dirtyBottom = -1;
    bool m_updateQueued = false;
};
