#pragma once
// The "Vorschau" window of the picture dialogs: a modal tool window with a
// small caption and a sizeable border, centred on the screen and closed by
// Esc. It shows the picture stretched over a window-coloured panel with a
// 1-pixel single border and 5 pixels of border width inside it.

#include <QDialog>

class TGraphic;

class TPreviewWindow : public QDialog {
    Q_OBJECT
public:
    // `graphic` may be null (nothing shown); it must outlive the window.
    explicit TPreviewWindow(TGraphic* graphic, QWidget* parent = nullptr);

    // Client size without a picture, in pixels.
    static constexpr QSize kDefaultClientSize{320, 240};
    // Single border (1) plus border width (5), on each side.
    static constexpr int kPanelInset = 6;

    // The client size for a picture of `picture` pixels on a screen with
    // `room` pixels for the client area: the picture at its natural size plus
    // the panel's insets; a picture too large for the room is scaled evenly
    // to fit it, so that it keeps its proportions when stretched over the
    // panel (natural size and clipping would contradict that stretch).
    static QSize ClientSizeFor(QSize picture, QSize room);

    // Where the picture is stretched to, in the window's coordinates.
    QRect PictureRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TGraphic* m_graphic;
};

// Opens the preview window for `graphic`, centred on the screen, and returns
// when it is closed. Draw errors of the graphic are not reported.
void ShowPreviewWindow(TGraphic* graphic, QWidget* parent);
