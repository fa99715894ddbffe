#pragma once
// The fast renderer's work queue (the driver's alone): the chunks of one
// drawing handed to the lane kernels on the pool's threads, and what the
// driver needs of each finished chunk to apply it in bulk
// (docs/fast-renderer.md §7). A kernel computes a chunk into memory of its
// own thread; the first to finish it publishes a summary into the chunk's
// slot: the colour values, a few flags per pixel and the last pixel's
// result, so that the driver reads five bytes per pixel.

#include "engine/fastrender/axis.h"
#include "engine/fastrender/lanes.h"
#include "engine/fastrender/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

namespace fastrender {

// Pixels per chunk: the unit handed to a kernel and waited for by the driver.
inline constexpr int kChunkPixels = 128;
inline constexpr std::size_t kSkipWords = kChunkPixels / 64;
inline constexpr std::size_t kCacheLine = 64;

using Clock = std::chrono::steady_clock;

// How the queue hands out chunks. The defaults are the program's; tests set
// others (SetWorkSchedule) to make paths certain that otherwise happen only
// by chance: a chunk computed by two threads, the first to finish
// publishing, a late one finding its slot reused (docs/fast-renderer.md §7).
struct WorkSchedule {
    // A chunk held this long by one thread (ns) may be taken by an idle one as well.
    std::int64_t stragglerAfterNs = 1'000'000;
    // Every chunk is handed out twice in a row (to the same thread or two).
    bool everyChunkTwice = false;
    // The worker of index 0 sleeps this long (ns) before it publishes each
    // chunk: a thread that lost its core.
    std::int64_t slowWorkerNs = 0;
    // Chunks of the window, at least a row's (the driver frees the window
    // by rows); 0: sized by the threads (work.cpp).
    std::uint64_t windowChunks = 0;
};

// The schedule of the work made from now on (read when a drawing starts);
// returns the one before.
WorkSchedule SetWorkSchedule(const WorkSchedule& schedule);

// Rare events of all drawings so far, for tests to see a path was taken.
struct WorkEvents {
    std::uint64_t secondTakes = 0;      // chunks handed to a second thread
    std::uint64_t lostPublications = 0; // finished chunks another thread had published
};
WorkEvents CountedWorkEvents();

// Per pixel of a published chunk.
enum PixelFlag : std::uint8_t {
    kOneStep = 1,        // stops after one step
    kStops = 2,          // ends with DepthReached && !Escaped
    kReferencePixel = 4, // needs the reference steps
};

// A finished chunk as the driver applies it. The colour value of pixel i is
// ColorStep x (its IterCount), the value its last step writes.
struct ChunkSummary {
    // Bit i % 64 of word i / 64: pixel i (1 <= i < count) is left alone, as
    // it stops after one step and pixel i - 1 ends with DepthReached && !Escaped.
    std::uint64_t skipped[kSkipWords];
    // Pixel 0 stops after one step: left alone when the pixel before the
    // chunk (the driver knows it) ends with DepthReached && !Escaped.
    bool firstOneStep;
    // The chunk's last pixel ends with DepthReached && !Escaped.
    bool lastStops;
    // Some pixel needs the reference steps: the driver applies the chunk
    // pixel by pixel from its full results, and the rest of the summary is unset.
    bool reference;
};

// Memory for a drawing's window of results, allocated uninitialised (each
// element is written whole before it is read). Large ones are asked for in
// transparent huge pages where the system offers them: their first touch
// then costs one page fault per 2 MiB rather than one per 4 KiB. The memory
// of finished drawings is kept for the next ones (a few blocks): its pages
// are mapped already (docs/fast-renderer.md §7).
template <class T> class WindowBuffer {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    explicit WindowBuffer(std::size_t count);
    ~WindowBuffer();
    WindowBuffer(const WindowBuffer&) = delete;
    WindowBuffer& operator=(const WindowBuffer&) = delete;
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

private:
    T* m_data;
    std::size_t m_bytes, m_alignment;
};

// The chunks of one drawing: row r, columns [i * kChunkPixels, ...) of the
// columns known at the start. Workers take them in order, at most a window
// ahead of the row the driver applies, sized by the threads; a chunk's
// summary lives in its slot until the driver has passed its row. A chunk
// that a thread has held for long while another has nothing to do is
// computed by that one as well (a busy core does not hold the drawing up);
// results are the same whoever computes them.
class Work : public PoolTask {
public:
    // `colorStep` and `depth`: the registers ColorStep and Depth the
    // summaries are made with (the driver hands over to the reference
    // steps when a pump call changes them). `threads`: those asked for.
    Work(const Axis& rows, const Axis& columns, std::uint64_t rowCount, std::int32_t colorStep,
         std::int32_t depth, RunLanesFn kernel, const KernelParams& params, int threads);
    ~Work() override;

    std::uint64_t ChunksPerRow() const { return m_chunksPerRow; }
    std::uint64_t Total() const { return m_total; }

    // Starts the workers on the pool: no more than the chunks can use. False
    // when no thread could be had.
    bool Start();

    // Acquires what the worker published for chunk `id` when true.
    bool IsDone(std::uint64_t id) const { return m_done[Slot(id)].load() == id + 1; }
    // Waits at most `timeout` for chunk `id` (see work.cpp).
    void WaitFor(std::uint64_t id, Clock::duration timeout);

    // Of a chunk seen done, until the driver has passed its row.
    const std::int32_t* Colors(std::uint64_t id) const { return &m_colors[Slot(id) * kChunkPixels]; }
    const std::uint8_t* Flags(std::uint64_t id) const { return &m_flags[Slot(id) * kChunkPixels]; }
    const ChunkSummary& Summary(std::uint64_t id) const { return m_summaries[Slot(id)]; }
    const PixelResult& Last(std::uint64_t id) const { return m_last[Slot(id)]; }
    // Every pixel's result, for chunks whose summary says `reference` only.
    const PixelResult* Full(std::uint64_t id) const { return m_full[Slot(id)].get(); }

    // The driver has passed all chunks below `id`; `awaited`: it waited for
    // each of them (else, a row skipped or cut short, some may still be out).
    void Consumed(std::uint64_t id, bool awaited);
    // Ends the workers' work and waits for them to return.
    void Stop();
    // A worker could not go on: its chunks may never be done.
    bool Failed() const { return m_failed.load(); }

    void RunOnWorker(int index) noexcept override;

private:
    class Source;
    friend class Source;

    std::size_t Slot(std::uint64_t id) const { return static_cast<std::size_t>(id % m_window); }
    // For a kernel on a worker: a new chunk, or one to compute as well.
    ChunkSource::Fetch Next(Chunk& chunk, PixelResult* out, bool mayWait);
    // Chunks handed out at least once; the next one to hand out.
    std::uint64_t HandedOut() const { return (m_next.load() + m_shift) >> m_shift; }
    std::uint64_t NextToTake() const { return m_next.load() >> m_shift; }
    bool TakeNew(std::uint64_t& id);
    bool TakeStraggler(std::uint64_t& id);
    bool TakeIfStraggler(std::uint64_t c, std::int64_t now);
    // The slot of chunk `id` may take it: the chunk a window before is
    // published. Only a chunk the driver passed without waiting for it (a
    // row skipped or cut short during the drawing) may still be out; its
    // late publication would write into the slot. (Asked only then: the
    // done marks' lines are busy with the publications of the chunks just
    // handed out.) docs/fast-renderer.md §7.
    bool SlotFree(std::uint64_t id) const
    {
        return id < m_window || id - m_window >= m_unawaitedEnd.load(std::memory_order_acquire) ||
               m_done[Slot(id)].load(std::memory_order_acquire) == id - m_window + 1;
    }
    void WaitForWork(std::uint64_t next, bool spin);
    // Publishes chunk `chunk` unless another worker has.
    void Done(const Chunk& chunk);
    void Summarize(const Chunk& chunk);
    void Fail();
    bool Stopped() const { return m_stop.load(std::memory_order_relaxed); }
    void Fill(Chunk& chunk, std::uint64_t id, PixelResult* out) const;

    const Axis& m_rows;
    const Axis& m_columns;
    const std::int32_t m_colorStep;
    const std::int32_t m_depth;
    const RunLanesFn m_kernel;
    const KernelParams m_params;
    const WorkSchedule m_schedule;
    // m_next counts hand-outs, 2^m_shift per chunk (1 with everyChunkTwice).
    const int m_shift;
    const std::uint64_t m_chunksPerRow;
    const std::uint64_t m_total;
    const int m_threads;
    const std::uint64_t m_window;
    WindowBuffer<std::int32_t> m_colors;
    WindowBuffer<std::uint8_t> m_flags;
    WindowBuffer<ChunkSummary> m_summaries;
    WindowBuffer<PixelResult> m_last;
    std::vector<std::unique_ptr<PixelResult[]>> m_full;
    // Per slot, the id + 1 of: the chunk whose publication a worker claimed,
    // the chunk published, the chunk handed out (with its time in m_takenAt,
    // in nanoseconds of Clock), the chunk a second worker took.
    WindowBuffer<std::atomic<std::uint64_t>> m_claimed, m_done, m_taken, m_second;
    WindowBuffer<std::atomic<std::int64_t>> m_takenAt;
    // Each counter written by many threads on a cache line of its own, away
    // from the members all of them read (a line written by one core is
    // taken from the others' caches).
    alignas(kCacheLine) std::atomic<std::uint64_t> m_next{0}; // hand-outs so far
    alignas(kCacheLine) std::atomic<std::uint64_t> m_published{0};
    // Written by the driver once per row.
    alignas(kCacheLine) std::atomic<std::uint64_t> m_consumed{0};
    // The end of the last row passed without waiting for all its chunks.
    std::atomic<std::uint64_t> m_unawaitedEnd{0};
    static constexpr std::uint64_t kNobody = std::numeric_limits<std::uint64_t>::max();
    // The lowest m_consumed a worker waits for (kNobody: none waits).
    std::atomic<std::uint64_t> m_wakeWorkersAt{kNobody};
    // Written by the driver at every wait.
    alignas(kCacheLine) std::atomic<std::uint64_t> m_waitingFor{kNobody};
    alignas(kCacheLine) std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    bool m_started = false;
    alignas(kCacheLine) std::mutex m_mutex;
    std::condition_variable m_mainCv, m_workCv;
};

} // namespace fastrender
