/*
 * Checks the open and save picture dialogs on three levels. QtNameFilters is called as a plain
 * function, CreateDialog gives a Qt dialog whose settings are inspected without running it, and
 * Execute runs the dialog modally while a timer plays the user. The file name kept in the dialog
 * object links the openings: a confirmed name replaces it and is offered next time, while a
 * cancelled or refused one leaves it as it was. The last test puts a hook in place of the window.
 */
#include "dialogs/picturedialog.h"

#include "dialogs/picturepreview.h"
#include "pictures/gifimage.h"
#include "pictures/picture.h"
#include "support/picture_builders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <QComboBox>
#include <QLineEdit>

#include <gtest/gtest.h>

namespace {

// Finds the type list by the object name Qt gives it in its own, non-native dialog. If there is no
// such child the result is an empty list, so the comparison in the caller fails.
QStringList ShownFilterTexts(QFileDialog& dialog)
{
    QStringList texts;
    if (auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count(); ++i)
            texts << combo->itemText(i);
    return texts;
}

// Descriptions and patterns alternate, separated by bars; semicolons separate the patterns within
// one pair.
const QString kOpenFilter =
    QStringLiteral("Alle Dateien (*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg)|*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg|"
                   "Bitmaps (*.bmp)|*.bmp|Symbole (*.ico)|*.ico|Erweiterte Metadateien (*.emf)|*.emf|"
                   "Metadateien (*.wmf)|*.wmf|GIF-Bilder|*.gif|JPG-Bilder|*.jpg");
const QString kSaveFilter = QStringLiteral("Bitmaps (*.bmp) |*.bmp");

TEST(PictureDialog, FiltersBecomeQtNameFiltersPairByPair)
{
    // Each pair becomes its description followed by the patterns in parentheses, with blanks for
    // the semicolons: "GIF-Bilder|*.gif" turns into "GIF-Bilder (*.gif)". A description that
    // already lists its patterns therefore shows them twice.
    EXPECT_EQ(
        QtNameFilters(kOpenFilter),
        (QStringList{
            "Alle Dateien (*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg) (*.bmp *.ico *.emf *.wmf *.gif *.jpg)",
            "Bitmaps (*.bmp) (*.bmp)", "Symbole (*.ico) (*.ico)", "Erweiterte Metadateien (*.emf) (*.emf)",
            "Metadateien (*.wmf) (*.wmf)", "GIF-Bilder (*.gif)", "JPG-Bilder (*.jpg)"}));
    // The save pair keeps the blank that ends its description.
    EXPECT_EQ(QtNameFilters(kSaveFilter), QStringList{"Bitmaps (*.bmp)  (*.bmp)"});
    EXPECT_EQ(QtNameFilters(QString()), QStringList());
    // Text without a bar has no pattern to go with it, so it makes no pair and gives no filter.
    EXPECT_EQ(QtNameFilters(QStringLiteral("Nur Text")), QStringList());
}

class PictureDialogTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(folder.isValid()); }
    QString Path(const QString& name) const { return QDir(folder.path()).filePath(name); }

    // Runs Execute with the real dialog; `act` is applied to the dialog once
    // it is open. A dialog still open a while later is cancelled and the test
    // fails, so that a dialog that ignored the action cannot hang the tests.
    bool ExecuteWith(TPictureDialog& dialog, const std::function<void(QFileDialog&)>& act)
    {
        // -1 means that the action has not run yet; from 0 on it counts the ticks since then.
        int ticksSinceAct = -1;
        QTimer timer;
        timer.setInterval(10);
        // Execute blocks in the dialog's own event loop, so the action has to come from a timer
        // started beforehand. Ticks before the dialog is open find no modal file dialog and do
        // nothing.
        QObject::connect(&timer, &QTimer::timeout, [&] {
            auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!open)
                return;
            if (ticksSinceAct < 0) {
                ticksSinceAct = 0;
                act(*open);
            } else if (++ticksSinceAct == 300) {
                // Reached after 300 ticks of 10 ms, about three seconds. The test for equality,
                // not for a minimum, reports the failure once. The reject makes Execute return.
                ADD_FAILURE() << "the dialog stayed open";
                open->reject();
            }
        });
        timer.start();
        const bool result = dialog.Execute();
        // Still -1 if Execute returned without the timer having met an open dialog, in which case
        // the action was not tried at all.
        EXPECT_GE(ticksSinceAct, 0);
        return result;
    }
    // Confirms `path` as a user does: typed into the name field, then OK.
    static void Confirm(QFileDialog& open, const QString& path)
    {
        if (auto* name = open.findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            name->setText(path);
        // accept is protected in QFileDialog, so it is called by name through the meta-object,
        // which does not check access.
        QMetaObject::invokeMethod(&open, "accept");
    }

    QTemporaryDir folder;
};

TEST_F(PictureDialogTest, OpenDialogSettings)
{
    TOpenPictureDialog dialog;
    dialog.SetFilter(kOpenFilter);
    // CreateDialog hands over ownership; the null argument means no parent that would delete the
    // dialog.
    std::unique_ptr<QFileDialog> shown(dialog.CreateDialog(nullptr));
    EXPECT_TRUE(shown->testOption(QFileDialog::DontUseNativeDialog));
    EXPECT_TRUE(shown->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(shown->fileMode(), QFileDialog::AnyFile); // no existence check
    EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptOpen);
    // With no default suffix Qt leaves a typed name without an extension as it is.
    EXPECT_EQ(shown->defaultSuffix(), QString());
    // The user sees the program's descriptions; the first pair is selected.
    EXPECT_EQ(ShownFilterTexts(*shown),
              (QStringList{"Alle Dateien (*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg)", "Bitmaps (*.bmp)",
                           "Symbole (*.ico)", "Erweiterte Metadateien (*.emf)", "Metadateien (*.wmf)",
                           "GIF-Bilder", "JPG-Bilder"}));
    EXPECT_EQ(shown->selectedNameFilter(),
              QStringLiteral("Alle Dateien (*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg)"));

    TPicturePreview* preview = TPictureDialog::PreviewOf(shown.get());
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->LabelText(), QStringLiteral("Bild:"));
    // No name has been chosen yet, so the label carries no size and the preview cannot be opened.
    EXPECT_FALSE(preview->PreviewEnabled());
}

TEST_F(PictureDialogTest, SaveDialogIndexBeyondItsOnlyPairSelectsThatPair)
{
    TSavePictureDialog dialog;
    dialog.SetFilter(kSaveFilter);
    // The filter has one pair, so index 2 points past it. The dialog must still open with a valid
    // selection.
    dialog.SetFilterIndex(2);
    std::unique_ptr<QFileDialog> shown(dialog.CreateDialog(nullptr));
    EXPECT_EQ(shown->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_TRUE(shown->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(shown->defaultSuffix(), QString());
    // Qt shows descriptions without their outer blanks.
    EXPECT_EQ(ShownFilterTexts(*shown), QStringList{"Bitmaps (*.bmp)"});
    EXPECT_EQ(shown->selectedNameFilter(), QStringLiteral("Bitmaps (*.bmp)"));
}

TEST_F(PictureDialogTest, ConfirmedNameIsKeptAndOfferedAgainCancelKeepsIt)
{
    TSavePictureDialog dialog;
    dialog.SetFilter(kSaveFilter);
    QDir::setCurrent(folder.path());
    const QString typed = Path(QStringLiteral("Bild1")); // does not exist, no extension added
    ASSERT_TRUE(ExecuteWith(dialog, [&](QFileDialog& open) { Confirm(open, typed); }));
    EXPECT_EQ(dialog.FileName(), typed);

    std::unique_ptr<QFileDialog> again(dialog.CreateDialog(nullptr));
    // A newly built dialog preselects the stored name, although no such file exists.
    EXPECT_EQ(again->selectedFiles().value(0), typed);

    EXPECT_FALSE(ExecuteWith(dialog, [](QFileDialog& open) { open.reject(); }));
    EXPECT_EQ(dialog.FileName(), typed);
}

// The name is taken from a buffer of 260 characters, the last for the
// terminating zero: a longer full path counts as cancelled, without a message.
TEST_F(PictureDialogTest, NameLongerThanTheBufferCountsAsCancelled)
{
    TSavePictureDialog dialog;
    dialog.SetFilter(kSaveFilter);
    const QString before = Path(QStringLiteral("Bild1"));
    dialog.SetFileName(before);
    const QString folderPrefix = folder.path() + u'/';
    // 260 is the first length that no longer fits, since 259 characters and the zero fill the
    // buffer.
    for (const int length : {260, 300, 1000}) {
        SCOPED_TRACE(length);
        // The folder's part is subtracted so that the full path, not the bare name, has the wanted
        // length. With a prefix of 21 characters, 239 letters make 260.
        const QString name = folderPrefix + QString(length - folderPrefix.size(), u'a');
        EXPECT_FALSE(ExecuteWith(dialog, [&](QFileDialog& open) { Confirm(open, name); }));
        EXPECT_EQ(dialog.FileName(), before);
        // A message box left open would show up here as the active modal widget.
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    }
    // The other side of the limit: 259 characters still fit and the name is taken.
    const QString longest = folderPrefix + QString(259 - folderPrefix.size(), u'b');
    EXPECT_TRUE(ExecuteWith(dialog, [&](QFileDialog& open) { Confirm(open, longest); }));
    EXPECT_EQ(dialog.FileName(), longest);
}

TEST_F(PictureDialogTest, ExistingFileIsTakenWithoutAQuestion)
{
    const QString existing = Path(QStringLiteral("alt.bmp"));
    QFile file(existing);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    TSavePictureDialog dialog;
    dialog.SetFilter(kSaveFilter);
    ASSERT_TRUE(ExecuteWith(dialog, [&](QFileDialog& open) { Confirm(open, existing); }));
    EXPECT_EQ(dialog.FileName(), existing);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

TEST_F(PictureDialogTest, PreviewFollowsTheNameAndIsEmptiedAtEachOpening)
{
    // The table of formats is shared by the whole process and another test may have added the
    // entry already, so it is registered just when absent.
    bool hasGif = false;
    for (const FileFormat& format : FileFormats())
        hasGif = hasGif || format.extension == "gif";
    if (!hasGif)
        RegisterFileFormat("gif", "GIF Image", [] { return std::make_unique<TGIFImage>(); });
    GifSpec spec;
    spec.width = 5;
    spec.height = 2;
    spec.globalPalette = {qRgb(255, 0, 0), qRgb(0, 0, 255)};
    GifFrameSpec frame;
    frame.width = 5;
    frame.height = 2;
    // One palette index per pixel, row by row: 5 x 2 = 10. Unequal sides let the label check tell
    // width from height.
    frame.indices = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    spec.frames.push_back(frame);
    const Bytes gif = BuildGif(spec);
    const QString path = Path(QStringLiteral("vorschau.gif"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(reinterpret_cast<const char*>(gif.data()), static_cast<qint64>(gif.size()));
    // Closing writes out what QFile still buffers, so that the preview finds the complete picture.
    file.close();

    TOpenPictureDialog dialog;
    std::unique_ptr<QFileDialog> shown(dialog.CreateDialog(nullptr));
    // The bare names typed below are looked up in this folder.
    shown->setDirectory(folder.path());
    // Shown without Execute, so the test keeps control and can type. The window must be active
    // before the name field can take the focus.
    shown->show();
    shown->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(shown.get()));
    TPicturePreview* preview = TPictureDialog::PreviewOf(shown.get());
    auto* name = shown->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    // A typed name previews once it names an existing file.
    name->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return name->hasFocus(); }));
    QTest::keyClicks(name, QStringLiteral("vorschau.gif"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return preview->LabelText() == QStringLiteral("Bild: (5x2)"); }));
    EXPECT_TRUE(preview->PreviewEnabled());
    // A missing name and a folder empty it again.
    QDir(folder.path()).mkdir(QStringLiteral("ordner"));
    for (const QString& typed : {QStringLiteral("fehlt.gif"), QStringLiteral("ordner")}) {
        SCOPED_TRACE(typed.toStdString());
        // Each pass starts from a filled preview, so that the empty one is a real change and not
        // left over from the pass before.
        name->setText(QStringLiteral("vorschau.gif"));
        ASSERT_TRUE(QTest::qWaitFor([&] { return preview->PreviewEnabled(); }));
        // Typing replaces a selection; without it the keys would be added to the old name.
        name->selectAll();
        QTest::keyClicks(name, typed);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !preview->PreviewEnabled(); }));
        EXPECT_EQ(preview->LabelText().toStdString(), "Bild:")
            << name->text().toStdString() << " in " << shown->directory().path().toStdString();
    }

    // The next opening offers the confirmed name with an empty preview.
    dialog.SetFileName(path);
    // The file exists and could be read, so an empty preview here shows that building the dialog
    // does not load it.
    std::unique_ptr<QFileDialog> again(dialog.CreateDialog(nullptr));
    EXPECT_EQ(TPictureDialog::PreviewOf(again.get())->LabelText(), QStringLiteral("Bild:"));
    EXPECT_EQ(TPictureDialog::PreviewOf(again.get())->Picture().Graphic(), nullptr);
}

TEST_F(PictureDialogTest, HookStandsInForTheDialog)
{
    TOpenPictureDialog dialog;
    // A value the dialog would not offer, so that the empty name checked below proves the hook
    // ran.
    QString offered = QStringLiteral("unset");
    // A returned name counts as confirmed: Execute gives true and stores it.
    dialog.SetExecuteHook([&](TPictureDialog& d) -> std::optional<QString> {
        offered = d.FileName();
        return QStringLiteral("/tmp/x.bmp");
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(offered, QString());
    EXPECT_EQ(dialog.FileName(), QStringLiteral("/tmp/x.bmp"));
    // Replaces the first hook. It sees the name stored by the first run, and returning nothing
    // counts as cancelling, so that name stays.
    dialog.SetExecuteHook([&](TPictureDialog& d) -> std::optional<QString> {
        offered = d.FileName();
        return std::nullopt;
    });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(offered, QStringLiteral("/tmp/x.bmp"));
    EXPECT_EQ(dialog.FileName(), QStringLiteral("/tmp/x.bmp"));
}

} // namespace
