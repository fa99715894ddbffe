#pragma once
// A plain area in one colour with a raised outer bevel.

#include <QWidget>

#include <cstdint>

class TPanel : public QWidget {
    Q_OBJECT
public:
    explicit TPanel(QWidget* parent = nullptr);

    void SetColor(std::int32_t color);
    // Width in pixels of the raised outer bevel; 0 for none.
    void SetBevelWidth(int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_bevelWidth = 1;
};
