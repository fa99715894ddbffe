/*
 * Converts an image to the windows' pixel format and back to RGB32, where a format that was set
 * wins over the primary screen's depth.
 */
#include "widgets/displayformat.h"

#include <QGuiApplication>
#include <QScreen>

namespace {

QImage::Format& ChosenFormat()
{
    static QImage::Format format = QImage::Format_Invalid;
    return format;
}

} // namespace

QImage::Format DisplayImageFormat()
{
    if (ChosenFormat() != QImage::Format_Invalid)
        return ChosenFormat();
    // Without an application or a screen, depth 24 is assumed, which gives RGB32.
    const QScreen* screen = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
    switch (screen ? screen->depth() : 24) {
    case 8:
        return QImage::Format_Grayscale8;
    case 15:
        return QImage::Format_RGB555;
    case 16:
        return QImage::Format_RGB16;
    case 30:
        return QImage::Format_RGB30;
    default:
        return QImage::Format_RGB32;
    }
}

// Passing Format_Invalid hands the choice back to the screen's depth.
void SetDisplayImageFormat(QImage::Format format)
{
    ChosenFormat() = format;
}

QImage AsShownOnDisplay(const QImage& image)
{
    const QImage::Format format = DisplayImageFormat();
    if (format == QImage::Format_RGB32 || image.isNull())
        return image.convertToFormat(QImage::Format_RGB32);
    // The round trip loses the low bits: in RGB16, red 100 becomes 12, then 99.
    return image.convertToFormat(format).convertToFormat(QImage::Format_RGB32);
}
