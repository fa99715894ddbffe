/*
 * Plays the records whose length depends on counts and offsets stored inside them. Each method
 * first checks the fixed part, then whether the counted data fits, and calls the device context to
 * draw or store an object only after that, so a record answered with false has drawn nothing.
 * Bitmaps all pass through readBitmap, which asks the device context for a share of its decoding
 * budget. A blit whose bitmap gives no image is skipped with true, since one unreadable picture
 * need not end the playback.
 */
#include "metafile/emfplayback.h"

#include "metafile/ansitext.h"
#include "metafile/dibdecoder.h"

#include <QLinearGradient>

#include <cmath>

namespace {

constexpr std::uint32_t kEtoPdy = 0x2000;
constexpr std::uint32_t kEtoNoRect = 0x0100;
constexpr std::uint32_t kEtoSmallChars = 0x0200;
// More rectangles than this in one region are taken as their bounding box.
constexpr std::uint32_t kMaxRegionRects = 1000;

// Reads `count` points of 8 (or 4 when `small`) bytes; false when they do not fit.
bool readPoints(const ByteReader& r, std::size_t offset, std::uint64_t count, bool small, QPolygonF& out)
{
    // Worked out in 64 bits, where a 32-bit count times 8 cannot overflow. The test comes before
    // the resize, so a huge stated count allocates nothing.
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

} // namespace

// The rectangles of a RegionData object (32-byte header, then rectangles) of
// `size` bytes; its bounding box alone when it has too many or they do not fit.
std::optional<std::vector<QRectF>> readRegion(const ByteReader& r, std::size_t offset, std::size_t size)
{
    // Nullopt is kept for a region with an incomplete header or one that leaves the record; the
    // callers treat it as malformed.
    if (size < 32 || !r.has(offset, size))
        return std::nullopt;
    const std::uint32_t count = r.u32(offset + 8);
    // Two rectangles need 32 + 2 * 16 = 64 bytes. The bounding box used otherwise is part of the
    // header, at 16, so it has been covered by the size test above.
    if (count > kMaxRegionRects || 32 + static_cast<std::uint64_t>(count) * 16 > size)
        return std::vector<QRectF>{rectL(r, offset + 16).normalized()};
    std::vector<QRectF> rects;
    rects.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i)
        rects.push_back(rectL(r, offset + 32 + 16 * static_cast<std::size_t>(i)).normalized());
    return rects;
}

namespace {

QPainterPath pathOf(const std::vector<QRectF>& rects)
{
    QPainterPath path;
    // With the default odd-even rule an area covered by two rectangles would stay empty. The
    // rectangles come normalized from readRegion, so they all run the same way round and their
    // windings add up.
    path.setFillRule(Qt::WindingFill);
    for (const QRectF& rect : rects)
        path.addRect(rect);
    return path;
}

// The record's bitmap; null when it cannot be decoded, when decoding it would
// use up the playback's budget, or when it is a pattern beyond those kept.
QImage readBitmap(MetafileDC& dc, const ByteReader& r, std::size_t offBmi, std::size_t cbBmi,
                  std::size_t offBits, std::size_t cbBits, std::uint32_t usage, bool pattern = false)
{
    const std::span<const std::uint8_t> info = r.sub(offBmi, cbBmi);
    const std::span<const std::uint8_t> bits = r.sub(offBits, cbBits);
    // Leaves before the budget is asked, so a missing header or missing pixels cost nothing.
    if (info.empty() || bits.empty())
        return {};
    const std::int64_t pixels = DibPixelCount(info);
    // The order matters: a pattern that is turned down by KeepPattern does not go on to spend
    // decoding budget. The pixel count comes from the header alone, so both answers are known
    // before an image is allocated.
    if ((pattern && !dc.KeepPattern(pixels)) || !dc.SpendBitmapDecoding(pixels))
        return {};
    return DecodeDib(info, bits, usage);
}

// The source rectangle of a DIB blit in top-down image rows: the record counts
// rows from the bottom of a bottom-up bitmap.
QRectF dibSource(const ByteReader& r, std::size_t offBmi, std::size_t cbBmi, const QImage& image, double x,
                 double y, double w, double h)
{
    if (DibIsTopDown(r.sub(offBmi, cbBmi)))
        return QRectF(x, y, w, h);
    // In a bitmap 100 rows high, y = 10 and h = 20 start at image row 100 - 10 - 20 = 70.
    return QRectF(x, image.height() - y - h, w, h);
}

} // namespace

bool EmfPlayback::poly(const ByteReader& r, std::uint32_t type)
{
    // The 16-bit types of this group are numbered above all its 32-bit ones, so one comparison is
    // enough.
    const bool small = type >= kEmrPolyBezier16;
    QPolygonF points;
    if (r.size() < 28 || !readPoints(r, 28, r.u32(24), small, points))
        return false;
    // Maps a 16-bit type to its 32-bit twin: kEmrPolygon16 gives 86 - 85 + 2 = 3, which is
    // kEmrPolygon. This holds as long as both groups list their five types in the same order.
    switch (small ? type - kEmrPolyBezier16 + kEmrPolyBezier : type) {
    case kEmrPolyBezier:
        m_dc.PolyBezier(points);
        break;
    case kEmrPolygon:
        m_dc.Polygon(points);
        break;
    case kEmrPolyline:
        m_dc.Polyline(points);
        break;
    case kEmrPolyBezierTo:
        m_dc.PolyBezierTo(points);
        break;
    case kEmrPolylineTo:
        m_dc.PolylineTo(points);
        break;
    default:
        break;
    }
    return true;
}

bool EmfPlayback::polyPoly(const ByteReader& r, std::uint32_t type)
{
    const bool small = type == kEmrPolyPolyline16 || type == kEmrPolyPolygon16;
    if (r.size() < 32)
        return false;
    // The number of shapes and the total of points are followed by one point count per shape from
    // 32 on, then by the points of all shapes in a single run.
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
        // used never passes total, so the subtraction cannot wrap. With 7 points and counts of 3
        // and 5, the second fails because 5 > 7 - 3. Points left over after the last shape are
        // ignored.
        if (count > total - used)
            return false;
        shapes.emplace_back(points.mid(static_cast<qsizetype>(used), static_cast<qsizetype>(count)));
        used += count;
    }
    // All shapes go over in one call, so the fill mode can treat overlapping polygons as one
    // figure.
    if (type == kEmrPolyPolygon || type == kEmrPolyPolygon16)
        m_dc.PolyPolygon(shapes);
    else
        m_dc.PolyPolyline(shapes);
    return true;
}

bool EmfPlayback::polyDraw(const ByteReader& r, bool small)
{
    if (r.size() < 28)
        return false;
    const std::uint64_t count = r.u32(24);
    QPolygonF points;
    if (!readPoints(r, 28, count, small, points))
        return false;
    // One type byte per point follows the points: three 16-bit points end at 28 + 3 * 4 = 40.
    const std::size_t typesAt = 28 + static_cast<std::size_t>(count) * (small ? 4 : 8);
    const std::span<const std::uint8_t> types = r.sub(typesAt, static_cast<std::size_t>(count));
    // PolyDraw is called only with as many type bytes as points.
    if (types.size() != count)
        return false;
    m_dc.PolyDraw(points, types);
    return true;
}

bool EmfPlayback::createPen(const ByteReader& r)
{
    if (r.size() < 28)
        return false;
    MetaPen pen;
    pen.style = r.u32(12);
    pen.width = r.i32(16);
    // A plain pen of width 0 is GDI's thinnest line, one pixel at any scale. The width is stored
    // as a point whose y, at 20, is not used.
    pen.cosmetic = pen.width == 0;
    pen.color = ColorFromRef(r.u32(24));
    m_dc.SetObject(r.u32(8), pen);
    return true;
}

bool EmfPlayback::extCreatePen(const ByteReader& r)
{
    if (r.size() < 52)
        return false;
    MetaPen pen;
    pen.style = r.u32(28);
    // Unlike in createPen, a style bit decides this, whatever the width.
    pen.cosmetic = !(pen.style & kPsGeometric);
    pen.width = r.u32(32);
    pen.color = ColorFromRef(r.u32(40));
    // A null brush makes the pen invisible; only the line style is replaced, and the other style
    // bits stay.
    if (r.u32(36) == kBsNull)
        pen.style = (pen.style & ~kPsStyleMask) | kPsNull;
    const std::uint32_t entries = r.u32(48);
    // A dash list that is too long or does not fit is left out, and the pen is still created
    // without it.
    if ((pen.style & kPsStyleMask) == kPsUserStyle && entries <= 16 && r.has(52, entries * 4)) {
        for (std::uint32_t i = 0; i < entries; ++i)
            pen.userDashes.push_back(r.u32(52 + 4 * i));
    }
    m_dc.SetObject(r.u32(8), pen);
    return true;
}

bool EmfPlayback::patternBrush(const ByteReader& r)
{
    if (r.size() < 32)
        return false;
    MetaBrush brush;
    brush.style = kBsDibPatternPt;
    brush.color = QColor(0x80, 0x80, 0x80); // shown when the pattern cannot be decoded
    brush.pattern = readBitmap(m_dc, r, r.u32(16), r.u32(20), r.u32(24), r.u32(28), r.u32(12), true);
    // The brush is stored even with a null pattern, so a later record that selects this index
    // still finds one.
    m_dc.SetObject(r.u32(8), brush);
    return true;
}

bool EmfPlayback::createFont(const ByteReader& r)
{
    // ihFont, then the LOGFONTW: five 32-bit fields, eight bytes, the face.
    if (r.size() < 40)
        return false;
    MetaFont font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    // The LOGFONTW orientation at 24 is passed over; of the two angles only the escapement is
    // kept.
    font.weight = r.i32(28);
    font.italic = r.u8(32) != 0;
    font.underline = r.u8(33) != 0;
    font.strikeOut = r.u8(34) != 0;
    font.charset = r.u8(35);
    // The face ends at a zero, after 32 units or at the end of the record, whichever comes first,
    // so a shortened record still gives a font.
    for (std::size_t i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
        const char16_t c = r.u16(40 + 2 * i);
        if (c == 0)
            break;
        font.face.append(QChar(c));
    }
    m_dc.SetObject(r.u32(8), font);
    return true;
}

bool EmfPlayback::text(const ByteReader& r, bool wide)
{
    if (r.size() < 76)
        return false;
    const QPointF reference = pointL(r, 36);
    const std::uint32_t count = r.u32(44);
    const std::uint32_t offString = r.u32(48);
    const std::uint32_t options = r.u32(52);
    const QRectF rect = rectL(r, 56);
    const std::uint32_t offDx = r.u32(72);

    const std::size_t bytes = static_cast<std::size_t>(count) * (wide ? 2 : 1);
    // The string's offset counts from the start of the record, type and size included. The count
    // is tested before any text is reserved.
    if (count > r.size() || !r.has(offString, bytes))
        return false;
    QString string;
    if (wide) {
        string.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i)
            string.append(QChar(static_cast<char16_t>(r.u16(offString + 2 * std::size_t{i}))));
    } else {
        string = DecodeAnsiText(r.sub(offString, bytes));
    }
    // Advances: one per character, or a pair (x, y) each with ETO_PDY.
    std::vector<double> dx;
    // Of a pair only x is used: the third character's advance is then at offDx + 8 * 2. A list
    // that does not fit is dropped, and the text goes out with dx empty.
    const std::size_t stride = options & kEtoPdy ? 8 : 4;
    if (offDx != 0 && r.has(offDx, count * stride)) {
        dx.resize(count);
        for (std::uint32_t i = 0; i < count; ++i)
            dx[i] = r.i32(offDx + stride * i);
    }
    // The rectangle is always stored in this record but matters only for filling behind the text
    // or clipping it.
    const bool hasRect = options & (kEtoOpaque | kEtoClipped);
    m_dc.TextOut(reference, string, dx, options, hasRect ? &rect : nullptr);
    return true;
}

bool EmfPlayback::smallText(const ByteReader& r)
{
    if (r.size() < 36)
        return false;
    const QPointF reference = pointL(r, 8);
    const std::uint32_t count = r.u32(16);
    const std::uint32_t options = r.u32(20);
    std::size_t at = 36;
    QRectF rect;
    // This record leaves the rectangle out when the flag is set. When present it moves the string
    // from 36 to 52, whether or not the drawing uses it.
    const bool hasRect = !(options & kEtoNoRect);
    if (hasRect) {
        rect = rectL(r, 36);
        at = 52;
    }
    const bool narrow = options & kEtoSmallChars;
    const std::size_t bytes = static_cast<std::size_t>(count) * (narrow ? 1 : 2);
    if (count > r.size() || !r.has(at, bytes))
        return false;
    QString string;
    if (narrow) {
        string = DecodeAnsiText(r.sub(at, bytes));
    } else {
        for (std::uint32_t i = 0; i < count; ++i)
            string.append(QChar(static_cast<char16_t>(r.u16(at + 2 * std::size_t{i}))));
    }
    const bool useRect = hasRect && (options & (kEtoOpaque | kEtoClipped));
    // Just the two drawing options are passed on; the flags used above describe how this record is
    // stored. It has no advances, so that list is empty.
    m_dc.TextOut(reference, string, {}, options & (kEtoOpaque | kEtoClipped), useRect ? &rect : nullptr);
    return true;
}

bool EmfPlayback::bitBlt(const ByteReader& r, bool stretch)
{
    if (r.size() < (stretch ? 108u : 100u))
        return false;
    // Position and size, not the two corners that rectL reads.
    const QRectF target(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const std::uint32_t rop = r.u32(40);
    const double xSrc = r.i32(44);
    const double ySrc = r.i32(48);
    const std::uint32_t usage = r.u32(80);
    const std::uint32_t offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92), cbBits = r.u32(96);
    if (cbBmi == 0) {
        m_dc.PatBlt(target, rop); // no source bitmap: the brush alone
        return true;
    }
    const QImage image = readBitmap(m_dc, r, offBmi, cbBmi, offBits, cbBits, usage);
    if (image.isNull())
        return true;
    // The source is a device context holding the bitmap: rows count from its top.
    const double width = stretch ? r.i32(100) : target.width();
    // The plain record has no source size, so the source is as large as the target and nothing is
    // scaled.
    const double height = stretch ? r.i32(104) : target.height();
    m_dc.StretchBlt(target, image, QRectF(xSrc, ySrc, width, height), rop);
    return true;
}

bool EmfPlayback::stretchDIBits(const ByteReader& r)
{
    if (r.size() < 80)
        return false;
    const std::uint32_t offBmi = r.u32(48), cbBmi = r.u32(52), offBits = r.u32(56), cbBits = r.u32(60);
    const QImage image = readBitmap(m_dc, r, offBmi, cbBmi, offBits, cbBits, r.u32(64));
    if (image.isNull())
        return true;
    // The target's size stands at the very end of the record, apart from its position at 24.
    const QRectF target(r.i32(24), r.i32(28), r.i32(72), r.i32(76));
    const QRectF source = dibSource(r, offBmi, cbBmi, image, r.i32(32), r.i32(36), r.i32(40), r.i32(44));
    m_dc.StretchBlt(target, image, source, r.u32(68));
    return true;
}

bool EmfPlayback::setDIBitsToDevice(const ByteReader& r)
{
    if (r.size() < 76)
        return false;
    const std::uint32_t offBmi = r.u32(48), cbBmi = r.u32(52), offBits = r.u32(56), cbBits = r.u32(60);
    const QImage image = readBitmap(m_dc, r, offBmi, cbBmi, offBits, cbBits, r.u32(64));
    if (image.isNull())
        return true;
    // One size serves source and target, so this record never scales.
    const double width = r.i32(40);
    const double height = r.i32(44);
    const QRectF target(r.i32(24), r.i32(28), width, height);
    const QRectF source = dibSource(r, offBmi, cbBmi, image, r.i32(32), r.i32(36), width, height);
    // The record has no raster operation of its own; 0x00CC0020 is SRCCOPY, a plain copy.
    m_dc.StretchBlt(target, image, source, 0x00CC0020);
    return true;
}

bool EmfPlayback::fillRegion(const ByteReader& r, bool withBrush)
{
    // FILLRGN: bounds, size, brush index, region; PAINTRGN: bounds, size, region.
    const std::size_t regionAt = withBrush ? 32 : 28;
    if (r.size() < regionAt)
        return false;
    const std::optional<std::vector<QRectF>> rects = readRegion(r, regionAt, r.u32(24));
    if (!rects)
        return false;
    const QPainterPath region = pathOf(*rects);
    if (!withBrush) {
        m_dc.FillWithBrush(region, m_dc.state().brush);
        return true;
    }
    const std::uint32_t index = r.u32(28);
    MetaBrush brush;
    // The high bit marks a stock object; the remaining bits are its number.
    if (index & 0x80000000u) {
        // A stock brush: select it briefly to learn its colour.
        const MetaBrush saved = m_dc.state().brush;
        m_dc.SelectStockObject(index & 0x7FFFFFFFu);
        brush = m_dc.state().brush;
        // Without this the stock brush would stay selected and fill the shapes of later records.
        m_dc.state().brush = saved;
    } else if (const MetaObject* object = m_dc.Object(index);
               object && std::holds_alternative<MetaBrush>(*object)) {
        brush = std::get<MetaBrush>(*object);
    } else {
        // An index with no brush behind it paints nothing, but the record itself is well formed
        // and playback goes on.
        return true;
    }
    m_dc.FillWithBrush(region, brush);
    return true;
}

bool EmfPlayback::gradientFill(const ByteReader& r)
{
    if (r.size() < 36)
        return false;
    const std::uint64_t vertices = r.u32(24);
    const std::uint64_t shapes = r.u32(28);
    const std::uint32_t mode = r.u32(32);
    // A triangle names three vertices by 32-bit index, a rectangle two opposite corners.
    const std::uint64_t shapeSize = mode == 2 ? 12 : 8;
    if (vertices > r.size() || shapes > r.size() || !r.has(36, static_cast<std::size_t>(vertices * 16)) ||
        !r.has(36 + static_cast<std::size_t>(vertices * 16), static_cast<std::size_t>(shapes * shapeSize)))
        return false;
    auto position = [&](std::uint32_t v) { return pointL(r, 36 + 16 * std::size_t{v}); };
    auto color = [&](std::uint32_t v) {
        // The colour follows the 8-byte position in four 16-bit channels. The high byte is kept,
        // so 0xFF00 gives 255, and the fourth channel, alpha, is not read.
        const std::size_t at = 36 + 16 * std::size_t{v} + 8;
        return QColor(r.u16(at) >> 8, r.u16(at + 2) >> 8, r.u16(at + 4) >> 8);
    };
    const std::size_t shapesAt = 36 + static_cast<std::size_t>(vertices * 16);
    // Asked before each shape, so a long list ends early once the device context has stopped.
    for (std::size_t i = 0; i < shapes && !m_dc.Stopped(); ++i) {
        const std::size_t at = shapesAt + i * shapeSize;
        if (mode == 2) {
            const std::uint32_t a = r.u32(at), b = r.u32(at + 4), c = r.u32(at + 8);
            // An index past the vertex array drops this shape alone; the vertex lookups do no
            // range check of their own.
            if (a >= vertices || b >= vertices || c >= vertices)
                continue;
            // Triangles are filled with the mean of their corner colours.
            const QColor ca = color(a), cb = color(b), cc = color(c);
            const QColor mean((ca.red() + cb.red() + cc.red()) / 3,
                              (ca.green() + cb.green() + cc.green()) / 3,
                              (ca.blue() + cb.blue() + cc.blue()) / 3);
            QPainterPath path;
            path.addPolygon(QPolygonF({position(a), position(b), position(c)}));
            path.closeSubpath();
            m_dc.FillLogical(path, QBrush(mean));
        } else if (mode == 0 || mode == 1) {
            const std::uint32_t a = r.u32(at), b = r.u32(at + 4);
            if (a >= vertices || b >= vertices)
                continue;
            const QPointF p1 = position(a), p2 = position(b);
            // The second point borrows one coordinate from the first, so the colours run straight
            // along x in mode 0 and along y in mode 1, whatever the rectangle's diagonal.
            QLinearGradient gradient(p1, mode == 0 ? QPointF(p2.x(), p1.y()) : QPointF(p1.x(), p2.y()));
            gradient.setColorAt(0, color(a));
            gradient.setColorAt(1, color(b));
            QPainterPath path;
            // The corners may come in any order. The rectangle is normalized but the gradient is
            // not, so each colour stays at its own corner.
            path.addRect(QRectF(p1, p2).normalized());
            m_dc.FillLogical(path, QBrush(gradient), true);
        }
    }
    return true;
}
