#pragma once
// Escape-time renderer, the reference definition: every step in the extended
// model, one Real48 store per assignment, the event pump called before every
// row, pixel and iteration step.

#include "engine/render_state.h"

#include <cstdint>

// Where the renderer draws. Colour values are 32-bit signed in the colour
// encoding (non-negative: 0x00BBGGRR reference; negative: system colour by low byte).
class PixelSink {
public:
    virtual ~PixelSink() = default;
    virtual int Width() const = 0;
    virtual int Height() const = 0;
    // Writes outside 0..Width()-1 x 0..Height()-1 are discarded.
    virtual void SetPixel(int x, int y, std::int32_t color) = 0;
};

// Handles pending window events and returns. May throw (EAbort stops a drawing
// that a newer one has superseded).
class MessagePump {
public:
    virtual ~MessagePump() = default;
    virtual void ProcessMessages() = 0;
};

void DrawMandelbrot(RenderState& state, PixelSink& sink, MessagePump& pump);
void PixelStart(RenderState& state);
void IterationStep(RenderState& state, PixelSink& sink);
