#pragma once
// The main window: tool bar, settings panel " Auswahl " and drawing frame
// " Grafikfeld ", the program-wide drawing state and the window's handlers.

#include "engine/draw_command.h"
#include "engine/render_state.h"
#include "widgets/form.h"

#include <QImage>

#include <functional>
#include <string>

class QLabel;
class QRadioButton;
class TComboBox;
class TEdit;
class TGroupBox;
class TImage;
class TPaintBox;
class TPanel;
class TSpeedButton;
class TOpenPictureDialog;
class TSavePictureDialog;

class TForm1 : public TForm {
    Q_OBJECT
public:
    TForm1();
    ~TForm1() override;

    // Components, in the order of the window's definition; all owned by the
    // window. Placed as ui/tform1_layout.h says.
    TGroupBox* GroupBox1;                   // settings panel " Auswahl ", the strip at the right
    TGroupBox* GroupBox2;                   // drawing frame " Grafikfeld ", the rest of the window
    TSpeedButton* SpeedButton4;             // "Zeichne das Fractal": the draw command
    TEdit* Edit1;                           // "Real von -2": left bound of the real axis
    TEdit* Edit2;                           // "bis +2": right bound of the real axis
    TEdit* Edit3;                           // "Imaginär von -2": top bound of the imaginary axis
    TEdit* Edit4;                           // "bis +2": bottom bound of the imaginary axis
    TEdit* Edit5;                           // "Iterationstiefe": iteration value ("Bunt" mode)
    QLabel* Label1;                         // "Real von -2", beside Edit1
    QLabel* Label2;                         // "bis +2", beside Edit2
    QLabel* Label3;                         // "Imaginär von -2", beside Edit3
    QLabel* Label4;                         // "bis +2", beside Edit4
    QLabel* Label5;                         // "Iterationstiefe", beside Edit5
    TEdit* Edit6;                           // "Farbtiefe": colour value, the bound of each pixel's steps
    QLabel* Label6;                         // "Farbtiefe", beside Edit6
    TComboBox* ComboBox1;                   // example list: picking a name fills the six fields
    TPanel* Panel1;                         // tool bar across the top, holding the four flat buttons
    TSpeedButton* SpeedButton1;             // "Programminformation": opens the About dialog
    TSpeedButton* SpeedButton2;             // "Bild laden": loads a picture into the picture layer
    TSpeedButton* SpeedButton3;             // "Programm beenden": ends the program
    QLabel* Label7;                         // "Beispiele für das Apfelmänchen", above the example list
    QRadioButton* RadioButton1;             // colour mode "Bunt": iteration value from Edit5
    QRadioButton* RadioButton2;             // colour mode "Rot/Grün": iteration value 1000
    TSavePictureDialog* SavePictureDialog1; // the save dialog of "Bild speichern"
    TOpenPictureDialog* OpenPictureDialog1; // the open dialog of "Bild laden"
    TSpeedButton* SpeedButton5;             // "Bild speichern": saves what the drawing area shows
    TPaintBox* PaintBox1;                   // drawing area: the renderer's pixels
    TImage* Image1;                         // picture layer over the drawing area: loaded or saved picture

    // Event handlers. Each runs inside the application's exception guard.
    void SpeedButton3Click(QObject* Sender);
    void SpeedButton4Click(QObject* Sender);
    void FormActivate(QObject* Sender);
    void ComboBox1Change(QObject* Sender);
    void RadioButton2Click(QObject* Sender);
    void RadioButton1Click(QObject* Sender);
    void SpeedButton2Click(QObject* Sender);
    void SpeedButton5Click(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);

    // Shows the About dialog modally; set by the program entry once the
    // dialog exists. Empty: the information button does nothing.
    std::function<void()> showAboutBox;

    // The renderer's registers, the field texts captured by the last draw
    // command, and the directory the activation routine last found.
    RenderState& Registers() { return m_renderState; }
    const FieldTexts& CapturedTexts() const { return m_fieldTexts; }
    const std::string& StartDir() const { return m_startDir; }

    // True while a draw command runs (its drawing pumps events).
    bool Drawing() const { return m_drawing; }

    // What the drawing area shows at this moment, at its size: the drawing
    // as far as it has got, the visible picture layer over it, the frame's
    // colour elsewhere.
    QImage ShownDrawingArea() const;

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class DrawCommandPump;

    // Connects `signal` of `control` to `handler`, which then runs inside the
    // application's exception guard with `sender` (default: the control) as
    // its sender. BecomesChecked: only when the button is checked after the
    // signal (a radio button's click handler).
    enum class When { Always, BecomesChecked };
    template <class Control, class Signal>
    void Wire(Control* control, Signal signal, void (TForm1::*handler)(QObject*), When when = When::Always,
              QObject* sender = nullptr);

    void CreateToolBar();
    void CreateSettingsPanel();
    void CreateDrawingFrame();
    void CreatePictureDialogs();
    void AlignControls();
    void AlignDrawingArea();
    // Whole: the draw command from its first step. Prepare: its steps up to
    // the conversions, no clearing, no drawing. Draw: the clearing and the
    // drawing with the registers as they are.
    enum class DrawStep { Whole, Prepare, Draw };
    void RunDrawCommandOnce(DrawStep step);
    void SetFieldTexts(const std::array<std::string_view, 6>& texts);

    RenderState m_renderState{};
    FieldTexts m_fieldTexts;
    std::string m_startDir;
    bool m_activated = false;
    bool m_drawing = false;
    // A draw command that converted its fields while a drawing ran: the
    // running drawing stops at its next event pump and the new one draws.
    bool m_redrawRequested = false;
};

// The main window of the running program.
extern TForm1* Form1;

// Makes sure a folder "BILDER" exists in the current directory, as the
// activation routine does: enters "<current>/BILDER" to test for it, creates
// it when that fails and returns to the current directory. Reports nothing.
// Returns the current directory as found (empty when it cannot be read, in
// which case nothing else is tried).
std::string EnsurePictureFolder();
