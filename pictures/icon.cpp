#include "pictures/icon.h"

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
constexpr std::size_t kDibHeaderMin = 40;
constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Width and height, in pixels, of the place a desktop shows a normal icon in.
constexpr int kWantedSize = 32;

std::uint16_t U16(const std::uint8_t* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t U32(const std::uint8_t* p)
{
    return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
           (std::uint32_t{p[3]} << 24);
}

std::uint32_t U32BigEndian(const std::uint8_t* p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

[[noreturn]] void InvalidIcon()
{
    throw EInvalidGraphic("Ungültiges Symbol");
}

// Row length in bytes of a bitmap of `width` pixels at `bits` per pixel,
// padded to whole 32-bit units.
std::size_t Stride(std::int64_t width, int bits)
{
    return static_cast<std::size_t>((width * bits + 31) / 32 * 4);
}

struct DibLayout {
    std::size_t headerSize;
    int width;
    int height; // of the picture: half the header's height, which counts the mask too
    int bitCount;
    std::size_t paletteEntries;
};

// The device-independent bitmap's header, when it describes a picture this
// reader can draw and its colour bits lie inside `image`.
std::optional<DibLayout> ReadDibLayout(std::span<const std::uint8_t> image)
{
    if (image.size() < kDibHeaderMin)
        return std::nullopt;
    DibLayout dib{};
    const std::uint32_t headerSize = U32(image.data());
    if (headerSize < kDibHeaderMin || headerSize > image.size())
        return std::nullopt;
    dib.headerSize = headerSize;
    const auto width = static_cast<std::int32_t>(U32(image.data() + 4));
    const auto doubleHeight = static_cast<std::int32_t>(U32(image.data() + 8));
    const std::uint16_t planes = U16(image.data() + 12);
    dib.bitCount = U16(image.data() + 14);
    const std::uint32_t compression = U32(image.data() + 16);
    const std::uint32_t coloursUsed = U32(image.data() + 32);
    if (planes != 1 || compression != 0)
        return std::nullopt;
    if (dib.bitCount != 1 && dib.bitCount != 4 && dib.bitCount != 8 && dib.bitCount != 16 &&
        dib.bitCount != 24 && dib.bitCount != 32)
        return std::nullopt;
    if (!ImageSizeAcceptable(width, doubleHeight / 2))
        return std::nullopt;
    dib.width = width;
    dib.height = doubleHeight / 2;
    if (dib.bitCount <= 8) {
        const std::size_t full = std::size_t{1} << dib.bitCount;
        dib.paletteEntries = coloursUsed > 0 && coloursUsed < full ? coloursUsed : full;
    }
    const std::size_t colourBits = Stride(dib.width, dib.bitCount) * static_cast<std::size_t>(dib.height);
    const std::size_t needed = dib.headerSize + dib.paletteEntries * 4;
    if (needed > image.size() || colourBits > image.size() - needed)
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
        const std::uint32_t width = U32BigEndian(image.data() + 16);
        const std::uint32_t height = U32BigEndian(image.data() + 20);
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
    entry.bitCount = dib->bitCount;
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
    const std::uint8_t* palette = image.data() + dib->headerSize;
    const std::uint8_t* colourBits = palette + dib->paletteEntries * 4;
    const std::size_t colourStride = Stride(dib->width, dib->bitCount);
    const auto paletteColour = [&](unsigned index) -> QRgb {
        if (index >= dib->paletteEntries)
            return qRgb(0, 0, 0);
        const std::uint8_t* bgr = palette + 4 * index;
        return qRgb(bgr[2], bgr[1], bgr[0]);
    };

    bool anyAlpha = false;
    for (int y = 0; y < dib->height; ++y) {
        // Rows are stored from the bottom up.
        const std::uint8_t* row = colourBits + std::size_t(dib->height - 1 - y) * colourStride;
        auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < dib->width; ++x) {
            switch (dib->bitCount) {
            case 1:
                target[x] = paletteColour((row[x / 8] >> (7 - x % 8)) & 1);
                break;
            case 4:
                target[x] = paletteColour((row[x / 2] >> (x % 2 ? 0 : 4)) & 0x0F);
                break;
            case 8:
                target[x] = paletteColour(row[x]);
                break;
            case 16: {
                // 5 bits each of red, green and blue.
                const unsigned v = U16(row + 2 * x);
                const auto expand = [](unsigned five) { return static_cast<int>((five << 3) | (five >> 2)); };
                target[x] = qRgb(expand((v >> 10) & 31), expand((v >> 5) & 31), expand(v & 31));
                break;
            }
            case 24:
                target[x] = qRgb(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
                break;
            case 32:
                target[x] = qRgba(row[4 * x + 2], row[4 * x + 1], row[4 * x], row[4 * x + 3]);
                anyAlpha = anyAlpha || row[4 * x + 3] != 0;
                break;
            }
        }
    }

    if (anyAlpha) {
        for (int y = 0; y < dib->height; ++y) {
            auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
            for (int x = 0; x < dib->width; ++x)
                target[x] = qPremultiply(target[x]);
        }
    } else {
        // Without an alpha channel the AND mask follows the colour bits: a set
        // bit leaves the background. A mask that is cut off keeps the rest opaque.
        const std::size_t maskOffset =
            dib->headerSize + dib->paletteEntries * 4 + colourStride * static_cast<std::size_t>(dib->height);
        const std::size_t maskStride = Stride(dib->width, 1);
        for (int y = 0; y < dib->height; ++y) {
            auto* target = reinterpret_cast<QRgb*>(result.scanLine(y));
            const std::size_t rowOffset = maskOffset + std::size_t(dib->height - 1 - y) * maskStride;
            for (int x = 0; x < dib->width; ++x) {
                const std::size_t byte = rowOffset + std::size_t(x / 8);
                const bool transparent = byte < image.size() && ((image[byte] >> (7 - x % 8)) & 1);
                target[x] = transparent ? qRgba(0, 0, 0, 0) : (target[x] | 0xFF000000u);
            }
        }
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
    if (data.size() < kHeaderSize)
        throw EReadError();
    const std::uint16_t type = U16(data.data() + 2);
    if (type > 1)
        InvalidIcon();
    const std::size_t count = U16(data.data() + 4);
    if (count * kDirectoryEntrySize > data.size() - kHeaderSize)
        throw EReadError();

    std::optional<Entry> best;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* directory = data.data() + kHeaderSize + i * kDirectoryEntrySize;
        const auto entry = InspectEntry(data, static_cast<int>(i), U32(directory + 12));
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
