#pragma once
// Icon picture (.ico): the whole file is kept; its directory is checked at
// load and the entry a desktop shows at 32 x 32 is picked then. That entry's
// pixels are decoded at the first draw. Entries are device-independent
// bitmaps (1, 4, 8, 16, 24 or 32 bits per pixel, uncompressed, read with the
// DIB module in codecs/) with their AND mask, or PNG images.

#include "pictures/graphic.h"

#include <QImage>

#include <vector>

class TIcon : public TGraphic {
    Q_OBJECT
public:
    // EReadError "Stream-Read-Fehler" for fewer than 6 bytes or a cut-off
    // directory; EInvalidGraphic "Ungültiges Symbol" for a type other than 0
    // or 1 or when no entry can be shown. The object keeps its earlier
    // content when this throws.
    void LoadFromBytes(std::span<const std::uint8_t> data) override;
    void LoadFromFileBytes(std::vector<std::uint8_t> data) override;

    bool Empty() const override { return m_data.empty(); }
    // Size of the chosen entry, from the entry's own header.
    int Width() const override { return m_entry.width; }
    int Height() const override { return m_entry.height; }

    // Index in the directory of the entry drawn.
    int ChosenEntry() const { return m_entry.index; }

    // Decodes the chosen entry at the first call (EInvalidGraphic "Ungültiges
    // Symbol" when its data is broken, at that call only).
    void Decode();
    // Premultiplied ARGB, transparent where the mask or alpha says; null
    // before Decode() or after a failed one.
    const QImage& Image() const { return m_image; }

    void Draw(QPainter& painter, const QRect& dest) override;

    // Where a directory entry's image lies and what its own header says.
    struct Entry {
        int index = -1;
        std::size_t offset = 0; // in the file
        std::size_t length = 0; // bytes from offset to the end of the file
        bool png = false;
        int width = 0;
        int height = 0;
        int bitCount = 0;
    };

private:
    std::vector<std::uint8_t> m_data;
    Entry m_entry;
    bool m_decodeTried = false;
    QImage m_image;
};
