#pragma once
// Colour values (codecs/colors.h) as Qt colours.

#include "codecs/colors.h"

#include <QColor>
#include <QPalette>

inline QRgb ToQRgb(std::int32_t color)
{
    return 0xFF000000u | ColorToRgb24(color);
}

inline QColor ToQColor(std::int32_t color)
{
    return QColor::fromRgb(ToQRgb(color));
}

// Sets the background (`Window`) and text (`WindowText`) roles of a palette.
inline void SetPaletteColors(QPalette& palette, std::int32_t background, std::int32_t text)
{
    palette.setColor(QPalette::Window, ToQColor(background));
    palette.setColor(QPalette::WindowText, ToQColor(text));
    palette.setColor(QPalette::ButtonText, ToQColor(text));
    palette.setColor(QPalette::Text, ToQColor(text));
}
