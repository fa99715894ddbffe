/*
 * Composes the frames of a GIF one after another on a single canvas the size of the logical
 * screen, which Draw paints. Loading draws frame 0; the first Draw of a multi-frame picture arms
 * the one-shot timer, and OnTimer then calls Advance, emits Changed and arms it again. Advance
 * disposes of the shown frame before DrawFrame adds the next. m_drawn bounds the pixels that may
 * be non-transparent, so whatever paints on the canvas must extend it.
 */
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
    LoadFromFileBytes(std::vector<std::uint8_t>(data.begin(), data.end()));
}

void TGIFImage::LoadFromFileBytes(std::vector<std::uint8_t> data)
{
    // Decoding and the canvas allocation work on locals, so a throw from either leaves the members
    // as they were.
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
    m_data = std::move(data);
    m_file = std::move(file);
    m_canvas = std::move(canvas);
    m_drawn = QRect();
    m_started = false;
    m_current = 0;
    m_playsDone = 0;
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
    // A loop field of 3 gives 4 showings.
    return m_file.loopCount + 1;
}

int TGIFImage::CurrentDelayMs() const
{
    if (m_file.frames.empty())
        return 0;
    // Delays of 0 or 1 hundredth would let the animation eat the processor;
    // they are shown for a tenth of a second, as browsers do.
    const int delayCs = m_file.frames[m_current].delayCs;
    // A delay of 1 gives 100 ms, 2 gives 20 ms.
    return delayCs < 2 ? 100 : delayCs * 10;
}

void TGIFImage::Draw(QPainter& painter, const QRect& dest)
{
    if (Empty())
        return;
    painter.drawImage(QRectF(dest), m_canvas);
    // m_started stays set after the last play, so repainting a finished animation does not restart
    // it; a new load resets it.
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
            Clear(QRect(shown.clipLeft, shown.clipTop, shown.clipWidth, shown.clipHeight));
        } else if (shown.disposal == 3) {
            // What the frame drew goes; what lay under it comes back.
            Clear(Reach(m_current));
            // Null means nothing had been drawn there, so clearing was enough.
            if (!m_beforeCurrent.isNull()) {
                QPainter restore(&m_canvas);
                restore.setCompositionMode(QPainter::CompositionMode_Source);
                restore.drawImage(m_beforeCurrentAt, m_beforeCurrent);
                // Clear may have reset m_drawn; without this a later Clear would miss the restored
                // pixels.
                m_drawn |= QRect(m_beforeCurrentAt, m_beforeCurrent.size());
            }
        }
        DrawFrame(m_current + 1);
        return true;
    }
    // The last frame is not disposed of: it stays when the plays are used up, else ShowFirstFrame
    // clears everything. With 2 plays, the first pass ends at m_playsDone 1 and restarts, the
    // second at 2 and stops.
    ++m_playsDone;
    const int plays = Plays();
    if (plays != 0 && m_playsDone >= plays)
        return false;
    ShowFirstFrame();
    return true;
}

void TGIFImage::Clear(const QRect& rect)
{
    const QRect area = rect & m_drawn;
    if (area.isEmpty())
        return;
    QPainter clear(&m_canvas);
    // Blending a transparent fill over the canvas would change nothing; Source mode overwrites.
    clear.setCompositionMode(QPainter::CompositionMode_Source);
    clear.fillRect(area, Qt::transparent);
    // After a partial clear the bounds stay too large, which costs only some needless clearing.
    if (rect.contains(m_drawn))
        m_drawn = QRect();
}

QRect TGIFImage::Reach(int index) const
{
    const GifFrame& frame = m_file.frames[index];
    int first = 0;
    int last = -1;
    GifRowsReached(frame, first, last);
    // With top 10, first 0 and last 4 this spans rows 10 to 14; a last of -1 gives height 0, an
    // empty reach.
    const QRect rows(frame.left, frame.top + first, frame.width, last - first + 1);
    return rows & QRect(frame.clipLeft, frame.clipTop, frame.clipWidth, frame.clipHeight);
}

void TGIFImage::ShowFirstFrame()
{
    m_current = 0;
    if (m_canvas.isNull())
        return;
    Clear(m_drawn);
    if (!m_file.frames.empty())
        DrawFrame(0);
}

void TGIFImage::DrawFrame(int index)
{
    const GifFrame& frame = m_file.frames[index];
    m_current = index;
    const QRect reach = Reach(index);
    // The copy must be taken before the frame's pixels overwrite the canvas.
    m_beforeCurrent = QImage();
    if (frame.disposal == 3) {
        const QRect under = reach & m_drawn;
        if (!under.isEmpty()) {
            m_beforeCurrent = m_canvas.copy(under);
            m_beforeCurrentAt = under.topLeft();
        }
    }
    if (reach.isEmpty())
        return;
    const std::vector<std::uint32_t> palette = GifPalette(m_data, frame);
    const int transparent = frame.transparentIndex;
    DecodeGifFrame(m_data, frame, [&](int screenRow, const std::uint8_t* indices, int count) {
        auto* target = reinterpret_cast<QRgb*>(m_canvas.scanLine(screenRow)) + frame.clipLeft;
        for (int x = 0; x < count; ++x) {
            // Skipped pixels keep what earlier frames left there.
            if (indices[x] != transparent)
                target[x] = palette[indices[x]];
        }
    });
    m_drawn |= reach;
}

void TGIFImage::OnTimer()
{
    if (!Advance())
        return;
    emit Changed();
    if (FrameCount() > 1)
        m_timer.start(CurrentDelayMs());
}
