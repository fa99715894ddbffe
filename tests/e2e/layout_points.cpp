// Prints the main window's layout (ui/tform1_layout.h) as shell variables,
// for the end-to-end scripts: tests/e2e/xvfb_session.sh evaluates the output.
//
//   layout_NAME="ANCHOR X Y W H"   a control's box; ANCHOR says where X counts
//                                  from: "left" (the client area's left edge),
//                                  "settings" (the settings panel's left edge,
//                                  client width less its width) or "right"
//                                  (the client area's right edge); Y counts
//                                  from the client area's top.
//   layout_area_*                  the drawing area's insets in the client area.

#include "ui/tform1_layout.h"

#include <cstdio>

namespace {

using namespace Form1Layout;

void Box(const char* name, const char* anchor, int x, int y, int w, int h)
{
    std::printf("layout_%s=\"%s %d %d %d %d\"\n", name, anchor, x, y, w, h);
}

void Settings(const char* name, const Bounds& b)
{
    Box(name, "settings", b.left, kToolBarHeight + b.top, b.width, b.height);
}

} // namespace

int main()
{
    std::printf("layout_client_width=%d\nlayout_client_height=%d\n", kWindow.width, kWindow.height);
    std::printf("layout_toolbar_height=%d\nlayout_settings_width=%d\n", kToolBarHeight, kSettingsWidth);
    std::printf("layout_area_left=%d\nlayout_area_top=%d\n", kAreaSideInset, kToolBarHeight + kAreaTopInset);
    std::printf("layout_area_right=%d\nlayout_area_bottom=%d\n", kSettingsWidth + kAreaSideInset,
                kAreaSideInset);
    Box("info", "left", kInfoButton.left, kInfoButton.top, kInfoButton.width, kInfoButton.height);
    Box("open", "left", kOpenButton.left, kOpenButton.top, kOpenButton.width, kOpenButton.height);
    Box("save", "left", kSaveButton.left, kSaveButton.top, kSaveButton.width, kSaveButton.height);
    Box("exit", "right", -kExitButtonFromRight, kExitButton.top, kExitButton.width, kExitButton.height);
    for (int i = 0; i < 6; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "edit%d", i + 1);
        Settings(name, {kFieldLeft, kFieldTops[i], kFieldWidth, kFieldHeight});
    }
    Settings("bunt", kBuntButton);
    Settings("rotgruen", kRotGruenButton);
    Settings("examples", kExamplesList);
    Settings("draw", kDrawButton);
    return 0;
}
