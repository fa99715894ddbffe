/*
 * Decodes PNG files with DecodePng and compares the pixels with Qt's reader or with the values the
 * file was built from. Ordinary files come from Qt's encoder; interlaced, overfull and damaged
 * ones are assembled here, with BuildPng joining the output of Chunk, Zlib and Crc32. Decode gives
 * a null image on failure, which the tests check before looking at pixels. The caller states the
 * size in advance and supplies the memory, so a size that differs from the file's is an error.
 */
#include "codecs/pngdecoder.h"

#include "support/picture_builders.h"

#include <QBuffer>
#include <QImageReader>
#include <gtest/gtest.h>

#include <cstring>

namespace {

std::uint32_t Crc32(const Bytes& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        // Works from the lowest bit up. 0u - (crc & 1u) is all ones when that bit is set and 0
        // otherwise, so the polynomial is applied without a branch. For the four bytes of IEND the
        // final result is 0xAE426082.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void PutBigEndian(Bytes& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

// A chunk whose length field says `claimed` (its true length when negative).
Bytes Chunk(const char* type, const Bytes& data, std::int64_t claimed = -1)
{
    Bytes out;
    // The length counts the data alone, without type and checksum. A false claim changes only this
    // field; the data that follows keeps its true size.
    PutBigEndian(out,
                 static_cast<std::uint32_t>(claimed < 0 ? static_cast<std::int64_t>(data.size()) : claimed));
    // The checksum covers type and data but not the length, so it stays right for the stored bytes
    // even when the length is false.
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    PutBigEndian(out, Crc32(typed));
    return out;
}

Bytes Zlib(const Bytes& raw)
{
    const QByteArray compressed =
        qCompress(reinterpret_cast<const uchar*>(raw.data()), static_cast<qsizetype>(raw.size()), 9);
    return Bytes(compressed.begin() + 4, compressed.end()); // without Qt's length prefix
}

// A PNG of 8-bit RGBA pixels; `interlaced` stores them in the seven passes.
// `extra` chunks come before the pixel data.
Bytes BuildPng(int width, int height, const std::vector<QRgb>& pixels, bool interlaced,
               const std::vector<Bytes>& extra = {})
{
    Bytes header;
    PutBigEndian(header, static_cast<std::uint32_t>(width));
    PutBigEndian(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, colour type 6 (RGBA), compression 0, filter method 0, then the interlace flag.
    header.insert(header.end(), {8, 6, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    Bytes raw;
    const auto row = [&](int y, int x0, int step) {
        // Each stored row starts with its filter byte, and so does each shortened row of an
        // interlaced pass.
        raw.push_back(0); // no filter
        for (int x = x0; x < width; x += step) {
            const QRgb p = pixels[static_cast<std::size_t>(y * width + x)];
            raw.insert(raw.end(),
                       {static_cast<std::uint8_t>(qRed(p)), static_cast<std::uint8_t>(qGreen(p)),
                        static_cast<std::uint8_t>(qBlue(p)), static_cast<std::uint8_t>(qAlpha(p))});
        }
    };
    if (!interlaced) {
        for (int y = 0; y < height; ++y)
            row(y, 0, 1);
    } else {
        static constexpr int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                            {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}}; // x0, y0, dx, dy
        for (const auto& pass : kPass) {
            // For width 1 the passes starting at x = 4, 2 and 1 hold no pixels. Without this check
            // their rows would still add filter bytes and shift all the data behind them. A pass
            // that starts below the picture needs no check, as its loop over y does not run.
            if (pass[0] >= width)
                continue; // an empty pass has no rows at all
            for (int y = pass[1]; y < height; y += pass[3])
                row(y, pass[0], pass[2]);
        }
    }
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : std::vector<Bytes>{Chunk("IHDR", header)})
        png.insert(png.end(), chunk.begin(), chunk.end());
    for (const Bytes& chunk : extra)
        png.insert(png.end(), chunk.begin(), chunk.end());
    for (const Bytes& chunk : {Chunk("IDAT", Zlib(raw)), Chunk("IEND", {})})
        png.insert(png.end(), chunk.begin(), chunk.end());
    return png;
}

// Our decoding as an image (straight alpha), or a null image on failure.
QImage Decode(const Bytes& png, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    // Rows the decoder does not reach stay 0, so a partly filled image can be told from a complete
    // one.
    image.fill(0);
    if (!DecodePng(png, PngSize{width, height}, image.bits(), static_cast<std::size_t>(image.bytesPerLine())))
        return {};
    return image;
}

QImage QtDecode(const Bytes& bytes)
{
    // The buffer works on this array and the reader on the buffer, so all three must live until
    // read() returns.
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "png");
    return reader.read();
}

// 5 x 4, every pixel different, alpha from opaque to clear.
std::vector<QRgb> Picture()
{
    // Stored row by row, so pixel (x, y) is at y * 5 + x. Alpha falls from 255 at (0, 0) to 115 at
    // (4, 3).
    std::vector<QRgb> pixels;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x)
            pixels.push_back(qRgba(40 * x, 60 * y, 200 - 10 * x, 255 - 20 * (x + y)));
    return pixels;
}

} // namespace

TEST(PngDecoder, EveryKindOfPixelComesOutAsQtReadsIt)
{
    QImage colour(5, 4, QImage::Format_ARGB32);
    const std::vector<QRgb> pixels = Picture();
    // One copy is enough because a row of 5 four-byte pixels is 20 bytes, already a multiple of
    // four, and has no padding.
    std::memcpy(colour.bits(), pixels.data(), pixels.size() * sizeof(QRgb));
    QImage palette = colour.convertToFormat(QImage::Format_Indexed8);
    const struct {
        const char* name;
        QImage image;
    } cases[] = {
        {"RGBA", colour},
        {"RGB", colour.convertToFormat(QImage::Format_RGB32)},
        {"palette with transparency", palette},
        {"grey", colour.convertToFormat(QImage::Format_Grayscale8)},
        {"16-bit grey", colour.convertToFormat(QImage::Format_Grayscale16)},
        {"16-bit RGBA", colour.convertToFormat(QImage::Format_RGBA64)},
        {"1 bit", colour.convertToFormat(QImage::Format_Mono)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes png = EncodeImage(c.image, "PNG");
        const QImage ours = Decode(png, 5, 4);
        ASSERT_FALSE(ours.isNull());
        // Qt's reading of the same file is the measure, so whatever the conversion to a format
        // lost beforehand does not matter.
        EXPECT_EQ(MaxChannelDifference(ours, QtDecode(png)), 0);
    }
}

TEST(PngDecoder, InterlacedRowsLandInPlace)
{
    // 5 x 4 has no rows in the pass starting at y = 4, 1 x 1 has pixels in the first pass only,
    // and 9 x 11 reaches beyond one 8 x 8 block.
    for (const QSize size : {QSize(5, 4), QSize(1, 1), QSize(9, 11)}) {
        SCOPED_TRACE(size.width());
        std::vector<QRgb> pixels;
        for (int i = 0; i < size.width() * size.height(); ++i)
            pixels.push_back(qRgba(i * 7, 255 - i, i * 3, 255));
        const QImage ours =
            Decode(BuildPng(size.width(), size.height(), pixels, true), size.width(), size.height());
        ASSERT_FALSE(ours.isNull());
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                EXPECT_EQ(ours.pixel(x, y), pixels[static_cast<std::size_t>(y * size.width() + x)]);
    }
}

TEST(PngDecoder, TextAndProfilesAreSkippedUnread)
{
    // A compressed text that inflates to 8 MiB, a profile and a plain text
    // before the pixels: the picture comes out as without them.
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0};
    // The zeros shrink to a small fraction of their size, so the file stays short while inflating
    // the chunk would cost 8 MiB.
    const Bytes inflating = Zlib(Bytes(8 << 20, 0));
    text.insert(text.end(), inflating.begin(), inflating.end());
    // A one-letter profile name, its terminator and compression method 0, then the compressed
    // data.
    Bytes profile = {'p', 0, 0};
    profile.insert(profile.end(), inflating.begin(), inflating.end());
    const std::vector<QRgb> pixels = Picture();
    const Bytes png = BuildPng(5, 4, pixels, false,
                               {Chunk("zTXt", text), Chunk("iCCP", profile), Chunk("tEXt", {'a', 0, 'b'})});
    const QImage ours = Decode(png, 5, 4);
    ASSERT_FALSE(ours.isNull());
    // The last pixel, 3 * 5 + 4 = 19: the rows are decoded to the end.
    EXPECT_EQ(ours.pixel(4, 3), pixels[19]);
}

TEST(PngDecoder, FailsOnWhatIsNotThere)
{
    const std::vector<QRgb> pixels = Picture();
    const Bytes good = BuildPng(5, 4, pixels, false);
    ASSERT_FALSE(Decode(good, 5, 4).isNull());

    // An ancillary chunk claiming 1.9 GB in a file of a few hundred bytes.
    Bytes huge = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The header chunk follows the 8-byte signature and takes 4 + 4 + 13 + 4 = 25 bytes, up to
    // offset 33.
    const Bytes ihdr(good.begin() + 8, good.begin() + 33);
    huge.insert(huge.end(), ihdr.begin(), ihdr.end());
    // The length 1,946,157,093 is below the format's limit of 2^31 - 1, so the number alone is no
    // reason to refuse it; the data it promises is missing.
    const Bytes claim = Chunk("tEXt", {'a', 0, 'b'}, 0x74000025);
    huge.insert(huge.end(), claim.begin(), claim.end());
    huge.insert(huge.end(), good.begin() + 33, good.end());
    EXPECT_TRUE(Decode(huge, 5, 4).isNull());

    // The pixel data cut off: an error, the rows before the cut decoded.
    // (The decoder reads its input in blocks: the picture is large enough to
    // span several.)
    std::vector<QRgb> tall;
    // The varied blue values keep the data from shrinking to a few bytes, so the cut falls far
    // behind the first rows. The largest i * i, 25599 squared, still fits 32 bits.
    for (std::uint32_t i = 0; i < 64 * 400; ++i)
        tall.push_back(qRgba(i & 0xFF, (i * 7) & 0xFF, (i * i) % 251, 255));
    Bytes cut = BuildPng(64, 400, tall, false);
    // The end chunk takes 12 of these bytes and the checksum before it 4, so 24 bytes of the
    // compressed stream are lost.
    cut.resize(cut.size() - 40);
    QImage image(64, 400, QImage::Format_ARGB32);
    image.fill(0);
    EXPECT_FALSE(
        DecodePng(cut, PngSize{64, 400}, image.bits(), static_cast<std::size_t>(image.bytesPerLine())));
    EXPECT_EQ(image.pixel(4, 0), tall[4]);
    // Every source pixel is opaque, so 0 can only be the fill from before: the last row was not
    // written.
    EXPECT_EQ(image.pixel(4, 399), 0u);

    // A size other than the caller found, or beyond the bound.
    EXPECT_TRUE(Decode(good, 4, 4).isNull());
    // The width is one above the bound, and the null target shows that the refusal comes before a
    // pixel is stored.
    EXPECT_FALSE(DecodePng(good, PngSize{32769, 1}, nullptr, 4 * 32769));
    // Twenty bytes end inside the header chunk, after the width.
    EXPECT_TRUE(Decode(Bytes(good.begin(), good.begin() + 20), 5, 4).isNull());
}
