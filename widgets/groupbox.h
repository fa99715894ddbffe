#pragma once
// A group box in the classic look: an etched frame (a dark line with a light
// line beside it) whose top line runs through the middle of the caption, and
// the caption set into that line on the box's colour. The box's controls go
// into its inner area, inside the frame and below the caption.

#include <QGroupBox>

#include <cstdint>

class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(const QString& caption, QWidget* parent = nullptr);

    // Background of the whole box, behind the caption and the controls too.
    void SetColor(std::int32_t color);

    // Text height in pixels of the font the box's layout was designed with;
    // 0 (the default) takes the height of the box's own font. A substitute
    // face of another height then leaves the design layout as it is.
    void SetTextHeight(int pixels);
    // Height in pixels of the caption's line.
    int CaptionHeight() const;
    // The client area less 2 pixels at the left, right and bottom and less
    // the caption's height plus 2 at the top.
    QRect InnerRect() const;

    // Left edge of the caption's text.
    static constexpr int kCaptionLeft = 8;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_textHeight = 0;
};
