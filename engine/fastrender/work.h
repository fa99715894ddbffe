#pragma once
// The fast renderer's work queue (the driver's alone): the chunks of one
// drawing handed to the lane kernels on the worker threads, the memory their
// results live in, and what the driver needs of each finished chunk to apply
// it in bulk. A worker sums a chunk up as it hands it back, while its results
// are still in that worker's cache; the driver then reads four bytes per pixel
// instead of a whole PixelResult.

#include "engine/fastrender/axis.h"
#include "engine/fastrender/lanes.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <vector>

namespace fastrender {

// Pixels per chunk: the unit handed to a kernel and waited for by the driver.
inline constexpr int kChunkPixels = 128;
inline constexpr std::size_t kSkipWords = kChunkPixels / 64;

using Clock = std::chrono::steady_clock;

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
    // pixel by pixel from its results, and the rest of the summary is unset.
    bool reference;
};

// Memory for a drawing's window of results, allocated uninitialised (each
// element is written whole before it is read). Large ones are asked for in
// transparent huge pages where the system offers them: their first touch
// then costs one page fault per 2 MiB rather than one per 4 KiB.
template <class T> class WindowBuffer {
    static_assert(std::is_trivially_destructible_v<T>);

public:
    explicit WindowBuffer(std::size_t count);
    T& operator[](std::size_t i) { return m_data[i]; }
    const T& operator[](std::size_t i) const { return m_data[i]; }

private:
    struct Free {
        void operator()(T* p) const { std::free(p); } // T needs no destructor call
    };
    std::unique_ptr<T[], Free> m_data;
};

// The chunks of one drawing: row r, columns [i * kChunkPixels, ...) of the
// columns known at the start. Workers take them in order, at most `window`
// ahead of the row the driver applies; a chunk's results and summary live in
// its slot until the driver has passed its row.
class Work : public ChunkSource {
public:
    // `colorStep` and `depth`: the registers ColorStep and Depth the
    // summaries are made with (the driver hands over to the reference
    // steps when a pump call changes them).
    Work(const Axis& rows, const Axis& columns, std::uint64_t rowCount, std::int32_t colorStep,
         std::int32_t depth);

    std::uint64_t ChunksPerRow() const { return m_chunksPerRow; }
    std::uint64_t Total() const { return m_total; }

    Fetch Next(Chunk& chunk, bool mayWait) override;
    void Done(const Chunk& chunk) override;
    bool Cancelled() const override { return m_stop.load(std::memory_order_relaxed); }

    // Acquires what the worker wrote for chunk `id` when true.
    bool IsDone(std::uint64_t id) const { return m_done[Slot(id)].load() == id + 1; }
    // Waits at most `timeout` for chunk `id` (see work.cpp).
    void WaitFor(std::uint64_t id, Clock::duration timeout);

    // Of a chunk seen done, until the driver has passed its row.
    const PixelResult& Result(std::uint64_t id, int index) const
    {
        return m_results[Slot(id) * kChunkPixels + static_cast<std::size_t>(index)];
    }
    const std::int32_t* Colors(std::uint64_t id) const { return &m_colors[Slot(id) * kChunkPixels]; }
    const ChunkSummary& Summary(std::uint64_t id) const { return m_summaries[Slot(id)]; }

    // The driver has passed all chunks below `id`.
    void Consumed(std::uint64_t id);
    void Stop();
    // A worker could not go on: its chunks may never be done.
    void Fail();
    bool Failed() const { return m_failed.load(); }

private:
    std::size_t Slot(std::uint64_t id) const { return static_cast<std::size_t>(id % m_window); }
    void Fill(Chunk& chunk, std::uint64_t id);
    void Summarize(const Chunk& chunk);

    const Axis& m_rows;
    const Axis& m_columns;
    const std::int32_t m_colorStep;
    const std::int32_t m_depth;
    const std::uint64_t m_chunksPerRow;
    const std::uint64_t m_total;
    const std::uint64_t m_window;
    WindowBuffer<PixelResult> m_results;
    WindowBuffer<std::int32_t> m_colors;
    std::vector<ChunkSummary> m_summaries;
    std::unique_ptr<std::atomic<std::uint64_t>[]> m_done;
    std::atomic<std::uint64_t> m_next{0};
    std::atomic<std::uint64_t> m_consumed{0};
    static constexpr std::uint64_t kNobody = std::numeric_limits<std::uint64_t>::max();
    std::atomic<std::uint64_t> m_waitingFor{kNobody};
    // The lowest m_consumed a worker waits for (kNobody: none waits).
    std::atomic<std::uint64_t> m_wakeWorkersAt{kNobody};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_failed{false};
    std::mutex m_mutex;
    std::condition_variable m_mainCv, m_workCv;
};

// The worker threads of one drawing; stopped and joined however the drawing ends.
class Workers {
public:
    // Starts up to `count` threads; Started() tells whether any could be.
    Workers(Work& work, RunLanesFn kernel, const KernelParams& params, int count);
    bool Started() const { return !m_threads.empty(); }
    ~Workers();

private:
    Work& m_work;
    std::vector<std::thread> m_threads;
};

} // namespace fastrender
