#pragma once
// Base of the program's top-level windows: design position and client size,
// the position rule applied at the first showing, the window state to open
// in, and the fixed frame that cannot be resized by dragging while the
// window is in its normal state (maximise and restore still work).
//
// The fixed frame is told to the window manager by the size hints: the
// design size as the base size (and so as the least size), and a step of
// kFixedFrameStep pixels, larger than any screen, so that a drag finds no
// other size. Window managers leave the steps out while a window is
// maximised. A size limit (minimum equal to maximum) would say it more
// plainly, but window managers then take away maximising as well.

#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>

class TForm : public QWidget {
    Q_OBJECT
public:
    enum class TPosition { poDesigned, poScreenCenter };
    enum class TWindowState { wsNormal, wsMaximized };

    explicit TForm(QWidget* parent = nullptr);

    // Position and client size in pixels; the client size is also the size
    // of the normal state.
    void SetDesignBounds(int left, int top, int clientWidth, int clientHeight);
    void SetPosition(TPosition position) { m_position = position; }
    void SetWindowState(TWindowState state) { m_windowState = state; }
    void SetFixedFrame(bool fixed);
    QSize DesignClientSize() const { return m_designSize; }
    static constexpr int kFixedFrameStep = 16384;

    // The first showing places the window by the position rule and opens it
    // in its window state; later showings open it where it was.
    void Show();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void RestoreNormalSize();
    void ApplySizeHints();

    QPoint m_designPos;
    QSize m_designSize{400, 300};
    TPosition m_position = TPosition::poDesigned;
    TWindowState m_windowState = TWindowState::wsNormal;
    bool m_fixedFrame = false;
    bool m_shown = false;
    int m_restoreAttempts = 0;
    QTimer m_restoreTimer;
};
