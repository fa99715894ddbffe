// "Bild laden" and "Bild speichern" of the main window, run without a person:
// the picture dialogs' hooks supply the chosen name or a cancel.
#include "ui/tform1.h"

#include "dialogs/picturedialog.h"
#include "engine/exceptions.h"
#include "pictures/gifimage.h"
#include "pictures/icon.h"
#include "pictures/jpegimage.h"
#include "pictures/metafile.h"
#include "pictures/picture_formats.h"
#include "pictures/tbitmap.h"
#include "widgets/application.h"
#include "widgets/displayformat.h"
#include "widgets/edit.h"
#include "widgets/image.h"
#include "widgets/paintbox.h"
#include "widgets/screen_color.h"
#include "widgets/speedbutton.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Compared in full with the text of the error box, so a change of wording in the program has to be
// repeated here.
const QString kNotABitmap = QStringLiteral("Ein Bild kann nur geändert werden, wenn es ein Bitmap enthält.");

// KELMARO_TEST_DATA must expand to a string literal, since it is joined to "/" by literal
// concatenation at compile time.
QString Corpus(const char* path)
{
    return QStringLiteral(KELMARO_TEST_DATA "/") + QString::fromUtf8(path);
}

// Returns an empty array for a file that can't be opened as well as for an empty one. Where that
// difference could hide a missing sample, tests assert that the data isn't empty.
QByteArray ReadAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The span only views the array's memory, so the array has to outlive it.
std::span<const std::uint8_t> AsBytes(const QByteArray& data)
{
    return {reinterpret_cast<const std::uint8_t*>(data.constData()), static_cast<std::size_t>(data.size())};
}

// A saved or written BMP file, decoded by our reader.
BmpBitmap DecodeFile(const QString& path)
{
    // The temporary from ReadAll lives until the end of this full expression, so the span stays
    // valid while DecodeBmp runs.
    return DecodeBmp(AsBytes(ReadAll(path)), 24);
}

// A progressive JPEG whose header parses but whose second scan is broken:
// the error comes when the picture is first drawn.
QByteArray BrokenProgressiveJpeg()
{
    QImage picture(13, 7, QImage::Format_RGB32);
    picture.fill(qRgb(200, 30, 60));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // Progressive mode has to be set before write(). A baseline file of this kind has one scan,
    // and the search below would then return an empty array.
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
    // The byte after the second start-of-scan header's components: Ss, set beyond 63.
    qsizetype scan = -1;
    // Each search starts one byte after the last hit: the first at -1 + 1 = 0, the second just
    // behind the first marker's start, so it can't find the same marker again.
    for (int found = 0; found < 2; ++found) {
        scan = data.indexOf(QByteArray("\xFF\xDA", 2), scan + 1);
        if (scan < 0)
            return {};
    }
    // Behind the two marker bytes come a two-byte length, the component count and two bytes per
    // component. With one component Ss is therefore at header + 3 + 2 = header + 5. Spectral
    // indexes in a JPEG end at 63, so 70 is invalid while the file's earlier headers stay intact.
    const qsizetype header = scan + 2;
    const int components = static_cast<unsigned char>(data[header + 2]);
    data[header + 3 + 2 * components] = 70;
    return data;
}

// Gives each test its own temporary folder, application and main window. Tests queue the dialogs'
// answers, click the real buttons and then look at the picture, the shown pixels, the collected
// error texts and the files in the folder.
class PictureCommandsTest : public ::testing::Test {
protected:
    // A failed ASSERT here skips the test body, but TearDown still runs. The earlier directory is
    // noted before it is changed, because the current directory belongs to the whole process and
    // outlasts the test.
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        previousDir = QDir::currentPath();
        QDir::setCurrent(folder.path());
        RegisterPictureFormats();
        app = std::make_unique<TApplication>();
        app->SetDecimalSeparator(',');
        // Only the text is kept, in order of arrival. The first argument is dropped, so no test
        // can check it.
        app->SetErrorBoxHook([this](const QString&, const QString& text) { errors << text; });
        form = app->CreateForm<TForm1>();
        // The hook notes the dialog's name before it answers, so offeredOpen holds what the dialog
        // would have shown to the user. The counter lets a test tell a cancelled dialog from one
        // that was not run.
        form->OpenPictureDialog1->SetExecuteHook([this](TPictureDialog& dialog) {
            ++openRuns;
            offeredOpen << dialog.FileName();
            return NextAnswer(openAnswers);
        });
        form->SavePictureDialog1->SetExecuteHook([this](TPictureDialog& dialog) {
            ++saveRuns;
            offeredSave << dialog.FileName();
            // The picture layer already holds the snapshot while the dialog is open.
            visibleDuringSave = form->Image1->isVisible();
            return NextAnswer(saveAnswers);
        });
        form->show();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        // Loops, expected file sizes and sample points in the tests are written for this start
        // size. If the form's layout changes, this line fails first and the numbers below have to
        // be adapted.
        ASSERT_EQ(form->PaintBox1->size(), QSize(552, 516));
    }
    // The application goes first, while the lists its hooks write to through the captured this
    // still exist. The directory is restored before the folder member removes the temporary
    // folder, which some systems refuse for a current directory.
    void TearDown() override
    {
        app.reset();
        QDir::setCurrent(previousDir);
    }

    // An empty queue counts as a cancel, so a dialog that runs unexpectedly doesn't fail by
    // itself. It shows only in the run counters and the recorded names.
    static std::optional<QString> NextAnswer(QList<std::optional<QString>>& answers)
    {
        return answers.isEmpty() ? std::nullopt : answers.takeFirst();
    }
    QString Path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    // The answer must be queued before the click, because the dialog's hook takes it while the
    // command runs.
    void Load(const std::optional<QString>& answer)
    {
        openAnswers << answer;
        QTest::mouseClick(form->SpeedButton2, Qt::LeftButton);
    }
    // If the command fails before its dialog, the answer stays in the queue and the next save
    // dialog would take it. Tests that expect such a failure have to clear saveAnswers.
    void Save(const std::optional<QString>& answer)
    {
        saveAnswers << answer;
        QTest::mouseClick(form->SpeedButton5, Qt::LeftButton);
    }
    // A quick drawing of the default region (few iterations).
    void Draw(const QString& colorDepth = QStringLiteral("7"))
    {
        form->Edit5->setText(QStringLiteral("40"));
        form->Edit6->setText(colorDepth);
        QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
        // The drawing must be over when the click returns, as callers read pixels straight away. A
        // failure here leaves only this helper; the calling test runs on.
        ASSERT_FALSE(form->Drawing());
    }
    QString WriteBmp(const QString& name, const TBitmap& bitmap)
    {
        const QString path = Path(name);
        bitmap.SaveToFile(path);
        return path;
    }
    // An existing file of that name is overwritten. The QFile closes when the function ends, so
    // the content is written out before the caller uses the path.
    QString WriteFile(const QString& name, const QByteArray& data)
    {
        const QString path = Path(name);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
        return path;
    }
    // Null until a picture is loaded or a snapshot taken. Tests compare the pointer to see whether
    // the same object is still in place.
    TGraphic* Graphic() const { return form->Image1->Picture().Graphic(); }
    QRgb Background() const { return ToQRgb(clActiveBorder); }
    std::string Errors() const { return errors.join(QStringLiteral(" | ")).toStdString(); }

    QTemporaryDir folder;
    QString previousDir;
    std::unique_ptr<TApplication> app;
    TForm1* form = nullptr;
    QStringList errors;
    // One entry per expected dialog run, taken from the front; an entry without a value is a
    // cancel.
    QList<std::optional<QString>> openAnswers, saveAnswers;
    QStringList offeredOpen, offeredSave;
    int openRuns = 0, saveRuns = 0;
    bool visibleDuringSave = false;
};

TEST_F(PictureCommandsTest, CancelledOpenKeepsTheGraphicErasesTheDrawingAndShowsTheLayer)
{
    // Without a picture: the drawing is erased to the frame's colour.
    Draw();
    // Makes sure that this point really carries drawing. Otherwise the later comparison with the
    // background would hold even if nothing had been erased.
    ASSERT_NE(form->PaintBox1->PixelAt(5, 5), Background());
    Load(std::nullopt);
    EXPECT_EQ(openRuns, 1);
    EXPECT_TRUE(errors.isEmpty()) << Errors();
    EXPECT_EQ(Graphic(), nullptr);
    EXPECT_TRUE(form->Image1->isVisible());
    EXPECT_EQ(form->ShownDrawingArea().pixel(5, 5), Background());

    // With a picture: the earlier picture comes back over the erased drawing.
    auto bitmap = TBitmap::Create(7, 5, 24);
    bitmap->CopyRect(
        [] {
            QImage red(7, 5, QImage::Format_RGB32);
            red.fill(qRgb(255, 0, 0));
            return red;
        }(),
        QRect(0, 0, 7, 5));
    Load(WriteBmp("rot.bmp", *bitmap));
    const TGraphic* loaded = Graphic();
    ASSERT_NE(loaded, nullptr);
    Draw();
    // A drawing hides the picture layer, so the visibility checked below can only come from the
    // cancelled open.
    ASSERT_FALSE(form->Image1->isVisible());
    Load(std::nullopt);
    EXPECT_EQ(Graphic(), loaded);
    EXPECT_TRUE(form->Image1->isVisible());
    // The picture covers x 0 to 6 and y 0 to 4. Pixel (6, 4) is thus its last one, while (7, 4)
    // and (6, 5) are the first ones outside it.
    const QImage shown = form->ShownDrawingArea();
    EXPECT_EQ(shown.pixel(6, 4), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(7, 4), Background()); // beside the picture: the frame's colour
    EXPECT_EQ(shown.pixel(6, 5), Background()); // below it
    EXPECT_EQ(shown.pixel(300, 300), Background());
    EXPECT_TRUE(errors.isEmpty()) << Errors();
}

TEST_F(PictureCommandsTest, ReaderIsChosenByTheExtensionInAnyCase)
{
    const QByteArray jpeg = ReadAll(Corpus("jpeg/generated/baseline-420-141x93.jpg"));
    ASSERT_FALSE(jpeg.isEmpty());
    struct Case {
        const char* name;
        QByteArray data;
        const std::type_info& type;
    };
    // The last entry holds EMF data under a .wmf name: the extension picks the class, and
    // TMetafile has to accept the content.
    const Case cases[] = {
        {"GROSS.JPG", jpeg, typeid(TJPEGImage)},
        {"lang.jpeg", jpeg, typeid(TJPEGImage)},
        {"Bild.Jpg", jpeg, typeid(TJPEGImage)},
        {"bild.GIF", ReadAll(Corpus("gif/generated/still-16colours.gif")), typeid(TGIFImage)},
        {"symbol.ico", ReadAll(Corpus("ico/generated/icon-24bpp-32x32-with-and-mask.ico")), typeid(TIcon)},
        {"erweitert.wmf", ReadAll(Corpus("emf/generated/gnuplot-lines-text.emf")), typeid(TMetafile)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.data.isEmpty());
        Load(WriteFile(QString::fromUtf8(c.name), c.data));
        EXPECT_TRUE(errors.isEmpty()) << Errors();
        ASSERT_NE(Graphic(), nullptr);
        // typeid of the dereferenced pointer gives the exact class of the object, so a derived
        // class would fail here, unlike with qobject_cast.
        EXPECT_EQ(typeid(*Graphic()), c.type);
        EXPECT_TRUE(form->Image1->isVisible());
    }
}

TEST_F(PictureCommandsTest, FailedLoadsKeepPictureVisibilityAndDrawing)
{
    auto bitmap = TBitmap::Create(4, 3, 24);
    Load(WriteBmp("vorher.bmp", *bitmap));
    const TGraphic* before = Graphic();
    Draw();
    const QRgb drawn = form->PaintBox1->PixelAt(5, 5);
    ASSERT_NE(drawn, Background());

    // A directory with a bitmap's extension gets past the extension check and then fails at
    // opening, with the same message as a missing file.
    QDir(folder.path()).mkdir("ordner.bmp");
    struct Case {
        QString name;
        QString message;
    };
    // The message repeats the extension as typed, so .PNG stays in capitals, and a name without a
    // dot gives "(.)". The six bytes of kurz.bmp end inside the 14-byte BMP file header, hence the
    // read error.
    const Case cases[] = {
        // Unknown extensions fail before the file is opened: it need not exist.
        {Path("bild.png"), QStringLiteral("Unbekannte Bilddateierweiterung (.png)")},
        {Path("ohnePunkt"), QStringLiteral("Unbekannte Bilddateierweiterung (.)")},
        {Path("Bild.PNG"), QStringLiteral("Unbekannte Bilddateierweiterung (.PNG)")},
        {Path("fehlt.bmp"), QStringLiteral("Datei %1 kann nicht geöffnet werden.").arg(Path("fehlt.bmp"))},
        {Path("ordner.bmp"), QStringLiteral("Datei %1 kann nicht geöffnet werden.").arg(Path("ordner.bmp"))},
        {WriteFile("kurz.bmp", "BM0123"), QStringLiteral("Stream-Read-Fehler.")},
        {WriteFile("flach.wmf", ReadAll(Corpus("wmf/generated/nonplaceable-lo-shapes-text-bitmap.wmf"))),
         QStringLiteral("Metadatei ist ungültig.")},
        {WriteFile("falsch.gif", "kein GIF"), QStringLiteral("Invalid GIF signature.")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        errors.clear();
        Load(c.name);
        // Compares the whole list, so a second message for the same failure would be noticed too.
        EXPECT_EQ(errors, QStringList{c.message});
        EXPECT_EQ(Graphic(), before);
        // A cancelled open shows the layer again, but a failed load has to leave it hidden as the
        // drawing left it.
        EXPECT_FALSE(form->Image1->isVisible());
        EXPECT_EQ(form->PaintBox1->PixelAt(5, 5), drawn); // the repaint was skipped
        // The dialog keeps the chosen name even though loading it failed.
        EXPECT_EQ(form->OpenPictureDialog1->FileName(), c.name);
    }
}

TEST_F(PictureCommandsTest, JpegDecodingErrorIsShownOnceAtTheFirstPaintAndThePictureStays)
{
    const QByteArray broken = BrokenProgressiveJpeg();
    ASSERT_FALSE(broken.isEmpty());
    Load(WriteFile("kaputt.jpg", broken));
    ASSERT_NE(qobject_cast<TJPEGImage*>(Graphic()), nullptr);
    form->repaint();
    // The load itself raised no error. It comes with the painting, so the test lets events run
    // until the message arrives.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !errors.isEmpty(); }));
    // Another repaint and a cancelled open, which shows the layer again, give the broken picture
    // further chances to report. The short wait lets a late second message arrive before the count
    // is checked.
    form->Image1->repaint();
    Load(std::nullopt);
    QTest::qWait(50);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].startsWith(QStringLiteral("JPEG-Fehler #"))) << Errors();
    EXPECT_NE(qobject_cast<TJPEGImage*>(Graphic()), nullptr);
}

TEST_F(PictureCommandsTest, SaveAppendsBmpAlwaysAndReplacesWithoutAQuestion)
{
    Draw();
    const QString old = WriteFile("alt.bmp", "unverändert");
    WriteFile("Ersetzt.bmp", "wird ersetzt");
    struct Case {
        const char* typed;
        const char* written;
    };
    // The suffix is added even if the typed name already ends in .bmp. "alt.bmp" therefore writes
    // alt.bmp.bmp and leaves alt.bmp alone, while "Ersetzt" meets the existing Ersetzt.bmp and
    // replaces it.
    const Case cases[] = {
        {"Bild1", "Bild1.bmp"},
        {"Bild1.bmp", "Bild1.bmp.bmp"},
        {"alt.bmp", "alt.bmp.bmp"},
        {"Ersetzt", "Ersetzt.bmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        Save(Path(QString::fromUtf8(c.typed)));
        EXPECT_TRUE(errors.isEmpty()) << Errors();
        const BmpBitmap saved = DecodeFile(Path(QString::fromUtf8(c.written)));
        EXPECT_EQ(saved.width, 552);
        EXPECT_EQ(saved.height, 516);
    }
    EXPECT_EQ(ReadAll(old), QByteArray("unverändert"));
    EXPECT_FALSE(QFile::exists(Path("Bild1.bmp.bmp.bmp")));
}

TEST_F(PictureCommandsTest, SaveWritesWhatTheAreaShowsInTheDisplaysFormat)
{
    Draw();
    // Taken before the save, so that it shows the drawing itself and not the snapshot the save
    // puts over it.
    const QImage shown = form->ShownDrawingArea();
    Save(Path("Bild1"));
    ASSERT_TRUE(errors.isEmpty()) << Errors();
    EXPECT_TRUE(visibleDuringSave);
    auto* bitmap = qobject_cast<TBitmap*>(Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->BitsPerPixel(), TBitmap::DisplayBitsPerPixel());

    const BmpBitmap saved = DecodeFile(Path("Bild1.bmp"));
    ASSERT_EQ(saved.width, 552);
    ASSERT_EQ(saved.height, 516);
    EXPECT_EQ(saved.bitsPerPixel, TBitmap::DisplayBitsPerPixel());
    // Counts the differences over 552 x 516 = 284832 pixels, so a fault gives one failure with a
    // number instead of one per pixel. PixelRgb is made opaque with 0xFF000000 to match the QRgb
    // of the shown image.
    int differing = 0;
    for (int y = 0; y < 516; ++y)
        for (int x = 0; x < 552; ++x)
            differing += (0xFF000000u | saved.PixelRgb(x, y)) != shown.pixel(x, y);
    EXPECT_EQ(differing, 0);
    // The drawing reaches (5, 5) while (4, 4) still belongs to the frame, so the snapshot contains
    // both.
    EXPECT_NE(shown.pixel(5, 5), Background());
    EXPECT_EQ(shown.pixel(4, 4), Background());
    // The layer now shows the snapshot over the drawing.
    EXPECT_TRUE(form->Image1->isVisible());
    EXPECT_EQ(form->ShownDrawingArea(), shown);
}

// On a 16-bit display and on an 8-bit grey one the saved bitmap holds what
// the screen shows: the channels cut to 5-6-5 bits (C0C0C0 shows as
// 24/48/24), or the grey level as the index into a table of the display's
// 256 greys.
TEST_F(PictureCommandsTest, SaveOnFewerBitsHoldsWhatTheScreenShows)
{
    // The display format is shared beyond this test. The destructor resets it even when an ASSERT
    // leaves the test early, so later tests don't run with 16 or 8 bits.
    struct Restore {
        ~Restore()
        {
            SetDisplayImageFormat(QImage::Format_Invalid);
            TBitmap::SetDisplayFormat(0, {});
        }
    } restore;
    std::vector<BmpRgb> greys(256);
    // The same level goes into red, green and blue: 192 gives C0C0C0. An index into this table is
    // therefore the grey level itself.
    for (std::uint32_t i = 0; i < 256; ++i)
        greys[i] = i << 16 | i << 8 | i;
    Draw();
    // Read before the display format is changed, so it holds the full colour from which the
    // expected 16-bit and grey values are worked out.
    const QRgb drawn = form->PaintBox1->PixelAt(5, 5);
    ASSERT_NE(drawn, Background());

    SetDisplayImageFormat(QImage::Format_RGB16);
    TBitmap::SetDisplayFormat(16, {});
    Save(Path("Bild16"));
    ASSERT_TRUE(errors.isEmpty()) << Errors();
    const BmpBitmap rgb16 = DecodeFile(Path("Bild16.bmp"));
    ASSERT_EQ(rgb16.bitsPerPixel, 16);
    // Two bytes per pixel, the low byte first.
    const auto raw = [](const BmpBitmap& b, int x, int y) {
        return b.Row(y)[2 * x] | b.Row(y)[2 * x + 1] << 8;
    };
    // C0 is 192, and 192 >> 3 = 24 for five bits, 192 >> 2 = 48 for six. Put together the pixel is
    // C618.
    EXPECT_EQ(raw(rgb16, 4, 4), 24 << 11 | 48 << 5 | 24); // the frame's C0C0C0
    EXPECT_EQ(raw(rgb16, 5, 5), qRed(drawn) >> 3 << 11 | qGreen(drawn) >> 2 << 5 | qBlue(drawn) >> 3);

    // A new display bitmap: the layer's picture is replaced by a load first.
    Load(Path("Bild16.bmp"));
    // A save reuses the bitmap it finds, with that bitmap's format. Only without a graphic does it
    // create one in the display's new 8-bit format.
    form->Image1->Picture().SetGraphic(nullptr);
    SetDisplayImageFormat(QImage::Format_Grayscale8);
    TBitmap::SetDisplayFormat(8, greys);
    Draw();
    Save(Path("Bild8"));
    ASSERT_TRUE(errors.isEmpty()) << Errors();
    const BmpBitmap grey = DecodeFile(Path("Bild8.bmp"));
    ASSERT_EQ(grey.bitsPerPixel, 8);
    EXPECT_EQ(grey.colorTable, greys);
    // Lets Qt convert a single pixel, so the expected level follows the same weighting of the
    // channels as Qt's own grey images.
    const auto shownGrey = [](QRgb colour) {
        QImage one(1, 1, QImage::Format_RGB32);
        one.setPixel(0, 0, colour);
        return int(one.convertToFormat(QImage::Format_Grayscale8).constScanLine(0)[0]);
    };
    EXPECT_EQ(grey.Row(4)[4], 192);
    EXPECT_EQ(grey.Row(5)[5], shownGrey(drawn));
    // The middle of the area. On the grey display the three channels are equal, so red alone gives
    // the level.
    EXPECT_EQ(grey.Row(258)[276], QColor(form->ShownDrawingArea().pixel(276, 258)).red());
}

TEST_F(PictureCommandsTest, CancelledSaveStillTakesTheSnapshotAndShowsIt)
{
    // At start the empty layer lets the cleared area show: the snapshot holds
    // the frame's colour, not the white of the new bitmap.
    Save(std::nullopt);
    EXPECT_EQ(saveRuns, 1);
    EXPECT_TRUE(errors.isEmpty()) << Errors();
    auto* bitmap = qobject_cast<TBitmap*>(Graphic());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(QSize(bitmap->Width(), bitmap->Height()), QSize(552, 516));
    EXPECT_EQ(bitmap->ToImage().pixel(100, 100), Background());
    EXPECT_TRUE(form->Image1->isVisible());
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files), QStringList());

    Draw();
    const QRgb drawn = form->PaintBox1->PixelAt(5, 5);
    Save(std::nullopt);
    // Tests hold on to this pointer across saves; a second snapshot changes the bitmap's pixels,
    // not the object.
    EXPECT_EQ(bitmap, qobject_cast<TBitmap*>(Graphic())); // the same bitmap, reused
    EXPECT_EQ(bitmap->ToImage().pixel(5, 5), drawn);
    EXPECT_TRUE(form->Image1->isVisible());
}

TEST_F(PictureCommandsTest, SaveDialogOffersTheNameTypedBefore)
{
    Save(Path("Bild1"));
    Save(std::nullopt);
    Save(Path("Bild2.bmp"));
    // The second and third runs both offer "Bild1": the cancel in between changes nothing, and the
    // name is kept as typed, without the .bmp added for the file.
    EXPECT_EQ(offeredSave, (QStringList{
                               QString(),
                               Path("Bild1"),
                               Path("Bild1"),
                           }));
    Save(std::nullopt);
    EXPECT_EQ(offeredSave.last(), Path("Bild2.bmp"));
    EXPECT_TRUE(errors.isEmpty()) << Errors();
}

TEST_F(PictureCommandsTest, AfterAnOtherGraphicEverySaveFailsBeforeTheDialogUntilABmpIsLoaded)
{
    const QString files[] = {
        WriteFile("bild.gif", ReadAll(Corpus("gif/generated/still-16colours.gif"))),
        WriteFile("bild.jpg", ReadAll(Corpus("jpeg/generated/baseline-420-141x93.jpg"))),
        WriteFile("bild.ico", ReadAll(Corpus("ico/generated/icon-24bpp-32x32-with-and-mask.ico"))),
        WriteFile("bild.wmf", ReadAll(Corpus("wmf/generated/lo-shapes-text-bitmap.wmf"))),
        WriteFile("bild.emf", ReadAll(Corpus("emf/generated/gnuplot-lines-text.emf"))),
    };
    for (const QString& file : files) {
        SCOPED_TRACE(file.toStdString());
        errors.clear();
        Load(file);
        ASSERT_TRUE(errors.isEmpty()) << Errors();
        TGraphic* loaded = Graphic();
        Draw();
        const QRgb drawn = form->PaintBox1->PixelAt(5, 5);
        // The second attempt shows that the first failure didn't replace the graphic with a bitmap
        // and so let a later save through.
        for (int attempt = 0; attempt < 2; ++attempt) {
            Save(Path("nie"));
            // Taking the message out also empties the list for the next attempt.
            EXPECT_EQ(errors.takeFirst(), kNotABitmap);
            EXPECT_EQ(saveRuns, 0);
            EXPECT_EQ(Graphic(), loaded);
            EXPECT_FALSE(form->Image1->isVisible()); // nothing shown
            EXPECT_EQ(form->PaintBox1->PixelAt(5, 5), drawn);
        }
        // The dialog never ran, so both "nie" answers are still queued. Left there, the final save
        // would take one of them instead of "geht".
        saveAnswers.clear();
    }
    Load(WriteBmp("wieder.bmp", *TBitmap::Create(9, 9, 24)));
    Save(Path("geht"));
    EXPECT_TRUE(errors.isEmpty()) << Errors();
    EXPECT_EQ(saveRuns, 1);
    EXPECT_TRUE(QFile::exists(Path("geht.bmp")));
    EXPECT_FALSE(QFile::exists(Path("nie.bmp")));
}

TEST_F(PictureCommandsTest, LoadedBitmapKeepsItsSizeAndFormatAndTakesTheTopLeftOfTheArea)
{
    // 100 x 80 at 8 bits with its own colour table.
    Load(WriteBmp("klein.bmp", *TBitmap::Create(100, 80, 8)));
    ASSERT_TRUE(errors.isEmpty()) << Errors();
    Draw();
    const QImage shown = form->ShownDrawingArea();
    Save(Path("klein2"));
    ASSERT_TRUE(errors.isEmpty()) << Errors();

    const BmpBitmap saved = DecodeFile(Path("klein2.bmp"));
    ASSERT_EQ(saved.width, 100);
    ASSERT_EQ(saved.height, 80);
    EXPECT_EQ(saved.bitsPerPixel, 8);
    const BmpBitmap reference = MakeBmpBitmap(100, 80, 8);
    EXPECT_EQ(saved.colorTable, reference.colorTable);
    // The first drawn pixel, the picture's last pixel (99, 79), its middle, and a corner that
    // shows the frame.
    for (const QPoint p : {QPoint(5, 5), QPoint(99, 79), QPoint(50, 40), QPoint(0, 0)}) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        // With only 256 table colours the saved pixel can't match the screen exactly. The shown
        // colour, without its alpha byte, is mapped to the nearest table entry, and that entry is
        // expected.
        const BmpRgb expected =
            saved.colorTable[static_cast<std::size_t>(saved.NearestColorIndex(shown.pixel(p) & 0xFFFFFFu))];
        EXPECT_EQ(saved.PixelRgb(p.x(), p.y()), expected);
    }
    // The layer shows the 100 x 80 picture, the frame's colour beside it.
    const QImage after = form->ShownDrawingArea();
    // Column 100 and row 80 are the first ones outside a picture of 100 x 80.
    EXPECT_EQ(after.pixel(100, 40), Background());
    EXPECT_EQ(after.pixel(50, 80), Background());
}

TEST_F(PictureCommandsTest, TrueColourBmpKeepsItsFormatAndExactPixels)
{
    // With 101 pixels of three bytes a row has 303 bytes, which BMP pads to 304, so the comparison
    // also covers rows with padding.
    Load(WriteBmp("bunt.bmp", *TBitmap::Create(101, 80, 24)));
    Draw();
    const QImage shown = form->ShownDrawingArea();
    Save(Path("bunt2"));
    const BmpBitmap saved = DecodeFile(Path("bunt2.bmp"));
    ASSERT_EQ(saved.width, 101);
    ASSERT_EQ(saved.height, 80);
    EXPECT_EQ(saved.bitsPerPixel, 24);
    int differing = 0;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 101; ++x)
            differing += (0xFF000000u | saved.PixelRgb(x, y)) != shown.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(PictureCommandsTest, SaveAfterAResizeKeepsTheFirstSize)
{
    // From a larger area the file holds the area's top-left part.
    Draw();
    Save(Path("erst"));
    form->showMaximized();
    // The window system resizes the window asynchronously, so the new size has to be awaited
    // before drawing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PaintBox1->size() != QSize(552, 516); }));
    const QSize maximised = form->PaintBox1->size();
    ASSERT_GT(maximised.width(), 552);
    ASSERT_GT(maximised.height(), 516);
    // Another value than in the first drawing, so a snapshot left over from the first save would
    // not match.
    Draw(QStringLiteral("3"));
    const QImage larger = form->ShownDrawingArea();
    Save(Path("zweit"));
    ASSERT_TRUE(errors.isEmpty()) << Errors();
    const BmpBitmap second = DecodeFile(Path("zweit.bmp"));
    ASSERT_EQ(QSize(second.width, second.height), QSize(552, 516));
    int differing = 0;
    for (int y = 0; y < 516; ++y)
        for (int x = 0; x < 552; ++x)
            differing += (0xFF000000u | second.PixelRgb(x, y)) != larger.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST_F(PictureCommandsTest, SaveFromASmallerAreaKeepsTheEarlierPixelsBeyondIt)
{
    form->showMaximized();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PaintBox1->size() != QSize(552, 516); }));
    const QSize maximised = form->PaintBox1->size();
    Draw();
    Save(Path("gross"));
    // Taken before the second save, which overwrites the top-left part of the same bitmap.
    const QImage first = qobject_cast<TBitmap*>(Graphic())->ToImage();
    ASSERT_EQ(first.size(), maximised);

    form->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->PaintBox1->size() == QSize(552, 516); }));
    Draw(QStringLiteral("3"));
    const QImage smaller = form->ShownDrawingArea();
    Save(Path("klein"));
    ASSERT_TRUE(errors.isEmpty()) << Errors();
    const BmpBitmap second = DecodeFile(Path("klein.bmp"));
    ASSERT_EQ(QSize(second.width, second.height), maximised);
    int differing = 0;
    for (int y = 0; y < second.height; ++y)
        for (int x = 0; x < second.width; ++x) {
            // Inside 552 x 516 the new drawing counts, beyond it the first snapshot: (551, 515)
            // comes from smaller, (552, 0) from first.
            const QRgb expected = x < 552 && y < 516 ? smaller.pixel(x, y) : first.pixel(x, y);
            differing += (0xFF000000u | second.PixelRgb(x, y)) != expected;
        }
    EXPECT_EQ(differing, 0);
}

} // namespace
