#pragma once
// The bitmap graphic: a picture kept in a BMP pixel format (the one it was
// loaded in, or the display's for a new bitmap), read and written by our own
// BMP codec (codecs/bmpfile.h).

#include "codecs/bmpfile.h"
#include "pictures/graphic.h"

#include <QImage>
#include <QString>

#include <memory>

class TBitmap : public TGraphic {
    Q_OBJECT
public:
    TBitmap() = default;

    // A new white bitmap of the given size in the display's format (see
    // DisplayBitsPerPixel), as the picture layer makes it for a first save.
    static std::unique_ptr<TBitmap> CreateDisplayBitmap(int width, int height);
    // A new white bitmap of the given size and bits per pixel (1, 4, 8, 16, 24
    // or 32; tables and masks as MakeBmpBitmap gives them). Throws
    // EInvalidGraphic for sizes beyond the codec's limits.
    static std::unique_ptr<TBitmap> Create(int width, int height, int bitsPerPixel);
    // Bits per pixel of the primary screen, rounded to a BMP format (32, 24,
    // 16 or 8); 24 without a screen or a GUI application.
    static int DisplayBitsPerPixel();
    // Sets the display's format where the windows are shown in another
    // format than the screen's depth says (a visual chosen at start): bits
    // per pixel (0: the screen's depth again) and, for 8 bits or fewer, the
    // display's colours, which a display bitmap takes as its colour table
    // (empty: the standard table).
    static void SetDisplayFormat(int bitsPerPixel, std::vector<BmpRgb> colorTable);

    // Reads a BMP file; on failure the bitmap keeps its previous content.
    void LoadFromBytes(std::span<const std::uint8_t> data) override;
    bool Empty() const override { return m_bitmap.Empty(); }
    int Width() const override { return m_bitmap.Empty() ? 0 : m_bitmap.width; }
    int Height() const override { return m_bitmap.Empty() ? 0 : m_bitmap.height; }
    // Large bitmaps are converted at each call, only where the painter's
    // device and clip can show them (never a second full-size copy).
    void Draw(QPainter& painter, const QRect& dest) override;

    // Copies the pixels of `rect` from `source` to the same coordinates in the
    // bitmap, clipped to the bitmap and to the source. The bitmap keeps its
    // size and format; colours are converted into it (palette formats take
    // the nearest table colour). Emits Changed().
    void CopyRect(const QImage& source, const QRect& rect);

    // The BMP file in the bitmap's own form (empty bitmap: no bytes).
    std::vector<std::uint8_t> SaveToBytes() const { return EncodeBmp(m_bitmap); }
    // Writes the BMP file through a temporary file beside `path` that replaces
    // the target only when complete, so a failed save leaves any earlier file
    // as it was. EFCreateError "Datei %s kann nicht erstellt werden" (with
    // `path`) when the file cannot be created, EWriteError
    // "Stream-Write-Fehler" when writing it fails.
    void SaveToFile(const QString& path) const;

    // The picture as an opaque 32-bit image (Format_RGB32); a null image when
    // empty. Cached until the bitmap changes.
    QImage ToImage() const;

    // The bitmap in its file format (bits per pixel, table, masks, form).
    const BmpBitmap& Data() const { return m_bitmap; }
    int BitsPerPixel() const { return m_bitmap.bitsPerPixel; }

private:
    explicit TBitmap(BmpBitmap bitmap) : m_bitmap(std::move(bitmap)) {}

    BmpBitmap m_bitmap;
    mutable QImage m_image; // display form of m_bitmap; null until needed
};
