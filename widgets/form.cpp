#include "widgets/form.h"

#include <QGuiApplication>
#include <QResizeEvent>
#include <QScreen>

namespace {

// Window managers offer maximising only for windows whose size hints allow
// resizing, so the fixed frame is kept by putting the normal size back after
// a resize by dragging. The delay lets a maximise or restore, whose state and
// size may arrive in either order, settle first.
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
}

void TForm::Show()
{
    if (!m_shown) {
        m_shown = true;
        QPoint topLeft = m_designPos;
        if (m_position == TPosition::poScreenCenter) {
            const QScreen* screen = QGuiApplication::primaryScreen();
            if (screen) {
                const QRect area = screen->availableGeometry();
                topLeft = area.topLeft() + QPoint((area.width() - m_designSize.width()) / 2,
                                                  (area.height() - m_designSize.height()) / 2);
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
