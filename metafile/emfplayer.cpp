#include "metafile/emfplayer.h"

#include "metafile/emfrecords.h"

#include <algorithm>
#include <cmath>

namespace {

// Reference-device pixels per millimetre; 96 dpi when the header has none.
QSizeF deviceResolution(const ByteReader& header)
{
    auto resolution = [](double pixels, double millimetres) {
        const double r = pixels / millimetres;
        // A zero millimetre size divides to infinity or NaN, which the finite test turns into the
        // fallback of about 3.78.
        return std::isfinite(r) && r >= 0.01 && r <= 100000 ? r : 96 / 25.4;
    };
    return QSizeF(resolution(header.i32(72), header.i32(80)), resolution(header.i32(76), header.i32(84)));
}

// The part of the reference device the picture shows: the frame (0.01 mm)
// in device pixels, or the bounds (inclusive device pixels) without a frame.
QRectF pictureRect(const ByteReader& header, QSizeF unitsPerMm)
{
    const QRectF frame = rectL(header, 24);
    if (frame.width() > 0 && frame.height() > 0)
        return QRectF(frame.x() * unitsPerMm.width() / 100, frame.y() * unitsPerMm.height() / 100,
                      frame.width() * unitsPerMm.width() / 100, frame.height() * unitsPerMm.height() / 100);
    const QRectF bounds = rectL(header, 8);
    return QRectF(bounds.x(), bounds.y(), bounds.width() + 1, bounds.height() + 1);
}

// Type and size of the record at `offset`: the size a multiple of 4 bytes, at
// least the type and size fields themselves.
std::optional<RecordHead> recordHead(const ByteReader& in, std::size_t offset)
{
    if (!in.has(offset, 8))
        return std::nullopt;
    const std::uint32_t type = in.u32(offset);
    const std::uint32_t size = in.u32(offset + 4);
    if (size < 8 || size % 4 != 0 || type == kEmrEof)
        return std::nullopt;
    return RecordHead{type, size};
}

} // namespace

QSizeF EmfPlayer::NaturalSize(std::span<const std::uint8_t> header)
{
    const ByteReader in(header);
    const QRectF frame = rectL(in, 24);
    if (frame.width() > 0 && frame.height() > 0)
        return QSizeF(frame.width() * 96 / 2540, frame.height() * 96 / 2540);
    const QSizeF unitsPerMm = deviceResolution(in);
    const QRectF picture = pictureRect(in, unitsPerMm);
    // Inverted bounds count as zero size here, whereas playback refuses to draw them.
    return QSizeF(std::max(0.0, picture.width()) / unitsPerMm.width() * 96 / 25.4,
                  std::max(0.0, picture.height()) / unitsPerMm.height() * 96 / 25.4);
}

void EmfPlayer::Play(std::span<const std::uint8_t> data, QPainter& painter, const QRectF& dest)
{
    const ByteReader in(data);
    if (in.size() < 88 || in.u32(0) != kEmrHeader || !(dest.width() > 0) || !(dest.height() > 0))
        return;
    const QSizeF unitsPerMm = deviceResolution(in);
    const QRectF picture = pictureRect(in, unitsPerMm);
    if (!(picture.width() > 0) || !(picture.height() > 0))
        return;
    const QTransform deviceToDest =
        QTransform::fromTranslate(-picture.x(), -picture.y()) *
        QTransform::fromScale(dest.width() / picture.width(), dest.height() / picture.height()) *
        QTransform::fromTranslate(dest.x(), dest.y());

    MetafileDC dc(painter, dest, deviceToDest, unitsPerMm);
    PlayRecords(EmfRecords(), dc, in, 0, recordHead);
}
