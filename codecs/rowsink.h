#pragma once
// A drawing area that holds only the row being drawn. The renderer draws the
// rows from the top and writes the pixels of a row only while it draws that
// row, so a row is complete once a pixel of a later row arrives or the
// drawing ends; it is then handed on, and memory stays one row whatever the
// area's height. Rows never drawn are handed on as the background.
//
// Only a drawing nested in another (run from the event pump of the window)
// could write a row again after it was handed on; such writes are dropped
// and counted, and the caller decides what the result is worth.

#include "engine/renderer.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class RowSink : public PixelSink {
public:
    // Receives row y (0 the top) with its Width() colour values, each row once, in order.
    using RowHandler = std::function<void(int y, std::span<const std::int32_t> values)>;

    // `width` and `height` at least 0.
    RowSink(int width, int height, std::int32_t background, RowHandler handler);

    int Width() const override { return m_width; }
    int Height() const override { return m_height; }
    void SetPixel(int x, int y, std::int32_t color) override;
    void SetPixels(int x, int y, std::span<const std::int32_t> colors) override;

    // After the drawing: hands on the row being drawn and every row below it.
    // What the handler throws passes through.
    void Finish();

    // Rows handed on so far.
    int RowsDone() const { return m_next; }
    // Pixel writes dropped because their row had been handed on.
    std::uint64_t LateWrites() const { return m_lateWrites; }

private:
    // Hands on row m_next with m_row's values and starts the next row blank.
    void HandOn();

    int m_width;
    int m_height;
    std::int32_t m_background;
    RowHandler m_handler;
    std::vector<std::int32_t> m_row; // row m_next
    int m_next = 0;
    std::uint64_t m_lateWrites = 0;
};
