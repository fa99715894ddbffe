#pragma once
// Internal interface between the fast renderer's driver and work queue
// (driver.cpp, work.cpp) and its lane kernels, one per instruction set
// (avx512.cpp, avx2.cpp, portable.cpp). A kernel runs the iteration steps of
// many pixels side by side, one pixel per lane, and refills a lane as soon as
// its pixel is finished.

#include "engine/exact_step.h"

#include <cstdint>

namespace fastrender {

// How a pixel is computed. Rows and columns get a kind from their c value;
// a pixel takes the larger of its row's and its column's kind.
enum PixelKind : std::uint8_t {
    kLane = 0,      // in a vector lane
    kScalar = 1,    // |c| of 2^20 or more: exact scalar steps (the vector bounds do not
                    // hold; such a pixel escapes or overflows at its first step)
    kReference = 2, // PixelStart itself fails: the driver runs the reference steps
};

enum PixelStatus : std::uint8_t {
    kFinished = 0,
    kNeedsReference = 1, // a store overflows: the driver runs the reference steps
};

// What a pixel's steps leave behind. `steps` is the number of steps the pixel
// took (1 .. the drawing's step bound, at most 2^32); IterCount is that
// number modulo 2^32.
struct PixelResult {
    OrbitValues z;
    std::uint64_t steps = 0;
    bool escaped = false;
    PixelStatus status = kFinished;
};

// A run of consecutive pixels of one row. Column arrays start at the run's
// first column.
struct Chunk {
    const double* cReal = nullptr;
    const double* cRealSq = nullptr; // ZRealSq as PixelStart stores it
    const std::uint8_t* columnKind = nullptr;
    double cImag = 0;
    double cImagSq = 0;
    std::uint8_t rowKind = kLane;
    int count = 0;
    PixelResult* out = nullptr;
    std::uint64_t id = 0;
};

// Hands out chunks to one kernel and takes them back when all their pixels
// are finished. Called from the kernel's thread.
class ChunkSource {
public:
    enum class Fetch { Got, Later, End };
    virtual ~ChunkSource() = default;
    // `mayWait`: the kernel has no pixel in flight, so it may block until a
    // chunk can be handed out. Without it, Later means "none just now".
    virtual Fetch Next(Chunk& chunk, bool mayWait) = 0;
    virtual void Done(const Chunk& chunk) = 0;
    // Polled now and then: the kernel returns without finishing its pixels.
    // (Defined in a unit built for any processor, as are all functions
    // shared with the per-instruction-set units.)
    virtual bool Cancelled() const;
};

struct KernelParams;
// A lane kernel's whole run: takes chunks from the source until it ends.
using RunLanesFn = void (*)(const KernelParams& params, ChunkSource& source);

struct KernelParams {
    // Steps after which a pixel that neither escapes nor repeats stops (the
    // smaller of Depth and the colour bound); 1 .. 2^32.
    std::uint64_t stepBound = 1;
    // Ends periodic orbits early (exact: a repeated state repeats forever).
    bool detectCycles = true;
};

void RunLanesPortable(const KernelParams& params, ChunkSource& source);
void StepLanesPortable(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                       int count);
#if defined(__x86_64__)
void RunLanesAvx2(const KernelParams& params, ChunkSource& source);
void StepLanesAvx2(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                   int count);
void RunLanesAvx512(const KernelParams& params, ChunkSource& source);
void StepLanesAvx512(const double* cReal, const double* cImag, OrbitValues* z, bool* escaped, bool* ok,
                     int count);
#endif

} // namespace fastrender
