#pragma once
// The main window's hand-placed layout in pixels at 96 dots per inch: left,
// top, width and height relative to the parent's client area. One source
// for the window (ui/tform1.cpp), its tests and the end-to-end scripts,
// which read it through tests/e2e/layout_points.cpp. Plain C++: the scripts'
// helper program needs no Qt.

namespace Form1Layout {

struct Bounds {
    int left, top, width, height;
};

// The window: design position and client size (the normal state's size).
inline constexpr Bounds kWindow{208, 140, 792, 566};

// The three areas: the tool bar Panel1 across the top, the settings panel
// GroupBox1 as a strip at the right below it, the drawing frame GroupBox2 in
// the rest.
inline constexpr int kToolBarHeight = 33;
inline constexpr int kSettingsWidth = 236;
// Text height of the frames' captions ("MS Sans Serif" 8 pt at design).
inline constexpr int kFrameTextHeight = 13;
// The drawing area (PaintBox1 and Image1) inside GroupBox2: the client area
// less 2 pixels at the left, right and bottom and the caption's height plus
// 2 at the top.
inline constexpr int kAreaSideInset = 2;
inline constexpr int kAreaTopInset = kFrameTextHeight + 2;

// Tool-bar buttons, in Panel1. The exit button's left edge is set at run time
// to the tool bar's width less kExitButtonFromRight.
inline constexpr Bounds kInfoButton{4, 4, 25, 25};   // SpeedButton1 "Programminformation"
inline constexpr Bounds kOpenButton{32, 4, 25, 25};  // SpeedButton2 "Bild laden"
inline constexpr Bounds kSaveButton{60, 4, 25, 25};  // SpeedButton5 "Bild speichern"
inline constexpr Bounds kExitButton{762, 4, 25, 25}; // SpeedButton3 "Programm beenden"
inline constexpr int kExitButtonFromRight = 30;

// Settings panel, in GroupBox1: six fields with their labels, whose right
// edges line up at kLabelRight, the colour modes, the example list and the
// draw button.
inline constexpr int kFieldLeft = 98;
inline constexpr int kFieldWidth = 121;
inline constexpr int kFieldHeight = 21;
inline constexpr int kFieldTops[6] = {34, 58, 82, 106, 130, 152}; // Edit1 to Edit6
inline constexpr int kLabelRight = 91;
inline constexpr int kLabelHeight = 13;
inline constexpr int kLabelTops[6] = {38, 62, 86, 110, 134, 156}; // Label1 to Label6
inline constexpr Bounds kBuntButton{98, 178, 65, 17};             // RadioButton1
inline constexpr Bounds kRotGruenButton{98, 196, 113, 17};        // RadioButton2
inline constexpr Bounds kExamplesLabel{8, 232, 179, 13};          // Label7
inline constexpr Bounds kExamplesList{8, 250, 221, 21};           // ComboBox1
inline constexpr Bounds kDrawButton{44, 370, 153, 25};            // SpeedButton4 "Zeichne das Fractal"

// The drawing area's size for a client area of the given size.
inline constexpr int AreaWidth(int clientWidth)
{
    return clientWidth - kSettingsWidth - 2 * kAreaSideInset;
}
inline constexpr int AreaHeight(int clientHeight)
{
    return clientHeight - kToolBarHeight - kAreaTopInset - kAreaSideInset;
}

} // namespace Form1Layout
