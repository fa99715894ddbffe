// WMF records that make drawing objects: pens, brushes, fonts, palettes,
// regions. Each object takes the lowest free slot of the object table.

#include "metafile/wmfrecords.h"

#include "metafile/ansitext.h"
#include "metafile/dibdecoder.h"

namespace {

// Shown for brushes whose pattern is not drawn.
const QColor kPatternGrey(0x80, 0x80, 0x80);

} // namespace

namespace {

// Style, width (its y is unused), colour.
bool createPenIndirect(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaPen pen;
    pen.style = r.u16(kParams);
    pen.width = param(r, 1);
    pen.cosmetic = pen.width == 0;
    pen.color = ColorFromRef(r.u32(kParams + 6));
    dc.AddObject(pen);
    return true;
}

// Style, colour, hatch; a pattern style without its bitmap shows grey.
bool createBrushIndirect(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaBrush brush;
    brush.style = r.u16(kParams);
    brush.color = ColorFromRef(r.u32(kParams + 2));
    brush.hatch = r.u16(kParams + 6);
    if (brush.style == kBsPattern || brush.style == kBsDibPattern || brush.style == kBsDibPatternPt)
        brush.color = kPatternGrey;
    dc.AddObject(brush);
    return true;
}

// Style and colour usage, then a packed device-independent bitmap.
bool dibCreatePatternBrush(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaBrush brush;
    brush.style = kBsDibPatternPt;
    brush.color = kPatternGrey; // shown when the pattern cannot be decoded
    const std::span<const std::uint8_t> dib = r.bytes().subspan(kParams + 4);
    const std::int64_t pixels = DibPixelCount(dib);
    if (dc.KeepPattern(pixels) && dc.SpendBitmapDecoding(pixels))
        brush.pattern = DecodePackedDib(dib, r.u16(kParams + 2));
    dc.AddObject(brush);
    return true;
}

// An old device-dependent bitmap: kept as a grey brush.
bool createPatternBrush(MetafileDC& dc, const ByteReader&, std::uint32_t)
{
    MetaBrush brush;
    brush.color = kPatternGrey;
    dc.AddObject(brush);
    return true;
}

// Height, width, escapement, orientation, weight, then italic, underline,
// strike-out and character set bytes, four more, and the face name.
bool createFontIndirect(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaFont font;
    font.height = param(r, 0);
    font.width = param(r, 1);
    font.escapement = static_cast<int>(param(r, 2));
    font.weight = static_cast<int>(param(r, 4));
    font.italic = r.u8(kParams + 10) != 0;
    font.underline = r.u8(kParams + 11) != 0;
    font.strikeOut = r.u8(kParams + 12) != 0;
    font.charset = r.u8(kParams + 13);
    std::size_t length = 0;
    const std::span<const std::uint8_t> face = r.bytes().subspan(kParams + 18);
    while (length < face.size() && length < 32 && face[length] != 0)
        ++length;
    font.face = DecodeAnsiText(face.first(length));
    dc.AddObject(font);
    return true;
}

// A palette only takes its slot.
bool createPalette(MetafileDC& dc, const ByteReader&, std::uint32_t)
{
    dc.AddObject(MetaOther());
    return true;
}

// Region header: next, type, object count, size, scan count, max scan, then
// the bounding box left, top, right, bottom; the scans are not needed. The
// count is 32 bits wide, but some writers store 16 bits: the size field,
// which equals the region's byte count, tells where it is.
bool createRegion(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaRegion region;
    const std::size_t regionBytes = r.size() - kParams;
    const bool shortCount = r.u16(kParams + 6) == regionBytes && r.u16(kParams + 8) != regionBytes;
    const std::size_t at = kParams + (shortCount ? 12 : 14);
    if (r.has(at, 8))
        region.bounds = QRectF(QPointF(r.i16(at), r.i16(at + 2)), QPointF(r.i16(at + 4), r.i16(at + 6)));
    dc.AddObject(region);
    return true;
}

} // namespace

std::span<const RecordKind> WmfObjectRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kMetaCreatePenIndirect, WithParams(5), createPenIndirect},
        {kMetaCreateBrushIndirect, WithParams(4), createBrushIndirect},
        {kMetaDibCreatePatternBrush, WithParams(2), dibCreatePatternBrush},
        {kMetaCreatePatternBrush, 0, createPatternBrush},
        {kMetaCreateFontIndirect, WithParams(9), createFontIndirect},
        {kMetaCreatePalette, 0, createPalette},
        {kMetaCreateRegion, 0, createRegion},
        {kMetaSelectObject, WithParams(1), OneField<&MetafileDC::SelectObject, IndexParam>},
        {kMetaDeleteObject, WithParams(1), OneField<&MetafileDC::DeleteObject, IndexParam>},
    };
    return kRecords;
}
