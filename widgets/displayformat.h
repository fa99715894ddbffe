#pragma once
// The pixel format the windows are shown in: what the screen shows of a
// colour is that colour converted to this format, as Qt paints windows in
// it (a 16-bit display drops the low bits of each channel, an 8-bit grey one
// keeps the grey value).

#include <QImage>

// The format of the windows' images: set at start for the visual chosen
// (UseXVisual), else taken from the primary screen's depth (16 and 15 bits,
// 8-bit grey, 30 bits; 32-bit RGB for every other depth).
QImage::Format DisplayImageFormat();
void SetDisplayImageFormat(QImage::Format format);

// `image` as the screen shows it, as opaque 32-bit RGB (Format_RGB32).
QImage AsShownOnDisplay(const QImage& image);
