/*
 * Takes one record at a time and chooses by its type: records with a fixed layout are read on the
 * spot and become calls on the device context, the others go to the class's own record methods.
 * Fields start at offset 8, behind the record's type and size. Nothing is remembered here between
 * records; mapping, selected objects, path and clip belong to the MetafileDC, so the records must
 * be played in file order.
 */
#include "metafile/emfplayback.h"

bool EmfPlayback::play(const ByteReader& r, std::uint32_t type)
{
    MetafileDC& dc = m_dc;
    // Most records need a few fixed fields: a record too short for them is
    // malformed.
    auto need = [&](std::size_t bytes) { return r.size() >= bytes; };
    switch (type) {
    case kEmrPolyBezier:
    case kEmrPolygon:
    case kEmrPolyline:
    case kEmrPolyBezierTo:
    case kEmrPolylineTo:
    case kEmrPolyBezier16:
    case kEmrPolygon16:
    case kEmrPolyline16:
    case kEmrPolyBezierTo16:
    case kEmrPolylineTo16:
        // Both coordinate widths share one reader, which tells them apart by the type.
        return poly(r, type);
    case kEmrPolyPolyline:
    case kEmrPolyPolygon:
    case kEmrPolyPolyline16:
    case kEmrPolyPolygon16:
        return polyPoly(r, type);
    case kEmrPolyDraw:
        return polyDraw(r, false);
    case kEmrPolyDraw16:
        return polyDraw(r, true);

    case kEmrSetWindowExtEx:
        // Type and size take 8 bytes and the two 32-bit values another 8, hence 16. The length is
        // tested before the device context is touched, so a record cut short changes nothing.
        if (!need(16))
            return false;
        dc.SetWindowExt(pointL(r, 8));
        return true;
    case kEmrSetWindowOrgEx:
        if (!need(16))
            return false;
        dc.SetWindowOrg(pointL(r, 8));
        return true;
    case kEmrSetViewportExtEx:
        if (!need(16))
            return false;
        dc.SetViewportExt(pointL(r, 8));
        return true;
    case kEmrSetViewportOrgEx:
        if (!need(16))
            return false;
        dc.SetViewportOrg(pointL(r, 8));
        return true;
    case kEmrScaleViewportExtEx:
    case kEmrScaleWindowExtEx: {
        if (!need(24))
            return false;
        // Numerators and denominators are passed on separately and unchecked, so a zero
        // denominator reaches the scaling method as it stands.
        const double xNum = r.i32(8), xDenom = r.i32(12), yNum = r.i32(16), yDenom = r.i32(20);
        if (type == kEmrScaleWindowExtEx)
            dc.ScaleWindowExt(xNum, xDenom, yNum, yDenom);
        else
            dc.ScaleViewportExt(xNum, xDenom, yNum, yDenom);
        return true;
    }
    case kEmrSetMapMode:
        if (!need(12))
            return false;
        dc.SetMapMode(static_cast<int>(r.u32(8)));
        return true;
    case kEmrSetWorldTransform:
    case kEmrModifyWorldTransform: {
        // Six floats fill offsets 8 to 31; the modifying record adds its mode at 32 and so needs
        // 36 bytes.
        if (!need(type == kEmrSetWorldTransform ? 32 : 36))
            return false;
        // The record stores the matrix in the order QTransform takes it: the four scale and shear
        // factors row by row, then the translation.
        const QTransform x(r.f32(8), r.f32(12), r.f32(16), r.f32(20), r.f32(24), r.f32(28));
        if (type == kEmrSetWorldTransform)
            dc.SetWorldTransform(x);
        else
            dc.ModifyWorldTransform(x, static_cast<int>(r.u32(32)));
        return true;
    }

    case kEmrSetBkMode:
        if (!need(12))
            return false;
        // Any value but 1 (transparent) counts as 2 (opaque), so the state receives no third value
        // from here.
        dc.state().bkMode = r.u32(8) == 1 ? 1 : 2;
        return true;
    case kEmrSetPolyFillMode:
        if (!need(12))
            return false;
        // Here the fallback is 1 (alternate); only 2 selects winding.
        dc.state().polyFillMode = r.u32(8) == 2 ? 2 : 1;
        return true;
    case kEmrSetRop2:
        if (!need(12))
            return false;
        // Stored as the record states it, without a range check, so the code that reads rop2 meets
        // unknown values too.
        dc.state().rop2 = static_cast<int>(r.u32(8));
        return true;
    case kEmrSetTextAlign:
        if (!need(12))
            return false;
        dc.state().textAlign = r.u32(8);
        return true;
    case kEmrSetTextColor:
        if (!need(12))
            return false;
        dc.state().textColor = ColorFromRef(r.u32(8));
        return true;
    case kEmrSetBkColor:
        if (!need(12))
            return false;
        dc.state().bkColor = ColorFromRef(r.u32(8));
        return true;
    case kEmrSetArcDirection:
        if (!need(12))
            return false;
        // Any value other than 2 means counter-clockwise.
        dc.state().arcClockwise = r.u32(8) == 2;
        return true;
    case kEmrSetStretchBltMode:
        if (!need(12))
            return false;
        dc.state().smoothStretch = r.u32(8) == 4; // HALFTONE
        return true;

    case kEmrMoveToEx:
        if (!need(16))
            return false;
        dc.MoveTo(pointL(r, 8));
        return true;
    case kEmrLineTo:
        if (!need(16))
            return false;
        dc.LineTo(pointL(r, 8));
        return true;
    case kEmrSetPixelV:
        if (!need(20))
            return false;
        dc.SetPixel(pointL(r, 8), ColorFromRef(r.u32(16)));
        return true;
    case kEmrEllipse:
        if (!need(24))
            return false;
        dc.Ellipse(rectL(r, 8));
        return true;
    case kEmrRectangle:
        if (!need(24))
            return false;
        dc.Rectangle(rectL(r, 8));
        return true;
    case kEmrRoundRect:
        if (!need(32))
            return false;
        // The corner size follows the 16-byte rectangle, at 8 + 16 = 24.
        dc.RoundRect(rectL(r, 8), QSizeF(r.i32(24), r.i32(28)));
        return true;
    case kEmrArc:
    case kEmrChord:
    case kEmrPie:
    case kEmrArcTo: {
        if (!need(40))
            return false;
        // The four records share one layout, a bounding rectangle at 8 and two points at 24 and
        // 32, so just the kind differs.
        const MetafileDC::ArcKind kind = type == kEmrArc     ? MetafileDC::ArcKind::Arc
                                         : type == kEmrChord ? MetafileDC::ArcKind::Chord
                                         : type == kEmrPie   ? MetafileDC::ArcKind::Pie
                                                             : MetafileDC::ArcKind::ArcTo;
        dc.Arc(kind, rectL(r, 8), pointL(r, 24), pointL(r, 32));
        return true;
    }
    case kEmrAngleArc:
        if (!need(28))
            return false;
        // The radius is read as unsigned, the start and sweep angles as floats.
        dc.AngleArc(pointL(r, 8), r.u32(16), r.f32(20), r.f32(24));
        return true;

    case kEmrSaveDC:
        dc.SaveDC();
        return true;
    case kEmrRestoreDC:
        if (!need(12))
            return false;
        // Read as signed, because GDI counts negative values back from the latest saved state.
        dc.RestoreDC(r.i32(8));
        return true;

    case kEmrSelectObject:
        if (!need(12))
            return false;
        // The index may carry the high bit that marks a stock object; it is passed whole, which
        // leaves telling the two apart to the device context.
        dc.SelectObject(r.u32(8));
        return true;
    case kEmrDeleteObject:
        if (!need(12))
            return false;
        dc.DeleteObject(r.u32(8));
        return true;
    case kEmrCreatePen:
        return createPen(r);
    case kEmrExtCreatePen:
        return extCreatePen(r);
    case kEmrCreateBrushIndirect: {
        if (!need(24))
            return false;
        MetaBrush brush;
        brush.style = r.u32(12);
        brush.color = ColorFromRef(r.u32(16));
        brush.hatch = r.u32(20);
        // The index at 8 is the number by which later select and delete records name this object.
        dc.SetObject(r.u32(8), brush);
        return true;
    }
    case kEmrCreateMonoBrush:
    case kEmrCreateDibPatternBrushPt:
        return patternBrush(r);
    case kEmrExtCreateFontIndirectW:
        return createFont(r);
    case kEmrCreatePalette:
        if (!need(12))
            return false;
        // The palette's colours are not read; an empty MetaOther occupies the index in their
        // place.
        dc.SetObject(r.u32(8), MetaOther());
        return true;

    case kEmrBeginPath:
        // Path records carry no fields, so there is no length to check.
        dc.BeginPath();
        return true;
    case kEmrEndPath:
        dc.EndPath();
        return true;
    case kEmrAbortPath:
        dc.AbortPath();
        return true;
    case kEmrCloseFigure:
        dc.CloseFigure();
        return true;
    case kEmrFillPath:
        dc.FillPath();
        return true;
    case kEmrStrokePath:
        dc.StrokePath();
        return true;
    case kEmrStrokeAndFillPath:
        dc.StrokeAndFillPath();
        return true;
    case kEmrSelectClipPath:
        if (!need(12))
            return false;
        dc.SelectClipPath(static_cast<int>(r.u32(8)));
        return true;

    case kEmrExcludeClipRect:
        if (!need(24))
            return false;
        dc.ExcludeClipRect(rectL(r, 8));
        return true;
    case kEmrIntersectClipRect:
        if (!need(24))
            return false;
        dc.IntersectClipRect(rectL(r, 8));
        return true;
    case kEmrExtSelectClipRgn: {
        if (!need(16))
            return false;
        const std::uint32_t size = r.u32(8);
        const int mode = static_cast<int>(r.u32(12));
        // No region data at all is passed on as nullopt, which is distinct from a region with an
        // empty list of rectangles; the mode goes along in both cases.
        if (size == 0) {
            dc.SelectDeviceClip(std::nullopt, mode);
            return true;
        }
        const std::optional<std::vector<QRectF>> rects = readRegion(r, 16, size);
        if (!rects)
            return false;
        dc.SelectDeviceClip(rects, mode);
        return true;
    }
    // The flag says whether the record names its own brush or paints with the selected one.
    case kEmrFillRgn:
        return fillRegion(r, true);
    case kEmrPaintRgn:
        return fillRegion(r, false);

    case kEmrBitBlt:
        return bitBlt(r, false);
    // The stretching record has the same layout plus a source size at its end.
    case kEmrStretchBlt:
        return bitBlt(r, true);
    case kEmrStretchDIBits:
        return stretchDIBits(r);
    case kEmrSetDIBitsToDevice:
        return setDIBitsToDevice(r);

    case kEmrExtTextOutA:
        return text(r, false);
    case kEmrExtTextOutW:
        return text(r, true);
    case kEmrSmallTextOut:
        return smallText(r);
    case kEmrGradientFill:
        return gradientFill(r);

    default: // the header, comments, palettes, colour management, EMF+ and the rest
        // A record without a case is no failure, so playback goes on. The end record lands here as
        // well, which leaves ending the loop to the caller.
        return true;
    }
}
