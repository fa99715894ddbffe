/*
 * Checks TBitmap from the outside: BMP bytes are built in memory and loaded, and the result is
 * compared through ToImage, Data, Draw and the files that SaveToFile writes. Small hand-made
 * pictures give exact expected pixels, while Create and CopyRect supply bitmaps of several depths
 * for the conversion and round-trip tests. The failing saves check that an old file survives and
 * that nothing new stays in the folder. Tests share helpers but no bitmap or folder; one of them
 * lowers a process-wide file-size limit and has to put it back.
 */
#include "pictures/tbitmap.h"

#include "engine/exceptions.h"
#include "pictures/picture.h"
#include "pictures/picture_formats.h"
#include "support/bmp_builder.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The constants carry alpha 0xFF because pixel() on an RGB32 image returns opaque values; without
// it no comparison would match.
constexpr QRgb kRed = 0xFFFF0000;
constexpr QRgb kGreen = 0xFF00FF00;
constexpr QRgb kBlue = 0xFF0000FF;
constexpr QRgb kWhite = 0xFFFFFFFF;

// 3 x 2, 24 bits: top row white, black, 0x123456; bottom row red, green, blue.
std::vector<std::uint8_t> Rgb24File()
{
    BmpFields s;
    s.width = 3;
    s.height = 2;
    // Rows are stored bottom first and pixels as blue, green, red, so 00 00 FF is red. Three
    // pixels take 9 bytes, and three zeros pad the row to a multiple of four.
    s.pixels = {0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0, 0,
                0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x56, 0x34, 0x12, 0, 0, 0};
    return BuildBmp(s);
}

// 3 x 1, 8 bits, table red, green, blue; pixels 0 1 2.
std::vector<std::uint8_t> Pal8File(bool os2 = false)
{
    BmpFields s;
    s.width = 3;
    s.bits = 8;
    s.table = {0xFF0000, 0x00FF00, 0x0000FF};
    if (os2) {
        s.headerSize = 12;
        // The builder writes no colour count into a 12-byte header, so the table has to be full:
        // 256 entries for 8 bits, the last 253 black.
        s.table.resize(256, 0);
    } else {
        s.colorsUsed = 3;
    }
    // Three one-byte indexes and one padding byte make up the four-byte row.
    s.pixels = {0, 1, 2, 0};
    return BuildBmp(s);
}

std::unique_ptr<TBitmap> Loaded(const std::vector<std::uint8_t>& bytes)
{
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromBytes(std::span(bytes));
    return bitmap;
}

// A missing file and an empty one both give an empty vector, so a test that expects an empty file
// has to check separately that it exists.
std::vector<std::uint8_t> ReadAll(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

void WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the calling test. The file is closed on return,
    // so the caller can read the bytes at once.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// A source picture of distinct colours: pixel (x, y) = 0x10 * x, 0x20 * y, 0x80.
QImage Gradient(int width, int height)
{
    // Channels stay distinct only while they fit a byte, up to x = 15 and y = 7; qRgb drops higher
    // bits. The largest use, 7 x 5, reaches 0x60 and 0x80.
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, qRgb(0x10 * x, 0x20 * y, 0x80));
    return image;
}

} // namespace

TEST(TBitmap, LoadsAndShowsTheFilesPixels)
{
    const auto bitmap = Loaded(Rgb24File());
    EXPECT_FALSE(bitmap->Empty());
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->Height(), 2);
    EXPECT_EQ(bitmap->BitsPerPixel(), 24);
    const QImage image = bitmap->ToImage();
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    EXPECT_EQ(image.pixel(0, 0), kWhite);
    // The stored bytes 56 34 12 must come back as red 0x12, green 0x34, blue 0x56, which shows a
    // swapped channel order where white and black could not.
    EXPECT_EQ(image.pixel(2, 0), 0xFF123456);
    EXPECT_EQ(image.pixel(0, 1), kRed);
    EXPECT_EQ(image.pixel(2, 1), kBlue);
}

TEST(TBitmap, ImageOfAPaletteBitmap)
{
    const QImage image = Loaded(Pal8File())->ToImage();
    EXPECT_EQ(image.pixel(0, 0), kRed);
    EXPECT_EQ(image.pixel(1, 0), kGreen);
    EXPECT_EQ(image.pixel(2, 0), kBlue);
}

TEST(TBitmap, FailedLoadKeepsThePreviousPicture)
{
    const auto bitmap = Loaded(Rgb24File());
    std::vector<std::uint8_t> bad = Rgb24File();
    // Spoils the "BM" signature and nothing else, so the load fails on an otherwise valid file.
    bad[0] = 'X';
    EXPECT_THROW(bitmap->LoadFromBytes(std::span(bad)), EInvalidGraphic);
    EXPECT_EQ(bitmap->Width(), 3);
    EXPECT_EQ(bitmap->ToImage().pixel(0, 1), kRed);
}

TEST(TBitmap, EmptyFileLoadsEmptyAndSavesAnEmptyFile)
{
    auto bitmap = Loaded(Rgb24File());
    // No bytes at all count as an empty picture rather than an error, so the earlier picture is
    // replaced here, unlike after a failed load.
    bitmap->LoadFromBytes({});
    EXPECT_TRUE(bitmap->Empty());
    EXPECT_EQ(bitmap->Width(), 0);
    EXPECT_TRUE(bitmap->ToImage().isNull());

    QImage canvas(4, 4, QImage::Format_RGB32);
    canvas.fill(Qt::gray);
    QPainter painter(&canvas);
    bitmap->Draw(painter, QRect(0, 0, 4, 4));
    painter.end();
    EXPECT_EQ(canvas.pixel(0, 0), QColor(Qt::gray).rgb());

    QTemporaryDir dir;
    const QString path = dir.filePath("leer.bmp");
    bitmap->SaveToFile(path);
    // QFileInfo::size() is 0 for a missing file too, so existence is checked first.
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(TBitmap, CreateMakesAWhiteBitmapOfTheGivenFormat)
{
    // A width of 5 fills neither whole bytes at 1 and 4 bits nor whole four-byte rows at 8, 16 and
    // 24 bits, so row padding is exercised as well.
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const auto bitmap = TBitmap::Create(5, 3, bits);
        EXPECT_EQ(bitmap->Width(), 5);
        EXPECT_EQ(bitmap->Height(), 3);
        EXPECT_EQ(bitmap->BitsPerPixel(), bits);
        const QImage image = bitmap->ToImage();
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(image.pixel(x, y), kWhite);
    }
    EXPECT_THROW(TBitmap::Create(40000, 1, 24), EInvalidGraphic);
}

TEST(TBitmap, DisplayBitmapTakesTheScreensDepth)
{
    const int bits = TBitmap::DisplayBitsPerPixel();
    EXPECT_TRUE(bits == 8 || bits == 16 || bits == 24 || bits == 32) << bits;
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const int depth = screen->depth();
        // Depths between the supported ones go up to the next: 15 gives 16, 30 gives 32. Without a
        // screen the expected answer is 24.
        EXPECT_EQ(bits, depth > 24 ? 32 : depth > 16 ? 24 : depth > 8 ? 16 : 8);
    } else {
        EXPECT_EQ(bits, 24);
    }
    const auto bitmap = TBitmap::CreateDisplayBitmap(7, 2);
    EXPECT_EQ(bitmap->BitsPerPixel(), bits);
    EXPECT_EQ(bitmap->ToImage().pixel(6, 1), kWhite);
}

TEST(TBitmap, CopyRectCopiesToTheSameCoordinatesClippedToTheBitmap)
{
    const auto bitmap = TBitmap::Create(4, 3, 24);
    // The source is wider than the bitmap and less high.
    const QImage source = Gradient(6, 2);
    // The 6 x 2 source and the 4 x 3 bitmap overlap in 4 x 2 pixels; only those may change, and
    // the bitmap must not take the source's size.
    bitmap->CopyRect(source, QRect(0, 0, 6, 2));
    EXPECT_EQ(bitmap->Width(), 4);
    EXPECT_EQ(bitmap->Height(), 3);
    EXPECT_EQ(bitmap->BitsPerPixel(), 24);
    const QImage image = bitmap->ToImage();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(image.pixel(x, y), source.pixel(x, y)) << x << "," << y;
    for (int x = 0; x < 4; ++x)
        EXPECT_EQ(image.pixel(x, 2), kWhite); // beyond the source: kept
}

TEST(TBitmap, CopyRectLeavesPixelsOutsideTheRectangle)
{
    const auto bitmap = TBitmap::Create(4, 3, 32);
    const QImage source = Gradient(4, 3);
    // The rectangle covers x = 1 and 2 in row 1. The checks below take a neighbour on each of its
    // four sides, so an edge that is off by one shows up.
    bitmap->CopyRect(source, QRect(1, 1, 2, 1));
    const QImage image = bitmap->ToImage();
    EXPECT_EQ(image.pixel(1, 1), source.pixel(1, 1));
    EXPECT_EQ(image.pixel(2, 1), source.pixel(2, 1));
    EXPECT_EQ(image.pixel(0, 1), kWhite);
    EXPECT_EQ(image.pixel(3, 1), kWhite);
    EXPECT_EQ(image.pixel(1, 0), kWhite);
    EXPECT_EQ(image.pixel(1, 2), kWhite);
}

TEST(TBitmap, CopyRectConvertsIntoTheBitmapsFormat)
{
    QImage source(3, 1, QImage::Format_RGB32);
    source.setPixel(0, 0, qRgb(0x10, 0x10, 0xE0)); // nearest table colour blue
    source.setPixel(1, 0, qRgb(0xE0, 0x20, 0x00)); // red
    source.setPixel(2, 0, qRgb(0x30, 0xC0, 0x30)); // green

    const auto palette = Loaded(Pal8File());
    palette->CopyRect(source, source.rect());
    EXPECT_EQ(palette->BitsPerPixel(), 8);
    // The table must stay as loaded: colours are mapped to existing entries, giving indexes 2, 0,
    // 1 for blue, red, green.
    EXPECT_EQ(palette->Data().colorTable, (std::vector<BmpRgb>{0xFF0000, 0x00FF00, 0x0000FF}));
    EXPECT_EQ(palette->Data().pixels[0], 2);
    EXPECT_EQ(palette->Data().pixels[1], 0);
    EXPECT_EQ(palette->Data().pixels[2], 1);

    // 5-6-5: each channel rounded to its own width.
    const auto rgb16 = TBitmap::Create(3, 1, 16);
    rgb16->CopyRect(source, source.rect());
    // Blue 0xE0 is 224; 224 * 31 / 255 is about 27.2, stored as 27, and 27 * 255 / 31 gives 222,
    // or 0xDE. The two 0x10 channels come back unchanged.
    EXPECT_EQ(rgb16->ToImage().pixel(0, 0), qRgb(0x10, 0x10, 0xDE));

    const auto mono = TBitmap::Create(3, 1, 1);
    mono->CopyRect(source, source.rect());
    EXPECT_EQ(mono->ToImage().pixel(0, 0), 0xFF000000); // dark blue: nearer black
    // Green (48, 192, 48) differs from black by 288 over the three channels and from white by 477,
    // so it turns black as well.
    EXPECT_EQ(mono->ToImage().pixel(2, 0), 0xFF000000);
}

TEST(TBitmap, CopyRectRefreshesTheImageAndSignalsTheChange)
{
    const auto bitmap = TBitmap::Create(2, 2, 24);
    int changes = 0;
    QObject::connect(bitmap.get(), &TGraphic::Changed, [&] { ++changes; });
    // Asking for the image before the copy matters: if this one were kept and reused, the last
    // check would still see white.
    EXPECT_EQ(bitmap->ToImage().pixel(0, 0), kWhite);
    QImage red(2, 2, QImage::Format_ARGB32);
    red.fill(kRed);
    bitmap->CopyRect(red, red.rect());
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(bitmap->ToImage().pixel(0, 0), kRed);
}

TEST(TBitmap, DrawPaintsAtTheGivenPlace)
{
    const auto bitmap = Loaded(Rgb24File());
    QImage canvas(6, 6, QImage::Format_RGB32);
    canvas.fill(Qt::gray);
    QPainter painter(&canvas);
    // The rectangle has the bitmap's own 3 x 2 size, so nothing is scaled: file pixel (x, y) lands
    // at (x + 2, y + 3), and columns 1 and 5 stay gray.
    bitmap->Draw(painter, QRect(2, 3, 3, 2));
    painter.end();
    EXPECT_EQ(canvas.pixel(2, 3), kWhite);
    EXPECT_EQ(canvas.pixel(2, 4), kRed);
    EXPECT_EQ(canvas.pixel(4, 4), kBlue);
    EXPECT_EQ(canvas.pixel(1, 3), QColor(Qt::gray).rgb());
    EXPECT_EQ(canvas.pixel(5, 4), QColor(Qt::gray).rgb());
}

TEST(TBitmap, SaveWritesTheLayoutOfEachDisplayFormat)
{
    struct Case {
        int bits;
        std::uint32_t offset;
        std::uint32_t imageSize; // 5 x 3 pixels
    };
    // Headers take 14 + 40 = 54 bytes; 16 bits adds three 4-byte masks, 8 bits adds 256 table
    // entries of 4 bytes. Rows of 5 pixels are padded to four bytes: 15 becomes 16 at 24 bits, 10
    // becomes 12 at 16, 5 becomes 8 at 8.
    const std::vector<Case> cases = {
        {32, 54, 4 * 5 * 3}, {24, 54, 16 * 3}, {16, 66, 12 * 3}, {8, 54 + 1024, 8 * 3}};
    QTemporaryDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        const QString path = dir.filePath(QString("b%1.bmp").arg(c.bits));
        TBitmap::Create(5, 3, c.bits)->SaveToFile(path);
        const std::vector<std::uint8_t> bytes = ReadAll(path);
        ASSERT_EQ(bytes.size(), c.offset + c.imageSize);
        EXPECT_EQ(GetU32(bytes, 2), bytes.size());
        EXPECT_EQ(GetU32(bytes, 10), c.offset);
        EXPECT_EQ(GetU32(bytes, 34), c.imageSize);
        EXPECT_EQ(GetU16(bytes, 28), c.bits);
        // Compression 3 tells a reader that colour masks follow the header; the other depths are
        // written as plain pixels.
        EXPECT_EQ(GetU32(bytes, 30), c.bits == 16 ? 3u : 0u);
    }
}

TEST(TBitmap, SaveAndLoadKeepFormatAndPixels)
{
    QTemporaryDir dir;
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        const auto bitmap = TBitmap::Create(7, 5, bits);
        bitmap->CopyRect(Gradient(7, 5), QRect(0, 0, 7, 5));
        const QString path = dir.filePath("rund.bmp");
        bitmap->SaveToFile(path);
        const auto again = Loaded(ReadAll(path));
        // Compares with the bitmap after CopyRect, not with the gradient, because low depths
        // already lost colours there. Saving and loading must lose nothing more.
        EXPECT_EQ(again->Data(), bitmap->Data());
        EXPECT_EQ(again->ToImage(), bitmap->ToImage());
    }
}

TEST(TBitmap, ImageAndSavedFileFollowThePixelsInEveryForm)
{
    // Each form: the image shows what the codec reads, and the file written
    // row by row equals the codec's whole encoding.
    QTemporaryDir dir;
    std::vector<std::pair<std::string, std::unique_ptr<TBitmap>>> bitmaps;
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        auto bitmap = TBitmap::Create(7, 5, bits);
        bitmap->CopyRect(Gradient(7, 5), QRect(0, 0, 7, 5));
        bitmaps.emplace_back(std::to_string(bits) + " bits", std::move(bitmap));
    }
    BmpFields masked;
    masked.width = 2;
    masked.bits = 32;
    masked.compression = 3;
    // With these masks the bytes 11 22 33 mean red 0x11, green 0x22, blue 0x33, the reverse of the
    // usual order.
    masked.masks = {0xFF, 0xFF00, 0xFF0000}; // red in the low byte
    masked.pixels = {0x11, 0x22, 0x33, 0, 0xAA, 0xBB, 0xCC, 0};
    bitmaps.emplace_back("32 bits, other masks", Loaded(BuildBmp(masked)));
    BmpFields topDown;
    topDown.width = 1;
    // A negative height means the top row is stored first, so pixel (0, 0) comes from bytes 1, 2,
    // 3 and reads 0x030201.
    topDown.height = -2;
    topDown.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    bitmaps.emplace_back("top-down", Loaded(BuildBmp(topDown)));
    bitmaps.emplace_back("OS/2", Loaded(Pal8File(true)));
    for (const auto& [name, bitmap] : bitmaps) {
        SCOPED_TRACE(name);
        const QImage image = bitmap->ToImage();
        for (int y = 0; y < bitmap->Height(); ++y)
            for (int x = 0; x < bitmap->Width(); ++x)
                EXPECT_EQ(image.pixel(x, y), 0xFF000000u | bitmap->Data().PixelRgb(x, y));
        const QString path = dir.filePath("form.bmp");
        bitmap->SaveToFile(path);
        EXPECT_EQ(ReadAll(path), bitmap->SaveToBytes());
    }
}

TEST(TBitmap, Os2BitmapIsSavedInTheOs2Form)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("os2.bmp");
    Loaded(Pal8File(true))->SaveToFile(path);
    const std::vector<std::uint8_t> bytes = ReadAll(path);
    EXPECT_EQ(GetU32(bytes, 14), 12u);
    // A table entry takes 3 bytes in this form, not 4, so the pixels start at 14 + 12 + 768 = 794.
    EXPECT_EQ(GetU32(bytes, 10), 14u + 12u + 256u * 3u);
    EXPECT_EQ(bytes, Pal8File(true));
}

TEST(TBitmap, SaveReplacesAnExistingFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("alt.bmp");
    // The old file is far longer than the new one, 5000 bytes against 54 + 24 = 78, so a tail left
    // over from it would break the comparison.
    WriteAll(path, QByteArray(5000, 'x'));
    Loaded(Rgb24File())->SaveToFile(path);
    EXPECT_EQ(ReadAll(path), EncodeBmp(Loaded(Rgb24File())->Data()));
    // Hidden files are listed too, so that a leftover temporary file with a dot name is noticed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"alt.bmp"});
}

TEST(TBitmap, SaveIntoAMissingFolderFailsWithoutCreatingAnything)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("fehlt/Bild1.bmp");
    // A plain try block instead of EXPECT_THROW, because the message with the path is checked as
    // well.
    try {
        Loaded(Rgb24File())->SaveToFile(path);
        FAIL() << "no error";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message(), "Datei " + path.toStdString() + " kann nicht erstellt werden");
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("fehlt")));
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
}

TEST(TBitmap, SaveIntoAReadOnlyFolderLeavesTheOldFile)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "permissions do not bind the superuser";
    QTemporaryDir dir;
    const QString folder = dir.filePath("nurlesen");
    ASSERT_TRUE(QDir().mkdir(folder));
    const QString path = folder + "/alt.bmp";
    WriteAll(path, "alter Inhalt");
    // Read and execute rights still let files in the folder be opened, but none can be created or
    // renamed there. They are withdrawn only after the old file is written.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    EXPECT_THROW(Loaded(Rgb24File())->SaveToFile(path), EFCreateError);
    // Write permission comes back before the temporary folder is removed, since its contents could
    // not be deleted otherwise.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    EXPECT_EQ(ReadAll(path),
              (std::vector<std::uint8_t>{'a', 'l', 't', 'e', 'r', ' ', 'I', 'n', 'h', 'a', 'l', 't'}));
}

TEST(TBitmap, FailedWriteLeavesTheOldFileIntact)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("alt.bmp");
    const QByteArray old(1000, 'o');
    WriteAll(path, old);

    // A file-size limit below the new file's size makes the write fail as a
    // full disk would.
    const auto bitmap = TBitmap::Create(200, 200, 32);
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process. Once it is ignored, the write past the limit returns an
    // error that SaveToFile can report.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered; an unprivileged process could not raise the hard limit
    // again.
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool writeError = false;
    // Exceptions of every type are caught here so that the limit and the handler are restored
    // before the test goes on. Another type leaves writeError false, which fails the check further
    // down.
    try {
        bitmap->SaveToFile(path);
    } catch (const EWriteError& e) {
        writeError = true;
        EXPECT_EQ(e.Message(), "Stream-Write-Fehler");
    } catch (...) {
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_TRUE(writeError);
    EXPECT_EQ(ReadAll(path), std::vector<std::uint8_t>(old.begin(), old.end()));
    // No temporary file is left beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"alt.bmp"});
}

TEST(TBitmap, RegisteredForTheBmpExtension)
{
    RegisterPictureFormats();
    const FileFormat* bmp = nullptr;
    for (const FileFormat& format : FileFormats())
        if (format.extension == "bmp")
            bmp = &format;
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->description, "Bitmaps");

    QTemporaryDir dir;
    // The capital extension is deliberate: the format is registered as "bmp", so the lookup has to
    // ignore case.
    const QString path = dir.filePath("Bild.BMP");
    const std::vector<std::uint8_t> bytes = Rgb24File();
    WriteAll(path,
             QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())));
    TPicture picture;
    picture.LoadFromFile(path);
    const auto* bitmap = dynamic_cast<TBitmap*>(picture.Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->Width(), 3);
}

namespace {

std::vector<std::uint8_t> ReadFixture(const char* name)
{
    // The macro must be a string literal, as it is joined to "/" at compile time. An unreadable
    // fixture gives no bytes, which the size checks of the calling test then catch.
    QFile file(QStringLiteral(KELMARO_FIXTURES "/") + QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    return {bytes.begin(), bytes.end()};
}

// 4100 x 4097 pixels, above the size that is converted whole for painting:
// white, a red block of 100 x 100 at the top left, a blue one of 200 x 200 at
// the bottom right.
std::unique_ptr<TBitmap> LargeMarkedBitmap()
{
    auto bitmap = TBitmap::Create(4100, 4097, 24);
    QImage marks(4100, 4097, QImage::Format_RGB32);
    // A new QImage has undefined contents, so the white is filled in before the blocks are set.
    marks.fill(kWhite);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            marks.setPixel(x, y, kRed);
    // The blue block spans columns 3900 to 4099 and rows 3897 to 4096.
    for (int y = 4097 - 200; y < 4097; ++y)
        for (int x = 4100 - 200; x < 4100; ++x)
            marks.setPixel(x, y, kBlue);
    bitmap->CopyRect(marks, marks.rect());
    return bitmap;
}

QImage Painted(TBitmap& bitmap, QSize size, const QRect& dest, QPoint translation = {})
{
    QImage target(size, QImage::Format_RGB32);
    // Green does not occur in the large test pictures, so a pixel that is still green was not
    // painted.
    target.fill(kGreen);
    QPainter painter(&target);
    painter.translate(translation);
    bitmap.Draw(painter, dest);
    return target;
}

} // namespace

// A header that claims a large 32-bit picture and brings no pixels: drawing
// shows the missing pixels as black, converting only what the target shows.
TEST(TBitmap, LargeHeaderOnlyFileDrawsWhatTheTargetShows)
{
    TBitmap bitmap;
    bitmap.LoadFromBytes(ReadFixture("large_32bit_without_pixels.bmp"));
    ASSERT_EQ(bitmap.Width(), 4100);
    ASSERT_EQ(bitmap.Height(), 4097);
    // The destination has the picture's full size, so the 48 x 37 target shows just its top left
    // corner, unscaled.
    const QImage image = Painted(bitmap, {48, 37}, QRect(0, 0, 4100, 4097));
    EXPECT_EQ(image.pixel(0, 0), 0xFF000000);
    EXPECT_EQ(image.pixel(47, 36), 0xFF000000);
}

TEST(TBitmap, LargeBitmapDrawsAtNaturalSizeScaledAndMoved)
{
    auto bitmap = LargeMarkedBitmap();

    const QImage natural = Painted(*bitmap, {120, 110}, QRect(0, 0, 4100, 4097));
    EXPECT_EQ(natural.pixel(0, 0), kRed);
    EXPECT_EQ(natural.pixel(99, 99), kRed);
    EXPECT_EQ(natural.pixel(100, 0), kWhite);
    EXPECT_EQ(natural.pixel(119, 109), kWhite);

    // Only the destination is painted; the rest of the target keeps its colour.
    const QImage scaled = Painted(*bitmap, {50, 50}, QRect(0, 0, 41, 41));
    // Scaling 4100 to 41 shrinks about 100 to 1: the red block becomes pixel 0, the blue one
    // pixels 39 and 40, and 41 is the first pixel outside.
    EXPECT_EQ(scaled.pixel(0, 0), kRed);
    EXPECT_EQ(scaled.pixel(20, 20), kWhite);
    EXPECT_EQ(scaled.pixel(40, 40), kBlue);
    EXPECT_EQ(scaled.pixel(41, 41), kGreen);

    // The painter's own translation: the bottom-right corner lands at (9, 9).
    const QImage moved = Painted(*bitmap, {20, 20}, QRect(0, 0, 4100, 4097), QPoint(-4090, -4087));
    // Source pixel (4099, 4096) moves to (9, 9), and target (0, 0) shows source (4090, 4087),
    // still inside the blue block.
    EXPECT_EQ(moved.pixel(9, 9), kBlue);
    EXPECT_EQ(moved.pixel(10, 10), kGreen);
    EXPECT_EQ(moved.pixel(0, 0), kBlue);
}
