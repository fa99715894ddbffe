// WMF records that copy bitmaps: pattern blits, and blits with a
// device-independent bitmap (those with a device-dependent one draw nothing).

#include "metafile/wmfrecords.h"

#include "metafile/dibdecoder.h"

namespace {

constexpr std::uint32_t kSrcCopy = 0x00CC0020;

// Where the fields of a blit with a device-independent bitmap lie, as
// parameter indices (16-bit words after the record header; the raster
// operation takes two); -1 where the record has none: the raster operation is
// then SRCCOPY, the usage RGB colours, the destination as large as the
// source. The packed bitmap follows the parameters.
struct BlitLayout {
    std::uint32_t function;
    int rop, usage;
    int hSrc, wSrc, ySrc, xSrc; // source rows count from the bottom of a bottom-up bitmap
    int hDest, wDest, yDest, xDest;
    std::size_t words; // parameters before the bitmap
};

constexpr BlitLayout kBlitLayouts[] = {
    // rop, ySrc, xSrc, height, width, yDest, xDest
    {kMetaDibBitBlt, 0, -1, 4, 5, 2, 3, -1, -1, 6, 7, 8},
    // rop, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest
    {kMetaDibStretchBlt, 0, -1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
    // rop, usage, srcH, srcW, ySrc, xSrc, destH, destW, yDest, xDest
    {kMetaStretchDib, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11},
    // usage, scans, startScan, yDib, xDib, height, width, yDest, xDest
    {kMetaSetDibToDev, -1, 0, 5, 6, 3, 4, -1, -1, 7, 8, 9},
};

// Plays a blit with a device-independent bitmap; false when the record is
// too short for its parameters.
bool blitBitmap(MetafileDC& dc, const ByteReader& r, const BlitLayout& layout)
{
    if (r.size() < kParams + 2 * layout.words)
        return false;
    const std::uint32_t rop = layout.rop >= 0 ? r.u32(kParams + 2 * layout.rop) : kSrcCopy;
    const std::uint32_t usage = layout.usage >= 0 ? r.u16(kParams + 2 * layout.usage) : 0;
    const double wSrc = param(r, layout.wSrc), hSrc = param(r, layout.hSrc);
    const double xSrc = param(r, layout.xSrc), ySrc = param(r, layout.ySrc);
    const QRectF target(param(r, layout.xDest), param(r, layout.yDest),
                        layout.wDest >= 0 ? param(r, layout.wDest) : wSrc,
                        layout.hDest >= 0 ? param(r, layout.hDest) : hSrc);
    const std::span<const std::uint8_t> dib = r.bytes().subspan(kParams + 2 * layout.words);
    if (!dc.SpendBitmapDecoding(DibPixelCount(dib)))
        return true;
    const QImage image = DecodePackedDib(dib, usage);
    if (image.isNull())
        return true;
    const double top = DibIsTopDown(dib) ? ySrc : image.height() - ySrc - hSrc;
    dc.StretchBlt(target, image, QRectF(xSrc, top, wSrc, hSrc), rop);
    return true;
}

// A blit without a bitmap paints with the brush; it has one reserved word
// more than its source fields.
bool blitWithoutBitmap(MetafileDC& dc, const ByteReader& r, std::uint32_t function)
{
    if (function == kMetaBitBlt || function == kMetaDibBitBlt) {
        // rop, ySrc, xSrc, reserved, height, width, yDest, xDest
        if (r.size() < kParams + 18)
            return false;
        dc.PatBlt(QRectF(param(r, 8), param(r, 7), param(r, 6), param(r, 5)), r.u32(kParams));
    } else if (function == kMetaStretchBlt || function == kMetaDibStretchBlt) {
        // rop, srcHeight, srcWidth, ySrc, xSrc, reserved, height, width, yDest, xDest
        if (r.size() < kParams + 22)
            return false;
        dc.PatBlt(QRectF(param(r, 10), param(r, 9), param(r, 8), param(r, 7)), r.u32(kParams));
    }
    return true;
}

// rop (32 bits), height, width, y, x.
bool patBlt(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    dc.PatBlt(QRectF(param(r, 5), param(r, 4), param(r, 3), param(r, 2)), r.u32(kParams));
    return true;
}

// The blits with and without a bitmap. A record without one is exactly
// (function >> 8) + 3 words long.
bool blit(MetafileDC& dc, const ByteReader& r, std::uint32_t function)
{
    const std::size_t words = r.size() / 2;
    const bool withoutBitmap = words == static_cast<std::size_t>((function >> 8) + 3);
    if (withoutBitmap)
        return blitWithoutBitmap(dc, r, function);
    if (function == kMetaBitBlt || function == kMetaStretchBlt)
        return true; // device-dependent bitmaps are not drawn

    for (const BlitLayout& layout : kBlitLayouts)
        if (layout.function == function)
            return blitBitmap(dc, r, layout);
    return true;
}

} // namespace

std::span<const RecordKind> WmfBitmapRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kMetaPatBlt, WithParams(6), patBlt},
        // The blits' parameters depend on whether they carry a bitmap: checked there.
        {kMetaBitBlt, 0, blit},
        {kMetaStretchBlt, 0, blit},
        {kMetaDibBitBlt, 0, blit},
        {kMetaDibStretchBlt, 0, blit},
        {kMetaStretchDib, 0, blit},
        {kMetaSetDibToDev, 0, blit},
    };
    return kRecords;
}
