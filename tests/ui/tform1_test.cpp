/*
 * Drives the main window with real clicks, keys and timers and checks what the user sees together
 * with what a drawing leaves behind in the registers and pixels. The fixture builds a fresh
 * application and form in a temporary current directory, with a comma as decimal separator and
 * error boxes collected in lists. Tests open the window maximised or at design size, enter texts,
 * click, then read back. A drawing runs inside the click that starts it, so a test that must act
 * in the middle queues a timer first, which the drawing's own event pump then fires.
 */
#include "ui/tform1.h"

#include "ui/tform1_layout.h"

#include "engine/examples.h"
#include "engine/real48.h"
#include "widgets/application.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/groupbox.h"
#include "widgets/image.h"
#include "widgets/paintbox.h"
#include "widgets/panel.h"
#include "widgets/screen_color.h"
#include "widgets/speedbutton.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QImage>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace Form1Layout;

// The design client size and its drawing area (552 x 516).
const QSize kDesignClient(kWindow.width, kWindow.height);
// The drawing area is what the tool bar, the settings panel and the frame leave over: 792 - 236 -
// 4 = 552 wide and 566 - 33 - 17 = 516 high.
const QSize kDesignArea(AreaWidth(kWindow.width), AreaHeight(kWindow.height));
// The last row a drawing on the design area does: its height less 5, plus one.
const int kLastRowDone = kDesignArea.height() - 4;

// In the order of Edit1 to Edit6: real from, real to, imaginary from, imaginary to, the iteration
// value (register Depth) and the steps per pixel (register ColorDepth). They are written with a
// comma because the fixture sets that separator.
const std::array<const char*, 6> kDefaults{"-2,02", "1,02", "-1,5", "1,5", "75000", "255"};

// The size is passed along because a string_view need not end in a zero byte.
QString Utf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Registers hold six-byte reals. They are widened first and then turned into a double, so that
// tests can compare them with a tolerance such as 1e-9 instead of bit by bit.
double ToDouble(const Real48& value)
{
    return extended::ToDouble(LoadReal48(value));
}

// Gives a test its own application, form and working directory. SetUp creates the form but does
// not open it, so a test can still change the separator, the pump interval or the folder's
// contents before Start, StartNormal or Run shows the window.
class Form1Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test runs against
        // a form that was never created.
        ASSERT_TRUE(folder.isValid());
        previousDir = QDir::currentPath();
        // The directory is changed before the window opens, because opening it creates the picture
        // folder BILDER in the current directory.
        QDir::setCurrent(folder.path());
        app = std::make_unique<TApplication>();
        app->SetDecimalSeparator(',');
        // Takes the place of the modal box, which would wait for an answer in the middle of a
        // test. The two lists grow together, so the same index gives the caption and the text of
        // one error.
        app->SetErrorBoxHook([this](const QString& caption, const QString& text) {
            errorCaptions << caption;
            errors << text;
        });
        form = app->CreateForm<TForm1>();
    }
    void TearDown() override
    {
        // The application goes first, by hand: members are destroyed in reverse order, so the
        // error lists its hook writes to would otherwise be gone before it. The old directory is
        // restored before the destructor of folder removes the temporary one.
        app.reset();
        QDir::setCurrent(previousDir);
    }

    // Opens the window as the program does: maximised, then first activation.
    void Start()
    {
        // This is the form's own Show, which opens the window maximised. StartNormal calls the
        // lower-case show of QWidget instead, and that one keeps the design size.
        form->Show();
        Activate();
    }
    // Opens the window at its design size: the drawing area is 552 x 516 (kDesignArea).
    void StartNormal()
    {
        form->show();
        Activate();
        ASSERT_EQ(form->size(), kDesignClient);
    }
    // Activation comes from the window system some time after the request, so the helper waits for
    // it. The first activation belongs to the start of the window; a later one leaves the user's
    // entries alone, as ActivatingAgainKeepsWhatTheUserEntered checks.
    void Activate()
    {
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
    }

    // Index i holds the text of Edit i + 1, the same order as kDefaults and the texts of an
    // Example.
    std::array<QString, 6> Fields() const
    {
        return {form->Edit1->text(), form->Edit2->text(), form->Edit3->text(),
                form->Edit4->text(), form->Edit5->text(), form->Edit6->text()};
    }
    void ExpectFields(const std::array<const char*, 6>& expected) const
    {
        const auto fields = Fields();
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(fields[i], QString::fromUtf8(expected[i])) << "field " << i + 1;
    }
    // Compares with an entry of the example table after putting the wanted separator into its
    // texts. With '.', for instance, the third text of "Spiralnebel 3" is expected as "-0.04719".
    void ExpectFields(const Example& example, char separator = ',') const
    {
        const auto fields = Fields();
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(fields[i], Utf8(WithSeparator(example.texts[i], separator))) << "field " << i + 1;
    }

    QTemporaryDir folder;
    QString previousDir;
    std::unique_ptr<TApplication> app;
    // Created through the application and not deleted here. The pointer is dead once app is reset
    // or Run has returned, since Run destroys the forms after its loop.
    TForm1* form = nullptr;
    QStringList errors;
    QStringList errorCaptions;
};

// The shared layout holds the window's design numbers.
TEST(Form1Layout, HoldsTheDesignNumbers)
{
    // These conditions are checked while compiling, so a changed design number stops the build.
    // SUCCEED merely gives the test something to report at run time.
    static_assert(kWindow.width == 792 && kWindow.height == 566);
    static_assert(kToolBarHeight == 33 && kSettingsWidth == 236);
    static_assert(AreaWidth(792) == 552 && AreaHeight(566) == 516);
    static_assert(kDrawButton.left == 44 && kDrawButton.top == 370 && kDrawButton.width == 153);
    // 762 + 30 = 792, the design width. The button keeps its distance to the right edge, so in a
    // wider window its left position is the panel width less 30.
    static_assert(kExitButton.left == 762 && kExitButtonFromRight == 30);
    static_assert(kFieldTops[0] == 34 && kFieldTops[5] == 152 && kLabelRight + 7 == kFieldLeft);
    SUCCEED();
}

TEST_F(Form1Test, StartState)
{
    Start();
    EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Kelmaro für Windows 1.00 (Apfelmänchen)"));
    ExpectFields(kDefaults);

    ASSERT_EQ(form->ComboBox1->count(), 14);
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ(form->ComboBox1->itemText(i), Utf8(Examples()[static_cast<std::size_t>(i)].name));
    // No example is chosen at the start, although the fields are already filled: the index is -1
    // and the edit part is blank.
    EXPECT_EQ(form->ComboBox1->currentText(), QString());
    EXPECT_EQ(form->ComboBox1->currentIndex(), -1);

    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_FALSE(form->RadioButton2->isChecked());
    EXPECT_EQ(QApplication::focusWidget(), form->Edit1);
    EXPECT_EQ(form->Edit1->selectedText(), QStringLiteral("-2,02"));

    // A maximised window is as large as the screen allows, so the expected places are worked out
    // from the form's present size instead of fixed numbers.
    EXPECT_EQ(form->Panel1->geometry(), QRect(0, 0, form->width(), kToolBarHeight));
    EXPECT_EQ(form->SpeedButton3->geometry(),
              QRect(form->Panel1->width() - kExitButtonFromRight, kExitButton.top, 25, 25));
    EXPECT_EQ(form->GroupBox1->geometry(), QRect(form->width() - kSettingsWidth, kToolBarHeight,
                                                 kSettingsWidth, form->height() - kToolBarHeight));
    EXPECT_EQ(form->GroupBox2->geometry(),
              QRect(0, kToolBarHeight, form->width() - kSettingsWidth, form->height() - kToolBarHeight));
    // Inside the frame, 2 pixels are lost on the left, right and bottom and 15 at the top, hence
    // width less 4 and height less 17. Paint box and image share this rectangle, which is why a
    // draw command has to hide the image.
    const QRect inner(2, 15, form->GroupBox2->width() - 4, form->GroupBox2->height() - 17);
    EXPECT_EQ(form->PaintBox1->geometry(), inner);
    EXPECT_EQ(form->Image1->geometry(), inner);
    EXPECT_TRUE(form->Image1->isVisible());
    // The image is visible from the start but holds no graphic yet.
    EXPECT_EQ(form->Image1->Picture().Graphic(), nullptr);

    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("BILDER"))).isDir());
    EXPECT_EQ(QString::fromStdString(form->StartDir()), QDir::currentPath());
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(Form1Test, ControlsCaptionsAndHints)
{
    Start();
    EXPECT_EQ(form->GroupBox1->title(), QStringLiteral(" Auswahl "));
    EXPECT_EQ(form->GroupBox2->title(), QStringLiteral(" Grafikfeld "));
    EXPECT_EQ(form->SpeedButton1->Hint(), QStringLiteral("Programminformation"));
    EXPECT_EQ(form->SpeedButton2->Hint(), QStringLiteral("Bild laden"));
    EXPECT_EQ(form->SpeedButton5->Hint(), QStringLiteral("Bild speichern"));
    EXPECT_EQ(form->SpeedButton3->Hint(), QStringLiteral("Programm beenden"));
    EXPECT_EQ(form->SpeedButton4->text(), QStringLiteral("Zeichne das Fractal"));
    EXPECT_TRUE(form->SpeedButton4->Hint().isEmpty());
    EXPECT_FALSE(form->SpeedButton4->Flat());
    for (TSpeedButton* b : {form->SpeedButton1, form->SpeedButton2, form->SpeedButton3, form->SpeedButton5}) {
        EXPECT_TRUE(b->Flat());
        EXPECT_FALSE(b->GlyphImage(true).isNull());
        EXPECT_EQ(b->GlyphImage(true).size(), QSize(16, 16));
    }
    // Without a focus policy the buttons take no focus on a click and are passed over by the Tab
    // key, so the focus stays in the field the user was editing.
    for (TSpeedButton* b :
         {form->SpeedButton1, form->SpeedButton2, form->SpeedButton3, form->SpeedButton4, form->SpeedButton5})
        EXPECT_EQ(b->focusPolicy(), Qt::NoFocus);
    // The field labels end seven pixels left of the fields.
    for (QLabel* label : {form->Label1, form->Label2, form->Label3, form->Label4, form->Label5, form->Label6})
        EXPECT_EQ(label->geometry().right() + 1, kLabelRight) << label->text().toStdString();
    EXPECT_EQ(form->Label7->text(), QStringLiteral("Beispiele für das Apfelmänchen"));
    EXPECT_TRUE(form->Label7->font().bold());
    EXPECT_EQ(form->GroupBox1->palette().color(QPalette::Window), QColor(255, 255, 225));
    EXPECT_EQ(form->Panel1->palette().color(QPalette::Window), QColor(192, 192, 192));
}

// Reads single pixels of the rendered window at design size, so the positions below hold only for
// that size. The settings panel must show one colour behind its child widgets as well, and the
// frame must consist of a dark line with a light one beside it.
TEST_F(Form1Test, SettingsPanelHasOneBackgroundAndTheFramesAreEtched)
{
    StartNormal();
    // In this format a pixel reads back with full alpha, as qRgb builds it, so the two compare
    // equal whatever format the grab had.
    const QImage panel = form->GroupBox1->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb infoBk = qRgb(255, 255, 225);
    // Empty places of the panel, and corners of the labels and radio buttons
    // away from their texts and circles.
    std::vector<QPoint> empty{{20, 20}, {120, 20}, {228, 300}, {5, 500}, {120, 230}, {100, 360}};
    for (QWidget* w : std::initializer_list<QWidget*>{form->Label1, form->Label3, form->Label5, form->Label6,
                                                      form->Label7, form->RadioButton1, form->RadioButton2}) {
        const QRect r = w->geometry();
        empty.push_back(r.topLeft());
        empty.push_back(r.topRight());
        empty.push_back(r.bottomRight());
    }
    for (const QPoint at : empty)
        EXPECT_EQ(panel.pixel(at), infoBk) << at.x() << "," << at.y();

    // The drawing frame: etched lines around the drawing area, whose top
    // line runs through the caption.
    const QImage frame = form->GroupBox2->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb dark = qRgb(128, 128, 128);
    const QRgb light = qRgb(255, 255, 255);
    // The group box is 556 x 533 pixels, with the last column 555 and the last row 532. The light
    // line lies one pixel right of or below the dark one: 0 and 1 on the left, 554 and 555 on the
    // right, 531 and 532 at the bottom. The top line sits lower, at 6 and 7, to run through the
    // caption.
    EXPECT_EQ(frame.pixel(300, 6), dark);
    EXPECT_EQ(frame.pixel(300, 7), light);
    EXPECT_EQ(frame.pixel(0, 300), dark);
    EXPECT_EQ(frame.pixel(1, 300), light);
    EXPECT_EQ(frame.pixel(554, 300), dark);
    EXPECT_EQ(frame.pixel(555, 300), light);
    EXPECT_EQ(frame.pixel(300, 531), dark);
    EXPECT_EQ(frame.pixel(300, 532), light);
    // The drawing area starts inside the frame.
    EXPECT_EQ(frame.pixel(2, 15), qRgb(192, 192, 192));
    EXPECT_EQ(form->PaintBox1->geometry(), QRect(QPoint(kAreaSideInset, kAreaTopInset), kDesignArea));
}

TEST_F(Form1Test, TabOrderRunsThroughTheFieldsTheListAndTheCheckedColourMode)
{
    Start();
    // Presses Tab in the widget that has the focus and returns where the focus went. The parameter
    // serves only when nothing has the focus.
    auto tabFrom = [](QWidget* from) {
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : from, Qt::Key_Tab);
        QWidget* now = QApplication::focusWidget();
        // The example list's edit part stands for the list.
        if (now && qobject_cast<QComboBox*>(now->parentWidget()))
            now = now->parentWidget();
        return now;
    };
    // Edit1 has the focus after the start, so the first Tab leads to Edit2 and the last one wraps
    // round to Edit1. RadioButton2 is absent because the group offers Tab just its checked button.
    const std::vector<QWidget*> order{form->Edit2, form->Edit3,     form->Edit4,        form->Edit5,
                                      form->Edit6, form->ComboBox1, form->RadioButton1, form->Edit1};
    for (QWidget* expected : order)
        EXPECT_EQ(tabFrom(form), expected) << expected->objectName().toStdString();
    // Keyboard focus selects the whole field text.
    EXPECT_EQ(form->Edit1->selectedText(), form->Edit1->text());

    // With the other button checked, the tab stop of the group moves to it. The focus is put back
    // on Edit6 so that the walk passes the list again before it reaches the group.
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton);
    form->Edit6->setFocus();
    EXPECT_EQ(tabFrom(form), form->ComboBox1);
    EXPECT_EQ(tabFrom(form), form->RadioButton2);
    EXPECT_EQ(tabFrom(form), form->Edit1);
}

// Everything the user changed here is undone by the size change except the checked colour mode.
// That leaves the red/green mode with 75000 in Edit5, not the 1000 that a click on its button
// would write.
TEST_F(Form1Test, SizeChangeResetsFieldsAndListAndMovesTheExitButton)
{
    Start();
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton);
    form->Edit1->setText(QStringLiteral("0,5"));
    form->Edit5->setText(QStringLiteral("12"));
    QTest::keyClicks(form->ComboBox1->lineEdit(), QStringLiteral("Rand"));

    form->showNormal();
    // The window system applies the new size later, so the test waits for it; the resets checked
    // below hang on that size change.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == kDesignClient; }));
    ExpectFields(kDefaults); // "Rot/Grün" stays checked, Edit5 is back at 75000
    EXPECT_TRUE(form->RadioButton2->isChecked());
    EXPECT_EQ(form->ComboBox1->currentText(), QString());
    EXPECT_EQ(form->ComboBox1->count(), 14);
    EXPECT_EQ(form->SpeedButton3->x(), 762);
    EXPECT_EQ(form->PaintBox1->size(), kDesignArea);
}

TEST_F(Form1Test, ActivatingAgainKeepsWhatTheUserEntered)
{
    Start();
    form->Edit1->setText(QStringLiteral("-1"));
    QTest::keyClicks(form->ComboBox1->lineEdit(), QStringLiteral("Spiral"));
    // A second window has to take the activation away first. Otherwise the form would stay active
    // and Activate would not cause another activation.
    QWidget other;
    other.show();
    other.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    Activate();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("-1"));
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("Spiral"));
}

TEST_F(Form1Test, ColourModeButtonsSetTheIterationFieldWhenBecomingChecked)
{
    Start();
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton);
    EXPECT_TRUE(form->RadioButton2->isChecked());
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("1000"));

    // 500 differs from the 1000 the button writes, so the next click shows whether an already
    // checked button writes again.
    form->Edit5->setText(QStringLiteral("500"));
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton); // already checked: nothing
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("500"));

    QTest::mouseClick(form->RadioButton1, Qt::LeftButton);
    EXPECT_TRUE(form->RadioButton1->isChecked());
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("75000"));
    QTest::mouseClick(form->RadioButton1, Qt::LeftButton);
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("75000"));
}

TEST_F(Form1Test, TypedExampleNameAppliesOnExactMatchOnly)
{
    Start();
    // The right name apart from its small first letter: the comparison respects case, so the
    // fields keep their defaults.
    QTest::keyClicks(form->ComboBox1->lineEdit(), QStringLiteral("spiralnebel 1"));
    ExpectFields(kDefaults);

    form->ComboBox1->lineEdit()->clear();
    // The beginning of a name is not enough. The example applies at the keystroke that completes
    // it, here the "1" typed after the next check, with no Enter needed.
    QTest::keyClicks(form->ComboBox1->lineEdit(), QStringLiteral("Spiralnebel"));
    ExpectFields(kDefaults);
    QTest::keyClicks(form->ComboBox1->lineEdit(), QStringLiteral(" 1"));
    ExpectFields(*FindExample("Spiralnebel 1"));
    EXPECT_EQ(form->ComboBox1->count(), 14); // typing adds nothing to the list
    EXPECT_TRUE(form->RadioButton1->isChecked());
}

TEST_F(Form1Test, PickedExampleApplies)
{
    Start();
    form->ComboBox1->setFocus();
    // With no item chosen, the first press goes from index -1 to item 0 and the second to item 1.
    // The expected fields are therefore those of Examples()[1].
    QTest::keyClick(form->ComboBox1, Qt::Key_Down);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("Apfelmänchen Standart"));
    QTest::keyClick(form->ComboBox1, Qt::Key_Down);
    EXPECT_EQ(form->ComboBox1->currentText(), QStringLiteral("Apfelmänchen Kopf"));
    ExpectFields(Examples()[1]);
}

TEST_F(Form1Test, ExampleListOpensWithNoItemMarked)
{
    Start();
    // At start, and after a size change has rebuilt the list.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        form->ComboBox1->showPopup();
        QAbstractItemView* list = form->ComboBox1->view();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        // Gives events queued by the opening time to run, so that a mark set a little later than
        // the popup itself would still be seen.
        QTest::qWait(20);
        EXPECT_FALSE(list->currentIndex().isValid());
        EXPECT_FALSE(list->selectionModel()->hasSelection());
        form->ComboBox1->hidePopup();
        // In the first round this leaves the maximised state, and the size change rebuilds the
        // list. In the second the window already has its design size and the wait ends at once.
        form->showNormal();
        ASSERT_TRUE(QTest::qWaitFor([&] { return form->size() == kDesignClient; }));
    }
    ExpectFields(kDefaults);
}

// Both calls would apply an example if they came from the user: one sets a complete, correct name,
// the other picks item 12 of the 14. The handlers react to user input alone, so the program can
// set texts without overwriting the fields.
TEST_F(Form1Test, TextsSetByTheProgramFireNoHandler)
{
    Start();
    form->ComboBox1->setEditText(QStringLiteral("Spiralnebel 2"));
    form->ComboBox1->setCurrentIndex(12);
    ExpectFields(kDefaults);
}

TEST_F(Form1Test, ProgramTextsUseTheLocalesSeparator)
{
    // Has to come before Start, because opening the window writes the field texts with the
    // separator valid at that moment.
    app->SetDecimalSeparator('.');
    Start();
    EXPECT_EQ(form->Edit1->text(), QStringLiteral("-2.02"));
    EXPECT_EQ(form->Edit4->text(), QStringLiteral("1.5"));
    QTest::keyClicks(form->ComboBox1->lineEdit(), QStringLiteral("Spiralnebel 3"));
    ExpectFields(*FindExample("Spiralnebel 3"), '.');
    EXPECT_EQ(form->Edit3->text(), QStringLiteral("-0.04719"));

    // The program's own texts are accepted by the draw command.
    form->Edit6->setText(QStringLiteral("1"));
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral(" | ")).toStdString();
    EXPECT_NEAR(ToDouble(form->Registers().ImagFrom), -0.0472, 1e-9);
}

// Checks a whole drawing with the default fields. A pixel's colour number is its step count times
// the value in Edit5, so a point that leaves at step 3 gets 3 x 75000.
TEST_F(Form1Test, DrawsTheDefaultFieldsOnTheDesignSizedArea)
{
    StartNormal();
    ASSERT_EQ(form->PaintBox1->size(), kDesignArea);
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
    ASSERT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral(" | ")).toStdString();

    EXPECT_FALSE(form->Image1->isVisible());
    TPaintBox& area = *form->PaintBox1;
    EXPECT_EQ(area.PixelAt(5, 5), ToQRgb(75000));           // escapes at step 1
    // The centre of the 552 x 516 area; the middle of the bounds is (-2,02 + 1,02) / 2 = -0.5 and
    // 0, a point inside the set. It uses up all 255 steps, and 255 x 75000 = 19125000 =
    // 0x0123D308. The lowest byte is red, so red is 0x08 = 8, green 0xD3 = 211 and blue 0x23 = 35,
    // as the next line expects.
    EXPECT_EQ(area.PixelAt(276, 258), ToQRgb(255 * 75000)); // does not escape: 0x0123D308
    EXPECT_EQ(area.PixelAt(276, 258), qRgb(8, 211, 35));
    EXPECT_EQ(area.PixelAt(400, 100), ToQRgb(3 * 75000)); // escapes at step 3
    // Frame of 5 pixels top and left, 4 bottom and right, left as cleared.
    const QRgb background = ToQRgb(clActiveBorder);
    EXPECT_EQ(area.PixelAt(4, 5), background);
    EXPECT_EQ(area.PixelAt(5, 4), background);
    // The last pixel drawn is at width - 5 = 547 and height - 5 = 511. One further in either
    // direction the cleared background must remain.
    EXPECT_NE(area.PixelAt(547, 511), background);
    EXPECT_EQ(area.PixelAt(548, 511), background);
    EXPECT_EQ(area.PixelAt(547, 512), background);

    const RenderState& r = form->Registers();
    // The step widths are compared byte for byte, so even a different rounding in the last bit
    // fails here, which a tolerance would let pass.
    EXPECT_EQ(r.StepReal.bytes, (std::array<std::uint8_t, 6>{0x79, 0x2B, 0x8A, 0x21, 0x76, 0x34}));
    EXPECT_EQ(r.StepImag.bytes, (std::array<std::uint8_t, 6>{0x79, 0xE8, 0x0B, 0xFA, 0x82, 0x3E}));
    EXPECT_EQ(r.Depth, 75000);
    EXPECT_EQ(r.ColorDepth, 255);
    EXPECT_EQ(r.ColorStep, 75000);
    EXPECT_EQ(r.PixelY, kLastRowDone); // every row done
    EXPECT_EQ(form->CapturedTexts()[0], "-2,02");

    // What the window shows is the kept drawing, also after a repaint.
    form->repaint();
    const QImage shown = form->PaintBox1->grab().toImage();
    EXPECT_EQ(shown.pixel(276, 258), qRgb(8, 211, 35));
    EXPECT_EQ(shown.pixel(5, 5), ToQRgb(75000));
}

// Pins down how far a draw command gets when Edit5 cannot be converted: the texts are captured,
// the image is hidden and the four bounds are stored. Depth, ColorDepth and the drawing area are
// not touched.
TEST_F(Form1Test, RejectedIterationTextShowsTheErrorAfterStoringTheBounds)
{
    StartNormal();
    // Values no field contains, so they can survive only if the command stops before it writes
    // these registers.
    form->Registers().Depth = 123;
    form->Registers().ColorDepth = 456;
    // A mark on the area; clearing would wipe it out. The low byte of the colour number is red, so
    // 0x0000FF reads back as qRgb(255, 0, 0).
    form->PaintBox1->SetPixel(100, 100, 0x0000FF);
    form->Edit5->setText(QStringLiteral("abc"));

    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);

    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QString::fromUtf8("'abc' ist kein gültiger Integerwert."));
    EXPECT_EQ(errorCaptions[0], app->Title());
    const RenderState& r = form->Registers();
    EXPECT_NEAR(ToDouble(r.RealFrom), -2.02, 1e-9);
    EXPECT_NEAR(ToDouble(r.RealTo), 1.02, 1e-9);
    EXPECT_NEAR(ToDouble(r.ImagFrom), -1.5, 1e-9);
    EXPECT_NEAR(ToDouble(r.ImagTo), 1.5, 1e-9);
    EXPECT_EQ(r.Depth, 123);
    EXPECT_EQ(r.ColorDepth, 456);
    EXPECT_EQ(form->CapturedTexts()[4], "abc");
    EXPECT_FALSE(form->Image1->isVisible());
    EXPECT_EQ(form->PaintBox1->PixelAt(100, 100), qRgb(255, 0, 0)); // not cleared
    EXPECT_FALSE(form->Drawing());
}

// QLineEdit limits its text to 32767 characters unless told otherwise. This text has 2 + 32768 + 1
// = 32771, and its last character is the one that makes it invalid, so a cut anywhere along the
// way would hide the error.
TEST_F(Form1Test, FieldTextsBeyondQtsDefaultLengthReachTheConversionWhole)
{
    StartNormal();
    // Cut at 32767 characters, the text would be "-1" and blanks, accepted.
    const QString text = QStringLiteral("-1") + QString(32768, u' ') + QStringLiteral("x");
    form->Edit1->setText(text);
    EXPECT_EQ(form->Edit1->text(), text);
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
    EXPECT_EQ(form->CapturedTexts()[0], text.toStdString());
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0],
              QStringLiteral("'") + text + QString::fromUtf8("' ist kein gültiger Fließkommawert."));
    // Edit1 is converted first, so its failure leaves even the first register at its initial
    // value.
    EXPECT_TRUE(form->Registers().RealFrom == Real48{});
}

// The bounds are converted and stored one after the other, not as a group. With Edit3 wrong,
// RealTo from Edit2 is already stored, while ImagFrom and Depth keep what they had.
TEST_F(Form1Test, RejectedBoundLeavesTheLaterRegisters)
{
    StartNormal();
    form->Edit3->setText(QStringLiteral("abc"));
    form->Registers().Depth = 7;
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QString::fromUtf8("'abc' ist kein gültiger Fließkommawert."));
    EXPECT_NEAR(ToDouble(form->Registers().RealTo), 1.02, 1e-9);
    EXPECT_TRUE(form->Registers().ImagFrom == Real48{});
    EXPECT_EQ(form->Registers().Depth, 7);
}

// In this mode the draw command writes 1000 into Edit5 itself before using it, so the invalid text
// never reaches the conversion. The point at (5, 5) leaves at step 1 and shows 1 x 1000.
TEST_F(Form1Test, RedGreenModeIgnoresTheIterationText)
{
    StartNormal();
    QTest::mouseClick(form->RadioButton2, Qt::LeftButton);
    form->Edit5->setText(QStringLiteral("abc"));
    form->Edit6->setText(QStringLiteral("1"));
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(form->Edit5->text(), QStringLiteral("1000"));
    EXPECT_EQ(form->Registers().Depth, 1000);
    EXPECT_EQ(form->PaintBox1->PixelAt(5, 5), ToQRgb(1000));
}

// A second draw command given from inside a running drawing returns at once. The outer click then
// carries out the new drawing and comes back when that one is finished.
TEST_F(Form1Test, NewDrawCommandSupersedesTheRunningDrawing)
{
    StartNormal();
    bool nestedReturnedWhileFirstRuns = false;
    int firstRowWhenSuperseded = -1;
    // Queued before the click, so it fires when the running drawing first handles events. The
    // lambda refers to local variables, which works because the click below does not return until
    // the drawings are over.
    QTimer::singleShot(0, form, [&] {
        firstRowWhenSuperseded = form->Registers().PixelY;
        form->Edit6->setText(QStringLiteral("1"));
        QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
        // The second command did not run a whole drawing in here.
        nestedReturnedWhileFirstRuns = form->Drawing() && form->Registers().PixelY == firstRowWhenSuperseded;
    });
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton); // default fields, superseded at once

    EXPECT_TRUE(nestedReturnedWhileFirstRuns);
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(form->Drawing());
    EXPECT_EQ(form->CapturedTexts()[5], "1");
    // The value comes from the text the second command read; the default would have given 255.
    EXPECT_EQ(form->Registers().ColorDepth, 1);
    EXPECT_EQ(form->Registers().PixelY, kLastRowDone);
    // One step per pixel: the point that never escapes shows 1 x 75000.
    EXPECT_EQ(form->PaintBox1->PixelAt(276, 258), ToQRgb(75000));
}

// A draw command that fails before it draws is reported at once and leaves
// the running drawing going, with the registers as the failure left them.
TEST_F(Form1Test, FailingDrawCommandInsideADrawingLeavesItRunning)
{
    StartNormal();
    app->SetPumpInterval(0); // every pump handles the events: the timer fires in the first one
    // Two steps per pixel: after the failed command changed the registers the
    // drawing goes on step by step, which a long drawing would make slow.
    form->Edit6->setText(QStringLiteral("2"));
    bool reportedInside = false;
    int rowWhenFailed = -1;
    // The nested click has to report its error at once, while the outer drawing is still active,
    // and not after it. Both are recorded inside the lambda because Drawing() is false again
    // later.
    QTimer::singleShot(0, form, [&] {
        form->Edit1->setText(QStringLiteral("-1"));
        form->Edit5->setText(QStringLiteral("abc"));
        QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
        reportedInside = form->Drawing() && errors.size() == 1;
        rowWhenFailed = form->Registers().PixelY;
    });
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);

    EXPECT_TRUE(reportedInside);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors[0], QString::fromUtf8("'abc' ist kein gültiger Integerwert."));
    EXPECT_FALSE(form->Drawing());
    EXPECT_EQ(form->CapturedTexts()[4], "abc");
    const RenderState& r = form->Registers();
    EXPECT_LT(rowWhenFailed, kLastRowDone);
    EXPECT_EQ(r.PixelY, kLastRowDone);             // the first drawing ran to its end
    EXPECT_NEAR(ToDouble(r.RealFrom), -1.0, 1e-9); // stored by the failed command
    // The failed command stopped at Edit5, before Depth and ColorDepth, so both still hold the
    // values of the first drawing while RealFrom next to them is already the new one.
    EXPECT_EQ(r.Depth, 75000);
    EXPECT_EQ(r.ColorDepth, 2);
    EXPECT_NE(form->PaintBox1->PixelAt(547, 511), ToQRgb(clActiveBorder));
}

TEST_F(Form1Test, RowsAppearAsTheyAreDoneAndEventsAreHandledWhileDrawing)
{
    StartNormal();
    // Interior points take up to 3000 steps: a drawing of some length. Every
    // event pump handles the events, so the timer fires at every row.
    app->SetPumpInterval(0);
    form->Edit6->setText(QStringLiteral("3000"));
    int checks = 0;
    bool comparedShown = false;
    QStringList faults;
    QTimer timer;
    timer.setInterval(0);
    QObject::connect(&timer, &QTimer::timeout, form, [&] {
        // The timer can also fire when no drawing is active, and then PixelY says nothing about
        // the area.
        if (!form->Drawing())
            return;
        ++checks;
        // What the area shows at an event is what a save would capture: every
        // row above the current one finished, the current one's end not yet.
        TPaintBox& area = *form->PaintBox1;
        const QRgb background = ToQRgb(clActiveBorder);
        const int row = form->Registers().PixelY;
        // Drawing begins at row 5, so a finished row above exists only from row 6 on. Column width
        // - 5 is the last one drawn, so if it has lost the background colour the row is complete.
        if (row > 5 && area.PixelAt(area.Width() - 5, row - 1) == background)
            faults << QStringLiteral("row %1 not finished").arg(row - 1);
        // After the last row PixelY stands at height - 4, which lies in the untouched border. The
        // condition leaves that position out.
        if (row <= area.Height() - 5 && area.PixelAt(area.Width() - 5, row) != background)
            faults << QStringLiteral("row %1 already finished").arg(row);
        // "Bild speichern" takes this: what the area shows, the finished rows included.
        if (!comparedShown && row > 5) {
            comparedShown = true;
            const QImage shown = form->ShownDrawingArea();
            if (shown.pixel(area.Width() - 5, row - 1) == background)
                faults << QStringLiteral("row %1 missing from the shown area").arg(row - 1);
            if (row <= area.Height() - 5 && shown.pixel(area.Width() - 5, row) != background)
                faults << QStringLiteral("row %1 shown before it is finished").arg(row);
        }
    });
    timer.start();
    QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
    timer.stop();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QStringLiteral(" | ")).toStdString();
    // The list of faults would also be empty if the timer had never fired during the drawing. This
    // count and comparedShown rule that out.
    EXPECT_GE(checks, 2);
    EXPECT_TRUE(comparedShown);
    EXPECT_TRUE(faults.isEmpty()) << faults.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(form->Registers().PixelY, kLastRowDone);
    EXPECT_EQ(form->PaintBox1->PixelAt(276, 258), ToQRgb(3000 * 75000));
}

// The parameter picks the way to quit: false clicks the exit button, true closes the window.
class QuitDuringDrawing : public Form1Test, public ::testing::WithParamInterface<bool> {};

TEST_P(QuitDuringDrawing, ProgramEndsOnlyAfterTheDrawing)
{
    const bool byCloseBox = GetParam();
    // Every event pump handles the events, so the drawing takes the quit
    // request at its next row whatever the speed of the machine: with the
    // default interval a short drawing could end before its next pump, and
    // the request was taken by the main loop instead (one core: 9 runs in 10).
    app->SetPumpInterval(0);
    bool quitWhileDrawing = false;
    bool drawingFinished = false;
    bool terminatedWhenFinished = false;
    int lastRow = -1;
    QRgb lastPixel = 0;
    // Runs once the loop in Run has started. The drawing begins from within that loop, so both the
    // drawing's pump and the main loop are there to take a quit request.
    QTimer::singleShot(0, app.get(), [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        form->Edit6->setText(QStringLiteral("1"));
        // Queued before the draw click, so it fires from the pump inside the drawing and asks to
        // quit while rows are still missing.
        QTimer::singleShot(0, app.get(), [&] {
            quitWhileDrawing = form->Drawing();
            if (byCloseBox)
                form->close();
            else
                QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
        });
        QTest::mouseClick(form->SpeedButton4, Qt::LeftButton);
        drawingFinished = true;
        // Already true here, before control is back in the main loop: the pump took the request
        // and the drawing went on to its last row all the same.
        terminatedWhenFinished = app->Terminated();
        lastRow = form->Registers().PixelY;
        // The window is maximised, so the last pixel is worked out from the present size. It is
        // kept in a local variable because the form no longer exists after Run.
        const int w = form->PaintBox1->Width();
        const int h = form->PaintBox1->Height();
        lastPixel = form->PaintBox1->PixelAt(w - 5, h - 5);
        EXPECT_EQ(lastRow, h - 4);
    });
    EXPECT_EQ(app->Run(), 0);
    EXPECT_TRUE(quitWhileDrawing);
    EXPECT_TRUE(drawingFinished);
    EXPECT_TRUE(terminatedWhenFinished);
    EXPECT_NE(lastPixel, ToQRgb(clActiveBorder));
    EXPECT_TRUE(errors.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(ExitButtonAndCloseBox, QuitDuringDrawing, ::testing::Values(false, true));

// The plain case without a drawing: the main loop itself takes the quit request and Run returns 0.
TEST_F(Form1Test, ExitButtonEndsTheProgram)
{
    QTimer::singleShot(0, app.get(), [&] {
        ASSERT_TRUE(QTest::qWaitForWindowActive(form));
        QTest::mouseClick(form->SpeedButton3, Qt::LeftButton);
    });
    EXPECT_EQ(app->Run(), 0);
    EXPECT_TRUE(app->Terminated());
}

TEST_F(Form1Test, InformationButtonCallsTheAboutHook)
{
    Start();
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton); // no dialog yet: nothing
    int shown = 0;
    // The form calls this function if one is set. The count shows that a click leads to exactly
    // one call and that the earlier click was not made up for.
    form->showAboutBox = [&] { ++shown; };
    QTest::mouseClick(form->SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(errors.isEmpty());
}

// A file already has the name of the picture folder, so the folder cannot be created. The file has
// to be there before Start, and the program must open without an error box and without leaving its
// directory.
TEST_F(Form1Test, PictureFolderNextToAFileOfThatNameIsPassedOverSilently)
{
    QFile file(folder.filePath(QStringLiteral("BILDER")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("kein Ordner");
    file.close();
    Start();
    EXPECT_TRUE(QFileInfo(file.fileName()).isFile());
    EXPECT_EQ(QDir::currentPath(), folder.path());
    EXPECT_TRUE(errors.isEmpty());
}

// The function returns the current directory, not the path of the folder it creates in it. A
// second call with the folder present must keep its contents.
TEST(EnsurePictureFolder, CreatesTheFolderAndStaysInTheCurrentDirectory)
{
    QTemporaryDir folder;
    const QString previous = QDir::currentPath();
    QDir::setCurrent(folder.path());
    EXPECT_EQ(QString::fromStdString(EnsurePictureFolder()), folder.path());
    EXPECT_TRUE(QFileInfo(folder.filePath(QStringLiteral("BILDER"))).isDir());
    EXPECT_EQ(QDir::currentPath(), folder.path());
    // Once it exists, it is left alone.
    QFile marker(folder.filePath(QStringLiteral("BILDER/bild.bmp")));
    ASSERT_TRUE(marker.open(QIODevice::WriteOnly));
    marker.close();
    EnsurePictureFolder();
    EXPECT_TRUE(marker.exists());
    // Done before the end of the scope, where the temporary directory is removed; it should not be
    // the current one then.
    QDir::setCurrent(previous);
}

TEST(EnsurePictureFolder, UnreadableCurrentDirectoryTriesNothing)
{
    // Read before the current directory is deleted, since afterwards it could no longer be asked
    // for.
    const QString previous = QDir::currentPath();
    {
        QTemporaryDir folder;
        QDir(folder.path()).mkdir(QStringLiteral("weg"));
        QDir::setCurrent(folder.filePath(QStringLiteral("weg")));
        QDir(folder.path()).rmdir(QStringLiteral("weg"));
        EXPECT_EQ(EnsurePictureFolder(), std::string());
        // If a directory path that could not be read were joined with the folder name, the result
        // would be /BILDER, a folder at the root. This makes sure that none is created there.
        EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/BILDER")));
    }
    QDir::setCurrent(previous);
}

} // namespace
