// Damaged files: a fixed series of random byte changes and cuts of valid
// files. Each reader may refuse them only with its own error, never read
// outside its data (run under the sanitizers to see that) and never hang.
#include "engine/exceptions.h"
#include "pictures/gifimage.h"
#include "pictures/icon.h"
#include "pictures/jpegimage.h"
#include "support/picture_builders.h"

#include <QBuffer>
#include <QImageWriter>
#include <gtest/gtest.h>

#include <random>

namespace {

// The same seed yields the same files on every run, so a failure can be repeated. The original
// must not be empty, since positions are taken modulo its size.
std::vector<Bytes> Mutants(const Bytes& original, int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<Bytes> mutants;
    for (int i = 0; i < count; ++i) {
        Bytes bytes = original;
        // One to four changes. They may hit the same byte or write the value already there, so a
        // mutant can equal the original and load normally.
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const std::size_t at = random() % bytes.size();
            switch (random() % 3) {
            case 0:
                bytes[at] = static_cast<std::uint8_t>(random());
                break;
            case 1:
                bytes[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            case 2:
                // Extreme values get a case of their own because a random byte seldom hits them,
                // though they matter as JPEG marker prefix, zero length or largest count.
                bytes[at] = (random() % 2) ? 0xFF : 0x00;
                break;
            }
        }
        // About one file in four is also cut, to between 0 and size - 1 bytes. This comes after
        // the changes, whose modulo would fail on a file cut to nothing.
        if (random() % 4 == 0)
            bytes.resize(random() % bytes.size());
        mutants.push_back(std::move(bytes));
    }
    return mutants;
}

QImage Pattern(int width, int height, bool alpha)
{
    QImage image(width, height, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    // qRgba keeps the low eight bits of each channel, so larger pictures wrap: x = 7 gives 280,
    // stored as 24. With alpha, the diagonal is fully transparent.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgba(x * 40, y * 30, (x + y) * 20, alpha && x == y ? 0 : 255));
    return image;
}

TEST(DamagedFiles, Gif)
{
    // The two frames differ in offset, interlacing and disposal, so the damage reaches several
    // paths of the reader. The second starts at 1 and is 4 wide, ending exactly at the picture's
    // width of 5.
    GifSpec spec;
    spec.width = 5;
    spec.height = 4;
    spec.globalPalette = {qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(9, 9, 9)};
    spec.loopField = 0;
    for (int f = 0; f < 2; ++f) {
        GifFrameSpec frame;
        frame.left = f;
        frame.width = 4;
        frame.height = 4;
        frame.indices = std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(f + 1));
        frame.interlaced = f == 1;
        frame.control = true;
        frame.transparent = 3;
        frame.disposal = 2 + f;
        spec.frames.push_back(frame);
    }
    for (const Bytes& bytes : Mutants(BuildGif(spec), 2000, 1)) {
        TGIFImage gif;
        try {
            gif.LoadFromBytes(bytes);
            // Twice as many steps as frames carry the animation past its last frame. Any exception
            // other than GIFException fails the test.
            for (int i = 0; i < 2 * gif.FrameCount(); ++i)
                gif.Advance();
        } catch (const GIFException&) {
        }
    }
}

TEST(DamagedFiles, Icon)
{
    DibSpec dib;
    dib.width = 5;
    dib.height = 3;
    dib.bitCount = 4;
    dib.palette = {qRgb(1, 2, 3), qRgb(200, 0, 0)};
    dib.indices = std::vector<std::uint8_t>(15, 1);
    dib.masked = std::vector<bool>(15, false);
    // One entry is a 4-bit bitmap, the other a PNG, so both kinds of icon image get damaged.
    const Bytes file =
        BuildIco({{BuildDib(dib), 5, 3, 4}, {EncodeImage(Pattern(4, 4, true), "PNG"), 4, 4, 32}});
    for (const Bytes& bytes : Mutants(file, 2000, 2)) {
        TIcon icon;
        try {
            icon.LoadFromBytes(bytes);
            icon.Decode();
        } catch (const EInvalidGraphic&) {
        } catch (const EReadError&) {
        }
    }
}

TEST(DamagedFiles, Jpeg)
{
    QByteArray progressive;
    {
        QBuffer buffer(&progressive);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setProgressiveScanWrite(true);
        writer.write(Pattern(24, 16, false));
    }
    for (const Bytes& original : {EncodeImage(Pattern(24, 16, false), "JPEG", 80), ToBytes(progressive)}) {
        for (const Bytes& bytes : Mutants(original, 500, 3)) {
            TJPEGImage jpeg;
            try {
                jpeg.LoadFromBytes(bytes);
                // Loading reads only the header; without this call, damage in the scans would
                // never be met.
                jpeg.Decode();
            } catch (const EJPEG&) {
            }
        }
    }
}

} // namespace
