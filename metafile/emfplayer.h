#pragma once
// Plays an enhanced metafile's records onto a QPainter.

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <span>

class QPainter;

class EmfPlayer {
public:
    // `data` is the metafile (its header's length). The picture frame is
    // mapped onto `dest` (painter coordinates). Unknown records are skipped;
    // a record that does not fit the data or its own counts ends playback, as
    // do kMaxPlayedRecords records (recordtable.h).
    static void Play(std::span<const std::uint8_t> data, QPainter& painter, const QRectF& dest);

    // The picture's size at 96 dpi from a header of at least 88 bytes: the
    // frame (0.01 mm), or the bounds (device pixels) when the frame is empty.
    static QSizeF NaturalSize(std::span<const std::uint8_t> header);
};
