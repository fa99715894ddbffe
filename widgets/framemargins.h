#pragma once
// The frame that the window manager puts around a top-level window (caption
// and borders), so that a window can be placed by its outer edges before it
// is shown.

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// The frame of `window` in pixels. A shown window's frame as the window
// manager reports it. For a window not yet shown, an X11 window manager that
// offers it is asked what frame it will give the window (the window is
// created for that, with the hints it will be shown with); the answer is
// awaited for at most kFrameQueryTimeoutMs. Zero margins when there is no
// answer: no window manager, or another platform.
QMargins ExpectedFrameMargins(QWidget& window);
inline constexpr int kFrameQueryTimeoutMs = 250;

// Top-left corner of the client area of a window with client size `client`
// and frame `frame` whose outer edges are centred in `area` (halves rounded
// towards the area's top-left corner).
QPoint CentredClientPosition(const QRect& area, const QSize& client, const QMargins& frame);
