/*
 * Finds the frame margins of a window and computes the client position that centres it with its
 * frame. ExpectedFrameMargins first takes what Qt already knows, and otherwise asks the X11 window
 * manager by a client message and polls the window's property until a valid answer or the timeout.
 * Every failure on the way yields zero margins, with which CentredClientPosition centres the bare
 * client area.
 */
#include "widgets/framemargins.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace {

// xcb replies are allocated with malloc and belong to the caller, so they are released with free,
// not delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// Waits for the server's answer. The 0 for only_if_exists creates a missing atom, so XCB_ATOM_NONE
// here means that the request failed.
xcb_atom_t InternAtom(xcb_connection_t* connection, const char* name)
{
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

// Whether the window manager lists `atom` in _NET_SUPPORTED on `root`.
bool Supported(xcb_connection_t* connection, xcb_window_t root, xcb_atom_t atom)
{
    const xcb_atom_t supported = InternAtom(connection, "_NET_SUPPORTED");
    if (supported == XCB_ATOM_NONE || atom == XCB_ATOM_NONE)
        return false;
    // 4096 atoms are far more than any window manager lists.
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes and an atom takes four: 40 bytes are 10 atoms.
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    for (int i = 0; i < count; ++i)
        if (atoms[i] == atom)
            return true;
    return false;
}

// _NET_FRAME_EXTENTS of `window`: left, right, top, bottom.
std::optional<QMargins> FrameExtents(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t extents)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    // Just four 32-bit values, 16 bytes, count as an answer; a property not yet set has another
    // type and gives nullopt, which keeps the caller polling.
    if (!reply || reply->type != XCB_ATOM_CARDINAL || reply->format != 32 ||
        xcb_get_property_value_length(reply.get()) != 16)
        return std::nullopt;
    const auto* value = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    for (int i = 0; i < 4; ++i)
        if (value[i] > 4096)
            return std::nullopt;
    // QMargins takes left, top, right, bottom, so the middle values change places: 4, 6, 24, 5 in
    // the property becomes QMargins(4, 24, 6, 5).
    return QMargins(static_cast<int>(value[0]), static_cast<int>(value[2]), static_cast<int>(value[1]),
                    static_cast<int>(value[3]));
}

} // namespace

QMargins ExpectedFrameMargins(QWidget& window)
{
    if (window.isVisible() && window.windowHandle()) {
        const QMargins known = window.windowHandle()->frameMargins();
        if (!known.isNull())
            return known;
    }
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return {};

    // winId() creates the native window if there is none yet. The tree query then supplies the
    // root window of its screen, where the request must go.
    const auto id = static_cast<xcb_window_t>(window.winId());
    const Reply<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(connection, xcb_query_tree(connection, id), nullptr));
    if (!tree)
        return {};
    const xcb_atom_t extents = InternAtom(connection, "_NET_FRAME_EXTENTS");
    const xcb_atom_t request = InternAtom(connection, "_NET_REQUEST_FRAME_EXTENTS");
    if (extents == XCB_ATOM_NONE || !Supported(connection, tree->root, request))
        return {};

    // The window manager answers by setting _NET_FRAME_EXTENTS on the window.
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(connection, 0, tree->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&message));
    xcb_flush(connection);

    QElapsedTimer clock;
    clock.start();
    // The property is read before the clock is checked, so at least one read takes place. The loop
    // blocks the calling thread, sleeping 2 ms between reads.
    for (;;) {
        if (const std::optional<QMargins> frame = FrameExtents(connection, id, extents))
            return *frame;
        if (clock.elapsed() >= kFrameQueryTimeoutMs)
            return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// With an area of 1920 x 1080 at 0,0, a client of 400 x 300 and margins of 4, 24 at the top, the
// outer size is 408 x 328 and the result is (756 + 4, 376 + 24) = (760, 400).
QPoint CentredClientPosition(const QRect& area, const QSize& client, const QMargins& frame)
{
    const QSize outer = client.grownBy(frame);
    return area.topLeft() + QPoint((area.width() - outer.width()) / 2 + frame.left(),
                                   (area.height() - outer.height()) / 2 + frame.top());
}
