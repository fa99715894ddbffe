#pragma once
// The records of a Windows metafile as WmfPlayer plays them: their function
// numbers, the readers of their parameters, and their handlers, one group per
// file (the same groups as the EMF records):
//   wmfrecords_state.cpp    mapping, modes, colours, saved states, clipping
//   wmfrecords_drawing.cpp  lines, polygons, shapes, region fills
//   wmfrecords_objects.cpp  pens, brushes, fonts, palettes, regions, selection
//   wmfrecords_bitmaps.cpp  blits and device-independent bitmaps
//   wmfrecords_text.cpp     text output
// Each group lists its records with their least sizes and handlers;
// wmfrecords.cpp joins the groups into the one table the player looks records
// up in.
// A record is its 32-bit size in words, its 16-bit function, then 16-bit
// parameters; offsets are in bytes from the record's start.

#include "codecs/bytereader.h"
#include "metafile/metafiledc.h"
#include "metafile/recordtable.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <span>

enum : std::uint16_t {
    kMetaEof = 0x0000,
    kMetaSaveDC = 0x001E,
    kMetaCreatePalette = 0x00F7,
    kMetaSetBkMode = 0x0102,
    kMetaSetMapMode = 0x0103,
    kMetaSetRop2 = 0x0104,
    kMetaSetPolyFillMode = 0x0106,
    kMetaSetStretchBltMode = 0x0107,
    kMetaRestoreDC = 0x0127,
    kMetaPaintRegion = 0x012B,
    kMetaSelectClipRegion = 0x012C,
    kMetaSelectObject = 0x012D,
    kMetaSetTextAlign = 0x012E,
    kMetaDibCreatePatternBrush = 0x0142,
    kMetaDeleteObject = 0x01F0,
    kMetaCreatePatternBrush = 0x01F9,
    kMetaSetBkColor = 0x0201,
    kMetaSetTextColor = 0x0209,
    kMetaSetWindowOrg = 0x020B,
    kMetaSetWindowExt = 0x020C,
    kMetaSetViewportOrg = 0x020D,
    kMetaSetViewportExt = 0x020E,
    kMetaOffsetWindowOrg = 0x020F,
    kMetaOffsetViewportOrg = 0x0211,
    kMetaLineTo = 0x0213,
    kMetaMoveTo = 0x0214,
    kMetaFillRegion = 0x0228,
    kMetaCreatePenIndirect = 0x02FA,
    kMetaCreateFontIndirect = 0x02FB,
    kMetaCreateBrushIndirect = 0x02FC,
    kMetaPolygon = 0x0324,
    kMetaPolyline = 0x0325,
    kMetaScaleWindowExt = 0x0410,
    kMetaScaleViewportExt = 0x0412,
    kMetaExcludeClipRect = 0x0415,
    kMetaIntersectClipRect = 0x0416,
    kMetaEllipse = 0x0418,
    kMetaRectangle = 0x041B,
    kMetaSetPixel = 0x041F,
    kMetaTextOut = 0x0521,
    kMetaPolyPolygon = 0x0538,
    kMetaRoundRect = 0x061C,
    kMetaPatBlt = 0x061D,
    kMetaCreateRegion = 0x06FF,
    kMetaArc = 0x0817,
    kMetaPie = 0x081A,
    kMetaChord = 0x0830,
    kMetaBitBlt = 0x0922,
    kMetaDibBitBlt = 0x0940,
    kMetaExtTextOut = 0x0A32,
    kMetaStretchBlt = 0x0B23,
    kMetaDibStretchBlt = 0x0B41,
    kMetaSetDibToDev = 0x0D33,
    kMetaStretchDib = 0x0F43,
};

// All records played, in increasing order of function; other functions are
// skipped (escapes, palettes, raster modes and the rest).
std::span<const RecordKind> WmfRecords();

constexpr std::size_t kParams = 6; // parameters follow the 6-byte record header

// Bytes of a record with `words` parameters.
constexpr std::uint32_t WithParams(std::uint32_t words)
{
    return kParams + 2 * words;
}

// Parameter `i` (16-bit words after the record header), signed.
inline double param(const ByteReader& r, std::size_t i)
{
    return r.i16(kParams + 2 * i);
}

// Records store most coordinate pairs as (y, x) and rectangles as bottom,
// right, top, left.
inline QPointF pointYX(const ByteReader& r, std::size_t i)
{
    return QPointF(param(r, i + 1), param(r, i));
}

inline QRectF rectBRTL(const ByteReader& r, std::size_t i)
{
    return QRectF(QPointF(param(r, i + 3), param(r, i + 2)), QPointF(param(r, i + 1), param(r, i)));
}

// Each group's records with their least sizes and handlers.
std::span<const RecordKind> WmfStateRecords();
std::span<const RecordKind> WmfDrawingRecords();
std::span<const RecordKind> WmfObjectRecords();
std::span<const RecordKind> WmfBitmapRecords();
std::span<const RecordKind> WmfTextRecords();

// The one parameter of the records that have only that, for OneField.
inline QPointF PointParam(const ByteReader& r)
{
    return pointYX(r, 0);
}

inline QRectF RectParam(const ByteReader& r)
{
    return rectBRTL(r, 0);
}

inline int UnsignedParam(const ByteReader& r)
{
    return r.u16(kParams);
}

inline int SignedParam(const ByteReader& r)
{
    return r.i16(kParams);
}

// An object table index.
inline std::uint32_t IndexParam(const ByteReader& r)
{
    return r.u16(kParams);
}
