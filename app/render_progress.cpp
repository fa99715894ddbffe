#include "app/render_progress.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

constexpr auto kFirstShow = std::chrono::seconds(1);
constexpr auto kInterval = std::chrono::milliseconds(250);
// The time left is shown once this many rows and this much time have passed.
constexpr std::uint32_t kRowsForEstimate = 8;
constexpr auto kTimeForEstimate = std::chrono::seconds(2);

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

namespace {

// "m:ss", or "h:mm:ss" from an hour on.
std::string Duration(long long seconds)
{
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", seconds / 3600, seconds / 60 % 60,
                      seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", seconds / 60, seconds % 60);
    return text;
}

} // namespace

void ProgressLine::Show(std::uint32_t rowsDone, Clock::duration elapsed)
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
    const auto percent = m_rows > 0 ? std::uint64_t{rowsDone} * 100 / m_rows : 100;
    std::string time = Duration(seconds);
    // The rows so far at the pace so far; once enough of them are done that
    // the pace means something.
    if (rowsDone >= kRowsForEstimate && elapsed >= kTimeForEstimate && rowsDone < m_rows) {
        const double perRow = std::chrono::duration<double>(elapsed).count() / rowsDone;
        time += ", " + Duration(std::llround(perRow * (m_rows - rowsDone))) + " left";
    }
    char line[160];
    const int length = std::snprintf(line, sizeof line, "kelmaro-render: %u of %u rows (%u%%), %s", rowsDone,
                                     m_rows, static_cast<unsigned>(percent), time.c_str());
    // A shorter line than the last one blanks the rest of it.
    const int pad = std::max(0, m_shownLength - length);
    std::fprintf(m_terminal, "\r%s%*s", line, pad, "");
    std::fflush(m_terminal);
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
