#include "pictures/jpegimage.h"

#include "engine/exceptions.h"
#include "support/picture_builders.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <gtest/gtest.h>

#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

namespace {

// 13 x 7 picture: colour blocks with red and blue apart, odd size so the
// decoder's edge blocks are partial.
QImage ColourPicture()
{
    QImage image(13, 7, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, x < 6 ? qRgb(230, 20, 20) : y < 3 ? qRgb(20, 20, 230) : qRgb(240, 240, 40));
    return image;
}

QImage GreyPicture()
{
    QImage image(9, 5, QImage::Format_Grayscale8);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x * 28, x * 28, x * 28));
    return image;
}

QImage QtDecode(const Bytes& bytes)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "jpeg");
    return reader.read();
}

int LoadCode(const Bytes& bytes)
{
    try {
        TJPEGImage().LoadFromBytes(bytes);
    } catch (const EJPEG& e) {
        return e.Code();
    }
    return 0;
}

// Offset of the first byte after the marker `marker` (0xFF then `marker`).
std::size_t MarkerEnd(const Bytes& bytes, std::uint8_t marker)
{
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i)
        if (bytes[i] == 0xFF && bytes[i + 1] == marker)
            return i + 2;
    return 0;
}

TEST(JpegImage, HeaderAtLoadPixelsAtFirstDraw)
{
    const Bytes bytes = EncodeImage(ColourPicture(), "JPEG", 90);
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    EXPECT_FALSE(jpeg.Empty());
    EXPECT_EQ(jpeg.Width(), 13);
    EXPECT_EQ(jpeg.Height(), 7);
    EXPECT_FALSE(jpeg.Grayscale());
    EXPECT_TRUE(jpeg.Bitmap().isNull());

    QImage target(13, 7, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    jpeg.Draw(painter, QRect(0, 0, 13, 7));
    painter.end();
    ASSERT_FALSE(jpeg.Bitmap().isNull());
    EXPECT_EQ(jpeg.Bitmap().format(), QImage::Format_RGB888);
    EXPECT_EQ(MaxChannelDifference(jpeg.Bitmap(), QtDecode(bytes)), 0);
    EXPECT_EQ(MaxChannelDifference(target, QtDecode(bytes)), 0);
    EXPECT_GT(qRed(target.pixel(0, 0)), 200);
    EXPECT_LT(qBlue(target.pixel(0, 0)), 60);
}

TEST(JpegImage, GreyscaleDecodesToEightBitsWithGreyPalette)
{
    const Bytes bytes = EncodeImage(GreyPicture(), "JPEG", 95);
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    EXPECT_TRUE(jpeg.Grayscale());
    jpeg.Decode();
    const QImage& bitmap = jpeg.Bitmap();
    EXPECT_EQ(bitmap.format(), QImage::Format_Indexed8);
    ASSERT_EQ(bitmap.colorCount(), 256);
    EXPECT_EQ(bitmap.color(0), qRgb(0, 0, 0));
    EXPECT_EQ(bitmap.color(200), qRgb(200, 200, 200));
    EXPECT_EQ(MaxChannelDifference(bitmap, QtDecode(bytes)), 0);
}

TEST(JpegImage, EmptyFileIsAnEmptyPicture)
{
    TJPEGImage jpeg;
    jpeg.LoadFromBytes({});
    EXPECT_TRUE(jpeg.Empty());
    EXPECT_EQ(jpeg.Width(), 0);
    QImage target(2, 2, QImage::Format_RGB32);
    target.fill(Qt::white);
    QPainter painter(&target);
    EXPECT_NO_THROW(jpeg.Draw(painter, QRect(0, 0, 2, 2)));
    painter.end();
    EXPECT_EQ(target.pixel(1, 1), qRgb(255, 255, 255));
}

TEST(JpegImage, HeaderErrorsCarryTheDecodersCode)
{
    const Bytes good = EncodeImage(ColourPicture(), "JPEG", 90);
    const std::size_t sofEnd = MarkerEnd(good, 0xC0);
    ASSERT_GT(sofEnd, 0u);

    Bytes tooBig = good;
    // Frame header: length (2), precision (1), height (2), width (2).
    tooBig[sofEnd + 3] = tooBig[sofEnd + 4] = 0xFF;
    tooBig[sofEnd + 5] = tooBig[sofEnd + 6] = 0xFF;
    Bytes zeroHeight = good;
    zeroHeight[sofEnd + 3] = zeroHeight[sofEnd + 4] = 0;

    struct Case {
        const char* name;
        Bytes bytes;
        int code;
    };
    const std::vector<Case> cases = {
        {"not a JPEG", {'G', 'I', 'F', '8', '9', 'a', 0, 0}, JERR_NO_SOI},
        {"start marker only", {0xFF, 0xD8}, JERR_NO_IMAGE},
        {"cut inside the frame header", Bytes(good.begin(), good.begin() + sofEnd + 4), JERR_BAD_LENGTH},
        {"larger than any real picture", tooBig, JERR_IMAGE_TOO_BIG},
        {"no rows", zeroHeight, JERR_EMPTY_IMAGE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LoadCode(c.bytes), c.code);
    }
}

TEST(JpegImage, MessageNamesTheCode)
{
    try {
        TJPEGImage().LoadFromBytes(Bytes{'x', 'y', 'z'});
        FAIL();
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Message(), "JPEG-Fehler #" + std::to_string(JERR_NO_SOI));
    }
}

TEST(JpegImage, FailedLoadKeepsTheEarlierPicture)
{
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(EncodeImage(ColourPicture(), "JPEG", 90));
    EXPECT_THROW(jpeg.LoadFromBytes(Bytes{1, 2, 3}), EJPEG);
    EXPECT_EQ(jpeg.Width(), 13);
    EXPECT_NO_THROW(jpeg.Decode());
}

// A progressive file whose second scan asks for an impossible progression:
// the header parses, the error comes while decoding.
Bytes BrokenProgressive()
{
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    writer.write(ColourPicture());
    Bytes bytes = ToBytes(data);
    const std::size_t firstScan = MarkerEnd(bytes, 0xDA);
    const std::size_t secondScan = MarkerEnd(Bytes(bytes.begin() + firstScan, bytes.end()), 0xDA);
    if (firstScan == 0 || secondScan == 0)
        return {};
    // Scan header: length (2), component count n, 2 bytes per component, Ss, Se, Ah/Al.
    const std::size_t scan = firstScan + secondScan;
    const std::size_t components = bytes[scan + 2];
    bytes[scan + 3 + 2 * components] = 70; // Ss beyond 63
    return bytes;
}

TEST(JpegImage, DecodingErrorIsRaisedOnceAndThePictureStays)
{
    const Bytes bytes = BrokenProgressive();
    ASSERT_FALSE(bytes.empty());
    TJPEGImage jpeg;
    ASSERT_NO_THROW(jpeg.LoadFromBytes(bytes));

    QImage target(13, 7, QImage::Format_RGB32);
    QPainter painter(&target);
    try {
        jpeg.Draw(painter, QRect(0, 0, 13, 7));
        FAIL() << "no error at the first draw";
    } catch (const EJPEG& e) {
        EXPECT_EQ(e.Code(), JERR_BAD_PROGRESSION);
    }
    EXPECT_NO_THROW(jpeg.Draw(painter, QRect(0, 0, 13, 7)));
    EXPECT_NO_THROW(jpeg.Decode());
    EXPECT_EQ(jpeg.Bitmap().size(), QSize(13, 7));
    EXPECT_FALSE(jpeg.Empty());
}

TEST(JpegImage, CutOffDataKeepsTheRowsThatArrived)
{
    QImage picture(64, 256, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 37 + y * 11) % 256, (x * 5 + y * 91) % 256, (x * y) % 256));
    const Bytes whole = EncodeImage(picture, "JPEG", 95);
    const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(whole.size() / 2));
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(cut);
    // A premature end is only a warning of the decoder: no error, and the top
    // rows match the whole file's.
    EXPECT_NO_THROW(jpeg.Decode());
    TJPEGImage complete;
    complete.LoadFromBytes(whole);
    complete.Decode();
    EXPECT_EQ(MaxChannelDifference(jpeg.Bitmap().copy(0, 0, 64, 16), complete.Bitmap().copy(0, 0, 64, 16)),
              0);
}

} // namespace

// 16389 x 11013 pixels, progressive, cut off after its first scan header:
// decoding ends within a second or two (an error or not) and keeps a picture
// of the header's size, without a pass over the whole bitmap to clear it.
TEST(JpegImage, LargeCutOffProgressiveFileDecodesQuickly)
{
    const Bytes bytes = ReadFileBytes(KELMARO_FIXTURES "/jpeg_large_progressive_truncated.jpg");
    ASSERT_FALSE(bytes.empty());
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    EXPECT_EQ(jpeg.Width(), 16389);
    EXPECT_EQ(jpeg.Height(), 11013);
    try {
        jpeg.Decode();
    } catch (const EJPEG&) {
    }
    EXPECT_EQ(jpeg.Bitmap().size(), QSize(16389, 11013));
    QImage target(8, 8, QImage::Format_RGB32);
    QPainter painter(&target);
    EXPECT_NO_THROW(jpeg.Draw(painter, QRect(0, 0, 8, 8)));
}

namespace {

// A small file whose frame header claims `width` x `height` pixels.
Bytes ClaimingSize(int width, int height)
{
    Bytes bytes = EncodeImage(ColourPicture(), "JPEG", 90);
    const std::size_t sof = MarkerEnd(bytes, 0xC0);
    if (sof == 0)
        return {};
    bytes[sof + 3] = static_cast<std::uint8_t>(height >> 8);
    bytes[sof + 4] = static_cast<std::uint8_t>(height);
    bytes[sof + 5] = static_cast<std::uint8_t>(width >> 8);
    bytes[sof + 6] = static_cast<std::uint8_t>(width);
    return bytes;
}

} // namespace

// A 1 KB file claiming 16,384 x 16,384 pixels loads (only its header is
// read); decoding one that claims 4,096 x 2,048 runs out of data early, which
// the decoder only warns about: the picture keeps its claimed size.
TEST(JpegImage, LargeClaimedSizeWithLittleData)
{
    const Bytes huge = ClaimingSize(16384, 16384);
    ASSERT_FALSE(huge.empty());
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(huge);
    EXPECT_EQ(jpeg.Width(), 16384);
    EXPECT_EQ(jpeg.Height(), 16384);

    TJPEGImage large;
    large.LoadFromBytes(ClaimingSize(4096, 2048));
    EXPECT_NO_THROW(large.Decode());
    EXPECT_EQ(large.Bitmap().size(), QSize(4096, 2048));
}

namespace {

// A uniform grey progressive picture of `side` x `side` pixels whose last scan
// comes `repeats` times in all.
Bytes RepeatedLastScan(int side, int repeats)
{
    QImage picture(side, side, QImage::Format_Grayscale8);
    picture.fill(100);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setProgressiveScanWrite(true);
    if (!writer.write(picture))
        return {};
    const Bytes bytes = ToBytes(data);
    std::size_t last = 0;
    for (std::size_t at = MarkerEnd(bytes, 0xDA); at != 0;) {
        last = at - 2;
        const std::size_t next =
            MarkerEnd(Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.end()), 0xDA);
        at = next == 0 ? 0 : at + next;
    }
    // The last scan, without the end marker after it.
    const Bytes scan(bytes.begin() + static_cast<std::ptrdiff_t>(last), bytes.end() - 2);
    Bytes many(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(last));
    for (int i = 0; i < repeats; ++i)
        many.insert(many.end(), scan.begin(), scan.end());
    many.insert(many.end(), {0xFF, 0xD9});
    return many;
}

// The decoder's error number, 0 when decoding succeeds.
int DecodeCode(const Bytes& bytes)
{
    TJPEGImage jpeg;
    jpeg.LoadFromBytes(bytes);
    try {
        jpeg.Decode();
    } catch (const EJPEG& e) {
        return e.Code();
    }
    return 0;
}

} // namespace

// Scans cost their blocks whether they carry data or not. A small picture
// may have up to 1,000 of them; a large one no more than 16 visits of each
// block: 2,048 x 2,048 grey (65,536 blocks) takes 40 scans, not 100, so a
// file of a thousand scans over a large picture fails at once instead of
// taking minutes.
TEST(JpegImage, ScansAreBoundedByTheirWork)
{
    EXPECT_EQ(DecodeCode(RepeatedLastScan(16, 990)), 0);
    EXPECT_EQ(DecodeCode(RepeatedLastScan(16, 1200)), JERR_BAD_PROGRESSION);
    EXPECT_EQ(DecodeCode(RepeatedLastScan(2048, 40)), 0);
    EXPECT_EQ(DecodeCode(RepeatedLastScan(2048, 100)), JERR_BAD_PROGRESSION);
}
