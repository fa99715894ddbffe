/*
 * Checks how TImage paints a picture inside a parent window. The fixture shows a gray parent with
 * one TImage in it, and the tests give that image a SolidGraphic and read pixels back through
 * Render, which grabs the parent with its child. Colours are therefore judged as the two widgets
 * look together. SolidGraphic can also announce a change of colour or throw at its first draw,
 * which drives the repaint and error tests.
 */
#include "widgets/image.h"

#include "engine/exceptions.h"
#include "widgets/application.h"

#include <QPainter>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

// A graphic of one colour and a given natural size.
class SolidGraphic : public TGraphic {
public:
    SolidGraphic(int w, int h, QColor color, bool failOnDraw = false)
        : m_w(w), m_h(h), m_color(color), m_fail(failOnDraw)
    {
    }
    void LoadFromBytes(std::span<const std::uint8_t>) override {}
    bool Empty() const override { return false; }
    int Width() const override { return m_w; }
    int Height() const override { return m_h; }
    void Draw(QPainter& painter, const QRect& dest) override
    {
        if (m_fail) {
            // Like a late decoder: fails at the first draw, then shows what it has.
            m_fail = false;
            throw EInvalidGraphic("Bild kaputt");
        }
        painter.fillRect(dest, m_color);
    }
    // Changed is the only notice sent here: the test calls neither PictureChanged nor repaint
    // after a recolouring.
    void Recolor(QColor color)
    {
        m_color = color;
        emit Changed();
    }

private:
    int m_w, m_h;
    QColor m_color;
    bool m_fail;
};

// RGB32 makes pixel() return opaque values, so results compare directly with qRgb(), whose alpha
// is 255.
QImage Render(QWidget& parent)
{
    return parent.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class ImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        parent.resize(20, 12);
        parent.setAutoFillBackground(true);
        QPalette p = parent.palette();
        p.setColor(QPalette::Window, Qt::gray);
        parent.setPalette(p);
        image = new TImage(&parent);
        // The layer covers x 2 to 16 and y 1 to 9 of the 20 x 12 parent, which leaves gray on
        // every side of it.
        image->setGeometry(2, 1, 15, 9);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    QWidget parent;
    TImage* image = nullptr;
};

TEST_F(ImageTest, EmptyPictureLetsWhatIsBelowShowThrough)
{
    EXPECT_EQ(Render(parent).pixel(5, 5), QColor(Qt::gray).rgb());
}

TEST_F(ImageTest, DrawsAtNaturalSizeAtTheTopLeftCutAtTheEdges)
{
    // Three pixels wide from x = 2 fills columns 2 to 4. The height of 50 exceeds the layer's 9
    // rows, so red must end at y = 9.
    image->Picture().SetGraphic(std::make_unique<SolidGraphic>(3, 50, Qt::red));
    image->PictureChanged();
    const QImage shown = Render(parent);
    EXPECT_EQ(shown.pixel(2, 1), qRgb(255, 0, 0));         // top-left of the layer
    EXPECT_EQ(shown.pixel(4, 9), qRgb(255, 0, 0));         // down to the layer's bottom edge
    EXPECT_EQ(shown.pixel(5, 1), QColor(Qt::gray).rgb());  // beside: background
    EXPECT_EQ(shown.pixel(4, 10), QColor(Qt::gray).rgb()); // cut at the edge
}

TEST_F(ImageTest, RepaintsWhenTheGraphicChanges)
{
    auto graphic = std::make_unique<SolidGraphic>(4, 4, Qt::red);
    // Kept because the unique_ptr is moved away on the next line; the pointer is good for as long
    // as the picture holds the graphic.
    SolidGraphic* raw = graphic.get();
    image->Picture().SetGraphic(std::move(graphic));
    image->PictureChanged();
    raw->Recolor(Qt::blue);
    EXPECT_TRUE(QTest::qWaitFor([&] { return Render(parent).pixel(3, 2) == qRgb(0, 0, 255); }));
}

TEST_F(ImageTest, AGraphicFailingToDrawIsReportedAfterPainting)
{
    TApplication app;
    QStringList shown;
    app.SetErrorBoxHook([&](const QString&, const QString& text) { shown << text; });
    image->Picture().SetGraphic(std::make_unique<SolidGraphic>(4, 4, Qt::red, true));
    image->PictureChanged();
    image->repaint();
    // The report comes through the event loop, after repaint() has returned, so the test has to
    // let events run.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.isEmpty(); }));
    image->repaint();
    // The second draw no longer throws. The wait gives a repeated report time to arrive, which
    // would make the list longer than one entry.
    QTest::qWait(50);
    EXPECT_EQ(shown, QStringList{QStringLiteral("Bild kaputt.")});
}

} // namespace
