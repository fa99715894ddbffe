#include "dialogs/picturedialog.h"

#include "dialogs/picturepreview.h"
#include "widgets/application.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>

QStringList QtNameFilters(const QString& filter)
{
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    // A description without its pattern (an odd last part) is dropped.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(u';', u' ');
        filters << parts[i] + QStringLiteral(" (") + patterns.simplified() + u')';
    }
    return filters;
}

namespace {

// The non-native file dialog, with the name buffer's limit: a name too long
// for it ends the dialog as a cancel, where Qt would silently stay open (or
// hand it on).
class PictureFileDialog : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override
    {
        const QStringList files = selectedFiles();
        if (!files.isEmpty() && files.first().size() > TPictureDialog::kMaxNameLength) {
            reject();
            return;
        }
        QFileDialog::accept();
    }
};

} // namespace

TPictureDialog::TPictureDialog(Kind kind, QObject* parent) : QObject(parent), m_kind(kind) {}

QFileDialog* TPictureDialog::CreateDialog(QWidget* parent)
{
    auto* dialog = new PictureFileDialog(parent);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    // The name need not exist: a missing file is reported when it is loaded.
    dialog->setFileMode(QFileDialog::AnyFile);
    const bool save = m_kind == Kind::Save;
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setWindowTitle(save ? QStringLiteral("Speichern unter") : QStringLiteral("Öffnen"));
    dialog->setLabelText(QFileDialog::LookIn, QStringLiteral("Suchen in:"));
    dialog->setLabelText(QFileDialog::FileName, QStringLiteral("Dateiname:"));
    dialog->setLabelText(QFileDialog::FileType, QStringLiteral("Dateityp:"));
    dialog->setLabelText(QFileDialog::Accept, save ? QStringLiteral("Speichern") : QStringLiteral("Öffnen"));
    dialog->setLabelText(QFileDialog::Reject, QStringLiteral("Abbrechen"));

    const QStringList filters = QtNameFilters(m_filter);
    if (!filters.isEmpty()) {
        dialog->setNameFilters(filters);
        const int index = std::clamp(m_filterIndex, 1, static_cast<int>(filters.size()));
        dialog->selectNameFilter(filters[index - 1]);
    }
    if (!m_fileName.isEmpty())
        dialog->selectFile(m_fileName);

    auto* preview = new TPicturePreview(dialog);
    preview->setObjectName(QStringLiteral("PicturePreview"));
    // The non-native dialog lays its controls out in a grid: the panel takes
    // a new column right of them, over all rows.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(preview, 0, grid->columnCount(), grid->rowCount(), 1);
    // The preview follows the name the dialog would return: the name field,
    // which a click in the list fills as well as typing does, read relative
    // to the folder shown. Typing changes the name at every key, so the file
    // is read once typing pauses.
    auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    auto* follow = new QTimer(dialog);
    follow->setSingleShot(true);
    follow->setInterval(kPreviewDelayMs);
    QObject::connect(follow, &QTimer::timeout, preview, [dialog, preview, name] {
        const QString typed = name ? name->text().trimmed() : QString();
        preview->ShowFile(typed.isEmpty() ? QString() : dialog->directory().absoluteFilePath(typed));
    });
    QObject::connect(dialog, &QFileDialog::currentChanged, follow, qOverload<>(&QTimer::start));
    QObject::connect(dialog, &QFileDialog::directoryEntered, follow, qOverload<>(&QTimer::start));
    if (name)
        QObject::connect(name, &QLineEdit::textChanged, follow, qOverload<>(&QTimer::start));
    return dialog;
}

TPicturePreview* TPictureDialog::PreviewOf(QFileDialog* dialog)
{
    return dialog ? dialog->findChild<TPicturePreview*>(QStringLiteral("PicturePreview")) : nullptr;
}

bool TPictureDialog::Execute(QWidget* parent)
{
    std::optional<QString> chosen;
    if (m_hook) {
        chosen = m_hook(*this);
    } else {
        QPointer<QFileDialog> dialog = CreateDialog(parent);
        // A quit request taken while the dialog is open closes it as a cancel.
        QMetaObject::Connection quit;
        if (Application)
            quit = connect(Application, &TApplication::terminated, dialog.data(), &QDialog::reject);
        const int result = dialog->exec();
        disconnect(quit);
        if (dialog) {
            const QStringList files = dialog->selectedFiles();
            if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
                chosen = files.first();
            delete dialog.data();
        }
    }
    if (!chosen)
        return false;
    m_fileName = *chosen;
    return true;
}
