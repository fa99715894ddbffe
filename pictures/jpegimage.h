#pragma once
// JPEG picture: the file is kept whole and its header parsed at load; the
// pixels are decoded at the first draw, at full scale, as 24-bit colour
// (greyscale as 8 bits with a grey palette). Every decoder error is an EJPEG
// "JPEG-Fehler #n" with the decoder's message code; warnings are ignored.

#include "pictures/graphic.h"

#include <QImage>

#include <vector>

class TJPEGImage : public TGraphic {
    Q_OBJECT
public:
    // An empty file gives an empty picture; otherwise the header must parse
    // (EJPEG) and the size be within the picture bounds. The object keeps its
    // earlier content when this throws.
    void LoadFromBytes(std::span<const std::uint8_t> data) override;
    void LoadFromFileBytes(std::vector<std::uint8_t> data) override;

    bool Empty() const override { return m_data.empty(); }
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    bool Grayscale() const { return m_grayscale; }

    // Decodes at the first call. An error is thrown at that call only; the rows
    // decoded before it are kept, and later calls return without error.
    void Decode();
    // The decoded pixels (null before Decode()): RGB888, or Indexed8 with 256
    // greys; rows the decoder did not reach are black.
    const QImage& Bitmap() const { return m_bitmap; }

    // Decodes when needed, draws what was decoded, then passes on a decoding error.
    void Draw(QPainter& painter, const QRect& dest) override;

private:
    std::vector<std::uint8_t> m_data;
    int m_width = 0;
    int m_height = 0;
    bool m_grayscale = false;
    bool m_decodeTried = false;
    QImage m_bitmap;
};
