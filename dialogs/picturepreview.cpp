#include "dialogs/picturepreview.h"

#include "dialogs/previewwindow.h"
#include "widgets/speedbutton.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cstdint>

namespace {

// The preview glyph: a magnifying glass, normal and disabled image side by
// side (16 x 16 each); the bottom-left pixel's colour (olive) is transparent.
QImage PreviewGlyph()
{
    QImage strip(32, 16, QImage::Format_RGB32);
    const QColor olive(128, 128, 0);
    strip.fill(olive);
    QPainter painter(&strip);
    const auto drawLens = [&painter](int left, const QColor& rim, const QColor& glass, const QColor& grip) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(grip);
        painter.drawPolygon(QPolygon(
            {QPoint(left + 9, 10), QPoint(left + 11, 8), QPoint(left + 15, 12), QPoint(left + 13, 14)}));
        painter.setPen(QPen(rim, 1.5));
        painter.setBrush(glass);
        painter.drawEllipse(QRectF(left + 1.5, 1.5, 9, 9));
    };
    drawLens(0, QColor(0, 0, 0), QColor(160, 224, 255), QColor(128, 0, 0));
    drawLens(16, QColor(128, 128, 128), QColor(192, 192, 192), QColor(128, 128, 128));
    painter.end();
    strip.setPixel(0, 15, olive.rgb());
    return strip;
}

FileReadFunction& FileReadHook()
{
    static FileReadFunction hook;
    return hook;
}

QString SizeLabel(int width, int height)
{
    return QStringLiteral("Bild:") + QString::asprintf(" (%dx%d)", width, height);
}

} // namespace

// The sunken area that shows the preview picture or "(Leer)".
class PreviewArea : public QFrame {
public:
    PreviewArea(TPicturePreview& panel, QWidget* parent) : QFrame(parent), m_panel(panel)
    {
        setFrameStyle(QFrame::Panel | QFrame::Sunken);
        setLineWidth(1);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QFrame::paintEvent(event);
        QPainter painter(this);
        const QRect inner = contentsRect();
        painter.setClipRect(inner);
        TGraphic* graphic = m_panel.Picture().Graphic();
        if (!graphic || graphic->Empty()) {
            painter.drawText(inner, Qt::AlignCenter, QStringLiteral("(Leer)"));
            return;
        }
        const QRect target =
            TPicturePreview::PlacePicture(QSize(graphic->Width(), graphic->Height()), inner.size())
                .translated(inner.topLeft());
        try {
            graphic->Draw(painter, target);
        } catch (...) {
            // A picture that fails to decode shows what it has; a preview reports nothing.
        }
    }
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton)
            m_panel.OpenPreviewWindow();
    }

private:
    TPicturePreview& m_panel;
};

TPicturePreview::TPicturePreview(QWidget* parent) : QWidget(parent)
{
    setFixedWidth(kPanelWidth);
    setMinimumHeight(120);
    m_label = new QLabel(QStringLiteral("Bild:"), this);
    m_button = new TSpeedButton(this);
    m_button->SetGlyph(PreviewGlyph(), 2);
    m_button->SetHint(QStringLiteral("Vorschau"));
    m_button->SetFlat(false);
    m_area = new PreviewArea(*this, this);
    connect(m_button, &TSpeedButton::clicked, this, &TPicturePreview::OpenPreviewWindow);
    m_readPoll.setInterval(20);
    connect(&m_readPoll, &QTimer::timeout, this, &TPicturePreview::PollReader);
    Clear();
}

void TPicturePreview::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // 4 pixels below the top of the panel's place, 6 pixels of inner border.
    constexpr int kBorder = 6;
    constexpr int kTop = 4;
    constexpr int kButtonSize = 23;
    const int inner = std::max(width() - 2 * kBorder, 0);
    const int labelTop = kTop + kBorder;
    m_button->setGeometry(kBorder + inner - kButtonSize, labelTop, kButtonSize, 22);
    m_label->setGeometry(kBorder, labelTop, std::max(inner - kButtonSize - 4, 0), 22);
    const int areaTop = labelTop + 22 + 4;
    m_area->setGeometry(kBorder, areaTop, inner, std::max(height() - kBorder - areaTop, 0));
}

void TPicturePreview::SetFileReadHook(FileReadFunction read)
{
    FileReadHook() = std::move(read);
}

void TPicturePreview::ShowFile(const QString& path)
{
    Clear();
    // An unknown extension is refused before the file is looked at.
    if (path.isEmpty() || !FindFileFormat(path))
        return;
    m_reader = std::make_unique<PreviewFileReader>(path, FileReadHook());
    m_readClock.start();
    if (m_reader->Wait(kPreviewWaitMs))
        FinishReading();
    else
        m_readPoll.start();
}

void TPicturePreview::PollReader()
{
    if (m_reader && m_reader->Done()) {
        FinishReading();
    } else if (!m_reader || m_readClock.elapsed() >= kPreviewTimeoutMs) {
        // Given up: the read goes on in its own thread, its end unheeded.
        m_reader.reset();
        m_readPoll.stop();
    }
}

void TPicturePreview::FinishReading()
{
    m_readPoll.stop();
    const std::unique_ptr<PreviewFileReader> reader = std::move(m_reader);
    std::optional<FileBytes> bytes = reader->Take();
    if (!bytes)
        return;
    try {
        m_picture.LoadFromBytes(reader->Path(), std::move(*bytes));
        TGraphic* graphic = m_picture.Graphic();
        m_label->setText(SizeLabel(graphic->Width(), graphic->Height()));
        m_button->setEnabled(true);
        PictureChanged();
    } catch (...) {
        // A file that cannot be previewed is simply not shown.
        Clear();
    }
}

void TPicturePreview::Clear()
{
    m_reader.reset();
    m_readPoll.stop();
    m_picture.SetGraphic(nullptr);
    m_label->setText(QStringLiteral("Bild:"));
    m_button->setEnabled(false);
    PictureChanged();
}

void TPicturePreview::PictureChanged()
{
    disconnect(m_changedConnection);
    if (TGraphic* graphic = m_picture.Graphic())
        m_changedConnection = connect(graphic, &TGraphic::Changed, m_area, qOverload<>(&QWidget::update));
    m_area->update();
}

QString TPicturePreview::LabelText() const
{
    return m_label->text();
}

bool TPicturePreview::PreviewEnabled() const
{
    return m_button->isEnabled();
}

QRect TPicturePreview::PlacePicture(QSize picture, QSize area)
{
    if (picture.isEmpty() || area.isEmpty())
        return {};
    if (picture.width() <= area.width() && picture.height() <= area.height()) {
        const QPoint offset((area.width() - picture.width()) / 2, (area.height() - picture.height()) / 2);
        return QRect(offset, picture);
    }
    // Scaled keeping its proportions, by its own shape: a picture wider than
    // tall takes the full width, any other the full height; the area's shape
    // does not count, so the rest is cut off below or at the right.
    const std::int64_t w = picture.width();
    const std::int64_t h = picture.height();
    if (w > h)
        return QRect(0, 0, area.width(), static_cast<int>(std::max<std::int64_t>(h * area.width() / w, 1)));
    return QRect(0, 0, static_cast<int>(std::max<std::int64_t>(w * area.height() / h, 1)), area.height());
}

void TPicturePreview::OpenPreviewWindow()
{
    ShowPreviewWindow(m_picture.Graphic(), window());
}
