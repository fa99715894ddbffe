#pragma once
// The error box: modal, a stop icon, the message and one OK button, with the
// caption given. It has the program's window font and background; the
// message wraps, inside words where it must, in a box no wider than half the
// screen, and a message taller than most of the screen scrolls, so that no
// part of it is cut off. Enter, Space on OK, Escape and the close box close it.

#include <QDialog>

class TErrorBox : public QDialog {
    Q_OBJECT
public:
    TErrorBox(const QString& caption, const QString& text, QWidget* parent = nullptr);

    // The widest text column, as a share of the screen's width, and the
    // tallest, as a share of its height (then it scrolls).
    static constexpr double kMaxWidthShare = 0.5;
    static constexpr double kMaxHeightShare = 0.7;
};
