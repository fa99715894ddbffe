#pragma once
// Colour values (codecs/colors.h) as Qt colours.

#include "codecs/colors.h"

#include <QColor>
#include <QPalette>

#include <cstddef>

inline QRgb ToQRgb(std::int32_t color)
{
    return 0xFF000000u | ColorToRgb24(color);
}

// ToQRgb of each of `count` values, for the runs of pixels a drawing writes.
// A drawing is bands of one value, so a value like the one before costs a
// compare; a colour reference is a byte swap here, only a system colour
// goes through the table.
inline void ToQRgbs(const std::int32_t* colors, std::size_t count, QRgb* out)
{
    std::int32_t last = 0;
    QRgb shown = ToQRgb(0);
    for (std::size_t i = 0; i < count; ++i) {
        const std::int32_t color = colors[i];
        if (color != last) {
            last = color;
            if (color >= 0) {
                // The low 24 bits 0xBBGGRR as 0xFFRRGGBB (see codecs/colors.h).
                const auto c = static_cast<std::uint32_t>(color);
                shown = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
            } else {
                shown = ToQRgb(color);
            }
        }
        out[i] = shown;
    }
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
