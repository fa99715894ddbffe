#pragma once
// A plain area in one colour framed by an outer and an inner bevel (by
// default a raised outer bevel and no inner one).

#include <QWidget>

#include <cstdint>

enum class TBevelCut { bvNone, bvLowered, bvRaised };

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    void SetColor(std::int32_t color);
    // Width in pixels of each bevel; 0 for none.
    void SetBevelWidth(int width);
    void SetBevelOuter(TBevelCut cut);
    void SetBevelInner(TBevelCut cut);
    TBevelCut BevelOuter() const { return m_bevelOuter; }
    TBevelCut BevelInner() const { return m_bevelInner; }
    // Width in pixels taken by the bevels on each side.
    int FrameWidth() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_bevelWidth = 1;
    TBevelCut m_bevelOuter = TBevelCut::bvRaised;
    TBevelCut m_bevelInner = TBevelCut::bvNone;
};
