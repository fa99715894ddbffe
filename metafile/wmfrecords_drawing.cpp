// WMF records that draw: lines, polygons, shapes, region fills.

#include "metafile/wmfrecords.h"

namespace {

// `count` points of two 16-bit values (x, y) at `offset`; false when they do not fit.
bool readPoints(const ByteReader& r, std::size_t offset, std::size_t count, QPolygonF& out)
{
    if (count > r.size() || !r.has(offset, count * 4))
        return false;
    out.resize(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i)
        out[static_cast<qsizetype>(i)] = QPointF(r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2));
    return true;
}

// Fills the bounds of the region object at `regionIndex`, if it is one.
void fillRegionObject(MetafileDC& dc, std::uint16_t regionIndex, const MetaBrush& brush)
{
    const MetaObject* object = dc.Object(regionIndex);
    if (!object || !std::holds_alternative<MetaRegion>(*object))
        return;
    QPainterPath path;
    path.addRect(std::get<MetaRegion>(*object).bounds.normalized());
    dc.FillWithBrush(path, brush);
}

} // namespace

namespace {

// META_POLYLINE and META_POLYGON: the count, then the points.
bool poly(MetafileDC& dc, const ByteReader& r, std::uint32_t function)
{
    const int count = r.i16(kParams);
    QPolygonF points;
    if (count < 0 || !readPoints(r, kParams + 2, static_cast<std::size_t>(count), points))
        return false;
    if (function == kMetaPolygon)
        dc.Polygon(points);
    else
        dc.Polyline(points);
    return true;
}

// The number of polygons, each one's count, then all the points.
bool polyPolygon(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const std::size_t polygons = r.u16(kParams);
    if (!r.has(kParams + 2, polygons * 2))
        return false;
    std::size_t total = 0;
    for (std::size_t i = 0; i < polygons; ++i)
        total += r.u16(kParams + 2 + 2 * i);
    QPolygonF points;
    if (!readPoints(r, kParams + 2 + polygons * 2, total, points))
        return false;
    std::vector<QPolygonF> shapes;
    shapes.reserve(polygons);
    std::size_t used = 0;
    for (std::size_t i = 0; i < polygons; ++i) {
        const std::size_t count = r.u16(kParams + 2 + 2 * i);
        shapes.emplace_back(points.mid(static_cast<qsizetype>(used), static_cast<qsizetype>(count)));
        used += count;
    }
    dc.PolyPolygon(shapes);
    return true;
}

// Corner height and width, then the rectangle.
bool roundRect(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.RoundRect(rectBRTL(r, 2), QSizeF(param(r, 1), param(r, 0)));
    return true;
}

// META_ARC, META_PIE and META_CHORD: end (y, x), start (y, x), then the rectangle.
bool arc(MetafileDC& dc, const ByteReader& r, std::uint32_t function)
{
    const MetafileDC::ArcKind kind = function == kMetaArc   ? MetafileDC::ArcKind::Arc
                                     : function == kMetaPie ? MetafileDC::ArcKind::Pie
                                                            : MetafileDC::ArcKind::Chord;
    dc.Arc(kind, rectBRTL(r, 4), pointYX(r, 2), pointYX(r, 0));
    return true;
}

// The colour (32 bits), then the point.
bool setPixel(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.SetPixel(pointYX(r, 2), ColorFromRef(r.u32(kParams)));
    return true;
}

// The region's index, then the brush's; nothing without a brush.
bool fillRegion(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const MetaObject* object = dc.Object(r.u16(kParams + 2));
    if (object && std::holds_alternative<MetaBrush>(*object))
        fillRegionObject(dc, r.u16(kParams), std::get<MetaBrush>(*object));
    return true;
}

// The region's index; filled with the selected brush.
bool paintRegion(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    fillRegionObject(dc, r.u16(kParams), dc.state().brush);
    return true;
}

} // namespace

std::span<const RecordKind> WmfDrawingRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kMetaMoveTo, WithParams(2), OneField<&MetafileDC::MoveTo, PointParam>},
        {kMetaLineTo, WithParams(2), OneField<&MetafileDC::LineTo, PointParam>},
        {kMetaPolyline, WithParams(1), poly},
        {kMetaPolygon, WithParams(1), poly},
        {kMetaPolyPolygon, WithParams(1), polyPolygon},
        {kMetaRectangle, WithParams(4), OneField<&MetafileDC::Rectangle, RectParam>},
        {kMetaEllipse, WithParams(4), OneField<&MetafileDC::Ellipse, RectParam>},
        {kMetaRoundRect, WithParams(6), roundRect},
        {kMetaArc, WithParams(8), arc},
        {kMetaPie, WithParams(8), arc},
        {kMetaChord, WithParams(8), arc},
        {kMetaSetPixel, WithParams(4), setPixel},
        {kMetaFillRegion, WithParams(2), fillRegion},
        {kMetaPaintRegion, WithParams(1), paintRegion},
    };
    return kRecords;
}
