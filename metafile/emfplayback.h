#pragma once
// Playback of an enhanced metafile's records through the device context, for
// EmfPlayer: the record types, the readers of their fields and the playback
// class. emfplayback.cpp dispatches the records and plays those that map
// straight onto the device context; emfplayback_records.cpp plays the records
// with counts and payloads (shapes, objects, text, bitmaps, regions, gradients).

#include "codecs/bytereader.h"
#include "metafile/metafiledc.h"

#include <QPointF>
#include <QRectF>

#include <cstdint>
#include <optional>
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

class EmfPlayback {
public:
    explicit EmfPlayback(MetafileDC& dc) : m_dc(dc) {}
    // False when the record is malformed and playback must end.
    bool play(const ByteReader& r, std::uint32_t type);

private:
    bool poly(const ByteReader& r, std::uint32_t type);
    bool polyPoly(const ByteReader& r, std::uint32_t type);
    bool polyDraw(const ByteReader& r, bool small);
    bool text(const ByteReader& r, bool wide);
    bool smallText(const ByteReader& r);
    bool createFont(const ByteReader& r);
    bool createPen(const ByteReader& r);
    bool extCreatePen(const ByteReader& r);
    bool patternBrush(const ByteReader& r);
    bool bitBlt(const ByteReader& r, bool stretch);
    bool stretchDIBits(const ByteReader& r);
    bool setDIBitsToDevice(const ByteReader& r);
    bool gradientFill(const ByteReader& r);
    bool fillRegion(const ByteReader& r, bool withBrush);

    MetafileDC& m_dc;
};
