// EMF records that draw: lines, polygons, shapes, paths, region and
// gradient fills.

#include "metafile/emfrecords.h"

#include <QLinearGradient>

namespace {

// More rectangles than this in one region are taken as their bounding box.
constexpr std::uint32_t kMaxRegionRects = 1000;

// Reads `count` points of 8 (or 4 when `small`) bytes; false when they do not fit.
bool readPoints(const ByteReader& r, std::size_t offset, std::uint64_t count, bool small, QPolygonF& out)
{
    const std::uint64_t size = count * (small ? 4 : 8);
    if (count > r.size() || !r.has(offset, static_cast<std::size_t>(size)))
        return false;
    out.resize(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i) {
        if (small)
            out[static_cast<qsizetype>(i)] = QPointF(r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2));
        else
            out[static_cast<qsizetype>(i)] = QPointF(r.i32(offset + 8 * i), r.i32(offset + 8 * i + 4));
    }
    return true;
}

QPainterPath pathOf(const std::vector<QRectF>& rects)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const QRectF& rect : rects)
        path.addRect(rect);
    return path;
}

// One shape of a GRADIENT_FILL record: a triangle (mode 2) filled with the
// mean of its corner colours, or a rectangle (modes 0 and 1) with a
// horizontal or vertical gradient. Vertices are 16 bytes from 36: position,
// then 16-bit red, green and blue.
void gradientShape(MetafileDC& dc, const ByteReader& r, std::size_t at, std::uint32_t mode,
                   std::uint64_t vertices)
{
    auto position = [&](std::uint32_t v) { return pointL(r, 36 + 16 * std::size_t{v}); };
    auto color = [&](std::uint32_t v) {
        const std::size_t c = 36 + 16 * std::size_t{v} + 8;
        return QColor(r.u16(c) >> 8, r.u16(c + 2) >> 8, r.u16(c + 4) >> 8);
    };
    if (mode == 2) {
        const std::uint32_t a = r.u32(at), b = r.u32(at + 4), c = r.u32(at + 8);
        if (a >= vertices || b >= vertices || c >= vertices)
            return;
        const QColor ca = color(a), cb = color(b), cc = color(c);
        const QColor mean((ca.red() + cb.red() + cc.red()) / 3, (ca.green() + cb.green() + cc.green()) / 3,
                          (ca.blue() + cb.blue() + cc.blue()) / 3);
        QPainterPath path;
        path.addPolygon(QPolygonF({position(a), position(b), position(c)}));
        path.closeSubpath();
        dc.FillLogical(path, QBrush(mean));
    } else if (mode == 0 || mode == 1) {
        const std::uint32_t a = r.u32(at), b = r.u32(at + 4);
        if (a >= vertices || b >= vertices)
            return;
        const QPointF p1 = position(a), p2 = position(b);
        QLinearGradient gradient(p1, mode == 0 ? QPointF(p2.x(), p1.y()) : QPointF(p1.x(), p2.y()));
        gradient.setColorAt(0, color(a));
        gradient.setColorAt(1, color(b));
        QPainterPath path;
        path.addRect(QRectF(p1, p2).normalized());
        dc.FillLogical(path, QBrush(gradient), true);
    }
}

} // namespace

// The rectangles of a RegionData object (32-byte header, then rectangles) of
// `size` bytes; its bounding box alone when it has too many or they do not fit.
std::optional<std::vector<QRectF>> readRegion(const ByteReader& r, std::size_t offset, std::size_t size)
{
    if (size < 32 || !r.has(offset, size))
        return std::nullopt;
    const std::uint32_t count = r.u32(offset + 8);
    if (count > kMaxRegionRects || 32 + static_cast<std::uint64_t>(count) * 16 > size)
        return std::vector<QRectF>{rectL(r, offset + 16).normalized()};
    std::vector<QRectF> rects;
    rects.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        rects.push_back(rectL(r, offset + 32 + 16 * static_cast<std::size_t>(i)).normalized());
    return rects;
}

namespace {

// The five point-list records, in 32-bit or 16-bit points: count at 24, points at 28.
bool poly(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    const bool small = type >= kEmrPolyBezier16;
    QPolygonF points;
    if (!readPoints(r, 28, r.u32(24), small, points))
        return false;
    switch (small ? type - kEmrPolyBezier16 + kEmrPolyBezier : type) {
    case kEmrPolyBezier:
        dc.PolyBezier(points);
        break;
    case kEmrPolygon:
        dc.Polygon(points);
        break;
    case kEmrPolyline:
        dc.Polyline(points);
        break;
    case kEmrPolyBezierTo:
        dc.PolyBezierTo(points);
        break;
    case kEmrPolylineTo:
        dc.PolylineTo(points);
        break;
    default:
        break;
    }
    return true;
}

// Polylines or polygons: their number at 24, the points in all at 28, then
// each one's count, then the points.
bool polyPoly(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    const bool small = type == kEmrPolyPolyline16 || type == kEmrPolyPolygon16;
    const std::uint64_t polygons = r.u32(24);
    const std::uint64_t total = r.u32(28);
    if (polygons > r.size() / 4 || !r.has(32, static_cast<std::size_t>(polygons * 4)))
        return false;
    QPolygonF points;
    if (!readPoints(r, 32 + static_cast<std::size_t>(polygons * 4), total, small, points))
        return false;
    std::vector<QPolygonF> shapes;
    shapes.reserve(static_cast<std::size_t>(polygons));
    std::uint64_t used = 0;
    for (std::size_t i = 0; i < polygons; ++i) {
        const std::uint64_t count = r.u32(32 + 4 * i);
        if (count > total - used)
            return false;
        shapes.emplace_back(points.mid(static_cast<qsizetype>(used), static_cast<qsizetype>(count)));
        used += count;
    }
    if (type == kEmrPolyPolygon || type == kEmrPolyPolygon16)
        dc.PolyPolygon(shapes);
    else
        dc.PolyPolyline(shapes);
    return true;
}

// Points with a type byte each, after the points.
bool polyDraw(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    const bool small = type == kEmrPolyDraw16;
    const std::uint64_t count = r.u32(24);
    QPolygonF points;
    if (!readPoints(r, 28, count, small, points))
        return false;
    const std::size_t typesAt = 28 + static_cast<std::size_t>(count) * (small ? 4 : 8);
    const std::span<const std::uint8_t> types = r.sub(typesAt, static_cast<std::size_t>(count));
    if (types.size() != count)
        return false;
    dc.PolyDraw(points, types);
    return true;
}

bool setPixelV(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.SetPixel(pointL(r, 8), ColorFromRef(r.u32(16)));
    return true;
}

bool roundRect(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.RoundRect(rectL(r, 8), QSizeF(r.i32(24), r.i32(28)));
    return true;
}

// Arcs, chords, pies and arcs that move the pen: box, start and end points.
bool arc(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    const MetafileDC::ArcKind kind = type == kEmrArc     ? MetafileDC::ArcKind::Arc
                                     : type == kEmrChord ? MetafileDC::ArcKind::Chord
                                     : type == kEmrPie   ? MetafileDC::ArcKind::Pie
                                                         : MetafileDC::ArcKind::ArcTo;
    dc.Arc(kind, rectL(r, 8), pointL(r, 24), pointL(r, 32));
    return true;
}

bool angleArc(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.AngleArc(pointL(r, 8), r.u32(16), r.f32(20), r.f32(24));
    return true;
}

// FILLRGN: bounds, size, brush index, region. A stock brush is selected
// briefly to learn its colour; an index without a brush fills nothing.
bool fillRgn(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const std::optional<std::vector<QRectF>> rects = readRegion(r, 32, r.u32(24));
    if (!rects)
        return false;
    const std::uint32_t index = r.u32(28);
    MetaBrush brush;
    if (index & 0x80000000u) {
        const MetaBrush saved = dc.state().brush;
        dc.SelectStockObject(index & 0x7FFFFFFFu);
        brush = dc.state().brush;
        dc.state().brush = saved;
    } else if (const MetaObject* object = dc.Object(index);
               object && std::holds_alternative<MetaBrush>(*object)) {
        brush = std::get<MetaBrush>(*object);
    } else {
        return true;
    }
    dc.FillWithBrush(pathOf(*rects), brush);
    return true;
}

// PAINTRGN: bounds, size, region; filled with the selected brush.
bool paintRgn(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const std::optional<std::vector<QRectF>> rects = readRegion(r, 28, r.u32(24));
    if (!rects)
        return false;
    dc.FillWithBrush(pathOf(*rects), dc.state().brush);
    return true;
}

// Vertex and shape counts at 24 and 28, the mode at 32, then the vertices and
// the shapes (12 bytes for triangles, 8 for rectangles).
bool gradientFill(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const std::uint64_t vertices = r.u32(24);
    const std::uint64_t shapes = r.u32(28);
    const std::uint32_t mode = r.u32(32);
    const std::uint64_t shapeSize = mode == 2 ? 12 : 8;
    if (vertices > r.size() || shapes > r.size() || !r.has(36, static_cast<std::size_t>(vertices * 16)) ||
        !r.has(36 + static_cast<std::size_t>(vertices * 16), static_cast<std::size_t>(shapes * shapeSize)))
        return false;
    const std::size_t shapesAt = 36 + static_cast<std::size_t>(vertices * 16);
    for (std::size_t i = 0; i < shapes && !dc.Stopped(); ++i)
        gradientShape(dc, r, shapesAt + i * shapeSize, mode, vertices);
    return true;
}

} // namespace

std::span<const RecordKind> EmfDrawingRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kEmrMoveToEx, 16, OneField<&MetafileDC::MoveTo, PointAt8>},
        {kEmrLineTo, 16, OneField<&MetafileDC::LineTo, PointAt8>},
        {kEmrPolyBezier, 28, poly},
        {kEmrPolygon, 28, poly},
        {kEmrPolyline, 28, poly},
        {kEmrPolyBezierTo, 28, poly},
        {kEmrPolylineTo, 28, poly},
        {kEmrPolyBezier16, 28, poly},
        {kEmrPolygon16, 28, poly},
        {kEmrPolyline16, 28, poly},
        {kEmrPolyBezierTo16, 28, poly},
        {kEmrPolylineTo16, 28, poly},
        {kEmrPolyPolyline, 32, polyPoly},
        {kEmrPolyPolygon, 32, polyPoly},
        {kEmrPolyPolyline16, 32, polyPoly},
        {kEmrPolyPolygon16, 32, polyPoly},
        {kEmrPolyDraw, 28, polyDraw},
        {kEmrPolyDraw16, 28, polyDraw},
        {kEmrSetPixelV, 20, setPixelV},
        {kEmrEllipse, 24, OneField<&MetafileDC::Ellipse, RectAt8>},
        {kEmrRectangle, 24, OneField<&MetafileDC::Rectangle, RectAt8>},
        {kEmrRoundRect, 32, roundRect},
        {kEmrArc, 40, arc},
        {kEmrChord, 40, arc},
        {kEmrPie, 40, arc},
        {kEmrArcTo, 40, arc},
        {kEmrAngleArc, 28, angleArc},
        {kEmrBeginPath, 0, NoField<&MetafileDC::BeginPath>},
        {kEmrEndPath, 0, NoField<&MetafileDC::EndPath>},
        {kEmrAbortPath, 0, NoField<&MetafileDC::AbortPath>},
        {kEmrCloseFigure, 0, NoField<&MetafileDC::CloseFigure>},
        {kEmrFillPath, 0, NoField<&MetafileDC::FillPath>},
        {kEmrStrokePath, 0, NoField<&MetafileDC::StrokePath>},
        {kEmrStrokeAndFillPath, 0, NoField<&MetafileDC::StrokeAndFillPath>},
        {kEmrFillRgn, 32, fillRgn},
        {kEmrPaintRgn, 28, paintRgn},
        {kEmrGradientFill, 36, gradientFill},
    };
    return kRecords;
}
