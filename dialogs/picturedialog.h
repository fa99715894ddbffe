#pragma once
// The picture dialogs: the open and save file dialogs with a preview panel
// (TPicturePreview) right of the standard controls. They run as Qt's own
// non-native file dialog, the same on every desktop.
//
// Filters are given in the form "description|pattern|description|pattern",
// several patterns of one pair separated by ";". No extension is added to a
// typed name, the file need not exist and nothing asks before a file is
// replaced. Each dialog keeps its last confirmed name and offers it again.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFileDialog;
class QWidget;
class TPicturePreview;

class TPictureDialog : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };
    explicit TPictureDialog(Kind kind, QObject* parent = nullptr);

    void SetFilter(const QString& filter) { m_filter = filter; }
    const QString& Filter() const { return m_filter; }
    // 1-based; an index beyond the pairs selects the last pair.
    void SetFilterIndex(int index) { m_filterIndex = index; }
    int FilterIndex() const { return m_filterIndex; }
    const QString& FileName() const { return m_fileName; }
    void SetFileName(const QString& name) { m_fileName = name; }
    Kind DialogKind() const { return m_kind; }

    // Runs the dialog modally. True when the user confirmed a name; FileName()
    // is then that name as a full path. Cancelling keeps the earlier name, and
    // so does a full path longer than kMaxNameLength, which counts as a cancel
    // without a message.
    static constexpr int kMaxNameLength = 259; // a buffer of 260 characters, the last for the zero
    bool Execute(QWidget* parent = nullptr);

    // Replaces the dialog for tests: the hook is called instead of showing the
    // dialog and returns the chosen full path, or nothing for a cancel.
    using ExecuteHook = std::function<std::optional<QString>(TPictureDialog& dialog)>;
    void SetExecuteHook(ExecuteHook hook) { m_hook = std::move(hook); }

    // The dialog Execute shows, set up but not yet shown: filters, filter
    // index, options, the last name and an empty preview panel.
    QFileDialog* CreateDialog(QWidget* parent);
    // The preview follows the dialog's name after this pause, in milliseconds.
    static constexpr int kPreviewDelayMs = 100;
    // The preview panel of a dialog made by CreateDialog.
    static TPicturePreview* PreviewOf(QFileDialog* dialog);

private:
    Kind m_kind;
    QString m_filter;
    int m_filterIndex = 1;
    QString m_fileName;
    ExecuteHook m_hook;
};

class TOpenPictureDialog : public TPictureDialog {
    Q_OBJECT
public:
    explicit TOpenPictureDialog(QObject* parent = nullptr) : TPictureDialog(Kind::Open, parent) {}
};

class TSavePictureDialog : public TPictureDialog {
    Q_OBJECT
public:
    explicit TSavePictureDialog(QObject* parent = nullptr) : TPictureDialog(Kind::Save, parent) {}
};

// The pairs of `filter` in Qt's form "description (pattern pattern)". The
// description is kept as written (blanks included); with the dialog's
// HideNameFilterDetails option it is all the user sees.
QStringList QtNameFilters(const QString& filter);
