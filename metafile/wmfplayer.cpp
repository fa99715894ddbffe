#include "metafile/wmfplayer.h"

#include "codecs/bytereader.h"
#include "metafile/metafiledc.h"
#include "metafile/wmfrecords.h"

namespace {

// Function and size of the record at `offset`: the size is stated in 16-bit
// words, at least the size and function fields themselves.
std::optional<RecordHead> recordHead(const ByteReader& in, std::size_t offset)
{
    if (!in.has(offset, 6))
        return std::nullopt;
    const std::uint64_t size = std::uint64_t{in.u32(offset)} * 2;
    const std::uint16_t function = in.u16(offset + 4);
    if (size < 6 || function == kMetaEof)
        return std::nullopt;
    return RecordHead{function, size};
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
    if (in.size() < 22 + 18 || !(dest.width() > 0) || !(dest.height() > 0))
        return;
    // The placeable header's box, in the metafile's logical units, is the
    // picture; its units per inch give the metric mapping modes their scale.
    const QRectF box = QRectF(QPointF(in.i16(6), in.i16(8)), QPointF(in.i16(10), in.i16(12))).normalized();
    const double width = box.width() > 0 ? box.width() : 1;
    const double height = box.height() > 0 ? box.height() : 1;
    const double inch = in.u16(14) ? in.u16(14) : 96;
    const QTransform deviceToDest = QTransform::fromScale(dest.width() / width, dest.height() / height) *
                                    QTransform::fromTranslate(dest.x(), dest.y());

    MetafileDC dc(painter, dest, deviceToDest, QSizeF(inch / 25.4, inch / 25.4));
    // Without records of its own the metafile's window is the box.
    dc.SetMapMode(kMmAnisotropic);
    dc.SetWindowOrg(box.topLeft());
    dc.SetWindowExt({width, height});
    dc.SetViewportOrg({0, 0});
    dc.SetViewportExt({width, height});

    // The records follow the metafile header, whose size in words is at 24.
    PlayRecords(WmfRecords(), dc, in, 22 + 2 * std::size_t{in.u16(22 + 2)}, recordHead);
}
