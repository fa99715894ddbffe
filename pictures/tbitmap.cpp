#include "pictures/tbitmap.h"

#include "engine/exceptions.h"

#include <QGuiApplication>
#include <QPainter>
#include <QSaveFile>
#include <QScreen>

#include <algorithm>
#include <unordered_map>

std::unique_ptr<TBitmap> TBitmap::Create(int width, int height, int bitsPerPixel)
{
    BmpBitmap bitmap = MakeBmpBitmap(width, height, bitsPerPixel);
    bitmap.Fill(0xFFFFFF);
    return std::unique_ptr<TBitmap>(new TBitmap(std::move(bitmap)));
}

namespace {

struct DisplayFormat {
    int bitsPerPixel = 0;
    std::vector<BmpRgb> colorTable;
};

DisplayFormat& ChosenDisplayFormat()
{
    static DisplayFormat format;
    return format;
}

} // namespace

void TBitmap::SetDisplayFormat(int bitsPerPixel, std::vector<BmpRgb> colorTable)
{
    ChosenDisplayFormat() = {bitsPerPixel, std::move(colorTable)};
}

std::unique_ptr<TBitmap> TBitmap::CreateDisplayBitmap(int width, int height)
{
    const int bits = DisplayBitsPerPixel();
    const std::vector<BmpRgb>& table = ChosenDisplayFormat().colorTable;
    if (bits > 8 || table.empty() || table.size() > (std::size_t{1} << bits))
        return Create(width, height, bits);
    // A palette display: its colours are the table, white the nearest of them.
    BmpBitmap bitmap = MakeBmpBitmap(width, height, bits);
    bitmap.colorTable = table;
    bitmap.Fill(0xFFFFFF);
    return std::unique_ptr<TBitmap>(new TBitmap(std::move(bitmap)));
}

int TBitmap::DisplayBitsPerPixel()
{
    if (ChosenDisplayFormat().bitsPerPixel > 0)
        return ChosenDisplayFormat().bitsPerPixel;
    int depth = 24;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            depth = screen->depth();
    }
    if (depth > 24)
        return 32;
    if (depth > 16)
        return 24;
    if (depth > 8)
        return 16;
    return 8;
}

void TBitmap::LoadFromBytes(std::span<const std::uint8_t> data)
{
    BmpBitmap decoded = DecodeBmp(data, DisplayBitsPerPixel());
    m_bitmap = std::move(decoded);
    m_image = QImage();
}

namespace {

// Bitmaps up to this many pixels are converted whole once and kept for
// repaints (64 MiB at most). A larger one is converted at each paint, and only
// where the paint can show it: a bitmap at the size bound would otherwise need
// a second gigabyte beside its own pixels.
constexpr std::int64_t kCachedImagePixels = std::int64_t{1} << 24;

// Converts `count` pixels of row y, from column x on, into opaque RGB32.
void ConvertRow(const BmpBitmap& bitmap, int y, int x, int count, QRgb* out)
{
    const std::uint8_t* row = bitmap.Row(y);
    if (bitmap.bitsPerPixel == 24) {
        const std::uint8_t* p = row + 3 * static_cast<std::size_t>(x);
        for (int i = 0; i < count; ++i, p += 3)
            out[i] = qRgb(p[2], p[1], p[0]);
    } else if (bitmap.bitsPerPixel == 32 && bitmap.redMask == 0xFF0000 && bitmap.greenMask == 0xFF00 &&
               bitmap.blueMask == 0xFF) {
        const std::uint8_t* p = row + 4 * static_cast<std::size_t>(x);
        for (int i = 0; i < count; ++i, p += 4)
            out[i] = qRgb(p[2], p[1], p[0]);
    } else if (bitmap.bitsPerPixel == 8) {
        QRgb colours[256];
        for (int i = 0; i < 256; ++i)
            colours[i] = 0xFF000000u | (static_cast<std::size_t>(i) < bitmap.colorTable.size()
                                            ? bitmap.colorTable[static_cast<std::size_t>(i)]
                                            : 0u);
        for (int i = 0; i < count; ++i)
            out[i] = colours[row[x + i]];
    } else {
        for (int i = 0; i < count; ++i)
            out[i] = 0xFF000000u | bitmap.PixelRgb(x + i, y);
    }
}

} // namespace

void TBitmap::Draw(QPainter& painter, const QRect& dest)
{
    if (Empty() || dest.isEmpty())
        return;
    if (std::int64_t{m_bitmap.width} * m_bitmap.height <= kCachedImagePixels) {
        const QImage image = ToImage();
        if (dest.size() == image.size())
            painter.drawImage(dest.topLeft(), image);
        else
            painter.drawImage(dest, image);
        return;
    }

    // The part of `dest` that can reach the device, in the painter's coordinates.
    QRect visible = dest;
    bool invertible = false;
    const QTransform toDevice = painter.combinedTransform();
    const QTransform fromDevice = toDevice.inverted(&invertible);
    if (!invertible)
        return;
    if (const QPaintDevice* device = painter.device())
        visible &= fromDevice.mapRect(QRect(0, 0, device->width(), device->height()));
    if (painter.hasClipping())
        visible &= painter.clipBoundingRect().toAlignedRect();
    if (visible.isEmpty())
        return;

    // One sample per device pixel at most: a painter that shrinks needs fewer.
    const QRect onDevice = toDevice.mapRect(visible);
    const int partWidth = std::clamp(onDevice.width(), 1, visible.width());
    const int partHeight = std::clamp(onDevice.height(), 1, visible.height());
    QImage part(partWidth, partHeight, QImage::Format_RGB32);
    if (part.isNull())
        return; // out of memory: nothing to show
    // Nearest sample: the bitmap pixel under the centre of each part pixel.
    const double stepX = double(visible.width()) / partWidth;
    const double stepY = double(visible.height()) / partHeight;
    const double scaleX = double(m_bitmap.width) / dest.width();
    const double scaleY = double(m_bitmap.height) / dest.height();
    if (dest.size() == QSize(m_bitmap.width, m_bitmap.height) && part.size() == visible.size()) {
        // Natural size, one device pixel per bitmap pixel: whole row spans.
        for (int row = 0; row < partHeight; ++row)
            ConvertRow(m_bitmap, visible.y() - dest.y() + row, visible.x() - dest.x(), partWidth,
                       reinterpret_cast<QRgb*>(part.scanLine(row)));
        painter.drawImage(visible.topLeft(), part);
        return;
    }
    for (int row = 0; row < partHeight; ++row) {
        const double logicalY = visible.y() + (row + 0.5) * stepY - dest.y();
        const int y = std::clamp(int(logicalY * scaleY), 0, m_bitmap.height - 1);
        auto* line = reinterpret_cast<QRgb*>(part.scanLine(row));
        for (int column = 0; column < partWidth; ++column) {
            const double logicalX = visible.x() + (column + 0.5) * stepX - dest.x();
            const int x = std::clamp(int(logicalX * scaleX), 0, m_bitmap.width - 1);
            line[column] = 0xFF000000u | m_bitmap.PixelRgb(x, y);
        }
    }
    if (part.size() == visible.size())
        painter.drawImage(visible.topLeft(), part);
    else
        painter.drawImage(visible, part);
}

QImage TBitmap::ToImage() const
{
    if (Empty())
        return {};
    if (!m_image.isNull())
        return m_image;
    QImage image(m_bitmap.width, m_bitmap.height, QImage::Format_RGB32);
    if (image.isNull())
        return image; // out of memory: nothing to show
    for (int y = 0; y < m_bitmap.height; ++y)
        ConvertRow(m_bitmap, y, 0, m_bitmap.width, reinterpret_cast<QRgb*>(image.scanLine(y)));
    m_image = image;
    return m_image;
}

void TBitmap::CopyRect(const QImage& source, const QRect& rect)
{
    const QRect area = rect.intersected(QRect(0, 0, Width(), Height())).intersected(source.rect());
    if (area.isEmpty())
        return;
    const QImage rgb = source.format() == QImage::Format_RGB32 || source.format() == QImage::Format_ARGB32
                           ? source
                           : source.convertToFormat(QImage::Format_RGB32);
    const bool indexed = m_bitmap.bitsPerPixel <= 8;
    // A drawing has few distinct colours: remember each one's table index.
    std::unordered_map<BmpRgb, int> nearest;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = area.left(); x <= area.right(); ++x) {
            const BmpRgb color = line[x] & 0xFFFFFFu;
            if (indexed) {
                auto it = nearest.find(color);
                if (it == nearest.end())
                    it = nearest.emplace(color, m_bitmap.NearestColorIndex(color)).first;
                m_bitmap.SetPixelIndex(x, y, it->second);
            } else {
                m_bitmap.SetPixelRgb(x, y, color);
            }
        }
    }
    m_image = QImage();
    emit Changed();
}

void TBitmap::SaveToFile(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw EFCreateError("Datei " + path.toStdString() + " kann nicht erstellt werden");
    const auto write = [&file](const std::uint8_t* data, std::size_t size) {
        const auto length = static_cast<qint64>(size);
        if (length > 0 && file.write(reinterpret_cast<const char*>(data), length) != length) {
            file.cancelWriting();
            throw EWriteError();
        }
    };
    // Header, then the rows straight from the bitmap: no second copy of a
    // large picture.
    const std::vector<std::uint8_t> header = EncodeBmpHeader(m_bitmap);
    write(header.data(), header.size());
    if (!m_bitmap.Empty()) {
        const bool topDown = BmpWritesTopDown(m_bitmap);
        for (int fileRow = 0; fileRow < m_bitmap.height; ++fileRow)
            write(m_bitmap.Row(topDown ? fileRow : m_bitmap.height - 1 - fileRow), m_bitmap.Stride());
    }
    // The data reaches the disk and replaces the target here; on failure the
    // temporary file is removed and an earlier file stays as it was.
    if (!file.commit())
        throw EWriteError();
}
