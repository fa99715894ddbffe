/*
 * Collects pixels in a one-row buffer and passes the rows to a handler in order. A write to a
 * lower row first hands on every row above it, and Finish hands on the remainder.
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
    while (m_next < y)
        HandOn();
    m_row[static_cast<std::size_t>(x)] = color;
}

void RowSink::SetPixels(int x, int y, std::span<const std::int32_t> colors)
{
    if (y < 0 || y >= m_height)
        return;
    // The part inside 0 .. m_width - 1; 64-bit, as x + size may pass INT_MAX.
    const std::int64_t first = std::max<std::int64_t>(x, 0);
    const std::int64_t end =
        std::min<std::int64_t>(std::int64_t{x} + static_cast<std::int64_t>(colors.size()), m_width);
    if (first >= end)
        return;
    if (y < m_next) {
        m_lateWrites += static_cast<std::uint64_t>(end - first);
        return;
    }
    // Skipped rows are handed on too, so a jump from row 2 to row 5 makes three handler calls.
    while (m_next < y)
        HandOn();
    // With x = -2, five colours and a width of 10, first is 0 and end is 3, so colours 2 to 4 land
    // in columns 0 to 2.
    std::copy(colors.begin() + (first - x), colors.begin() + (end - x), m_row.begin() + first);
}

void RowSink::Finish()
{
    while (m_next < m_height)
        HandOn();
}

void RowSink::HandOn()
{
    // Advanced before the handler runs, so RowsDone() already includes row y during the call.
    const int y = m_next++;
    m_handler(y, m_row);
    std::fill(m_row.begin(), m_row.end(), m_background);
}
