/*
 * Keeps one status line on a terminal up to date: Update decides by the clock whether a redraw is
 * due, Show formats and prints it, Clear wipes it. They share m_shownLength, the columns to blank,
 * where 0 means nothing is on screen.
 */
#include "app/render_progress.h"

#include <algorithm>
#include <string>

namespace {

constexpr auto kFirstShow = std::chrono::seconds(1);
constexpr auto kInterval = std::chrono::milliseconds(250);

} // namespace

// m_nextShow is computed from m_start, so m_start must stay declared before it.
ProgressLine::ProgressLine(std::FILE* terminal, bool enabled, std::uint32_t rows)
    : m_terminal(terminal), m_enabled(enabled), m_rows(rows), m_start(Clock::now()),
      m_nextShow(m_start + kFirstShow)
{
}

void ProgressLine::Update(std::uint32_t rowsDone)
{
    if (!m_enabled)
        return;
    const Clock::time_point now = Clock::now();
    if (now < m_nextShow)
        return;
    m_nextShow = now + kInterval;
    Show(std::min(rowsDone, m_rows), now - m_start);
}

void ProgressLine::Show(std::uint32_t rowsDone, Clock::duration elapsed)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    // In 32 bits the product would wrap beyond 42949672 rows. No rows count as 100 percent, which
    // avoids a division by zero.
    const auto percent = m_rows > 0 ? std::uint64_t{rowsDone} * 100 / m_rows : 100;
    char time[32];
    // 3725 s gives "1:02:05", 125 s gives "2:05".
    if (seconds >= 3600)
        std::snprintf(time, sizeof time, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                      static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    else
        std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(seconds / 60),
                      static_cast<long long>(seconds % 60));
    char line[128];
    const int length = std::snprintf(line, sizeof line, "kelmaro-render: %u of %u rows (%u%%), %s", rowsDone,
                                     m_rows, static_cast<unsigned>(percent), time);
    // A shorter line than the last one blanks the rest of it.
    const int pad = std::max(0, m_shownLength - length);
    std::fprintf(m_terminal, "\r%s%*s", line, pad, "");
    std::fflush(m_terminal);
    // Keeps the widest length so far, so Clear blanks every column used.
    m_shownLength = std::max(length, m_shownLength);
}

void ProgressLine::Clear()
{
    if (m_shownLength == 0)
        return;
    std::fprintf(m_terminal, "\r%*s\r", m_shownLength, "");
    std::fflush(m_terminal);
    m_shownLength = 0;
}
