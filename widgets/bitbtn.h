#pragma once
// A push button with a glyph beside its caption, drawn in the classic 3-D
// style. The kind bkOK gives the caption "OK" and the standard green check
// mark and makes the button the default button of its window.
//
// Layout: the glyph sits Margin() pixels from the left edge, centred
// vertically; the caption is centred in the rest of the face. While the
// button is held down, glyph and caption move one pixel right and down.

#include <QImage>
#include <QPixmap>
#include <QPushButton>

enum class TBitBtnKind { bkCustom, bkOK };

class TBitBtn : public QPushButton {
    Q_OBJECT
public:
    explicit TBitBtn(QWidget* parent = nullptr);

    void SetKind(TBitBtnKind kind);
    TBitBtnKind Kind() const { return m_kind; }

    // A strip of equal images side by side (normal, disabled); the colour of
    // its bottom-left pixel is transparent.
    void SetGlyph(const QImage& strip, int numGlyphs);
    QPixmap GlyphImage(bool enabled) const;

    void SetMargin(int pixels);
    int Margin() const { return m_margin; }

    // Where the glyph and the caption are drawn while the button is up.
    QRect GlyphRect() const;
    QRect CaptionRect() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    TBitBtnKind m_kind = TBitBtnKind::bkCustom;
    int m_margin = 2;
    QPixmap m_normalGlyph;
    QPixmap m_disabledGlyph;
};

// The standard glyph of bkOK: a green check mark, 18 x 18, in two images
// (normal, disabled) side by side on an olive key colour at the bottom left.
QImage StandardOkGlyph();
