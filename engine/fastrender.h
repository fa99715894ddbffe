#pragma once
// The fast renderer: draws exactly what DrawMandelbrot draws (the same colour
// value in every pixel, pixels left unwritten alike, the same error at the same
// pixel with what was drawn before it, the same registers afterwards), with
// the pixels' steps computed side by side in vector lanes on several threads.
//
// Each pixel's steps depend only on its c and the registers the draw command
// set; only its first write depends on the flags the previous pixel left. So
// pixels are computed independently and then applied in pixel order, each
// written once with its last colour, in runs of SetPixels along a row (a
// pixel that stops after one step is left alone when the previous one ended
// with DepthReached && !Escaped, and ends a run).
//
// The event pump is called on the calling thread before every row and, while
// the next pixels are still being computed, every few milliseconds, always
// where the reference calls it too (before a row or a pixel) and with the
// registers and the drawing area as the reference has them there. Rows reach
// the sink in order as they are finished. When a pump call changes the
// registers (a drawing nested in it) or a pixel's store overflows, the rest
// runs on the reference steps, so results stay the reference's.
//
// Every pixel runs its steps to their true end: an escape, the step bound
// (Depth or the colour bound; with a colour step of 0 and Depth 0 only the
// wrap of IterCount after 2^32 steps), or an exact repetition of its state,
// from which whole periods are skipped. The reference renderer runs the
// whole drawing when the step bound is not known in advance (a colour bound
// that first holds after PixelColor wraps; see StepBound in fastrender.cpp),
// when the area has more than 2^20 columns or 2^22 rows, or when memory or
// threads for the fast one cannot be had.

#include "engine/renderer.h"

#include <optional>
#include <string>

enum class SimdPath { Auto, Avx512, Avx2, Portable };

struct FastOptions {
    // Worker threads; 0: one per processor core this process may run on.
    int threads = 0;
    // Instruction set of the lane kernel. Auto: the environment variable
    // KELMARO_SIMD (avx512, avx2 or portable) if set, else the best the
    // processor has. A set the processor lacks falls back to the next lower one.
    SimdPath path = SimdPath::Auto;
    // End periodic orbits early (exact either way; off only to measure).
    bool detectCycles = true;
};

void DrawMandelbrotFast(RenderState& state, PixelSink& sink, MessagePump& pump, const FastOptions& options);
// With the default options: fits the draw command's renderer parameter.
void DrawMandelbrotFast(RenderState& state, PixelSink& sink, MessagePump& pump);

// The kernel that DrawMandelbrotFast would use for `requested`.
SimdPath ResolveSimdPath(SimdPath requested);
bool SimdPathAvailable(SimdPath path);
const char* SimdPathName(SimdPath path);
std::optional<SimdPath> ParseSimdPath(const std::string& name);
