#include "widgets/application.h"

#include "engine/exceptions.h"
#include "widgets/errorbox.h"
#include "widgets/form.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QLocale>
#include <QPointer>
#include <QProxyStyle>
#include <QToolTip>
#include <QWidget>

#include "codecs/colors.h"
#include "widgets/screen_color.h"

TApplication* Application = nullptr;

namespace {

const QEvent::Type kQuitRequest = static_cast<QEvent::Type>(QEvent::registerEventType());

// Ends a modal loop when its form is hidden by the program (closed). A
// minimised form gets a spontaneous hide event from the window system but
// stays shown, and modal: its loop goes on.
class HideWatcher : public QObject {
public:
    HideWatcher(QWidget& form, QEventLoop& loop) : m_loop(loop) { form.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && !event->spontaneous())
            m_loop.quit();
        return false;
    }

private:
    QEventLoop& m_loop;
};

// What a window holding the mouse, or an open drop-down list, would go on
// doing after an error: both are cancelled before the error is shown.
void CancelMode()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    if (QWidget* popup = QApplication::activePopupWidget())
        popup->close();
}

// Tool tips appear after 500 ms, as on the classic desktop.
class HintStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override
    {
        if (hint == SH_ToolTip_WakeUpDelay)
            return 500;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

QString TitleFromProgramPath(const QString& path)
{
    QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0)
        name.truncate(dot);
    if (name.size() > 1)
        name = name.left(1) + name.mid(1).toLower();
    return name;
}

std::string WithFinalPeriod(std::string message)
{
    // Every byte of a multi-byte UTF-8 sequence is 0x80 or above, and so is the
    // code point it belongs to: comparing the last byte decides for the last
    // code point too.
    if (!message.empty() && static_cast<unsigned char>(message.back()) > 0x2E)
        message += '.';
    return message;
}

char DecimalSeparatorOf(const QLocale& locale)
{
    const QString point = locale.decimalPoint();
    if (point.size() == 1 && point[0].unicode() > 0x20 && point[0].unicode() < 0x7F)
        return static_cast<char>(point[0].unicode());
    return '.';
}

char CurrentDecimalSeparator()
{
    return Application ? Application->DecimalSeparator() : DecimalSeparatorOf(QLocale::system());
}

void HandleHandlerException(std::exception_ptr error) noexcept
{
    if (Application) {
        Application->HandleException(error);
        return;
    }
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
        qWarning("%s", e.what());
    } catch (...) {
        qWarning("unknown exception in an event handler");
    }
}

TApplication::TApplication()
{
    Application = this;
    QString path = QCoreApplication::applicationFilePath();
    if (path.isEmpty() && !QCoreApplication::arguments().isEmpty())
        path = QCoreApplication::arguments().first();
    m_title = TitleFromProgramPath(path);
    m_decimalSeparator = DecimalSeparatorOf(QLocale::system());
    // The program ends on the quit request only, never because a window closed.
    QApplication::setQuitOnLastWindowClosed(false);
    qApp->installEventFilter(this);
    if (!dynamic_cast<HintStyle*>(QApplication::style()))
        QApplication::setStyle(new HintStyle(QApplication::style()->name()));
    QPalette hints = QToolTip::palette();
    hints.setColor(QPalette::ToolTipBase, ToQColor(clInfoBk));
    hints.setColor(QPalette::ToolTipText, ToQColor(clInfoText));
    hints.setColor(QPalette::Window, ToQColor(clInfoBk));
    hints.setColor(QPalette::WindowText, ToQColor(clInfoText));
    QToolTip::setPalette(hints);
    // The hint font of the classic desktop, "MS Sans Serif" 8 pt, is not on
    // this system: Liberation Sans of the same character height stands in.
    QFont hintFont;
    hintFont.setFamilies(
        {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
    hintFont.setPixelSize(11);
    QToolTip::setFont(hintFont);
}

TApplication::~TApplication()
{
    qApp->removeEventFilter(this);
    // Later forms may refer to earlier ones (the main form): destroy in reverse.
    while (!m_forms.empty())
        m_forms.pop_back();
    if (Application == this)
        Application = nullptr;
}

void TApplication::AddForm(std::unique_ptr<QWidget> form)
{
    if (!m_mainForm)
        m_mainForm = form.get();
    m_forms.push_back(std::move(form));
}

int TApplication::Run()
{
    if (m_mainForm) {
        if (auto* form = qobject_cast<TForm*>(m_mainForm))
            form->Show();
        else
            m_mainForm->showMaximized();
        if (!m_terminated)
            m_mainLoop.exec();
    }
    while (!m_forms.empty())
        m_forms.pop_back();
    m_mainForm = nullptr;
    return 0;
}

void TApplication::Terminate()
{
    QCoreApplication::postEvent(this, new QEvent(kQuitRequest));
}

bool TApplication::event(QEvent* event)
{
    if (event->type() == kQuitRequest) {
        m_terminated = true;
        // Sets the main loop's exit flag: it ends once the handler it is in
        // (a drawing pumping events, say) has returned.
        m_mainLoop.exit(0);
        emit terminated();
        return true;
    }
    return QObject::event(event);
}

bool TApplication::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::LocaleChange && watched == qApp)
        m_decimalSeparator = DecimalSeparatorOf(QLocale::system());
    return QObject::eventFilter(watched, event);
}

void TApplication::ProcessMessages()
{
    if (m_pumpIntervalNs > 0) {
        if (++m_pumpCalls < kClockCheckCalls)
            return;
        m_pumpCalls = 0;
        if (m_pumpClock.isValid() && m_pumpClock.nsecsElapsed() < m_pumpIntervalNs)
            return;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    m_pumpClock.start();
}

void TApplication::ShowModal(QWidget& form)
{
    const Qt::WindowModality previous = form.windowModality();
    if (!form.isVisible())
        form.setWindowModality(Qt::ApplicationModal);
    QEventLoop loop;
    HideWatcher watcher(form, loop);
    QPointer<QWidget> guard(&form);
    const auto connection = connect(this, &TApplication::terminated, &form, [guard] {
        if (guard)
            guard->close();
    });
    if (auto* tform = qobject_cast<TForm*>(&form))
        tform->Show();
    else
        form.show();
    if (form.isVisible())
        loop.exec(QEventLoop::DialogExec);
    disconnect(connection);
    // The modality changes only while the form is hidden: Qt keeps a shown
    // modal window in its list of blocking windows until it is hidden as modal.
    if (guard && !form.isVisible())
        form.setWindowModality(previous);
}

void TApplication::HandleException(std::exception_ptr error) noexcept
{
    try {
        CancelMode();
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
            return;
        } catch (const Exception& e) {
            ShowErrorBox(e.Message());
        } catch (const std::exception& e) {
            ShowErrorBox(e.what());
        } catch (...) {
            ShowErrorBox("Unbekannter Fehler");
        }
    } catch (...) {
        // Reporting failed (no memory for the box): nothing more can be done.
    }
}

void TApplication::ShowErrorBox(const std::string& message)
{
    const QString text = QString::fromUtf8(WithFinalPeriod(message));
    if (m_errorBoxHook) {
        m_errorBoxHook(m_title, text);
        return;
    }
    TErrorBox box(m_title, text);
    const auto connection = connect(this, &TApplication::terminated, &box, &QDialog::reject);
    box.exec();
    disconnect(connection);
}
