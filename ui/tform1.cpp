#include "ui/tform1.h"

#include "ui/tform1_layout.h"

#include "codecs/colors.h"
#include "dialogs/picturedialog.h"
#include "engine/examples.h"
#include "engine/exceptions.h"
#include "engine/fastrender/fastrender.h"
#include "pictures/tbitmap.h"
#include "widgets/application.h"
#include "widgets/combobox.h"
#include "widgets/displayformat.h"
#include "widgets/edit.h"
#include "widgets/fonts.h"
#include "widgets/groupbox.h"
#include "widgets/image.h"
#include "widgets/imagecanvas.h"
#include "widgets/paintbox.h"
#include "widgets/panel.h"
#include "widgets/screen_color.h"
#include "widgets/speedbutton.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QResizeEvent>

#include <cstdint>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

// Resources live in the ui library; a static library needs them pulled in by name.
static void InitUiResources()
{
    Q_INIT_RESOURCE(kelmaro);
}

TForm1* Form1 = nullptr;

namespace {

using namespace Form1Layout;

QRect ToRect(const Bounds& b)
{
    return QRect(b.left, b.top, b.width, b.height);
}

// "MS Sans Serif" 8 pt: character height 11 pixels (substitute in DesignFont).
QFont WindowFont(bool bold = false)
{
    return DesignFont(u"MS Sans Serif", 11, bold ? fsBold : fsRegular);
}

void SetColors(QWidget* widget, std::int32_t background, std::int32_t text)
{
    QPalette palette = widget->palette();
    SetPaletteColors(palette, background, text);
    widget->setPalette(palette);
}

QString FromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QImage Glyph(const char* name)
{
    return QImage(QStringLiteral(":/kelmaro/%1").arg(QLatin1String(name)));
}

} // namespace

// The draw command's event pump: the application's pump, and the end of a
// drawing that a newer draw command has superseded. The fast renderer calls
// it before every row and every few milliseconds while it waits for pixels,
// far less often than once per step; the application's own throttle counts
// calls before it looks at the clock, so here the clock alone decides, read
// at every call.
class DrawCommandPump : public MessagePump {
public:
    explicit DrawCommandPump(TForm1& form) : m_form(form) {}
    void ProcessMessages() override
    {
        if (Application && (!m_clock.isValid() || m_clock.nsecsElapsed() >= Application->PumpInterval())) {
            m_clock.start();
            const std::int64_t interval = Application->PumpInterval();
            struct Restore {
                std::int64_t interval;
                ~Restore() { Application->SetPumpInterval(interval); }
            } restore{interval};
            Application->SetPumpInterval(0);
            Application->ProcessMessages();
        }
        if (m_form.m_redrawRequested)
            throw EAbort();
    }

private:
    TForm1& m_form;
    QElapsedTimer m_clock;
};

std::string EnsurePictureFolder()
{
    char* current = getcwd(nullptr, 0);
    if (!current)
        return {};
    std::string startDir(current);
    std::free(current);
    const std::string folder = startDir + "/BILDER";
    if (chdir(folder.c_str()) != 0)
        mkdir("BILDER", 0777);
    if (chdir(startDir.c_str()) != 0) {
        // Nothing to report: the routine passes over failures silently.
    }
    return startDir;
}

TForm1::TForm1()
{
    InitUiResources();
    setWindowTitle(QStringLiteral("Kelmaro für Windows 1.00 (Apfelmänchen)"));
    setWindowIcon(QIcon(QStringLiteral(":/kelmaro/kelmaro.png")));
    SetDesignBounds(kWindow.left, kWindow.top, kWindow.width, kWindow.height);
    SetPosition(TPosition::poScreenCenter);
    SetWindowState(TWindowState::wsMaximized);
    SetFixedFrame(true);
    setFont(WindowFont());
    setAutoFillBackground(true);
    SetColors(this, clBtnFace, clWindowText);

    // Creation order is the stacking order: Image1 lies above PaintBox1.
    GroupBox1 = new TGroupBox(QStringLiteral(" Auswahl "), this);
    GroupBox2 = new TGroupBox(QStringLiteral(" Grafikfeld "), this);
    Panel1 = new TPanel(this);
    CreateSettingsPanel();
    CreateDrawingFrame();
    CreatePictureDialogs();
    CreateToolBar();
    AlignControls();

    // Tab order: the six fields, the example list, the checked colour mode.
    setTabOrder(Edit1, Edit2);
    setTabOrder(Edit2, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, Edit5);
    setTabOrder(Edit5, Edit6);
    setTabOrder(Edit6, ComboBox1);
    setTabOrder(ComboBox1, RadioButton1);
    setTabOrder(RadioButton1, RadioButton2);
    Edit1->setFocus();
}

TForm1::~TForm1()
{
    if (Form1 == this)
        Form1 = nullptr;
}

template <class Control, class Signal>
void TForm1::Wire(Control* control, Signal signal, void (TForm1::*handler)(QObject*), When when,
                  QObject* sender)
{
    QObject* const from = sender ? sender : control;
    connect(control, signal, this, [this, control, from, handler, when] {
        const auto* button = qobject_cast<const QAbstractButton*>(control);
        if (when == When::BecomesChecked && button && !button->isChecked())
            return;
        Guarded([&] { (this->*handler)(from); });
    });
}

void TForm1::CreateToolBar()
{
    Panel1->SetColor(clActiveBorder);
    Panel1->SetBevelWidth(1);
    Panel1->setGeometry(0, 0, kWindow.width, kToolBarHeight);

    auto makeButton = [this](const Bounds& bounds, const char* glyph, const QString& hint) {
        auto* button = new TSpeedButton(Panel1);
        button->setGeometry(ToRect(bounds));
        button->SetFlat(true);
        button->SetGlyph(Glyph(glyph), 2);
        button->SetHint(hint);
        return button;
    };
    SpeedButton1 = makeButton(kInfoButton, "glyph_info.xpm", QStringLiteral("Programminformation"));
    SpeedButton2 = makeButton(kOpenButton, "glyph_open.xpm", QStringLiteral("Bild laden"));
    SpeedButton5 = makeButton(kSaveButton, "glyph_save.xpm", QStringLiteral("Bild speichern"));
    SpeedButton3 = makeButton(kExitButton, "glyph_exit.xpm", QStringLiteral("Programm beenden"));

    Wire(SpeedButton1, &TSpeedButton::clicked, &TForm1::SpeedButton1Click);
    Wire(SpeedButton2, &TSpeedButton::clicked, &TForm1::SpeedButton2Click);
    Wire(SpeedButton5, &TSpeedButton::clicked, &TForm1::SpeedButton5Click);
    Wire(SpeedButton3, &TSpeedButton::clicked, &TForm1::SpeedButton3Click);
}

void TForm1::CreateSettingsPanel()
{
    GroupBox1->setFont(WindowFont());
    GroupBox1->SetTextHeight(kFrameTextHeight);
    SetColors(GroupBox1, clInfoBk, clBlack);
    QPalette fields = GroupBox1->palette();
    fields.setColor(QPalette::Base, ToQColor(clWindow));
    fields.setColor(QPalette::Text, ToQColor(clWindowText));
    fields.setColor(QPalette::Button, ToQColor(clBtnFace));
    GroupBox1->setPalette(fields);

    // The labels' right edges line up seven pixels left of the fields,
    // whatever width the replacement font gives their texts.
    auto makeLabel = [this](const QString& text, int top) {
        auto* label = new QLabel(text, GroupBox1);
        const int width = label->sizeHint().width();
        label->setGeometry(kLabelRight - width, top, width, kLabelHeight);
        return label;
    };
    auto makeEdit = [this](const QString& designText, int top) {
        auto* edit = new TEdit(GroupBox1);
        edit->setText(designText);
        edit->setGeometry(kFieldLeft, top, kFieldWidth, kFieldHeight);
        return edit;
    };
    Edit1 = makeEdit(QStringLiteral("Edit1"), kFieldTops[0]);
    Edit2 = makeEdit(QStringLiteral("Edit2"), kFieldTops[1]);
    Edit3 = makeEdit(QStringLiteral("Edit3"), kFieldTops[2]);
    Edit4 = makeEdit(QStringLiteral("Edit4"), kFieldTops[3]);
    Edit5 = makeEdit(QStringLiteral("Edit5"), kFieldTops[4]);
    Edit6 = makeEdit(QStringLiteral("Edit6"), kFieldTops[5]);
    Label1 = makeLabel(QStringLiteral("Real von -2"), kLabelTops[0]);
    Label2 = makeLabel(QStringLiteral("bis +2"), kLabelTops[1]);
    Label3 = makeLabel(QStringLiteral("Imaginär von -2"), kLabelTops[2]);
    Label4 = makeLabel(QStringLiteral("bis +2"), kLabelTops[3]);
    Label5 = makeLabel(QStringLiteral("Iterationstiefe"), kLabelTops[4]);
    Label6 = makeLabel(QStringLiteral("Farbtiefe"), kLabelTops[5]);

    RadioButton1 = new QRadioButton(QStringLiteral("Bunt"), GroupBox1);
    RadioButton1->setGeometry(ToRect(kBuntButton));
    RadioButton2 = new QRadioButton(QStringLiteral("Rot/Grün"), GroupBox1);
    RadioButton2->setGeometry(ToRect(kRotGruenButton));
    // Checked before any handler is attached: nothing runs at start.
    RadioButton1->setChecked(true);

    Label7 = new QLabel(QStringLiteral("Beispiele für das Apfelmänchen"), GroupBox1);
    Label7->setFont(WindowFont(true));
    SetColors(Label7, clInfoBk, clWindowText);
    Label7->setGeometry(kExamplesLabel.left, kExamplesLabel.top, Label7->sizeHint().width(),
                        kExamplesLabel.height);

    ComboBox1 = new TComboBox(GroupBox1);
    ComboBox1->setEditable(true);
    // The list is the program's alone: typed texts are neither completed nor added.
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMaxVisibleItems(8);
    ComboBox1->setGeometry(ToRect(kExamplesList));

    SpeedButton4 = new TSpeedButton(GroupBox1);
    SpeedButton4->setText(QStringLiteral("Zeichne das Fractal"));
    SpeedButton4->SetFlat(false);
    SpeedButton4->setGeometry(ToRect(kDrawButton));

    Wire(SpeedButton4, &TSpeedButton::clicked, &TForm1::SpeedButton4Click);
    // A radio button's click handler runs only when it becomes checked.
    Wire(RadioButton1, &QRadioButton::toggled, &TForm1::RadioButton1Click, When::BecomesChecked);
    Wire(RadioButton2, &QRadioButton::toggled, &TForm1::RadioButton2Click, When::BecomesChecked);
    // The change handler runs for the user's typing and picking only; texts
    // set by the program fire neither signal.
    Wire(ComboBox1->lineEdit(), &QLineEdit::textEdited, &TForm1::ComboBox1Change, When::Always, ComboBox1);
    Wire(ComboBox1, &TComboBox::activated, &TForm1::ComboBox1Change);
}

void TForm1::CreateDrawingFrame()
{
    GroupBox2->setFont(WindowFont());
    GroupBox2->SetTextHeight(kFrameTextHeight);
    SetColors(GroupBox2, clActiveBorder, clBlack);
    PaintBox1 = new TPaintBox(GroupBox2);
    PaintBox1->SetBackground(clActiveBorder);
    Image1 = new TImage(GroupBox2);
}

void TForm1::CreatePictureDialogs()
{
    SavePictureDialog1 = new TSavePictureDialog(this);
    SavePictureDialog1->SetFilter(QStringLiteral("Bitmaps (*.bmp) |*.bmp"));
    SavePictureDialog1->SetFilterIndex(2);
    OpenPictureDialog1 = new TOpenPictureDialog(this);
    OpenPictureDialog1->SetFilter(QStringLiteral(
        "Alle Dateien (*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg)|*.bmp;*.ico;*.emf;*.wmf;*.gif;*.jpg|"
        "Bitmaps (*.bmp)|*.bmp|Symbole (*.ico)|*.ico|Erweiterte Metadateien (*.emf)|*.emf|"
        "Metadateien (*.wmf)|*.wmf|GIF-Bilder|*.gif|JPG-Bilder|*.jpg"));
}

void TForm1::AlignControls()
{
    const int w = width();
    const int h = height();
    const int below = std::max(h - kToolBarHeight, 0);
    Panel1->setGeometry(0, 0, w, kToolBarHeight);
    GroupBox1->setGeometry(w - kSettingsWidth, kToolBarHeight, kSettingsWidth, below);
    GroupBox2->setGeometry(0, kToolBarHeight, std::max(w - kSettingsWidth, 0), below);
    AlignDrawingArea();
}

void TForm1::AlignDrawingArea()
{
    const QRect inner = GroupBox2->InnerRect();
    PaintBox1->setGeometry(inner);
    Image1->setGeometry(inner);
}

void TForm1::resizeEvent(QResizeEvent* event)
{
    TForm::resizeEvent(event);
    AlignControls();
    Guarded([this] { FormActivate(this); });
}

void TForm1::changeEvent(QEvent* event)
{
    TForm::changeEvent(event);
    // Only the first activation runs the activation routine; returning from a
    // dialog or from another program does not.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !m_activated) {
        m_activated = true;
        Guarded([this] { FormActivate(this); });
        // The initial focus is in Edit1 with its text selected, unless the
        // click that activated the window put the focus elsewhere.
        if (!focusWidget())
            Edit1->setFocus(Qt::OtherFocusReason);
        if (focusWidget() == Edit1)
            Edit1->selectAll();
    }
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the window asks the program to end, like "Programm beenden":
    // a drawing in progress finishes first.
    event->ignore();
    Guarded([] {
        if (Application)
            Application->Terminate();
    });
}

void TForm1::SetFieldTexts(const std::array<std::string_view, 6>& texts)
{
    const char separator = CurrentDecimalSeparator();
    TEdit* const edits[6] = {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6};
    for (std::size_t i = 0; i < 6; ++i)
        edits[i]->setText(FromUtf8(WithSeparator(texts[i], separator)));
}

void TForm1::FormActivate(QObject*)
{
    SpeedButton3->move(Panel1->width() - kExitButtonFromRight, kExitButton.top);

    ComboBox1->clear();
    ComboBox1->clearEditText();

    // Keeps the start's whole-text selection of the focused field across the
    // further runs of this routine while the window opens.
    auto* focused = qobject_cast<TEdit*>(QWidget::focusWidget());
    const bool reselect = focused && focused->window() == this && !focused->text().isEmpty() &&
                          focused->selectedText() == focused->text();
    SetFieldTexts(Examples()[0].texts);
    if (reselect)
        focused->selectAll();

    for (const Example& example : Examples())
        ComboBox1->addItem(FromUtf8(example.name));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->clearEditText();

    m_startDir = EnsurePictureFolder();
}

void TForm1::RadioButton1Click(QObject*)
{
    if (RadioButton1->isChecked())
        Edit5->setText(QStringLiteral("75000"));
}

void TForm1::RadioButton2Click(QObject*)
{
    if (RadioButton2->isChecked())
        Edit5->setText(QStringLiteral("1000"));
}

void TForm1::ComboBox1Change(QObject*)
{
    const QByteArray name = ComboBox1->currentText().toUtf8();
    if (const Example* example =
            FindExample(std::string_view(name.constData(), static_cast<std::size_t>(name.size()))))
        SetFieldTexts(example->texts);
}

void TForm1::SpeedButton3Click(QObject*)
{
    if (Application)
        Application->Terminate();
}

void TForm1::SpeedButton1Click(QObject*)
{
    if (showAboutBox)
        showAboutBox();
}

void TForm1::SpeedButton2Click(QObject*)
{
    if (OpenPictureDialog1->Execute(this)) {
        // A failed load ends the command here: the layer keeps its picture
        // and visibility, and the drawing on screen stays.
        Image1->Picture().LoadFromFile(OpenPictureDialog1->FileName());
        Image1->PictureChanged();
    }
    // The refresh erases the drawing; the layer paints over the cleared area.
    PaintBox1->Clear();
    if (Image1->isVisible())
        Image1->repaint();
    Image1->setVisible(true);
}

QImage TForm1::ShownDrawingArea() const
{
    // Rendering the frame's part under the drawing area paints the paint box
    // from its kept drawing and, when visible, the picture layer over it:
    // exactly what the screen shows there.
    const QRect area = PaintBox1->geometry();
    QImage shown(area.size().expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    shown.fill(ToQRgb(clActiveBorder));
    if (!area.isEmpty())
        GroupBox2->render(&shown, QPoint(0, 0), QRegion(area));
    // The screen shows the colours in its own format (fewer bits, or grey).
    return AsShownOnDisplay(shown);
}

void TForm1::SpeedButton5Click(QObject*)
{
    const QRect rect(0, 0, PaintBox1->width(), PaintBox1->height());
    // The area is read before a new bitmap exists, as the screen shows it;
    // a picture that is no bitmap ends the command before anything happens.
    CheckImageCanvas(*Image1);
    const QImage shown = ShownDrawingArea();
    TBitmap& canvas = ImageCanvas(*Image1);
    canvas.CopyRect(shown, rect);
    Image1->setVisible(true);
    Image1->update();

    if (SavePictureDialog1->Execute(this)) {
        // The name is taken as it is: ".bmp" is appended whatever it ends with.
        ImageCanvas(*Image1).SaveToFile(SavePictureDialog1->FileName() + QStringLiteral(".bmp"));
    }
}

void TForm1::SpeedButton4Click(QObject*)
{
    if (m_drawing) {
        // Inside a running drawing: the new command converts its fields now.
        // A failure is reported and the running drawing goes on with the
        // registers as the failure left them; a command that would draw
        // supersedes it at its next event pump.
        RunDrawCommandOnce(DrawStep::Prepare);
        m_redrawRequested = true;
        return;
    }
    m_drawing = true;
    struct Reset {
        TForm1& form;
        ~Reset()
        {
            form.m_drawing = false;
            form.m_redrawRequested = false;
        }
    } reset{*this};
    DrawStep step = DrawStep::Whole;
    for (;;) {
        try {
            RunDrawCommandOnce(step);
            return;
        } catch (const EAbort&) {
            if (!m_redrawRequested)
                throw;
            m_redrawRequested = false;
            // The superseding command has set the registers: clear and draw.
            step = DrawStep::Draw;
        }
    }
}

void TForm1::RunDrawCommandOnce(DrawStep step)
{
    DrawCommandPump pump(*this);
    // The fast renderer draws exactly what the reference one draws.
    const Renderer renderer = [](RenderState& s, PixelSink& sink, MessagePump& p) {
        DrawMandelbrotFast(s, sink, p);
    };
    if (step == DrawStep::Draw) {
        PaintBox1->Clear();
        renderer(m_renderState, *PaintBox1, pump);
        return;
    }

    Image1->setVisible(false);
    // The drawing area follows the frame's inner area at every size change;
    // re-applied here as the draw command's sizing step.
    AlignDrawingArea();

    auto text = [](const TEdit* edit) { return edit->text().toStdString(); };
    const FieldTexts texts{text(Edit1), text(Edit2), text(Edit3), text(Edit4), text(Edit5), text(Edit6)};
    const ColorMode mode = RadioButton2->isChecked() ? ColorMode::RotGruen : ColorMode::Bunt;

    const bool draw = step == DrawStep::Whole;
    DrawCommandServices services{*PaintBox1, pump,
                                 [this](const std::string& t) { Edit5->setText(QString::fromStdString(t)); },
                                 [this, draw] {
                                     if (draw)
                                         PaintBox1->Clear();
                                 }};
    const Renderer prepareOnly = [](RenderState&, PixelSink&, MessagePump&) {};
    RunDrawCommand(texts, mode, CurrentDecimalSeparator(), m_renderState, m_fieldTexts, services,
                   draw ? renderer : prepareOnly);
}
