#pragma once
// A tool-bar button that never takes the keyboard focus. Flat buttons have no
// frame until the mouse is over them; the others are drawn as raised buttons.
// The glyph is a strip of equal images side by side (normal, disabled); the
// colour of its bottom-left pixel is transparent. The hint shows as a tool tip.

#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

class TSpeedButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit TSpeedButton(QWidget* parent = nullptr);

    void SetFlat(bool flat);
    bool Flat() const { return m_flat; }

    void SetGlyph(const QImage& strip, int numGlyphs);
    // The image shown in the given state (null without a glyph).
    QPixmap GlyphImage(bool enabled) const;

    void SetHint(const QString& hint) { setToolTip(hint); }
    QString Hint() const { return toolTip(); }

    QSize sizeHint() const override;

    // Tool tips hide after this time, as on the classic desktop.
    static constexpr int kHintHideMs = 2500;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool m_flat = false;
    QPixmap m_normalGlyph;
    QPixmap m_disabledGlyph;
};

// Makes `key` transparent in `image` (ARGB32 result).
QImage WithTransparentColor(const QImage& image, QRgb key);
