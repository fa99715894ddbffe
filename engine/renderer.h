#pragma once
// Escape-time renderer, the reference definition: every step in the extended
// model, one Real48 store per assignment, the event pump called before every
// row, pixel and iteration step.

#include "engine/render_state.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <span>

// Where the renderer draws. Colour values are 32-bit signed in the colour
// encoding (non-negative: 0x00BBGGRR reference; negative: system colour by low byte).
class PixelSink {
public:
    virtual ~PixelSink() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Writes outside 0..Width()-1 x 0..Height()-1 are discarded.
    virtual void SetPixel(int x, int y, std::int32_t color) = 0;
    // The same as SetPixel(x + i, y, colors[i]) for i = 0, 1, ... in this
    // order: a run of neighbouring pixels of one row, for renderers that
    // finish pixels in bulk. Sinks override it where one call per pixel costs.
    // Pixels whose x + i would pass INT_MAX lie outside every area.
    virtual void SetPixels(int x, int y, std::span<const std::int32_t> colors)
    {
        const std::size_t room = static_cast<std::size_t>(std::int64_t{INT_MAX} - x) + 1;
        const std::size_t count = std::min(colors.size(), room);
        for (std::size_t i = 0; i < count; ++i)
            SetPixel(static_cast<int>(x + static_cast<std::int64_t>(i)), y, colors[i]);
    }
};

// Handles pending window events and returns. May throw (EAbort stops a drawing
// that a newer one has superseded).
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void ProcessMessages() = 0;
};

void DrawMandelbrot(RenderState& state, PixelSink& sink, MessagePump& pump);

// The drawing's first steps: AreaWidth and AreaHeight from the area's size
// (read by the caller, width first), then StepImag and StepReal. A failing
// division (an empty area) raises its error here, before anything is drawn.
void StoreAreaAndSteps(RenderState& state, std::int32_t width, std::int32_t height);

// Where a drawing stands at one of its event pump calls before a row or a
// pixel: `rows` rows of this drawing still to start, counting the current one
// when `columns` > 0; `columns` pixels of the current row still to draw (0:
// the next thing is a row's pump call). Steps, area and PixelY are in the
// registers already.
struct DrawPosition {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    // The pump call found there has been made (it changed the registers).
    bool pumped = false;
};

// Goes on with a drawing from `from` exactly as DrawMandelbrot's loop does,
// starting with the pump call found there, or right after it. Lets another
// renderer hand over to this one, for instance after a nested drawing
// changed the registers.
void ContinueDrawMandelbrot(RenderState& state, PixelSink& sink, MessagePump& pump, DrawPosition from);

// Tells the renderer that a drawing starts on this thread (DrawMandelbrot
// does so itself), so that a drawing resumed after a nested one knows its
// watched registers were overwritten.
void NoteDrawingStarted();
void PixelStart(RenderState& state);
void IterationStep(RenderState& state, PixelSink& sink);
