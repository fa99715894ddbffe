#include "pictures/icon.h"

#include "codecs/bytereader.h"
#include "codecs/dibheader.h"
#include "codecs/dibpixels.h"
#include "codecs/image_limits.h"
#include "codecs/pngdecoder.h"
#include "engine/exceptions.h"
#include "pictures/zeroedimage.h"

#include <QPainter>

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kDirectoryEntrySize = 16;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Width and height, in pixels, of the place a desktop shows a normal icon in.
constexpr int kWantedSize = 32;

[[noreturn]] void InvalidIcon()
{
    throw EInvalidGraphic("Ungültiges Symbol");
}

// An entry's device-independent bitmap: the colour bits, then the AND mask.
struct DibLayout {
    DibHeader header;
    int width;
    int height; // of the picture: half the header's height, which counts the mask too
    std::size_t paletteEntries;
    std::size_t colourStride;
    std::size_t colourBitsOffset; // from the entry's start
};

// The bitmap's header, when it describes a picture this reader can draw: the
// info form, uncompressed, bottom-up, its colour bits inside `image`.
std::optional<DibLayout> ReadDibLayout(std::span<const std::uint8_t> image)
{
    if (image.size() < kDibInfoHeaderSize)
        return std::nullopt;
    const std::optional<DibHeader> header = ReadDibHeader(ByteReader(image), 0);
    if (!header || header->core || header->planes != 1 || header->compression != kDibRgb ||
        !DibBitCountSupported(header->bitCount))
        return std::nullopt;
    DibLayout dib{*header, 0, 0, 0, 0, 0};
    if (!ImageSizeAcceptable(header->width, header->height / 2))
        return std::nullopt;
    dib.width = static_cast<int>(header->width);
    dib.height = static_cast<int>(header->height / 2);
    // The table holds at most the entries the depth can index.
    if (header->bitCount <= 8)
        dib.paletteEntries =
            static_cast<std::size_t>(std::min(header->ColorCount(), std::uint64_t{1} << header->bitCount));
    dib.colourStride = DibStride(dib.width, header->bitCount);
    dib.colourBitsOffset = header->size + dib.paletteEntries * 4;
    const std::size_t colourBits = dib.colourStride * static_cast<std::size_t>(dib.height);
    if (dib.colourBitsOffset > image.size() || colourBits > image.size() - dib.colourBitsOffset)
        return std::nullopt;
    return dib;
}

// Describes the entry whose data starts at `offset`, when it can be drawn.
std::optional<TIcon::Entry> InspectEntry(std::span<const std::uint8_t> file, int index, std::uint32_t offset)
{
    if (offset >= file.size())
        return std::nullopt;
    // The directory's size fields are often wrong; the image's own header
    // decides, and the image may run to the end of the file.
    const auto image = file.subspan(offset);
    TIcon::Entry entry;
    entry.index = index;
    entry.offset = offset;
    entry.length = image.size();
    if (image.size() >= 8 && std::memcmp(image.data(), kPngSignature, 8) == 0) {
        // Signature, then the IHDR chunk: length, type, width, height (big-endian).
        if (image.size() < 24 || std::memcmp(image.data() + 12, "IHDR", 4) != 0)
            return std::nullopt;
        const ByteReader png(image);
        const std::uint32_t width = png.u32BigEndian(16);
        const std::uint32_t height = png.u32BigEndian(20);
        if (!ImageSizeAcceptable(width, height))
            return std::nullopt;
        entry.png = true;
        entry.width = static_cast<int>(width);
        entry.height = static_cast<int>(height);
        entry.bitCount = 32;
        return entry;
    }
    const auto dib = ReadDibLayout(image);
    if (!dib)
        return std::nullopt;
    entry.width = dib->width;
    entry.height = dib->height;
    entry.bitCount = dib->header.bitCount;
    return entry;
}

// True when `a` is the better choice for a 32 x 32 place on a true-colour
// screen: the nearer size, larger before smaller at equal distance, then the
// deeper colour. Equal entries keep the earlier one.
bool Better(const TIcon::Entry& a, const TIcon::Entry& b)
{
    const int distanceA = std::abs(a.width - kWantedSize) + std::abs(a.height - kWantedSize);
    const int distanceB = std::abs(b.width - kWantedSize) + std::abs(b.height - kWantedSize);
    if (distanceA != distanceB)
        return distanceA < distanceB;
    if (a.width + a.height != b.width + b.height)
        return a.width + a.height > b.width + b.height;
    return a.bitCount > b.bitCount;
}

// Premultiplied pixels from the colour bits, and whether any has alpha.
bool DecodeColourBits(std::span<const std::uint8_t> image, const DibLayout& dib, QImage& result)
{
    const std::vector<std::uint32_t> palette =
        ReadDibColorTable(ByteReader(image), dib.header.size, dib.paletteEntries, 4, dib.paletteEntries);
    // 16 bits are 5 each of red, green and blue; 32 bits carry an alpha byte.
    DibPixelFormat format(dib.header.bitCount, palette, DibDefaultMasks(dib.header.bitCount),
                          DibChannelScale::Replicated);
    if (dib.header.bitCount == 32)
        format.SetAlphaMask(0xFF000000u);
    bool anyAlpha = false;
    for (int y = 0; y < dib.height; ++y) {
        // Rows are stored from the bottom up.
        const std::uint8_t* row =
            image.data() + dib.colourBitsOffset + std::size_t(dib.height - 1 - y) * dib.colourStride;
        auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        format.DecodeRow(row, dib.width, target);
        if (dib.header.bitCount == 32)
            for (int x = 0; x < dib.width && !anyAlpha; ++x)
                anyAlpha = qAlpha(target[x]) != 0;
    }
    return anyAlpha;
}

// Without an alpha channel the AND mask follows the colour bits: a set bit
// leaves the background. A mask that is cut off keeps the rest opaque.
void ApplyMask(std::span<const std::uint8_t> image, const DibLayout& dib, QImage& result)
{
    const std::size_t maskOffset =
        dib.colourBitsOffset + dib.colourStride * static_cast<std::size_t>(dib.height);
    const std::size_t maskStride = DibStride(dib.width, 1);
    for (int y = 0; y < dib.height; ++y) {
        auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        const std::size_t rowOffset = maskOffset + std::size_t(dib.height - 1 - y) * maskStride;
        for (int x = 0; x < dib.width; ++x) {
            const std::size_t byte = rowOffset + std::size_t(x / 8);
            const bool transparent = byte < image.size() && ((image[byte] >> (7 - x % 8)) & 1);
            target[x] = transparent ? qRgba(0, 0, 0, 0) : (target[x] | 0xFF000000u);
        }
    }
}

QImage DecodeDib(std::span<const std::uint8_t> image)
{
    const auto dib = ReadDibLayout(image);
    if (!dib)
        return {};
    // Written straight in its final format: opaque and fully transparent
    // pixels are the same premultiplied, and an alpha channel is
    // premultiplied in place, so no second copy of the picture is made.
    QImage result(dib->width, dib->height, QImage::Format_ARGB32_Premultiplied);
    if (result.isNull())
        return {};
    if (!DecodeColourBits(image, *dib, result)) {
        ApplyMask(image, *dib, result);
        return result;
    }
    for (int y = 0; y < dib->height; ++y) {
        auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < dib->width; ++x)
            target[x] = qPremultiply(target[x]);
    }
    return result;
}

// A PNG entry of the size its header gave, decoded straight into the
// picture: no other copy of its pixels is made. Null on any error.
QImage DecodePngEntry(std::span<const std::uint8_t> png, int width, int height)
{
    QImage image = MakeZeroedImage(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() ||
        !DecodePng(png, PngSize{width, height}, image.bits(), static_cast<std::size_t>(image.bytesPerLine())))
        return {};
    // The decoder gives straight alpha; the picture holds it premultiplied.
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = qPremultiply(row[x]);
    }
    return image;
}

} // namespace

void TIcon::LoadFromBytes(std::span<const std::uint8_t> data)
{
    LoadFromFileBytes(std::vector<std::uint8_t>(data.begin(), data.end()));
}

void TIcon::LoadFromFileBytes(std::vector<std::uint8_t> data)
{
    const ByteReader in(data, ThrowStreamReadError);
    in.require(0, kHeaderSize);
    const std::uint16_t type = in.u16(2);
    if (type > 1)
        InvalidIcon();
    const std::size_t count = in.u16(4);
    in.require(kHeaderSize, count * kDirectoryEntrySize);

    std::optional<Entry> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t directory = kHeaderSize + i * kDirectoryEntrySize;
        const auto entry = InspectEntry(data, static_cast<int>(i), in.u32(directory + 12));
        if (entry && (!best || Better(*entry, *best)))
            best = entry;
    }
    if (!best)
        InvalidIcon();

    m_data = std::move(data);
    m_entry = *best;
    m_decodeTried = false;
    m_image = QImage();
}

void TIcon::Decode()
{
    if (m_decodeTried || m_data.empty())
        return;
    m_decodeTried = true;
    const auto image = std::span<const std::uint8_t>(m_data).subspan(m_entry.offset, m_entry.length);
    QImage decoded;
    if (m_entry.png) {
        decoded = DecodePngEntry(image, m_entry.width, m_entry.height);
    } else {
        decoded = DecodeDib(image);
    }
    if (decoded.isNull() || decoded.width() != m_entry.width || decoded.height() != m_entry.height)
        InvalidIcon();
    m_image = std::move(decoded);
}

void TIcon::Draw(QPainter& painter, const QRect& dest)
{
    if (Empty())
        return;
    Decode();
    painter.drawImage(QRectF(dest), m_image);
}
