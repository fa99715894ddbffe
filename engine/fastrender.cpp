#include "engine/fastrender.h"

#include "engine/exact_step.h"
#include "engine/exceptions.h"
#include "engine/extended.h"
#include "engine/fastrender_lanes.h"
#include "engine/fastrender_work.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

bool fastrender::ChunkSource::Cancelled() const
{
    return false;
}

using fastrender::Axis;
using fastrender::Chunk;
using fastrender::ChunkSource;
using fastrender::ChunkSummary;
using fastrender::Clock;
using fastrender::kChunkPixels;
using fastrender::KernelParams;
using fastrender::PixelResult;
using fastrender::RunLanesFn;
using fastrender::Work;
using fastrender::Workers;

namespace {

// Largest area handled here; larger (only a sink could claim one) goes to the reference.
constexpr std::int64_t kMaxColumns = std::int64_t{1} << 20;
constexpr std::int64_t kMaxRows = std::int64_t{1} << 22;
// Longest time between two pump calls while pixels are still being computed.
constexpr auto kPumpInterval = std::chrono::milliseconds(10);
// Magnitude of c from which a pixel's steps run scalar (see fastrender_kernel.h).
constexpr double kLaneLimit = 1048576.0; // 2^20

std::int32_t WrapAdd(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t WrapSub(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::int32_t WrapMul(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

Extended L(const Real48& value)
{
    return LoadReal48(value);
}

Extended I(std::int32_t value)
{
    return extended::FromInt64(value);
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    const std::int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

// The step at which every pixel that does not escape stops (1 .. 2^32), when
// that is known in advance. After step j the pixel has IterCount j and
// PixelColor S * (j + 1) (mod 2^32); it stops at j = Depth (DepthReached; the
// first such j is Depth taken modulo 2^32, 2^32 for Depth 0) or at the first
// j with S * ColorDepth < S * (j + 1) (signed, both wrapped). A colour step
// of 0 never meets the colour condition. Otherwise the condition is solved
// where S * (j + 1) does not wrap; when it could first hold only after a
// wrap, and Depth does not come first, the drawing is left to the reference.
std::optional<std::uint64_t> StepBound(std::int32_t depth, std::int32_t colorDepth, std::int32_t colorStep)
{
    const std::int64_t s = colorStep;
    const std::int64_t depthStep = depth > 0 ? depth : (std::int64_t{1} << 32) + depth;
    if (s == 0)
        return static_cast<std::uint64_t>(depthStep);
    const std::int64_t m = WrapMul(colorStep, colorDepth);
    // Largest j with S * (j + 1) inside the 32-bit range.
    const std::int64_t noWrap = (s > 0 ? std::numeric_limits<std::int32_t>::max() / s
                                       : std::numeric_limits<std::int32_t>::min() / s) -
                                1;
    std::int64_t colourStep = -1;
    if (noWrap >= 1) {
        if (s > 0) {
            const std::int64_t j = std::max<std::int64_t>(1, FloorDiv(m, s));
            if (j <= noWrap)
                colourStep = j;
        } else if (2 * s > m) {
            colourStep = 1; // S * (j + 1) falls from here on
        }
    }
    if (colourStep < 0) {
        if (depthStep > noWrap)
            return std::nullopt;
        return static_cast<std::uint64_t>(depthStep);
    }
    return static_cast<std::uint64_t>(std::min(colourStep, depthStep));
}

void AxisValue(const Real48& step, std::int32_t index, const Real48& from, double& c, double& sq,
               std::uint8_t& kind)
{
    c = sq = 0;
    try {
        Real48 value, square;
        StoreReal48(L(step) * I(index) + L(from), value);
        StoreReal48(L(value) * L(value), square);
        c = Real48ToDouble(value);
        sq = Real48ToDouble(square);
        kind = std::abs(c) >= kLaneLimit ? fastrender::kScalar : fastrender::kLane;
    } catch (const EMathError&) {
        kind = fastrender::kReference;
    }
}

Axis MakeAxis(const Real48& step, const Real48& from, std::int64_t count)
{
    Axis a;
    a.c.resize(static_cast<std::size_t>(count));
    a.sq.resize(a.c.size());
    a.kind.resize(a.c.size());
    for (std::size_t i = 0; i < a.c.size(); ++i)
        AxisValue(step, static_cast<std::int32_t>(5 + i), from, a.c[i], a.sq[i], a.kind[i]);
    return a;
}

// The processors this process may run on: those of its affinity mask where
// the system tells (a process pinned to two of many cores gets two workers,
// not one per core of the machine).
int UsableProcessors()
{
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

RunLanesFn KernelFor(SimdPath path)
{
#if defined(__x86_64__)
    if (path == SimdPath::Avx512)
        return fastrender::RunLanesAvx512;
    if (path == SimdPath::Avx2)
        return fastrender::RunLanesAvx2;
#endif
    (void)path;
    return fastrender::RunLanesPortable;
}

// One pixel computed synchronously (a column beyond those known at the start).
class SinglePixel : public ChunkSource {
public:
    SinglePixel(double cr, double cri, std::uint8_t columnKind, double ci, double cis, std::uint8_t rowKind)
        : m_cr(cr), m_crSq(cri), m_columnKind(columnKind), m_ci(ci), m_ciSq(cis), m_rowKind(rowKind)
    {
    }
    Fetch Next(Chunk& chunk, bool) override
    {
        if (m_handedOut)
            return Fetch::End;
        m_handedOut = true;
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

// Applies the computed pixels to the sink and the registers in the
// reference's order, and calls the pump where the reference does. A chunk
// applied whole goes to the sink as runs of SetPixels, split where a pixel
// is left alone; the sink has all of them before the next pump call.
class Driver {
public:
    Driver(RenderState& state, PixelSink& sink, MessagePump& pump, std::uint32_t rows,
           std::uint64_t stepBound, RunLanesFn kernel, const FastOptions& options)
        : m_state(state), m_sink(sink), m_pump(pump), m_rows(rows), m_kernel(kernel)
    {
        m_params.stepBound = stepBound;
        m_params.detectCycles = options.detectCycles;
        m_threads = options.threads > 0 ? options.threads : UsableProcessors();
    }

    // Computes the rows' and columns' c and starts the workers; `width` is
    // the sink width read at the start (the one AreaWidth holds). False when
    // memory or threads are lacking: nothing has been changed then.
    bool Start(std::int32_t width)
    {
        try {
            const std::int64_t columns = WrapSub(width, 10) >= 0 ? WrapSub(width, 9) : 0;
            m_rowAxis = MakeAxis(m_state.StepImag, m_state.ImagFrom, m_rows);
            m_columnAxis = MakeAxis(m_state.StepReal, m_state.RealFrom, columns);
            m_work =
                std::make_unique<Work>(m_rowAxis, m_columnAxis, m_rows, m_state.ColorStep, m_state.Depth);
            if (m_work->Total() > 0) {
                m_workers.emplace(*m_work, m_kernel, m_params, m_threads);
                if (!m_workers->Started())
                    return false;
            }
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }

    void Run()
    {
        m_colourStep = m_state.ColorStep;
        m_depth = m_state.Depth;
        m_previousStopped = m_state.DepthReached && !m_state.Escaped;
        Work& work = *m_work;

        for (std::uint32_t row = 0; row < m_rows; ++row) {
            if (!PumpHere()) {
                m_workers.reset();
                ContinueDrawMandelbrot(m_state, m_sink, m_pump, DrawPosition{m_rows - row, 0});
                return;
            }
            const std::int32_t w = m_sink.Width();
            if (WrapSub(w, 10) >= 0) {
                const auto rowColumns = static_cast<std::uint32_t>(WrapSub(w, 9));
                m_state.PixelX = 5;
                if (const std::optional<std::uint32_t> stop = ApplyRow(row, rowColumns)) {
                    m_workers.reset();
                    ContinueDrawMandelbrot(m_state, m_sink, m_pump,
                                           DrawPosition{m_rows - row, rowColumns - *stop});
                    return;
                }
            }
            m_state.PixelY = WrapAdd(m_state.PixelY, 1);
            Materialize(); // the slots of this row may be reused from here on
            work.Consumed((row + 1) * work.ChunksPerRow());
        }
        Materialize();
    }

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
    bool PumpHere()
    {
        Materialize();
        const RenderState before = m_state;
        m_lastPump = Clock::now();
        m_pump.ProcessMessages();
        return m_state == before;
    }

    void Materialize()
    {
        if (!m_last)
            return;
        const LastPixel& p = *m_last;
        m_state.CReal = DoubleToReal48(p.cReal);
        m_state.CImag = DoubleToReal48(p.cImag);
        m_state.ZReal = DoubleToReal48(p.result->z.zReal);
        m_state.ZImag = DoubleToReal48(p.result->z.zImag);
        m_state.ZRealSq = DoubleToReal48(p.result->z.zRealSq);
        m_state.ZImagSq = DoubleToReal48(p.result->z.zImagSq);
        const auto steps = static_cast<std::int32_t>(static_cast<std::uint32_t>(p.result->steps));
        m_state.IterCount = steps;
        m_state.PixelColor = WrapMul(m_colourStep, WrapAdd(steps, 1));
        m_state.DepthReached = steps == m_depth;
        m_state.Escaped = p.result->escaped;
        m_last.reset();
    }

    // Applies the `rowColumns` pixels of row `row`, from PixelX 5 on. Returns
    // the column at which a pump call on the way changed the registers or a
    // worker failed (nothing of that pixel done yet, the registers as the
    // reference has them there); none when the row is done.
    std::optional<std::uint32_t> ApplyRow(std::uint32_t row, std::uint32_t rowColumns)
    {
        const double cImag = m_rowAxis.c[row];
        const auto known =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(rowColumns, m_columnAxis.c.size()));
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
            if (end == chunkEnd && !summary.reference) {
                ApplyChunk(id, summary, static_cast<int>(end - column), m_columnAxis.c[end - 1], cImag);
            } else {
                // Part of a chunk (the area narrowed) or one with pixels for
                // the reference steps: pixel by pixel from the results.
                for (std::uint32_t c = column; c < end; ++c)
                    ApplyResult(&m_work->Result(id, static_cast<int>(c % kChunkPixels)), m_columnAxis.c[c],
                                cImag);
            }
            column = end;
        }
        for (; column < rowColumns; ++column) {
            // A column beyond the width at the start: the area grew during the drawing.
            if (Clock::now() - m_lastPump >= kPumpInterval && !PumpHere())
                return column;
            double cReal = 0, cRealSq = 0;
            std::uint8_t kind = 0;
            AxisValue(m_state.StepReal, static_cast<std::int32_t>(5 + column), m_state.RealFrom, cReal,
                      cRealSq, kind);
            SinglePixel one(cReal, cRealSq, kind, cImag, m_rowAxis.sq[row], m_rowAxis.kind[row]);
            m_kernel(m_params, one);
            Materialize(); // m_single is about to change
            m_single = one.Result();
            ApplyResult(&m_single, cReal, cImag);
        }
        return std::nullopt;
    }

    // Waits for chunk `id`, calling the pump every kPumpInterval meanwhile;
    // false when a pump call changed the registers or a worker failed.
    bool AwaitChunk(std::uint64_t id)
    {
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
            m_work->WaitFor(id, kPumpInterval - sincePump);
        }
        return true;
    }

    // Chunk `id` whole (`count` pixels from PixelX on, none for the
    // reference steps), from its summary; `cReal` is that of its last pixel.
    void ApplyChunk(std::uint64_t id, const ChunkSummary& summary, int count, double cReal, double cImag)
    {
        const std::int32_t* colors = m_work->Colors(id);
        const std::int32_t x = m_state.PixelX;
        const std::int32_t y = m_state.PixelY;
        std::uint64_t skipped[fastrender::kSkipWords];
        std::copy(std::begin(summary.skipped), std::end(summary.skipped), skipped);
        if (summary.firstOneStep && m_previousStopped)
            skipped[0] |= 1;
        int from = 0; // first pixel of the run not yet written
        for (std::size_t word = 0; word < fastrender::kSkipWords; ++word) {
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
        m_last = LastPixel{cReal, cImag, &m_work->Result(id, count - 1)};
        m_state.PixelX = WrapAdd(x, count);
    }

    // One pixel at PixelX from its result.
    void ApplyResult(const PixelResult* result, double cReal, double cImag)
    {
        if (result->status == fastrender::kNeedsReference) {
            Materialize();
            ReferencePixel();
            m_previousStopped = m_state.DepthReached && !m_state.Escaped;
        } else {
            const auto iterCount = static_cast<std::int32_t>(static_cast<std::uint32_t>(result->steps));
            if (result->steps >= 2 || !m_previousStopped)
                m_sink.SetPixel(m_state.PixelX, m_state.PixelY, WrapMul(m_colourStep, iterCount));
            m_previousStopped = iterCount == m_depth && !result->escaped;
            m_last = LastPixel{cReal, cImag, result};
        }
        m_state.PixelX = WrapAdd(m_state.PixelX, 1);
    }

    // The reference's steps for the pixel at (PixelX, PixelY), from the
    // registers in the state; raises what they raise (the pixels sent here
    // fail in PixelStart or overflow in their first step).
    void ReferencePixel()
    {
        PixelStart(m_state);
        for (;;) {
            IterationStep(m_state, m_sink);
            if (m_state.DepthReached || m_state.Escaped)
                break;
            if (WrapMul(m_state.ColorStep, m_state.ColorDepth) < m_state.PixelColor)
                break;
        }
    }

    RenderState& m_state;
    PixelSink& m_sink;
    MessagePump& m_pump;
    const std::uint32_t m_rows;
    RunLanesFn m_kernel;
    KernelParams m_params;
    int m_threads = 1;
    Axis m_rowAxis, m_columnAxis;
    std::int32_t m_colourStep = 0;
    std::int32_t m_depth = 0;
    bool m_previousStopped = false;
    std::optional<LastPixel> m_last;
    PixelResult m_single; // a pixel computed here, not by the workers
    std::unique_ptr<Work> m_work;
    std::optional<Workers> m_workers; // after m_work: stopped before it goes
    Clock::time_point m_lastPump;
};

bool CpuHas(SimdPath path)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    switch (path) {
    case SimdPath::Avx512:
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
               __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("fma");
    case SimdPath::Avx2:
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    default:
        return true;
    }
#else
    return path == SimdPath::Portable || path == SimdPath::Auto;
#endif
}

} // namespace

bool SimdPathAvailable(SimdPath path)
{
    return path == SimdPath::Auto || path == SimdPath::Portable || CpuHas(path);
}

const char* SimdPathName(SimdPath path)
{
    switch (path) {
    case SimdPath::Avx512:
        return "avx512";
    case SimdPath::Avx2:
        return "avx2";
    case SimdPath::Portable:
        return "portable";
    case SimdPath::Auto:
        break;
    }
    return "auto";
}

std::optional<SimdPath> ParseSimdPath(const std::string& name)
{
    for (SimdPath p : {SimdPath::Auto, SimdPath::Avx512, SimdPath::Avx2, SimdPath::Portable})
        if (name == SimdPathName(p))
            return p;
    return std::nullopt;
}

SimdPath ResolveSimdPath(SimdPath requested)
{
    if (requested == SimdPath::Auto) {
        const char* env = std::getenv("KELMARO_SIMD");
        const std::optional<SimdPath> fromEnv = env ? ParseSimdPath(env) : std::nullopt;
        requested = fromEnv ? *fromEnv : SimdPath::Auto;
    }
    if (requested == SimdPath::Auto || requested == SimdPath::Avx512) {
        if (CpuHas(SimdPath::Avx512))
            return SimdPath::Avx512;
        requested = SimdPath::Avx2;
    }
    if (requested == SimdPath::Avx2 && CpuHas(SimdPath::Avx2))
        return SimdPath::Avx2;
    return SimdPath::Portable;
}

void DrawMandelbrotFast(RenderState& state, PixelSink& sink, MessagePump& pump, const FastOptions& options)
{
    NoteDrawingStarted();

    // As the reference: the area and steps first; a failing division ends the drawing here.
    const std::int32_t width = sink.Width();
    StoreReal48(I(width), state.AreaWidth);
    StoreReal48(I(sink.Height()), state.AreaHeight);
    StoreReal48((L(state.ImagTo) - L(state.ImagFrom)) / L(state.AreaHeight), state.StepImag);
    StoreReal48((L(state.RealTo) - L(state.RealFrom)) / L(state.AreaWidth), state.StepReal);

    const std::int32_t h = sink.Height();
    if (WrapSub(h, 10) < 0)
        return;
    const auto rows = static_cast<std::uint32_t>(WrapSub(h, 9));
    state.PixelY = 5;

    const std::optional<std::uint64_t> bound = StepBound(state.Depth, state.ColorDepth, state.ColorStep);
    const std::int64_t columns = WrapSub(width, 10) >= 0 ? WrapSub(width, 9) : 0;
    if (!bound || rows > kMaxRows || columns > kMaxColumns) {
        ContinueDrawMandelbrot(state, sink, pump, DrawPosition{rows, 0});
        return;
    }
    Driver driver(state, sink, pump, rows, *bound, KernelFor(ResolveSimdPath(options.path)), options);
    if (driver.Start(width))
        driver.Run();
    else
        ContinueDrawMandelbrot(state, sink, pump, DrawPosition{rows, 0});
}

void DrawMandelbrotFast(RenderState& state, PixelSink& sink, MessagePump& pump)
{
    DrawMandelbrotFast(state, sink, pump, FastOptions{});
}
