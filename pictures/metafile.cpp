#include "pictures/metafile.h"

#include "codecs/bytereader.h"
#include "engine/exceptions.h"
#include "metafile/emfplayer.h"
#include "metafile/wmfplayer.h"

#include <QPainter>

#include <cmath>
#include <new>

namespace {

constexpr std::uint32_t kEmrHeader = 1;
constexpr std::uint32_t kEmrEof = 14;
constexpr std::uint32_t kEmfSignature = 0x464D4520; // " EMF"
constexpr std::size_t kEmfMinHeader = 88;           // up to and including szlMillimeters
constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;

[[noreturn]] void invalid()
{
    throw EInvalidGraphic("Metadatei ist ungültig");
}

// A natural dimension in pixels; beyond kMaxNaturalSize the header is absurd.
int naturalPixels(double pixels)
{
    if (!std::isfinite(pixels) || pixels < 0 || pixels > TMetafile::kMaxNaturalSize)
        invalid();
    return static_cast<int>(std::lround(pixels));
}

struct Loaded {
    std::span<const std::uint8_t> data;
    int width = 0;
    int height = 0;
};

Loaded loadEnhanced(std::span<const std::uint8_t> file)
{
    const std::uint32_t length = ByteReader(file).u32(48);
    if (file.size() < length)
        throw EReadError();
    const std::span<const std::uint8_t> data = file.first(length);
    const ByteReader in(data);
    const std::uint32_t headerSize = in.u32(4);
    if (length < kEmfMinHeader || headerSize < kEmfMinHeader || headerSize > length || headerSize % 4 != 0)
        invalid();
    // Walk the records by their sizes up to EMR_EOF or the end: the header's
    // record count is not trusted, but every size must fit.
    for (std::size_t offset = headerSize; offset < length;) {
        if (!in.has(offset, 8))
            invalid();
        const std::uint32_t type = in.u32(offset);
        const std::uint32_t size = in.u32(offset + 4);
        if (size < 8 || size % 4 != 0 || !in.has(offset, size))
            invalid();
        offset += size;
        if (type == kEmrEof)
            break;
    }
    const QSizeF natural = EmfPlayer::NaturalSize(data);
    return {data, naturalPixels(natural.width()), naturalPixels(natural.height())};
}

Loaded loadPlaceable(std::span<const std::uint8_t> data)
{
    const ByteReader in(data);
    if (!in.has(0, kPlaceableSize) || in.u32(0) != kPlaceableKey)
        invalid();
    std::uint16_t checksum = 0;
    for (std::size_t i = 0; i < 10; ++i)
        checksum ^= in.u16(2 * i);
    if (checksum != in.u16(20))
        invalid();

    // The Windows metafile header that follows: type 1 (memory) or 2 (disk),
    // nine words long, version 1.0 or 3.0. Its size field is not trusted
    // (some writers count the placeable header in).
    if (!in.has(kPlaceableSize, kWmfHeaderSize))
        invalid();
    const std::uint16_t type = in.u16(kPlaceableSize);
    const std::uint16_t headerWords = in.u16(kPlaceableSize + 2);
    const std::uint16_t version = in.u16(kPlaceableSize + 4);
    if ((type != 1 && type != 2) || headerWords != kWmfHeaderSize / 2 ||
        (version != 0x0100 && version != 0x0300))
        invalid();
    if (in.u16(14) == 0)
        invalid(); // no units per inch: the picture has no size

    for (std::size_t offset = kPlaceableSize + kWmfHeaderSize; offset < data.size();) {
        if (!in.has(offset, 6))
            invalid();
        const std::uint64_t size = std::uint64_t{in.u32(offset)} * 2;
        if (size < 6 || size > data.size() - offset)
            invalid();
        const std::uint16_t function = in.u16(offset + 4);
        offset += static_cast<std::size_t>(size);
        if (function == 0)
            break;
    }
    const QSizeF natural = WmfPlayer::NaturalSize(data);
    return {data, naturalPixels(natural.width()), naturalPixels(natural.height())};
}

} // namespace

void TMetafile::LoadFromBytes(std::span<const std::uint8_t> data)
{
    LoadFromFileBytes(std::vector<std::uint8_t>(data.begin(), data.end()));
}

void TMetafile::LoadFromFileBytes(std::vector<std::uint8_t> data)
{
    const ByteReader in(data);
    const bool enhanced = data.size() > 100 && in.u32(0) == kEmrHeader && in.u32(40) == kEmfSignature;
    const Loaded loaded = enhanced ? loadEnhanced(data) : loadPlaceable(data);
    // The metafile is the file's first loaded.data.size() bytes.
    data.resize(loaded.data.size());
    m_data = std::move(data);
    m_enhanced = enhanced;
    m_width = loaded.width;
    m_height = loaded.height;
}

void TMetafile::Draw(QPainter& painter, const QRect& dest)
{
    if (Empty() || dest.isEmpty() || !painter.isActive())
        return;
    try {
        if (m_enhanced)
            EmfPlayer::Play(m_data, painter, QRectF(dest));
        else
            WmfPlayer::Play(m_data, painter, QRectF(dest));
    } catch (const std::bad_alloc&) {
        // Out of memory in the middle of a picture: what was drawn stays.
    }
}
