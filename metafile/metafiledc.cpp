// The device context: construction, the work budget, the mapping from logical
// units to the painter and the saved states.

#include "metafile/metafiledc.h"

#include "metafile/metafiledc_geometry.h"

#include <algorithm>
#include <cmath>

namespace {

// Points, path elements and characters one playback may process.
constexpr double kWorkBudget = 20'000'000;
// Rasterizing work one playback may cause, estimated in nanoseconds of a
// plain desktop processor: thousands of full-size layers, yet seconds at most.
constexpr double kPixelBudget = 3e9;
// Estimated costs: per path element, per pixel filled or copied, per scanline
// an edge crosses, per pixel of stroke length and per pixel a stroke covers.
constexpr double kElementCost = 100;
constexpr double kFillCost = 0.5;
constexpr double kCrossingCost = 10;
constexpr double kLineCost = 6;
constexpr double kStrokeAreaCost = 0.1;
constexpr double kDashFactor = 4;
// Estimated cost of decoding one pixel of a bitmap record (1 bit per pixel,
// the slowest per pixel, into 32 bits).
constexpr double kDecodeCost = 3;
constexpr std::size_t kMaxSavedStates = 10000;

} // namespace

MetafileDC::MetafileDC(QPainter& painter, const QRectF& dest, const QTransform& deviceToDest,
                       QSizeF unitsPerMm)
    : m_painter(painter), m_dest(dest), m_base(painter.transform()), m_deviceToDest(deviceToDest),
      m_unitsPerMm(unitsPerMm), m_budget(kWorkBudget), m_pixelBudget(kPixelBudget)
{
    m_painter.save();
    m_baseClip = QRegion(dest.toAlignedRect());
    if (m_painter.hasClipping())
        m_baseClip &= m_painter.clipRegion();
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_painter.setBackgroundMode(Qt::TransparentMode);
    m_objects.reserve(64);
}

MetafileDC::~MetafileDC()
{
    m_painter.restore();
}

bool MetafileDC::Spend(double units)
{
    if (m_stopped)
        return false;
    m_budget -= units;
    if (m_budget < 0)
        m_stopped = true;
    return !m_stopped;
}

bool MetafileDC::spendPixels(double units)
{
    if (m_stopped)
        return false;
    m_pixelBudget -= units;
    if (!(m_pixelBudget >= 0))
        m_stopped = true;
    return !m_stopped;
}

bool MetafileDC::SpendBitmapDecoding(std::int64_t pixels)
{
    if (pixels > kMaxDecodedPixels - m_decodedPixels)
        return false;
    m_decodedPixels += pixels;
    return spendPixels(static_cast<double>(pixels) * kDecodeCost);
}

bool MetafileDC::KeepPattern(std::int64_t pixels)
{
    if (pixels > kMaxPatternPixels - m_patternPixels)
        return false;
    m_patternPixels += pixels;
    return true;
}

bool MetafileDC::spendArea(const QRectF& destBounds)
{
    const QRectF visible = destBounds.normalized().intersected(m_dest);
    return spendPixels(visible.width() * visible.height() + kElementCost);
}

// Estimated work of filling and stroking a path: the visible area of its
// bounds, the scanlines its edges cross, and the pixels a stroke covers,
// all within the visible area (edges far outside cost their element only).
double MetafileDC::rasterCost(const QPainterPath& destPath, bool fill, double strokeWidth, bool dashed) const
{
    const QRectF visible = QRectF(visibleBounds());
    const int count = destPath.elementCount();
    double crossings = 0;
    double length = 0;
    QPointF previous;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = destPath.elementAt(i);
        const QPointF p(std::clamp(e.x, visible.left(), visible.right()),
                        std::clamp(e.y, visible.top(), visible.bottom()));
        if (!e.isMoveTo()) {
            const double dy = std::abs(p.y() - previous.y());
            crossings += dy;
            length += std::abs(p.x() - previous.x()) + dy;
        }
        previous = p;
    }
    double cost = count * kElementCost;
    if (fill) {
        const QRectF area = destPath.controlPointRect().intersected(visible);
        cost += area.width() * area.height() * kFillCost + crossings * kCrossingCost;
    }
    if (strokeWidth >= 0)
        cost += length * (kLineCost + strokeWidth * kStrokeAreaCost) * (dashed ? kDashFactor : 1);
    return cost;
}

// ---------------------------------------------------------------- mapping

QTransform MetafileDC::pageToDevice() const
{
    const auto& s = m_state;
    double sx = 1;
    double sy = 1;
    // Units per millimetre of the fixed modes; y grows upwards in all of them.
    auto metric = [&](double mmPerUnit) {
        sx = mmPerUnit * m_unitsPerMm.width();
        sy = -mmPerUnit * m_unitsPerMm.height();
    };
    switch (s.mapMode) {
    case kMmLoMetric:
        metric(0.1);
        break;
    case kMmHiMetric:
        metric(0.01);
        break;
    case kMmLoEnglish:
        metric(0.254);
        break;
    case kMmHiEnglish:
        metric(0.0254);
        break;
    case kMmTwips:
        metric(25.4 / 1440);
        break;
    case kMmIsotropic: {
        sx = s.viewportExt.x() / s.windowExt.x();
        sy = s.viewportExt.y() / s.windowExt.y();
        const double scale = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(scale, sx);
        sy = std::copysign(scale, sy);
        break;
    }
    case kMmAnisotropic:
        sx = s.viewportExt.x() / s.windowExt.x();
        sy = s.viewportExt.y() / s.windowExt.y();
        break;
    default:
        break;
    }
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                      s.viewportOrg.y() - s.windowOrg.y() * sy);
}

std::optional<QTransform> MetafileDC::Transform() const
{
    const QTransform t = m_state.world * pageToDevice() * m_deviceToDest;
    const double det = t.determinant();
    if (!isFinite(t) || !std::isfinite(det) || det == 0)
        return std::nullopt;
    return t;
}

void MetafileDC::SetMapMode(int mode)
{
    if (mode < kMmText || mode > kMmAnisotropic)
        return;
    const bool scalable = mode == kMmIsotropic || mode == kMmAnisotropic;
    const bool wasScalable = m_state.mapMode == kMmIsotropic || m_state.mapMode == kMmAnisotropic;
    if (scalable && !wasScalable) {
        // The extents start out as the previous mode's scale, so a file that
        // sets only one of them keeps the other's meaning.
        const QTransform previous = pageToDevice();
        m_state.windowExt = {1, 1};
        m_state.viewportExt = {previous.m11(), previous.m22()};
    }
    m_state.mapMode = mode;
}

void MetafileDC::SetWindowOrg(QPointF origin)
{
    m_state.windowOrg = origin;
}

void MetafileDC::SetViewportOrg(QPointF origin)
{
    m_state.viewportOrg = origin;
}

void MetafileDC::OffsetWindowOrg(QPointF delta)
{
    m_state.windowOrg += delta;
}

void MetafileDC::OffsetViewportOrg(QPointF delta)
{
    m_state.viewportOrg += delta;
}

// Extents count only in the scalable modes and are never zero.
void MetafileDC::SetWindowExt(QPointF extent)
{
    if (m_state.mapMode < kMmIsotropic || extent.x() == 0 || extent.y() == 0)
        return;
    m_state.windowExt = extent;
}

void MetafileDC::SetViewportExt(QPointF extent)
{
    if (m_state.mapMode < kMmIsotropic || extent.x() == 0 || extent.y() == 0)
        return;
    m_state.viewportExt = extent;
}

void MetafileDC::ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom == 0 || yDenom == 0)
        return;
    SetWindowExt({m_state.windowExt.x() * xNum / xDenom, m_state.windowExt.y() * yNum / yDenom});
}

void MetafileDC::ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom)
{
    if (xDenom == 0 || yDenom == 0)
        return;
    SetViewportExt({m_state.viewportExt.x() * xNum / xDenom, m_state.viewportExt.y() * yNum / yDenom});
}

void MetafileDC::SetWorldTransform(const QTransform& transform)
{
    if (isFinite(transform))
        m_state.world = transform;
}

void MetafileDC::ModifyWorldTransform(const QTransform& transform, int mode)
{
    switch (mode) {
    case 1:
        m_state.world = QTransform();
        break;
    case 2: // the given transform applies first
        SetWorldTransform(transform * m_state.world);
        break;
    case 3:
        SetWorldTransform(m_state.world * transform);
        break;
    case 4:
        SetWorldTransform(transform);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- states

void MetafileDC::SaveDC()
{
    if (m_saved.size() < kMaxSavedStates)
        m_saved.push_back(m_state);
}

void MetafileDC::RestoreDC(int which)
{
    const std::size_t count = m_saved.size();
    std::size_t target;
    if (which < 0) {
        const std::size_t back = static_cast<std::size_t>(-static_cast<std::int64_t>(which));
        if (back > count)
            return;
        target = count - back;
    } else if (which > 0) {
        if (static_cast<std::size_t>(which) > count)
            return;
        target = static_cast<std::size_t>(which) - 1;
    } else {
        return;
    }
    m_state = std::move(m_saved[target]);
    m_saved.resize(target);
    m_clipDirty = true;
}
