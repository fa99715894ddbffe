#include "widgets/edit.h"

#include <QFocusEvent>

#include <limits>

TEdit::TEdit(QWidget* parent) : QLineEdit(parent)
{
    // Qt's default limit of 32767 characters would cut a longer typed or
    // pasted text without a word, and the conversions would then judge a
    // text the user never wrote.
    setMaxLength(std::numeric_limits<int>::max());
}

void TEdit::focusInEvent(QFocusEvent* event)
{
    QLineEdit::focusInEvent(event);
    switch (event->reason()) {
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        selectAll();
        break;
    default:
        break;
    }
}
