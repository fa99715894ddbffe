// EMF records of the device context's state: mapping, modes, colours, saved
// states, clipping.

#include "metafile/emfrecords.h"

namespace {

// EMR_SCALEVIEWPORTEXTEX and EMR_SCALEWINDOWEXTEX.
bool scaleExtEx(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    // Numerator and denominator alternate, x first: fields 3, 2, 1, 1 scale x by 3/2 and leave y
    // alone. Both parts are passed on undivided.
    const double xNum = r.i32(8), xDenom = r.i32(12), yNum = r.i32(16), yDenom = r.i32(20);
    if (type == kEmrScaleWindowExtEx)
        dc.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
    else
        dc.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
    return true;
}

// EMR_SETWORLDTRANSFORM and EMR_MODIFYWORLDTRANSFORM (with its mode at 32).
bool worldTransform(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    // The file's field order is that of QTransform's six-value constructor, so nothing is
    // transposed: 2, 0, 0, 2, 10, 0 takes (5, 5) to (20, 10).
    const QTransform x(r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28));
    // The mode is read only in the modify branch: a set record may end at byte 32, while the table
    // demands 36 bytes of a modify record.
    if (type == kEmrSetWorldTransform)
        dc.SetWorldTransform(x);
    else
        dc.ModifyWorldTransform(x, static_cast<int>(r.u32(32)));
    return true;
}

bool setBkMode(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // Any value but 1 (transparent) counts as 2 (opaque), so 0 or 7 gives opaque.
    dc.state().bkMode = r.u32(8) == 1 ? 1 : 2;
    return true;
}

bool setPolyFillMode(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // Any value but 2 (winding) falls back to 1 (alternate).
    dc.state().polyFillMode = r.u32(8) == 2 ? 2 : 1;
    return true;
}

bool setRop2(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // Stored without a fallback, so code that reads rop2 meets whatever number the record holds.
    dc.state().rop2 = static_cast<int>(r.u32(8));
    return true;
}

bool setStretchBltMode(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.state().smoothStretch = r.u32(8) == 4; // HALFTONE
    return true;
}

bool setTextAlign(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // A word of flags that replaces the earlier one whole; nothing is merged.
    dc.state().textAlign = r.u32(8);
    return true;
}

bool setTextColor(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.state().textColor = ColorFromRef(r.u32(8));
    return true;
}

bool setBkColor(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.state().bkColor = ColorFromRef(r.u32(8));
    return true;
}

bool setArcDirection(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    // Only 2 means clockwise; 1 and any other value mean counterclockwise.
    dc.state().arcClockwise = r.u32(8) == 2;
    return true;
}

// Region data of `size` bytes at 16; size 0 resets the clip.
bool extSelectClipRgn(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const std::uint32_t size = r.u32(8);
    const int mode = static_cast<int>(r.u32(12));
    // Tested before readRegion, which returns nullopt for sizes below 32 and would turn a reset
    // into a failed record.
    if (size == 0) {
        dc.SelectDeviceClip(std::nullopt, mode);
        return true;
    }
    const std::optional<std::vector<QRectF>> rects = readRegion(r, 16, size);
    if (!rects)
        return false;
    // A region with a count of 0 arrives here as an empty list, which stays distinct from the
    // nullopt of a reset.
    dc.SelectDeviceClip(rects, mode);
    return true;
}

} // namespace

std::span<const RecordKind> EmfStateRecords()
{
    // Least sizes include the 8 bytes of type and size: 12 covers one 32-bit field, 16 a point, 24
    // a rectangle. The handlers read those fields without checking, so a handler that reads
    // further needs a larger size here or its own check.
    static constexpr RecordKind kRecords[] = {
        {kEmrSetWindowExtEx, 16, OneField<&MetafileDC::SetWindowExt, PointAt8>},
        {kEmrSetWindowOrgEx, 16, OneField<&MetafileDC::SetWindowOrg, PointAt8>},
        {kEmrSetViewportExtEx, 16, OneField<&MetafileDC::SetViewportExt, PointAt8>},
        {kEmrSetViewportOrgEx, 16, OneField<&MetafileDC::SetViewportOrg, PointAt8>},
        {kEmrScaleViewportExtEx, 24, scaleExtEx},
        {kEmrScaleWindowExtEx, 24, scaleExtEx},
        {kEmrSetMapMode, 12, OneField<&MetafileDC::SetMapMode, IntAt8>},
        {kEmrSetWorldTransform, 32, worldTransform},
        {kEmrModifyWorldTransform, 36, worldTransform},
        {kEmrSetBkMode, 12, setBkMode},
        {kEmrSetPolyFillMode, 12, setPolyFillMode},
        {kEmrSetRop2, 12, setRop2},
        {kEmrSetStretchBltMode, 12, setStretchBltMode},
        {kEmrSetTextAlign, 12, setTextAlign},
        {kEmrSetTextColor, 12, setTextColor},
        {kEmrSetBkColor, 12, setBkColor},
        {kEmrSetArcDirection, 12, setArcDirection},
        {kEmrSaveDC, 0, NoField<&MetafileDC::SaveDC>},
        {kEmrRestoreDC, 12, OneField<&MetafileDC::RestoreDC, IntAt8>},
        {kEmrExcludeClipRect, 24, OneField<&MetafileDC::ExcludeClipRect, RectAt8>},
        {kEmrIntersectClipRect, 24, OneField<&MetafileDC::IntersectClipRect, RectAt8>},
        {kEmrSelectClipPath, 12, OneField<&MetafileDC::SelectClipPath, IntAt8>},
        {kEmrExtSelectClipRgn, 16, extSelectClipRgn},
    };
    return kRecords;
}
