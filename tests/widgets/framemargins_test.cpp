/*
 * Checks the arithmetic that centres a window together with its frame, and the frame margins
 * expected when there is no window manager. The function under test returns the client area's
 * corner, not the frame's.
 */
#include "widgets/framemargins.h"

#include <QWidget>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

TEST(CentredClientPosition, CentresTheOuterEdges)
{
    struct Case {
        const char* name;
        QRect area;
        QSize client;
        QMargins frame;
        QPoint expected;
    };
    // Second row: the outer size is 505 x 345, its corner lies at (1024 - 505) / 2 = 259 and (768
    // - 345) / 2 = 211, and adding the frame's 1 and 21 gives 260, 232.
    const Case cases[] = {
        {"no frame", {0, 0, 1024, 768}, {503, 319}, {}, {260, 224}},
        {"caption and borders", {0, 0, 1024, 768}, {503, 319}, {1, 21, 1, 5}, {260, 232}},
        {"uneven sides", {0, 0, 1000, 700}, {400, 300}, {4, 20, 2, 4}, {301, 208}},
        {"area off the origin", {100, 50, 800, 600}, {200, 100}, {2, 10, 2, 2}, {400, 304}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPoint client = CentredClientPosition(c.area, c.client, c.frame);
        EXPECT_EQ(client, c.expected);
        // Equal room left and right, above and below, to within a pixel.
        const QRect outer = QRect(client, c.client).marginsAdded(c.frame);
        // An odd remainder cannot be halved: 1024 - 505 = 519 leaves 259 on the left and 260 on
        // the right.
        EXPECT_LE(std::abs((outer.left() - c.area.left()) - (c.area.right() - outer.right())), 1);
        EXPECT_LE(std::abs((outer.top() - c.area.top()) - (c.area.bottom() - outer.bottom())), 1);
    }
}

TEST(ExpectedFrameMargins, NoWindowManagerNoFrame)
{
    // The tests run without a window system.
    QWidget window;
    EXPECT_TRUE(ExpectedFrameMargins(window).isNull());
}

} // namespace
