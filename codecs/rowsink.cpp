/*
 * Turns pixel writes into finished rows: a write to a later row first hands on those before it.
 */
#include "codecs/rowsink.h"

#include <algorithm>

RowSink::RowSink(int width, int height, std::int32_t background, RowHandler handler)
    : m_width(std::max(0, width)), m_height(std::max(0, height)), m_background(background),
      m_handler(std::move(handler)), m_row(static_cast<std::size_t>(m_width), background)
{
}

void RowSink::SetPixel(int x, int y, std::int32_t color)
{
    if (x < 0 || y < 0 || x >= m_width || y >= m_height)
        return;
    if (y < m_next) {
        ++m_lateWrites;
        return;
    }
    // With m_next at 2, a pixel in row 5 hands on rows 2, 3 and 4, the last two blank.
    while (m_next < y)
        HandOn();
    m_row[static_cast<std::size_t>(x)] = color;
}

void RowSink::Finish()
{
    while (m_next < m_height)
        HandOn();
}

void RowSink::HandOn()
{
    // Advanced before the handler runs, so a row whose handler throws is not handed on again.
    const int y = m_next++;
    m_handler(y, m_row);
    std::fill(m_row.begin(), m_row.end(), m_background);
}
