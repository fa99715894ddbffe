#pragma once
// Fonts as the program's windows name them (face name, character height in
// pixels at 96 dpi, style), mapped to faces installed on this system.
//
// Substitutes, chosen for matching metrics:
// - "MS Sans Serif" -> Liberation Sans (widths of Arial), then DejaVu Sans.
// - "Times New Roman" -> Liberation Serif (widths of Times New Roman), then DejaVu Serif.
// - "System" -> Liberation Sans bold: the classic system font is a bold raster
//   sans serif face whatever weight is asked for.
// Any other name is tried as it stands, then a sans serif face.

#include <QFont>
#include <QStringView>

enum TFontStyle : unsigned { fsRegular = 0, fsBold = 1u << 0, fsItalic = 1u << 1 };

// `characterHeight` is the height of the characters without internal leading
// (the em size), in pixels.
QFont DesignFont(QStringView faceName, int characterHeight, unsigned styles = fsRegular);
