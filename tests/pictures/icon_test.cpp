/*
 * Builds ICO files in memory from bitmap or PNG entries and checks what TIcon makes of them.
 * Loading picks one entry of the directory and takes the size from its image; the pixels are
 * produced later by Decode or by the first Draw. Some errors therefore appear at the load and
 * others only at the decoding, and the tests keep the two apart. Qt's own reader gives a second
 * opinion where it treats an entry the same way.
 */
#include "pictures/icon.h"

#include "engine/exceptions.h"
#include "support/picture_builders.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <gtest/gtest.h>

namespace {

const QRgb kRed = qRgb(255, 0, 0);
const QRgb kBlue = qRgb(0, 0, 255);
const QRgb kGreen = qRgb(0, 160, 0);
const QRgb kTransparent = qRgba(0, 0, 0, 0);

// 3 x 2 picture: top row red, blue, transparent; bottom row green, red, blue.
// Odd width, so every row is padded; red and blue apart to show a channel swap.
const std::vector<QRgb> kExpected = {kRed, kBlue, kTransparent, kGreen, kRed, kBlue};

DibSpec ThreeByTwo(int bitCount)
{
    DibSpec dib;
    dib.width = 3;
    dib.height = 2;
    dib.bitCount = bitCount;
    // Only the third pixel of the top row is masked. The mask is the same for all depths, so
    // Expected differs only where a depth cannot hold the colours.
    dib.masked = {false, false, true, false, false, false};
    if (bitCount <= 8) {
        dib.palette = {kGreen, kRed, kBlue};
        if (bitCount == 1) { // two colours only: red and blue
            dib.palette = {kRed, kBlue};
            // With two colours the pixels alternate red and blue, so the first pixel of the bottom
            // row is blue here and not green.
            dib.indices = {0, 1, 0, 1, 0, 1};
        } else {
            dib.indices = {1, 2, 0, 0, 1, 2};
        }
    } else {
        dib.colours = {kRed, kBlue, qRgb(0, 0, 0), kGreen, kRed, kBlue};
        if (bitCount == 32) // no alpha channel: the mask decides
            for (QRgb& colour : dib.colours)
                colour &= 0x00FFFFFFu;
    }
    return dib;
}

std::vector<QRgb> Expected(int bitCount)
{
    if (bitCount == 1)
        return {kRed, kBlue, kTransparent, kBlue, kRed, kBlue};
    // In 5 bits 160 is stored as 20, and 20 of 31 scaled up to 255 is 165. Red and blue use only 0
    // and 255, which survive unchanged.
    if (bitCount == 16) // 5 bits per channel: 160 becomes 165
        return {kRed, kBlue, kTransparent, qRgb(0, 165, 0), kRed, kBlue};
    return kExpected;
}

// The order matters: loading only selects the entry, and Image() is read after Decode has filled
// it.
QImage DecodedEntry(const Bytes& file)
{
    TIcon icon;
    icon.LoadFromBytes(file);
    icon.Decode();
    return icon.Image();
}

QImage QtDecode(const Bytes& bytes, int entry)
{
    QByteArray data(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    QImageReader reader(&buffer, "ico");
    reader.jumpToImage(entry);
    return reader.read();
}

// Checks the type of the error along with its text: an exception other than E is not caught here
// and fails the test. The fallback text is returned only when the load succeeds.
template <typename E> std::string LoadMessage(const Bytes& bytes)
{
    try {
        TIcon().LoadFromBytes(bytes);
    } catch (const E& e) {
        return e.Message();
    }
    return "(no such error)";
}

TEST(Icon, DecodesEachBitDepthWithItsMask)
{
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const Bytes file = BuildIco({{BuildDib(ThreeByTwo(bits)), 3, 2, bits}});
        const QImage image = DecodedEntry(file);
        ASSERT_EQ(image.size(), QSize(3, 2));
        EXPECT_EQ(PremultipliedPixels(image), Expected(bits));
        // Qt's reader reads no 16-bit icons, ignores the mask of 24-bit ones
        // (compare the pixels the mask leaves) and takes the empty alpha bytes
        // of a 32-bit one for transparency (no comparison).
        if (bits == 16 || bits == 32)
            continue;
        const auto qt = PremultipliedPixels(QtDecode(file, 0));
        const auto ours = PremultipliedPixels(image);
        for (std::size_t i = 0; i < ours.size(); ++i) {
            // With a palette all pixels are compared, including the masked one. At 24 bits the
            // masked pixel is left out, since Qt would show its colour.
            if (bits <= 8 || qAlpha(ours[i]) != 0) {
                EXPECT_EQ(ours[i], qt[i]) << i;
            }
        }
    }
}

TEST(Icon, AlphaChannelWinsOverTheMask)
{
    DibSpec dib = ThreeByTwo(32);
    // Once pixels carry alpha values the mask is ignored. ThreeByTwo(32) is the opposite case:
    // there all alpha bytes are zero and the mask applies.
    dib.colours = {qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 128), qRgba(0, 0, 0, 0),
                   qRgba(0, 160, 0, 255), qRgba(255, 0, 0, 255), qRgba(0, 0, 255, 255)};
    dib.masked.assign(6, true); // would hide everything if it counted
    const Bytes file = BuildIco({{BuildDib(dib), 3, 2, 32}});
    const QImage image = DecodedEntry(file);
    EXPECT_EQ(MaxChannelDifference(image, QtDecode(file, 0)), 0);
    EXPECT_EQ(image.pixel(0, 0), kRed);
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 128);
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 0);
}

TEST(Icon, DrawnTransparentWhereTheMaskSays)
{
    TIcon icon;
    icon.LoadFromBytes(BuildIco({{BuildDib(ThreeByTwo(8)), 3, 2, 8}}));
    QImage target(3, 2, QImage::Format_RGB32);
    target.fill(qRgb(7, 8, 9));
    QPainter painter(&target);
    // Draw is called straight after the load, without Decode, so it has to decode the entry
    // itself. The painter is ended before the target is read.
    icon.Draw(painter, QRect(0, 0, 3, 2));
    painter.end();
    EXPECT_EQ(target.pixel(2, 0), qRgb(7, 8, 9));
    EXPECT_EQ(target.pixel(0, 0), kRed);
    EXPECT_EQ(target.pixel(0, 1), kGreen);
}

TEST(Icon, CutOffMaskLeavesTheRestOpaque)
{
    DibSpec dib = ThreeByTwo(24);
    // The picture still asks for (2, 0) to be masked, but the mask bits are not written. The pixel
    // then shows its stored black, fully opaque.
    dib.writeMask = false;
    const QImage image = DecodedEntry(BuildIco({{BuildDib(dib), 3, 2, 24}}));
    EXPECT_EQ(image.pixel(2, 0), qRgb(0, 0, 0));
}

// A square of one colour, so that a single pixel tells which entry was decoded.
DibSpec Square(int size, int bitCount, QRgb colour)
{
    DibSpec dib;
    dib.width = dib.height = size;
    dib.bitCount = bitCount;
    if (bitCount <= 8) {
        dib.palette = {colour};
        dib.indices.assign(std::size_t(size) * size, 0);
    } else {
        dib.colours.assign(std::size_t(size) * size, colour);
    }
    return dib;
}

TEST(Icon, ChoosesTheEntryShownAtThirtyTwoPixels)
{
    // Entry 3 has more colour depth than the chosen one but the wrong size, so size goes before
    // depth. Entries 2 and 4 tie in both, and the earlier one wins.
    const std::vector<IcoEntrySpec> entries = {
        {BuildDib(Square(16, 32, qRgb(1, 1, 1))), 16, 16, 32},
        {BuildDib(Square(32, 4, qRgb(2, 2, 2))), 32, 32, 4},
        {BuildDib(Square(32, 8, qRgb(3, 3, 3))), 32, 32, 8},
        {BuildDib(Square(48, 32, qRgb(4, 4, 4))), 48, 48, 32},
        {BuildDib(Square(32, 8, qRgb(5, 5, 5))), 32, 32, 8},
    };
    TIcon icon;
    icon.LoadFromBytes(BuildIco(entries));
    EXPECT_EQ(icon.ChosenEntry(), 2); // 32 x 32, deepest colour, first of equals
    EXPECT_EQ(icon.Width(), 32);
    EXPECT_EQ(icon.Height(), 32);
    icon.Decode();
    EXPECT_EQ(icon.Image().pixel(10, 10), qRgb(3, 3, 3));

    // Without a 32 x 32 entry the nearest size wins, the larger at equal distance.
    TIcon noThirtyTwo;
    // 16 and 48 are both 16 away from 32, so this is the case of equal distance.
    noThirtyTwo.LoadFromBytes(BuildIco({entries[0], entries[3]}));
    EXPECT_EQ(noThirtyTwo.ChosenEntry(), 1);
    EXPECT_EQ(noThirtyTwo.Width(), 48);
}

TEST(Icon, SizeComesFromTheImageNotTheDirectory)
{
    // Directory says 0 x 0 (256) and 500 bits; the bitmap is 3 x 2 at 24 bits.
    TIcon icon;
    icon.LoadFromBytes(BuildIco({{BuildDib(ThreeByTwo(24)), 0, 0, 500}}));
    EXPECT_EQ(icon.Width(), 3);
    EXPECT_EQ(icon.Height(), 2);
}

TEST(Icon, PngEntryIsDecoded)
{
    QImage picture(5, 3, QImage::Format_ARGB32);
    picture.fill(qRgba(0, 0, 255, 255));
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(4, 2, qRgba(0, 0, 0, 0));
    const Bytes file = BuildIco({{EncodeImage(picture, "PNG"), 5, 3, 32}});
    TIcon icon;
    icon.LoadFromBytes(file);
    EXPECT_EQ(icon.Width(), 5);
    EXPECT_EQ(icon.Height(), 3);
    icon.Decode();
    EXPECT_EQ(MaxChannelDifference(icon.Image(), picture), 0);
}

TEST(Icon, ErrorsOfTheFile)
{
    // The header is 6 bytes (type at 2, count at 4) and a directory entry is 16, with its data
    // offset at byte 12. The only bitmap thus starts at 22, and its compression field lies 16
    // bytes into the bitmap header.
    const Bytes good = BuildIco({{BuildDib(ThreeByTwo(8)), 3, 2, 8}});
    Bytes cursor = good;
    cursor[2] = 2;
    Bytes typeZero = good;
    typeZero[2] = 0;
    Bytes countBeyondFile = good;
    // 200 entries would need 3,200 bytes of directory, more than the file has. That is a read
    // error, whereas an image offset past the end of the file is an invalid icon.
    countBeyondFile[4] = 200;
    Bytes offsetBeyondFile = good;
    offsetBeyondFile[6 + 12 + 2] = 0x10; // offset 0x100000 and more
    Bytes unknownCompression = good;
    unknownCompression[22 + 16] = 2;

    EXPECT_EQ(LoadMessage<EReadError>({}), "Stream-Read-Fehler");
    EXPECT_EQ(LoadMessage<EReadError>(Bytes(good.begin(), good.begin() + 5)), "Stream-Read-Fehler");
    EXPECT_EQ(LoadMessage<EReadError>(countBeyondFile), "Stream-Read-Fehler");
    EXPECT_EQ(LoadMessage<EInvalidGraphic>(cursor), "Ungültiges Symbol");
    EXPECT_EQ(LoadMessage<EInvalidGraphic>(offsetBeyondFile), "Ungültiges Symbol");
    EXPECT_EQ(LoadMessage<EInvalidGraphic>(unknownCompression), "Ungültiges Symbol");
    EXPECT_EQ(LoadMessage<EInvalidGraphic>(BuildIco({})), "Ungültiges Symbol");
    // Type 0 is accepted like type 1, but the cursor type 2 is refused.
    EXPECT_NO_THROW(TIcon().LoadFromBytes(typeZero));
}

TEST(Icon, EveryCutOfAFileFailsCleanly)
{
    const Bytes good = BuildIco({{BuildDib(ThreeByTwo(4)), 3, 2, 4}, {BuildDib(ThreeByTwo(32)), 3, 2, 32}});
    for (std::size_t length = 0; length < good.size(); ++length) {
        SCOPED_TRACE(length);
        TIcon icon;
        try {
            icon.LoadFromBytes(std::span(good).first(length));
            icon.Decode();
            // Both entries are 3 x 2, so the size holds whichever is chosen. A cut file may decode
            // or raise one of the two expected errors; any other exception fails the test.
            EXPECT_EQ(icon.Image().size(), QSize(3, 2));
        } catch (const EReadError&) {
        } catch (const EInvalidGraphic&) {
        }
    }
}

TEST(Icon, RefusesSizesBeyondTheBound)
{
    DibSpec dib = ThreeByTwo(1);
    Bytes huge = BuildDib(dib);
    // Bytes 4 to 7 of the bitmap header are the width, lowest byte first.
    huge[4] = huge[5] = huge[6] = 0xFF; // width 0x00FFFFFF
    huge[7] = 0;
    EXPECT_EQ(LoadMessage<EInvalidGraphic>(BuildIco({{huge, 3, 2, 1}})), "Ungültiges Symbol");

    QImage picture(2, 2, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    Bytes png = EncodeImage(picture, "PNG");
    // The width follows 8 bytes of PNG signature, 4 of chunk length and 4 of chunk type, highest
    // byte first, so offset 16 is its top byte. LoadMessage never decodes, so the refusal has to
    // come from the header alone.
    png[16] = 0x7F; // IHDR width 0x7F000002
    EXPECT_EQ(LoadMessage<EInvalidGraphic>(BuildIco({{png, 2, 2, 32}})), "Ungültiges Symbol");
}

TEST(Icon, BrokenPngFailsAtTheFirstDecodeOnly)
{
    QImage picture(4, 4, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    Bytes png = EncodeImage(picture, "PNG");
    // The signature and the IHDR chunk take 8 + 25 = 33 bytes, so the size is still readable at
    // the load. Decode throws on the missing data, while a later Draw must not throw.
    png.resize(40); // header intact, data gone
    TIcon icon;
    icon.LoadFromBytes(BuildIco({{png, 4, 4, 32}}));
    EXPECT_EQ(icon.Width(), 4);
    EXPECT_THROW(icon.Decode(), EInvalidGraphic);
    QImage target(4, 4, QImage::Format_RGB32);
    QPainter painter(&target);
    EXPECT_NO_THROW(icon.Draw(painter, QRect(0, 0, 4, 4)));
}

TEST(Icon, FailedLoadKeepsTheEarlierPicture)
{
    TIcon icon;
    icon.LoadFromBytes(BuildIco({{BuildDib(ThreeByTwo(8)), 3, 2, 8}}));
    // A complete 6-byte header with type 7 and one entry, so it is the type that fails and not a
    // short read.
    EXPECT_THROW(icon.LoadFromBytes(Bytes{0, 0, 7, 0, 1, 0}), EInvalidGraphic);
    EXPECT_EQ(icon.Width(), 3);
    icon.Decode();
    EXPECT_EQ(icon.Image().pixel(0, 0), kRed);
}

} // namespace

namespace {

Bytes Fixture(const char* name)
{
    return ReadFileBytes(std::string(KELMARO_FIXTURES "/") + name);
}

} // namespace

// Crafted entries fail at the load or at the first decoding, without reading
// or allocating what the file does not hold: a PNG with a chunk that claims
// 1.9 GB, a PNG of 16,384 x 16,384 pixels whose data ends after two rows, a
// bitmap of 32,768 x 8,192 pixels without its colour bits.
TEST(Icon, CraftedEntriesFail)
{
    for (const char* name : {"icon_png_huge_chunk.ico", "icon_png_large_short.ico"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = Fixture(name);
        ASSERT_FALSE(bytes.empty());
        TIcon icon;
        icon.LoadFromBytes(bytes);
        try {
            icon.Decode();
            // Reached only if Decode returns normally. ADD_FAILURE records the failure without
            // throwing, so the catch below does not swallow it.
            ADD_FAILURE() << "decoded";
        } catch (const EInvalidGraphic& e) {
            EXPECT_EQ(e.Message(), "Ungültiges Symbol");
        }
        EXPECT_TRUE(icon.Image().isNull());
    }
    // 32,768 x 8,192 is exactly 2^28 pixels. Unlike the two PNG files, this one is already refused
    // by the load.
    EXPECT_EQ(LoadMessage<EInvalidGraphic>(Fixture("icon_dib_large_without_bits.ico")), "Ungültiges Symbol");
}

TEST(Icon, PngEntryKeepsItsTransparencyPremultiplied)
{
    QImage picture(3, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(255, 0, 0, 255));
    picture.setPixel(1, 0, qRgba(0, 0, 255, 128));
    picture.setPixel(2, 0, qRgba(0, 255, 0, 0));
    const QImage image = DecodedEntry(BuildIco({{EncodeImage(picture, "PNG"), 3, 1, 32}}));
    EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(image.pixel(0, 0), qRgba(255, 0, 0, 255));
    // Only the alpha is read directly here, because a premultiplied colour is scaled by it: full
    // blue at alpha 128 is stored as 128.
    EXPECT_EQ(qAlpha(image.pixel(1, 0)), 128);
    EXPECT_EQ(qAlpha(image.pixel(2, 0)), 0);
    EXPECT_EQ(MaxChannelDifference(image, picture), 0);
}
