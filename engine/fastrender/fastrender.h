#pragma once
// The fast renderer: draws exactly what DrawMandelbrot draws (the same colour
// value in every pixel, pixels left unwritten alike, the same error at the same
// pixel with what was drawn before it, the same registers afterwards), with
// the pixels' steps computed side by side in vector lanes on several threads.
// How, and why it is exact: docs/fast-renderer.md. This is the only header
// of engine/fastrender/ for use outside it.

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

// The processors this process may run on: those of its affinity mask where
// the system tells (a process pinned to two of many cores gets two workers,
// not one per core of the machine). The default number of worker threads.
int UsableProcessors();

// The kernel that DrawMandelbrotFast would use for `requested`.
SimdPath ResolveSimdPath(SimdPath requested);
bool SimdPathAvailable(SimdPath path);
const char* SimdPathName(SimdPath path);
std::optional<SimdPath> ParseSimdPath(const std::string& name);
