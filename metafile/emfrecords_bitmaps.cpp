// EMF records that copy bitmaps: blits with or without a source bitmap, and
// device-independent bitmaps drawn straight.

#include "metafile/emfrecords.h"

#include "metafile/dibdecoder.h"

namespace {

// The bitmap of EMR_SETDIBITSTODEVICE and EMR_STRETCHDIBITS: the offsets and
// sizes of its header and bits at 48, its colour usage at 64.
QImage recordDib(MetafileDC& dc, const ByteReader& r)
{
    return readBitmap(dc, r, r.u32(48), r.u32(52), r.u32(56), r.u32(60), r.u32(64));
}

// The source rectangle of such a bitmap in top-down image rows: the record
// counts rows from the bottom of a bottom-up bitmap.
QRectF dibSource(const ByteReader& r, const QImage& image, double x, double y, double w, double h)
{
    if (DibIsTopDown(r.sub(r.u32(48), r.u32(52))))
        return QRectF(x, y, w, h);
    return QRectF(x, image.height() - y - h, w, h);
}

} // namespace

QImage readBitmap(MetafileDC& dc, const ByteReader& r, std::size_t offBmi, std::size_t cbBmi,
                  std::size_t offBits, std::size_t cbBits, std::uint32_t usage, bool pattern)
{
    const std::span<const std::uint8_t> info = r.sub(offBmi, cbBmi);
    const std::span<const std::uint8_t> bits = r.sub(offBits, cbBits);
    if (info.empty() || bits.empty())
        return {};
    const std::int64_t pixels = DibPixelCount(info);
    if ((pattern && !dc.KeepPattern(pixels)) || !dc.SpendBitmapDecoding(pixels))
        return {};
    return DecodeDib(info, bits, usage);
}

namespace {

// EMR_BITBLT and EMR_STRETCHBLT (with the source size at 100): target, raster
// operation, source origin, usage and the bitmap at 80; without a bitmap the
// brush alone paints.
bool bitBlt(MetafileDC& dc, const ByteReader& r, std::uint32_t type)
{
    const bool stretch = type == kEmrStretchBlt;
    const QRectF target(r.i32(24), r.i32(28), r.i32(32), r.i32(36));
    const std::uint32_t rop = r.u32(40);
    const double xSrc = r.i32(44);
    const double ySrc = r.i32(48);
    const std::uint32_t usage = r.u32(80);
    const std::uint32_t offBmi = r.u32(84), cbBmi = r.u32(88), offBits = r.u32(92), cbBits = r.u32(96);
    if (cbBmi == 0) {
        dc.PatBlt(target, rop);
        return true;
    }
    const QImage image = readBitmap(dc, r, offBmi, cbBmi, offBits, cbBits, usage);
    if (image.isNull())
        return true;
    // The source is a device context holding the bitmap: rows count from its top.
    const double width = stretch ? r.i32(100) : target.width();
    const double height = stretch ? r.i32(104) : target.height();
    dc.StretchBlt(target, image, QRectF(xSrc, ySrc, width, height), rop);
    return true;
}

// Destination origin at 24, source rectangle at 32, then the bitmap, the
// raster operation at 68 and the destination size at 72.
bool stretchDIBits(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const QImage image = recordDib(dc, r);
    if (image.isNull())
        return true;
    const QRectF target(r.i32(24), r.i32(28), r.i32(72), r.i32(76));
    const QRectF source = dibSource(r, image, r.i32(32), r.i32(36), r.i32(40), r.i32(44));
    dc.StretchBlt(target, image, source, r.u32(68));
    return true;
}

// Destination origin at 24, source origin at 32 and size at 40, then the
// bitmap; copied one to one.
bool setDIBitsToDevice(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const QImage image = recordDib(dc, r);
    if (image.isNull())
        return true;
    const double width = r.i32(40);
    const double height = r.i32(44);
    const QRectF target(r.i32(24), r.i32(28), width, height);
    const QRectF source = dibSource(r, image, r.i32(32), r.i32(36), width, height);
    dc.StretchBlt(target, image, source, 0x00CC0020); // SRCCOPY
    return true;
}

} // namespace

std::span<const RecordKind> EmfBitmapRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kEmrBitBlt, 100, bitBlt},
        {kEmrStretchBlt, 108, bitBlt},
        {kEmrSetDIBitsToDevice, 76, setDIBitsToDevice},
        {kEmrStretchDIBits, 80, stretchDIBits},
    };
    return kRecords;
}
