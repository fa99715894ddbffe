// The device context's clip region, in pixel rectangles as the recording
// system keeps it, bounded to the area around the destination.

#include "metafile/metafiledc.h"

#include "metafile/metafiledc_geometry.h"

#include <cmath>

namespace {

// Clip regions are built only this far around the destination (pixels), so
// their scan conversion stays small whatever the coordinates.
constexpr int kClipMargin = 4;

} // namespace

QRect MetafileDC::visibleBounds() const
{
    // An absent clip means the base clip. A clip that is present but empty is different: it gives
    // empty bounds, so nothing is visible.
    return (m_state.clip ? *m_state.clip : m_baseClip).boundingRect();
}

// The pixels whose centres lie in the rectangle, near the destination only.
QRegion MetafileDC::regionOf(const QRectF& destRect) const
{
    const QRectF r = destRect.normalized();
    const QRectF limit =
        QRectF(m_baseClip.boundingRect()).adjusted(-kClipMargin, -kClipMargin, kClipMargin, kClipMargin);
    // Cutting to the limit comes before the conversion to int below, so huge coordinates cannot
    // overflow it.
    const QRectF bounded = r.intersected(limit);
    if (!isFinite(r) || bounded.isEmpty())
        return {};
    // QRect's second corner is inclusive, hence the -1. Edges at 2.4 and 5.6 round to 2 and 6 and
    // give pixels 2 to 5, whose centres run from 2.5 to 5.5. Edges at 2.6 and 3.4 both round to 3
    // and give an empty region.
    return QRegion(QRect(
        QPoint(static_cast<int>(std::lround(bounded.left())), static_cast<int>(std::lround(bounded.top()))),
        QPoint(static_cast<int>(std::lround(bounded.right())) - 1,
               static_cast<int>(std::lround(bounded.bottom())) - 1)));
}

QRegion MetafileDC::regionOf(const QPainterPath& destPath) const
{
    const QRectF bounds = destPath.controlPointRect();
    if (!isFinite(bounds))
        return {};
    const QRectF limit =
        QRectF(m_baseClip.boundingRect()).adjusted(-kClipMargin, -kClipMargin, kClipMargin, kClipMargin);
    QPainterPath bounded = destPath;
    // The path intersection is costly, so it is done only when the path reaches beyond the limit.
    if (!limit.contains(bounds))
        bounded = destPath.intersected(rectPath(limit));
    const Qt::FillRule rule = destPath.fillRule();
    QRegion region;
    for (const QPolygonF& polygon : bounded.toFillPolygons()) {
        const QRegion part(polygon.toPolygon(), rule);
        // Pixels shared by two polygons cancel out under the odd-even rule and stay in under the
        // winding rule.
        region = rule == Qt::OddEvenFill ? region.xored(part) : region.united(part);
    }
    return region;
}

void MetafileDC::combineClip(const QRegion& region, int mode)
{
    // Without a clip of its own, the state starts from the base clip, so the first combination
    // already has something to work on.
    const QRegion current = m_state.clip ? *m_state.clip : m_baseClip;
    // Region operations take time in proportion to their rectangles.
    if (!Spend(current.rectCount() + region.rectCount() + 1))
        return;
    QRegion result;
    // The result must stay inside m_baseClip. AND and DIFF can only shrink the current region,
    // while OR, XOR and COPY could bring in pixels from outside and are therefore cut again. An
    // unknown mode leaves the clip as it was.
    switch (mode) {
    case kRgnAnd:
        result = current.intersected(region);
        break;
    case kRgnOr:
        result = current.united(region).intersected(m_baseClip);
        break;
    case kRgnXor:
        result = current.xored(region).intersected(m_baseClip);
        break;
    case kRgnDiff:
        result = current.subtracted(region);
        break;
    case kRgnCopy:
        result = region.intersected(m_baseClip);
        break;
    default:
        return;
    }
    m_state.clip = result;
    // The painter is not touched here. The flag makes applyClip hand over the new region before
    // the next drawing.
    m_clipDirty = true;
}

void MetafileDC::IntersectClipRect(const QRectF& rect)
{
    // mapRect returns the bounding box, which is exact only without rotation or shear. A 10 by 10
    // square turned by 45 degrees has a box of about 14.1 by 14.1, twice its area, so such cases
    // go through the polygon instead.
    if (const std::optional<QTransform> t = Transform())
        combineClip(t->isRotating() ? regionOf(t->map(rectPath(rect.normalized())))
                                    : regionOf(t->mapRect(rect)),
                    kRgnAnd);
}

void MetafileDC::ExcludeClipRect(const QRectF& rect)
{
    if (const std::optional<QTransform> t = Transform())
        combineClip(t->isRotating() ? regionOf(t->map(rectPath(rect.normalized())))
                                    : regionOf(t->mapRect(rect)),
                    kRgnDiff);
}

void MetafileDC::SelectDeviceClip(const std::optional<std::vector<QRectF>>& rects, int mode)
{
    // No list and an empty list differ. No list with COPY goes back to the base clip and with
    // other modes does nothing, while an empty list gives an empty region, which under COPY hides
    // everything.
    if (!rects) {
        if (mode == kRgnCopy)
            ResetClip();
        return;
    }
    if (!Spend(static_cast<double>(rects->size()) + 1))
        return;
    QRegion region;
    // These rectangles are in device units, so they go through m_deviceToDest and the page
    // transform plays no part.
    for (const QRectF& rect : *rects)
        region += regionOf(m_deviceToDest.mapRect(rect));
    combineClip(region, mode);
}

void MetafileDC::SelectLogicalClip(const QRectF& rect)
{
    // COPY replaces the clip instead of narrowing it. SelectObject comes here when the chosen
    // object is a region.
    if (const std::optional<QTransform> t = Transform())
        combineClip(t->isRotating() ? regionOf(t->map(rectPath(rect.normalized())))
                                    : regionOf(t->mapRect(rect)),
                    kRgnCopy);
}

void MetafileDC::ResetClip()
{
    // An empty optional, not an empty region, brings the base clip back into force.
    m_state.clip.reset();
    m_clipDirty = true;
}
