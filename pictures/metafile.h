#pragma once
// A metafile picture: an enhanced metafile or a placeable Windows metafile,
// told apart by content (never by the file's extension), drawn by our own
// record players.

#include "pictures/graphic.h"

#include <cstdint>
#include <vector>

class TMetafile : public TGraphic {
    Q_OBJECT
public:
    // Largest natural width or height in pixels; a header stating more is refused.
    static constexpr int kMaxNaturalSize = 16384;

    // Enhanced metafile: more than 100 bytes, record type 1 and " EMF" at 40;
    // it is the length given at 48 (EReadError "Stream-Read-Fehler" when the
    // data is shorter). Otherwise a placeable Windows metafile (key
    // 0x9AC6CDD7, header checksum at 20). Anything else, a broken record chain
    // or an absurd size: EInvalidGraphic "Metadatei ist ungültig". On failure
    // the previous content is kept.
    void LoadFromBytes(std::span<const std::uint8_t> data) override;
    void LoadFromFileBytes(std::vector<std::uint8_t> data) override;

    bool Empty() const override { return m_data.empty(); }
    // Natural size at 96 dpi.
    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    bool Enhanced() const { return m_enhanced; }

    void Draw(QPainter& painter, const QRect& dest) override;

private:
    std::vector<std::uint8_t> m_data;
    bool m_enhanced = false;
    int m_width = 0;
    int m_height = 0;
};
