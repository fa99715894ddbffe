/*
 * Enumerates the visuals of an X screen, ranks those that Qt can draw in and brings the program's
 * picture formats into line with the winner. ChooseXVisual opens its own connection and records
 * the result in an XVisualChoice, which PlatformArguments turns into command-line arguments for
 * Qt. UseXVisual comes last: its grey branch borrows the connection of the running application, so
 * it has no effect on windows until that object exists.
 */
#include "widgets/xvisual.h"

#include "pictures/tbitmap.h"
#include "widgets/displayformat.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPlatformSurfaceEvent>
#include <QWindow>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct Candidate {
    xcb_visualtype_t visual;
    int depth;
};

// Storage size of a pixel, padding included, so depth 24 commonly gives 32. A depth the server
// doesn't list gives 0, which QtPaints rejects for all depths but 8.
int BitsPerPixelOf(const xcb_setup_t* setup, int depth)
{
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it)) {
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    }
    return 0;
}

bool MasksAre(const xcb_visualtype_t& v, std::uint32_t red, std::uint32_t blue)
{
    return (v.red_mask == red && v.blue_mask == blue) || (v.red_mask == blue && v.blue_mask == red);
}

// Qt's X platform writes a window's pixels from an image of one of these
// forms only (either order of red and blue); any other visual leaves its
// window image empty.
bool QtPaints(const Candidate& c, int bitsPerPixel)
{
    const xcb_visualtype_t& v = c.visual;
    // Depth 8 is settled before the pixel size is looked at. The grey-scale class has writable
    // colormap cells, which InstallGreyColormap relies on.
    if (c.depth == 8)
        return v._class == XCB_VISUAL_CLASS_GRAY_SCALE;
    if (v._class != XCB_VISUAL_CLASS_TRUE_COLOR && v._class != XCB_VISUAL_CLASS_DIRECT_COLOR)
        return false;
    if (bitsPerPixel == 32)
        return ((c.depth == 24 || c.depth == 32) && MasksAre(v, 0xFF0000, 0xFF)) ||
               ((c.depth == 30 || c.depth == 32) && MasksAre(v, 0x3FF00000, 0x3FF));
    if (bitsPerPixel == 16)
        return (c.depth == 16 && MasksAre(v, 0xF800, 0x1F)) || (c.depth == 15 && MasksAre(v, 0x7C00, 0x1F));
    return false;
}

// The order of preference: full true colour, then fewer bits, grey last.
int Rank(const Candidate& c)
{
    if (c.depth == 8)
        return 1;
    switch (c.depth) {
    case 24:
        return 6;
    case 32:
        return 5;
    case 30:
        return 4;
    case 16:
        return 3;
    // Among candidates that passed QtPaints, only depth 15 ends up here.
    default:
        return 2;
    }
}

bool UsesX()
{
    // An empty variable counts as unset. The prefix test also accepts a value with options or
    // fallbacks after the name, such as "xcb;wayland", but not "wayland;xcb".
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    return (platform.isEmpty() || platform.startsWith("xcb")) && !qEnvironmentVariableIsEmpty("DISPLAY");
}

// Gives each window the grey colormap as soon as it exists: Qt makes windows
// of a visual other than the default with an empty colormap of their own.
class GreyColormap : public QObject {
public:
    GreyColormap(xcb_connection_t* connection, xcb_colormap_t colormap, QObject* parent)
        : QObject(parent), m_connection(connection), m_colormap(colormap)
    {
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // By the time of SurfaceCreated the native window exists, so winId() below returns its id
        // rather than forcing its creation.
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceCreated) {
            // Installed on the application, the filter sees events of other objects too, so the
            // cast picks out the windows.
            if (auto* window = qobject_cast<QWindow*>(watched)) {
                const auto id = static_cast<xcb_window_t>(window->winId());
                xcb_change_window_attributes(m_connection, id, XCB_CW_COLORMAP, &m_colormap);
                xcb_install_colormap(m_connection, m_colormap);
                xcb_flush(m_connection);
            }
        }
        // Returning false lets the event travel on to its receiver.
        return false;
    }

private:
    // Owned by Qt's platform plugin, so it isn't closed here.
    xcb_connection_t* m_connection;
    xcb_colormap_t m_colormap;
};

void InstallGreyColormap(std::uint32_t visualId)
{
    const auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_colormap_t colormap = xcb_generate_id(connection);
    // Allocating all cells makes each one writable by the client; without that, storing the ramp
    // below would fail.
    xcb_create_colormap(connection, XCB_COLORMAP_ALLOC_ALL, colormap, screen->root, visualId);
    std::array<xcb_coloritem_t, 256> ramp{};
    for (std::uint32_t i = 0; i < ramp.size(); ++i) {
        // Stretches 8 bits to X's 16-bit range: 0 stays 0, 128 becomes 32896 and 255 becomes
        // 65535.
        const auto level = static_cast<std::uint16_t>(i * 257);
        ramp[i] = {i, level, level, level, XCB_COLOR_FLAG_RED | XCB_COLOR_FLAG_GREEN | XCB_COLOR_FLAG_BLUE,
                   0};
    }
    xcb_store_colors(connection, colormap, static_cast<std::uint32_t>(ramp.size()), ramp.data());
    xcb_flush(connection);
    // Windows whose surface was created earlier send no such event, so this must run before the
    // first window is shown.
    qApp->installEventFilter(new GreyColormap(connection, colormap, qApp));
}

} // namespace

QStringList XVisualChoice::PlatformArguments() const
{
    if (useDefault || !paintable)
        return {};
    // The id is written in hexadecimal: 33 becomes "0x21".
    return {QStringLiteral("-visual"), QStringLiteral("0x%1").arg(visualId, 0, 16)};
}

XVisualChoice ChooseXVisual()
{
    XVisualChoice choice;
    if (!UsesX())
        return choice;
    int screenNumber = 0;
    // xcb_connect returns an object even on failure, and that too must be disconnected; the
    // deleter does so on the early return.
    const std::shared_ptr<xcb_connection_t> connection(xcb_connect(nullptr, &screenNumber), xcb_disconnect);
    if (xcb_connection_has_error(connection.get()))
        return choice; // Qt reports the display it cannot open
    choice.probe = connection;
    const xcb_setup_t* setup = xcb_get_setup(connection.get());
    auto roots = xcb_setup_roots_iterator(setup);
    // For a display of ":0.1" the screen number is 1, so the loop steps once.
    for (int i = 0; i < screenNumber && roots.rem; ++i)
        xcb_screen_next(&roots);
    const xcb_screen_t* screen = roots.data;
    if (!screen)
        return choice;

    // Filled completely before the second loop, because root and best point into it and further
    // growth could move the elements.
    std::vector<Candidate> candidates;
    const Candidate* root = nullptr;
    for (auto depths = xcb_screen_allowed_depths_iterator(screen); depths.rem; xcb_depth_next(&depths)) {
        for (auto v = xcb_depth_visuals_iterator(depths.data); v.rem; xcb_visualtype_next(&v))
            candidates.push_back({*v.data, depths.data->depth});
    }
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates) {
        if (!QtPaints(c, BitsPerPixelOf(setup, c.depth)))
            continue;
        if (c.visual.visual_id == screen->root_visual)
            root = &c;
        // The strict comparison keeps the first listed of equally ranked visuals.
        if (!best || Rank(c) > Rank(*best))
            best = &c;
    }
    // A usable default wins whatever its rank: a depth 16 default is kept even if depth 24 is on
    // offer.
    if (root)
        return choice;
    choice.useDefault = false;
    // visualId stays 0 here, so users of the choice must test paintable as well as useDefault.
    if (!best) {
        choice.paintable = false;
        return choice;
    }
    choice.visualId = best->visual.visual_id;
    choice.depth = best->depth;
    choice.grey = best->depth == 8;
    return choice;
}

void UseXVisual(XVisualChoice& choice)
{
    // Done before the early return, so the probe is released for a default visual too. Copies of
    // the choice share the connection, which closes with the last of them.
    choice.probe.reset();
    if (choice.useDefault || !choice.paintable)
        return;
    if (choice.grey) {
        SetDisplayImageFormat(QImage::Format_Grayscale8);
        std::vector<BmpRgb> ramp(256);
        // Equal red, green and blue: entry 128 is 0x808080, matching the colormap's step for pixel
        // 128.
        for (std::uint32_t i = 0; i < ramp.size(); ++i)
            ramp[i] = i << 16 | i << 8 | i;
        TBitmap::SetDisplayFormat(8, ramp);
        InstallGreyColormap(choice.visualId);
        return;
    }
    // Depths 30 and 32 give 32 bits, 24 gives 24, and 15 and 16 both give 16; the image format
    // below still tells those two apart.
    const int bits = choice.depth > 24 ? 32 : choice.depth > 16 ? 24 : 16;
    SetDisplayImageFormat(choice.depth == 16   ? QImage::Format_RGB16
                          : choice.depth == 15 ? QImage::Format_RGB555
                          : choice.depth == 30 ? QImage::Format_RGB30
                                               : QImage::Format_RGB32);
    TBitmap::SetDisplayFormat(bits, {});
}
