#include "engine/renderer.h"

#include "engine/extended.h"
#include "engine/wrap.h"

#include <cstdint>

// This is the reference renderer: every register assignment is one extended
// expression through the trapping operators and one StoreReal48, in the order
// the steps are listed, so that a faster renderer can be checked against it.
//
// Integer registers wrap modulo 2^32 (engine/wrap.h); comparisons are signed.
//
// The one addition to the literal steps concerns a colour step of 0 (an
// "Iterationstiefe" of 0 in the "Bunt" mode). There the colour bound never
// ends a pixel: ColorStep x ColorDepth is 0 and PixelColor stays 0, so only
// an escape or IterCount reaching Depth does, which for Depth 0 takes a full
// 2^32 wrap. An iteration step is a pure function of (c, z, squares), so when
// that state repeats bit for bit (Brent's cycle detection: the state saved at
// step 2^k is compared with every later one until step 2^(k+1)), the orbit is
// periodic with the period found, never escapes, and whole periods can be
// skipped. IterCount is advanced by the largest multiple of the period that
// still leaves at least one step before IterCount reaches Depth; the
// remaining steps run literally, so the pixel ends on the same step, with the
// same registers and writes as the full run, minus the event pump calls of
// the skipped steps. An orbit that neither escapes nor repeats runs all its
// steps, up to the wrap.
// A drawing started from the event pump (a nested drawing on the same
// registers) invalidates what was watched, so the watch starts over after it.

namespace {

// Counts drawings started on this thread, so that a drawing resumed after a
// nested one can tell that its registers were overwritten.
thread_local std::uint64_t t_drawingsStarted = 0;

Extended L(const Real48& value)
{
    return LoadReal48(value);
}

Extended I(std::int32_t value)
{
    return extended::FromInt64(value);
}

const Extended& Two()
{
    static const Extended two = extended::FromInt64(2);
    return two;
}

const Extended& Four()
{
    static const Extended four = extended::FromInt64(4);
    return four;
}

// Everything an iteration step reads besides the integer registers.
struct OrbitState {
    Real48 cReal, cImag, zReal, zImag, zRealSq, zImagSq;

    explicit OrbitState(const RenderState& s)
        : cReal(s.CReal), cImag(s.CImag), zReal(s.ZReal), zImag(s.ZImag), zRealSq(s.ZRealSq),
          zImagSq(s.ZImagSq)
    {
    }
    friend bool operator==(const OrbitState&, const OrbitState&) = default;
};

// Watches the steps of one pixel under a colour step of 0 (see the comment at
// the top of this file).
class OrbitWatch {
public:
    explicit OrbitWatch(const RenderState& state) : m_saved(state) {}

    // Starts over with the state `state` holds now.
    void Reset(const RenderState& state)
    {
        m_saved = OrbitState(state);
        m_generation = t_drawingsStarted;
        m_power = 1;
        m_sinceSaved = 0;
        m_skipped = false;
    }

    // Called after an iteration step that left the pixel going while the
    // colour step is 0. May advance IterCount past whole periods.
    void AfterStep(RenderState& state)
    {
        if (m_generation != t_drawingsStarted) {
            Reset(state);
            return;
        }
        if (m_skipped)
            return; // fewer than one period left: run it literally
        ++m_sinceSaved;
        const OrbitState now(state);
        if (now == m_saved) {
            SkipPeriods(state, m_sinceSaved);
            return;
        }
        if (m_sinceSaved == m_power) {
            m_saved = now;
            m_power *= 2;
            m_sinceSaved = 0;
        }
    }

private:
    void SkipPeriods(RenderState& state, std::uint32_t period)
    {
        // Steps until IterCount equals Depth; at least 1, as DepthReached is false.
        const std::uint32_t remaining =
            static_cast<std::uint32_t>(state.Depth) - static_cast<std::uint32_t>(state.IterCount);
        const std::uint32_t skip = (remaining - 1) / period * period;
        state.IterCount = WrapAdd(state.IterCount, static_cast<std::int32_t>(skip));
        m_skipped = true;
    }

    OrbitState m_saved;
    std::uint64_t m_generation = 0;
    // A pixel has at most 2^32 steps: the period found fits, the next power may not.
    std::uint64_t m_power = 1;
    std::uint32_t m_sinceSaved = 0;
    bool m_skipped = false;
};

} // namespace

void NoteDrawingStarted()
{
    ++t_drawingsStarted;
}

void StoreAreaAndSteps(RenderState& state, std::int32_t width, std::int32_t height)
{
    StoreReal48(I(width), state.AreaWidth);
    StoreReal48(I(height), state.AreaHeight);
    StoreReal48((L(state.ImagTo) - L(state.ImagFrom)) / L(state.AreaHeight), state.StepImag);
    StoreReal48((L(state.RealTo) - L(state.RealFrom)) / L(state.AreaWidth), state.StepReal);
}

void DrawMandelbrot(RenderState& state, PixelSink& sink, MessagePump& pump)
{
    NoteDrawingStarted();
    const std::int32_t width = sink.Width();
    StoreAreaAndSteps(state, width, sink.Height());

    const std::int32_t h = sink.Height();
    if (WrapSub(h, 10) < 0)
        return;
    state.PixelY = 5;
    ContinueDrawMandelbrot(state, sink, pump, DrawPosition{static_cast<std::uint32_t>(WrapSub(h, 9)), 0});
}

void ContinueDrawMandelbrot(RenderState& state, PixelSink& sink, MessagePump& pump, DrawPosition from)
{
    OrbitWatch watch(state);
    bool pumped = from.pumped;
    // The pump call before a row or a pixel, but for the one made already.
    auto pumpBefore = [&] {
        if (!pumped)
            pump.ProcessMessages();
        pumped = false;
    };
    // Loop counts are this drawing's own; the registers PixelX and PixelY may
    // be changed under it by a drawing nested in the event pump.
    auto drawColumns = [&](std::uint32_t columns) {
        for (std::uint32_t column = 0; column < columns; ++column) {
            pumpBefore();
            PixelStart(state);
            watch.Reset(state);
            for (;;) {
                pump.ProcessMessages();
                IterationStep(state, sink);
                if (state.DepthReached || state.Escaped)
                    break;
                if (WrapMul(state.ColorStep, state.ColorDepth) < state.PixelColor)
                    break;
                if (state.ColorStep == 0)
                    watch.AfterStep(state);
            }
            state.PixelX = WrapAdd(state.PixelX, 1);
        }
    };
    std::uint32_t rows = from.rows;
    if (from.columns > 0 && rows > 0) {
        drawColumns(from.columns);
        state.PixelY = WrapAdd(state.PixelY, 1);
        --rows;
    }
    for (std::uint32_t row = 0; row < rows; ++row) {
        pumpBefore();
        const std::int32_t w = sink.Width();
        if (WrapSub(w, 10) >= 0) {
            state.PixelX = 5;
            drawColumns(static_cast<std::uint32_t>(WrapSub(w, 9)));
        }
        state.PixelY = WrapAdd(state.PixelY, 1);
    }
}

void PixelStart(RenderState& state)
{
    StoreReal48(L(state.StepImag) * I(state.PixelY) + L(state.ImagFrom), state.CImag);
    StoreReal48(L(state.StepReal) * I(state.PixelX) + L(state.RealFrom), state.CReal);
    StoreReal48(L(state.CImag), state.ZImag);
    StoreReal48(L(state.CReal), state.ZReal);
    StoreReal48(L(state.ZImag) * L(state.ZImag), state.ZImagSq);
    StoreReal48(L(state.ZReal) * L(state.ZReal), state.ZRealSq);
    state.IterCount = 0;
    state.PixelColor = state.ColorStep;
}

void IterationStep(RenderState& state, PixelSink& sink)
{
    StoreReal48(L(state.ZReal) * Two() * L(state.ZImag) + L(state.CImag), state.ZImag);
    StoreReal48((L(state.ZRealSq) - L(state.ZImagSq)) + L(state.CReal), state.ZReal);
    StoreReal48(L(state.ZImag) * L(state.ZImag), state.ZImagSq);
    StoreReal48(L(state.ZReal) * L(state.ZReal), state.ZRealSq);
    // The flags are still those of the previous step (of this pixel or the one before).
    if (!(state.DepthReached && !state.Escaped))
        sink.SetPixel(state.PixelX, state.PixelY, state.PixelColor);
    state.IterCount = WrapAdd(state.IterCount, 1);
    state.DepthReached = state.IterCount == state.Depth;
    state.Escaped = L(state.ZRealSq) + L(state.ZImagSq) > Four();
    state.PixelColor = WrapAdd(state.PixelColor, state.ColorStep);
}
