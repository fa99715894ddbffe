#pragma once
// The X visual of the program's windows. Qt paints a window only in a visual
// whose pixels it can write as an image: true colour of 15, 16, 24, 30 or 32
// bits, or 8-bit grey. In any other visual (the palette visual of an 8-bit
// display, say) Qt's window image stays empty, painting fails, and the first
// line edit drawn dereferences the failed painter: the program crashed at
// start or at its first drawing. So the visual is chosen before the
// application object connects: the screen's default one when Qt paints in
// it, else true colour where the screen has it, else 8-bit grey, whose
// windows get a colormap of 256 grey steps (grey g shows as pixel g).

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

struct xcb_connection_t;

struct XVisualChoice {
    // Nothing to ask for: the default visual serves (or there is no X display).
    bool useDefault = true;
    // The visual asked for, with its depth, when not the default.
    std::uint32_t visualId = 0;
    int depth = 0;
    bool grey = false;
    // False when the screen has no visual Qt can paint in at all.
    bool paintable = true;

    // The arguments that ask Qt's X platform for the visual ("-visual ID").
    QStringList PlatformArguments() const;

    // The connection the display was looked at through, kept open until Qt
    // has connected (UseXVisual): an X server without other clients resets
    // when its last one goes, and Qt's connection would meet the reset.
    std::shared_ptr<xcb_connection_t> probe;
};

// Looks at the X display the program would connect to ($DISPLAY), before
// the application object exists. Another platform than X (QT_QPA_PLATFORM),
// or no display: the default.
XVisualChoice ChooseXVisual();

// Once the application object exists: sets the display format of pictures
// and of the drawing area's capture to the chosen visual's, and for a grey
// visual gives every window the program creates the grey colormap.
// Closes the choice's probe connection.
void UseXVisual(XVisualChoice& choice);
