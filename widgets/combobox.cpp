#include "widgets/combobox.h"

#include <QAbstractItemView>
#include <QItemSelectionModel>

TComboBox::TComboBox(QWidget* parent) : QComboBox(parent) {}

void TComboBox::showPopup()
{
    // A list view that receives the focus without a current item makes its
    // first item the current one, and a current item is drawn framed. Setting
    // "no current item" through the view counts as a choice it keeps.
    QAbstractItemView* list = view();
    const bool noSelection = currentIndex() < 0;
    if (noSelection)
        list->setCurrentIndex(QModelIndex());
    QComboBox::showPopup();
    if (noSelection && list->selectionModel())
        list->selectionModel()->clearCurrentIndex();
}
