#pragma once
// The fast renderer's driver: applies the pixels the workers compute to the
// sink and the registers in the reference's order, on the calling thread,
// and calls the pump where the reference does (docs/fast-renderer.md §1). A
// chunk applied whole goes to the sink as runs of SetPixels, split where a
// pixel is left alone; the sink has all of them before the next pump call.

#include "engine/fastrender/axis.h"
#include "engine/fastrender/fastrender.h"
#include "engine/fastrender/lanes.h"
#include "engine/fastrender/work.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace fastrender {

// Where a drawing must go on with other means: the rest of it, from the
// pump call found there (which has been made).
struct Handover {
    DrawPosition from;
    // A pump call changed the registers (else a worker failed).
    bool registersChanged;
};

class Driver {
public:
    // `rows`: the whole rows to draw (from the pump call before each);
    // `stepBound` as StepBound gives it for the registers.
    Driver(RenderState& state, PixelSink& sink, MessagePump& pump, std::uint32_t rows,
           std::uint64_t stepBound, RunLanesFn kernel, const FastOptions& options);

    // Computes the rows' and columns' c and starts the workers: `columns`
    // from PixelX 5 on (those of the width read at the drawing's start),
    // the rows from PixelY `firstY` on. False when memory or threads are
    // lacking: nothing has been changed then.
    bool Start(std::int64_t columns, std::int32_t firstY);

    // The drawing to its end: first `partialColumns` pixels from PixelX on
    // in the row at PixelY (the rest of a row; 0: none), then the whole
    // rows. `pumped`: the pump call at the start has been made (it changed
    // the registers: the drawing goes on after it). Where the results
    // could differ from the reference's (a pump call changed the
    // registers, a worker failed) it returns where the rest must go on,
    // the registers as the reference has them there.
    std::optional<Handover> Run(std::uint32_t partialColumns, bool pumped);

private:
    // The registers a finished pixel leaves, written to the state only where
    // someone can see them (pump calls, the reference, the end).
    struct LastPixel {
        double cReal, cImag;
        const PixelResult* result; // in a chunk slot (valid until the row is passed) or m_single
    };

    // Calls the pump with the registers as the reference has them here.
    // False when the pump changed them (a nested drawing): the caller hands
    // over to the reference from this point.
    bool PumpHere();
    // Writes the last finished pixel's registers to the state.
    void Materialize();
    // Applies the `rowColumns` pixels of row `row`, from PixelX 5 on. Returns
    // the column at which a pump call on the way changed the registers or a
    // worker failed (nothing of that pixel done yet, the registers as the
    // reference has them there); none when the row is done.
    std::optional<std::uint32_t> ApplyRow(std::uint32_t row, std::uint32_t rowColumns);
    // The rest of a row: `columns` pixels from PixelX on at PixelY, each
    // computed here. Returns how many were done when a pump call on the way
    // changed the registers.
    std::optional<std::uint32_t> ApplyPartialRow(std::uint32_t columns);
    // Columns beyond the width at the start (the area grew during the
    // drawing), from `column` on, each computed here.
    std::optional<std::uint32_t> ApplyNewColumns(std::uint32_t row, std::uint32_t column,
                                                 std::uint32_t rowColumns);
    // Waits for chunk `id`, calling the pump every kPumpInterval meanwhile;
    // false when a pump call changed the registers or a worker failed.
    bool AwaitChunk(std::uint64_t id);
    // Chunk `id` whole (`count` pixels from PixelX on, none for the
    // reference steps), from its summary; `cReal` is that of its last pixel.
    void ApplyChunk(std::uint64_t id, const ChunkSummary& summary, int count, double cReal, double cImag);
    // Columns [column, end) of row `row` from chunk `id` pixel by pixel: part
    // of a chunk (the area narrowed) or one with pixels for the reference steps.
    void ApplyPixels(std::uint64_t id, std::uint32_t row, std::uint32_t column, std::uint32_t end);
    // One pixel at PixelX from its flags (PixelFlag) and colour value, with
    // its result where one is kept (else m_last is left to the caller).
    void ApplyPixel(std::uint8_t flags, std::int32_t color, const PixelResult* result, double cReal,
                    double cImag);
    // One pixel at PixelX from its result.
    void ApplyResult(const PixelResult* result, double cReal, double cImag);
    // The result of the pixel at `column` of row `row`, computed here.
    PixelResult ComputePixel(std::uint32_t row, std::uint32_t column, double& cReal) const;
    // The result of the pixel with c = (cReal, cImag) and their squares and kinds, computed here.
    PixelResult ComputeC(double cReal, double cRealSq, std::uint8_t columnKind, double cImag, double cImagSq,
                         std::uint8_t rowKind) const;
    // The reference's steps for the pixel at (PixelX, PixelY), from the
    // registers in the state; raises what they raise (the pixels sent here
    // fail in PixelStart or overflow in their first step).
    void ReferencePixel();

    RenderState& m_state;
    PixelSink& m_sink;
    MessagePump& m_pump;
    const std::uint32_t m_rows;
    RunLanesFn m_kernel;
    KernelParams m_params;
    int m_threads = 1;
    Axis m_rowAxis, m_columnAxis;
    std::int32_t m_colorStep = 0;
    std::int32_t m_depth = 0;
    bool m_previousStopped = false;
    std::optional<LastPixel> m_last;
    PixelResult m_single;         // a pixel computed here, not by the workers
    std::unique_ptr<Work> m_work; // its workers stopped and joined however the drawing ends
    Clock::time_point m_lastPump;
};

} // namespace fastrender
