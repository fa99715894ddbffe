#pragma once
// The progress line of a long drawing on a terminal: rows done, percent,
// time so far and, once it can be estimated, the time left at the pace so
// far, redrawn in place with a carriage return.

#include <chrono>
#include <cstdint>
#include <cstdio>

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;

    // Shows nothing unless `enabled`; the time counts from here. `rows`: the
    // rows the drawing has.
    ProgressLine(std::FILE* terminal, bool enabled, std::uint32_t rows);

    // Cheap enough for every event pump call: the line appears once the
    // drawing has run a second and is redrawn at most four times a second.
    void Update(std::uint32_t rowsDone);
    // Removes the line, so that the next output starts on a blank line.
    void Clear();

private:
    void Show(std::uint32_t rowsDone, Clock::duration elapsed);

    std::FILE* m_terminal;
    bool m_enabled;
    std::uint32_t m_rows;
    Clock::time_point m_start;
    Clock::time_point m_nextShow;
    int m_shownLength = 0;
};
