// The public test pictures: every file loads or fails with its format's own
// error, and decoded pixels match the renderings of other decoders where the
// corpus has them (Qt's readers, reference pictures, expected pixel files).
#include "engine/exceptions.h"
#include "pictures/gifimage.h"
#include "pictures/icon.h"
#include "pictures/jpegimage.h"
#include "support/picture_builders.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QSettings>
#include <gtest/gtest.h>

#include <set>

namespace {

// Runs the icon, JPEG and GIF readers over a tree of sample files and compares their pictures with
// those of other decoders. Files() collects paths below this root, Read() fetches the bytes, and
// Compare() measures the result against QtRead() or the raw pixels of Rgba(). For each format a
// first test settles which errors are acceptable, and later ones compare pixels. A loop over no
// files would pass, so several tests also require a minimum count.
const QString kCorpus = QStringLiteral(KELMARO_TEST_DATA);

// Searches subfolders too. The iterator promises no order, so the list is sorted; a missing folder
// gives an empty one.
QStringList Files(const QString& folder, const QStringList& patterns)
{
    QStringList files;
    QDirIterator it(kCorpus + "/" + folder, patterns, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    files.sort();
    return files;
}

// Cuts off the root and the slash after it, so the path must lie below kCorpus: with the root
// /data, /data/ico/a.ico becomes ico/a.ico.
QString Relative(const QString& path)
{
    return path.mid(kCorpus.size() + 1);
}

Bytes Read(const QString& path)
{
    return ReadFileBytes(path.toStdString());
}

QImage QtRead(const QString& path, const char* format = nullptr, int image = 0)
{
    QImageReader reader(path, format);
    // Orientation tags are not applied, so pixels are compared as they are stored.
    reader.setAutoTransform(false);
    if (image > 0)
        reader.jumpToImage(image);
    // A missing or unreadable file gives a null image. Against a real picture Compare() then
    // reports -1, so a lost reference fails an exact check.
    return reader.read();
}

struct Difference {
    int worst = -1; // -1: sizes differ
    double mean = 0;
};

// Works on premultiplied pixels, so colour hidden under zero alpha does not count. One channel off
// by 8 in a picture of two pixels gives worst 8 and mean 8 / (4 * 2) = 1. Two empty pictures count
// as equal.
Difference Compare(const QImage& a, const QImage& b)
{
    Difference d;
    if (a.size() != b.size())
        return d;
    const auto pa = PremultipliedPixels(a);
    const auto pb = PremultipliedPixels(b);
    double sum = 0;
    d.worst = 0;
    for (std::size_t i = 0; i < pa.size(); ++i) {
        for (int shift : {0, 8, 16, 24}) {
            // Both bytes become int before the subtraction, since an unsigned difference would
            // wrap.
            const int diff = std::abs(int((pa[i] >> shift) & 0xFF) - int((pb[i] >> shift) & 0xFF));
            d.worst = std::max(d.worst, diff);
            sum += diff;
        }
    }
    d.mean = pa.empty() ? 0 : sum / (4.0 * double(pa.size()));
    return d;
}

// Icons -------------------------------------------------------------------

TEST(CorpusIcon, EveryFileLoadsOrFailsCleanly)
{
    const QStringList files = Files("ico", {"*.ico", "*.cur"});
    ASSERT_GT(files.size(), 20);
    for (const QString& path : files) {
        const QString name = Relative(path);
        SCOPED_TRACE(name.toStdString());
        // Refused: an entry of compressed bitmap data, PNG entries of absurd
        // size, and a cursor (type 2).
        const bool refused = name.startsWith("ico/bad/regression") || name.endsWith(".cur");
        TIcon icon;
        // Loading and decoding share the try, as either may refuse a file. An exception of another
        // type escapes and fails the test.
        try {
            icon.LoadFromBytes(Read(path));
            icon.Decode();
            EXPECT_FALSE(refused);
            EXPECT_EQ(icon.Image().size(), QSize(icon.Width(), icon.Height()));
        } catch (const EInvalidGraphic& e) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(e.Message(), "Ungültiges Symbol");
        }
    }
}

TEST(CorpusIcon, ChosenEntryMatchesOtherDecoders)
{
    // Qt's reader ignores the AND mask of 24-bit entries.
    const std::set<QString> qtIgnoresMask = {"icon-24bpp-32x32-with-and-mask.ico", "bmp-24bpp-mask.ico",
                                             "bmp_v5_with_icc.ico"};
    int compared = 0;
    for (const QString& path : Files("ico", {"*.ico"})) {
        const QFileInfo info(path);
        SCOPED_TRACE(info.fileName().toStdString());
        if (Relative(path).startsWith("ico/bad/regression"))
            continue;
        TIcon icon;
        icon.LoadFromBytes(Read(path));
        icon.Decode();
        if (!qtIgnoresMask.count(info.fileName())) {
            // Qt gets the index of the chosen entry, so both decode the same picture of a file
            // that holds several.
            EXPECT_EQ(Compare(icon.Image(), QtRead(path, "ico", icon.ChosenEntry())).worst, 0);
            ++compared;
        }
        // The .ico stays in the name: a.ico looks for reference-png/a.ico.png. If there is none,
        // `expected` is null and this comparison is skipped.
        const QString reference = info.path() + "/reference-png/" + info.fileName() + ".png";
        const QImage expected = QtRead(reference);
        // The reference shows the largest entry; compare when that is the one chosen.
        if (!expected.isNull() && expected.size() == icon.Image().size()) {
            EXPECT_EQ(Compare(icon.Image(), expected).worst, 0);
            ++compared;
        }
    }
    // An icon compared with both Qt and a reference counts twice.
    EXPECT_GT(compared, 20);
}

TEST(CorpusIcon, GeneratedIconsShowTheirSourcePictures)
{
    const std::pair<const char*, const char*> cases[] = {
        {"icon-mono-1bpp-32x32.ico", "mono32.png"},
        {"icon-16colour-4bpp-32x32.ico", "pal16-32.png"},
        {"icon-256colour-8bpp-32x32.ico", "pal256-32.png"},
        {"icon-32bpp-alpha-32x32.ico", "rgba32.png"},
        {"icon-multi-16-32-48-256-mixed.ico", "pal256-32.png"},
    };
    for (const auto& [icoName, pngName] : cases) {
        SCOPED_TRACE(icoName);
        TIcon icon;
        icon.LoadFromBytes(Read(kCorpus + "/ico/generated/" + icoName));
        // The size must be right before Decode() runs, also for the mixed file, where the 32 x 32
        // picture has to be the chosen one.
        EXPECT_EQ(icon.Width(), 32);
        EXPECT_EQ(icon.Height(), 32);
        icon.Decode();
        EXPECT_EQ(Compare(icon.Image(), QtRead(kCorpus + "/ico/generated/source-png/" + pngName)).worst, 0);
    }
}

// JPEG --------------------------------------------------------------------

TEST(CorpusJpeg, EveryFileLoadsOrFailsCleanly)
{
    const QStringList files = Files("jpeg", {"*.jpg", "*.jpeg"});
    ASSERT_GT(files.size(), 100);
    // Outside the crash folder: a lossless file (not supported by the
    // decoder), a fuzzed one that fails while decoding and a PNG named .jpg.
    const std::set<QString> failing = {"jpeg/misc/lossless/jpeg_lossless_sel1.jpg",
                                       "jpeg/image-rs/oss-fuzz-36829.jpeg",
                                       "jpeg/reftest/mozilla/jpg-size-6x6.jpg"};
    for (const QString& path : files) {
        const QString name = Relative(path);
        SCOPED_TRACE(name.toStdString());
        TJPEGImage jpeg;
        try {
            jpeg.LoadFromBytes(Read(path));
            jpeg.Decode();
            // The three listed files must fail. Those in the crash folder may load or fail, and
            // any other file must load.
            EXPECT_FALSE(failing.count(name));
            if (!jpeg.Empty()) {
                EXPECT_EQ(jpeg.Bitmap().size(), QSize(jpeg.Width(), jpeg.Height()));
            }
        } catch (const EJPEG& e) {
            EXPECT_TRUE(name.startsWith("jpeg/crash/") || failing.count(name));
            EXPECT_GT(e.Code(), 0);
        }
    }
}

TEST(CorpusJpeg, GoodFilesMatchQtAndTheReferencePictures)
{
    int withReference = 0;
    for (const QString& path : Files("jpeg", {"*.jpg", "*.jpeg"})) {
        const QString name = Relative(path);
        // Loading is not guarded by a try here, so files that may throw are left out first.
        if (name.startsWith("jpeg/crash/") || name.contains("lossless") || name.contains("oss-fuzz") ||
            name.contains("jpg-size-6x6"))
            continue;
        SCOPED_TRACE(name.toStdString());
        TJPEGImage jpeg;
        jpeg.LoadFromBytes(Read(path));
        jpeg.Decode();
        // Qt decodes with the same library: equal to the last bit.
        EXPECT_EQ(Compare(jpeg.Bitmap(), QtRead(path, "jpeg")).worst, 0);

        const QFileInfo info(path);
        // Only the last suffix is dropped: a.b.jpg looks for reference-djpeg/a.b.png. Where that
        // exists it must match exactly, and the looser references are not consulted.
        const QString djpeg = info.path() + "/reference-djpeg/" + info.completeBaseName() + ".png";
        if (QFile::exists(djpeg)) {
            EXPECT_EQ(Compare(jpeg.Bitmap(), QtRead(djpeg)).worst, 0);
            ++withReference;
            continue;
        }
        // Renderings of other decoders differ by rounding.
        for (const QString& other : {info.path() + "/" + info.completeBaseName() + ".png",
                                     info.path() + "/reference-png/" + info.fileName() + ".png"}) {
            // A reference may be a.png beside the file or reference-png/a.jpg.png; either, both or
            // neither may exist.
            if (!QFile::exists(other))
                continue;
            const Difference d = Compare(jpeg.Bitmap(), QtRead(other));
            // Different sizes give -1, which the upper limits alone would let through.
            EXPECT_GE(d.worst, 0);
            EXPECT_LE(d.worst, 8);
            EXPECT_LE(d.mean, 0.5);
            ++withReference;
        }
    }
    EXPECT_GT(withReference, 40);
}

// GIF ---------------------------------------------------------------------

TEST(CorpusGif, EveryFileLoadsOrFailsCleanly)
{
    const QStringList files = Files("gif", {"*.gif"});
    ASSERT_GT(files.size(), 90);
    const std::set<std::string> messages = {"Premature end of data", "Invalid LZW code size",
                                            "Invalid LZW code", "Invalid block type", "Image too large"};
    for (const QString& path : files) {
        SCOPED_TRACE(Relative(path).toStdString());
        TGIFImage gif;
        try {
            // Loading already provides the first frame, so the loop below starts at 1: three
            // frames take two calls of Advance(). An error while advancing ends in the same catch.
            gif.LoadFromBytes(Read(path));
            if (!gif.Empty()) {
                EXPECT_EQ(gif.Frame().size(), QSize(gif.Width(), gif.Height()));
            }
            // Play every frame once.
            for (int i = 1; i < gif.FrameCount(); ++i)
                EXPECT_TRUE(gif.Advance());
        } catch (const GIFException& e) {
            EXPECT_TRUE(messages.count(e.Message())) << e.Message();
        }
    }
}

// Reads bare rows of red, green, blue and alpha bytes. The file has no header, so the caller
// supplies the size: 10 x 10 needs exactly 400 bytes. A file that does not open or has another
// length gives a null image.
QImage Rgba(const QString& path, int width, int height)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (bytes.size() != qsizetype(width) * height * 4)
        return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y)
        memcpy(image.scanLine(y), bytes.constData() + qsizetype(y) * width * 4, std::size_t(width) * 4);
    return image;
}

TEST(CorpusGif, DecoderSuiteExpectations)
{
    int checked = 0;
    for (const QString& conf : Files("gif/pygif-suite", {"*.conf"})) {
        SCOPED_TRACE(QFileInfo(conf).fileName().toStdString());
        QSettings expected(conf, QSettings::IniFormat);
        const QString folder = QFileInfo(conf).path() + "/";
        const int width = expected.value("config/width").toInt();
        const int height = expected.value("config/height").toInt();
        const QString loop = expected.value("config/loop-count").toString();
        // The names listed here are sections of the same file, each with its own pixels key.
        const QStringList frames = expected.value("config/frames").toStringList();
        TGIFImage gif;
        try {
            gif.LoadFromBytes(Read(folder + expected.value("config/input").toString()));
        } catch (const GIFException&) {
            // Refusing is what the suite asks for these files, or they are malformed.
            continue;
        }
        ++checked;
        EXPECT_EQ(gif.Width(), width);
        EXPECT_EQ(gif.Height(), height);
        // The suite loops a GIF87a animation, which cannot have a loop block;
        // here it plays once like any animation without one.
        if (!conf.endsWith("gif87a-animation.conf")) {
            // LoopCount() is 0 for endless and -1 where the suite says 0; other numbers agree, so
            // 3 stays 3.
            EXPECT_EQ(gif.LoopCount(), loop == "infinite" ? 0 : loop == "0" ? -1 : loop.toInt());
        }
        // A missing key gives an empty list, an empty value a single empty name. Neither leaves
        // anything to compare.
        if (frames.isEmpty() || frames.first().isEmpty() || gif.Empty())
            continue;
        // The suite merges frames without delay into one picture; compare
        // frame by frame where the counts agree, else the final picture.
        const bool sameCount = frames.size() == gif.FrameCount();
        for (int i = 0; i < frames.size(); ++i) {
            // With two expected frames and five decoded ones, i = 0 is skipped and i = 1 is
            // compared after playing on to frame 4.
            if (!sameCount && i + 1 < frames.size())
                continue;
            // The assertion leaves the test when Advance() refuses, so the loop cannot go on
            // forever waiting for that frame.
            while (gif.CurrentFrame() < (sameCount ? i : gif.FrameCount() - 1))
                ASSERT_TRUE(gif.Advance());
            const QImage want =
                Rgba(folder + expected.value(frames[i] + "/pixels").toString(), width, height);
            ASSERT_FALSE(want.isNull());
            EXPECT_EQ(Compare(gif.Frame(), want).worst, 0) << "frame " << i;
        }
    }
    EXPECT_GT(checked, 60);
}

TEST(CorpusGif, FramesMatchReferenceRenderings)
{
    // ImageMagick's composed frames of the generated animations. Not the one
    // whose first frame is disposed by restoring what was before it:
    // ImageMagick keeps that frame, this reader restores the empty screen.
    for (const QString& path : Files("gif/generated", {"anim-*.gif"})) {
        if (path.contains("dispose-previous"))
            continue;
        SCOPED_TRACE(Relative(path).toStdString());
        TGIFImage gif;
        gif.LoadFromBytes(Read(path));
        // For anim-x.gif the pictures are reference-frames/anim-x-frame0.png, anim-x-frame1.png
        // and so on.
        const QString base =
            QFileInfo(path).path() + "/reference-frames/" + QFileInfo(path).completeBaseName();
        for (int i = 0; i < gif.FrameCount(); ++i) {
            // Frame 0 is in place after loading; advancing before it is compared would shift the
            // frames against their references.
            if (i > 0) {
                ASSERT_TRUE(gif.Advance());
            }
            EXPECT_EQ(Compare(gif.Frame(), QtRead(base + QString("-frame%1.png").arg(i))).worst, 0) << i;
        }
    }
    // First frames as another decoder shows them.
    for (const QString& reference : Files("gif/image-rs/reference-png", {"*.png"})) {
        // Works back from the reference to its source: reference-png/a.gif.png loses its .png and
        // leads one folder up to a.gif.
        const QString path = QFileInfo(reference).path() + "/../" + QFileInfo(reference).completeBaseName();
        SCOPED_TRACE(path.toStdString());
        TGIFImage gif;
        gif.LoadFromBytes(Read(path));
        EXPECT_EQ(Compare(gif.Frame(), QtRead(reference)).worst, 0);
    }
    // Still pictures as Qt's reader shows them.
    for (const QString& path : Files("gif", {"*.gif"})) {
        if (!path.contains("debian-libwmf-doc") && !path.contains("generated/still") &&
            !path.contains("generated/interlaced"))
            continue;
        SCOPED_TRACE(Relative(path).toStdString());
        TGIFImage gif;
        gif.LoadFromBytes(Read(path));
        // Neither side is advanced, so this compares first frames.
        EXPECT_EQ(Compare(gif.Frame(), QtRead(path, "gif")).worst, 0);
    }
}

} // namespace
