#pragma once
// The About dialog "Programmautor": product, version, rights, address,
// e-mail and web page of the program beside a picture, closed by its OK
// button. Created hidden at start-up and reused for every showing.

#include "widgets/form.h"

#include <QImage>

#include <cstdint>

class QKeyEvent;
class QLabel;
class QShowEvent;
class TBitBtn;
class TPanel;

class TAboutBox : public TForm {
    Q_OBJECT
public:
    TAboutBox();
    ~TAboutBox() override;

    // Components, in the order of the dialog's definition; all owned by it.
    TPanel* Panel1;
    TBitBtn* OKButton;
    QLabel* ProductName;
    QLabel* Version;
    QLabel* Copyright;
    QLabel* Comments;
    QLabel* Label1;
    TPanel* Panel3;
    QLabel* Image1;
    QLabel* Label5;
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;

    void OKButtonClick(QObject* Sender);

    // Shows the dialog modally: the other windows take no input until it is
    // closed, and the call returns then. A quit request taken meanwhile
    // closes it. Needs the application object; without one it does nothing.
    void ShowModal();

    // Every text line is centred on this x of Panel1.
    static constexpr int kTextCentre = 326;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* MakeLabel(const QString& text, int top, int height, const QFont& font, std::int32_t color);
};

// The dialog of the running program; null while none exists.
extern TAboutBox* AboutBox;

// The picture of the dialog, 260 x 350 pixels in 256 colours.
QImage AboutBoxPortrait();
