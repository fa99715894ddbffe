#pragma once
// GIF picture: read whole at load. A GIF of several frames is animated by a
// timer on the thread that owns the object, which never blocks that thread:
// each new frame emits Changed(). A GIF of one frame is drawn once.

#include "codecs/gifdecoder.h"
#include "pictures/graphic.h"

#include <QImage>
#include <QTimer>

#include <vector>

class TGIFImage : public TGraphic {
    Q_OBJECT
public:
    TGIFImage();

    // GIFException with an English message on a malformed file; the object
    // keeps its earlier content then.
    void LoadFromBytes(std::span<const std::uint8_t> data) override;
    void LoadFromFileBytes(std::vector<std::uint8_t> data) override;

    bool Empty() const override;
    int Width() const override;
    int Height() const override;
    // Draws the current frame (transparent pixels leave what is below) and
    // starts the animation at the first draw.
    void Draw(QPainter& painter, const QRect& dest) override;

    int FrameCount() const { return static_cast<int>(m_file.frames.size()); }
    int CurrentFrame() const { return m_current; }
    // The file's loop field (0 = endless), -1 when it has none.
    int LoopCount() const { return m_file.loopCount; }
    // How many times the frames are shown in all; 0 = endless.
    int Plays() const;
    bool Animating() const { return m_timer.isActive(); }
    // Time the current frame stays, in milliseconds.
    int CurrentDelayMs() const;
    // The logical screen as now composed (premultiplied ARGB, transparent where
    // no frame has drawn).
    const QImage& Frame() const { return m_canvas; }

    // Steps to the next frame as the timer does; false (and no change) when the
    // animation has played out.
    bool Advance();

private:
    void ShowFirstFrame();
    void DrawFrame(int index);
    void OnTimer();
    // The part of the canvas that frame `index` can draw on: its clip, down
    // to the last row its data reaches.
    QRect Reach(int index) const;
    // Makes `rect` of the canvas transparent where anything was drawn.
    void Clear(const QRect& rect);

    // The file's bytes: frames are decoded from them each time they are drawn.
    std::vector<std::uint8_t> m_data;
    GifFile m_file;
    QImage m_canvas;
    // Bounds of what frames drew since the canvas was last all transparent:
    // clearing never needs to touch more.
    QRect m_drawn;
    // The part of the canvas under the current frame before it was drawn, for
    // disposal 3, and where it lies; only where the frame can draw and
    // something was drawn before, so a small frame on a large screen, or a
    // frame over nothing, costs little.
    QImage m_beforeCurrent;
    QPoint m_beforeCurrentAt;
    int m_current = 0;
    int m_playsDone = 0;
    bool m_started = false;
    QTimer m_timer;
};
