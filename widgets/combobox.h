#pragma once
// An editable combo box with a drop-down list. While no item is selected the
// list opens with no item marked: neither selected nor framed as the
// current one, until the mouse or the arrow keys pick one.

#include <QComboBox>

class TComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit TComboBox(QWidget* parent = nullptr);

    void showPopup() override;
};
