// WMF records of the device context's state: mapping, modes, colours, saved
// states, clipping.

#include "metafile/wmfrecords.h"

namespace {

// META_SCALEWINDOWEXT and META_SCALEVIEWPORTEXT: yDenom, yNum, xDenom, xNum.
bool scaleExt(MetafileDC& dc, const ByteReader& r, std::uint32_t function)
{
    // The words lie in the reverse of the argument order, so they are read from index 3 down:
    // words 2, 1, 4, 3 scale x by 3/4 and y by 1/2.
    if (function == kMetaScaleWindowExt)
        dc.ScaleWindowExt(param(r, 3), param(r, 2), param(r, 1), param(r, 0));
    else
        dc.ScaleViewportExt(param(r, 3), param(r, 2), param(r, 1), param(r, 0));
    return true;
}

bool setBkMode(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // Only 1 (transparent) is kept as such; any other value, 0 included, becomes 2 (opaque), so
    // this handler stores just these two modes.
    dc.state().bkMode = r.u16(kParams) == 1 ? 1 : 2;
    return true;
}

bool setPolyFillMode(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // 2 is the winding rule; any other value falls back to 1 (alternate).
    dc.state().polyFillMode = r.u16(kParams) == 2 ? 2 : 1;
    return true;
}

bool setRop2(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.state().rop2 = r.u16(kParams);
    return true;
}

bool setStretchBltMode(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // Any mode other than 4 turns smoothing off, the pixel-dropping and combining modes 1 to 3
    // included.
    dc.state().smoothStretch = r.u16(kParams) == 4; // HALFTONE
    return true;
}

bool setTextAlign(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // The alignment is a word of combined flags, so it is kept whole.
    dc.state().textAlign = r.u16(kParams);
    return true;
}

bool setTextColor(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // The colour fills two parameter words, hence WithParams(2) in the table; 0x000000FF gives
    // pure red.
    dc.state().textColor = ColorFromRef(r.u32(kParams));
    return true;
}

bool setBkColor(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.state().bkColor = ColorFromRef(r.u32(kParams));
    return true;
}

// The region object's bounds become the clip; any other index resets it.
bool selectClipRegion(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const MetaObject* object = dc.Object(r.u16(kParams));
    // The kind is tested before std::get, which would throw for a pen or brush at this index.
    if (object && std::holds_alternative<MetaRegion>(*object))
        dc.SelectLogicalClip(std::get<MetaRegion>(*object).bounds);
    else
        dc.ResetClip();
    return true;
}

} // namespace

std::span<const RecordKind> WmfStateRecords()
{
    // Entries may stand in any order, since JoinRecordTables sorts them, but a function listed
    // twice, here or in another group, aborts. The handlers above check no sizes themselves, so
    // each least size must cover the last parameter read: scaleExt reads index 3 and needs
    // WithParams(4), 14 bytes. SaveDC reads nothing, so 0 is enough.
    static constexpr RecordKind kRecords[] = {
        {kMetaSetWindowOrg, WithParams(2), OneField<&MetafileDC::SetWindowOrg, PointParam>},
        {kMetaSetWindowExt, WithParams(2), OneField<&MetafileDC::SetWindowExt, PointParam>},
        {kMetaSetViewportOrg, WithParams(2), OneField<&MetafileDC::SetViewportOrg, PointParam>},
        {kMetaSetViewportExt, WithParams(2), OneField<&MetafileDC::SetViewportExt, PointParam>},
        {kMetaOffsetWindowOrg, WithParams(2), OneField<&MetafileDC::OffsetWindowOrg, PointParam>},
        {kMetaOffsetViewportOrg, WithParams(2), OneField<&MetafileDC::OffsetViewportOrg, PointParam>},
        {kMetaScaleWindowExt, WithParams(4), scaleExt},
        {kMetaScaleViewportExt, WithParams(4), scaleExt},
        {kMetaSetMapMode, WithParams(1), OneField<&MetafileDC::SetMapMode, UnsignedParam>},
        {kMetaSetBkMode, WithParams(1), setBkMode},
        {kMetaSetPolyFillMode, WithParams(1), setPolyFillMode},
        {kMetaSetRop2, WithParams(1), setRop2},
        {kMetaSetTextAlign, WithParams(1), setTextAlign},
        {kMetaSetStretchBltMode, WithParams(1), setStretchBltMode},
        {kMetaSetTextColor, WithParams(2), setTextColor},
        {kMetaSetBkColor, WithParams(2), setBkColor},
        {kMetaSaveDC, 0, NoField<&MetafileDC::SaveDC>},
        {kMetaRestoreDC, WithParams(1), OneField<&MetafileDC::RestoreDC, SignedParam>},
        {kMetaSelectClipRegion, WithParams(1), selectClipRegion},
        {kMetaExcludeClipRect, WithParams(4), OneField<&MetafileDC::ExcludeClipRect, RectParam>},
        {kMetaIntersectClipRect, WithParams(4), OneField<&MetafileDC::IntersectClipRect, RectParam>},
    };
    return kRecords;
}
