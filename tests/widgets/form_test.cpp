#include "widgets/form.h"

#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

TEST(TForm, FirstShowingCentresTheWindowOnTheScreen)
{
    TForm form;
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

TEST(TForm, SizeableFrameKeepsTheNewSize)
{
    TForm form;
    form.SetDesignBounds(0, 0, 300, 200);
    form.Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.resize(420, 333);
    QTest::qWait(300);
    EXPECT_EQ(form.size(), QSize(420, 333));
}

} // namespace
