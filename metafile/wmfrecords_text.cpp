// WMF records that draw text.

#include "metafile/wmfrecords.h"

#include "metafile/ansitext.h"

#include <algorithm>

namespace {

// The length, the string padded to whole words, then y and x.
bool textOut(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const int length = r.i16(kParams);
    const std::size_t padded = (static_cast<std::size_t>(std::max(length, 0)) + 1) & ~std::size_t{1};
    if (length < 0 || !r.has(kParams + 2, padded + 4))
        return false;
    const QString string = DecodeAnsiText(r.sub(kParams + 2, static_cast<std::size_t>(length)));
    const std::size_t at = kParams + 2 + padded;
    dc.TextOut(QPointF(r.i16(at + 2), r.i16(at)), string, {}, 0, nullptr);
    return true;
}

// y, x, the length, the options, the rectangle (with ETO_OPAQUE or
// ETO_CLIPPED), the string padded to whole words, then the advances.
bool extTextOut(MetafileDC& dc, const ByteReader& r, std::uint32_t)
{
    const QPointF reference = pointYX(r, 0);
    const int length = r.i16(kParams + 4);
    const std::uint16_t options = r.u16(kParams + 6);
    std::size_t at = kParams + 8;
    QRectF rect;
    const bool hasRect = options & (kEtoOpaque | kEtoClipped);
    if (hasRect) {
        if (!r.has(at, 8))
            return false;
        rect = QRectF(QPointF(r.i16(at), r.i16(at + 2)), QPointF(r.i16(at + 4), r.i16(at + 6)));
        at += 8;
    }
    if (length < 0 || !r.has(at, static_cast<std::size_t>(length)))
        return false;
    const QString string = DecodeAnsiText(r.sub(at, static_cast<std::size_t>(length)));
    at += (static_cast<std::size_t>(length) + 1) & ~std::size_t{1};
    std::vector<double> dx;
    if (length > 0 && r.has(at, static_cast<std::size_t>(length) * 2)) {
        dx.resize(static_cast<std::size_t>(length));
        for (std::size_t i = 0; i < dx.size(); ++i)
            dx[i] = r.i16(at + 2 * i);
    }
    dc.TextOut(reference, string, dx, options, hasRect ? &rect : nullptr);
    return true;
}

} // namespace

std::span<const RecordKind> WmfTextRecords()
{
    static constexpr RecordKind kRecords[] = {
        {kMetaTextOut, WithParams(1), textOut},
        {kMetaExtTextOut, WithParams(4), extTextOut},
    };
    return kRecords;
}
