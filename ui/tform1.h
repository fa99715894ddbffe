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

    // Components, in the order of the window's definition; all owned by the window.
    TGroupBox* GroupBox1;
    TGroupBox* GroupBox2;
    TSpeedButton* SpeedButton4;
    TEdit* Edit1;
    TEdit* Edit2;
    TEdit* Edit3;
    TEdit* Edit4;
    TEdit* Edit5;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label4;
    QLabel* Label5;
    TEdit* Edit6;
    QLabel* Label6;
    TComboBox* ComboBox1;
    TPanel* Panel1;
    TSpeedButton* SpeedButton1;
    TSpeedButton* SpeedButton2;
    TSpeedButton* SpeedButton3;
    QLabel* Label7;
    QRadioButton* RadioButton1;
    QRadioButton* RadioButton2;
    TSavePictureDialog* SavePictureDialog1;
    TOpenPictureDialog* OpenPictureDialog1;
    TSpeedButton* SpeedButton5;
    TPaintBox* PaintBox1;
    TImage* Image1;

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
