#pragma once
// The device context the metafile players draw through: mapping modes,
// window and viewport, world transform, selected objects, text and
// background attributes, clipping, paths and the saved-state stack, all
// drawn onto a QPainter.
//
// Coordinates pass three stages: logical units (what records hold) through
// the world transform and the window/viewport mapping to reference-device
// units (EMF: pixels of the recording device; WMF: the placeable header's
// units), then through `deviceToDest` to the caller's painter coordinates.
//
// Playback is bounded: every primitive spends from a work budget (points,
// characters, pixels of drawn area and of decoded bitmaps); once it is used up
// `Stopped()` turns true and nothing more is drawn, so no file can keep the
// caller busy for long. The bitmaps decoded and the patterns kept are bounded
// too, so that no file costs much more memory than the picture it makes.
//
// The parts: metafiledc.cpp (construction, budget, mapping, saved states),
// metafiledc_objects.cpp (object table, stock objects), metafiledc_shapes.cpp
// (pens, brushes, lines, shapes, arcs, paths), metafiledc_blits.cpp (bitmaps,
// pattern blits, pixels, area fills), metafiledc_text.cpp (text output) and
// metafiledc_clip.cpp (clip region).

#include "metafile/metafileobjects.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

enum : int {
    kMmText = 1,
    kMmLoMetric = 2,
    kMmHiMetric = 3,
    kMmLoEnglish = 4,
    kMmHiEnglish = 5,
    kMmTwips = 6,
    kMmIsotropic = 7,
    kMmAnisotropic = 8,
};

// Region combination modes (clip operations).
enum : int { kRgnAnd = 1, kRgnOr = 2, kRgnXor = 3, kRgnDiff = 4, kRgnCopy = 5 };

// Text-output options.
enum : std::uint32_t {
    kEtoOpaque = 0x0002,
    kEtoClipped = 0x0004,
    kEtoGlyphIndex = 0x0010,
};

struct MetafileDCState {
    int mapMode = kMmText;
    QPointF windowOrg{0, 0};
    QPointF windowExt{1, 1};
    QPointF viewportOrg{0, 0};
    QPointF viewportExt{1, 1};
    QTransform world;

    MetaPen pen;
    MetaBrush brush;
    MetaFont font;
    QColor textColor = Qt::black;
    QColor bkColor = Qt::white;
    int bkMode = 2;       // 1 transparent, 2 opaque
    int polyFillMode = 1; // 1 alternate, 2 winding
    std::uint32_t textAlign = 0;
    int rop2 = 13; // binary raster operation for lines and fills (R2_COPYPEN)
    bool arcClockwise = false;
    bool smoothStretch = false;

    QPointF currentPosition; // logical units
    // Clip in painter coordinates; empty optional: the destination rectangle.
    // A region of pixel rectangles, as the recording system keeps it.
    std::optional<QRegion> clip;
};

class MetafileDC {
public:
    // `dest` is the destination rectangle in the painter's coordinates,
    // `deviceToDest` maps reference-device units onto it, `unitsPerMm` is the
    // reference device's resolution (for the metric mapping modes).
    MetafileDC(QPainter& painter, const QRectF& dest, const QTransform& deviceToDest, QSizeF unitsPerMm);
    ~MetafileDC();
    MetafileDC(const MetafileDC&) = delete;
    MetafileDC& operator=(const MetafileDC&) = delete;

    MetafileDCState& state() { return m_state; }
    const MetafileDCState& state() const { return m_state; }

    // Work budget: false (and Stopped()) once exhausted.
    bool Spend(double units);
    // A bitmap of a record, before it is decoded, spends its pixels from the
    // rasterizing budget; false (and Stopped()) once that is exhausted. The
    // bitmaps one playback decodes hold at most kMaxDecodedPixels in all (as
    // many as the largest picture); false for a bitmap beyond them, which is
    // then skipped while playback goes on.
    bool SpendBitmapDecoding(std::int64_t pixels);
    static constexpr std::int64_t kMaxDecodedPixels = std::int64_t{1} << 28;
    // Whether a pattern brush may keep a bitmap of `pixels`: the patterns kept
    // by one playback hold at most kMaxPatternPixels in all; a brush beyond
    // them is made without its pattern (drawn in its plain colour) and its
    // bitmap is not decoded.
    bool KeepPattern(std::int64_t pixels);
    static constexpr std::int64_t kMaxPatternPixels = std::int64_t{1} << 22;
    bool Stopped() const { return m_stopped; }
    void Stop() { m_stopped = true; }

    // Mapping.
    void SetMapMode(int mode);
    void SetWindowOrg(QPointF origin);
    void SetWindowExt(QPointF extent);
    void SetViewportOrg(QPointF origin);
    void SetViewportExt(QPointF extent);
    void OffsetWindowOrg(QPointF delta);
    void OffsetViewportOrg(QPointF delta);
    void ScaleWindowExt(double xNum, double xDenom, double yNum, double yDenom);
    void ScaleViewportExt(double xNum, double xDenom, double yNum, double yDenom);
    void SetWorldTransform(const QTransform& transform);
    // mode: 1 identity, 2 left-multiply, 3 right-multiply, 4 set.
    void ModifyWorldTransform(const QTransform& transform, int mode);
    // Logical units to painter coordinates; nullopt when the mapping is degenerate.
    std::optional<QTransform> Transform() const;
    const QTransform& DeviceToDest() const { return m_deviceToDest; }

    // Object table. AddObject takes the lowest free slot (-1 when full);
    // SetObject places an object at a given index.
    int AddObject(MetaObject object);
    void SetObject(std::uint32_t index, MetaObject object);
    const MetaObject* Object(std::uint32_t index) const;
    void SelectObject(std::uint32_t index);
    void SelectStockObject(std::uint32_t stock);
    void DeleteObject(std::uint32_t index);

    // Saved states. RestoreDC: negative = relative, positive = absolute level.
    void SaveDC();
    void RestoreDC(int which);

    // Drawing, logical units.
    void MoveTo(QPointF point);
    void LineTo(QPointF point);
    void Polyline(const QPolygonF& points);
    void PolylineTo(const QPolygonF& points);
    void PolyBezier(const QPolygonF& points);
    void PolyBezierTo(const QPolygonF& points);
    void Polygon(const QPolygonF& points);
    void PolyPolygon(const std::vector<QPolygonF>& polygons);
    void PolyPolyline(const std::vector<QPolygonF>& lines);
    // types: 6 move, 2 line, 4 bezier, bit 1 closes the figure.
    void PolyDraw(const QPolygonF& points, std::span<const std::uint8_t> types);
    void Rectangle(const QRectF& box);
    void RoundRect(const QRectF& box, QSizeF corner);
    void Ellipse(const QRectF& box);
    enum class ArcKind { Arc, ArcTo, Chord, Pie };
    void Arc(ArcKind kind, const QRectF& box, QPointF start, QPointF end);
    void AngleArc(QPointF center, double radius, double startDegrees, double sweepDegrees);
    // `dx`: advances in logical units, one per UTF-16 unit, may be empty.
    void TextOut(QPointF reference, const QString& text, std::span<const double> dx, std::uint32_t options,
                 const QRectF* rect);
    // Draws the part `source` (image pixels, top-down) of `image` into `target` (logical).
    void StretchBlt(const QRectF& target, const QImage& image, const QRectF& source, std::uint32_t rop);
    void PatBlt(const QRectF& target, std::uint32_t rop);
    void SetPixel(QPointF point, const QColor& color);
    // Fills with a Qt brush; `brushInLogicalUnits`: its gradient or texture
    // coordinates are logical and follow the mapping.
    void FillLogical(const QPainterPath& logicalPath, QBrush brush, bool brushInLogicalUnits = false);
    void FillWithBrush(const QPainterPath& logicalPath, const MetaBrush& brush);

    // Paths.
    void BeginPath();
    void EndPath();
    void AbortPath();
    void CloseFigure();
    void FillPath();
    void StrokePath();
    void StrokeAndFillPath();
    void SelectClipPath(int mode);

    // Clipping.
    void IntersectClipRect(const QRectF& rect);
    void ExcludeClipRect(const QRectF& rect);
    // `rects` in reference-device units; an empty optional with kRgnCopy resets.
    void SelectDeviceClip(const std::optional<std::vector<QRectF>>& rects, int mode);
    void SelectLogicalClip(const QRectF& rect);
    void ResetClip();

private:
    enum class Figure { Closed, Open, FromCurrent };
    QTransform pageToDevice() const;
    void emitShape(const QPainterPath& logical, Figure figure);
    void paintPath(const QPainterPath& destPath, bool fill, bool stroke, const QTransform& transform);
    bool spendPixels(double units);
    bool spendArea(const QRectF& destBounds);
    double rasterCost(const QPainterPath& destPath, bool fill, double strokeWidth, bool dashed) const;
    void applyClip();
    void combineClip(const QRegion& region, int mode);
    QRegion regionOf(const QPainterPath& destPath) const;
    QRegion regionOf(const QRectF& destRect) const;
    QRect visibleBounds() const;
    QPen makePen(const QTransform& transform, const QPainterPath& destPath) const;
    bool makeBrush(const MetaBrush& source, QBrush& brush) const;
    QPainterPath arcPath(ArcKind kind, const QRectF& box, QPointF start, QPointF end, bool flipped) const;
    Qt::FillRule fillRule() const;
    // Text output (metafiledc_text.cpp): the text's font, advances and place
    // in its own frame, then its drawing.
    struct TextLayout;
    bool layOutText(const QString& text, std::span<const double> dx, const QTransform& t, double sy,
                    TextLayout& layout) const;
    void drawText(const TextLayout& layout, const QString& text, const QTransform& local, const QRectF* clip,
                  const QTransform& t);

    QPainter& m_painter;
    QRectF m_dest;
    QTransform m_base; // the caller's painter transform
    QTransform m_deviceToDest;
    QSizeF m_unitsPerMm;
    QRegion m_baseClip;
    MetafileDCState m_state;
    std::vector<MetafileDCState> m_saved;
    std::vector<MetaObject> m_objects;
    std::size_t m_firstFree = 0;
    bool m_clipDirty = true;

    bool m_inPath = false;
    bool m_figureOpen = false;
    QPainterPath m_path; // painter coordinates

    double m_budget;
    double m_pixelBudget;
    std::int64_t m_patternPixels = 0;
    std::int64_t m_decodedPixels = 0;
    bool m_stopped = false;
};
