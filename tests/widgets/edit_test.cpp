/*
 * Checks that the edit field keeps texts longer than QLineEdit normally allows, whether they are
 * set, inserted or typed, and that it can still paint them.
 */
#include "widgets/edit.h"

#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// Beyond Qt's default limit of 32767 characters.
QString LongText()
{
    // 2 + 32768 + 1 = 32771 characters; the closing "x" would be missing from a cut text.
    return QStringLiteral("-1") + QString(32768, u' ') + QStringLiteral("x");
}

TEST(TEdit, TextsBeyondQtsDefaultLimitStayWhole)
{
    TEdit edit;
    edit.setText(LongText());
    EXPECT_EQ(edit.text(), LongText());

    // Pasted, then typed at the end.
    edit.clear();
    edit.insert(LongText());
    EXPECT_EQ(edit.text(), LongText());
    edit.end(false);
    QTest::keyClicks(&edit, QStringLiteral("yz"));
    EXPECT_EQ(edit.text(), LongText() + QStringLiteral("yz"));
}

TEST(TEdit, LongTextIsHeldAndShown)
{
    TEdit edit;
    edit.resize(121, 21);
    const QString big(100000, u'7');
    edit.setText(big);
    EXPECT_EQ(edit.text().size(), big.size());
    EXPECT_FALSE(edit.grab().isNull());
}

} // namespace
