/*
 * Checks how a form turns its design bounds, start position, window state and frame kind into real
 * window geometry. Settings are made before Show, and each test waits for the window to be exposed
 * before it reads or changes the shown size. Later size changes may arrive only through events, so
 * they are polled for and not read at once.
 */
#include "widgets/form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(TForm, FirstShowingCentresTheWindowOnTheScreen)
{
    TForm form;
    // The position 208, 140 must have no effect here, as centring replaces it; only the size
    // counts.
    form.SetDesignBounds(208, 140, 300, 200);
    form.SetPosition(TForm::TPosition::poScreenCenter);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(form.size(), QSize(300, 200));
    EXPECT_EQ(form.geometry().topLeft(),
              area.topLeft() + QPoint((area.width() - 300) / 2, (area.height() - 200) / 2));
}

TEST(TForm, OpensMaximisedWhenAskedAndRestoresToTheDesignSize)
{
    TForm form;
    form.SetDesignBounds(208, 140, 300, 200);
    form.SetWindowState(TForm::TWindowState::wsMaximized);
    // A fixed frame must hold back neither the maximised opening nor the later showMaximized,
    // though it fixes the normal size.
    form.SetFixedFrame(true);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.windowState() & Qt::WindowMaximized);
    EXPECT_GT(form.width(), 300);
    form.showNormal();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.size() == QSize(300, 200); }));
    form.showMaximized();
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.width() > 300; }));
}

TEST(TForm, FixedFrameTakesBackItsSizeAfterAResizeInTheNormalState)
{
    TForm form;
    form.SetDesignBounds(0, 0, 300, 200);
    form.SetFixedFrame(true);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(420, 333); // as a drag on the frame would
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.size() == QSize(300, 200); }));
}

TEST(TForm, FixedFrameTellsTheWindowManagerItsOnlySize)
{
    // Base size the design size and a step larger than any screen: a drag
    // finds no other size, while a maximised window ignores the step.
    TForm fixed;
    fixed.SetDesignBounds(0, 0, 300, 200);
    fixed.SetFixedFrame(true);
    EXPECT_EQ(fixed.baseSize(), QSize(300, 200));
    EXPECT_EQ(fixed.sizeIncrement(), QSize(TForm::kFixedFrameStep, TForm::kFixedFrameStep));
    // The hints must follow when the bounds change after the frame was fixed.
    fixed.SetDesignBounds(0, 0, 320, 240);
    EXPECT_EQ(fixed.baseSize(), QSize(320, 240));
    fixed.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fixed));
    ASSERT_NE(fixed.windowHandle(), nullptr);
    // The window manager gets its hints from the QWindow, which exists only once the form is
    // shown, so the values must have been passed on to it.
    EXPECT_EQ(fixed.windowHandle()->baseSize(), QSize(320, 240));
    EXPECT_EQ(fixed.windowHandle()->sizeIncrement(), QSize(TForm::kFixedFrameStep, TForm::kFixedFrameStep));

    TForm sizeable;
    sizeable.SetDesignBounds(0, 0, 300, 200);
    EXPECT_EQ(sizeable.sizeIncrement(), QSize(0, 0));
}

TEST(TForm, SizeableFrameKeepsTheNewSize)
{
    TForm form;
    form.SetDesignBounds(0, 0, 300, 200);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(420, 333);
    // There is no change to poll for, so a fixed wait gives a mistaken return to the old size time
    // to happen.
    QTest::qWait(300);
    EXPECT_EQ(form.size(), QSize(420, 333));
}

} // namespace
