// The codec against the public BMP test suite in tests/data: good files
// decode to their reference pictures, bad files fail cleanly or load where
// our reading rules accept them, questionable files load or fail cleanly.

#include "codecs/bmpfile.h"

#include "engine/exceptions.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

namespace {

const QString kBmpDir = QStringLiteral(KELMARO_TEST_DATA "/bmp");

std::vector<std::uint8_t> ReadFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

QStringList BmpFiles(const QString& folder, bool recursive = false)
{
    QStringList files;
    QDirIterator it(kBmpDir + "/" + folder, {"*.bmp"}, QDir::Files,
                    recursive ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Relative to the bmp folder, e.g. "good/pal8.bmp".
QString Relative(const QString& path)
{
    return QDir(kBmpDir).relativeFilePath(path);
}

enum class Outcome { Loaded, ReadError, Invalid, OtherError };

struct Result {
    Outcome outcome;
    BmpBitmap bitmap;
};

Result Load(const QString& path)
{
    const std::vector<std::uint8_t> bytes = ReadFile(path);
    try {
        return {Outcome::Loaded, DecodeBmp(std::span(bytes), 32)};
    } catch (const EReadError&) {
        return {Outcome::ReadError, {}};
    } catch (const EInvalidGraphic&) {
        return {Outcome::Invalid, {}};
    } catch (...) {
        return {Outcome::OtherError, {}};
    }
}

// Number of pixels whose colour differs from `expected` by more than
// `tolerance` in some channel; -1 when the sizes differ. Pixels that the
// reference leaves fully transparent carry no colour and are skipped.
int Mismatches(const BmpBitmap& bitmap, const QImage& expected, int tolerance = 0)
{
    const QImage ref = expected.convertToFormat(QImage::Format_ARGB32);
    if (ref.width() != bitmap.width || ref.height() != bitmap.height)
        return -1;
    int count = 0;
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            const QRgb want = ref.pixel(x, y);
            if (qAlpha(want) == 0)
                continue;
            const BmpRgb got = bitmap.PixelRgb(x, y);
            const int dr = std::abs(qRed(want) - static_cast<int>(got >> 16 & 0xFF));
            const int dg = std::abs(qGreen(want) - static_cast<int>(got >> 8 & 0xFF));
            const int db = std::abs(qBlue(want) - static_cast<int>(got & 0xFF));
            if (std::max({dr, dg, db}) > tolerance)
                ++count;
        }
    }
    return count;
}

// Reference pictures of the suite's files, as its index names them.
const std::map<QString, QString>& SuiteReferences()
{
    static const std::map<QString, QString> refs = {
        {"good/pal1.bmp", "pal1.png"},
        {"good/pal1bg.bmp", "pal1bg.png"},
        {"good/pal1wb.bmp", "pal1.png"},
        {"good/pal4.bmp", "pal4.png"},
        {"good/pal4gs.bmp", "pal4gs.png"},
        {"good/pal4rle.bmp", "pal4.png"},
        {"good/pal8-0.bmp", "pal8.png"},
        {"good/pal8.bmp", "pal8.png"},
        {"good/pal8gs.bmp", "pal8gs.png"},
        {"good/pal8os2.bmp", "pal8.png"},
        {"good/pal8rle.bmp", "pal8.png"},
        {"good/pal8topdown.bmp", "pal8.png"},
        {"good/pal8v4.bmp", "pal8.png"},
        {"good/pal8v5.bmp", "pal8.png"},
        {"good/pal8w124.bmp", "pal8w124.png"},
        {"good/pal8w125.bmp", "pal8w125.png"},
        {"good/pal8w126.bmp", "pal8w126.png"},
        {"good/rgb16-565.bmp", "rgb16-565.png"},
        {"good/rgb16-565pal.bmp", "rgb16-565.png"},
        {"good/rgb16.bmp", "rgb16.png"},
        {"good/rgb16bfdef.bmp", "rgb16.png"},
        {"good/rgb24.bmp", "rgb24.png"},
        {"good/rgb24pal.bmp", "rgb24.png"},
        {"good/rgb32.bmp", "rgb24.png"},
        {"good/rgb32bf.bmp", "rgb24.png"},
        {"good/rgb32bfdef.bmp", "rgb24.png"},
        {"bad/rgb16-880.bmp", "rgb16-880.png"},
        {"questionable/pal1p1.bmp", "pal1p1.png"},
        {"questionable/pal4rlecut.bmp", "pal4rlecut.png"},
        {"questionable/pal4rletrns.bmp", "pal4rletrns.png"},
        {"questionable/pal8offs.bmp", "pal8.png"},
        {"questionable/pal8os2-hs.bmp", "pal8.png"},
        {"questionable/pal8os2-sz.bmp", "pal8.png"},
        {"questionable/pal8os2sp.bmp", "pal8.png"},
        {"questionable/pal8os2v2-40sz.bmp", "pal8.png"},
        {"questionable/pal8os2v2-sz.bmp", "pal8.png"},
        {"questionable/pal8os2v2.bmp", "pal8.png"},
        {"questionable/pal8oversizepal.bmp", "pal8.png"},
        {"questionable/pal8rlecut.bmp", "pal8rlecut.png"},
        {"questionable/pal8rletrns.bmp", "pal8rletrns.png"},
        {"questionable/rgb16-231.bmp", "rgb16-231.png"},
        {"questionable/rgb16-3103.bmp", "rgb16-3103.png"},
        {"questionable/rgb16faketrns.bmp", "rgb16.png"},
        {"questionable/rgb24largepal.bmp", "rgb24.png"},
        {"questionable/rgb24lprof.bmp", "rgb24.png"},
        {"questionable/rgb24prof.bmp", "rgb24.png"},
        {"questionable/rgb24prof2.bmp", "rgb24.png"},
        {"questionable/rgb32-111110.bmp", "rgb24.png"},
        {"questionable/rgb32-7187.bmp", "rgb32-7187.png"},
        {"questionable/rgb32-xbgr.bmp", "rgb24.png"},
        {"questionable/rgb32fakealpha.bmp", "rgb24.png"},
        {"questionable/rgb32h52.bmp", "rgb24.png"},
        {"questionable/rgba16-1924.bmp", "rgba16-1924.png"},
        {"questionable/rgba16-4444.bmp", "rgba16-4444.png"},
        {"questionable/rgba16-5551.bmp", "rgba16-5551.png"},
        {"questionable/rgba32-1.bmp", "rgba32.png"},
        {"questionable/rgba32-1010102.bmp", "rgba32-1010102.png"},
        {"questionable/rgba32-2.bmp", "rgba32.png"},
        {"questionable/rgba32-61754.bmp", "rgba32-61754.png"},
        {"questionable/rgba32-81284.bmp", "rgba32-81284.png"},
        {"questionable/rgba32h56.bmp", "rgba32.png"},
    };
    return refs;
}

// The reference picture of a file, or a null image when it has none.
QImage Reference(const QString& relative)
{
    if (relative.contains("image-rs"))
        return QImage(kBmpDir + "/reference-png/image-rs/" + QFileInfo(relative).fileName() + ".png");
    const auto it = SuiteReferences().find(relative);
    return it == SuiteReferences().end() ? QImage() : QImage(kBmpDir + "/reference-png/" + it->second);
}

// Qt's reader of a file that has no reference picture. Its run-length
// decoder leaves the pixels that rle_overflow.bmp's data never reaches (the
// top row of the 2 x 2 picture) uninitialised: colour indices that change
// from run to run, now and then a valid one that then differs from ours.
// Those pixels are made transparent, which the comparison skips.
QImage QtReference(const QString& path)
{
    QImage image = QImage(path).convertToFormat(QImage::Format_ARGB32);
    if (path.endsWith("/rle_overflow.bmp"))
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, 0, qRgba(0, 0, 0, 0));
    return image;
}

void ExpectRoundTrip(const BmpBitmap& bitmap)
{
    const std::vector<std::uint8_t> written = EncodeBmp(bitmap);
    EXPECT_EQ(DecodeBmp(std::span(written), 32), bitmap);
}

class BmpCorpus : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(QDir(kBmpDir).exists()) << "test pictures not found at " << kBmpDir.toStdString();
    }
};

} // namespace

TEST_F(BmpCorpus, GoodFilesMatchTheirReferences)
{
    const QStringList files = BmpFiles("good", true);
    ASSERT_GE(files.size(), 58);
    for (const QString& path : files) {
        const QString rel = Relative(path);
        SCOPED_TRACE(rel.toStdString());
        const Result result = Load(path);
        ASSERT_EQ(result.outcome, Outcome::Loaded);
        // The reference of the non-square file is stretched; its pixels are
        // checked against Qt's own reader instead.
        const QImage ref = rel == "good/pal8nonsquare.bmp" ? QImage(path) : Reference(rel);
        ASSERT_FALSE(ref.isNull());
        EXPECT_EQ(Mismatches(result.bitmap, ref), 0);
        ExpectRoundTrip(result.bitmap);
    }
}

TEST_F(BmpCorpus, GeneratedFilesMatchAnIndependentReader)
{
    // Files made by another program, without reference pictures: compared
    // with Qt's reader. Qt widens 16-bit channels by shifting where we scale
    // to full range, hence the tolerance of one step of the narrowest channel.
    const std::map<QString, int> tolerance = {
        {"generated/v5-16bpp-argb4444.bmp", 15},
        {"generated/v5-16bpp-rgb565-bitfields.bmp", 7},
    };
    // This file's header announces masks (compression 3) that its writer left
    // out; the pixel data starts where the masks should be. We read the masks
    // from there, as we read every file, and show other colours than readers
    // that follow the pixel-offset field.
    const QString missingMasks = "generated/win3-16bpp-rgb555.bmp";

    const QStringList files = BmpFiles("generated");
    ASSERT_GE(files.size(), 11);
    for (const QString& path : files) {
        const QString rel = Relative(path);
        SCOPED_TRACE(rel.toStdString());
        const Result result = Load(path);
        ASSERT_EQ(result.outcome, Outcome::Loaded);
        ExpectRoundTrip(result.bitmap);
        if (rel == missingMasks)
            continue;
        const QImage qt(path);
        ASSERT_FALSE(qt.isNull());
        const auto it = tolerance.find(rel);
        EXPECT_EQ(Mismatches(result.bitmap, qt, it == tolerance.end() ? 0 : it->second), 0);
    }
}

TEST_F(BmpCorpus, BadFilesFailCleanlyOrLoadWhereTheReadingRulesAcceptThem)
{
    // These break no rule of our reader: the file-size, resolution and
    // pixel-offset fields are not used, an image-size field larger than the
    // file and pixel data cut short are read as far as they go, a header of
    // 66 bytes is read whole as a Windows header, indices beyond the colour
    // table show black and a channel without mask bits is 0.
    const std::set<QString> accepted = {
        "bad/badbitssize.bmp",   "bad/baddens1.bmp",     "bad/baddens2.bmp",  "bad/badfilesize.bmp",
        "bad/badheadersize.bmp", "bad/pal8badindex.bmp", "bad/rgb16-880.bmp", "bad/shortfile.bmp",
    };
    const QStringList files = BmpFiles("bad", true);
    ASSERT_GE(files.size(), 24);
    for (const QString& path : files) {
        const QString rel = Relative(path);
        SCOPED_TRACE(rel.toStdString());
        const Result result = Load(path);
        if (accepted.count(rel)) {
            ASSERT_EQ(result.outcome, Outcome::Loaded);
            ExpectRoundTrip(result.bitmap);
            const QImage ref = Reference(rel);
            if (!ref.isNull()) {
                EXPECT_EQ(Mismatches(result.bitmap, ref), 0);
            }
        } else {
            EXPECT_TRUE(result.outcome == Outcome::Invalid || result.outcome == Outcome::ReadError);
        }
    }
}

TEST_F(BmpCorpus, TruncatedFileKeepsTheRowsItHas)
{
    // shortfile.bmp is pal1.bmp cut inside its pixel data: the rows present
    // (from the bottom) equal pal1's, the rest stay colour 0.
    const Result cut = Load(kBmpDir + "/bad/shortfile.bmp");
    const Result full = Load(kBmpDir + "/good/pal1.bmp");
    ASSERT_EQ(cut.outcome, Outcome::Loaded);
    ASSERT_EQ(full.outcome, Outcome::Loaded);
    ASSERT_EQ(cut.bitmap.height, full.bitmap.height);
    const int stride = static_cast<int>(cut.bitmap.Stride());
    const int fullRows = (273 - 62) / stride;
    const int partialRow = cut.bitmap.height - fullRows - 1;
    for (int y = 0; y < cut.bitmap.height; ++y) {
        SCOPED_TRACE(y);
        if (y == partialRow)
            continue;
        const bool present = y > partialRow;
        for (int x = 0; x < cut.bitmap.width; x += 7)
            EXPECT_EQ(cut.bitmap.PixelRgb(x, y),
                      present ? full.bitmap.PixelRgb(x, y) : cut.bitmap.colorTable.at(0));
    }
}

TEST_F(BmpCorpus, QuestionableFilesLoadSensiblyOrFailCleanly)
{
    // Loaded files whose pixels differ from the suite's picture, and why.
    const std::set<QString> differ = {
        // Gaps between colour table and pixels: the pixel-offset field is not
        // used, so the rows start early (a shifted picture).
        "questionable/pal8offs.bmp",
        "questionable/pal8os2sp.bmp",
        // Embedded colour profiles are not applied.
        "questionable/rgb24prof2.bmp",
    };
    // Rounding of 11-bit and 10-bit channels may differ by one step.
    const std::map<QString, int> tolerance = {{"questionable/rgb32-111110.bmp", 1}};
    // Formats we do not take: 2 bits, Huffman, RLE24, embedded JPEG and PNG,
    // alpha bitfields, 64 bits, the 16-byte OS/2 header and the "BA" container.
    const std::set<QString> refused = {
        "questionable/pal1huffmsb.bmp",  "questionable/pal2.bmp",      "questionable/pal2color.bmp",
        "questionable/pal8os2v2-16.bmp", "questionable/rgb24jpeg.bmp", "questionable/rgb24png.bmp",
        "questionable/rgb24rle24.bmp",   "questionable/rgba32abf.bmp", "questionable/rgba64.bmp",
        "questionable/x/ba-bm.bmp",
    };
    const QStringList files = BmpFiles("questionable", true);
    ASSERT_GE(files.size(), 47);
    for (const QString& path : files) {
        const QString rel = Relative(path);
        SCOPED_TRACE(rel.toStdString());
        const Result result = Load(path);
        if (refused.count(rel)) {
            EXPECT_EQ(result.outcome, Outcome::Invalid);
            continue;
        }
        ASSERT_EQ(result.outcome, Outcome::Loaded);
        ExpectRoundTrip(result.bitmap);
        if (differ.count(rel))
            continue;
        QImage ref = Reference(rel);
        if (ref.isNull())
            ref = QtReference(path); // the image-rs files: Qt's reader
        ASSERT_FALSE(ref.isNull());
        const auto it = tolerance.find(rel);
        EXPECT_EQ(Mismatches(result.bitmap, ref, it == tolerance.end() ? 0 : it->second), 0);
    }
}

TEST_F(BmpCorpus, ColourTableIsAsLongAsItsColoursUsedField)
{
    // Tables of 305,402,420 and 4,278,190,086 entries that the files end
    // inside: a short read. 300 entries, all present: the file loads.
    EXPECT_EQ(Load(kBmpDir + "/bad/badpalettesize.bmp").outcome, Outcome::ReadError);
    EXPECT_EQ(Load(kBmpDir + "/bad/image-rs/Bad_clrsUsed.bmp").outcome, Outcome::ReadError);
    const Result oversize = Load(kBmpDir + "/questionable/pal8oversizepal.bmp");
    ASSERT_EQ(oversize.outcome, Outcome::Loaded);
    EXPECT_EQ(oversize.bitmap.colorTable.size(), 256u);
    EXPECT_EQ(Mismatches(oversize.bitmap, Reference("questionable/pal8oversizepal.bmp")), 0);
}

TEST_F(BmpCorpus, Os2FileIsWrittenBackByteForByte)
{
    // The suite's OS/2 file has exactly the layout we write: 12-byte header,
    // 256 entries of 3 bytes, rows bottom-up.
    const std::vector<std::uint8_t> original = ReadFile(kBmpDir + "/good/pal8os2.bmp");
    ASSERT_EQ(original.size(), 14u + 12u + 256u * 3u + 128u * 64u);
    EXPECT_EQ(EncodeBmp(DecodeBmp(std::span(original))), original);
}
