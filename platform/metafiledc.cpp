/*
 * Plays drawing calls in logical units onto a QPainter. Shapes are built as logical paths and
 * passed to emitShape, which maps them through the world, page and device-to-destination
 * transforms and then either adds them to the open path bracket or has paintPath fill and stroke
 * them. Pen, brush, font, mapping, text settings and clip sit in one state value that SaveDC and
 * RestoreDC copy whole; the object table, the path bracket and the work budgets are shared by all
 * states. Clip changes only set a dirty flag, so drawing code calls applyClip first and sets its
 * own painter transform afterwards. When either budget runs out, m_stopped stays set and later
 * requests for budget are refused.
 */
#include "platform/metafiledc.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Points, path elements and characters one playback may process.
constexpr double kWorkBudget = 20'000'000;
// Rasterizing work one playback may cause, estimated in nanoseconds of a
// plain desktop processor: thousands of full-size layers, yet seconds at most.
constexpr double kPixelBudget = 3e9;
// Estimated costs: per path element, per pixel filled or copied, per scanline
// an edge crosses, per pixel of stroke length and per pixel a stroke covers.
constexpr double kElementCost = 100;
// At this rate the area of a 1000 x 1000 fill costs 500,000, so the pixel budget covers about 6000
// of them before edges and elements are counted.
constexpr double kFillCost = 0.5;
constexpr double kCrossingCost = 10;
constexpr double kLineCost = 6;
constexpr double kStrokeAreaCost = 0.1;
// Multiplies only the stroke part of the estimate in rasterCost, not the fill or the elements.
constexpr double kDashFactor = 4;
// Estimated cost of decoding one pixel of a bitmap record (1 bit per pixel,
// the slowest per pixel, into 32 bits).
constexpr double kDecodeCost = 3;
// SetObject grows the table up to the index it is given, so this also bounds the memory one large
// index can claim.
constexpr std::size_t kMaxObjects = 65536;
// Saves beyond this number are dropped, and a relative RestoreDC then counts back from the last
// state that was kept.
constexpr std::size_t kMaxSavedStates = 10000;
// Bounds the path collected between BeginPath and its use; a shape that would exceed it is left
// out and the path so far is kept.
constexpr int kMaxPathElements = 1'000'000;
// Clip regions are built only this far around the destination (pixels), so
// their scan conversion stays small whatever the coordinates.
constexpr int kClipMargin = 4;
// Font height 0 asks for the default font: about 16 pixels at 96 dpi.
constexpr double kDefaultFontPixels = 16;
// Compared with the font size times its stretch along the baseline; larger text is not drawn.
constexpr double kMaxFontPixels = 20000;
// Qt refuses pens of 32768 pixels and more; such a pen covers any picture anyway.
constexpr double kMaxPenWidth = 32767;
// A dashed line needing more dashes than this is drawn solid.
constexpr double kMaxDashes = 100000;

// All nine entries are tested because products of large extents and world transforms can overflow
// to infinity or become NaN.
bool isFinite(const QTransform& t)
{
    return std::isfinite(t.m11()) && std::isfinite(t.m12()) && std::isfinite(t.m13()) &&
           std::isfinite(t.m21()) && std::isfinite(t.m22()) && std::isfinite(t.m23()) &&
           std::isfinite(t.m31()) && std::isfinite(t.m32()) && std::isfinite(t.m33());
}

// Tested before coordinates are rounded to integers, where an infinite or NaN value has no usable
// result.
bool isFinite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) &&
           std::isfinite(r.height());
}

// A path keeps the four corners of a rectangle when it is mapped through a rotation or shear,
// whereas QTransform::mapRect would return only their bounding box.
QPainterPath rectPath(const QRectF& rect)
{
    QPainterPath path;
    path.addRect(rect);
    return path;
}

// The numbers follow the order of the GDI HS_ constants. An unknown hatch becomes solid, so the
// area still gets the brush colour.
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

// Maps a ternary raster operation to the painter's bitwise modes. With SRCAND, for example, white
// source pixels leave the destination as it is and black ones turn it black. Operations not listed
// are drawn as a plain copy.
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

// The binary raster operation of lines and fills, or nullopt when it leaves
// the destination alone (R2_NOP). R2_BLACK and R2_WHITE are drawn as colours.
std::optional<QPainter::CompositionMode> compositionForRop2(int rop2)
{
    // The source is the colour of the pen or brush. Code 7, for example, is an exclusive or, so
    // drawing the same solid line twice brings back the old pixels.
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
    // Numbers outside 1 to 16 end up here as well and draw as a plain copy.
    default: // 1 black, 13 copy, 16 white
        return QPainter::CompositionMode_SourceOver;
    }
}

// Operations that need no source bitmap. StretchBlt and PatBlt both return at once for kRopNop;
// the other four choose the brush and mode in PatBlt.
constexpr std::uint32_t kRopNop = 0x00AA0029;
constexpr std::uint32_t kRopBlackness = 0x00000042;
constexpr std::uint32_t kRopWhiteness = 0x00FF0062;
constexpr std::uint32_t kRopDstInvert = 0x00550009;
constexpr std::uint32_t kRopPatInvert = 0x005A0049;

} // namespace

// The painter must be active and outlive this object, which saves its state here and restores it
// in the destructor. The transform found now is kept as m_base, and drawing is placed on top of
// it, so dest is in the painter's coordinates at this moment.
MetafileDC::MetafileDC(QPainter& painter, const QRectF& dest, const QTransform& deviceToDest,
                       QSizeF unitsPerMm)
    : m_painter(painter), m_dest(dest), m_base(painter.transform()), m_deviceToDest(deviceToDest),
      m_unitsPerMm(unitsPerMm), m_budget(kWorkBudget), m_pixelBudget(kPixelBudget)
{
    m_painter.save();
    // Rounds outward to whole pixels: a destination from 0.4 to 9.6 gives 0 to 10. A clip the
    // caller has already set is intersected with it, so playback cannot draw outside that clip.
    m_baseClip = QRegion(dest.toAlignedRect());
    if (m_painter.hasClipping())
        m_baseClip &= m_painter.clipRegion();
    // Shapes get hard pixel edges. TextOut switches antialiasing on for itself when it fills glyph
    // outlines.
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Keeps Qt from painting the gaps of hatches and text by itself; where the background mode
    // asks for it, this class fills them with bkColor.
    m_painter.setBackgroundMode(Qt::TransparentMode);
    m_objects.reserve(64);
}

// Gives the caller back the transform, clip, hints and modes from before playback. This works only
// while every other save on the painter has its own restore, as in TextOut.
MetafileDC::~MetafileDC()
{
    m_painter.restore();
}

// Charges the work budget and tells the caller whether to go on. With 10 units left, Spend(10)
// still succeeds and leaves 0, while Spend(11) fails and stops the playback for good, including
// spendPixels.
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
    // Written as a negated comparison so that a NaN cost stops the playback too; a NaN is not less
    // than zero and would otherwise pass.
    if (!(m_pixelBudget >= 0))
        m_stopped = true;
    return !m_stopped;
}

// Has two limits with different effects: too many pixels in total refuses just this bitmap, while
// an exhausted time budget stops the playback. A bitmap of one million pixels costs 3,000,000
// units.
bool MetafileDC::SpendBitmapDecoding(std::int64_t pixels)
{
    // Compares with what is left instead of adding first, so a huge count cannot overflow the sum.
    if (pixels > kMaxDecodedPixels - m_decodedPixels)
        return false;
    m_decodedPixels += pixels;
    return spendPixels(static_cast<double>(pixels) * kDecodeCost);
}

// Counts the pixels of pattern bitmaps over the whole playback. DeleteObject gives nothing back,
// so a file that creates and deletes patterns in a loop still reaches the limit.
bool MetafileDC::KeepPattern(std::int64_t pixels)
{
    if (pixels > kMaxPatternPixels - m_patternPixels)
        return false;
    m_patternPixels += pixels;
    return true;
}

// Charges one unit for each pixel inside the destination plus a flat amount, so drawing that is
// wholly outside still costs something. A visible area of 100 x 50 costs 5100.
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
    // The bounds of the current clip, which can be much smaller than the destination, so heavily
    // clipped shapes are charged little.
    const QRectF visible = QRectF(visibleBounds());
    const int count = destPath.elementCount();
    double crossings = 0;
    double length = 0;
    QPointF previous;
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element e = destPath.elementAt(i);
        // Clamping flattens whatever lies outside. With a visible range of 0 to 100, an edge from
        // y = -500 to 50 counts 50 scanlines and one from 200 to 900 counts none.
        const QPointF p(std::clamp(e.x, visible.left(), visible.right()),
                        std::clamp(e.y, visible.top(), visible.bottom()));
        // A move draws nothing and only sets the next starting point. The control points of curves
        // count like corners, so a curve is charged by its control polygon, and lengths are dx
        // plus dy, which is at least the straight distance.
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
    // A negative width means no stroke, while 0 is a hairline and does cost. A length of 1000 at
    // width 10 costs 1000 * (6 + 1) = 7000, or 28,000 when dashed.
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
        // With 4 device units per millimetre, 0.1 mm per unit gives sx = 0.4 and sy = -0.4.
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
        // Both axes take the smaller magnitude but keep their own sign, so the picture fits
        // without distortion: scales of 2 and -3 become 2 and -2.
        const double scale = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(scale, sx);
        sy = std::copysign(scale, sy);
        break;
    }
    case kMmAnisotropic:
        sx = s.viewportExt.x() / s.windowExt.x();
        sy = s.viewportExt.y() / s.windowExt.y();
        break;
    // Any other mode, such as kMmText, keeps a scale of 1; the origins below still shift it.
    default:
        break;
    }
    // Equals (page - windowOrg) * scale + viewportOrg. With windowOrg 100, scale 2 and viewportOrg
    // 10, page coordinate 150 becomes 110.
    return QTransform(sx, 0, 0, sy, s.viewportOrg.x() - s.windowOrg.x() * sx,
                      s.viewportOrg.y() - s.windowOrg.y() * sy);
}

std::optional<QTransform> MetafileDC::Transform() const
{
    // Qt applies the left factor first, so points go through world, page and device in that order.
    // The painter's own m_base is not part of this; drawing code sets it on the painter.
    const QTransform t = m_state.world * pageToDevice() * m_deviceToDest;
    const double det = t.determinant();
    // A zero determinant squeezes everything onto a line or point. Callers skip drawing on nullopt
    // and may therefore divide by the scale and take its inverse.
    if (!isFinite(t) || !std::isfinite(det) || det == 0)
        return std::nullopt;
    return t;
}

// The range test relies on the mode constants running without a gap from kMmText to
// kMmAnisotropic. A mode outside it is ignored.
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
        // Dividing by a window extent of 1 makes the viewport extent the scale itself: coming from
        // a mode with scales 0.4 and -0.4, the extents become (1, 1) and (0.4, -0.4), and the
        // picture does not jump.
        m_state.windowExt = {1, 1};
        m_state.viewportExt = {previous.m11(), previous.m22()};
    }
    // Set last, because pageToDevice above has to see the old mode. A change between the two
    // scalable modes keeps the extents as they are.
    m_state.mapMode = mode;
}

// Origins take effect in every mapping mode, unlike the extents further down.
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
    // The comparison relies on the two scalable modes having the highest numbers. A zero window
    // extent would make pageToDevice divide by zero, and a zero viewport extent would make the
    // mapping degenerate.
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

// Goes through SetWindowExt, so its mode and zero checks hold here too; a zero numerator leaves
// the extent unchanged. An extent of 100 scaled by 3 / 2 becomes 150.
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

// A transform with an infinite or NaN entry is ignored and the previous one stays. A degenerate
// but finite one is stored, and Transform() then returns nullopt until it is replaced.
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
        // Here the current world transform applies first. If the world doubles and the new
        // transform moves by 10, x = 1 becomes 12 in this mode and 22 in mode 2.
        SetWorldTransform(m_state.world * transform);
        break;
    case 4:
        SetWorldTransform(transform);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------- objects

int MetafileDC::AddObject(MetaObject object)
{
    // Objects take the lowest free slot, which is how later calls refer to them by number. If
    // slots 0 to 3 are in use and 1 is deleted, the next two objects get 1 and 4. m_firstFree is
    // where the search starts, so filled slots are not scanned again; DeleteObject moves it back.
    while (m_firstFree < m_objects.size() && !std::holds_alternative<std::monostate>(m_objects[m_firstFree]))
        ++m_firstFree;
    if (m_firstFree == m_objects.size()) {
        // A full table yields -1 and the object is dropped.
        if (m_objects.size() >= kMaxObjects)
            return -1;
        m_objects.emplace_back();
    }
    const std::size_t index = m_firstFree++;
    m_objects[index] = std::move(object);
    return static_cast<int>(index);
}

// Here the caller chooses the slot. Slots skipped while growing stay empty, and an object already
// in the slot is replaced; the selected pen, brush and font do not change, because the state holds
// copies.
void MetafileDC::SetObject(std::uint32_t index, MetaObject object)
{
    if (index >= kMaxObjects)
        return;
    if (index >= m_objects.size())
        m_objects.resize(index + 1);
    m_objects[index] = std::move(object);
}

// The pointer refers into the table, so it must not be kept across AddObject or SetObject, which
// may move the table, or DeleteObject, which empties the slot.
const MetaObject* MetafileDC::Object(std::uint32_t index) const
{
    if (index >= m_objects.size() || std::holds_alternative<std::monostate>(m_objects[index]))
        return nullptr;
    return &m_objects[index];
}

void MetafileDC::SelectObject(std::uint32_t index)
{
    // The high bit marks a stock object and the rest is its number: 0x80000005 selects the null
    // brush.
    if (index & 0x80000000u) {
        SelectStockObject(index & 0x7FFFFFFFu);
        return;
    }
    const MetaObject* object = Object(index);
    if (!object)
        return;
    // The object is copied into the state, so deleting it later does not affect drawing. A region
    // is not stored as an object but becomes the clip at once, mapped with the transform in force
    // now.
    if (const auto* pen = std::get_if<MetaPen>(object))
        m_state.pen = *pen;
    else if (const auto* brush = std::get_if<MetaBrush>(object))
        m_state.brush = *brush;
    else if (const auto* font = std::get_if<MetaFont>(object))
        m_state.font = *font;
    else if (const auto* region = std::get_if<MetaRegion>(object))
        SelectLogicalClip(region->bounds);
}

void MetafileDC::SelectStockObject(std::uint32_t stock)
{
    auto solidBrush = [&](QColor color) { m_state.brush = MetaBrush{kBsSolid, color, 0, {}}; };
    auto pen = [&](std::uint32_t style, QColor color) {
        // Starting from a fresh pen drops the width, dashes and cosmetic flag of the pen selected
        // before.
        m_state.pen = MetaPen();
        m_state.pen.style = style;
        m_state.pen.color = color;
    };
    auto font = [&](const char* face) {
        m_state.font = MetaFont();
        m_state.font.face = QString::fromLatin1(face);
    };
    switch (stock) {
    case 0:  // WHITE_BRUSH
    case 18: // DC_BRUSH
        solidBrush(Qt::white);
        break;
    case 1:
        solidBrush(QColor(0xC0, 0xC0, 0xC0));
        break;
    case 2:
        solidBrush(QColor(0x80, 0x80, 0x80));
        break;
    case 3:
        solidBrush(QColor(0x40, 0x40, 0x40));
        break;
    case 4:
        solidBrush(Qt::black);
        break;
    case 5: // NULL_BRUSH
        m_state.brush = MetaBrush{kBsNull, Qt::white, 0, {}};
        break;
    case 6:
        pen(kPsSolid, Qt::white);
        break;
    case 7:  // BLACK_PEN
    case 19: // DC_PEN
        pen(kPsSolid, Qt::black);
        break;
    case 8:
        pen(kPsNull, Qt::black);
        break;
    case 10: // fixed-pitch fonts
    case 11:
    case 16:
        font("Courier New");
        break;
    case 12: // variable-pitch fonts
    case 13:
    case 14:
    case 17:
        // An empty face makes TextOut fall back to its default family.
        font("");
        break;
    // Numbers without a pen, brush or font here, such as 9 and 15, leave the state unchanged.
    default:
        break;
    }
}

// The slot is emptied in place, so the other objects keep their numbers, and it becomes available
// to AddObject again.
void MetafileDC::DeleteObject(std::uint32_t index)
{
    if (index >= m_objects.size())
        return;
    m_objects[index] = std::monostate();
    m_firstFree = std::min<std::size_t>(m_firstFree, index);
}

// ---------------------------------------------------------------- states

void MetafileDC::SaveDC()
{
    // Copies the whole state, including the current position and the clip. An open path bracket is
    // not part of it and carries on across saves and restores.
    if (m_saved.size() < kMaxSavedStates)
        m_saved.push_back(m_state);
}

// A negative number counts back from the newest save, a positive one is the level counted from 1.
// With three saved states, -1 and 3 both restore the third, and 1 restores the first. Zero and
// numbers beyond the stack are ignored.
void MetafileDC::RestoreDC(int which)
{
    const std::size_t count = m_saved.size();
    std::size_t target;
    if (which < 0) {
        // Widening before the negation keeps the smallest int from overflowing.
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
    // The restored level and all later ones leave the stack, so the state can be moved out instead
    // of copied.
    m_state = std::move(m_saved[target]);
    m_saved.resize(target);
    // The painter still has the clip of the state just replaced.
    m_clipDirty = true;
}

// ---------------------------------------------------------------- drawing

Qt::FillRule MetafileDC::fillRule() const
{
    // Mode 2 is GDI's WINDING; any other value fills alternately.
    return m_state.polyFillMode == 2 ? Qt::WindingFill : Qt::OddEvenFill;
}

void MetafileDC::applyClip()
{
    if (!m_clipDirty)
        return;
    // QPainter reads a clip region in its current transform, and these regions are in destination
    // coordinates, so m_base has to be set first. As this happens only when the clip is dirty,
    // callers cannot rely on the transform left behind and set their own after this call.
    m_painter.setTransform(m_base);
    m_painter.setClipRegion(m_state.clip ? *m_state.clip : m_baseClip);
    m_clipDirty = false;
}

// Returns false when there is nothing to fill with, and brush is then left untouched. No transform
// is set on the brush, so in paintPath and PatBlt patterns tile in destination units and do not
// grow with the mapping.
bool MetafileDC::makeBrush(const MetaBrush& source, QBrush& brush) const
{
    switch (source.style) {
    case kBsNull:
        return false;
    case kBsHatched:
        brush = QBrush(source.color, hatchStyle(source.hatch));
        return true;
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt:
        // A pattern brush without an image is drawn in its plain colour.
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
    // The geometric mean of the two axis scales, because a Qt pen has a single width: with scales
    // 4 and 9 the factor is 6, and a pen 2 units wide becomes 12.
    const double scale = std::sqrt(std::abs(transform.determinant()));
    double width = p.cosmetic ? 0 : std::min(std::abs(p.width) * scale, kMaxPenWidth);
    // The negated test also turns a NaN width into a hairline, which Qt draws for width 0.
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
    // A wide pen's pattern grows with its width: at width 4 a dashed pen draws 12 on and 4 off,
    // while a hairline draws 18 on and 6 off.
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
            // Entries of a cosmetic pen are already pixels, the others are logical lengths. Qt
            // counts dashes in pen widths, hence the division: an entry of 10 at scale 2 with a
            // pen 5 wide gives 20 / 5 = 4.
            const double length = p.cosmetic ? std::abs(entry) : std::abs(entry) * scale;
            dashes.append(hairline ? length : length / width);
        }
        break;
    default:
        break;
    }
    if (!dashes.isEmpty()) {
        // Qt needs pairs of dash and gap. An odd list is repeated once, so 3, 1, 2 becomes 3, 1,
        // 2, 3, 1, 2, with dashes and gaps swapped in the second half. The copy avoids appending
        // the list to itself.
        if (dashes.size() % 2)
            dashes.append(QList<qreal>(dashes));
        double period = 0;
        for (qreal& d : dashes) {
            // After this and the clamp each entry is at least 0.1, so the period cannot be zero in
            // the division below.
            if (!std::isfinite(d))
                d = 1;
            d = std::clamp<qreal>(d, 0.1, 1e6);
            period += d;
        }
        // A hairline path 1,000,000 pixels long needs about 41,667 repeats of the 18 + 6 pattern
        // and stays dashed; the 3 + 3 pattern would need 166,667, so it is drawn solid.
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
    // The path is already in destination coordinates; the transform is passed on only to scale the
    // pen. All checks and the budget come before the painter is touched.
    const QRectF bounds = destPath.controlPointRect();
    if (!isFinite(bounds))
        return;
    QBrush brush;
    const bool hasBrush = fill && makeBrush(m_state.brush, brush);
    const bool hasPen = stroke && (m_state.pen.style & kPsStyleMask) != kPsNull;
    const std::optional<QPainter::CompositionMode> mode = compositionForRop2(m_state.rop2);
    if ((!hasBrush && !hasPen) || !mode)
        return;
    const QPen pen = hasPen ? makePen(transform, destPath) : QPen();
    // A width of -1 tells rasterCost that there is no stroke. Setting a dash pattern changes the
    // pen's style from solid, which is how dashed lines are recognised here.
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
    // The fill comes first so that the outline lies on top of it.
    if (hasBrush) {
        if (fixed) {
            m_painter.fillPath(destPath, *fixed);
        } else {
            // A hatch brush paints only its lines. In opaque background mode (2) the gaps need the
            // background colour underneath.
            if (m_state.brush.style == kBsHatched && m_state.bkMode == 2)
                m_painter.fillPath(destPath, m_state.bkColor);
            m_painter.fillPath(destPath, brush);
        }
    }
    if (hasPen) {
        QPen outline = pen;
        if (fixed)
            outline.setColor(*fixed);
        m_painter.strokePath(destPath, outline);
    }
    // SetPixel, FillLogical and TextOut do not set a mode themselves and rely on finding
    // SourceOver here.
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void MetafileDC::emitShape(const QPainterPath& logical, Figure figure)
{
    // The extra unit makes even an empty shape cost something, so endless empty records also come
    // to an end.
    if (!Spend(logical.elementCount() + 1))
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    // Mapping happens now, also inside a path bracket, so each shape keeps the transform that was
    // in force when it was added.
    QPainterPath mapped = t->map(logical);
    if (m_inPath) {
        if (m_path.elementCount() + mapped.elementCount() > kMaxPathElements)
            return;
        // Consecutive LineTo calls must form one figure, or CloseFigure would close just the last
        // segment and the corners would get no joins. addPath would start a new subpath each time.
        if (figure == Figure::FromCurrent && m_figureOpen)
            m_path.connectPath(mapped);
        else
            m_path.addPath(mapped);
        // After a closed shape the next LineTo starts a new figure; after an open one it continues
        // from there.
        m_figureOpen = figure != Figure::Closed;
        return;
    }
    // Shapes in a path bracket get their fill rule later, from the call that paints the path or
    // clips with it.
    mapped.setFillRule(fillRule());
    // Only closed shapes are filled, but all of them are outlined.
    paintPath(mapped, figure == Figure::Closed, true, *t);
}

// Clearing the flag makes the next line in a path bracket begin a new figure, even if the position
// did not change.
void MetafileDC::MoveTo(QPointF point)
{
    m_state.currentPosition = point;
    m_figureOpen = false;
}

void MetafileDC::LineTo(QPointF point)
{
    QPainterPath path(m_state.currentPosition);
    path.lineTo(point);
    // The position advances even when emitShape draws nothing, so later relative drawing stays in
    // place.
    m_state.currentPosition = point;
    emitShape(path, Figure::FromCurrent);
}

// Starts at its own first point, and neither reads nor changes the current position; PolylineTo
// does both.
void MetafileDC::Polyline(const QPolygonF& points)
{
    if (points.size() < 2)
        return;
    QPainterPath path(points.front());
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
    // After the start point each curve takes three points, and an incomplete group at the end is
    // ignored: of 6 points, the first four are drawn.
    for (qsizetype i = 1; i + 2 < points.size(); i += 3)
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
    emitShape(path, Figure::Open);
}

void MetafileDC::PolyBezierTo(const QPolygonF& points)
{
    if (points.size() < 3)
        return;
    QPainterPath path(m_state.currentPosition);
    for (qsizetype i = 0; i + 2 < points.size(); i += 3) {
        path.cubicTo(points[i], points[i + 1], points[i + 2]);
        // Follows the last complete curve only: given 5 points, the position ends on the third.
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
    path.closeSubpath();
    emitShape(path, Figure::Closed);
}

void MetafileDC::PolyPolygon(const std::vector<QPolygonF>& polygons)
{
    // All polygons go into one path, so the fill rule acts across them. With alternate filling, a
    // polygon inside another one becomes a hole.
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
        // addPolygon starts a new subpath, so the lines are not joined to each other.
        path.addPolygon(line);
    }
    if (!path.isEmpty())
        emitShape(path, Figure::Open);
}

void MetafileDC::PolyDraw(const QPolygonF& points, std::span<const std::uint8_t> types)
{
    const qsizetype count = std::min<qsizetype>(points.size(), static_cast<qsizetype>(types.size()));
    QPainterPath path(m_state.currentPosition);
    for (qsizetype i = 0; i < count; ++i) {
        // The low bit closes the figure and the rest gives the kind: types 6, 2, 3 mean a move, a
        // line, and a line that closes the figure.
        const auto type = static_cast<std::uint8_t>(types[i] & ~1u);
        if (type == 6) {
            path.moveTo(points[i]);
        } else if (type == 2) {
            path.lineTo(points[i]);
        } else if (type == 4 && i + 2 < count) {
            path.cubicTo(points[i], points[i + 1], points[i + 2]);
            // Moves on to the curve's end point, so that the current position and the close bit
            // are taken from its third entry.
            i += 2;
        } else {
            // An unknown type or a curve with too few points ends the loop; what was collected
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
    // The corner is given as the full size of its ellipse, while Qt takes radii: 20 x 10 becomes
    // 10 and 5.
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
    // An empty path is returned for a box without area, whose radii would divide by zero below;
    // Arc then draws nothing.
    const QRectF r = box.normalized();
    if (r.width() <= 0 || r.height() <= 0)
        return {};
    const QPointF c = r.center();
    const double rx = r.width() / 2;
    const double ry = r.height() / 2;
    // Angles of the radial lines through the two points, in the ellipse's own
    // parameter (what QPainterPath::arcTo takes), counter-clockwise on a y-down
    // page.
    const double a1 =
        std::atan2(-(start.y() - c.y()) / ry, (start.x() - c.x()) / rx) * 180 / std::numbers::pi;
    // Dividing by the radii turns a direction into the ellipse's parameter. In a 200 x 100 box, a
    // point 100 right of the centre and 50 above it gives atan2(1, 1), which is 45 degrees,
    // although its geometric angle is about 27.
    const double a2 = std::atan2(-(end.y() - c.y()) / ry, (end.x() - c.x()) / rx) * 180 / std::numbers::pi;
    if (!std::isfinite(a1) || !std::isfinite(a2))
        return {};
    // The direction holds on the device: a mirroring mapping reverses it here.
    const bool clockwise = m_state.arcClockwise != flipped;
    // The sign has to match the direction, and equal angles mean a full turn. From 90 to 0 degrees
    // the difference is -90: clockwise it stays, counter-clockwise it becomes 270.
    double sweep = std::fmod(a2 - a1, 360.0);
    if (clockwise) {
        if (sweep >= 0)
            sweep -= 360;
    } else if (sweep <= 0) {
        sweep += 360;
    }
    const double rad = a1 * std::numbers::pi / 180;
    // The point where arcTo will begin. arcTo draws a line from the current point to its start, so
    // beginning here avoids a stray line.
    const QPointF first(c.x() + rx * std::cos(rad), c.y() - ry * std::sin(rad));

    QPainterPath path;
    switch (kind) {
    case ArcKind::Arc:
        path.moveTo(first);
        path.arcTo(r, a1, sweep);
        break;
    case ArcKind::ArcTo:
        path.moveTo(m_state.currentPosition);
        path.lineTo(first);
        path.arcTo(r, a1, sweep);
        break;
    case ArcKind::Chord:
        path.moveTo(first);
        path.arcTo(r, a1, sweep);
        path.closeSubpath();
        break;
    case ArcKind::Pie:
        // arcTo adds the radius from the centre to the start of the arc, and closing the subpath
        // adds the other one.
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
    // A negative determinant means that the mapping mirrors, as a scale with y upwards does on its
    // own.
    const QPainterPath path = arcPath(kind, box, start, end, t->determinant() < 0);
    if (path.isEmpty())
        return;
    switch (kind) {
    case ArcKind::Arc:
        emitShape(path, Figure::Open);
        break;
    case ArcKind::ArcTo:
        // Only ArcTo moves the current position, to the end of the arc; it must be read before the
        // path is handed on.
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
    // Limits the sweep to ten turns in either direction, so 7200 degrees become 3600.
    sweepDegrees = std::clamp(sweepDegrees, -3600.0, 3600.0);
    const QRectF box(center.x() - radius, center.y() - radius, 2 * radius, 2 * radius);
    const double rad = startDegrees * std::numbers::pi / 180;
    QPainterPath path(m_state.currentPosition);
    // The line from the current position to the start of the arc is part of the shape. y is
    // subtracted because angles run counter-clockwise on a y-down page.
    path.lineTo(center.x() + radius * std::cos(rad), center.y() - radius * std::sin(rad));
    path.arcTo(box, startDegrees, sweepDegrees);
    m_state.currentPosition = path.currentPosition();
    emitShape(path, Figure::FromCurrent);
}

// Draws one line of text in a frame of its own: the font size is worked out in painter pixels, the
// text is measured and aligned around the reference point, and the frame is then rotated and moved
// into place. The reference, dx and rect are in logical units. Text inside a path bracket is
// ignored.
void MetafileDC::TextOut(QPointF reference, const QString& text, std::span<const double> dx,
                         std::uint32_t options, const QRectF* rect)
{
    if (m_inPath || !Spend(2 * static_cast<double>(text.size()) + 1))
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    // Bit 1 is TA_UPDATECP: the text starts at the current position, the given reference is
    // ignored, and the position is advanced at the end.
    const bool updateCurrent = m_state.textAlign & 1;
    const QPointF origin = updateCurrent ? m_state.currentPosition : reference;

    applyClip();
    if (rect && (options & kEtoOpaque)) {
        const QPainterPath box = t->map(rectPath(rect->normalized()));
        if (!spendArea(box.controlPointRect()))
            return;
        m_painter.setTransform(m_base);
        m_painter.fillPath(box, m_state.bkColor);
    }
    if (text.isEmpty() || (options & kEtoGlyphIndex))
        return; // glyph indices refer to the recording system's font

    // The text's own frame: the logical x axis along the baseline, glyphs
    // upright, one unit per painter pixel across the baseline.
    const double sy = std::hypot(t->m21(), t->m22());
    if (!(sy > 0))
        return;
    // Without this, a mapping with y upwards would turn the glyphs upside down. With scales 0.4
    // and -0.4, sy is 0.4 and flip is -1, so the frame comes out as the identity.
    const double flip = t->determinant() < 0 ? -1 : 1;
    const QTransform frame(t->m11() / sy, t->m12() / sy, flip * t->m21() / sy, flip * t->m22() / sy, 0, 0);

    const MetaFont& f = m_state.font;
    const QString family = f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face;
    QFont font(family);
    font.setWeight(static_cast<QFont::Weight>(f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    double pixels;
    if (f.height < 0) {
        // A negative height is the character height without leading: -12 at a scale of 2 gives 24
        // pixels.
        pixels = -f.height * sy;
    } else if (f.height > 0) {
        // A positive height is the cell height: character height plus leading.
        QFont probe(font);
        probe.setPixelSize(100);
        const QFontMetricsF pm(probe);
        const double cell = pm.ascent() + pm.descent();
        // The probe shows how much larger the cell is than the font size. If a 100 pixel font has
        // a cell of 125, a height of 50 at scale 1 becomes 40 pixels.
        pixels = f.height * sy * (cell > 0 ? 100 / cell : 1);
    } else {
        // Device units in one pixel of a 96 dpi screen: 1 on a 96 dpi device and 2 on a 192 dpi
        // one. The default size thus depends on the device and not on the mapping mode.
        const double devicePerPixel = m_unitsPerMm.height() * 25.4 / 96;
        pixels = kDefaultFontPixels * devicePerPixel * std::sqrt(std::abs(m_deviceToDest.determinant()));
    }
    const double stretch = std::hypot(t->m11(), t->m12()) / sy; // across the baseline it is 1
    // Text below half a pixel or beyond the limit is left out, as is a NaN size. The current
    // position is not advanced in that case.
    if (!(pixels >= 0.5) || pixels * std::max(stretch, 1.0) > kMaxFontPixels)
        return;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    if (f.width > 0) {
        const double natural = QFontMetricsF(font).averageCharWidth();
        // A recorded width is the wanted average character width. If the font's own is 8 pixels
        // and 10 are wanted, the stretch is 125 percent.
        if (natural > 0)
            font.setStretch(std::clamp(static_cast<int>(std::lround(100 * f.width * sy / natural)), 1, 4000));
    }
    const QFontMetricsF fm(font);

    // Advances along the baseline in frame units.
    std::vector<double> advances;
    double total = 0;
    // Recorded spacing takes precedence over the font's own. It is counted per UTF-16 unit, and
    // units past the end of dx use the advance of the font.
    if (!dx.empty()) {
        advances.resize(static_cast<std::size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const double a = static_cast<std::size_t>(i) < dx.size() ? dx[static_cast<std::size_t>(i)] * sy
                                                                     : fm.horizontalAdvance(text[i]);
            // A non-finite advance counts as 0, so it cannot spoil the position of all characters
            // after it.
            advances[static_cast<std::size_t>(i)] = std::isfinite(a) ? a : 0;
            total += advances[static_cast<std::size_t>(i)];
        }
    } else {
        total = fm.horizontalAdvance(text);
    }

    const double ascent = fm.ascent();
    const double descent = fm.descent();
    double x0 = 0;
    // TA_CENTER contains the bit of TA_RIGHT, so both bits are compared together. For a text 60
    // wide, x0 is -30 when centred and -60 when right-aligned.
    switch (m_state.textAlign & 6) {
    case 6: // TA_CENTER
        x0 = -total / 2;
        break;
    case 2: // TA_RIGHT
        x0 = -total;
        break;
    default:
        break;
    }
    // y grows downwards in the frame and the reference point is 0. With an ascent of 10 and a
    // descent of 3, the baseline is at 10 for top, 0 for baseline and -3 for bottom alignment.
    double baseline = ascent; // TA_TOP
    if ((m_state.textAlign & 24) == 24)
        baseline = 0; // TA_BASELINE
    else if ((m_state.textAlign & 24) == 8)
        baseline = -descent; // TA_BOTTOM

    const QPointF at = t->map(origin);
    // Escapement is in tenths of a degree counter-clockwise, while Qt turns clockwise on a y-down
    // page: 900 becomes -90 degrees. The rotation comes first so that the text turns about its
    // reference point.
    const QTransform local = QTransform().rotate(-static_cast<double>(f.escapement) / 10) * frame *
                             QTransform::fromTranslate(at.x(), at.y());
    const QRectF box(x0, baseline - ascent, total, ascent + descent);
    // Only what lies near the visible area is drawn: a long line running far
    // outside costs its layout, not its glyphs.
    bool invertible = false;
    const QTransform back = local.inverted(&invertible);
    const double em = std::max(pixels, 1.0);
    // The visible area in the text's own frame, widened by one font size on each side for glyphs
    // that reach beyond their advance.
    const QRectF near = back.mapRect(QRectF(visibleBounds())).adjusted(-em, -em, em, em);
    if (invertible && near.intersects(box.normalized()) && spendArea(local.mapRect(box))) {
        // Clip, font, pen, transform and hints change below. The restore brings back the clip that
        // applyClip set, so m_clipDirty stays correct.
        m_painter.save();
        if (rect && (options & kEtoClipped)) {
            // The region is in destination coordinates and needs m_base while it is set.
            m_painter.setTransform(m_base);
            m_painter.setClipRegion(regionOf(t->map(rectPath(rect->normalized()))), Qt::IntersectClip);
        }
        m_painter.setTransform(local * m_base);
        if (m_state.bkMode == 2)
            m_painter.fillRect(box, m_state.bkColor);
        // Text that is only moved is drawn as text; turned, mirrored or
        // stretched text as glyph outlines, which keeps the font engine away
        // from transformed glyph images.
        const bool moveOnly = std::abs(local.m11() - 1) < 1e-6 && std::abs(local.m22() - 1) < 1e-6 &&
                              std::abs(local.m12()) < 1e-6 && std::abs(local.m21()) < 1e-6;
        QPainterPath outlines;
        auto draw = [&](QPointF at, const QString& part) {
            if (moveOnly)
                m_painter.drawText(at, part);
            else
                outlines.addText(at, font, part);
        };
        m_painter.setFont(font);
        m_painter.setPen(m_state.textColor);
        if (advances.empty()) {
            draw(QPointF(x0, baseline), text);
        } else {
            double x = x0;
            for (qsizetype i = 0; i < text.size();) {
                // The two halves of a surrogate pair form one character, so they are drawn
                // together and their advances are added.
                const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
                double advance = 0;
                for (qsizetype k = 0; k < length; ++k)
                    advance += advances[static_cast<std::size_t>(i + k)];
                // Advances can be negative, so the two ends of a glyph are put in order before the
                // test.
                if (std::max(x, x + advance) >= near.left() && std::min(x, x + advance) <= near.right()) {
                    if (!Spend(4))
                        break; // each glyph drawn alone costs more than one laid out
                    draw(QPointF(x, baseline), text.mid(i, length));
                }
                x += advance;
                i += length;
            }
        }
        // Turned or stretched glyphs are gathered into one path and filled once, with smooth edges
        // that the restore below switches off again.
        if (!outlines.isEmpty()) {
            m_painter.setRenderHint(QPainter::Antialiasing, true);
            m_painter.fillPath(outlines, m_state.textColor);
        }
        m_painter.restore();
    }

    if (updateCurrent) {
        // The total is in frame units; dividing by sy returns it to logical units, so 120 at a
        // scale of 2 moves the position by 60. Centred text leaves the position where it was.
        const double advance = total / sy;
        if ((m_state.textAlign & 6) == 0)
            m_state.currentPosition = origin + QPointF(advance, 0);
        else if ((m_state.textAlign & 6) == 2)
            m_state.currentPosition = origin - QPointF(advance, 0);
    }
}

void MetafileDC::StretchBlt(const QRectF& target, const QImage& image, const QRectF& source,
                            std::uint32_t rop)
{
    if (m_inPath || m_stopped || image.isNull() || rop == kRopNop)
        return;
    // The source must have a positive size, but the target may be negative, which mirrors the
    // image. A zero size would divide by zero or draw nothing.
    if (!(source.width() > 0) || !(source.height() > 0) || target.width() == 0 || target.height() == 0)
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    // Takes image pixels to the destination: the source corner moves to 0, is scaled to the target
    // size and moved there, and then mapped. With a source from 10 to 30 and a target at 100 that
    // is 40 wide, pixel column 20 lands at 120.
    const QTransform place =
        QTransform::fromTranslate(-source.x(), -source.y()) *
        QTransform::fromScale(target.width() / source.width(), target.height() / source.height()) *
        QTransform::fromTranslate(target.x(), target.y()) * *t;
    if (!isFinite(place) || place.determinant() == 0)
        return;
    if (!spendArea(place.mapRect(source)))
        return;
    applyClip();
    m_painter.setTransform(place * m_base);
    m_painter.setRenderHint(QPainter::SmoothPixmapTransform, m_state.smoothStretch);
    m_painter.setCompositionMode(compositionFor(rop));
    // The source rectangle serves as the target too, because the painter's transform already does
    // the placing and scaling.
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
    // Mapped as a path, so a rotated or sheared rectangle keeps its shape.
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
        brush = QBrush(Qt::white);
        // Exclusive or with white inverts each colour bit of the destination.
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    case kRopPatInvert:
        // With a null brush nothing is drawn, for this operation and for the default below.
        if (!makeBrush(m_state.brush, brush))
            return;
        mode = QPainter::RasterOp_SourceXorDestination;
        break;
    default: // PATCOPY and patterns combined otherwise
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
    // Fills the one unit square that contains the mapped point, whatever the scale: (3.7, 2.2)
    // gives the square at (3, 2).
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
    // Uses the path's own fill rule, not the polygon fill mode of the state; the binary raster
    // operation and the pen play no part here either.
    mapped.setFillRule(logicalPath.fillRule());
    if (!isFinite(mapped.controlPointRect()) || !spendPixels(rasterCost(mapped, true, -1, false)))
        return;
    // A brush defined in logical units, such as a gradient, has to follow the same mapping as the
    // path, after any transform of its own.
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
    // Puts the background colour behind the hatch lines, as paintPath does.
    if (source.style == kBsHatched && m_state.bkMode == 2)
        FillLogical(logicalPath, QBrush(m_state.bkColor));
    FillLogical(logicalPath, brush);
}

// ---------------------------------------------------------------- paths

void MetafileDC::BeginPath()
{
    // Starting a bracket discards any path that was collected earlier and not used.
    m_inPath = true;
    m_figureOpen = false;
    m_path = QPainterPath();
}

// Only ends the collecting. The path stays until FillPath, StrokePath, StrokeAndFillPath or
// SelectClipPath takes it.
void MetafileDC::EndPath()
{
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
    // Closes the last figure only. The next shape starts a new one, but the current position is
    // not moved.
    m_path.closeSubpath();
    m_figureOpen = false;
}

void MetafileDC::FillPath()
{
    m_inPath = false;
    // Takes the path out, so a second call finds nothing to paint. Its points were mapped when
    // they were added; the transform fetched below serves only paintPath's pen.
    QPainterPath path = std::exchange(m_path, QPainterPath());
    path.setFillRule(fillRule());
    if (const std::optional<QTransform> t = Transform())
        paintPath(path, true, false, *t);
}

void MetafileDC::StrokePath()
{
    m_inPath = false;
    const QPainterPath path = std::exchange(m_path, QPainterPath());
    if (const std::optional<QTransform> t = Transform())
        paintPath(path, false, true, *t);
}

void MetafileDC::StrokeAndFillPath()
{
    m_inPath = false;
    QPainterPath path = std::exchange(m_path, QPainterPath());
    path.setFillRule(fillRule());
    if (const std::optional<QTransform> t = Transform())
        paintPath(path, true, true, *t);
}

void MetafileDC::SelectClipPath(int mode)
{
    m_inPath = false;
    QPainterPath path = std::exchange(m_path, QPainterPath());
    path.setFillRule(fillRule());
    // The collected path is already in destination coordinates, so it becomes a region without
    // further mapping.
    if (Spend(path.elementCount() + 1))
        combineClip(regionOf(path), mode);
}

// ---------------------------------------------------------------- clipping

QRect MetafileDC::visibleBounds() const
{
    // The box around the clip, so it can include pixels that the clip itself leaves out.
    return (m_state.clip ? *m_state.clip : m_baseClip).boundingRect();
}

// The pixels whose centres lie in the rectangle, near the destination only.
QRegion MetafileDC::regionOf(const QRectF& destRect) const
{
    const QRectF r = destRect.normalized();
    const QRectF limit =
        QRectF(m_baseClip.boundingRect()).adjusted(-kClipMargin, -kClipMargin, kClipMargin, kClipMargin);
    // Cut to the limit before rounding, so that huge coordinates fit into an int.
    const QRectF bounded = r.intersected(limit);
    if (!isFinite(r) || bounded.isEmpty())
        return {};
    // QRect takes its last pixel inclusively, hence the -1. A span from 2.4 to 5.6 rounds to 2 and
    // 6 and covers pixels 2 to 5; one from 2.6 to 3.4 contains no pixel centre and comes out
    // empty.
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
    // Intersecting paths is costly, so it is done only when the path reaches beyond the limit.
    if (!limit.contains(bounds))
        bounded = destPath.intersected(rectPath(limit));
    const Qt::FillRule rule = destPath.fillRule();
    QRegion region;
    for (const QPolygonF& polygon : bounded.toFillPolygons()) {
        const QRegion part(polygon.toPolygon(), rule);
        // The path can split into several polygons. For odd-even filling they are combined with
        // exclusive or, so overlaps become holes; for winding they are simply united.
        region = rule == Qt::OddEvenFill ? region.xored(part) : region.united(part);
    }
    return region;
}

void MetafileDC::combineClip(const QRegion& region, int mode)
{
    // Without a clip of its own, the state is clipped by m_baseClip.
    const QRegion current = m_state.clip ? *m_state.clip : m_baseClip;
    // Region operations take time in proportion to their rectangles.
    if (!Spend(current.rectCount() + region.rectCount() + 1))
        return;
    // Each mode has to leave the result inside m_baseClip, because applyClip replaces the
    // painter's clip with it. Or, xor and copy could reach beyond and are cut back; and and diff
    // only shrink the current clip.
    QRegion result;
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
    m_clipDirty = true;
}

// Under rotation or shear the rectangle is mapped as a path; otherwise mapRect is exact and avoids
// the polygon conversion.
void MetafileDC::IntersectClipRect(const QRectF& rect)
{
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

// The rectangles are in device units, so the world and page mapping do not apply. No list at all
// with kRgnCopy removes the clip, whereas an empty list with kRgnCopy clips everything away.
void MetafileDC::SelectDeviceClip(const std::optional<std::vector<QRectF>>& rects, int mode)
{
    if (!rects) {
        if (mode == kRgnCopy)
            ResetClip();
        return;
    }
    if (!Spend(static_cast<double>(rects->size()) + 1))
        return;
    QRegion region;
    for (const QRectF& rect : *rects)
        region += regionOf(m_deviceToDest.mapRect(rect));
    combineClip(region, mode);
}

// Replaces the current clip, whereas IntersectClipRect narrows it. SelectObject uses this for
// region objects.
void MetafileDC::SelectLogicalClip(const QRectF& rect)
{
    if (const std::optional<QTransform> t = Transform())
        combineClip(t->isRotating() ? regionOf(t->map(rectPath(rect.normalized())))
                                    : regionOf(t->mapRect(rect)),
                    kRgnCopy);
}

void MetafileDC::ResetClip()
{
    // Leaves m_baseClip in force, so drawing still cannot go beyond the destination.
    m_state.clip.reset();
    m_clipDirty = true;
}
