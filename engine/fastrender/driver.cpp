/*
 * Applies pixels in drawing order while workers compute them ahead. Start builds the axes and the
 * workers, then Run goes row by row, waits for each chunk, sends its colours to the sink and
 * remembers only the last finished pixel in m_last. Materialize turns that pixel into registers
 * before a pump call, a reference pixel or the reuse of its storage. A pump call that changes the
 * registers, or a failed worker, ends Run with the position where the rest must go on.
 */
#include "engine/fastrender/driver.h"

#include "engine/exact_step.h"
#include "engine/wrap.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <iterator>
#include <new>
#include <span>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#endif

namespace fastrender {

namespace {

// Longest time between two pump calls while pixels are still being computed.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);

// One pixel computed synchronously (a column beyond those known at the start).
class SinglePixel : public ChunkSource {
public:
    SinglePixel(double cr, double crSq, std::uint8_t columnKind, double ci, double ciSq, std::uint8_t rowKind)
        : m_cr(cr), m_crSq(crSq), m_columnKind(columnKind), m_ci(ci), m_ciSq(ciSq), m_rowKind(rowKind)
    {
    }
    Fetch Next(Chunk& chunk, bool) override
    {
        // The first call hands out the one pixel, the second ends the kernel's loop.
        if (m_handedOut)
            return Fetch::End;
        m_handedOut = true;
        // The chunk points into this object's own fields, and the kernel writes the result through
        // `out`, so the object has to stay in place until the kernel returns.
        chunk.cReal = &m_cr;
        chunk.cRealSq = &m_crSq;
        chunk.columnKind = &m_columnKind;
        chunk.cImag = m_ci;
        chunk.cImagSq = m_ciSq;
        chunk.rowKind = m_rowKind;
        chunk.count = 1;
        chunk.out = &m_result;
        chunk.id = 0;
        return Fetch::Got;
    }
    void Done(const Chunk&) override {}
    const PixelResult& Result() const { return m_result; }

private:
    double m_cr, m_crSq;
    std::uint8_t m_columnKind;
    double m_ci, m_ciSq;
    std::uint8_t m_rowKind;
    PixelResult m_result;
    bool m_handedOut = false;
};

} // namespace

Driver::Driver(RenderState& state, PixelSink& sink, MessagePump& pump, std::uint32_t rows,
               std::uint64_t stepBound, RunLanesFn kernel, const FastOptions& options)
    : m_state(state), m_sink(sink), m_pump(pump), m_rows(rows), m_kernel(kernel)
{
    m_params.stepBound = stepBound;
    m_params.detectCycles = options.detectCycles;
    m_threads = options.threads > 0 ? options.threads : UsableProcessors();
}

bool Driver::Start(std::int64_t columns, std::int32_t firstY)
{
    try {
        m_rowAxis = MakeAxis(m_state.StepImag, m_state.ImagFrom, m_rows, firstY);
        m_columnAxis = MakeAxis(m_state.StepReal, m_state.RealFrom, columns);
        m_work = std::make_unique<Work>(m_rowAxis, m_columnAxis, m_rows, m_state.ColorStep, m_state.Depth,
                                        m_kernel, m_params, m_threads);
        if (!m_work->Start())
            return false;
    } catch (const std::bad_alloc&) {
        // Running out of memory is reported like missing threads. This function only reads
        // m_state, so the caller can still draw the same area by other means.
        return false;
    }
    return true;
}

std::optional<Handover> Driver::Run(std::uint32_t partialColumns, bool pumped)
{
    m_colorStep = m_state.ColorStep;
    m_depth = m_state.Depth;
    // Carries over whether the pixel before this stretch ran to Depth without escaping; that
    // decides whether a following one-step pixel is drawn at all.
    m_previousStopped = m_state.DepthReached && !m_state.Escaped;
    m_lastPump = Clock::now(); // a continuation starts right after a pump call
    Work& work = *m_work;
    auto handOver = [&](DrawPosition from) {
        work.Stop();
        // Failed is read after Stop. A worker failure takes precedence: if a pump call changed the
        // registers as well, registersChanged is still false and the caller finishes on the
        // reference steps.
        return Handover{from, !work.Failed()};
    };

    if (partialColumns > 0) {
        // The row count includes the unfinished row. With m_rows = 3, partialColumns = 10 and 4
        // pixels done, the rest is 4 rows, the first with 6 columns left.
        if (const std::optional<std::uint32_t> done = ApplyPartialRow(partialColumns))
            return handOver(DrawPosition{m_rows + 1, partialColumns - *done});
        m_state.PixelY = WrapAdd(m_state.PixelY, 1);
    }
    for (std::uint32_t row = 0; row < m_rows; ++row) {
        bool awaited = false; // every chunk of the row waited for
        // The call already made by the caller stands for the one before row 0 only if no partial
        // row comes first; after a partial row, row 0 still needs its own.
        if (!(pumped && row == 0 && partialColumns == 0) && !PumpHere())
            return handOver(DrawPosition{m_rows - row, 0});
        const std::int32_t w = m_sink.Width();
        // The width is read again for each row because a pump call may have changed it. Columns
        // start at 5: a width of 100 gives 91 pixels, x from 5 to 95, and a width of 9 or less
        // gives none.
        if (WrapSub(w, 10) >= 0) {
            const auto rowColumns = static_cast<std::uint32_t>(WrapSub(w, 9));
            // In a row narrower than the known columns, chunks further right were never waited for
            // and may still be in work, so Consumed is told so.
            awaited = rowColumns >= m_columnAxis.c.size();
            m_state.PixelX = 5;
            if (const std::optional<std::uint32_t> stop = ApplyRow(row, rowColumns))
                return handOver(DrawPosition{m_rows - row, rowColumns - *stop});
        }
        m_state.PixelY = WrapAdd(m_state.PixelY, 1);
        Materialize(); // the slots of this row may be reused from here on
        // The count is cumulative over the rows: with 4 chunks per row, row 2 passes 12.
        work.Consumed((row + 1) * work.ChunksPerRow(), awaited);
    }
    Materialize();
    return std::nullopt;
}

bool Driver::PumpHere()
{
    // The registers must be complete before the copy is taken, or code run by the pump would see
    // those of an earlier pixel.
    Materialize();
    const RenderState before = m_state;
    m_lastPump = Clock::now();
    m_pump.ProcessMessages();
    return m_state == before;
}

void Driver::Materialize()
{
    // m_last may point into a chunk slot or at m_single, so this must run before either is reused.
    // The reset at the end makes a second call do nothing.
    if (!m_last)
        return;
    const LastPixel& p = *m_last;
    m_state.CReal = DoubleToReal48(p.cReal);
    m_state.CImag = DoubleToReal48(p.cImag);
    m_state.ZReal = DoubleToReal48(p.result->z.zReal);
    m_state.ZImag = DoubleToReal48(p.result->z.zImag);
    m_state.ZRealSq = DoubleToReal48(p.result->z.zRealSq);
    m_state.ZImagSq = DoubleToReal48(p.result->z.zImagSq);
    const std::int32_t steps = WrapCount(p.result->steps);
    m_state.IterCount = steps;
    // PixelColor ends one colour step beyond the colour drawn: with m_colorStep = 3 and 7 steps
    // the pixel is drawn with 21 and the register holds 24.
    m_state.PixelColor = WrapMul(m_colorStep, WrapAdd(steps, 1));
    m_state.DepthReached = steps == m_depth;
    m_state.Escaped = p.result->escaped;
    m_last.reset();
}

std::optional<std::uint32_t> Driver::ApplyRow(std::uint32_t row, std::uint32_t rowColumns)
{
    const double cImag = m_rowAxis.c[row];
    // The area may have grown since the start. With 91 known columns and 100 wanted, the loop
    // below serves 91 and ApplyNewColumns computes the other 9.
    const auto known = static_cast<std::uint32_t>(std::min<std::uint64_t>(rowColumns, m_columnAxis.c.size()));
    std::uint32_t column = 0;
    while (column < known) {
        // `column` is the first of a chunk here.
        const std::uint64_t id = row * m_work->ChunksPerRow() + column / kChunkPixels;
        if (!AwaitChunk(id))
            return column;
        const auto chunkEnd = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(m_columnAxis.c.size(), std::uint64_t{column} + kChunkPixels));
        const std::uint32_t end = std::min(known, chunkEnd);
        const ChunkSummary& summary = m_work->Summary(id);
        // The summary describes a whole chunk, including its last pixel, so a chunk cut short by a
        // narrower width has to go pixel by pixel.
        if (end == chunkEnd && !summary.reference) {
            ApplyChunk(id, summary, static_cast<int>(end - column), m_columnAxis.c[end - 1], cImag);
        } else {
            ApplyPixels(id, row, column, end);
        }
        column = end;
    }
    return ApplyNewColumns(row, column, rowColumns);
}

std::optional<std::uint32_t> Driver::ApplyPartialRow(std::uint32_t columns)
{
    double cImag = 0, cImagSq = 0;
    std::uint8_t rowKind = 0;
    AxisValue(m_state.StepImag, m_state.PixelY, m_state.ImagFrom, cImag, cImagSq, rowKind);
    for (std::uint32_t column = 0; column < columns; ++column) {
        // Checked before the pixel is begun, so the returned column counts finished pixels only
        // and the handover starts exactly at this one.
        if (Clock::now() - m_lastPump >= kPumpInterval && !PumpHere())
            return column;
        double cReal = 0, cRealSq = 0;
        std::uint8_t kind = 0;
        // The index comes from PixelX, not from `column`, since the rest of a row can begin
        // anywhere; ApplyResult moves PixelX on.
        AxisValue(m_state.StepReal, m_state.PixelX, m_state.RealFrom, cReal, cRealSq, kind);
        const PixelResult result = ComputeC(cReal, cRealSq, kind, cImag, cImagSq, rowKind);
        Materialize(); // m_single is about to change
        m_single = result;
        ApplyResult(&m_single, cReal, cImag);
    }
    Materialize();
    return std::nullopt;
}

std::optional<std::uint32_t> Driver::ApplyNewColumns(std::uint32_t row, std::uint32_t column,
                                                     std::uint32_t rowColumns)
{
    const double cImag = m_rowAxis.c[row];
    for (; column < rowColumns; ++column) {
        if (Clock::now() - m_lastPump >= kPumpInterval && !PumpHere())
            return column;
        double cReal = 0;
        const PixelResult result = ComputePixel(row, column, cReal);
        Materialize(); // m_single is about to change
        m_single = result;
        ApplyResult(&m_single, cReal, cImag);
    }
    return std::nullopt;
}

bool Driver::AwaitChunk(std::uint64_t id)
{
    // IsDone is asked before Failed, so a chunk that was finished is still used after a failure
    // elsewhere.
    while (!m_work->IsDone(id)) {
        if (m_work->Failed()) {
            Materialize();
            return false; // the reference goes on from this pixel
        }
        const auto sincePump = Clock::now() - m_lastPump;
        if (sincePump >= kPumpInterval) {
            if (!PumpHere())
                return false;
            continue;
        }
        // The wait ends no later than the next pump call is due: 4 ms after the last one it lasts
        // at most 6 ms.
        m_work->WaitFor(id, kPumpInterval - sincePump);
    }
    return true;
}

void Driver::ApplyChunk(std::uint64_t id, const ChunkSummary& summary, int count, double cReal, double cImag)
{
    const std::int32_t* colors = m_work->Colors(id);
    const std::int32_t x = m_state.PixelX;
    const std::int32_t y = m_state.PixelY;
    std::uint64_t skipped[kSkipWords];
    std::copy(std::begin(summary.skipped), std::end(summary.skipped), skipped);
    // Whether the first pixel is skipped depends on the pixel before the chunk, known only here in
    // drawing order. The summary is const, so the bit is set in a copy, and m_previousStopped must
    // be read before it is updated below.
    if (summary.firstOneStep && m_previousStopped)
        skipped[0] |= 1;
    int from = 0; // first pixel of the run not yet written
    // Each set bit ends a run. With bits 3 and 4 set and count 10, pixels 0 to 2 are written, the
    // run between the two bits is empty, and 5 to 9 follow after the loop.
    for (std::size_t word = 0; word < kSkipWords; ++word) {
        for (std::uint64_t bits = skipped[word]; bits != 0; bits &= bits - 1) {
            const int left = static_cast<int>(word * 64) + std::countr_zero(bits);
            if (left > from)
                m_sink.SetPixels(x + from, y,
                                 std::span(colors + from, static_cast<std::size_t>(left - from)));
            from = left + 1;
        }
    }
    if (count > from)
        m_sink.SetPixels(x + from, y, std::span(colors + from, static_cast<std::size_t>(count - from)));
    m_previousStopped = summary.lastStops;
    m_last = LastPixel{cReal, cImag, &m_work->Last(id)};
    m_state.PixelX = WrapAdd(x, count);
}

void Driver::ApplyPixels(std::uint64_t id, std::uint32_t row, std::uint32_t column, std::uint32_t end)
{
    const double cImag = m_rowAxis.c[row];
    const std::uint8_t* flags = m_work->Flags(id);
    const std::int32_t* colors = m_work->Colors(id);
    const PixelResult* full = m_work->Full(id);
    const std::uint32_t first = column / kChunkPixels * kChunkPixels;
    for (std::uint32_t c = column; c < end; ++c)
        ApplyPixel(flags[c - first], colors[c - first], full ? &full[c - first] : nullptr, m_columnAxis.c[c],
                   cImag);
    if (!full && end > column) {
        // Only the last pixel's result is kept with the chunk: that of the
        // last one applied is computed again (the same, whoever computes it).
        double cReal = 0;
        const PixelResult result = ComputePixel(row, end - 1, cReal);
        // No Materialize is needed before m_single changes: m_last is replaced at once, and this
        // later pixel would overwrite the same registers anyway.
        m_single = result;
        m_last = LastPixel{cReal, cImag, &m_single};
    }
}

void Driver::ApplyPixel(std::uint8_t flags, std::int32_t color, const PixelResult* result, double cReal,
                        double cImag)
{
    if (flags & kReferencePixel) {
        // The reference steps work on the state itself. A result left pending in m_last would
        // later overwrite the registers they leave.
        Materialize();
        ReferencePixel();
        m_previousStopped = m_state.DepthReached && !m_state.Escaped;
    } else {
        if (!(flags & kOneStep) || !m_previousStopped)
            m_sink.SetPixel(m_state.PixelX, m_state.PixelY, color);
        m_previousStopped = (flags & kStops) != 0;
        if (result)
            m_last = LastPixel{cReal, cImag, result};
    }
    m_state.PixelX = WrapAdd(m_state.PixelX, 1);
}

PixelResult Driver::ComputePixel(std::uint32_t row, std::uint32_t column, double& cReal) const
{
    double cRealSq = 0;
    std::uint8_t kind = 0;
    if (column < m_columnAxis.c.size()) {
        cReal = m_columnAxis.c[column];
        cRealSq = m_columnAxis.sq[column];
        kind = m_columnAxis.kind[column];
    } else {
        // Columns count from 0 while pixel indices start at 5, hence the offset.
        AxisValue(m_state.StepReal, static_cast<std::int32_t>(5 + column), m_state.RealFrom, cReal, cRealSq,
                  kind);
    }
    return ComputeC(cReal, cRealSq, kind, m_rowAxis.c[row], m_rowAxis.sq[row], m_rowAxis.kind[row]);
}

PixelResult Driver::ComputeC(double cReal, double cRealSq, std::uint8_t columnKind, double cImag,
                             double cImagSq, std::uint8_t rowKind) const
{
    SinglePixel one(cReal, cRealSq, columnKind, cImag, cImagSq, rowKind);
    // Runs the kernel on the calling thread and returns when the pixel is finished; no pump call
    // happens in between.
    m_kernel(m_params, one);
    return one.Result();
}

void Driver::ApplyResult(const PixelResult* result, double cReal, double cImag)
{
    if (result->status == kNeedsReference) {
        Materialize();
        ReferencePixel();
        m_previousStopped = m_state.DepthReached && !m_state.Escaped;
    } else {
        const std::int32_t iterCount = WrapCount(result->steps);
        // The same rule as for flags in ApplyPixel: a pixel with fewer than two steps is left
        // undrawn when the one before it stopped at Depth.
        if (result->steps >= 2 || !m_previousStopped)
            m_sink.SetPixel(m_state.PixelX, m_state.PixelY, WrapMul(m_colorStep, iterCount));
        m_previousStopped = iterCount == m_depth && !result->escaped;
        m_last = LastPixel{cReal, cImag, result};
    }
    m_state.PixelX = WrapAdd(m_state.PixelX, 1);
}

void Driver::ReferencePixel()
{
    PixelStart(m_state);
    for (;;) {
        IterationStep(m_state, m_sink);
        if (m_state.DepthReached || m_state.Escaped)
            break;
        // A third way to end: with ColorStep 3 and ColorDepth 50 the limit is 150, so a PixelColor
        // of 153 stops the pixel.
        if (WrapMul(m_state.ColorStep, m_state.ColorDepth) < m_state.PixelColor)
            break;
    }
}

} // namespace fastrender

int UsableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    // Counts the processors this process may run on: one confined to 2 of 16 gets 2 threads. If
    // the call fails, the general count below is used.
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    // hardware_concurrency may return 0 when the number is unknown, so at least one is assumed.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}
