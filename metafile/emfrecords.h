#pragma once
// The records of an enhanced metafile as EmfPlayer plays them: their types,
// the readers of their fields, and their handlers, one group per file (the
// same groups as the WMF records):
//   emfrecords_state.cpp    mapping, modes, colours, saved states, clipping
//   emfrecords_drawing.cpp  lines, polygons, shapes, paths, region and gradient fills
//   emfrecords_objects.cpp  pens, brushes, fonts, palettes, selection
//   emfrecords_bitmaps.cpp  blits and device-independent bitmaps
//   emfrecords_text.cpp     text output
// Each group lists its records with their least sizes and handlers;
// emfrecords.cpp joins the groups into the one table the player looks records
// up in.
// Sizes and offsets are in bytes from the record's start (type and size
// fields included).

#include "codecs/bytereader.h"
#include "metafile/metafiledc.h"
#include "metafile/recordtable.h"

#include <QImage>
#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum : std::uint32_t {
    kEmrHeader = 1,
    kEmrPolyBezier = 2,
    kEmrPolygon = 3,
    kEmrPolyline = 4,
    kEmrPolyBezierTo = 5,
    kEmrPolylineTo = 6,
    kEmrPolyPolyline = 7,
    kEmrPolyPolygon = 8,
    kEmrSetWindowExtEx = 9,
    kEmrSetWindowOrgEx = 10,
    kEmrSetViewportExtEx = 11,
    kEmrSetViewportOrgEx = 12,
    kEmrEof = 14,
    kEmrSetPixelV = 15,
    kEmrSetMapMode = 17,
    kEmrSetBkMode = 18,
    kEmrSetPolyFillMode = 19,
    kEmrSetRop2 = 20,
    kEmrSetStretchBltMode = 21,
    kEmrSetTextAlign = 22,
    kEmrSetTextColor = 24,
    kEmrSetBkColor = 25,
    kEmrMoveToEx = 27,
    kEmrExcludeClipRect = 29,
    kEmrIntersectClipRect = 30,
    kEmrScaleViewportExtEx = 31,
    kEmrScaleWindowExtEx = 32,
    kEmrSaveDC = 33,
    kEmrRestoreDC = 34,
    kEmrSetWorldTransform = 35,
    kEmrModifyWorldTransform = 36,
    kEmrSelectObject = 37,
    kEmrCreatePen = 38,
    kEmrCreateBrushIndirect = 39,
    kEmrDeleteObject = 40,
    kEmrAngleArc = 41,
    kEmrEllipse = 42,
    kEmrRectangle = 43,
    kEmrRoundRect = 44,
    kEmrArc = 45,
    kEmrChord = 46,
    kEmrPie = 47,
    kEmrCreatePalette = 49,
    kEmrLineTo = 54,
    kEmrArcTo = 55,
    kEmrPolyDraw = 56,
    kEmrSetArcDirection = 57,
    kEmrBeginPath = 59,
    kEmrEndPath = 60,
    kEmrCloseFigure = 61,
    kEmrFillPath = 62,
    kEmrStrokeAndFillPath = 63,
    kEmrStrokePath = 64,
    kEmrSelectClipPath = 67,
    kEmrAbortPath = 68,
    kEmrFillRgn = 71,
    kEmrPaintRgn = 74,
    kEmrExtSelectClipRgn = 75,
    kEmrBitBlt = 76,
    kEmrStretchBlt = 77,
    kEmrSetDIBitsToDevice = 80,
    kEmrStretchDIBits = 81,
    kEmrExtCreateFontIndirectW = 82,
    kEmrExtTextOutA = 83,
    kEmrExtTextOutW = 84,
    kEmrPolyBezier16 = 85,
    kEmrPolygon16 = 86,
    kEmrPolyline16 = 87,
    kEmrPolyBezierTo16 = 88,
    kEmrPolylineTo16 = 89,
    kEmrPolyPolyline16 = 90,
    kEmrPolyPolygon16 = 91,
    kEmrPolyDraw16 = 92,
    kEmrCreateMonoBrush = 93,
    kEmrCreateDibPatternBrushPt = 94,
    kEmrExtCreatePen = 95,
    kEmrSmallTextOut = 108,
    kEmrGradientFill = 118,
};

inline QPointF pointL(const ByteReader& r, std::size_t offset)
{
    return QPointF(r.i32(offset), r.i32(offset + 4));
}

inline QRectF rectL(const ByteReader& r, std::size_t offset)
{
    const double left = r.i32(offset);
    const double top = r.i32(offset + 4);
    return QRectF(QPointF(left, top), QPointF(r.i32(offset + 8), r.i32(offset + 12)));
}

// The rectangles of a RegionData object (32-byte header, then rectangles) of
// `size` bytes; its bounding box alone when it has too many or they do not fit.
std::optional<std::vector<QRectF>> readRegion(const ByteReader& r, std::size_t offset, std::size_t size);

// The bitmap of a record: its BITMAPINFO at offBmi (cbBmi bytes) and its bits
// at offBits (cbBits bytes), in the colour usage `usage`. Null when it cannot
// be decoded, when decoding it would use up the playback's budget, or when it
// is a pattern beyond those kept.
QImage readBitmap(MetafileDC& dc, const ByteReader& r, std::size_t offBmi, std::size_t cbBmi,
                  std::size_t offBits, std::size_t cbBits, std::uint32_t usage, bool pattern = false);

// All records played, in increasing order of type; other types are skipped
// (the header, comments, palettes, colour management, EMF+ and the rest).
std::span<const RecordKind> EmfRecords();

// Each group's records with their least sizes and handlers.
std::span<const RecordKind> EmfStateRecords();
std::span<const RecordKind> EmfDrawingRecords();
std::span<const RecordKind> EmfObjectRecords();
std::span<const RecordKind> EmfBitmapRecords();
std::span<const RecordKind> EmfTextRecords();

// The one field at 8 of the records that have only that, for OneField.
inline QPointF PointAt8(const ByteReader& r)
{
    return pointL(r, 8);
}

inline QRectF RectAt8(const ByteReader& r)
{
    return rectL(r, 8);
}

inline int IntAt8(const ByteReader& r)
{
    return r.i32(8);
}

// An object table index.
inline std::uint32_t IndexAt8(const ByteReader& r)
{
    return r.u32(8);
}
