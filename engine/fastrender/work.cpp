#include "engine/fastrender/work.h"

#include "engine/wrap.h"

#include <algorithm>
#include <new>
#include <system_error>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace fastrender {

namespace {

// Chunks the workers may be ahead of the row being applied: at least this,
// and kWindowRows rows (it must hold a row; memory is 6.5 KiB per chunk).
constexpr std::uint64_t kMinWindowChunks = 64;
constexpr std::uint64_t kWindowRows = 16;
// Rows ahead of the one it needs whose end wakes the waiting driver (each
// wake-up costs system calls; rows finished meanwhile are applied together).
constexpr std::uint64_t kWakeRowsAhead = 8;

} // namespace

template <class T> WindowBuffer<T>::WindowBuffer(std::size_t count)
{
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(T);
    const std::size_t alignment = bytes >= kHuge / 2 ? kHuge : alignof(std::max_align_t);
    bytes = (bytes + alignment - 1) / alignment * alignment;
    // Uninitialised: an element is written whole (by a kernel, or by
    // Summarize) before anyone reads it, and the pages never written are
    // never touched.
    void* memory = std::aligned_alloc(alignment, bytes);
    if (!memory)
        throw std::bad_alloc();
#if defined(__linux__)
    if (alignment == kHuge)
        madvise(memory, bytes, MADV_HUGEPAGE); // a wish: without it the pages are small
#endif
    m_data.reset(static_cast<T*>(memory));
}

template class WindowBuffer<PixelResult>;
template class WindowBuffer<std::int32_t>;

Work::Work(const Axis& rows, const Axis& columns, std::uint64_t rowCount, std::int32_t colorStep,
           std::int32_t depth)
    : m_rows(rows), m_columns(columns), m_colorStep(colorStep), m_depth(depth),
      m_chunksPerRow((columns.c.size() + kChunkPixels - 1) / kChunkPixels),
      m_total(m_chunksPerRow * rowCount),
      m_window(std::max<std::uint64_t>(
          1, std::min(m_total, std::max(kMinWindowChunks, kWindowRows * m_chunksPerRow)))),
      m_results(static_cast<std::size_t>(m_window * kChunkPixels)),
      m_colors(static_cast<std::size_t>(m_window * kChunkPixels)),
      m_summaries(static_cast<std::size_t>(m_window)),
      m_done(std::make_unique<std::atomic<std::uint64_t>[]>(static_cast<std::size_t>(m_window)))
{
    for (std::uint64_t i = 0; i < m_window; ++i)
        m_done[i].store(0, std::memory_order_relaxed);
}

Work::Fetch Work::Next(Chunk& chunk, bool mayWait)
{
    for (;;) {
        std::uint64_t id = m_next.load();
        if (m_stop.load() || id >= m_total)
            return Fetch::End;
        if (id >= m_consumed.load(std::memory_order_acquire) + m_window) {
            if (!mayWait)
                return Fetch::Later;
            // Woken once half the window is free, not at every row the
            // driver passes: it passes rows in bursts, and each wake-up
            // takes a processor from it. The driver gets that far: all
            // chunks below `id` are handed out, and half the window is
            // at least 8 rows.
            const std::uint64_t wakeAt = id + 1 - (m_window + 1) / 2;
            std::unique_lock lock(m_mutex);
            for (;;) {
                // Asked for again after every wake-up: Consumed forgets
                // all requests when it wakes the workers.
                if (wakeAt < m_wakeWorkersAt.load())
                    m_wakeWorkersAt.store(wakeAt);
                if (m_stop.load() || m_consumed.load() >= wakeAt)
                    break;
                m_workCv.wait(lock);
            }
            continue;
        }
        if (m_next.compare_exchange_weak(id, id + 1)) {
            Fill(chunk, id);
            return Fetch::Got;
        }
    }
}

void Work::Done(const Chunk& chunk)
{
    Summarize(chunk);
    // Sequentially consistent with WaitFor's store and load: either the
    // driver sees this chunk done, or this sees the driver waiting for it.
    // The store also releases the summary and the colour values.
    m_done[Slot(chunk.id)].store(chunk.id + 1);
    if (m_waitingFor.load() == chunk.id) {
        {
            std::lock_guard lock(m_mutex);
        }
        m_mainCv.notify_all();
    }
}

void Work::Summarize(const Chunk& chunk)
{
    std::int32_t* colors = &m_colors[Slot(chunk.id) * kChunkPixels];
    // Locals: the stores to `colors` could otherwise alias them.
    const std::int32_t colorStep = m_colorStep;
    const std::int32_t depth = m_depth;
    const int count = chunk.count;
    const PixelResult* results = chunk.out;
    ChunkSummary s{};
    // The flags the previous pixel of the chunk ended with; none before the first.
    bool previousStops = false;
    bool reference = false;
    // Without branches: the flags of neighbouring pixels change at random.
    for (int word = 0; word * 64 < count; ++word) {
        std::uint64_t skipped = 0;
        const int end = std::min(count, word * 64 + 64);
        for (int i = word * 64; i < end; ++i) {
            const PixelResult& r = results[i];
            const std::int32_t iterCount = WrapCount(r.steps);
            colors[i] = WrapMul(colorStep, iterCount);
            reference |= r.status == kNeedsReference;
            const bool leftAlone = (r.steps < 2) & previousStops;
            skipped |= std::uint64_t{leftAlone} << (i % 64);
            previousStops = (iterCount == depth) & !r.escaped;
        }
        s.skipped[word] = skipped;
    }
    s.firstOneStep = count > 0 && results[0].steps < 2;
    s.lastStops = previousStops;
    s.reference = reference;
    m_summaries[Slot(chunk.id)] = s;
}

// Waking the driver costs system calls, so it is woken when the last chunk
// of a row some rows further is done, as far as the window reaches (rows are
// applied in batches unless they take long).
void Work::WaitFor(std::uint64_t id, Clock::duration timeout)
{
    const std::uint64_t rowEnd = (id / m_chunksPerRow + 1 + kWakeRowsAhead) * m_chunksPerRow;
    std::uint64_t target = std::min({m_total, rowEnd, m_consumed.load() + m_window}) - 1;
    if (target < id || IsDone(target))
        target = id; // that end came first: wait for this one alone
    std::unique_lock lock(m_mutex);
    m_waitingFor.store(target);
    m_mainCv.wait_for(lock, timeout, [&] { return IsDone(target) || m_failed.load(); });
    m_waitingFor.store(kNobody);
}

void Work::Consumed(std::uint64_t id)
{
    // Sequentially consistent with Next's store and load: either a waiting
    // worker sees this, or this sees what it waits for.
    m_consumed.store(id);
    if (id < m_wakeWorkersAt.load())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_wakeWorkersAt.store(kNobody);
    }
    m_workCv.notify_all();
}

void Work::Stop()
{
    m_stop.store(true);
    {
        std::lock_guard lock(m_mutex);
    }
    m_workCv.notify_all();
}

void Work::Fail()
{
    m_failed.store(true);
    {
        std::lock_guard lock(m_mutex);
    }
    m_mainCv.notify_all();
}

void Work::Fill(Chunk& chunk, std::uint64_t id)
{
    const std::uint64_t row = id / m_chunksPerRow;
    const std::size_t first = static_cast<std::size_t>(id % m_chunksPerRow) * kChunkPixels;
    chunk.cReal = &m_columns.c[first];
    chunk.cRealSq = &m_columns.sq[first];
    chunk.columnKind = &m_columns.kind[first];
    chunk.cImag = m_rows.c[row];
    chunk.cImagSq = m_rows.sq[row];
    chunk.rowKind = m_rows.kind[row];
    chunk.count = static_cast<int>(std::min<std::size_t>(kChunkPixels, m_columns.c.size() - first));
    chunk.out = &m_results[Slot(id) * kChunkPixels];
    chunk.id = id;
}

Workers::Workers(Work& work, RunLanesFn kernel, const KernelParams& params, int count) : m_work(work)
{
    for (int i = 0; i < count; ++i) {
        try {
            m_threads.emplace_back([&work, kernel, params] {
                try {
                    kernel(params, work);
                } catch (...) {
                    work.Fail(); // the driver hands over to the reference
                }
            });
        } catch (const std::system_error&) {
            break; // fewer threads: the result is the same
        }
    }
}

Workers::~Workers()
{
    m_work.Stop();
    for (std::thread& t : m_threads)
        t.join();
}

} // namespace fastrender
