/*
 * Checks which item is marked when the drop-down list opens. The fixture fills an editable box,
 * clears its selection and shows it; each test then opens the list through Open and looks at the
 * view's current index.
 */
#include "widgets/combobox.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

class TComboBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        combo.setEditable(true);
        for (const char* name : {"Eins", "Zwei", "Drei"})
            combo.addItem(QString::fromLatin1(name));
        // Has to follow the filling, because QComboBox makes the first item added to an empty box
        // the current one.
        combo.setCurrentIndex(-1);
        combo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    }
    // Closes the list even when a check has ended the test early.
    void TearDown() override { combo.hidePopup(); }

    // Opens the list and lets its focus and show events run.
    QAbstractItemView* Open()
    {
        combo.showPopup();
        QAbstractItemView* list = combo.view();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(list->window()));
        QTest::qWait(20);
        return list;
    }

    TComboBox combo;
};

TEST_F(TComboBoxTest, ListOpensWithNoItemMarkedWhileNothingIsSelected)
{
    // The second round shows that neither the first opening nor the refill leaves a mark behind.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        QAbstractItemView* list = Open();
        EXPECT_FALSE(list->currentIndex().isValid());
        EXPECT_FALSE(list->selectionModel()->hasSelection());
        combo.hidePopup();
        // Refilled, as the activation routine does.
        combo.clear();
        for (const char* name : {"Eins", "Zwei", "Drei"})
            combo.addItem(QString::fromLatin1(name));
        combo.setCurrentIndex(-1);
    }
}

TEST_F(TComboBoxTest, ArrowKeyInTheOpenListMarksTheFirstItem)
{
    QAbstractItemView* list = Open();
    // With no current item the key must go to row 0, not to the row after it.
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentIndex().row(), 0);
}

TEST_F(TComboBoxTest, ListOpensOnTheSelectedItem)
{
    combo.setCurrentIndex(1);
    QAbstractItemView* list = Open();
    EXPECT_EQ(list->currentIndex().row(), 1);
}

} // namespace
