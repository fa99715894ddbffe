/*
 * Checks how a picture file gets from its path to a loaded graphic: the extension is cut from the
 * path, looked up in the table of formats without regard to case, and only then is the file opened
 * and handed to the reader found. The fixture fills that shared table and gives each test its own
 * temporary folder, into which small generated GIF, JPEG and icon files are written. The error
 * cases follow the same order, from unknown extension through a file that cannot be opened or is
 * too large to content the reader refuses, and a failure at any of these stages must leave the
 * earlier graphic in place.
 */
#include "pictures/picture.h"

#include "engine/exceptions.h"
#include "pictures/gifimage.h"
#include "pictures/icon.h"
#include "pictures/jpegimage.h"
#include "support/picture_builders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// The rows of the picture formats this folder's readers serve (the program
// fills the whole table at start-up).
void EnsureFormats()
{
    // The fixture calls this before each of its tests while the table outlives them, so every row
    // is added only if it is not there yet.
    const auto has = [](const QString& extension) {
        for (const FileFormat& format : FileFormats())
            if (format.extension == extension)
                return true;
        return false;
    };
    if (!has("ico"))
        RegisterFileFormat("ico", "Symbole", [] { return std::make_unique<TIcon>(); });
    if (!has("jpeg"))
        RegisterFileFormat("jpeg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    if (!has("jpg"))
        RegisterFileFormat("jpg", "JPEG Image File", [] { return std::make_unique<TJPEGImage>(); });
    if (!has("gif"))
        RegisterFileFormat("gif", "GIF Image", [] { return std::make_unique<TGIFImage>(); });
}

Bytes SmallGif()
{
    GifSpec spec;
    spec.width = 3;
    spec.height = 1;
    spec.globalPalette = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    GifFrameSpec frame;
    frame.width = 3;
    frame.height = 1;
    frame.indices = {0, 1, 0};
    spec.frames.push_back(frame);
    return BuildGif(spec);
}

Bytes SmallJpeg()
{
    QImage image(5, 3, QImage::Format_RGB32);
    image.fill(Qt::blue);
    return EncodeImage(image, "JPEG", 90);
}

class PictureTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureFormats();
        ASSERT_TRUE(m_dir.isValid());
    }

    // Expectations that abort need a function returning void, hence EXPECT_TRUE here. The file
    // object closes on return, so the data is written out before a reader opens the path.
    QString Write(const QString& name, const Bytes& bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        return path;
    }
    QString PathOf(const QString& name) const { return m_dir.filePath(name); }

    QTemporaryDir m_dir;
};

// Catches only the class the test names. Another exception escapes and fails the test; a load
// without error gives a text that matches no expected message.
template <typename E> std::string LoadMessage(TPicture& picture, const QString& path)
{
    try {
        picture.LoadFromFile(path);
    } catch (const E& e) {
        return e.Message();
    }
    return "(no such error)";
}

TEST(ExtractExtension, TextAfterTheLastDotOfTheLastName)
{
    struct Case {
        const char* path;
        const char* extension;
    };
    // Slash, backslash and colon all end a folder or drive part, on every platform, so a dot
    // before them does not count: "C:datei.ico" gives "ico" but "laufwerk.x:datei" gives nothing.
    // The case of the letters is kept, and a leading dot counts like any other.
    const Case cases[] = {
        {"bild.gif", "gif"},
        {"/home/user/BILD.JPG", "JPG"},
        {"archiv.tar.gz", "gz"},
        {"/home/a.b/datei", ""},
        {"C:\\Bilder.alt\\datei", ""},
        {"C:datei.ico", "ico"},
        {"laufwerk.x:datei", ""},
        {"datei", ""},
        {"datei.", ""},
        {".versteckt", "versteckt"},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(ExtractExtension(c.path), QString(c.extension));
    }
}

TEST_F(PictureTest, UnknownExtensionFailsBeforeTheFileIsOpened)
{
    TPicture picture;
    struct Case {
        QString path;
        const char* message;
    };
    // The first three files do not exist, yet the complaint is about the extension, not about
    // opening. The message repeats the extension as written and shows a lone dot when there is
    // none; valid GIF content in the last case does not help.
    const Case cases[] = {
        {PathOf("fehlt.png"), "Unbekannte Bilddateierweiterung (.png)"},
        {PathOf("fehlt.PnG"), "Unbekannte Bilddateierweiterung (.PnG)"},
        {PathOf("ohne_punkt"), "Unbekannte Bilddateierweiterung (.)"},
        {Write("da.png", SmallGif()), "Unbekannte Bilddateierweiterung (.png)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        EXPECT_EQ(LoadMessage<EInvalidGraphic>(picture, c.path), c.message);
    }
    EXPECT_EQ(picture.Graphic(), nullptr);
}

TEST_F(PictureTest, ExtensionChoosesTheReaderInAnyCase)
{
    struct Case {
        const char* name;
        Bytes bytes;
        // A reference, because type_info cannot be copied; typeid objects live as long as the
        // program.
        const std::type_info& type;
    };
    const Case cases[] = {
        {"bild.jpg", SmallJpeg(), typeid(TJPEGImage)},
        {"BILD.JPG", SmallJpeg(), typeid(TJPEGImage)},
        {"bild.jpeg", SmallJpeg(), typeid(TJPEGImage)},
        {"bild.Gif", SmallGif(), typeid(TGIFImage)},
        {"bild.ico",
         BuildIco({{BuildDib({3, 2, 24, {}, {}, std::vector<QRgb>(6, qRgb(1, 2, 3)), {}, true}), 3, 2, 24}}),
         typeid(TIcon)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPicture picture;
        picture.LoadFromFile(Write(c.name, c.bytes));
        ASSERT_NE(picture.Graphic(), nullptr);
        // Dereferencing gives the class of the object itself; typeid of the pointer would only
        // name TGraphic.
        EXPECT_EQ(typeid(*picture.Graphic()), c.type);
        EXPECT_GT(picture.Graphic()->Width(), 0);
    }
}

TEST_F(PictureTest, ContentIsCheckedByTheReaderOfTheExtension)
{
    TPicture picture;
    // A JPEG named .gif is read as GIF.
    EXPECT_EQ(LoadMessage<GIFException>(picture, Write("falsch.gif", SmallJpeg())), "Invalid GIF signature");
}

TEST_F(PictureTest, FileThatCannotBeOpenedNamesTheFullPath)
{
    TPicture picture;
    const QString missing = PathOf("fehlt.gif");
    EXPECT_EQ(LoadMessage<EFOpenError>(picture, missing),
              "Datei " + missing.toStdString() + " kann nicht geöffnet werden");

    // A folder exists under its name but cannot be opened as a file, and must give the same error
    // as a missing one.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir("ordner.jpg"));
    const QString folder = PathOf("ordner.jpg");
    EXPECT_EQ(LoadMessage<EFOpenError>(picture, folder),
              "Datei " + folder.toStdString() + " kann nicht geöffnet werden");
}

TEST_F(PictureTest, FileLargerThanAnyPictureIsNotRead)
{
    const QString path = Write("riesig.gif", SmallGif());
    QFile file(path);
    // Sparse: takes no disk space and is never read.
    ASSERT_TRUE(file.resize((qint64{2} << 30) + 1));
    TPicture picture;
    EXPECT_EQ(LoadMessage<EReadError>(picture, path), "Stream-Read-Fehler");
}

TEST_F(PictureTest, FailedLoadKeepsThePreviousGraphic)
{
    TPicture picture;
    picture.LoadFromFile(Write("gut.gif", SmallGif()));
    TGraphic* before = picture.Graphic();
    ASSERT_NE(before, nullptr);

    // The three loads fail at different stages: in the reader, on opening, and at the extension,
    // where only the last one, .png, counts.
    EXPECT_THROW(picture.LoadFromFile(Write("kaputt.gif", Bytes{'G', 'I', 'F', '8'})), GIFException);
    EXPECT_THROW(picture.LoadFromFile(PathOf("fehlt.jpg")), EFOpenError);
    EXPECT_THROW(picture.LoadFromFile(PathOf("fehlt.bmp.png")), EInvalidGraphic);
    // The same object must still be there, not an equal one loaded again.
    EXPECT_EQ(picture.Graphic(), before);
    EXPECT_EQ(picture.Graphic()->Width(), 3);

    picture.LoadFromFile(Write("neu.jpg", SmallJpeg()));
    EXPECT_NE(dynamic_cast<TJPEGImage*>(picture.Graphic()), nullptr);
}

TEST_F(PictureTest, EmptyJpegFileLoadsAsAnEmptyPicture)
{
    TPicture picture;
    picture.LoadFromFile(Write("leer.jpg", {}));
    ASSERT_NE(picture.Graphic(), nullptr);
    // No bytes at all is not an error for the JPEG reader, unlike the cut-off GIF above; the
    // graphic is set but empty, so callers have to ask Empty() and not just compare with null.
    EXPECT_TRUE(picture.Graphic()->Empty());
}

} // namespace
