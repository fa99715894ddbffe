#pragma once
// Plays a placeable Windows metafile's records onto a QPainter.

#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <span>

class QPainter;

class WmfPlayer {
public:
    // `data` is the whole file: the 22-byte placeable header, the metafile
    // header, the records. The header's bounding box is mapped onto `dest`
    // (painter coordinates). Unknown records are skipped; a record that does
    // not fit the data or its own counts ends playback, as do
    // kMaxPlayedRecords records (recordtable.h).
    static void Play(std::span<const std::uint8_t> data, QPainter& painter, const QRectF& dest);

    // The picture's size at 96 dpi from the 22-byte placeable header: its box
    // over its units per inch (0 when that is 0).
    static QSizeF NaturalSize(std::span<const std::uint8_t> header);
};
