#include "widgets/form.h"

#include "widgets/framemargins.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>
#include <QWindow>

namespace {

// A window manager that ignores the size hints' steps may still resize the
// window in its normal state; the fixed frame then puts the normal size back.
// The delay lets a maximise or restore, whose state and size may arrive in
// either order, settle first.
constexpr int kRestoreDelayMs = 150;
// A window manager that insists on another size (a tiling one) wins after
// this many attempts, instead of an endless exchange of resizes.
constexpr int kMaxRestoreAttempts = 3;

} // namespace

TForm::TForm(QWidget* parent) : QWidget(parent, Qt::Window)
{
    m_restoreTimer.setSingleShot(true);
    m_restoreTimer.setInterval(kRestoreDelayMs);
    connect(&m_restoreTimer, &QTimer::timeout, this, &TForm::RestoreNormalSize);
}

void TForm::SetDesignBounds(int left, int top, int clientWidth, int clientHeight)
{
    m_designPos = QPoint(left, top);
    m_designSize = QSize(clientWidth, clientHeight);
    resize(m_designSize);
    ApplySizeHints();
}

void TForm::SetFixedFrame(bool fixed)
{
    m_fixedFrame = fixed;
    ApplySizeHints();
}

void TForm::ApplySizeHints()
{
    const QSize base = m_fixedFrame ? m_designSize : QSize(0, 0);
    const QSize step = m_fixedFrame ? QSize(kFixedFrameStep, kFixedFrameStep) : QSize(0, 0);
    setBaseSize(base);
    setSizeIncrement(step);
    // Qt hands base size and step to the native window only while it exists.
    if (QWindow* window = windowHandle()) {
        window->setBaseSize(base);
        window->setSizeIncrement(step);
    }
}

void TForm::Show()
{
    if (!m_shown) {
        m_shown = true;
        // The window exists with its hints before the window manager is
        // asked for its frame.
        create();
        ApplySizeHints();
        QPoint topLeft = m_designPos;
        if (m_position == TPosition::poScreenCenter) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (screen) {
                // The whole window is centred, its frame included.
                topLeft = CentredClientPosition(screen->availableGeometry(), m_designSize,
                                                ExpectedFrameMargins(*this));
            }
        }
        setGeometry(QRect(topLeft, m_designSize));
        if (m_windowState == TWindowState::wsMaximized) {
            showMaximized();
            return;
        }
    }
    show();
}

void TForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_fixedFrame || !m_shown)
        return;
    if (event->size() == m_designSize) {
        m_restoreAttempts = 0;
        return;
    }
    if (windowState() == Qt::WindowNoState && m_restoreAttempts < kMaxRestoreAttempts)
        m_restoreTimer.start();
}

void TForm::RestoreNormalSize()
{
    if (windowState() != Qt::WindowNoState || size() == m_designSize)
        return;
    ++m_restoreAttempts;
    resize(m_designSize);
}
