#include "widgets/errorbox.h"

#include "codecs/colors.h"
#include "widgets/fonts.h"
#include "widgets/screen_color.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The message as read-only text that wraps at word boundaries or, inside a
// word longer than the line (a long field text), anywhere.
QTextEdit* MessageView(const QString& text, const QFont& font, QSize room, QWidget* parent)
{
    auto* view = new QTextEdit(parent);
    view->setReadOnly(true);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(font);
    view->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    view->setLineWrapMode(QTextEdit::WidgetWidth);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setPlainText(text);
    view->viewport()->setAutoFillBackground(false);
    view->setFocusPolicy(Qt::NoFocus);

    // The size the text needs: its natural width up to the room, and the
    // height of its lines at that width, up to the room (then it scrolls).
    QTextDocument measure;
    measure.setDefaultFont(font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    measure.setDefaultTextOption(option);
    measure.setDocumentMargin(view->document()->documentMargin());
    measure.setPlainText(text);
    measure.setTextWidth(room.width());
    const int width = std::min(static_cast<int>(std::ceil(measure.idealWidth())), room.width());
    measure.setTextWidth(width);
    const int height = static_cast<int>(std::ceil(measure.size().height()));
    if (height > room.height()) {
        const int bar = view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        view->setFixedSize(width + bar, room.height());
    } else {
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        view->setFixedSize(width, height);
    }
    return view;
}

} // namespace

TErrorBox::TErrorBox(const QString& caption, const QString& text, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
{
    setWindowTitle(caption);
    setWindowModality(Qt::ApplicationModal);
    // The program's windows: "MS Sans Serif" 8 pt on the button face colour.
    const QFont font = DesignFont(u"MS Sans Serif", 11);
    setFont(font);
    QPalette colours = palette();
    SetPaletteColors(colours, clBtnFace, clWindowText);
    colours.setColor(QPalette::Base, ToQColor(clBtnFace));
    colours.setColor(QPalette::Button, ToQColor(clBtnFace));
    setPalette(colours);
    setAutoFillBackground(true);

    QSize room(640, 480);
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        room = screen->availableGeometry().size();
    room = QSize(static_cast<int>(room.width() * kMaxWidthShare),
                 static_cast<int>(room.height() * kMaxHeightShare));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    icon->setAlignment(Qt::AlignTop);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, Qt::Horizontal, this);
    buttons->setCenterButtons(true);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setText(QStringLiteral("OK"));
    ok->setDefault(true);
    ok->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* row = new QHBoxLayout;
    row->setSpacing(12);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(MessageView(text, font, room, this), 1);
    auto* layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->setContentsMargins(12, 12, 12, 10);
    layout->addLayout(row);
    layout->addWidget(buttons);
}
