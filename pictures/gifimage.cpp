#include "pictures/gifimage.h"

#include "engine/exceptions.h"
#include "pictures/zeroedimage.h"

#include <QPainter>

#include <algorithm>

TGIFImage::TGIFImage()
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &TGIFImage::OnTimer);
}

void TGIFImage::LoadFromBytes(std::span<const std::uint8_t> data)
{
    GifFile file = DecodeGif(data);
    // Without a frame there is nothing to draw, so no screen image is made:
    // a header alone may claim a screen of a gigabyte.
    QImage canvas;
    if (file.width > 0 && file.height > 0 && !file.frames.empty()) {
        // Transparent from the start; pages are touched only where frames draw.
        canvas = MakeZeroedImage(file.width, file.height, QImage::Format_ARGB32_Premultiplied);
        if (canvas.isNull())
            throw GIFException("Image too large");
    }
    m_timer.stop();
    m_file = std::move(file);
    m_canvas = std::move(canvas);
    m_started = false;
    m_current = 0;
    if (!m_canvas.isNull())
        DrawFrame(0);
}

bool TGIFImage::Empty() const
{
    return m_file.frames.empty() || m_canvas.isNull();
}

int TGIFImage::Width() const
{
    return m_file.width;
}

int TGIFImage::Height() const
{
    return m_file.height;
}

int TGIFImage::Plays() const
{
    // The loop field counts the repeats after the first showing; without the
    // block the frames are shown once.
    if (m_file.loopCount < 0)
        return 1;
    if (m_file.loopCount == 0)
        return 0;
    return m_file.loopCount + 1;
}

int TGIFImage::CurrentDelayMs() const
{
    if (m_file.frames.empty())
        return 0;
    // Delays of 0 or 1 hundredth would let the animation eat the processor;
    // they are shown for a tenth of a second, as browsers do.
    const int delayCs = m_file.frames[m_current].delayCs;
    return delayCs < 2 ? 100 : delayCs * 10;
}

void TGIFImage::Draw(QPainter& painter, const QRect& dest)
{
    if (Empty())
        return;
    painter.drawImage(QRectF(dest), m_canvas);
    if (!m_started && FrameCount() > 1) {
        m_started = true;
        m_timer.start(CurrentDelayMs());
    }
}

bool TGIFImage::Advance()
{
    if (FrameCount() < 2)
        return false;
    if (m_current + 1 < FrameCount()) {
        const GifFrame& shown = m_file.frames[m_current];
        if (shown.disposal == 2) {
            QPainter clear(&m_canvas);
            clear.setCompositionMode(QPainter::CompositionMode_Source);
            clear.fillRect(QRect(shown.clipLeft, shown.clipTop, shown.clipWidth, shown.clipHeight),
                           Qt::transparent);
        } else if (shown.disposal == 3 && !m_beforeCurrent.isNull()) {
            QPainter restore(&m_canvas);
            restore.setCompositionMode(QPainter::CompositionMode_Source);
            restore.drawImage(QPoint(shown.clipLeft, shown.clipTop), m_beforeCurrent);
        }
        DrawFrame(m_current + 1);
        return true;
    }
    ++m_playsDone;
    const int plays = Plays();
    if (plays != 0 && m_playsDone >= plays)
        return false;
    ShowFirstFrame();
    return true;
}

void TGIFImage::ShowFirstFrame()
{
    m_current = 0;
    if (m_canvas.isNull())
        return;
    // Frames draw only inside their rectangles, so clearing those is clearing
    // the screen; a small animation on a large screen stays cheap.
    QRect drawn;
    for (const GifFrame& frame : m_file.frames)
        drawn |= QRect(frame.clipLeft, frame.clipTop, frame.clipWidth, frame.clipHeight);
    if (!drawn.isEmpty()) {
        QPainter clear(&m_canvas);
        clear.setCompositionMode(QPainter::CompositionMode_Source);
        clear.fillRect(drawn, Qt::transparent);
    }
    if (!m_file.frames.empty())
        DrawFrame(0);
}

void TGIFImage::DrawFrame(int index)
{
    const GifFrame& frame = m_file.frames[index];
    m_current = index;
    if (frame.disposal == 3 && frame.clipWidth > 0 && frame.clipHeight > 0)
        m_beforeCurrent = m_canvas.copy(frame.clipLeft, frame.clipTop, frame.clipWidth, frame.clipHeight);
    else
        m_beforeCurrent = QImage();
    for (int y = 0; y < frame.clipHeight; ++y) {
        const int frameRow = frame.clipTop + y - frame.top;
        const std::int64_t firstPixel =
            std::int64_t{GifStreamRow(frameRow, frame.height, frame.interlaced)} * frame.width;
        // Columns of this row that the data supplied: [0, available).
        const std::int64_t available =
            std::clamp<std::int64_t>(frame.pixelCount - firstPixel, 0, frame.width);
        const int columns = static_cast<int>(
            std::clamp<std::int64_t>(available - (frame.clipLeft - frame.left), 0, frame.clipWidth));
        const std::uint8_t* source = frame.indices.data() + std::size_t(y) * frame.clipWidth;
        auto* target = reinterpret_cast<QRgb*>(m_canvas.scanLine(frame.clipTop + y)) + frame.clipLeft;
        for (int x = 0; x < columns; ++x) {
            const int colourIndex = source[x];
            if (colourIndex != frame.transparentIndex)
                target[x] = frame.palette[colourIndex];
        }
    }
}

void TGIFImage::OnTimer()
{
    if (!Advance())
        return;
    emit Changed();
    if (FrameCount() > 1)
        m_timer.start(CurrentDelayMs());
}
