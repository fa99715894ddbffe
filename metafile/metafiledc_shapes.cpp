// The device context's lines and shapes: pens and brushes, lines, polygons,
// rectangles, ellipses and arcs, drawn at once or collected in the path
// bracket and then filled, stroked or made the clip.

#include "metafile/metafiledc.h"

#include "metafile/metafiledc_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// Builds lines, polygons, curves and arcs as paths in logical units and passes them to emitShape.
// That maps them to the destination and either paints them at once or, between BeginPath and
// EndPath, appends them to m_path. The methods that fill, stroke or clip to the path take it out
// of m_path, so each bracket can be used once. m_state.currentPosition stays in logical units,
// while m_path already holds mapped points. m_figureOpen tells whether the next shape that starts
// at the current position continues the last figure.
constexpr int kMaxPathElements = 1'000'000;
// Qt refuses pens of 32768 pixels and more; such a pen covers any picture anyway.
constexpr double kMaxPenWidth = 32767;
// A dashed line needing more dashes than this is drawn solid.
constexpr double kMaxDashes = 100000;

Qt::BrushStyle hatchStyle(std::uint32_t hatch)
{
    switch (hatch) {
    case 0:
        return Qt::HorPattern;
    case 1:
        return Qt::VerPattern;
    case 2:
        return Qt::FDiagPattern;
    case 3:
        return Qt::BDiagPattern;
    case 4:
        return Qt::CrossPattern;
    case 5:
        return Qt::DiagCrossPattern;
    default:
        return Qt::SolidPattern;
    }
}

// The binary raster operation of lines and fills, or nullopt when it leaves
// the destination alone (R2_NOP). R2_BLACK and R2_WHITE are drawn as colours.
std::optional<QPainter::CompositionMode> compositionForRop2(int rop2)
{
    // The code minus one is the truth table of the result, read with bit number 2 * source +
    // destination. Code 9 gives 8, so only bit 3 is set and both must be 1: AND. Code 7 gives 6,
    // so bits 1 and 2 are set: XOR.
    switch (rop2) {
    case 2:
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case 3:
        return QPainter::RasterOp_NotSourceAndDestination;
    case 4:
        return QPainter::RasterOp_NotSource;
    case 5:
        return QPainter::RasterOp_SourceAndNotDestination;
    case 6:
        return QPainter::RasterOp_NotDestination;
    case 7:
        return QPainter::RasterOp_SourceXorDestination;
    case 8:
        return QPainter::RasterOp_NotSourceOrNotDestination;
    case 9:
        return QPainter::RasterOp_SourceAndDestination;
    case 10:
        return QPainter::RasterOp_NotSourceXorDestination;
    case 11:
        return std::nullopt;
    case 12:
        return QPainter::RasterOp_NotSourceOrDestination;
    case 14:
        return QPainter::RasterOp_SourceOrNotDestination;
    case 15:
        return QPainter::RasterOp_SourceOrDestination;
    default: // 1 black, 13 copy, 16 white
        return QPainter::CompositionMode_SourceOver;
    }
}

} // namespace

Qt::FillRule MetafileDC::fillRule() const
{
    // Mode 2 is the winding rule. A five-pointed star drawn in one stroke keeps its middle empty
    // under odd-even and has it filled under winding.
    return m_state.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill;
}

void MetafileDC::applyClip()
{
    if (!m_clipDirty)
        return;
    // The painter reads a clip region in its current transform, so m_base must be set first.
    // Callers set the transform they draw with after this call.
    m_painter.setTransform(m_base);
    m_painter.setClipRegion(m_state.clip ? *m_state.clip : m_baseClip);
    m_clipDirty = false;
}

bool MetafileDC::makeBrush(const MetaBrush& source, QBrush& brush) const
{
    switch (source.style) {
    case kBsNull:
        // False means that nothing is to be filled, and brush is left as it was.
        return false;
    case kBsHatched:
        brush = QBrush(source.color, hatchStyle(source.hatch));
        return true;
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt:
        // A pattern brush without a picture falls back to its plain colour.
        brush = source.pattern.isNull() ? QBrush(source.color) : QBrush(source.pattern);
        return true;
    default:
        brush = QBrush(source.color);
        return true;
    }
}

QPen MetafileDC::makePen(const QTransform& transform, const QPainterPath& destPath) const
{
    const MetaPen& p = m_state.pen;
    // The root of the determinant is an average scale for mappings that stretch unevenly. Scales
    // of 2 and 8 give sqrt(16) = 4, so a pen of width 3 becomes 12 wide in all directions.
    const double scale = std::sqrt(std::abs(transform.determinant()));
    double width = p.cosmetic ? 0 : std::min(std::abs(p.width) * scale, kMaxPenWidth);
    // Written as a negated comparison so that a NaN width also ends up as a hairline.
    if (!(width >= 1))
        width = 0; // GDI draws thinner lines one pixel wide
    QPen pen(p.color);
    pen.setWidthF(width);
    switch (p.style & kPsEndCapMask) {
    case kPsEndCapSquare:
        pen.setCapStyle(Qt::SquareCap);
        break;
    case kPsEndCapFlat:
        pen.setCapStyle(Qt::FlatCap);
        break;
    default:
        pen.setCapStyle(Qt::RoundCap);
        break;
    }
    switch (p.style & kPsJoinMask) {
    case kPsJoinBevel:
        pen.setJoinStyle(Qt::BevelJoin);
        break;
    case kPsJoinMiter:
        pen.setJoinStyle(Qt::MiterJoin);
        break;
    default:
        pen.setJoinStyle(Qt::RoundJoin);
        break;
    }

    // Dash patterns in units of the pen width (pixels for hairlines).
    const bool hairline = width == 0;
    QList<qreal> dashes;
    switch (p.style & kPsStyleMask) {
    case kPsDash:
        dashes = hairline ? QList<qreal>{18, 6} : QList<qreal>{3, 1};
        break;
    case kPsDot:
        dashes = hairline ? QList<qreal>{3, 3} : QList<qreal>{1, 1};
        break;
    case kPsDashDot:
        dashes = hairline ? QList<qreal>{9, 6, 3, 6} : QList<qreal>{3, 1, 1, 1};
        break;
    case kPsDashDotDot:
        dashes = hairline ? QList<qreal>{9, 3, 3, 3, 3, 3} : QList<qreal>{3, 1, 1, 1, 1, 1};
        break;
    case kPsAlternate:
        dashes = {1, 1};
        break;
    case kPsUserStyle:
        for (double entry : p.userDashes) {
            // Qt multiplies dash lengths by the pen width, so they are divided by it here. An
            // entry of 12 at scale 2 is 24 pixels long, and with a pen 8 wide it is stored as 3.
            const double length = p.cosmetic ? std::abs(entry) : std::abs(entry) * scale;
            dashes.append(hairline ? length : length / width);
        }
        break;
    default:
        break;
    }
    if (!dashes.isEmpty()) {
        // Qt needs an even number of entries. Doubling {5, 2, 3} gives {5, 2, 3, 5, 2, 3}, where
        // dashes and gaps change places in the second half.
        if (dashes.size() % 2)
            dashes.append(QList<qreal>(dashes));
        double period = 0;
        for (qreal& d : dashes) {
            // Replacing non-finite entries and clamping to at least 0.1 keeps the period above
            // zero for the division below.
            if (!std::isfinite(d))
                d = 1;
            d = std::clamp<qreal>(d, 0.1, 1e6);
            period += d;
        }
        // A path 3000 long with a pen 5 wide and dashes {3, 1} has a period of 4 * 5 = 20 pixels
        // and so 150 repetitions. At kMaxDashes or more the pattern is not set and the pen stays
        // solid.
        const double repetitions = destPath.length() / (period * (hairline ? 1 : width));
        if (repetitions < kMaxDashes) {
            pen.setDashPattern(dashes);
            if (pen.capStyle() == Qt::RoundCap || pen.capStyle() == Qt::SquareCap)
                pen.setCapStyle(Qt::FlatCap); // caps would swallow the gaps
        }
    }
    return pen;
}

void MetafileDC::paintPath(const QPainterPath& destPath, bool fill, bool stroke, const QTransform& transform)
{
    const QRectF bounds = destPath.controlPointRect();
    if (!isFinite(bounds))
        return;
    QBrush brush;
    // A null brush counts as no fill, so a shape may still get its outline alone.
    const bool hasBrush = fill && makeBrush(m_state.brush, brush);
    const bool hasPen = stroke && (m_state.pen.style & kPsStyleMask) != kPsNull;
    const std::optional<QPainter::CompositionMode> mode = compositionForRop2(m_state.rop2);
    if ((!hasBrush && !hasPen) || !mode)
        return;
    const QPen pen = hasPen ? makePen(transform, destPath) : QPen();
    // A width of -1 says there is no outline, while 0 is a real pen one pixel wide. The style is
    // read from the finished pen, because makePen may have given up the dashes.
    if (!spendPixels(
            rasterCost(destPath, hasBrush, hasPen ? pen.widthF() : -1, pen.style() != Qt::SolidLine)))
        return;
    applyClip();
    m_painter.setTransform(m_base);
    m_painter.setCompositionMode(*mode);
    // R2_BLACK and R2_WHITE draw their colour whatever the pen and brush.
    const std::optional<QColor> fixed = m_state.rop2 == 1    ? std::optional<QColor>(Qt::black)
                                        : m_state.rop2 == 16 ? std::optional<QColor>(Qt::white)
                                                             : std::nullopt;
    if (hasBrush) {
        if (fixed) {
            m_painter.fillPath(destPath, *fixed);
        } else {
            if (m_state.brush.style == kBsHatched && m_state.bkMode == 2)
                m_painter.fillPath(destPath, m_state.bkColor);
            m_painter.fillPath(destPath, brush);
        }
    }
    if (hasPen) {
        // The outline follows the fill, so the inner half of a wide pen lies on top of it.
        QPen outline = pen;
        if (fixed)
            outline.setColor(*fixed);
        m_painter.strokePath(destPath, outline);
    }
    // Other drawing methods, such as SetPixel, rely on finding SourceOver set.
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MetafileDC::emitShape(const QPainterPath& logical, Figure figure)
{
    if (!Spend(logical.elementCount() + 1))
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    QPainterPath mapped = t->map(logical);
    if (m_inPath) {
        // A shape that would take the path over the limit is left out whole, and the path
        // collected so far stays usable.
        if (m_path.elementCount() + mapped.elementCount() > kMaxPathElements)
            return;
        // connectPath goes on with the open figure instead of starting a new one. Successive
        // LineTo calls thus form a single figure with proper joins, which CloseFigure can close.
        if (figure == Figure::FromCurrent && m_figureOpen)
            m_path.connectPath(mapped);
        else
            m_path.addPath(mapped);
        m_figureOpen = figure != Figure::Closed;
        return;
    }
    // The rule matters here only for direct painting. For a bracket it is read when the path is
    // filled or made the clip.
    mapped.setFillRule(fillRule());
    // Only closed shapes are filled, and open ones get just the outline. The transform goes along
    // for scaling the pen, as the points are already mapped.
    paintPath(mapped, figure == Figure::Closed, true, *t);
}

void MetafileDC::MoveTo(QPointF point)
{
    m_state.currentPosition = point;
    // The next line must start a new figure at this point instead of being joined to the previous
    // one.
    m_figureOpen = false;
}

void MetafileDC::LineTo(QPointF point)
{
    // The path takes the old position before it is overwritten. The position then moves on even if
    // emitShape draws nothing, so later lines still start in the right place.
    QPainterPath path(m_state.currentPosition);
    path.lineTo(point);
    m_state.currentPosition = point;
    emitShape(path, Figure::FromCurrent);
}

void MetafileDC::Polyline(const QPolygonF& points)
{
    if (points.size() < 2)
        return;
    QPainterPath path(points.front());
    // Polyline uses only its own points and leaves the current position alone, unlike PolylineTo.
    for (qsizetype i = 1; i < points.size(); ++i)
        path.lineTo(points[i]);
    emitShape(path, Figure::Open);
}

void MetafileDC::PolylineTo(const QPolygonF& points)
{
    if (points.isEmpty())
        return;
    QPainterPath path(m_state.currentPosition);
    for (const QPointF& p : points)
        path.lineTo(p);
    m_state.currentPosition = points.back();
    emitShape(path, Figure::FromCurrent);
}

void MetafileDC::PolyBezier(const QPolygonF& points)
{
    if (points.size() < 4)
        return;
    QPainterPath path(points.front());
    // One start point is followed by three points for each curve. Seven points give curves at i =
    // 1 and i = 4, and with nine the last two are ignored.
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    emitShape(path, Figure::Open);
}

void MetafileDC::PolyBezierTo(const QPolygonF& points)
{
    if (points.size() < 3)
        return;
    QPainterPath path(m_state.currentPosition);
    // The current position serves as the start point, so the curves begin at index 0 and six
    // points make two of them. The position ends at the last whole curve, not at leftover points.
    for (qsizetype i = 0; i + 2 < points.size(); i += 3) {
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
        m_state.currentPosition = points[i + 2];
    }
    emitShape(path, Figure::FromCurrent);
}

void MetafileDC::Polygon(const QPolygonF& points)
{
    if (points.size() < 2)
        return;
    QPainterPath path;
    path.addPolygon(points);
    // Closing adds the side from the last point back to the first and gives that corner a join
    // instead of two line ends.
    path.closeSubpath();
    emitShape(path, Figure::Closed);
}

void MetafileDC::PolyPolygon(const std::vector<QPolygonF>& polygons)
{
    // All polygons share one path so that the fill rule works across them. Under odd-even, a ring
    // inside another becomes a hole, which separate painting would fill.
    QPainterPath path;
    for (const QPolygonF& polygon : polygons) {
        if (polygon.size() < 2)
            continue;
        path.addPolygon(polygon);
        path.closeSubpath();
    }
    if (!path.isEmpty())
        emitShape(path, Figure::Closed);
}

void MetafileDC::PolyPolyline(const std::vector<QPolygonF>& lines)
{
    QPainterPath path;
    for (const QPolygonF& line : lines) {
        if (line.size() < 2)
            continue;
        // Each line becomes a subpath of its own and is not closed, so no stroke links one line to
        // the next.
        path.addPolygon(line);
    }
    if (!path.isEmpty())
        emitShape(path, Figure::Open);
}

void MetafileDC::PolyDraw(const QPolygonF& points, std::span<const std::uint8_t> types)
{
    // The two arrays may differ in length, and only entries that have both a point and a type are
    // used.
    const qsizetype count = std::min<qsizetype>(points.size(), static_cast<qsizetype>(types.size()));
    QPainterPath path(m_state.currentPosition);
    for (qsizetype i = 0; i < count; ++i) {
        // The lowest bit is a flag to close the figure and is masked off here. A value of 3 is
        // therefore a line (2) that also closes.
        const auto type = static_cast<std::uint8_t>(types[i] & ~1u);
        if (type == 6) {
            path.moveTo(points[i]);
        } else if (type == 2) {
            path.lineTo(points[i]);
        } else if (type == 4 && i + 2 < count) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            // The step moves i to the curve's end point, so the lines below take the position and
            // the close flag from that entry. The loop's own ++i then goes on to the next one.
            i += 2;
        } else {
            // An unknown type or a curve with too few points ends the reading, and what was built
            // before it is still drawn.
            break;
        }
        m_state.currentPosition = points[i];
        if (types[i] & 1)
            path.closeSubpath();
    }
    emitShape(path, Figure::FromCurrent);
}

void MetafileDC::Rectangle(const QRectF& box)
{
    emitShape(rectPath(box.normalized()), Figure::Closed);
}

void MetafileDC::RoundRect(const QRectF& box, QSizeF corner)
{
    QPainterPath path;
    // corner holds the full width and height of the corner ellipse, while Qt wants radii: 20 by 10
    // gives 10 and 5.
    path.addRoundedRect(box.normalized(), std::abs(corner.width()) / 2, std::abs(corner.height()) / 2);
    emitShape(path, Figure::Closed);
}

void MetafileDC::Ellipse(const QRectF& box)
{
    QPainterPath path;
    path.addEllipse(box.normalized());
    emitShape(path, Figure::Closed);
}

QPainterPath MetafileDC::arcPath(ArcKind kind, const QRectF& box, QPointF start, QPointF end,
                                 bool flipped) const
{
    const QRectF r = box.normalized();
    // An empty box has no ellipse, and its radii would be zero divisors below.
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    // Offsets from the centre are divided by the radii, which turns the ellipse into a circle
    // before the angle is taken. In a box 200 by 100 at the origin, the centre is (100, 50) and
    // the point (200, 0) gives atan2(1, 1), or 45 degrees, although the line to it rises by only
    // about 27.
    const QPointF c = r.center();
    const double rx = r.width() / 2;
    const double ry = r.height() / 2;
    // Angles of the radial lines through the two points, in the ellipse's own
    // parameter (what QPainterPath::arcTo takes), counter-clockwise on a y-down
    // page.
    const double a1 =
        std::atan2(-(start.y() - c.y()) / ry, (start.x() - c.x()) / rx) * 180 / std::numbers::pi;
    const double a2 = std::atan2(-(end.y() - c.y()) / ry, (end.x() - c.x()) / rx) * 180 / std::numbers::pi;
    if (!std::isfinite(a1) || !std::isfinite(a2))
        return {};
    // The direction holds on the device: a mirroring mapping reverses it here.
    const bool clockwise = m_state.arcClockwise != flipped;
    // The sweep gets the sign of the direction and is never zero. From 90 to -90 the difference is
    // -180, which stays for clockwise and becomes 180 otherwise. Equal angles give a full turn of
    // 360 or -360.
    double sweep = std::fmod(a2 - a1, 360.0);
    if (clockwise) {
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    const double rad = a1 * std::numbers::pi / 180;
    // arcTo draws a line from the path's current point to the start of the arc. Moving to first
    // beforehand keeps that line out of arcs and chords.
    const QPointF first(c.x() + rx * std::cos(rad), c.y() - ry * std::sin(rad));

    QPainterPath path;
    switch (kind) {
    case ArcKind::Arc:
        path.moveTo(first);
        path.arcTo(r, a1, sweep);
        break;
    case ArcKind::ArcTo:
        path.moveTo(m_state.currentPosition);
        // This line from the current position to the start of the arc is wanted, as ArcTo
        // continues the figure.
        path.lineTo(first);
        path.arcTo(r, a1, sweep);
        break;
    case ArcKind::Chord:
        path.moveTo(first);
        path.arcTo(r, a1, sweep);
        path.closeSubpath();
        break;
    case ArcKind::Pie:
        // Starting at the centre lets arcTo draw the first radius, and closing the figure draws
        // the second.
        path.moveTo(c);
        path.arcTo(r, a1, sweep);
        path.closeSubpath();
        break;
    }
    return path;
}

void MetafileDC::Arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end)
{
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    // A negative determinant means that the mapping mirrors, as a page with y pointing up does on
    // a y-down destination.
    const QPainterPath path = arcPath(kind, box, start, end, t->determinant() < 0);
    if (path.isEmpty())
        return;
    switch (kind) {
    case ArcKind::Arc:
        emitShape(path, Figure::Open);
        break;
    case ArcKind::ArcTo:
        // arcPath reads the old position for the connecting line, so the position may change only
        // after the path is built.
        m_state.currentPosition = path.currentPosition();
        emitShape(path, Figure::FromCurrent);
        break;
    case ArcKind::Chord:
    case ArcKind::Pie:
        emitShape(path, Figure::Closed);
        break;
    }
}

void MetafileDC::AngleArc(QPointF center, double radius, double startDegrees, double sweepDegrees)
{
    if (!std::isfinite(radius) || !std::isfinite(startDegrees) || !std::isfinite(sweepDegrees))
        return;
    // Ten turns either way are enough for any visible result and bound the number of curves in the
    // path.
    sweepDegrees = std::clamp(sweepDegrees, -3600.0, 3600.0);
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    const double rad = startDegrees * std::numbers::pi / 180;
    QPainterPath path(m_state.currentPosition);
    // Angles count counter-clockwise while y grows downward, hence the minus. With centre (50,
    // 50), radius 10 and a start of 90 degrees, the line goes to (50, 40).
    path.lineTo(center.x() + radius * std::cos(rad), center.y() - radius * std::sin(rad));
    path.arcTo(box, startDegrees, sweepDegrees);
    m_state.currentPosition = path.currentPosition();
    emitShape(path, Figure::FromCurrent);
}

// ---------------------------------------------------------------- paths

void MetafileDC::BeginPath()
{
    m_inPath = true;
    m_figureOpen = false;
    // Any path left from an earlier bracket is dropped, used or not.
    m_path = QPainterPath();
}

void MetafileDC::EndPath()
{
    // m_path is kept, since the fill, stroke and clip methods take it after the bracket has ended.
    m_inPath = false;
}

void MetafileDC::AbortPath()
{
    m_inPath = false;
    m_path = QPainterPath();
}

void MetafileDC::CloseFigure()
{
    if (!m_inPath)
        return;
    m_path.closeSubpath();
    // A line that follows starts a new figure from the current position, which closing does not
    // move.
    m_figureOpen = false;
}

void MetafileDC::FillPath()
{
    m_inPath = false;
    // The path is taken out before the transform is checked, so it is used up even when nothing
    // can be painted.
    QPainterPath path = std::exchange(m_path, QPainterPath());
    path.setFillRule(fillRule());
    if (const std::optional<QTransform> t = Transform())
        paintPath(path, true, false, *t);
}

void MetafileDC::StrokePath()
{
    m_inPath = false;
    const QPainterPath path = std::exchange(m_path, QPainterPath());
    // The points were mapped as they were added, so the present transform only scales the pen. A
    // scale change since then alters the line width but not the shape.
    if (const std::optional<QTransform> t = Transform())
        paintPath(path, false, true, *t);
}

void MetafileDC::StrokeAndFillPath()
{
    m_inPath = false;
    QPainterPath path = std::exchange(m_path, QPainterPath());
    path.setFillRule(fillRule());
    // One paintPath call does both, so fill and outline share one cost check and are drawn or
    // skipped together.
    if (const std::optional<QTransform> t = Transform())
        paintPath(path, true, true, *t);
}

void MetafileDC::SelectClipPath(int mode)
{
    m_inPath = false;
    QPainterPath path = std::exchange(m_path, QPainterPath());
    path.setFillRule(fillRule());
    // The path is already in destination coordinates and needs no transform here. Its elements are
    // paid for before the scan conversion, and combineClip then charges for the rectangles that
    // result.
    if (Spend(path.elementCount() + 1))
        combineClip(regionOf(path), mode);
}
