#pragma once
// The application object: owns the program's forms, runs the event loop,
// takes the quit request, pumps events for long work on the user-interface
// thread and reports exceptions that leave event handlers.

#include "engine/renderer.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLocale;
class QWidget;

class TApplication : public QObject, public MessagePump {
    Q_OBJECT
public:
    // Needs a running QApplication. Becomes the program's `Application`.
    TApplication();
    ~TApplication() override;

    // The program file's name without its folder and without everything from
    // its first "."; first character unchanged, the rest in lower case.
    const QString& Title() const { return m_title; }

    // Takes ownership of a new form; the first form becomes the main form.
    template <class T> T* CreateForm()
    {
        auto form = std::make_unique<T>();
        T* raw = form.get();
        AddForm(std::move(form));
        return raw;
    }
    QWidget* MainForm() const { return m_mainForm; }

    // Shows the main form (maximised), handles events until the quit request
    // is taken, then destroys the forms. Returns the exit code 0.
    int Run();

    // Posts the quit request and returns. Whoever takes it from the queue
    // (the main loop, a modal loop or ProcessMessages inside long work) only
    // marks the application as terminated; the main loop then ends as soon as
    // control is back in it, so work running inside a handler finishes first.
    void Terminate();
    bool Terminated() const { return m_terminated; }

    // The event pump for long work on the user-interface thread. It handles
    // all pending events, but at most once every PumpInterval(): calls that
    // come sooner return at once, so that calling it at every small step costs
    // next to nothing while input is still handled within a few milliseconds.
    // The clock itself is read only every kClockCheckCalls calls: a read
    // costs about as much as a third of an iteration step.
    void ProcessMessages() override;
    // 0 pumps at every call. Default kPumpIntervalNs.
    void SetPumpInterval(std::int64_t nanoseconds) { m_pumpIntervalNs = nanoseconds; }
    std::int64_t PumpInterval() const { return m_pumpIntervalNs; }
    static constexpr std::int64_t kPumpIntervalNs = 5'000'000;
    static constexpr unsigned kClockCheckCalls = 64;

    // Shows `form` modally (the other windows disabled) and returns when it
    // is hidden. A quit request taken meanwhile closes it.
    void ShowModal(QWidget& form);

    // Reports an exception that left an event handler: EAbort is dropped, any
    // other is shown in the error box. Never throws.
    void HandleException(std::exception_ptr error) noexcept;

    // The error box: modal, stop icon, one OK button, caption Title(), text
    // the message with a final "." (WithFinalPeriod). A hook, when set,
    // receives caption and text instead of the box being shown (for tests).
    using ErrorBoxHook = std::function<void(const QString& caption, const QString& text)>;
    void SetErrorBoxHook(ErrorBoxHook hook) { m_errorBoxHook = std::move(hook); }
    void ShowErrorBox(const std::string& message);

    // The user's decimal separator, read at start and again when the locale
    // settings change (DecimalSeparatorOf).
    char DecimalSeparator() const { return m_decimalSeparator; }
    void SetDecimalSeparator(char separator) { m_decimalSeparator = separator; }

signals:
    // The quit request has been taken from the queue.
    void terminated();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void AddForm(std::unique_ptr<QWidget> form);

    QString m_title;
    std::vector<std::unique_ptr<QWidget>> m_forms;
    QWidget* m_mainForm = nullptr;
    QEventLoop m_mainLoop;
    bool m_terminated = false;
    QElapsedTimer m_pumpClock;
    unsigned m_pumpCalls = 0;
    std::int64_t m_pumpIntervalNs = kPumpIntervalNs;
    ErrorBoxHook m_errorBoxHook;
    char m_decimalSeparator = '.';
};

// The program's application object; null while none exists.
extern TApplication* Application;

void HandleHandlerException(std::exception_ptr error) noexcept;

// Runs an event handler: an exception that leaves it goes to the application
// object (HandleException); what the handler did before stays done.
template <class Handler> void Guarded(Handler&& handler) noexcept
{
    try {
        std::forward<Handler>(handler)();
    } catch (...) {
        HandleHandlerException(std::current_exception());
    }
}

// The title rule for a program file path (folders separated by "/").
QString TitleFromProgramPath(const QString& path);

// `message` with a "." appended when it is not empty and its last character
// (the last code point of the UTF-8 text) has a code above that of "." (2E).
std::string WithFinalPeriod(std::string message);

// The locale's decimal separator when it is a single ASCII character, else
// ".". Field texts are UTF-8 and the conversions read single bytes, so a
// separator outside ASCII could never be typed as one byte.
char DecimalSeparatorOf(const QLocale& locale);

// Decimal separator of the running application, or of the system locale when
// there is no application object.
char CurrentDecimalSeparator();
