#include "app/kelmaro_display.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>

namespace {

// An unset variable and an empty one mean the same to Qt.
const char* environmentValue(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// Connects the way Qt's X11 platform does (DISPLAY, XAUTHORITY) and
// disconnects again at once.
bool x11DisplayOpens(const char* display)
{
    xcb_connection_t* connection = xcb_connect(display, nullptr);
    const bool opens = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opens;
}

} // namespace

bool GraphicalDisplayReachable()
{
    if (environmentValue("QT_QPA_PLATFORM") || environmentValue("WAYLAND_DISPLAY"))
        return true;
    const char* display = environmentValue("DISPLAY");
    if (!display) {
        std::fputs(
            "kelmaro: keine grafische Anzeige gefunden (DISPLAY oder WAYLAND_DISPLAY ist nicht gesetzt)\n",
            stderr);
        return false;
    }
    if (!x11DisplayOpens(display)) {
        std::fprintf(stderr, "kelmaro: die grafische Anzeige „%s“ (DISPLAY) lässt sich nicht öffnen\n",
                     display);
        return false;
    }
    return true;
}
