/*
 * Tests the about dialog: its layout, texts and portrait, the input that closes it, where it
 * opens, and how it affects the main window and a running drawing. ShowModal blocks until the
 * dialog closes, so a test that opens it first creates a WhileOpen, whose timers act from within
 * the modal loop, and checks the recorded results after the return. The layout tests read the
 * widgets of a Fixture without opening the dialog. MainWindowFixture also fills the globals Form1
 * and AboutBox, through which the last tests reach both windows.
 */
#include "ui/aboutbox.h"

#include "codecs/colors.h"
#include "ui/tform1.h"
#include "widgets/application.h"
#include "widgets/bitbtn.h"
#include "widgets/combobox.h"
#include "widgets/edit.h"
#include "widgets/paintbox.h"
#include "widgets/panel.h"
#include "widgets/screen_color.h"
#include "widgets/speedbutton.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Runs `step` inside the dialog's modal loop, once it is visible. A dialog
// still open after the time limit is closed, so that a fault fails the test
// instead of hanging it. Its timers die with it.
class WhileOpen {
public:
    // Must be created before the call that opens the dialog, as that call blocks. Nothing runs
    // here yet: the timers fire once an event loop turns. The step has to close the dialog itself,
    // or the time limit does so and TimedOut() tells the test.
    WhileOpen(TAboutBox& box, std::function<void()> step) : m_box(box), m_step(std::move(step))
    {
        QTimer::singleShot(0, &m_context, [this] { Run(); });
        m_limit.setSingleShot(true);
        m_limit.callOnTimeout([this] {
            // Set before closing, so that the flag is in place when ShowModal returns.
            m_timedOut = true;
            m_box.close();
        });
        m_limit.start(5000);
    }
    bool TimedOut() const { return m_timedOut; }

private:
    void Run()
    {
        // The first timer may fire before the dialog is on screen, so this tries again every
        // millisecond. The step then runs once, as no new timer is started after it.
        if (!m_box.isVisible()) {
            QTimer::singleShot(1, &m_context, [this] { Run(); });
            return;
        }
        m_step();
    }

    TAboutBox& m_box;
    std::function<void()> m_step;
    // Receiver of the single shots: when it is destroyed, a shot still pending is dropped and
    // cannot call Run() on a dead object.
    QObject m_context;
    QTimer m_limit;
    bool m_timedOut = false;
};

// `app` must stay ahead of `box`: members are initialised in the order of their declaration, and
// the form is created through the application.
struct Fixture {
    TApplication app;
    TAboutBox* box = app.CreateForm<TAboutBox>();
};

// Centre of a label on the x axis of Panel1, in pixels.
double CentreOf(const QLabel* label)
{
    // Divides by 2.0 to keep half pixels: a label at 10 with a width of 101 has its centre at
    // 60.5.
    return label->x() + label->width() / 2.0;
}

TEST(TAboutBox, CaptionSizeAndFrame)
{
    Fixture f;
    TAboutBox& box = *f.box;
    EXPECT_EQ(box.windowTitle(), QStringLiteral("Programmautor"));
    EXPECT_EQ(box.size(), QSize(503, 319));
    EXPECT_EQ(box.palette().color(QPalette::Window), ToQColor(clActiveBorder));
    EXPECT_EQ(box.font().pixelSize(), 13);

    EXPECT_EQ(box.Panel1->geometry(), QRect(5, 7, 492, 228));
    EXPECT_EQ(box.Panel1->BevelOuter(), TBevelCut::bvLowered);
    EXPECT_EQ(box.Panel1->BevelInner(), TBevelCut::bvRaised);
    EXPECT_EQ(box.Panel1->focusPolicy(), Qt::NoFocus);

    EXPECT_EQ(box.OKButton->geometry(), QRect(211, 289, 77, 27));
    EXPECT_EQ(box.OKButton->Kind(), TBitBtnKind::bkOK);
    EXPECT_EQ(box.OKButton->text(), QStringLiteral("OK"));
    EXPECT_TRUE(box.OKButton->isDefault());
    EXPECT_TRUE(box.OKButton->font().bold());
    EXPECT_EQ(box.OKButton->font().pixelSize(), 11);
    EXPECT_EQ(box.OKButton->palette().color(QPalette::ButtonText), ToQColor(clBlack));
    EXPECT_EQ(box.OKButton->GlyphRect().left(), 2);
    // Nothing but the button below the panel.
    for (const QWidget* child : box.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        EXPECT_TRUE(child == box.Panel1 || child == box.OKButton) << child->metaObject()->className();
}

TEST(TAboutBox, TextLinesAreCentredOnTheirDesignRows)
{
    Fixture f;
    TAboutBox& box = *f.box;
    struct Line {
        const QLabel* label;
        const char* text;
        int top;
        int height;
        int pixelSize;
        bool bold;
        bool italic;
        std::int32_t color;
    };
    // Top, height and pixel size are the design values; the height is a lower bound, as the font
    // in use may need more.
    const Line lines[] = {
        {box.ProductName, "Kelmaro für Windows 95/98/Me/XP", 18, 22, 19, true, true, clBlue},
        {box.Version, "Version 1.00 vom Dezember 2026", 57, 13, 11, true, false, clBlack},
        {box.Copyright, "Copyright © 2026", 79, 13, 11, true, false, clBlack},
        {box.Label1, "Das Kelmaro-Projekt", 104, 16, 13, true, false, clWindowText},
        {box.Comments, "Musterstraße 1, 12345 Beispielstadt", 122, 13, 11, true, false, clBlack},
        {box.Label7, "E-MAIL Adresse:", 148, 16, 13, true, false, clGreen},
        {box.Label5, "\"kelmaro@example.org\"", 164, 16, 13, true, false, clGreen},
        {box.Label8, "Homepage:", 186, 16, 13, true, false, clMaroon},
        {box.Label6, "\"https://www.example.org/kelmaro\"", 202, 16, 13, true, false, clMaroon},
    };
    // Leaves out two pixels on every side, one for the outer and one for the inner bevel of
    // Panel1.
    const QRect inside = box.Panel1->rect().adjusted(2, 2, -2, -2);
    int previousBottom = 0;
    for (const Line& line : lines) {
        SCOPED_TRACE(line.text);
        // Stops the test on failure, since all positions below are relative to the panel.
        ASSERT_EQ(line.label->parentWidget(), box.Panel1);
        EXPECT_EQ(line.label->text(), QString::fromUtf8(line.text));
        EXPECT_EQ(line.label->y(), line.top);
        // Labels sit on whole pixels, so an odd width can miss the centre by half a pixel.
        EXPECT_LE(std::abs(CentreOf(line.label) - TAboutBox::kTextCentre), 0.5);
        // Sized to the text: the whole text fits, on one line, inside the panel.
        const QFontMetrics metrics(line.label->font());
        EXPECT_GE(line.label->width(), metrics.horizontalAdvance(line.label->text()));
        EXPECT_EQ(line.label->height(), std::max(line.height, metrics.height()));
        // Text broken into a second line would need more height than the label has. This matters
        // for Comments, which has word wrap switched on.
        EXPECT_LE(line.label->heightForWidth(line.label->width()), line.label->height());
        EXPECT_TRUE(inside.contains(line.label->geometry())) << line.label->x() << "," << line.label->width();
        // Neighbouring lines may overlap by one pixel, which leaves room for a slightly taller
        // font. Label7 starts at 148 and Label5 at 164: a height of 17 instead of 16 ends at 165
        // and still passes.
        EXPECT_GE(line.label->y(), previousBottom - 1);
        // QRect::bottom() is the last row inside the rectangle, so 1 is added to get the first row
        // below it.
        previousBottom = line.label->geometry().bottom() + 1;
        EXPECT_EQ(line.label->font().pixelSize(), line.pixelSize);
        EXPECT_EQ(line.label->font().bold(), line.bold);
        EXPECT_EQ(line.label->font().italic(), line.italic);
        EXPECT_EQ(line.label->palette().color(QPalette::WindowText), ToQColor(line.color));
        EXPECT_FALSE(line.label->autoFillBackground());
    }
    EXPECT_TRUE(box.Comments->wordWrap());
    // QFontInfo names the font actually found, not the one asked for, so both families must be
    // installed where the test runs.
    EXPECT_EQ(QFontInfo(box.ProductName->font()).family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(QFontInfo(box.Version->font()).family(), QStringLiteral("Liberation Sans"));
}

TEST(TAboutBox, PortraitIs260By350In256ColoursStretchedInsideTheYellowFrame)
{
    const QImage portrait = AboutBoxPortrait();
    ASSERT_FALSE(portrait.isNull());
    EXPECT_EQ(portrait.size(), QSize(260, 350));
    EXPECT_EQ(portrait.format(), QImage::Format_Indexed8);
    EXPECT_LE(portrait.colorCount(), 256);

    Fixture f;
    TAboutBox& box = *f.box;
    EXPECT_EQ(box.Panel3->parentWidget(), box.Panel1);
    EXPECT_EQ(box.Panel3->geometry(), QRect(6, 12, 155, 203));
    EXPECT_EQ(box.Panel3->BevelOuter(), TBevelCut::bvLowered);
    EXPECT_EQ(box.Panel3->BevelInner(), TBevelCut::bvNone);
    EXPECT_EQ(box.Image1->parentWidget(), box.Panel3);
    // 4 + 147 leaves 4 of the panel's 155 pixels on the right, and 4 + 195 leaves 4 of its 203 at
    // the bottom: the same border on all sides.
    EXPECT_EQ(box.Image1->geometry(), QRect(4, 4, 147, 195));
    EXPECT_TRUE(box.Image1->hasScaledContents());
    EXPECT_EQ(box.Image1->pixmap().size(), QSize(260, 350));

    // Bevel at the edge, three pixels of yellow, then the picture.
    const QImage frame = box.Panel3->grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(frame.size(), QSize(155, 203));
    const QRgb yellow = ToQRgb(clYellow);
    // A lowered bevel is dark on the left and top and light on the right and bottom. The samples
    // lie near the middle of each edge, away from the corners where the two colours meet.
    EXPECT_EQ(frame.pixel(0, 100), ToQRgb(clBtnShadow));
    EXPECT_EQ(frame.pixel(77, 0), ToQRgb(clBtnShadow));
    EXPECT_EQ(frame.pixel(154, 100), ToQRgb(clBtnHighlight));
    EXPECT_EQ(frame.pixel(77, 202), ToQRgb(clBtnHighlight));
    for (int i = 1; i <= 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(frame.pixel(i, 100), yellow);
        EXPECT_EQ(frame.pixel(154 - i, 100), yellow);
        EXPECT_EQ(frame.pixel(77, i), yellow);
        EXPECT_EQ(frame.pixel(77, 202 - i), yellow);
    }
    // The picture's corners (its background colour) fill the image's corners.
    EXPECT_EQ(frame.pixel(4, 4), portrait.pixel(0, 0));
    // The last pixel of the image in the panel is at 4 + 147 - 1 = 150 and 4 + 195 - 1 = 198, and
    // shows the last pixel of the portrait.
    EXPECT_EQ(frame.pixel(150, 198), portrait.pixel(259, 349));
}

TEST(TAboutBox, EnterClosesEscapeDoesNot)
{
    Fixture f;
    TAboutBox& box = *f.box;
    struct Case {
        const char* name;
        std::function<void()> act;
        bool closes;
    };
    // The keys go straight to the named widget, whether or not it has the focus; Panel1, for one,
    // takes none. `closes` tells whether the dialog should be gone afterwards.
    const Case cases[] = {
        {"Escape on the button", [&] { QTest::keyClick(box.OKButton, Qt::Key_Escape); }, false},
        {"Escape on the dialog", [&] { QTest::keyClick(&box, Qt::Key_Escape); }, false},
        {"letter", [&] { QTest::keyClick(box.OKButton, Qt::Key_A); }, false},
        {"Return on the button", [&] { QTest::keyClick(box.OKButton, Qt::Key_Return); }, true},
        {"Enter of the key pad on the dialog",
         [&] { QTest::keyClick(&box, Qt::Key_Enter, Qt::KeypadModifier); }, true},
        {"Return on the panel", [&] { QTest::keyClick(box.Panel1, Qt::Key_Return); }, true},
        {"Space on the button", [&] { QTest::keyClick(box.OKButton, Qt::Key_Space); }, true},
        {"click", [&] { QTest::mouseClick(box.OKButton, Qt::LeftButton); }, true},
        {"close box", [&] { box.close(); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool stillOpen = false;
        bool focusOnOk = false;
        bool modal = false;
        // The step runs later, inside ShowModal, and writes to the locals above by reference, so
        // they are declared before `open` and outlive it. Focus and modality are noted first,
        // because the action may close the dialog.
        WhileOpen open(box, [&] {
            focusOnOk = box.focusWidget() == box.OKButton;
            modal = QApplication::activeModalWidget() == &box;
            c.act();
            // Lets events that the action has queued be handled before the result is read.
            QTest::qWait(20);
            stillOpen = box.isVisible();
            // Ends the cases in which the dialog rightly stays open; otherwise ShowModal would
            // return only at the time limit. The same dialog serves all cases, so each must leave
            // it closed.
            if (stillOpen)
                box.OKButton->click();
        });
        box.ShowModal();
        EXPECT_FALSE(open.TimedOut());
        EXPECT_FALSE(box.isVisible());
        EXPECT_TRUE(focusOnOk);
        EXPECT_TRUE(modal);
        EXPECT_EQ(stillOpen, !c.closes);
    }
}

TEST(TAboutBox, OpensCentredFirstAndThenWhereItWasLeft)
{
    Fixture f;
    TAboutBox& box = *f.box;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QPoint firstCentre;
    {
        // The block ends this helper before the second opening, so that its time limit cannot
        // close the dialog then.
        WhileOpen open(box, [&] {
            firstCentre = box.geometry().center();
            box.move(box.pos() + QPoint(-40, 25));
            QTest::qWait(10);
            box.OKButton->click();
        });
        box.ShowModal();
    }
    // One pixel of tolerance covers the rounding when an odd size such as 503 is centred.
    EXPECT_LE(std::abs(firstCentre.x() - screen.center().x()), 1);
    EXPECT_LE(std::abs(firstCentre.y() - screen.center().y()), 1);
    QPoint secondCentre;
    {
        WhileOpen open(box, [&] {
            secondCentre = box.geometry().center();
            box.OKButton->click();
        });
        box.ShowModal();
    }
    // The second opening must keep the shift: a first centre of (400, 300) has to come back as
    // (360, 325).
    EXPECT_EQ(secondCentre, firstCentre + QPoint(-40, 25));
    EXPECT_EQ(box.size(), QSize(503, 319));
}

TEST(TAboutBox, QuitRequestWhileOpenClosesItAndEndsTheProgramAfterwards)
{
    Fixture f;
    bool openWhenAsked = false;
    WhileOpen open(*f.box, [&] {
        openWhenAsked = f.box->isVisible();
        // Nothing here closes the dialog directly. ShowModal has to return because of the quit
        // request, and TimedOut() being false rules out that the time limit did it.
        f.app.Terminate();
    });
    f.box->ShowModal();
    EXPECT_TRUE(openWhenAsked);
    EXPECT_FALSE(open.TimedOut());
    EXPECT_FALSE(f.box->isVisible());
    EXPECT_TRUE(f.app.Terminated());
}

// The main window with the dialog wired to its information button, as the
// program entry sets them up.
struct MainWindowFixture {
    MainWindowFixture()
    {
        Form1 = app.CreateForm<TForm1>();
        AboutBox = app.CreateForm<TAboutBox>();
        // Captures nothing and reads the global AboutBox at the time of the click.
        Form1->showAboutBox = [] { AboutBox->ShowModal(); };
        Form1->Show();
        // Waits until the window is really on screen, so that the tests click in a window that is
        // shown and has had time to become active.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Form1));
        Form1->activateWindow();
        QTest::qWait(20);
    }
    TApplication app;
};

TEST(TAboutBox, OpeningAndClosingKeepsTheMainWindowsFieldsAndList)
{
    MainWindowFixture f;
    TForm1& form = *Form1;
    form.RadioButton2->click();
    form.Edit1->setText(QStringLiteral("0,25"));
    form.Edit5->setText(QStringLiteral("777"));
    form.ComboBox1->setCurrentIndex(3);
    // Text that is typed in and not taken from the list: if the list were filled or selected anew,
    // it would be lost.
    form.ComboBox1->setEditText(QStringLiteral("eigener Text"));
    QStringList before;
    for (TEdit* edit : {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5, form.Edit6})
        before << edit->text();

    bool opened = false;
    // Set up before the click, which returns only when the dialog has closed. `opened` shows that
    // the button really led to the dialog.
    WhileOpen open(*AboutBox, [&] {
        opened = true;
        QTest::keyClick(AboutBox->OKButton, Qt::Key_Return);
    });
    form.SpeedButton1->click();
    EXPECT_TRUE(opened);
    EXPECT_FALSE(open.TimedOut());
    // Back in the main window, which becomes active again.
    form.activateWindow();
    QTest::qWait(20);

    QStringList after;
    for (TEdit* edit : {form.Edit1, form.Edit2, form.Edit3, form.Edit4, form.Edit5, form.Edit6})
        after << edit->text();
    EXPECT_EQ(after, before);
    // Comparing before with after would also pass if the field had never taken the text, so one
    // value is checked by itself.
    EXPECT_EQ(form.Edit5->text(), QStringLiteral("777"));
    EXPECT_EQ(form.ComboBox1->count(), 14);
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("eigener Text"));
    EXPECT_TRUE(form.RadioButton2->isChecked());
    EXPECT_FALSE(f.app.Terminated());
}

TEST(TAboutBox, DrawingPausesWhileOpenAndGoesOnAfterwards)
{
    MainWindowFixture f;
    TForm1& form = *Form1;
    // One step per pixel keeps the drawing short.
    form.Edit6->setText(QStringLiteral("1"));
    const QRgb background = ToQRgb(clActiveBorder);
    QImage atOpen, laterWhileOpen;
    bool asked = false;
    // The first event pump of the drawing presses the information button.
    QTimer::singleShot(0, &form, [&] {
        asked = true;
        WhileOpen* open = nullptr;
        // Created only now, so that the time limit starts with the dialog and not with the
        // drawing. The click below blocks until the dialog closes, after which the helper can be
        // deleted.
        open = new WhileOpen(*AboutBox, [&] {
            atOpen = form.PaintBox1->Snapshot();
            // Turns the event loop for 60 ms between the two snapshots, time in which a drawing
            // driven by events would show progress.
            QTest::qWait(60);
            laterWhileOpen = form.PaintBox1->Snapshot();
            AboutBox->OKButton->click();
        });
        form.SpeedButton1->click();
        delete open;
    });
    // Runs the whole drawing before it returns. The timer above fires when the drawing first
    // handles events, so the dialog opens on top of the drawing's own call and holds it up until
    // it is closed.
    form.SpeedButton4->click();
    ASSERT_TRUE(asked);
    // Pixels are read from this picture below, which a null image does not have.
    ASSERT_FALSE(atOpen.isNull());
    const QImage done = form.PaintBox1->Snapshot();
    // A point near the lower right corner stands for the end of the drawing: still background when
    // the dialog opened, coloured when all is done.
    const int lastX = done.width() - 5;
    const int lastY = done.height() - 5;
    EXPECT_EQ(atOpen.pixel(lastX, lastY), background) << "the drawing had not reached its end";
    EXPECT_EQ(laterWhileOpen, atOpen) << "nothing was drawn while the dialog was open";
    EXPECT_NE(done.pixel(lastX, lastY), background) << "the drawing went on to its end";
    EXPECT_FALSE(form.Drawing());
}

} // namespace
