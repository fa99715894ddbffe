#pragma once
// A one-line edit field that selects its whole text when it receives the
// focus by keyboard or by the program (not by a mouse click, and not when its
// window merely becomes active again). Its text has no length limit beyond
// the largest one Qt can hold.

#include <QLineEdit>

class TEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr);

protected:
    void focusInEvent(QFocusEvent* event) override;
};
