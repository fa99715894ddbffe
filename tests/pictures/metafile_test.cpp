// TMetafile: which bytes load as an enhanced or placeable metafile, which
// errors the rest gives, natural sizes, and the public sample files.

#include "engine/exceptions.h"
#include "pictures/metafile.h"
#include "support/metafile_builder.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

// Expected outcomes pair the exception class with its full message, and the comparison is byte for
// byte, so the umlaut here must have the same encoding as in the thrown text.
const std::string kInvalid = "Metadatei ist ungültig";
const std::string kReadError = "Stream-Read-Fehler";

// The message of the exception LoadFromBytes throws, prefixed with its class.
std::string loadError(const Bytes& bytes)
{
    // Each call starts with a fresh object, so no case depends on what an earlier one loaded. The
    // two specific classes are caught before their common base; any other Exception comes back as
    // "other: ", which matches no expected string and so shows up as a failure with its message.
    TMetafile metafile;
    try {
        metafile.LoadFromBytes(bytes);
    } catch (const EReadError& e) {
        return "EReadError: " + e.Message();
    } catch (const EInvalidGraphic& e) {
        return "EInvalidGraphic: " + e.Message();
    } catch (const Exception& e) {
        return "other: " + e.Message();
    }
    return "loaded";
}

Bytes withByte(Bytes bytes, std::size_t at, std::uint8_t value)
{
    // The parameter is a copy, so the caller's metafile stays intact for the next case. An offset
    // past the end throws through at() instead of writing outside the data.
    bytes.at(at) = value;
    return bytes;
}

Bytes fileBytes(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = file.readAll();
    return Bytes(data.begin(), data.end());
}

Bytes placeableHeaderOnly()
{
    // Despite the name, this is a complete file: placeable header, metafile header and end record,
    // with no drawing records between. The refused case called "placeable header only" is
    // something else, the first 22 bytes alone.
    return WmfBuilder().finish();
}

} // namespace

TEST(Metafile, RefusesWhatIsNeitherEnhancedNorPlaceable)
{
    // Two sound files serve as the base, each with one record after its headers. Every damaged
    // variant changes one aspect, so a refusal can be traced to the check it is meant for.
    const Bytes emf = EmfBuilder().rec(18, {1}).finish();
    const Bytes wmf = WmfBuilder().rec(0x0102, {1}).finish();
    Bytes random(400);
    // The fixed seed gives the same 400 bytes on every run, so the case cannot pass or fail by
    // chance.
    std::mt19937 generator(7);
    for (auto& b : random)
        b = static_cast<std::uint8_t>(generator());
    // The same metafile without its 22-byte placeable header.
    const Bytes nonPlaceable(wmf.begin() + 22, wmf.end());

    struct Case {
        const char* name;
        Bytes bytes;
        std::string expected;
    };
    Bytes shortEmf = emf;
    shortEmf.resize(emf.size() - 4); // header still states the full length
    Bytes emfWithSmallHeader = emf;
    // Offset 4 holds the size of the header record itself; 84 is a multiple of 4 and below 88, so
    // only the minimum size is at stake.
    set32(emfWithSmallHeader, 4, 84);
    Bytes emfRecordNotAligned = EmfBuilder().rec(18, {1}).finish();
    // The enhanced header takes 108 bytes and each record starts with type and size, four bytes
    // each, so 108 + 4 is the size of the first record after the header. 10 bytes still lie inside
    // the file, which leaves the alignment as the only thing wrong.
    set32(emfRecordNotAligned, 108 + 4, 10);
    Bytes emfRecordPastEnd = EmfBuilder().rec(18, {1}).finish();
    // 4000 is a multiple of 4, so the alignment rule is kept and only the check against the end of
    // the data can refuse it.
    set32(emfRecordPastEnd, 108 + 4, 4000);
    Bytes wmfRecordSizeZero = WmfBuilder().rec(0x0102, {1}).finish();
    // Offset 40 is 22 bytes of placeable header plus 18 of metafile header, where the first record
    // states its size. A reader that steps by the stated size would never get past a record of
    // size zero.
    set32(wmfRecordSizeZero, 40, 0);
    // The end record is left out so that the two missing bytes belong to the second drawing
    // record. With an end record, the cut would only shorten that one.
    Bytes wmfTruncated = WmfBuilder().rec(0x0102, {1}).rec(0x0102, {2}).finish(false);
    wmfTruncated.resize(wmfTruncated.size() - 2); // ends inside the last record
    // An enhanced header in a file of exactly 100 bytes is not taken as one.
    Bytes emf100 = EmfBuilder().finish(false);
    emf100.resize(100);
    // Offset 48 holds the stated file length. Setting it to 100 makes it agree with the data;
    // otherwise the file would count as cut short, which is the other error.
    set32(emf100, 48, 100);

    // Only the enhanced file that is shorter than its header states gives the read error; all the
    // others are invalid. The checksum covers the first 20 bytes of the placeable header and is
    // stored at 20, so changing byte 10 breaks it, while the changes at 22, 24 and 27 leave it
    // valid and reach the checks of the metafile header: type, header size in words, and the high
    // byte of the version.
    const std::vector<Case> cases = {
        {"empty", {}, "EInvalidGraphic: " + kInvalid},
        {"random bytes", random, "EInvalidGraphic: " + kInvalid},
        {"short enhanced metafile", shortEmf, "EReadError: " + kReadError},
        {"enhanced header shorter than 88 bytes", emfWithSmallHeader, "EInvalidGraphic: " + kInvalid},
        {"enhanced record size not a multiple of 4", emfRecordNotAligned, "EInvalidGraphic: " + kInvalid},
        {"enhanced record past the end", emfRecordPastEnd, "EInvalidGraphic: " + kInvalid},
        {"enhanced header in 100 bytes", emf100, "EInvalidGraphic: " + kInvalid},
        {"non-placeable Windows metafile", nonPlaceable, "EInvalidGraphic: " + kInvalid},
        {"bad placeable checksum", withByte(wmf, 20, wmf[20] ^ 1), "EInvalidGraphic: " + kInvalid},
        {"placeable box changed under the checksum", withByte(wmf, 10, 99), "EInvalidGraphic: " + kInvalid},
        {"placeable header only", Bytes(wmf.begin(), wmf.begin() + 22), "EInvalidGraphic: " + kInvalid},
        {"metafile header type 3", withByte(wmf, 22, 3), "EInvalidGraphic: " + kInvalid},
        {"metafile header of 8 words", withByte(wmf, 24, 8), "EInvalidGraphic: " + kInvalid},
        {"metafile version 2.0", withByte(wmf, 27, 2), "EInvalidGraphic: " + kInvalid},
        {"record size zero", wmfRecordSizeZero, "EInvalidGraphic: " + kInvalid},
        {"truncated record", wmfTruncated, "EInvalidGraphic: " + kInvalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadError(c.bytes), c.expected);
    }
}

TEST(Metafile, AcceptsLenientButSoundFiles)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    Bytes emfTrailing = EmfBuilder().finish();
    emfTrailing.resize(emfTrailing.size() + 37, 0xAB); // bytes beyond the stated length are not read
    Bytes emfNoEof = EmfBuilder().rec(18, {1}).finish(false);
    Bytes emfWrongCount = EmfBuilder().rec(18, {1}).finish();
    set32(emfWrongCount, 52, 1); // record count one short, as some writers do
    Bytes wmfSizeWithPlaceable = WmfBuilder().rec(0x0102, {1}).finish();
    // The size field lies 6 bytes into the metafile header and counts 16-bit words. Taken over the
    // whole file it comes out 11 words too large, the 22 bytes of the placeable header, and must
    // not be mistaken for a truncated file.
    set32(wmfSizeWithPlaceable, 22 + 6, static_cast<std::uint32_t>(wmfSizeWithPlaceable.size() / 2));
    // These deviations must stay accepted when checks are tightened. The last case sets type 2 and
    // the version's high byte to 1, both valid values, in contrast to the type 3 and version 2.0
    // refused above.
    const std::vector<Case> cases = {
        {"enhanced metafile with trailing bytes", emfTrailing},
        {"enhanced metafile without EOF record", emfNoEof},
        {"enhanced metafile with a wrong record count", emfWrongCount},
        {"placeable metafile", placeableHeaderOnly()},
        {"placeable metafile without EOF record", WmfBuilder().rec(0x0102, {1}).finish(false)},
        {"metafile size counting the placeable header", wmfSizeWithPlaceable},
        {"disk metafile version 1.0", withByte(withByte(placeableHeaderOnly(), 22, 2), 27, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(loadError(c.bytes), "loaded");
    }
}

TEST(Metafile, NaturalSizeAt96Dpi)
{
    struct Case {
        const char* name;
        Bytes bytes;
        int width;
        int height;
        bool enhanced;
    };
    // An enhanced frame is in hundredths of a millimetre, so pixels are units * 96 / 2540: A4
    // gives 21000 * 96 / 2540 = 793.7, rounded to 794. Inclusive bounds from 10 to 59 are 59 - 10
    // + 1 = 50 pixels. A placeable box is divided by its units per inch: from -500 to 1940 is 2440
    // units, and 2440 * 96 / 2540 = 92.2 gives 92. Swapped edges count by their distance, not as a
    // negative size.
    const std::vector<Case> cases = {
        {"frame 25.4 x 12.7 mm", EmfBuilder({0, 0, 2540, 1270}).finish(), 96, 48, true},
        {"frame with an offset", EmfBuilder({1000, 500, 3540, 1770}).finish(), 96, 48, true},
        {"frame of A4", EmfBuilder({0, 0, 21000, 29700}).finish(), 794, 1123, true},
        // No frame: the bounds, inclusive device pixels of a 96-dpi device.
        {"empty frame, bounds instead", EmfBuilder({0, 0, 0, 0}, {10, 10, 59, 29}).finish(), 50, 20, true},
        {"box at 96 units per inch", WmfBuilder({0, 0, 96, 48}, 96).finish(), 96, 48, false},
        {"box in twips", WmfBuilder({0, 0, 1440, 720}, 1440).finish(), 96, 48, false},
        {"box with an offset", WmfBuilder({-500, 100, 1940, 1320}, 2540).finish(), 92, 46, false},
        {"box with right before left", WmfBuilder({96, 48, 0, 0}, 96).finish(), 96, 48, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TMetafile metafile;
        metafile.LoadFromBytes(c.bytes);
        EXPECT_FALSE(metafile.Empty());
        EXPECT_EQ(metafile.Width(), c.width);
        EXPECT_EQ(metafile.Height(), c.height);
        EXPECT_EQ(metafile.Enhanced(), c.enhanced);
    }
}

TEST(Metafile, RefusesAbsurdSizes)
{
    // 10 m wide, and a box of 30000 units at 96 per inch.
    EXPECT_EQ(loadError(EmfBuilder({0, 0, 1000000, 1270}).finish()), "EInvalidGraphic: " + kInvalid);
    EXPECT_EQ(loadError(WmfBuilder({0, 0, 30000, 48}, 96).finish()), "EInvalidGraphic: " + kInvalid);
    // Zero units per inch leaves the box without a scale, and the size would need a division by
    // zero, so the file has to be refused before that.
    EXPECT_EQ(loadError(WmfBuilder({0, 0, 96, 48}, 0).finish()), "EInvalidGraphic: " + kInvalid);
}

TEST(Metafile, FailedLoadKeepsThePreviousPicture)
{
    TMetafile metafile;
    EXPECT_TRUE(metafile.Empty());
    // The first picture is a placeable one and the first failing file an enhanced one, so a load
    // that set the kind or the size before it had checked everything would be noticed below.
    metafile.LoadFromBytes(WmfBuilder({0, 0, 1440, 720}, 1440).finish());
    Bytes shortEmf = EmfBuilder().finish();
    shortEmf.resize(shortEmf.size() - 8);
    // The two failures come from different checks: a file shorter than it states, and 50 zero
    // bytes that are neither format.
    EXPECT_THROW(metafile.LoadFromBytes(shortEmf), EReadError);
    EXPECT_THROW(metafile.LoadFromBytes(Bytes(50, 0)), EInvalidGraphic);
    EXPECT_FALSE(metafile.Empty());
    EXPECT_FALSE(metafile.Enhanced());
    EXPECT_EQ(metafile.Width(), 96);
    EXPECT_EQ(metafile.Height(), 48);
}

TEST(Metafile, EmptyPictureDrawsNothing)
{
    TMetafile metafile;
    QImage image(20, 20, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    metafile.Draw(painter, QRect(0, 0, 20, 20));
    painter.end();
    EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
}

TEST(Metafile, DrawingKeepsToTheDestinationAndThePainterState)
{
    // A rectangle far larger than the picture, drawn into a 20 x 10 area at (30, 20).
    const Bytes bytes =
        EmfBuilder()
            .rec(39, {1, 0, rgb(0, 0, 255), 0}) // blue brush
            .rec(37, {1})
            .rec(43, {static_cast<std::uint32_t>(-1000), static_cast<std::uint32_t>(-1000), 1000, 1000})
            .finish();
    TMetafile metafile;
    metafile.LoadFromBytes(bytes);
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QColor(Qt::green));
    metafile.Draw(painter, QRect(30, 20, 20, 10));
    EXPECT_EQ(painter.pen().color(), QColor(Qt::green));
    EXPECT_FALSE(painter.hasClipping());
    painter.end();
    // The area covers x 30 to 49 and y 20 to 29. (49, 29) is the last pixel inside, while 29 and
    // 50 across and 19 and 30 down are the first ones outside, so a clip wrong by a single pixel
    // fails here.
    EXPECT_EQ(image.pixelColor(35, 25), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(49, 29), QColor(Qt::blue));
    EXPECT_EQ(image.pixelColor(29, 25), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(50, 25), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(35, 19), QColor(Qt::white));
    EXPECT_EQ(image.pixelColor(35, 30), QColor(Qt::white));
}

// The LibreOffice drawing of the same picture as placeable and as enhanced
// metafile: background, ellipse, triangle and rounded rectangle in their
// colours at the same places.
TEST(Metafile, SamplePicturesDrawTheirShapes)
{
    for (const char* name : {"/wmf/generated/lo-shapes-text-bitmap.wmf",
                             "/emf/generated/lo-shapes-text-bitmap-emfplus-dual.emf"}) {
        SCOPED_TRACE(name);
        const Bytes bytes = fileBytes(QStringLiteral(KELMARO_TEST_DATA) + QString::fromLatin1(name));
        ASSERT_FALSE(bytes.empty());
        TMetafile metafile;
        metafile.LoadFromBytes(bytes);
        // One file states its size as a box with units per inch, the other as a frame in
        // hundredths of a millimetre, so a pixel of rounding between them is allowed.
        EXPECT_NEAR(metafile.Width(), 372, 1);
        EXPECT_NEAR(metafile.Height(), 272, 1);
        // Rendering at the natural size lets the same pixel positions serve both files.
        const QImage image = render(bytes, QSize(metafile.Width(), metafile.Height()));
        EXPECT_EQ(pixel(image, 5, 5), QColor(0xFF, 0xFF, 0xE0));
        EXPECT_EQ(pixel(image, 75, 65), QColor(0xFF, 0x80, 0x80));
        EXPECT_EQ(pixel(image, 185, 75), QColor(0x80, 0xFF, 0x80));
        EXPECT_EQ(pixel(image, 225, 160), QColor(0xFF, 0xA5, 0x00));
    }
}

// Every public sample loads or fails with one of the two errors, and every
// one that loads draws without harm, scaled into a small area.
TEST(Metafile, PublicSamplesLoadOrFailCleanly)
{
    // Keys are paths relative to the test data folder, without a leading slash. Files not listed
    // may have any of the three allowed outcomes.
    const std::map<QString, std::string> expected = {
        {"wmf/bad/placeable-bad-checksum.wmf", "EInvalidGraphic: " + kInvalid},
        {"wmf/bad/record-size-zero.wmf", "EInvalidGraphic: " + kInvalid},
        {"wmf/bad/truncated-lo-shapes-text-20000bytes.wmf", "EInvalidGraphic: " + kInvalid},
        {"wmf/generated/nonplaceable-lo-shapes-text-bitmap.wmf", "EInvalidGraphic: " + kInvalid},
        {"wmf/generated/lo-gradient-rotated-text.wmf", "loaded"},
        {"wmf/libuemf/test_libuemf_ref.wmf", "loaded"},
        {"emf/bad/truncated-lo-shapes-text-12000bytes.emf", "EReadError: " + kReadError},
        {"emf/libuemf/test_libuemf_ref.emf", "loaded"},
        {"emf/generated/gnuplot-lines-text.emf", "loaded"},
    };
    int files = 0;
    int loaded = 0;
    for (const char* folder : {"/wmf", "/emf"}) {
        QDirIterator it(QStringLiteral(KELMARO_TEST_DATA) + QString::fromLatin1(folder), {"*.wmf", "*.emf"},
                        QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The additional 1 drops the slash after the folder name; with it, no key of the table
            // would match and the exact outcomes would go unchecked.
            const QString relative = path.mid(QStringLiteral(KELMARO_TEST_DATA).size() + 1);
            SCOPED_TRACE(relative.toStdString());
            ++files;
            const Bytes bytes = fileBytes(path);
            const std::string outcome = loadError(bytes);
            if (const auto e = expected.find(relative); e != expected.end()) {
                EXPECT_EQ(outcome, e->second);
            }
            EXPECT_TRUE(outcome == "loaded" || outcome == "EInvalidGraphic: " + kInvalid ||
                        outcome == "EReadError: " + kReadError)
                << outcome;
            if (outcome != "loaded")
                continue;
            ++loaded;
            // loadError keeps its metafile to itself, so the file is parsed a second time for
            // drawing.
            TMetafile metafile;
            metafile.LoadFromBytes(bytes);
            EXPECT_GE(metafile.Width(), 0);
            EXPECT_GE(metafile.Height(), 0);
            QImage image(160, 120, QImage::Format_RGB32);
            image.fill(Qt::white);
            // Declared after the image, the painter is destroyed first and so ends painting while
            // its image still exists.
            QPainter painter(&image);
            metafile.Draw(painter, QRect(0, 0, 160, 120));
        }
    }
    // Without these lower limits a missing or empty sample folder would pass, because the loops
    // would have nothing to check.
    EXPECT_GE(files, 80);
    EXPECT_GE(loaded, 60);
}
