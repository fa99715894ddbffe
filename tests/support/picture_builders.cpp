/*
 * Assembles GIF, bitmap and icon files byte by byte from plain specs, and encodes, flattens and
 * compares QImages. BuildGif writes the header and then, for each frame, the optional control
 * block, the descriptor, the palette and the image data, which comes from one of the two LZW
 * encoders. BuildIco puts finished image bytes, such as those from BuildDib or EncodeImage, behind
 * a directory. Bytes are only ever appended in file order, so a size or offset that precedes its
 * data is worked out first. Pixel vectors must cover width * height, since they are indexed
 * directly.
 */
#include "support/picture_builders.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageWriter>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <iterator>
#include <map>

#include "codecs/gifdecoder.h"

// A view only, nothing is copied: `bytes` must outlive the span and stay unchanged while it is in
// use. ToBytes makes the copy that can be kept.
std::span<const std::uint8_t> AsSpan(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

Bytes ToBytes(const QByteArray& bytes)
{
    const auto span = AsSpan(bytes);
    return Bytes(span.begin(), span.end());
}

namespace {

// Pads the palette with black to a power of two, since GIF stores only the exponent: a table has 2
// << sizeBits entries. Five colours give sizeBits 2 and eight entries, three of them black; one
// colour still gives two entries. The caller puts sizeBits in a three-bit field, so a palette may
// have at most 256 colours.
void PutPalette(Bytes& out, const std::vector<QRgb>& palette, int& sizeBits)
{
    sizeBits = 0;
    while ((2 << sizeBits) < static_cast<int>(palette.size()))
        ++sizeBits;
    for (int i = 0; i < (2 << sizeBits); ++i) {
        const QRgb colour = i < static_cast<int>(palette.size()) ? palette[i] : 0;
        out.push_back(static_cast<std::uint8_t>(qRed(colour)));
        out.push_back(static_cast<std::uint8_t>(qGreen(colour)));
        out.push_back(static_cast<std::uint8_t>(qBlue(colour)));
    }
}

} // namespace

Bytes EncodeGifImageData(const std::vector<std::uint8_t>& indices)
{
    constexpr int kClear = 256;
    constexpr int kEnd = 257;
    Bytes packed;
    std::uint32_t buffer = 0;
    int bits = 0;
    const auto put = [&](int code) {
        // GIF packs codes from the lowest bit up, so a new code goes above the bits still waiting.
        // At most 7 bits wait, so 16 are in use at the peak. The clear code 256 alone gives a byte
        // 0x00 and leaves a single 1 bit for the next byte.
        buffer |= std::uint32_t(code) << bits;
        bits += 9;
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        // A decoder adds an entry for every code after the first one behind a clear. 254 pixels
        // add 253 entries, 258 to 510, so the table stays below the 512 entries at which codes
        // would grow to 10 bits.
        if (i % 254 == 0)
            put(kClear);
        put(indices[i]);
    }
    put(kEnd);
    // Up to 7 bits are left over; they go out in a last byte whose upper bits are zero.
    if (bits > 0)
        packed.push_back(static_cast<std::uint8_t>(buffer & 0xFF));

    Bytes out{8}; // minimum code size
    // Image data travels in blocks of at most 255 bytes, each behind its length: 600 bytes become
    // blocks of 255, 255 and 90. The zero length after the loop ends the chain.
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
    }
    out.push_back(0);
    return out;
}

// Works in two passes: first the codes with their sizes are collected, so that the tail can be cut
// off by whole codes, then they are packed into bits. Empty input gives just a clear code and an
// end code.
Bytes EncodeGifImageDataCompressed(const std::vector<std::uint8_t>& indices, std::size_t cutCodes)
{
    constexpr int kMinCodeSize = 8;
    constexpr int kClear = 1 << kMinCodeSize;
    constexpr int kEnd = kClear + 1;
    std::vector<int> codes; // with the code size each is written in
    std::vector<int> sizes;
    // From the code of a known string and the index that follows it to the code of the longer
    // string.
    std::map<std::pair<int, int>, int> table;
    int next = kEnd + 1;
    // The decoder reads each code with the size of the table it has then,
    // which lags one entry behind ours.
    const auto putCode = [&](int code, int tableEnd) {
        codes.push_back(code);
        // The highest code the table can need decides the size: a tableEnd of 512 still gives 9
        // bits, since 511 fits, and 513 gives 10. Codes never exceed 12 bits, even with a full
        // table.
        sizes.push_back(std::min(12, static_cast<int>(std::bit_width(static_cast<unsigned>(tableEnd - 1)))));
    };
    putCode(kClear, next);
    // -1 means that no string has been started; real codes are never negative.
    int prefix = -1;
    for (std::uint8_t index : indices) {
        if (prefix < 0) {
            prefix = index;
            continue;
        }
        const auto found = table.find({prefix, index});
        if (found != table.end()) {
            prefix = found->second;
            continue;
        }
        putCode(prefix, next);
        // Codes end at 4095. With the table full the new string is not stored; a clear code of 12
        // bits goes out instead, and numbering restarts at 258, which brings the size back to 9
        // bits.
        if (next < 4096) {
            table[{prefix, index}] = next++;
        } else {
            putCode(kClear, next);
            table.clear();
            next = kEnd + 1;
        }
        prefix = index;
    }
    if (prefix >= 0) {
        putCode(prefix, next);
        // The decoder completes one more entry after this code, so the end code must be sized for
        // it. If `next` was 512, the last string takes 9 bits and the end code 10.
        next = std::min(next + 1, 4096);
    }
    // The leading clear code always stays, however large cutCodes is: with 5 codes, cutting 2
    // keeps 3 and cutting 9 keeps 1.
    const std::size_t kept = codes.size() - std::min(cutCodes, codes.size() - 1);
    codes.resize(kept);
    sizes.resize(kept);
    if (cutCodes == 0)
        putCode(kEnd, next);

    Bytes packed;
    std::uint32_t buffer = 0;
    int bits = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        buffer |= static_cast<std::uint32_t>(codes[i]) << bits;
        bits += sizes[i];
        while (bits >= 8) {
            packed.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
            buffer >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        packed.push_back(static_cast<std::uint8_t>(buffer & 0xFF));
    Bytes out{kMinCodeSize};
    for (std::size_t at = 0; at < packed.size(); at += 255) {
        const std::size_t n = std::min<std::size_t>(255, packed.size() - at);
        out.push_back(static_cast<std::uint8_t>(n));
        out.insert(out.end(), packed.begin() + at, packed.begin() + at + n);
    }
    out.push_back(0);
    return out;
}

Bytes BuildGif(const GifSpec& spec)
{
    Bytes out = {'G', 'I', 'F', '8', '9', 'a'};
    PutU16(out, spec.width);
    PutU16(out, spec.height);
    // Built ahead of its place in the file, because the flag byte before it must already carry
    // sizeBits.
    Bytes table;
    int sizeBits = 0;
    if (!spec.globalPalette.empty())
        PutPalette(table, spec.globalPalette, sizeBits);
    out.push_back(static_cast<std::uint8_t>(spec.globalPalette.empty() ? 0 : 0x80 | sizeBits));
    out.push_back(0); // background index
    out.push_back(0); // aspect
    out.insert(out.end(), table.begin(), table.end());
    if (spec.loopField >= 0) {
        const char* id = "NETSCAPE2.0";
        out.push_back(0x21);
        out.push_back(0xFF);
        out.push_back(11);
        out.insert(out.end(), id, id + 11);
        out.push_back(3);
        out.push_back(1);
        PutU16(out, spec.loopField);
        out.push_back(0);
    }
    for (const GifFrameSpec& frame : spec.frames) {
        if (frame.control) {
            out.insert(out.end(), {0x21, 0xF9, 4});
            // The lowest bit says whether the transparent index counts. For a negative
            // `transparent` the bit is clear and the index byte is just a 0.
            out.push_back(
                static_cast<std::uint8_t>((frame.disposal << 2) | (frame.transparent >= 0 ? 1 : 0)));
            PutU16(out, frame.delayCs);
            out.push_back(static_cast<std::uint8_t>(frame.transparent >= 0 ? frame.transparent : 0));
            out.push_back(0);
        }
        out.push_back(0x2C);
        PutU16(out, frame.left);
        PutU16(out, frame.top);
        PutU16(out, frame.width);
        PutU16(out, frame.height);
        Bytes local;
        int localBits = 0;
        if (!frame.localPalette.empty())
            PutPalette(local, frame.localPalette, localBits);
        out.push_back(static_cast<std::uint8_t>((frame.localPalette.empty() ? 0 : 0x80 | localBits) |
                                                (frame.interlaced ? 0x40 : 0)));
        out.insert(out.end(), local.begin(), local.end());
        std::vector<std::uint8_t> stream = frame.indices;
        // `indices` hold the rows from top to bottom, while an interlaced stream has its own
        // order: row s of the stream is the image row that GifInterlacedRow names. The rows are
        // rearranged before encoding, as LZW strings run across row ends.
        if (frame.interlaced) {
            for (int s = 0; s < frame.height; ++s) {
                const int row = GifInterlacedRow(s, frame.height);
                std::copy_n(frame.indices.begin() + std::ptrdiff_t(row) * frame.width, frame.width,
                            stream.begin() + std::ptrdiff_t(s) * frame.width);
            }
        }
        const Bytes data = frame.compressed ? EncodeGifImageDataCompressed(stream, frame.cutCodes)
                                            : EncodeGifImageData(stream);
        out.insert(out.end(), data.begin(), data.end());
    }
    if (spec.trailer)
        out.push_back(0x3B);
    return out;
}

Bytes BuildDib(const DibSpec& spec)
{
    Bytes out;
    PutU32(out, 40);
    PutU32(out, spec.width);
    // Doubled even when writeMask is false, so a test can have a header that announces a mask
    // which does not follow.
    PutU32(out, 2 * spec.height);
    PutU16(out, 1);
    PutU16(out, spec.bitCount);
    PutU32(out, 0); // compression
    PutU32(out, 0); // image size
    PutU32(out, 0);
    PutU32(out, 0);
    PutU32(out, spec.bitCount <= 8 ? static_cast<std::uint32_t>(spec.palette.size()) : 0);
    PutU32(out, 0);
    if (spec.bitCount <= 8) {
        for (QRgb colour : spec.palette) {
            out.push_back(static_cast<std::uint8_t>(qBlue(colour)));
            out.push_back(static_cast<std::uint8_t>(qGreen(colour)));
            out.push_back(static_cast<std::uint8_t>(qRed(colour)));
            out.push_back(0);
        }
    }
    // Rows are padded to whole groups of 4 bytes: 5 pixels of 24 bits need 15 bytes and take 16.
    const std::size_t stride = (std::size_t(spec.width) * spec.bitCount + 31) / 32 * 4;
    for (int y = spec.height - 1; y >= 0; --y) {
        Bytes row(stride, 0);
        for (int x = 0; x < spec.width; ++x) {
            const std::size_t i = std::size_t(y) * spec.width + x;
            // A bit count without a case here leaves the row all zero.
            switch (spec.bitCount) {
            case 1:
                // The leftmost pixel is the highest bit: x = 0 sets bit 7 and x = 9 sets bit 6 of
                // the second byte.
                row[x / 8] |= static_cast<std::uint8_t>((spec.indices[i] & 1) << (7 - x % 8));
                break;
            case 4:
                row[x / 2] |= static_cast<std::uint8_t>((spec.indices[i] & 15) << (x % 2 ? 0 : 4));
                break;
            case 8:
                row[x] = spec.indices[i];
                break;
            case 16: {
                const QRgb c = spec.colours[i];
                // Five bits a channel, red on top and the highest bit unused. Full green is 31 <<
                // 5 = 0x03E0, stored low byte first as E0 03.
                const unsigned v = ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3);
                row[2 * x] = static_cast<std::uint8_t>(v & 0xFF);
                row[2 * x + 1] = static_cast<std::uint8_t>(v >> 8);
                break;
            }
            case 24:
            case 32: {
                const QRgb c = spec.colours[i];
                const int n = spec.bitCount / 8;
                row[n * x] = static_cast<std::uint8_t>(qBlue(c));
                row[n * x + 1] = static_cast<std::uint8_t>(qGreen(c));
                row[n * x + 2] = static_cast<std::uint8_t>(qRed(c));
                if (n == 4)
                    row[n * x + 3] = static_cast<std::uint8_t>(qAlpha(c));
                break;
            }
            }
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    if (spec.writeMask) {
        const std::size_t maskStride = (std::size_t(spec.width) + 31) / 32 * 4;
        for (int y = spec.height - 1; y >= 0; --y) {
            Bytes row(maskStride, 0);
            for (int x = 0; x < spec.width; ++x) {
                const std::size_t i = std::size_t(y) * spec.width + x;
                // `masked` may be shorter than the picture, or empty; pixels beyond its end count
                // as not masked.
                if (i < spec.masked.size() && spec.masked[i])
                    row[x / 8] |= static_cast<std::uint8_t>(1 << (7 - x % 8));
            }
            out.insert(out.end(), row.begin(), row.end());
        }
    }
    return out;
}

Bytes BuildIco(const std::vector<IcoEntrySpec>& entries, unsigned type)
{
    Bytes out;
    PutU16(out, 0);
    PutU16(out, type);
    PutU16(out, static_cast<unsigned>(entries.size()));
    // The images start behind the 6-byte header and the 16-byte entries. With two entries the
    // first image is at 38, and if it has 100 bytes the second is at 138. The loop that appends
    // the images must keep the order of the entries.
    std::uint32_t offset = 6 + 16 * static_cast<std::uint32_t>(entries.size());
    for (const IcoEntrySpec& entry : entries) {
        // Only the low byte is kept, so 256 is written as 0, which is how an icon directory states
        // that size.
        out.push_back(static_cast<std::uint8_t>(entry.dirWidth));
        out.push_back(static_cast<std::uint8_t>(entry.dirHeight));
        out.push_back(0); // colour count
        out.push_back(0);
        PutU16(out, 1);
        PutU16(out, entry.dirBitCount);
        PutU32(out, static_cast<std::uint32_t>(entry.image.size()));
        PutU32(out, offset);
        offset += static_cast<std::uint32_t>(entry.image.size());
    }
    for (const IcoEntrySpec& entry : entries)
        out.insert(out.end(), entry.image.begin(), entry.image.end());
    return out;
}

Bytes EncodeImage(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // A negative quality leaves the choice to the format's writer.
    if (quality >= 0)
        writer.setQuality(quality);
    // Without its input a test would mean nothing, so a format that Qt cannot write ends the whole
    // program.
    if (!writer.write(image))
        std::abort();
    return ToBytes(bytes);
}

// Premultiplying turns every fully transparent pixel into 0, so colours hidden behind zero alpha
// do not count as differences.
std::vector<QRgb> PremultipliedPixels(const QImage& image)
{
    const QImage converted = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    std::vector<QRgb> pixels;
    for (int y = 0; y < converted.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(converted.constScanLine(y));
        pixels.insert(pixels.end(), row, row + converted.width());
    }
    return pixels;
}

int MaxChannelDifference(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    const auto pa = PremultipliedPixels(a);
    const auto pb = PremultipliedPixels(b);
    int worst = 0;
    // Equal sizes were checked above, so one index serves both vectors. Two empty images give 0.
    for (std::size_t i = 0; i < pa.size(); ++i) {
        worst = std::max({worst, std::abs(qRed(pa[i]) - qRed(pb[i])), std::abs(qGreen(pa[i]) - qGreen(pb[i])),
                          std::abs(qBlue(pa[i]) - qBlue(pb[i])), std::abs(qAlpha(pa[i]) - qAlpha(pb[i]))});
    }
    return worst;
}
