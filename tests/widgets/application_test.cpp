/*
 * Checks the application object that connects the program to Qt: how titles and error messages are
 * worded, how Guarded turns exceptions into error boxes, and how the event pump, the quit request
 * and modal windows work together. The tests create a TApplication on the stack, and the global
 * Application points to it while it lives. Run, ShowModal and ShowErrorBox block, so a test queues
 * a timer first and acts from inside their loops. A quit request is posted and counts as taken
 * only when a loop or pump gets to it.
 */
#include "widgets/application.h"

#include "engine/exceptions.h"
#include "widgets/fonts.h"
#include "widgets/screen_color.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLocale>
#include <QScreen>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace {

// True when a modal window keeps input from `widget`'s window.
bool BlockedByAModalWindow(QWidget& widget)
{
    // Asking for the id makes Qt create the native window; before that windowHandle() may be null.
    widget.winId();
    QWindow* window = widget.windowHandle();
    return window && QGuiApplication::modalWindow() && QGuiApplication::modalWindow() != window;
}

// Collects caption and text of the error boxes instead of showing them. The hook keeps a pointer
// to this object, so the object must be alive whenever the application reports an error.
struct ErrorBoxes {
    std::vector<std::pair<QString, QString>> shown;
    TApplication::ErrorBoxHook Hook()
    {
        return [this](const QString& caption, const QString& text) { shown.emplace_back(caption, text); };
    }
};

// The title is the last part of the path, cut at its first dot, with the first letter kept and the
// rest in lower case. "Kelmaro.Neu.bin" thus gives "Kelmaro", and the dot in the folder "/a.b" has
// no effect. A name that starts with a dot leaves nothing.
TEST(TitleFromProgramPath, FolderAndEverythingFromTheFirstDotGoRestLowerCase)
{
    const std::pair<const char*, const char*> cases[] = {
        {"/usr/bin/kelmaro", "kelmaro"},
        {"kelmaro", "kelmaro"},
        {"/opt/x/KELMARO", "Kelmaro"},
        {"/opt/x/kELMARO", "kelmaro"},
        {"/home/u/Kelmaro.Neu.bin", "Kelmaro"},
        {"/a.b/c/prog.x", "prog"},
        {"/usr/bin/Übersicht", "Übersicht"},
        {"/usr/bin/.hidden", ""},
        {"", ""},
    };
    for (const auto& [path, title] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(TitleFromProgramPath(QString::fromUtf8(path)), QString::fromUtf8(title));
    }
}

// The last character decides: above the full stop, 0x2E, a full stop is added, otherwise the text
// stays as it is. The last byte of "ä" in UTF-8 is 0xA4, which counts as above only if it is taken
// as unsigned; the two non-ASCII endings cover that. An empty message stays empty.
TEST(WithFinalPeriod, AppendsAfterCharactersAboveTheFullStop)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"'abc' ist kein gültiger Integerwert", "'abc' ist kein gültiger Integerwert."},
        {"Ende.", "Ende."},
        {"Ende-", "Ende-"},       // 0x2D
        {"Pfad/", "Pfad/."},      // 0x2F
        {"Zahl 5", "Zahl 5."},    // digits are above the full stop
        {"Frage?", "Frage?."},    // so is "?"
        {"Klammer)", "Klammer)"}, // 0x29
        {"Leer ", "Leer "},       // 0x20
        {"Größe ä", "Größe ä."},  // last code point U+00E4 (two bytes in UTF-8)
        {"Euro €", "Euro €."},    // three bytes
        {"Stream-Read-Fehler", "Stream-Read-Fehler."},
    };
    for (const auto& [message, shown] : cases) {
        SCOPED_TRACE(message);
        EXPECT_EQ(WithFinalPeriod(message), shown);
    }
}

TEST(DecimalSeparatorOf, SingleAsciiCharacterOrFullStop)
{
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::German, QLocale::Germany)), ',');
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::English, QLocale::UnitedStates)), '.');
    EXPECT_EQ(DecimalSeparatorOf(QLocale(QLocale::French, QLocale::France)), ',');
    EXPECT_EQ(DecimalSeparatorOf(QLocale::c()), '.');
    // Arabic uses U+066B, which is no single byte of a UTF-8 text.
    const QLocale arabic(QLocale::Arabic, QLocale::Egypt);
    // Makes sure the locale data really give another sign here. With a full stop the next check
    // would pass without testing the fallback.
    ASSERT_NE(arabic.decimalPoint(), QStringLiteral("."));
    EXPECT_EQ(DecimalSeparatorOf(arabic), '.');
}

TEST(TApplication, IsTheProgramsApplicationWhileItLives)
{
    {
        TApplication app;
        EXPECT_EQ(Application, &app);
        EXPECT_EQ(app.Title(), TitleFromProgramPath(QCoreApplication::applicationFilePath()));
        EXPECT_EQ(app.DecimalSeparator(), DecimalSeparatorOf(QLocale::system()));
        EXPECT_EQ(CurrentDecimalSeparator(), app.DecimalSeparator());
        // Changing the separator on the object also changes what CurrentDecimalSeparator()
        // returns, so code without access to the object follows it.
        app.SetDecimalSeparator(',');
        EXPECT_EQ(CurrentDecimalSeparator(), ',');
    }
    EXPECT_EQ(Application, nullptr);
}

// Guarded catches the exception, so the caller goes on after it, while the rest of the guarded
// function is skipped. The message is thrown without a full stop and gains one on the way to the
// box.
TEST(Guarded, ShowsTheMessageWithTitleAndFinalPeriod)
{
    TApplication app;
    ErrorBoxes boxes;
    app.SetErrorBoxHook(boxes.Hook());
    bool before = false, after = false;
    Guarded([&] {
        before = true;
        throw EConvertError("'abc' ist kein gültiger Integerwert");
        after = true;
    });
    EXPECT_TRUE(before);
    EXPECT_FALSE(after);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].first, app.Title());
    EXPECT_EQ(boxes.shown[0].second, QString::fromUtf8("'abc' ist kein gültiger Integerwert."));
}

TEST(Guarded, DropsEAbortAndShowsOtherErrorKinds)
{
    TApplication app;
    ErrorBoxes boxes;
    app.SetErrorBoxHook(boxes.Hook());
    // EAbort ends the work silently. The four calls further down each give one box, also for a
    // thrown int, which has no message of its own, and for an empty message, which gets no full
    // stop.
    Guarded([] { throw EAbort(); });
    EXPECT_TRUE(boxes.shown.empty());
    Guarded([] { throw EZeroDivide(); });
    Guarded([] { throw std::runtime_error("kaputt"); });
    Guarded([] { throw 42; });
    Guarded([] { throw Exception(""); });
    ASSERT_EQ(boxes.shown.size(), 4u);
    EXPECT_EQ(boxes.shown[0].second, QString::fromUtf8("Fließkommadivision durch Null."));
    EXPECT_EQ(boxes.shown[1].second, QStringLiteral("kaputt."));
    EXPECT_EQ(boxes.shown[2].second, QStringLiteral("Unbekannter Fehler."));
    EXPECT_EQ(boxes.shown[3].second, QString());
}

TEST(Guarded, ReleasesTheMouseBeforeShowingTheError)
{
    TApplication app;
    QWidget window;
    window.show();
    // While a widget holds the mouse, clicks go to it and not to a box. The flag starts as true,
    // so the test also fails if the hook is never called.
    window.grabMouse();
    bool grabbedWhileShown = true;
    app.SetErrorBoxHook(
        [&](const QString&, const QString&) { grabbedWhileShown = QWidget::mouseGrabber() != nullptr; });
    Guarded([] { throw EOverflow(); });
    EXPECT_FALSE(grabbedWhileShown);
}

// Pumps until `done` or a generous number of rounds (never a time limit).
template <class Done> bool PumpUntil(TApplication& app, Done done)
{
    // With interval 0 each call handles events instead of waiting for the clock. The setting stays
    // in the application after this helper returns.
    app.SetPumpInterval(0);
    for (int i = 0; i < 10000 && !done(); ++i)
        app.ProcessMessages();
    // Asked once more, so that an event handled in the last round still counts.
    return done();
}

TEST(ProcessMessages, HandlesPendingEventsAndReturns)
{
    TApplication app;
    int fired = 0;
    QTimer::singleShot(0, &app, [&] { ++fired; });
    EXPECT_TRUE(PumpUntil(app, [&] { return fired == 1; }));
}

TEST(ProcessMessages, AHandlerErrorInsideThePumpIsShownAndTheCallerGoesOn)
{
    TApplication app;
    ErrorBoxes boxes;
    app.SetErrorBoxHook(boxes.Hook());
    // Guarded sits inside the handler, so the exception is caught before it could pass through
    // Qt's event dispatch, and the pump's caller notices nothing.
    QTimer::singleShot(0, &app, [] { Guarded([] { throw EInvalidOp(); }); });
    EXPECT_TRUE(PumpUntil(app, [&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown[0].second, QString::fromUtf8("Fehler bei Fließkommaoperation."));
}

TEST(Terminate, IsAQuitRequestTakenFromTheQueue)
{
    TApplication app;
    app.Terminate();
    EXPECT_FALSE(app.Terminated()); // posted, not yet taken
    EXPECT_TRUE(PumpUntil(app, [&] { return app.Terminated(); }));
}

TEST(Run, ShowsTheMainFormAndEndsOnTheQuitRequest)
{
    TApplication app;
    // The form created first becomes the main form; the second one does not replace it.
    QWidget* form = app.CreateForm<QWidget>();
    app.CreateForm<QWidget>();
    EXPECT_EQ(app.MainForm(), form);
    bool visible = false;
    QTimer::singleShot(0, &app, [&] {
        visible = form->isVisible();
        app.Terminate();
    });
    EXPECT_EQ(app.Run(), 0);
    EXPECT_TRUE(visible);
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(app.MainForm(), nullptr); // forms destroyed after the loop
}

TEST(Run, WorkInsideAHandlerFinishesBeforeTheLoopEnds)
{
    // A handler pumping events (as a drawing does) takes the quit request
    // and goes on; the main loop ends only once the handler has returned.
    TApplication app;
    app.CreateForm<QWidget>();
    int stepsAfterQuit = 0;
    bool finished = false;
    QTimer::singleShot(0, &app, [&] {
        app.Terminate();
        app.SetPumpInterval(0);
        // More than 150 of the 200 rounds must come after the quit, so the pump has to take the
        // request by round 50. If the request broke off the handler, finished would stay false.
        for (int step = 0; step < 200; ++step) {
            app.ProcessMessages();
            if (app.Terminated())
                ++stepsAfterQuit;
        }
        finished = true;
    });
    app.Run();
    EXPECT_TRUE(finished);
    EXPECT_GT(stepsAfterQuit, 150);
}

// Covers both ways out of the wait: the form hides itself, or a quit request closes it. In the
// second case Terminated() has to be true afterwards, so that the caller's own loop ends as well.
TEST(ShowModal, ReturnsWhenTheFormIsHiddenAndAQuitRequestClosesIt)
{
    TApplication app;
    QWidget dialog;
    bool modalWhileShown = false;
    QTimer::singleShot(0, &app, [&] {
        modalWhileShown = dialog.isVisible() && dialog.windowModality() == Qt::ApplicationModal;
        dialog.hide();
    });
    app.ShowModal(dialog);
    EXPECT_TRUE(modalWhileShown);
    EXPECT_FALSE(dialog.isVisible());

    QTimer::singleShot(0, &app, [&] { app.Terminate(); });
    app.ShowModal(dialog);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_TRUE(app.Terminated());
}

// The error box has the program's window font and background, and a very
// long message (a field text of 40,000 characters) wraps inside a box that
// fits the screen instead of being cut off.
TEST(ErrorBox, LooksLikeTheProgramsWindowsAndWrapsAVeryLongMessage)
{
    TApplication app;
    const std::string message = "'" + std::string(40000, '7') + "' ist kein gültiger Fließkommawert";
    const QString expected = QString::fromStdString(message) + u'.';
    QFont font;
    QColor background;
    QSize size;
    QString shownText;
    bool wrapped = false;
    QTimer::singleShot(0, &app, [&] {
        QWidget* box = QApplication::activeModalWidget();
        if (!box)
            return;
        font = box->font();
        background = box->palette().color(QPalette::Window);
        size = box->size();
        // The message may be in a label or in a text edit, so the longest text found is taken.
        // Only the text edit branch sets wrapped, by checking that the laid-out text is no wider
        // than the visible part.
        for (const QLabel* label : box->findChildren<QLabel*>())
            if (label->text().size() > shownText.size())
                shownText = label->text();
        for (const QTextEdit* edit : box->findChildren<QTextEdit*>()) {
            if (edit->toPlainText().size() > shownText.size()) {
                shownText = edit->toPlainText();
                wrapped =
                    edit->document()->documentLayout()->documentSize().width() <= edit->viewport()->width();
            }
        }
        // Answers the box; ShowErrorBox would otherwise not return. The values above are copied
        // first because the box is finished after that.
        QTest::keyClick(box, Qt::Key_Return);
    });
    app.ShowErrorBox(message);
    const QFont windowFont = DesignFont(u"MS Sans Serif", 11);
    EXPECT_EQ(font.family(), windowFont.family());
    EXPECT_EQ(font.pixelSize(), windowFont.pixelSize());
    EXPECT_EQ(background, ToQColor(clBtnFace));
    const QSize screen = QGuiApplication::primaryScreen()->availableGeometry().size();
    EXPECT_LE(size.width(), screen.width());
    EXPECT_LE(size.height(), screen.height());
    EXPECT_EQ(shownText, expected); // whole, the closing quote included
    EXPECT_TRUE(wrapped);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// Minimising a modal window hides it from the window system only: it stays
// modal, the call goes on waiting, and once it is closed nothing is blocked.
TEST(ShowModal, MinimisedFormStaysModalAndClosingItUnblocksTheRest)
{
    TApplication app;
    QWidget mainWindow;
    mainWindow.show();
    QWidget dialog;
    bool waitedWhileMinimised = false;
    bool modalWhileMinimised = false;
    bool modalAfterRestore = false;
    bool returned = false;
    // The steps are nested timers because ShowModal blocks below. The 20 ms pauses let the window
    // system carry out one change before the next is checked.
    QTimer::singleShot(0, &app, [&] {
        dialog.showMinimized();
        QTimer::singleShot(20, &app, [&] {
            // The variable returned is set right after ShowModal, so its being false here shows
            // that the call is still waiting although the window is minimised.
            waitedWhileMinimised = !returned;
            modalWhileMinimised = QApplication::activeModalWidget() == &dialog;
            dialog.showNormal();
            QTimer::singleShot(20, &app, [&] {
                modalAfterRestore = QApplication::activeModalWidget() == &dialog;
                dialog.close();
            });
        });
    });
    app.ShowModal(dialog);
    returned = true;
    EXPECT_TRUE(waitedWhileMinimised);
    EXPECT_TRUE(modalWhileMinimised);
    EXPECT_TRUE(modalAfterRestore);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(QGuiApplication::modalWindow(), nullptr);
    EXPECT_FALSE(BlockedByAModalWindow(mainWindow));
}

} // namespace

namespace {

TEST(ProcessMessages, ThrottledPumpHandlesEventsAtMostOncePerInterval)
{
    TApplication app;
    // The interval is given in nanoseconds: 3,600,000,000,000 are 3600 seconds.
    app.SetPumpInterval(3'600'000'000'000); // an hour: only the first handling happens here
    int fired = 0;
    QTimer::singleShot(0, &app, [&] { ++fired; });
    // Counts from 1, so this makes 63 calls, one fewer than kClockCheckCalls. The next call is the
    // 64th, which reads the clock and, being the first to do so, handles the events.
    for (unsigned i = 1; i < TApplication::kClockCheckCalls; ++i)
        app.ProcessMessages();
    EXPECT_EQ(fired, 0); // the clock is not even read before the 64th call
    app.ProcessMessages();
    EXPECT_EQ(fired, 1);
    QTimer::singleShot(0, &app, [&] { ++fired; });
    // Enough calls to pass the count of 64 many times over, so it is the interval that holds the
    // second timer back and not the call counter.
    for (int i = 0; i < 10000; ++i)
        app.ProcessMessages();
    EXPECT_EQ(fired, 1); // within the interval every call returns at once
}

} // namespace
