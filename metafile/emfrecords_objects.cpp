// EMF records that make drawing objects: pens, brushes, fonts, palettes. Each
// stores its object at the index at 8.

#include "metafile/emfrecords.h"

namespace {

bool createPen(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaPen pen;
    pen.style = r.u32(12);
    pen.width = r.i32(16);
    pen.cosmetic = pen.width == 0;
    pen.color = ColorFromRef(r.u32(24));
    dc.SetObject(r.u32(8), pen);
    return true;
}

// A pen with a brush style and, for PS_USERSTYLE, up to 16 dash lengths at 52.
bool extCreatePen(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaPen pen;
    pen.style = r.u32(28);
    pen.cosmetic = !(pen.style & kPsGeometric);
    pen.width = r.u32(32);
    pen.color = ColorFromRef(r.u32(40));
    if (r.u32(36) == kBsNull)
        pen.style = (pen.style & ~kPsStyleMask) | kPsNull;
    const std::uint32_t entries = r.u32(48);
    if ((pen.style & kPsStyleMask) == kPsUserStyle && entries <= 16 && r.has(52, entries * 4)) {
        for (std::uint32_t i = 0; i < entries; ++i)
            pen.userDashes.push_back(r.u32(52 + 4 * i));
    }
    dc.SetObject(r.u32(8), pen);
    return true;
}

bool createBrushIndirect(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaBrush brush;
    brush.style = r.u32(12);
    brush.color = ColorFromRef(r.u32(16));
    brush.hatch = r.u32(20);
    dc.SetObject(r.u32(8), brush);
    return true;
}

// EMR_CREATEMONOBRUSH and EMR_CREATEDIBPATTERNBRUSHPT: usage at 12, then the
// bitmap's offsets and sizes.
bool patternBrush(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaBrush brush;
    brush.style = kBsDibPatternPt;
    brush.color = QColor(0x80, 0x80, 0x80); // shown when the pattern cannot be decoded
    brush.pattern = readBitmap(dc, r, r.u32(16), r.u32(20), r.u32(24), r.u32(28), r.u32(12), true);
    dc.SetObject(r.u32(8), brush);
    return true;
}

// The index, then the LOGFONTW: five 32-bit fields, eight bytes, the face.
bool extCreateFontIndirectW(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    MetaFont font;
    font.height = r.i32(12);
    font.width = r.i32(16);
    font.escapement = r.i32(20);
    font.weight = r.i32(28);
    font.italic = r.u8(32) != 0;
    font.underline = r.u8(33) != 0;
    font.strikeOut = r.u8(34) != 0;
    font.charset = r.u8(35);
    for (std::size_t i = 0; i < 32 && r.has(40 + 2 * i, 2); ++i) {
        const char16_t c = r.u16(40 + 2 * i);
        if (c == 0)
            break;
        font.face.append(QChar(c));
    }
    dc.SetObject(r.u32(8), font);
    return true;
}

// A palette only takes its slot.
bool createPalette(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.SetObject(r.u32(8), MetaOther());
    return true;
}

} // namespace

std::span<const RecordKind> EmfObjectRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kEmrSelectObject, 12, OneField<&MetafileDC::SelectObject, IndexAt8>},
        {kEmrDeleteObject, 12, OneField<&MetafileDC::DeleteObject, IndexAt8>},
        {kEmrCreatePen, 28, createPen},
        {kEmrExtCreatePen, 52, extCreatePen},
        {kEmrCreateBrushIndirect, 24, createBrushIndirect},
        {kEmrCreateMonoBrush, 32, patternBrush},
        {kEmrCreateDibPatternBrushPt, 32, patternBrush},
        {kEmrExtCreateFontIndirectW, 40, extCreateFontIndirectW},
        {kEmrCreatePalette, 12, createPalette},
    };
    return kRecords;
}
