#pragma once
// Test doubles for the renderer's surroundings: a pixel grid that counts its
// writes, and an event pump that counts its calls and can run a hook.

#include "engine/renderer.h"

#include <cstdint>
#include <functional>
#include <vector>

// The cleared background, as the drawing area shows it (a system colour).
inline constexpr std::int32_t kBackground = static_cast<std::int32_t>(0x8000000Au);

class RecordingSink : public PixelSink {
public:
    RecordingSink(int width, int height)
        : m_width(width), m_height(height),
          m_colors(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), kBackground),
          m_writes(m_colors.size(), 0)
    {
    }

    int Width() const override
    {
        ++m_widthReads;
        return m_widthOverride ? m_widthOverride(m_widthReads) : m_width;
    }
    int Height() const override { return m_height; }
    void SetPixel(int x, int y, std::int32_t color) override
    {
        ++m_totalWrites;
        if (x < 0 || y < 0 || x >= m_width || y >= m_height) {
            ++m_outsideWrites;
            return;
        }
        m_colors[Index(x, y)] = color;
        ++m_writes[Index(x, y)];
    }

    std::int32_t Color(int x, int y) const { return m_colors[Index(x, y)]; }
    int Writes(int x, int y) const { return m_writes[Index(x, y)]; }
    long long TotalWrites() const { return m_totalWrites; }
    long long OutsideWrites() const { return m_outsideWrites; }
    const std::vector<std::int32_t>& Colors() const { return m_colors; }

    // What Width() reports on its n-th call (1-based); the grid keeps its size.
    void OverrideWidth(std::function<int(int)> widthForCall) { m_widthOverride = std::move(widthForCall); }

private:
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(m_width) + static_cast<std::size_t>(x);
    }

    int m_width;
    int m_height;
    std::vector<std::int32_t> m_colors;
    std::vector<int> m_writes;
    long long m_totalWrites = 0;
    long long m_outsideWrites = 0;
    mutable int m_widthReads = 0;
    std::function<int(int)> m_widthOverride;
};

class CountingPump : public MessagePump {
public:
    void ProcessMessages() override
    {
        ++m_calls;
        if (m_hook)
            m_hook(m_calls);
    }
    long long Calls() const { return m_calls; }
    // Runs on every call with the call's 1-based number.
    void SetHook(std::function<void(long long)> hook) { m_hook = std::move(hook); }

private:
    long long m_calls = 0;
    std::function<void(long long)> m_hook;
};
