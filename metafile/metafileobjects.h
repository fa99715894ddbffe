#pragma once
// The drawing objects a metafile creates and selects (pens, brushes, fonts),
// kept in logical units as the records state them; the device context turns
// them into Qt pens, brushes and fonts at drawing time.

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

// Pen styles (low 4 bits of the style word), caps and joins.
enum : std::uint32_t {
    kPsSolid = 0,
    kPsDash = 1,
    kPsDot = 2,
    kPsDashDot = 3,
    kPsDashDotDot = 4,
    kPsNull = 5,
    kPsInsideFrame = 6,
    kPsUserStyle = 7,
    kPsAlternate = 8,
    kPsStyleMask = 0x0000000F,
    kPsEndCapRound = 0x00000000,
    kPsEndCapSquare = 0x00000100,
    kPsEndCapFlat = 0x00000200,
    kPsEndCapMask = 0x00000F00,
    kPsJoinRound = 0x00000000,
    kPsJoinBevel = 0x00001000,
    kPsJoinMiter = 0x00002000,
    kPsJoinMask = 0x0000F000,
    kPsGeometric = 0x00010000,
};

// Brush styles and hatches.
enum : std::uint32_t {
    kBsSolid = 0,
    kBsNull = 1,
    kBsHatched = 2,
    kBsPattern = 3,
    kBsDibPattern = 5,
    kBsDibPatternPt = 6,
};

struct MetaPen {
    std::uint32_t style = kPsSolid; // the whole style word: style, cap, join, geometric flag
    double width = 0;               // logical units; 0 draws one device pixel
    QColor color = Qt::black;
    bool cosmetic = true;           // always one pixel wide, whatever the width
    std::vector<double> userDashes; // PS_USERSTYLE dash and gap lengths, logical units
};

struct MetaBrush {
    std::uint32_t style = kBsSolid;
    QColor color = Qt::white;
    std::uint32_t hatch = 0;
    QImage pattern; // pattern brushes
};

struct MetaFont {
    double height = 0;  // logical units; < 0 character height, > 0 cell height, 0 default
    double width = 0;   // average character width, 0 = natural
    int escapement = 0; // tenths of a degree, counter-clockwise
    int weight = 400;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charset = 0;
    QString face;
};

// A region object kept only as its bounding box (logical units).
struct MetaRegion {
    QRectF bounds;
};

// Palettes and anything else created but not drawn with occupy a slot only.
struct MetaOther {};

using MetaObject = std::variant<std::monostate, MetaPen, MetaBrush, MetaFont, MetaRegion, MetaOther>;

// A COLORREF: red in the low byte; the high byte (palette flags) is ignored.
inline QColor ColorFromRef(std::uint32_t value)
{
    return QColor(static_cast<int>(value & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>((value >> 16) & 0xFF));
}
