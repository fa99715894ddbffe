#pragma once
// The preview panel of the picture dialogs: a label "Bild:" (with the
// picture's size once one is loaded), a preview button at the right end of
// the label's line and a sunken preview area below them. The panel loads the
// selected file into a picture of its own, by the same rules as the picture
// layer, and reports no failure.

#include "dialogs/previewfilereader.h"
#include "pictures/picture.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QTimer>
#include <QWidget>

#include <memory>

class QLabel;
class TSpeedButton;

class TPicturePreview : public QWidget {
    Q_OBJECT
public:
    explicit TPicturePreview(QWidget* parent = nullptr);

    // Width of the panel in pixels (the part of the dialog right of the
    // standard controls).
    static constexpr int kPanelWidth = 168;

    // Loads `path` when it names an existing regular file of a known
    // extension; a folder, a pipe, a device, a missing name or a file that
    // fails to load empties the preview. The file is read off the interface
    // thread: a read that has not ended after kPreviewWaitMs goes on while
    // the window handles its events, and one that has not ended after
    // kPreviewTimeoutMs is given up (the preview stays empty).
    void ShowFile(const QString& path);
    static constexpr int kPreviewWaitMs = 100;
    static constexpr int kPreviewTimeoutMs = 2000;
    // True while a read started by ShowFile has neither ended nor been given up.
    bool Reading() const { return m_reader != nullptr; }
    // Replaces the file read of every preview (ReadRegularFile) for tests;
    // an empty function restores it.
    static void SetFileReadHook(FileReadFunction read);
    // Empties the preview: label "Bild:", button disabled, "(Leer)" shown.
    void Clear();

    QString LabelText() const;
    bool PreviewEnabled() const;
    TPicture& Picture() { return m_picture; }
    QLabel* Label() const { return m_label; }
    TSpeedButton* PreviewButton() const { return m_button; }
    QFrame* Area() const { return m_area; }

    // Where a picture of `picture` pixels is drawn in an area of `area`
    // pixels: centred at its natural size when it fits, else scaled keeping
    // its proportions, at the area's top-left corner, to the area's full
    // width when wider than tall, otherwise to its full height (cut off
    // where it goes beyond the area).
    static QRect PlacePicture(QSize picture, QSize area);

    // Opens the "Vorschau" window for the picture (ShowPreviewWindow).
    void OpenPreviewWindow();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PictureChanged();
    void PollReader();
    void FinishReading();

    TPicture m_picture;
    QLabel* m_label;
    TSpeedButton* m_button;
    QFrame* m_area;
    QMetaObject::Connection m_changedConnection;
    std::unique_ptr<PreviewFileReader> m_reader;
    QTimer m_readPoll;
    QElapsedTimer m_readClock;
};
