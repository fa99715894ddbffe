// The device context's text output: the selected font at its logical height,
// aligned to the reference point, with the records' own advances.

#include "metafile/metafiledc.h"

#include "metafile/metafiledc_geometry.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Font height 0 asks for the default font: about 16 pixels at 96 dpi.
constexpr double kDefaultFontPixels = 16;
constexpr double kMaxFontPixels = 20000;

} // namespace

// A text as laid out in its own frame: the logical x axis along the
// baseline, glyphs upright, one unit per painter pixel across the baseline.
struct MetafileDC::TextLayout {
    QFont font;
    double pixels = 0;            // the font's size
    std::vector<double> advances; // per character, frame units; empty: the font's own
    double total = 0;             // the advance of the whole text
    double x0 = 0;                // where the first character starts
    double baseline = 0;
    QRectF box; // the text's cells
};

namespace {

// The selected font's family, weight and style, before its size is set.
QFont BaseFont(const MetaFont& f)
{
    QFont font(f.face.isEmpty() ? QStringLiteral("Sans Serif") : f.face);
    font.setWeight(static_cast<QFont::Weight>(f.weight <= 0 ? 400 : std::clamp(f.weight, 1, 1000)));
    font.setItalic(f.italic);
    font.setUnderline(f.underline);
    font.setStrikeOut(f.strikeOut);
    return font;
}

// The character height in pixels of a positive font height, which is the
// cell height: character height plus leading. `sy`: pixels per logical unit
// across the baseline.
double CellHeightPixels(const QFont& base, double height, double sy)
{
    QFont probe(base);
    probe.setPixelSize(100);
    const QFontMetricsF pm(probe);
    const double cell = pm.ascent() + pm.descent();
    return height * sy * (cell > 0 ? 100 / cell : 1);
}

} // namespace

bool MetafileDC::layOutText(const QString& text, std::span<const double> dx, const QTransform& t, double sy,
                            TextLayout& layout) const
{
    const MetaFont& f = m_state.font;
    QFont font = BaseFont(f);
    double pixels;
    if (f.height < 0) {
        pixels = -f.height * sy;
    } else if (f.height > 0) {
        pixels = CellHeightPixels(font, f.height, sy);
    } else {
        const double devicePerPixel = m_unitsPerMm.height() * 25.4 / 96;
        pixels = kDefaultFontPixels * devicePerPixel * std::sqrt(std::abs(m_deviceToDest.determinant()));
    }
    const double stretch = std::hypot(t.m11(), t.m12()) / sy; // across the baseline it is 1
    if (!(pixels >= 0.5) || pixels * std::max(stretch, 1.0) > kMaxFontPixels)
        return false;
    font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
    if (f.width > 0) {
        const double natural = QFontMetricsF(font).averageCharWidth();
        if (natural > 0)
            font.setStretch(std::clamp(static_cast<int>(std::lround(100 * f.width * sy / natural)), 1, 4000));
    }
    layout.pixels = pixels;
    layout.font = font;
    const QFontMetricsF fm(layout.font);

    // Advances along the baseline in frame units.
    if (!dx.empty()) {
        layout.advances.resize(static_cast<std::size_t>(text.size()));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const double a = static_cast<std::size_t>(i) < dx.size() ? dx[static_cast<std::size_t>(i)] * sy
                                                                     : fm.horizontalAdvance(text[i]);
            layout.advances[static_cast<std::size_t>(i)] = std::isfinite(a) ? a : 0;
            layout.total += layout.advances[static_cast<std::size_t>(i)];
        }
    } else {
        layout.total = fm.horizontalAdvance(text);
    }

    const double ascent = fm.ascent();
    const double descent = fm.descent();
    switch (m_state.textAlign & 6) {
    case 6: // TA_CENTER
        layout.x0 = -layout.total / 2;
        break;
    case 2: // TA_RIGHT
        layout.x0 = -layout.total;
        break;
    default:
        break;
    }
    layout.baseline = ascent; // TA_TOP
    if ((m_state.textAlign & 24) == 24)
        layout.baseline = 0; // TA_BASELINE
    else if ((m_state.textAlign & 24) == 8)
        layout.baseline = -descent; // TA_BOTTOM
    layout.box = QRectF(layout.x0, layout.baseline - ascent, layout.total, ascent + descent);
    return true;
}

void MetafileDC::drawText(const TextLayout& layout, const QString& text, const QTransform& local,
                          const QRectF* clip, const QTransform& t)
{
    // Only what lies near the visible area is drawn: a long line running far
    // outside costs its layout, not its glyphs.
    bool invertible = false;
    const QTransform back = local.inverted(&invertible);
    const double em = std::max(layout.pixels, 1.0);
    const QRectF near = back.mapRect(QRectF(visibleBounds())).adjusted(-em, -em, em, em);
    if (!invertible || !near.intersects(layout.box.normalized()) || !spendArea(local.mapRect(layout.box)))
        return;
    m_painter.save();
    if (clip) {
        m_painter.setTransform(m_base);
        m_painter.setClipRegion(regionOf(t.map(rectPath(clip->normalized()))), Qt::IntersectClip);
    }
    m_painter.setTransform(local * m_base);
    if (m_state.bkMode == 2)
        m_painter.fillRect(layout.box, m_state.bkColor);
    // Text that is only moved is drawn as text; turned, mirrored or
    // stretched text as glyph outlines, which keeps the font engine away
    // from transformed glyph images.
    const bool moveOnly = std::abs(local.m11() - 1) < 1e-6 && std::abs(local.m22() - 1) < 1e-6 &&
                          std::abs(local.m12()) < 1e-6 && std::abs(local.m21()) < 1e-6;
    QPainterPath outlines;
    auto draw = [&](QPointF at, const QString& part) {
        if (moveOnly)
            m_painter.drawText(at, part);
        else
            outlines.addText(at, layout.font, part);
    };
    m_painter.setFont(layout.font);
    m_painter.setPen(m_state.textColor);
    if (layout.advances.empty()) {
        draw(QPointF(layout.x0, layout.baseline), text);
    } else {
        double x = layout.x0;
        for (qsizetype i = 0; i < text.size();) {
            const qsizetype length = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
            double advance = 0;
            for (qsizetype k = 0; k < length; ++k)
                advance += layout.advances[static_cast<std::size_t>(i + k)];
            if (std::max(x, x + advance) >= near.left() && std::min(x, x + advance) <= near.right()) {
                if (!Spend(4))
                    break; // each glyph drawn alone costs more than one laid out
                draw(QPointF(x, layout.baseline), text.mid(i, length));
            }
            x += advance;
            i += length;
        }
    }
    if (!outlines.isEmpty()) {
        m_painter.setRenderHint(QPainter::Antialiasing, true);
        m_painter.fillPath(outlines, m_state.textColor);
    }
    m_painter.restore();
}

void MetafileDC::TextOut(QPointF reference, const QString& text, std::span<const double> dx,
                         std::uint32_t options, const QRectF* rect)
{
    if (m_inPath || !Spend(2 * static_cast<double>(text.size()) + 1))
        return;
    const std::optional<QTransform> t = Transform();
    if (!t)
        return;
    const bool updateCurrent = m_state.textAlign & 1;
    const QPointF origin = updateCurrent ? m_state.currentPosition : reference;

    applyClip();
    if (rect && (options & kEtoOpaque)) {
        const QPainterPath box = t->map(rectPath(rect->normalized()));
        if (!spendArea(box.controlPointRect()))
            return;
        m_painter.setTransform(m_base);
        m_painter.fillPath(box, m_state.bkColor);
    }
    if (text.isEmpty() || (options & kEtoGlyphIndex))
        return; // glyph indices refer to the recording system's font

    // The text's own frame: the logical x axis along the baseline, glyphs
    // upright, one unit per painter pixel across the baseline.
    const double sy = std::hypot(t->m21(), t->m22());
    if (!(sy > 0))
        return;
    TextLayout layout;
    if (!layOutText(text, dx, *t, sy, layout))
        return;
    const double flip = t->determinant() < 0 ? -1 : 1;
    const QTransform frame(t->m11() / sy, t->m12() / sy, flip * t->m21() / sy, flip * t->m22() / sy, 0, 0);
    const QPointF at = t->map(origin);
    const QTransform local = QTransform().rotate(-static_cast<double>(m_state.font.escapement) / 10) * frame *
                             QTransform::fromTranslate(at.x(), at.y());
    drawText(layout, text, local, rect && (options & kEtoClipped) ? rect : nullptr, *t);

    if (updateCurrent) {
        const double advance = layout.total / sy;
        if ((m_state.textAlign & 6) == 0)
            m_state.currentPosition = origin + QPointF(advance, 0);
        else if ((m_state.textAlign & 6) == 2)
            m_state.currentPosition = origin - QPointF(advance, 0);
    }
}
