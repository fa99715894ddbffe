// The device context's raster operations: bitmaps, pattern blits, single
// pixels and brush fills of areas.

#include "metafile/metafiledc.h"

#include "metafile/metafiledc_geometry.h"

#include <cmath>

namespace {

// Draws images, pattern fills and single pixels with the painter, turning ternary raster codes
// into composition modes. The drawing methods do nothing while a path bracket is open, and they
// stop when the page transform is missing or a spend call refuses the cost. Only after those
// checks do they apply the clip, set the painter's transform and draw. The two blits put the
// composition mode back to SourceOver, because SetPixel and FillLogical draw without choosing one.
// FillWithBrush builds its brush and hands each layer to FillLogical.
QPainter::CompositionMode compositionFor(std::uint32_t rop)
{
    switch (rop) {
    case 0x008800C6: // SRCAND
        return QPainter::RasterOp_SourceAndDestination;
    case 0x00EE0086: // SRCPAINT
        return QPainter::RasterOp_SourceOrDestination;
    case 0x00660046: // SRCINVERT
        return QPainter::RasterOp_SourceXorDestination;
    case 0x00330008: // NOTSRCCOPY
        return QPainter::RasterOp_NotSource;
    case 0x00440328: // SRCERASE
        return QPainter::RasterOp_SourceAndNotDestination;
    case 0x001100A6: // NOTSRCERASE
        return QPainter::RasterOp_NotSourceAndNotDestination;
    case 0x00BB0226: // MERGEPAINT
        return QPainter::RasterOp_NotSourceOrDestination;
    default: // SRCCOPY and the rest
        return QPainter::CompositionMode_SourceOver;
    }
}

constexpr std::uint32_t kRopNop = 0x00AA0029;
constexpr std::uint32_t kRopBlackness = 0x00000042;
constexpr std::uint32_t kRopWhiteness = 0x00FF0062;
constexpr std::uint32_t kRopDstInvert = 0x00550009;
constexpr std::uint32_t kRopPatInvert = 0x005A0049;

} // namespace

void MetafileDC::StretchBlt(const QRectF& target, const QImage& image, const QRectF& source,
                            std::uint32_t rop)
{
    if (m_inPath || m_stopped || image.isNull() || rop == kRopNop)
        return;
    // The source sizes are tested as !(x > 0) so that NaN is refused too. Target sizes may be
    // negative, which mirrors the image.
    if (!(source.width() > 0) || !(source.height() > 0) || target.width() == 0 || target.height() == 0)
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    // The factors apply from left to right: source corner to the origin, scale, move to the
    // target, then the page transform. With a source 10 wide at x = 5 and a target 20 wide at x =
    // 100, source x = 10 becomes 5, then 10, then 110 before *t.
    const QTransform place =
        QTransform::fromTranslate(-source.x(), -source.y()) *
        QTransform::fromScale(target.width() / source.width(), target.height() / source.height()) *
        QTransform::fromTranslate(target.x(), target.y()) * *t;
    // A zero determinant means the image would collapse to a line or a point.
    if (!isFinite(place) || place.determinant() == 0)
        return;
    if (!spendArea(place.mapRect(source)))
        return;
    applyClip();
    // m_base comes last because place ends in destination coordinates, the same ones the clip
    // uses.
    m_painter.setTransform(place * m_base);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, m_state.smoothStretch);
    m_painter.setCompositionMode(compositionFor(rop));
    m_painter.drawImage(source, image, source);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MetafileDC::PatBlt(const QRectF& target, std::uint32_t rop)
{
    if (m_inPath || rop == kRopNop || !Spend(1))
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    // The box is mapped as a path, not as a rectangle, so under a rotation it stays a slanted box
    // instead of growing to its bounds.
    const QPainterPath box = t->map(rectPath(target.normalized()));
    QBrush brush;
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (rop) {
    case kRopBlackness:
        brush = QBrush(Qt::black);
        break;
    case kRopWhiteness:
        brush = QBrush(Qt::white);
        break;
    case kRopDstInvert:
        // XOR with white flips every colour bit: a channel of 0x30 becomes 0xCF, and a second call
        // restores it.
        brush = QBrush(Qt::white);
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case kRopPatInvert:
        if (!makeBrush(m_state.brush, brush))
            return;
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    default: // PATCOPY and patterns combined otherwise
        // A null brush makes makeBrush return false, and the blit then leaves the destination as
        // it is.
        if (!makeBrush(m_state.brush, brush))
            return;
        break;
    }
    if (!spendArea(box.controlPointRect()))
        return;
    applyClip();
    m_painter.setTransform(m_base);
    m_painter.setCompositionMode(mode);
    m_painter.fillPath(box, brush);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MetafileDC::SetPixel(QPointF point, const QColor& color)
{
    if (m_inPath || !Spend(1))
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    const QPointF at = t->map(point);
    // Rounding down picks the pixel that holds the mapped point, below zero as well: (3.7, -0.2)
    // gives the pixel at (3, -1). The size stays 1 by 1 whatever the page scale.
    const QRectF pixel(std::floor(at.x()), std::floor(at.y()), 1, 1);
    if (!isFinite(pixel) || !spendArea(pixel))
        return;
    applyClip();
    m_painter.setTransform(m_base);
    m_painter.fillRect(pixel, color);
}

void MetafileDC::FillLogical(const QPainterPath& logicalPath, QBrush brush, bool brushInLogicalUnits)
{
    if (m_inPath || !Spend(logicalPath.elementCount() + 1))
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    QPainterPath mapped = t->map(logicalPath);
    mapped.setFillRule(logicalPath.fillRule());
    // The -1 stands where paintPath passes a pen width and means that nothing is stroked.
    if (!isFinite(mapped.controlPointRect()) || !spendPixels(rasterCost(mapped, true, -1, false)))
        return;
    // The brush was passed by value, so the caller's copy keeps its own transform. Without this
    // step the pattern would not follow the page's scale and rotation.
    if (brushInLogicalUnits)
        brush.setTransform(brush.transform() * *t);
    applyClip();
    m_painter.setTransform(m_base);
    m_painter.fillPath(mapped, brush);
}

void MetafileDC::FillWithBrush(const QPainterPath& logicalPath, const MetaBrush& source)
{
    QBrush brush;
    if (!makeBrush(source, brush))
        return;
    // Hatch lines leave gaps. In background mode 2 these show the background colour, so it has to
    // be laid down before the hatch.
    if (source.style == kBsHatched && m_state.bkMode == 2)
        FillLogical(logicalPath, QBrush(m_state.bkColor));
    FillLogical(logicalPath, brush);
}
