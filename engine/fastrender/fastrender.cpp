/*
 * Picks a kernel for the processor and runs a drawing through Driver, with the reference steps as
 * fallback. DrawMandelbrotFast stores the area and steps, then DrawFrom creates one Driver for
 * each stretch between pump calls that change the registers. Without a step bound, with too large
 * an area, or when memory, threads or a worker fail, ContinueDrawMandelbrot finishes from the
 * current position.
 */
#include "engine/fastrender/fastrender.h"

#include "engine/extended.h"
#include "engine/fastrender/driver.h"
#include "engine/fastrender/lanes.h"
#include "engine/fastrender/step_bound.h"
#include "engine/wrap.h"

#include <cstdint>
#include <cstdlib>
#include <optional>

bool fastrender::ChunkSource::Cancelled() const
{
    // A source that does not override this is never cancelled.
    return false;
}

namespace {

// Largest area handled here; larger (only a sink could claim one) goes to the reference.
constexpr std::int64_t kMaxColumns = std::int64_t{1} << 20;
constexpr std::int64_t kMaxRows = std::int64_t{1} << 22;

fastrender::RunLanesFn KernelFor(SimdPath path)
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

bool CpuHas(SimdPath path)
{
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
    switch (path) {
    case SimdPath::Avx512:
        // These are the extensions the kernel's file is compiled for; without any one of them it
        // could stop on an illegal instruction.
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

// The drawing from `from` on, with the registers as they are: on the fast
// path, again from where a pump call changed the registers (going on after
// that call; docs/fast-renderer.md §1), else on the reference steps.
// `columns`: those of the width read at the drawing's start.
void DrawFrom(RenderState& state, PixelSink& sink, MessagePump& pump, DrawPosition from, std::int64_t columns,
              const FastOptions& options)
{
    const fastrender::RunLanesFn kernel = KernelFor(ResolveSimdPath(options.path));
    for (;;) {
        // Worked out anew in each round, because the pump call that ended the last one may have
        // changed Depth, ColorDepth or ColorStep.
        const std::optional<std::uint64_t> bound =
            fastrender::StepBound(state.Depth, state.ColorDepth, state.ColorStep);
        if (!bound || from.rows > kMaxRows || columns > kMaxColumns) {
            ContinueDrawMandelbrot(state, sink, pump, from);
            return;
        }
        const std::uint32_t partial = from.rows > 0 ? from.columns : 0;
        // A started row is counted in from.rows: 4 rows with 6 columns left become a partial row
        // of 6 and 3 whole rows, which begin one PixelY further down.
        const std::uint32_t rows = from.rows - (partial > 0 ? 1 : 0);
        fastrender::Driver driver(state, sink, pump, rows, *bound, kernel, options);
        if (!driver.Start(columns, partial > 0 ? WrapAdd(state.PixelY, 1) : state.PixelY)) {
            ContinueDrawMandelbrot(state, sink, pump, from);
            return;
        }
        const std::optional<fastrender::Handover> rest = driver.Run(partial, from.pumped);
        if (!rest)
            return;
        if (!rest->registersChanged) {
            ContinueDrawMandelbrot(state, sink, pump, rest->from);
            return;
        }
        from = rest->from;
        // The pump call at this position has been made, so the next Driver must not repeat it.
        from.pumped = true;
    }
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
        // The environment is consulted only for Auto; an explicit request overrides it, and an
        // unknown name counts as Auto.
        const char* env = std::getenv("KELMARO_SIMD");
        const std::optional<SimdPath> fromEnv = env ? ParseSimdPath(env) : std::nullopt;
        requested = fromEnv ? *fromEnv : SimdPath::Auto;
    }
    if (requested == SimdPath::Auto || requested == SimdPath::Avx512) {
        if (CpuHas(SimdPath::Avx512))
            return SimdPath::Avx512;
        // A missing extension steps down, not out: a request for Avx512 on a processor with only
        // AVX2 gives Avx2, and without that Portable.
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
    StoreAreaAndSteps(state, width, sink.Height());

    const std::int32_t h = sink.Height();
    if (WrapSub(h, 10) < 0)
        return;
    // Rows start at 5: a height of 200 gives 191 rows, PixelY 5 to 195, and a height of 10 gives
    // one.
    const auto rows = static_cast<std::uint32_t>(WrapSub(h, 9));
    state.PixelY = 5;

    // Too narrow a width gives 0 known columns but does not end the drawing: each row still makes
    // its pump call and reads the width again.
    const std::int64_t columns = WrapSub(width, 10) >= 0 ? WrapSub(width, 9) : 0;
    DrawFrom(state, sink, pump, DrawPosition{rows, 0}, columns, options);
}

void DrawMandelbrotFast(RenderState& state, PixelSink& sink, MessagePump& pump)
{
    DrawMandelbrotFast(state, sink, pump, FastOptions{});
}
