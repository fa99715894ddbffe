// Start-up check of the window program: is there a graphical display to open
// the window on? Without one, Qt's platform plugin prints its own English
// messages and aborts the process (a core dump); this check runs before Qt
// starts and says it in one German line instead.
#pragma once

// True when Qt may start: a platform was chosen explicitly (QT_QPA_PLATFORM,
// e.g. offscreen, is left to Qt), a Wayland display is named, or the X display
// named by DISPLAY accepts a connection. Otherwise writes one line to standard
// error, naming what is missing or which display cannot be opened, and returns
// false; the caller then ends with exit status 1. Its own X connection closes
// at once, so it is asked while another one holds the display open (the X
// visual's probe, widgets/xvisual.h): an X server without other clients
// resets when its last connection closes.
bool GraphicalDisplayReachable();
