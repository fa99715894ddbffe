/*
 * Builds the About dialog and runs it modally. The constructor lays out a panel with the picture
 * and the text lines, and an OK button below it; MakeLabel places the lines. The widgets live as
 * long as the dialog, so ShowModal can be called repeatedly, and showEvent puts the focus back on
 * the button at each showing. A mouse click and the Enter key both go through the button's clicked
 * signal to OKButtonClick, which closes the window.
 */
#include "ui/aboutbox.h"

#include "codecs/colors.h"
#include "widgets/application.h"
#include "widgets/bitbtn.h"
#include "widgets/fonts.h"
#include "widgets/panel.h"
#include "widgets/screen_color.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QWindow>

#include <algorithm>

TAboutBox* AboutBox = nullptr;

namespace {

// "MS Sans Serif" 8 pt: character height 11 pixels.
QFont SansBold()
{
    return DesignFont(u"MS Sans Serif", 11, fsBold);
}

// Sets three roles because labels draw with WindowText and buttons with ButtonText; one helper
// then serves both kinds of widget.
void SetTextColor(QWidget* widget, std::int32_t color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, ToQColor(color));
    palette.setColor(QPalette::ButtonText, ToQColor(color));
    palette.setColor(QPalette::Text, ToQColor(color));
    widget->setPalette(palette);
}

} // namespace

QImage AboutBoxPortrait()
{
    // Registers the resources by hand, as a static library needs; repeated calls do no harm. The
    // macro must not be used inside a namespace, so this function stays outside the anonymous one.
    Q_INIT_RESOURCE(kelmaro);
    // A picture that cannot be loaded gives a null image, not an exception.
    return QImage(QStringLiteral(":/kelmaro/portrait.bmp"));
}

TAboutBox::TAboutBox()
{
    setWindowTitle(QStringLiteral("Programmautor"));
    SetDesignBounds(242, 201, 503, 319);
    SetPosition(TPosition::poScreenCenter);
    SetFixedFrame(true);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    SetPaletteColors(palette, clActiveBorder, clWindowText);
    setPalette(palette);
    // Must come before the labels are made: Label1 takes font() as its own.
    setFont(DesignFont(u"System", 13));

    // Creation order is the tab order: the button first.
    Panel1 = new TPanel(this);
    OKButton = new TBitBtn(this);
    Panel1->stackUnder(OKButton);
    Panel1->setGeometry(5, 7, 492, 228);
    Panel1->SetColor(clActiveBorder);
    Panel1->SetBevelWidth(1);
    Panel1->SetBevelOuter(TBevelCut::bvLowered);
    Panel1->SetBevelInner(TBevelCut::bvRaised);

    OKButton->setGeometry(211, 289, 77, 27);
    OKButton->setFont(SansBold());
    SetTextColor(OKButton, clBlack);
    OKButton->SetKind(TBitBtnKind::bkOK);
    OKButton->SetMargin(2);
    OKButton->setFocusPolicy(Qt::StrongFocus);
    connect(OKButton, &QPushButton::clicked, this, [this] { Guarded([this] { OKButtonClick(OKButton); }); });

    // The picture's frame: 3 pixels of yellow inside a 1-pixel lowered bevel.
    Panel3 = new TPanel(Panel1);
    Panel3->setGeometry(6, 12, 155, 203);
    Panel3->SetColor(clYellow);
    Panel3->SetBevelWidth(1);
    Panel3->SetBevelOuter(TBevelCut::bvLowered);
    Panel3->SetBevelInner(TBevelCut::bvNone);
    Image1 = new QLabel(Panel3);
    // The bevel and the yellow take 1 + 3 = 4 pixels on each side: 155 - 8 = 147 wide and 203 - 8
    // = 195 high.
    Image1->setGeometry(4, 4, 147, 195);
    // Fits the picture to the label whatever its size; width and height scale separately, so the
    // proportions are not kept exactly.
    Image1->setScaledContents(true);
    Image1->setPixmap(QPixmap::fromImage(AboutBoxPortrait()));

    ProductName = MakeLabel(QStringLiteral("Kelmaro für Windows 95/98/Me/XP"), 18, 22,
                            DesignFont(u"Times New Roman", 19, fsBold | fsItalic), clBlue);
    Version = MakeLabel(QStringLiteral("Version 1.00 vom Dezember 2026"), 57, 13, SansBold(), clBlack);
    Copyright = MakeLabel(QStringLiteral("Copyright © 2026"), 79, 13, SansBold(), clBlack);
    Label1 = MakeLabel(QStringLiteral("Das Kelmaro-Projekt"), 104, 16, font(), clWindowText);
    Comments = MakeLabel(QStringLiteral("Musterstraße 1, 12345 Beispielstadt"), 122, 13, SansBold(), clBlack);
    Comments->setWordWrap(true);
    Label7 =
        MakeLabel(QStringLiteral("E-MAIL Adresse:"), 148, 16, DesignFont(u"System", 13, fsBold), clGreen);
    Label5 = MakeLabel(QStringLiteral("\"kelmaro@example.org\""), 164, 16, DesignFont(u"System", 13, fsBold),
                       clGreen);
    Label8 = MakeLabel(QStringLiteral("Homepage:"), 186, 16, DesignFont(u"System", 13, fsBold), clMaroon);
    Label6 = MakeLabel(QStringLiteral("\"https://www.example.org/kelmaro\""), 202, 16,
                       DesignFont(u"System", 13, fsBold), clMaroon);

    OKButton->setFocus();
}

// Clears the global only if it points at this dialog, so destroying another instance leaves the
// pointer alone.
TAboutBox::~TAboutBox()
{
    if (AboutBox == this)
        AboutBox = nullptr;
}

// Makes one text line on Panel1, so Panel1 must exist first. `top` is fixed while the left edge
// follows from the measured text: a width of 200 gives 326 - 100 = 226.
QLabel* TAboutBox::MakeLabel(const QString& text, int top, int height, const QFont& font, std::int32_t color)
{
    auto* label = new QLabel(text, Panel1);
    // Without this QLabel guesses the format and could read a text as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    SetTextColor(label, color);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The label takes the width of its text (an italic face may reach past
    // the advance of its last letter) and is centred on kTextCentre. `height`
    // is the text height of the design font; a taller substitute gets its own.
    const QFontMetrics metrics(font);
    // right() is the last pixel inside the rectangle, hence the + 1 to turn it into a width.
    const int width = std::max(metrics.horizontalAdvance(text), metrics.boundingRect(text).right() + 1);
    label->setGeometry(kTextCentre - width / 2, top, width, std::max(height, metrics.height()));
    return label;
}

void TAboutBox::OKButtonClick(QObject*)
{
    close();
}

void TAboutBox::ShowModal()
{
    // Kept above the main window by the window manager, as a dialog of it.
    if (Application && Application->MainForm() && Application->MainForm() != this) {
        // Creates the native window now; before that a dialog never shown has no windowHandle().
        // The parent is set before showing so that the window manager knows the relation from the
        // start.
        create();
        QWidget* owner = Application->MainForm();
        // A main window without a native window yet cannot be a parent; the dialog then opens
        // without one.
        if (owner->windowHandle())
            windowHandle()->setTransientParent(owner->windowHandle());
    }
    if (Application)
        Application->ShowModal(*this);
}

// The dialog is reused, so the focus set in the constructor covers only the first showing.
void TAboutBox::showEvent(QShowEvent* event)
{
    TForm::showEvent(event);
    OKButton->setFocus(Qt::ActiveWindowFocusReason);
}

// Receives keys that the focused child has not taken. Handled keys return early; the others go on
// to TForm.
void TAboutBox::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    // Qt reports the main key as Key_Return and the keypad's as Key_Enter with KeypadModifier.
    // Combinations such as Ctrl+Enter do not press the button and pass to TForm.
    case Qt::Key_Enter:
        // Enter anywhere in the dialog presses the default button.
        if (event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier) {
            // click() emits clicked, so the key takes the same guarded path as the mouse.
            OKButton->click();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Escape:
        // No cancel button: Escape does nothing.
        event->accept();
        return;
    default:
        break;
    }
    TForm::keyPressEvent(event);
}
