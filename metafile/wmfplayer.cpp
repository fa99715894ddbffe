/*
 * Replays the records of a Windows metafile with a placeable header onto a QPainter, and computes
 * the picture's size in pixels at 96 per inch from that header. WmfPlayer::Play maps the header's
 * box onto the destination, then walks the records by their stored sizes and hands each one to
 * WmfPlayback::play. That method checks the record's length, unpacks its 16-bit words and calls
 * the matching MetafileDC operation. Drawing state and created objects live in the MetafileDC, so
 * the order of the records matters: later ones refer by index to objects that earlier ones added.
 * A false result from any handler ends playback, while unsupported records return true and are
 * passed over.
 */
#include "metafile/wmfplayer.h"

#include "codecs/bytereader.h"
#include "metafile/ansitext.h"
#include "metafile/dibdecoder.h"
#include "metafile/metafiledc.h"

namespace {

// The high byte matters to blit(), which derives the length of a record without a bitmap from it;
// the other records are told apart by the whole value.
enum : std::uint16_t {
    kMetaEof = 0x0000,
    kMetaSaveDC = 0x001E,
    kMetaCreatePalette = 0x00F7,
    kMetaSetBkMode = 0x0102,
    kMetaSetMapMode = 0x0103,
    kMetaSetRop2 = 0x0104,
    kMetaSetPolyFillMode = 0x0106,
    kMetaSetStretchBltMode = 0x0107,
    kMetaRestoreDC = 0x0127,
    kMetaPaintRegion = 0x012B,
    kMetaSelectClipRegion = 0x012C,
    kMetaSelectObject = 0x012D,
    kMetaSetTextAlign = 0x012E,
    kMetaDibCreatePatternBrush = 0x0142,
    kMetaDeleteObject = 0x01F0,
    kMetaCreatePatternBrush = 0x01F9,
    kMetaSetBkColor = 0x0201,
    kMetaSetTextColor = 0x0209,
    kMetaSetWindowOrg = 0x020B,
    kMetaSetWindowExt = 0x020C,
    kMetaSetViewportOrg = 0x020D,
    kMetaSetViewportExt = 0x020E,
    kMetaOffsetWindowOrg = 0x020F,
    kMetaOffsetViewportOrg = 0x0211,
    kMetaLineTo = 0x0213,
    kMetaMoveTo = 0x0214,
    kMetaFillRegion = 0x0228,
    kMetaCreatePenIndirect = 0x02FA,
    kMetaCreateFontIndirect = 0x02FB,
    kMetaCreateBrushIndirect = 0x02FC,
    kMetaPolygon = 0x0324,
    kMetaPolyline = 0x0325,
    kMetaScaleWindowExt = 0x0410,
    kMetaScaleViewportExt = 0x0412,
    kMetaExcludeClipRect = 0x0415,
    kMetaIntersectClipRect = 0x0416,
    kMetaEllipse = 0x0418,
    kMetaRectangle = 0x041B,
    kMetaSetPixel = 0x041F,
    kMetaTextOut = 0x0521,
    kMetaPolyPolygon = 0x0538,
    kMetaRoundRect = 0x061C,
    kMetaPatBlt = 0x061D,
    kMetaCreateRegion = 0x06FF,
    kMetaArc = 0x0817,
    kMetaPie = 0x081A,
    kMetaChord = 0x0830,
    kMetaBitBlt = 0x0922,
    kMetaDibBitBlt = 0x0940,
    kMetaExtTextOut = 0x0A32,
    kMetaStretchBlt = 0x0B23,
    kMetaDibStretchBlt = 0x0B41,
    kMetaSetDibToDev = 0x0D33,
    kMetaStretchDib = 0x0F43,
};

// A record starts with its size in words (32 bits) and its function number (16 bits), so word i
// lies at byte 6 + 2 * i; word 3 is at byte 12.
constexpr std::size_t kParams = 6; // parameters follow the 6-byte record header

// Parameter `i` (16-bit words after the record header), signed.
double param(const ByteReader& r, std::size_t i)
{
    // The sign is kept because coordinates and extents may be negative. Values that are unsigned,
    // such as indices, colours and flags, are read with u16 or u32 instead.
    return r.i16(kParams + 2 * i);
}

// Records store most coordinate pairs as (y, x) and rectangles as bottom,
// right, top, left.
QPointF pointYX(const ByteReader& r, std::size_t i)
{
    // The words 20, 100 become the point x = 100, y = 20.
    return QPointF(param(r, i + 1), param(r, i));
}

QRectF rectBRTL(const ByteReader& r, std::size_t i)
{
    // The corners are kept as recorded, not normalized, so width or height can be negative. The
    // words 50, 200, 10, 20 give a rectangle from (20, 10) to (200, 50).
    return QRectF(QPointF(param(r, i + 3), param(r, i + 2)), QPointF(param(r, i + 1), param(r, i)));
}

// Point arrays are stored x first, unlike the single points that pointYX reads. Returns false,
// leaving `out` untouched, when the record is too short for `count` points of 4 bytes.
bool readPoints(const ByteReader& r, std::size_t offset, std::size_t count, QPolygonF& out)
{
    // Comparing count with the record size first keeps count * 4 from wrapping where size_t has 32
    // bits; polyPolygon can pass a sum of up to 65535 * 65535.
    if (count > r.size() || !r.has(offset, count * 4))
        return false;
    out.resize(static_cast<qsizetype>(count));
    for (std::size_t i = 0; i < count; ++i)
        out[static_cast<qsizetype>(i)] = QPointF(r.i16(offset + 4 * i), r.i16(offset + 4 * i + 2));
    return true;
}

// Turns one record at a time into calls on the device context. It keeps nothing between records
// except the reference, so a handler can rely only on its own record and on what the context
// holds.
class WmfPlayback {
  public:
    explicit WmfPlayback(MetafileDC& dc) : m_dc(dc) {}
    // False when the record is malformed and playback must end.
    bool play(const ByteReader& r, std::uint16_t function);

  private:
    bool createFont(const ByteReader& r);
    bool text(const ByteReader& r);
    bool extText(const ByteReader& r);
    bool polyPolygon(const ByteReader& r);
    bool blit(const ByteReader& r, std::uint16_t function);
    bool createRegion(const ByteReader& r);
    void fillRegion(std::uint16_t regionIndex, const MetaBrush& brush);

    // Not owned: the context must outlive this object, as it does in Play, where it is declared
    // first.
    MetafileDC& m_dc;
};

// `r` covers exactly one record, header included, so all offsets count from the record's start.
// Each case checks the length before it reads fixed parameters.
bool WmfPlayback::play(const ByteReader& r, std::uint16_t function)
{
    MetafileDC& dc = m_dc;
    // Records with fixed parameters: a record too short for them is malformed.
    auto need = [&](std::size_t words) { return r.size() >= kParams + 2 * words; };
    switch (function) {
    case kMetaSetWindowOrg:
        if (!need(2))
            return false;
        dc.SetWindowOrg(pointYX(r, 0));
        return true;
    case kMetaSetWindowExt:
        if (!need(2))
            return false;
        dc.SetWindowExt(pointYX(r, 0));
        return true;
    case kMetaSetViewportOrg:
        if (!need(2))
            return false;
        dc.SetViewportOrg(pointYX(r, 0));
        return true;
    case kMetaSetViewportExt:
        if (!need(2))
            return false;
        dc.SetViewportExt(pointYX(r, 0));
        return true;
    case kMetaOffsetWindowOrg:
        if (!need(2))
            return false;
        dc.OffsetWindowOrg(pointYX(r, 0));
        return true;
    case kMetaOffsetViewportOrg:
        if (!need(2))
            return false;
        dc.OffsetViewportOrg(pointYX(r, 0));
        return true;
    case kMetaScaleWindowExt:
    case kMetaScaleViewportExt:
        if (!need(4))
            return false;
        // yDenom, yNum, xDenom, xNum
        if (function == kMetaScaleWindowExt)
            dc.ScaleWindowExt(param(r, 3), param(r, 2), param(r, 1), param(r, 0));
        else
            dc.ScaleViewportExt(param(r, 3), param(r, 2), param(r, 1), param(r, 0));
        return true;
    case kMetaSetMapMode:
        if (!need(1))
            return false;
        dc.SetMapMode(r.u16(kParams));
        return true;

    case kMetaSetBkMode:
        if (!need(1))
            return false;
        // Any value but 1 counts as 2, the mode in which TextOut fills the box behind the text
        // with the background colour.
        dc.state().bkMode = r.u16(kParams) == 1 ? 1 : 2;
        return true;
    case kMetaSetPolyFillMode:
        if (!need(1))
            return false;
        // Any value but 2 falls back to 1, so the state holds one of two known modes whatever the
        // record says.
        dc.state().polyFillMode = r.u16(kParams) == 2 ? 2 : 1;
        return true;
    case kMetaSetRop2:
        if (!need(1))
            return false;
        dc.state().rop2 = r.u16(kParams);
        return true;
    case kMetaSetTextAlign:
        if (!need(1))
            return false;
        // Stored as raw flags; TextOut tests bit 1 for use of the current position, bits 6 for
        // horizontal and bits 24 for vertical alignment.
        dc.state().textAlign = r.u16(kParams);
        return true;
    case kMetaSetStretchBltMode:
        if (!need(1))
            return false;
        dc.state().smoothStretch = r.u16(kParams) == 4; // HALFTONE
        return true;
    case kMetaSetTextColor:
        if (!need(2))
            return false;
        dc.state().textColor = ColorFromRef(r.u32(kParams));
        return true;
    case kMetaSetBkColor:
        if (!need(2))
            return false;
        dc.state().bkColor = ColorFromRef(r.u32(kParams));
        return true;

    case kMetaSaveDC:
        dc.SaveDC();
        return true;
    case kMetaRestoreDC:
        if (!need(1))
            return false;
        // The argument is signed because GDI lets a negative number count back from the current
        // state: -1 is the state saved last.
        dc.RestoreDC(static_cast<int>(param(r, 0)));
        return true;

    case kMetaCreatePenIndirect: {
        // Five words: the style, a width stored as an (x, y) point, and a colour of two words.
        if (!need(5))
            return false;
        MetaPen pen;
        pen.style = r.u16(kParams);
        // The x part of the width point is the pen width; word 2, the y part, is not used.
        pen.width = param(r, 1);
        pen.cosmetic = pen.width == 0;
        pen.color = ColorFromRef(r.u32(kParams + 6));
        dc.AddObject(pen);
        return true;
    }
    case kMetaCreateBrushIndirect: {
        if (!need(4))
            return false;
        MetaBrush brush;
        brush.style = r.u16(kParams);
        brush.color = ColorFromRef(r.u32(kParams + 2));
        brush.hatch = r.u16(kParams + 6);
        // This record has no room for a bitmap, so a pattern style gets a mid-grey in place of the
        // recorded colour field.
        if (brush.style == kBsPattern || brush.style == kBsDibPattern || brush.style == kBsDibPatternPt)
            brush.color = QColor(0x80, 0x80, 0x80); // a pattern without bitmap
        dc.AddObject(brush);
        return true;
    }
    case kMetaDibCreatePatternBrush: {
        if (!need(2))
            return false;
        MetaBrush brush;
        // The style word at kParams is not read: the brush counts as a DIB pattern whatever it
        // says. The word after it is the colour usage passed to the decoder.
        brush.style = kBsDibPatternPt;
        brush.color = QColor(0x80, 0x80, 0x80); // shown when the pattern cannot be decoded
        // The two words checked above precede the DIB, so the subspan starts inside the record or
        // exactly at its end.
        const std::span<const std::uint8_t> dib = r.bytes().subspan(kParams + 4);
        const std::int64_t pixels = DibPixelCount(dib);
        // Both limits are asked before any decoding, and a refusal by KeepPattern leaves the
        // decoding budget uncharged. The brush is added either way, with an empty pattern if
        // refused, so that later object indices still match.
        if (dc.KeepPattern(pixels) && dc.SpendBitmapDecoding(pixels))
            brush.pattern = DecodePackedDib(dib, r.u16(kParams + 2));
        dc.AddObject(brush);
        return true;
    }
    case kMetaCreatePatternBrush: {
        // An old device-dependent bitmap: kept as a grey brush.
        MetaBrush brush;
        // The style stays kBsSolid, and no length check is needed because no parameter is read.
        brush.color = QColor(0x80, 0x80, 0x80);
        dc.AddObject(brush);
        return true;
    }
    case kMetaCreateFontIndirect:
        return createFont(r);
    case kMetaCreatePalette:
        // The palette is not used for drawing but must take a slot: create records do not name
        // their index, so leaving one out would shift the objects that later records select or
        // delete.
        dc.AddObject(MetaOther());
        return true;
    case kMetaCreateRegion:
        return createRegion(r);
    case kMetaSelectObject:
        if (!need(1))
            return false;
        dc.SelectObject(r.u16(kParams));
        return true;
    case kMetaDeleteObject:
        if (!need(1))
            return false;
        dc.DeleteObject(r.u16(kParams));
        return true;
    case kMetaSelectClipRegion: {
        if (!need(1))
            return false;
        // Anything but a region at this index, including no object at all, removes the clip
        // instead of ending playback.
        const MetaObject* object = dc.Object(r.u16(kParams));
        if (object && std::holds_alternative<MetaRegion>(*object))
            dc.SelectLogicalClip(std::get<MetaRegion>(*object).bounds);
        else
            dc.ResetClip();
        return true;
    }
    case kMetaFillRegion: {
        if (!need(2))
            return false;
        // Word 0 is the region and word 1 the brush. The brush is used directly, without being
        // selected, so the current brush stays as it was.
        const MetaObject* object = dc.Object(r.u16(kParams + 2));
        if (object && std::holds_alternative<MetaBrush>(*object))
            fillRegion(r.u16(kParams), std::get<MetaBrush>(*object));
        return true;
    }
    case kMetaPaintRegion:
        if (!need(1))
            return false;
        fillRegion(r.u16(kParams), dc.state().brush);
        return true;

    case kMetaMoveTo:
        if (!need(2))
            return false;
        dc.MoveTo(pointYX(r, 0));
        return true;
    case kMetaLineTo:
        if (!need(2))
            return false;
        dc.LineTo(pointYX(r, 0));
        return true;
    case kMetaPolyline:
    case kMetaPolygon: {
        if (!need(1))
            return false;
        const int count = r.i16(kParams);
        QPolygonF points;
        // A negative count is rejected before the cast, which would turn it into a huge unsigned
        // number.
        if (count < 0 || !readPoints(r, kParams + 2, static_cast<std::size_t>(count), points))
            return false;
        if (function == kMetaPolygon)
            dc.Polygon(points);
        else
            dc.Polyline(points);
        return true;
    }
    case kMetaPolyPolygon:
        return polyPolygon(r);
    case kMetaRectangle:
        if (!need(4))
            return false;
        dc.Rectangle(rectBRTL(r, 0));
        return true;
    case kMetaEllipse:
        if (!need(4))
            return false;
        dc.Ellipse(rectBRTL(r, 0));
        return true;
    case kMetaRoundRect:
        if (!need(6))
            return false;
        // height, width, then the rectangle
        dc.RoundRect(rectBRTL(r, 2), QSizeF(param(r, 1), param(r, 0)));
        return true;
    case kMetaArc:
    case kMetaPie:
    case kMetaChord: {
        if (!need(8))
            return false;
        // end (y, x), start (y, x), then the rectangle
        const MetafileDC::ArcKind kind = function == kMetaArc   ? MetafileDC::ArcKind::Arc
                                         : function == kMetaPie ? MetafileDC::ArcKind::Pie
                                                                : MetafileDC::ArcKind::Chord;
        dc.Arc(kind, rectBRTL(r, 4), pointYX(r, 2), pointYX(r, 0));
        return true;
    }
    case kMetaSetPixel:
        if (!need(4))
            return false;
        // The colour takes words 0 and 1, which puts the (y, x) pair at words 2 and 3.
        dc.SetPixel(pointYX(r, 2), ColorFromRef(r.u32(kParams)));
        return true;
    case kMetaPatBlt:
        if (!need(6))
            return false;
        // rop (32 bits), height, width, y, x
        dc.PatBlt(QRectF(param(r, 5), param(r, 4), param(r, 3), param(r, 2)), r.u32(kParams));
        return true;

    case kMetaExcludeClipRect:
        if (!need(4))
            return false;
        dc.ExcludeClipRect(rectBRTL(r, 0));
        return true;
    case kMetaIntersectClipRect:
        if (!need(4))
            return false;
        dc.IntersectClipRect(rectBRTL(r, 0));
        return true;

    case kMetaTextOut:
        return text(r);
    case kMetaExtTextOut:
        return extText(r);

    case kMetaBitBlt:
    case kMetaStretchBlt:
    case kMetaDibBitBlt:
    case kMetaDibStretchBlt:
    case kMetaStretchDib:
    case kMetaSetDibToDev:
        return blit(r, function);

    default: // escapes, palettes, raster modes and the rest
        return true;
    }
}

// Five words (height, width, escapement, orientation, weight) and eight single bytes make up the
// 18 fixed bytes; the face name follows and may be cut short.
bool WmfPlayback::createFont(const ByteReader& r)
{
    if (r.size() < kParams + 18)
        return false;
    MetaFont font;
    // The sign carries meaning: TextOut takes -12 as a character height of 12 and +12 as a cell
    // height of 12, which gives smaller glyphs.
    font.height = param(r, 0);
    font.width = param(r, 1);
    font.escapement = static_cast<int>(param(r, 2));
    // Word 3, the orientation, is skipped; TextOut turns the whole line by the escapement alone.
    font.weight = static_cast<int>(param(r, 4));
    font.italic = r.u8(kParams + 10) != 0;
    font.underline = r.u8(kParams + 11) != 0;
    font.strikeOut = r.u8(kParams + 12) != 0;
    font.charset = r.u8(kParams + 13);
    // The name ends at a zero byte, after 32 bytes or at the end of the record, whichever comes
    // first. An empty name is allowed: TextOut then uses a sans serif family.
    std::size_t length = 0;
    const std::span<const std::uint8_t> face = r.bytes().subspan(kParams + 18);
    while (length < face.size() && length < 32 && face[length] != 0)
        ++length;
    font.face = DecodeAnsiText(face.first(length));
    m_dc.AddObject(font);
    return true;
}

// Layout: length, string bytes padded to a whole word, then y and x. The position can be found
// only once the length is known.
bool WmfPlayback::text(const ByteReader& r)
{
    if (r.size() < kParams + 2)
        return false;
    const int length = r.i16(kParams);
    // Rounds up to an even count: 5 becomes 6, 4 stays 4. A negative length is taken as 0 here so
    // that the sum stays small, and is rejected on the next line.
    const std::size_t padded = (static_cast<std::size_t>(std::max(length, 0)) + 1) & ~std::size_t{1};
    if (length < 0 || !r.has(kParams + 2, padded + 4))
        return false;
    const QString string = DecodeAnsiText(r.sub(kParams + 2, static_cast<std::size_t>(length)));
    // With a length of 5 the string fills bytes 8 to 13, so y is at 14 and x at 16.
    const std::size_t at = kParams + 2 + padded;
    // The empty advance list makes TextOut use the font's own advances.
    m_dc.TextOut(QPointF(r.i16(at + 2), r.i16(at)), string, {}, 0, nullptr);
    return true;
}

// Layout: y, x, length, options, an optional rectangle, the padded string and optional advances.
// `at` moves along as each part is found, so the parts must be read in this order.
bool WmfPlayback::extText(const ByteReader& r)
{
    if (r.size() < kParams + 8)
        return false;
    const QPointF reference = pointYX(r, 0);
    const int length = r.i16(kParams + 4);
    const std::uint16_t options = r.u16(kParams + 6);
    std::size_t at = kParams + 8;
    QRectF rect;
    // The rectangle is present only if one of these flags is set; reading it without them would
    // take string bytes for coordinates.
    const bool hasRect = options & (kEtoOpaque | kEtoClipped);
    if (hasRect) {
        if (!r.has(at, 8))
            return false;
        // Stored as left, top, right, bottom, the reverse of what rectBRTL expects.
        rect = QRectF(QPointF(r.i16(at), r.i16(at + 2)), QPointF(r.i16(at + 4), r.i16(at + 6)));
        at += 8;
    }
    // Length 0 is valid: TextOut still fills an opaque rectangle for an empty string. The padding
    // byte is not required here, so a record may end right after an odd string.
    if (length < 0 || !r.has(at, static_cast<std::size_t>(length)))
        return false;
    const QString string = DecodeAnsiText(r.sub(at, static_cast<std::size_t>(length)));
    at += (static_cast<std::size_t>(length) + 1) & ~std::size_t{1};
    std::vector<double> dx;
    // Advances count only if there is one for every string byte; otherwise `dx` stays empty and
    // the font's own spacing applies.
    if (length > 0 && r.has(at, static_cast<std::size_t>(length) * 2)) {
        dx.resize(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < dx.size(); ++i)
            dx[i] = r.i16(at + 2 * i);
    }
    m_dc.TextOut(reference, string, dx, options, hasRect ? &rect : nullptr);
    return true;
}

// Layout: polygon count, one point count per polygon, then the points of all polygons in one run.
// With counts 3 and 4 the points start at byte 12, and the shapes take points 0 to 2 and 3 to 6.
bool WmfPlayback::polyPolygon(const ByteReader& r)
{
    if (r.size() < kParams + 2)
        return false;
    const std::size_t polygons = r.u16(kParams);
    if (!r.has(kParams + 2, polygons * 2))
        return false;
    std::size_t total = 0;
    for (std::size_t i = 0; i < polygons; ++i)
        total += r.u16(kParams + 2 + 2 * i);
    QPolygonF points;
    // Checking the sum of all counts at once guarantees that every slice taken below lies inside
    // `points`.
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
    m_dc.PolyPolygon(shapes);
    return true;
}

bool WmfPlayback::createRegion(const ByteReader& r)
{
    // Region header: next, type, object count, size, scan count, max scan,
    // then the bounding box left, top, right, bottom; the scans are not needed.
    // The count is 32 bits wide, but some writers store 16 bits: the size
    // field, which equals the region's byte count, tells where it is.
    MetaRegion region;
    // Play passes on no record shorter than its 6-byte header, so this cannot wrap below zero.
    const std::size_t regionBytes = r.size() - kParams;
    // With a 16-bit count the size is at byte 6 and the box at byte 12; with a 32-bit count they
    // are at 8 and 14. If both words match the size, the 32-bit layout wins.
    const bool shortCount = r.u16(kParams + 6) == regionBytes && r.u16(kParams + 8) != regionBytes;
    const std::size_t at = kParams + (shortCount ? 12 : 14);
    // A record too short for the box still adds a region, with empty bounds, to keep later indices
    // in step.
    if (r.has(at, 8)) {
        region.bounds = QRectF(QPointF(r.i16(at), r.i16(at + 2)), QPointF(r.i16(at + 4), r.i16(at + 6)));
    }
    m_dc.AddObject(region);
    return true;
}

// Fills the region's bounding box. An index that holds no region draws nothing and does not end
// playback.
void WmfPlayback::fillRegion(std::uint16_t regionIndex, const MetaBrush& brush)
{
    const MetaObject* object = m_dc.Object(regionIndex);
    if (!object || !std::holds_alternative<MetaRegion>(*object))
        return;
    QPainterPath path;
    // The stored corners may be swapped, so they are put in order before the path is built.
    path.addRect(std::get<MetaRegion>(*object).bounds.normalized());
    m_dc.FillWithBrush(path, brush);
}

// Handles the records without a bitmap first, then reads the fixed fields by record type, and
// finally decodes and draws the DIB through one common path.
bool WmfPlayback::blit(const ByteReader& r, std::uint16_t function)
{
    // A blit record without a bitmap has one reserved word more and is
    // exactly (function >> 8) + 3 words long; it paints with the brush.
    const std::size_t words = r.size() / 2;
    // For DibBitBlt, 0x0940, this is 9 + 3 = 12 words, or 24 bytes: a 3-word header and 9
    // parameters.
    const bool withoutBitmap = words == static_cast<std::size_t>((function >> 8) + 3);
    if (function == kMetaBitBlt || function == kMetaStretchBlt || withoutBitmap) {
        if (!withoutBitmap)
            return true; // device-dependent bitmaps are not drawn
        if (function == kMetaBitBlt || function == kMetaDibBitBlt) {
            // rop, ySrc, xSrc, reserved, height, width, yDest, xDest
            if (r.size() < kParams + 18)
                return false;
            // The reserved word at index 4 moves the destination one word on from where the form
            // with a bitmap has it: height, width, y and x are words 5 to 8.
            m_dc.PatBlt(QRectF(param(r, 8), param(r, 7), param(r, 6), param(r, 5)), r.u32(kParams));
        } else if (function == kMetaStretchBlt || function == kMetaDibStretchBlt) {
            // rop, srcHeight, srcWidth, ySrc, xSrc, reserved, height, width, yDest, xDest
            if (r.size() < kParams + 22)
                return false;
            m_dc.PatBlt(QRectF(param(r, 10), param(r, 9), param(r, 8), param(r, 7)), r.u32(kParams));
        }
        // StretchDib and SetDibToDev records of this length reach this point without painting
        // anything.
        return true;
    }

    // SetDIBitsToDevice carries no raster operation and keeps this value; the other cases
    // overwrite it.
    std::uint32_t rop = 0x00CC0020;
    // DibBitBlt and DibStretchBlt have no usage word, so 0 goes to the decoder for them.
    std::uint32_t usage = 0;
    QRectF target;
    double xSrc, ySrc, wSrc, hSrc;
    std::size_t dibAt;
    switch (function) {
    case kMetaDibBitBlt: // rop, ySrc, xSrc, height, width, yDest, xDest, DIB
        if (r.size() < kParams + 16)
            return false;
        rop = r.u32(kParams);
        ySrc = param(r, 2);
        xSrc = param(r, 3);
        hSrc = param(r, 4);
        wSrc = param(r, 5);
        // This record has a single size for source and target, so the bitmap is not scaled in
        // logical units.
        target = QRectF(param(r, 7), param(r, 6), wSrc, hSrc);
        dibAt = kParams + 16;
        break;
    case kMetaDibStretchBlt: // rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
        if (r.size() < kParams + 20)
            return false;
        rop = r.u32(kParams);
        hSrc = param(r, 2);
        wSrc = param(r, 3);
        ySrc = param(r, 4);
        xSrc = param(r, 5);
        target = QRectF(param(r, 9), param(r, 8), param(r, 7), param(r, 6));
        dibAt = kParams + 20;
        break;
    case kMetaStretchDib: // rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest, DIB
        if (r.size() < kParams + 22)
            return false;
        rop = r.u32(kParams);
        usage = r.u16(kParams + 4);
        hSrc = param(r, 3);
        wSrc = param(r, 4);
        ySrc = param(r, 5);
        xSrc = param(r, 6);
        target = QRectF(param(r, 10), param(r, 9), param(r, 8), param(r, 7));
        dibAt = kParams + 22;
        break;
    default: // SetDIBitsToDevice: usage, scans, startScan, yDib, xDib, height, width, yDest, xDest, DIB
        if (r.size() < kParams + 18)
            return false;
        usage = r.u16(kParams);
        ySrc = param(r, 3);
        xSrc = param(r, 4);
        hSrc = param(r, 5);
        wSrc = param(r, 6);
        target = QRectF(param(r, 8), param(r, 7), wSrc, hSrc);
        dibAt = kParams + 18;
        break;
    }
    // Each case above has checked that the record reaches `dibAt`, which keeps this subspan in
    // range; a new case must do the same.
    const std::span<const std::uint8_t> dib = r.bytes().subspan(dibAt);
    // The cost is taken from the DIB's header before any pixel is decoded. A refusal, like a
    // failed decode below, drops this picture but not the rest of the metafile.
    if (!m_dc.SpendBitmapDecoding(DibPixelCount(dib)))
        return true;
    const QImage image = DecodePackedDib(dib, usage);
    if (image.isNull())
        return true;
    // Source rows count from the bottom of a bottom-up bitmap.
    const double top = DibIsTopDown(dib) ? ySrc : image.height() - ySrc - hSrc;
    // The decoded image is addressed from its top row. In a bottom-up bitmap 100 rows high, ySrc
    // 10 and hSrc 30 give top = 100 - 10 - 30 = 60, so rows 60 to 89 are used.
    m_dc.StretchBlt(target, image, QRectF(xSrc, top, wSrc, hSrc), rop);
    return true;
}

} // namespace

// Divides the box by the units per inch: 2880 by 1440 units at 1440 per inch give 192 by 96
// pixels. If the units are 0, the result is an invalid QSizeF, whereas Play assumes 96.
QSizeF WmfPlayer::NaturalSize(std::span<const std::uint8_t> header)
{
    const ByteReader in(header);
    const double inch = in.u16(14);
    if (inch == 0)
        return {};
    const QRectF box = QRectF(QPointF(in.i16(6), in.i16(8)), QPointF(in.i16(10), in.i16(12))).normalized();
    return QSizeF(box.width() * 96 / inch, box.height() * 96 / inch);
}

void WmfPlayer::Play(std::span<const std::uint8_t> data, QPainter& painter, const QRectF& dest)
{
    const ByteReader in(data);
    // The data must hold the 22-byte placeable header and the 18-byte standard header. Writing the
    // size tests as !(x > 0) also turns away NaN.
    if (in.size() < 22 + 18 || !(dest.width() > 0) || !(dest.height() > 0))
        return;
    // The placeable header's box, in the metafile's logical units, is the
    // picture; its units per inch give the metric mapping modes their scale.
    const QRectF box = QRectF(QPointF(in.i16(6), in.i16(8)), QPointF(in.i16(10), in.i16(12))).normalized();
    // An empty box side becomes 1, because both are divisors in the scale below.
    const double width = box.width() > 0 ? box.width() : 1;
    const double height = box.height() > 0 ? box.height() : 1;
    const double inch = in.u16(14) ? in.u16(14) : 96;
    // Scales first, then moves. With a box from x = 100 to 1100 and a destination 200 wide at x =
    // 50, logical 600 is device 500 and lands at 500 * 0.2 + 50 = 150.
    const QTransform deviceToDest = QTransform::fromScale(dest.width() / width, dest.height() / height) *
                                    QTransform::fromTranslate(dest.x(), dest.y());

    // The last argument is in units per millimetre: 1440 per inch is about 56.7.
    MetafileDC dc(painter, dest, deviceToDest, QSizeF(inch / 25.4, inch / 25.4));
    // Without records of its own the metafile's window is the box.
    dc.SetMapMode(kMmAnisotropic);
    // The mapping mode is set before the extents because GDI lets them change only in the
    // isotropic and anisotropic modes.
    dc.SetWindowOrg(box.topLeft());
    dc.SetWindowExt({width, height});
    // With equal window and viewport extents one logical unit is one device unit, and the box's
    // top left corner is device (0, 0), as deviceToDest expects.
    dc.SetViewportOrg({0, 0});
    dc.SetViewportExt({width, height});

    WmfPlayback playback(dc);
    // The standard header states its own length in words at byte 2: 9 words put the first record
    // at 22 + 18 = 40.
    std::size_t offset = 22 + 2 * std::size_t{in.u16(22 + 2)};
    for (std::size_t records = 0; records < kMaxRecords && !dc.Stopped() && in.has(offset, 6); ++records) {
        // Widened to 64 bits before doubling, since a 32-bit word count of 0x80000000 would
        // otherwise wrap to 0.
        const std::uint64_t size = std::uint64_t{in.u32(offset)} * 2;
        const std::uint16_t function = in.u16(offset + 4);
        // A size below 6 cannot hold the record header, and a size of 0 would leave the loop on
        // the same record.
        if (size < 6 || !in.has(offset, static_cast<std::size_t>(size)) || function == kMetaEof)
            break;
        // The handler gets a view of this record alone, so its length checks are made against the
        // record and not the whole file.
        if (!playback.play(ByteReader(in.sub(offset, static_cast<std::size_t>(size))), function))
            break;
        // Moves on by the stored size, not by what the handler read, so unused parameters and
        // ignored records are stepped over.
        offset += static_cast<std::size_t>(size);
    }
}
