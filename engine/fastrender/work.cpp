#include "engine/fastrender/work.h"

#include "engine/wrap.h"

#include <algorithm>
#include <new>
#include <thread>

#if defined(__linux__)
#include <sys/mman.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace fastrender {

namespace {

// The window: chunks the workers may be ahead of the row being applied, this
// many per thread, at most kMaxWindowChunks and at least kMinWindowRows rows
// (about 0.75 KiB per chunk). It must hold what the threads compute while
// the driver is away: the driver on a core shared with another busy
// process runs only part of the time (docs/fast-renderer.md §7).
constexpr std::uint64_t kChunksPerThread = 1024;
constexpr std::uint64_t kMaxWindowChunks = 32768;
constexpr std::uint64_t kMinWindowRows = 16;
// No more threads than there are this many chunks for each.
constexpr std::uint64_t kMinChunksPerThread = 4;
// Rows ahead of the one it needs whose end wakes the waiting driver (each
// wake-up costs system calls; rows finished meanwhile are applied together).
constexpr std::uint64_t kWakeRowsAhead = 8;
// Unfinished chunks, oldest first, looked at for one to take as well, per thread.
constexpr int kStragglersLookedAt = 4;
// How long a worker with nothing to do looks again before it sleeps (a sleep
// and its wake-up cost far more).
constexpr auto kWorkerSpin = std::chrono::microseconds(50);

// The least a worker waiting for a straggler sleeps.
constexpr std::int64_t kLeastStragglerWaitNs = 10'000;

std::mutex g_scheduleMutex;
WorkSchedule g_schedule;
std::atomic<std::uint64_t> g_secondTakes{0}, g_lostPublications{0};

WorkSchedule CurrentSchedule()
{
    std::lock_guard lock(g_scheduleMutex);
    return g_schedule;
}

std::int64_t NowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Pause()
{
#if defined(__x86_64__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Blocks of finished drawings' windows, the latest last, kept for the next
// drawings (a drawing takes nine; a nested one takes others).
struct Block {
    void* memory;
    std::size_t bytes, alignment;
};
constexpr std::size_t kKeptBlocks = 18;
constexpr std::size_t kKeptBytes = std::size_t{96} << 20;
std::mutex g_blocksMutex;
// Never destroyed: kept blocks stay reachable to the end.
std::vector<Block>& g_blocks = *new std::vector<Block>;

// A kept block of at least `bytes` and at most four times as many, or none.
void* TakeKeptBlock(std::size_t bytes, std::size_t alignment, std::size_t& blockBytes)
{
    std::lock_guard lock(g_blocksMutex);
    auto best = g_blocks.end();
    for (auto b = g_blocks.begin(); b != g_blocks.end(); ++b)
        if (b->bytes >= bytes && b->bytes / 4 <= bytes && b->alignment >= alignment &&
            (best == g_blocks.end() || b->bytes < best->bytes))
            best = b;
    if (best == g_blocks.end())
        return nullptr;
    void* memory = best->memory;
    blockBytes = best->bytes;
    g_blocks.erase(best);
    return memory;
}

void KeepBlock(void* memory, std::size_t bytes, std::size_t alignment)
{
    std::vector<void*> freed;
    {
        std::lock_guard lock(g_blocksMutex);
        try {
            g_blocks.push_back(Block{memory, bytes, alignment});
        } catch (const std::bad_alloc&) {
            freed.push_back(memory);
        }
        std::size_t kept = 0;
        for (const Block& b : g_blocks)
            kept += b.bytes;
        while (!g_blocks.empty() && (g_blocks.size() > kKeptBlocks || kept > kKeptBytes)) {
            kept -= g_blocks.front().bytes;
            freed.push_back(g_blocks.front().memory);
            g_blocks.erase(g_blocks.begin());
        }
    }
    for (void* p : freed)
        std::free(p);
}

} // namespace

WorkSchedule SetWorkSchedule(const WorkSchedule& schedule)
{
    std::lock_guard lock(g_scheduleMutex);
    const WorkSchedule before = g_schedule;
    g_schedule = schedule;
    return before;
}

WorkEvents CountedWorkEvents()
{
    return WorkEvents{g_secondTakes.load(), g_lostPublications.load()};
}

template <class T> WindowBuffer<T>::WindowBuffer(std::size_t count)
{
    constexpr std::size_t kHuge = std::size_t{2} << 20;
    std::size_t bytes = std::max<std::size_t>(count, 1) * sizeof(T);
    m_alignment = bytes >= kHuge / 2 ? kHuge : alignof(std::max_align_t);
    bytes = (bytes + m_alignment - 1) / m_alignment * m_alignment;
    // Uninitialised: an element is written whole (by Summarize) before
    // anyone reads it, and the pages never written are never touched.
    void* memory = TakeKeptBlock(bytes, m_alignment, m_bytes);
    if (!memory) {
        memory = std::aligned_alloc(m_alignment, bytes);
        if (!memory)
            throw std::bad_alloc();
        m_bytes = bytes;
#if defined(__linux__)
        if (m_alignment == kHuge)
            madvise(memory, bytes, MADV_HUGEPAGE); // a wish: without it the pages are small
#endif
    }
    m_data = static_cast<T*>(memory);
}

template <class T> WindowBuffer<T>::~WindowBuffer()
{
    KeepBlock(m_data, m_bytes, m_alignment); // T needs no destructor call
}

template class WindowBuffer<std::int32_t>;
template class WindowBuffer<std::uint8_t>;
template class WindowBuffer<ChunkSummary>;
template class WindowBuffer<PixelResult>;
template class WindowBuffer<std::atomic<std::uint64_t>>;
template class WindowBuffer<std::atomic<std::int64_t>>;

// The kernel's side of one worker: chunks are computed into results of this
// thread's own (a chunk taken by two threads is written by each into its
// own), reused from chunk to chunk.
class Work::Source : public ChunkSource {
public:
    Source(Work& work, int index) : m_work(work), m_slowNs(index == 0 ? work.m_schedule.slowWorkerNs : 0) {}

    Fetch Next(Chunk& chunk, bool mayWait) override
    {
        if (m_free.empty())
            m_free.emplace_back(new PixelResult[kChunkPixels]);
        const Fetch f = m_work.Next(chunk, m_free.back().get(), mayWait);
        if (f == Fetch::Got) {
            m_inUse.push_back(std::move(m_free.back()));
            m_free.pop_back();
        }
        return f;
    }

    void Done(const Chunk& chunk) override
    {
        if (m_slowNs > 0)
            std::this_thread::sleep_for(std::chrono::nanoseconds(m_slowNs));
        m_work.Done(chunk);
        for (auto& p : m_inUse)
            if (p.get() == chunk.out) {
                m_free.push_back(std::move(p));
                p = std::move(m_inUse.back());
                m_inUse.pop_back();
                break;
            }
    }

    bool Cancelled() const override { return m_work.Stopped(); }

private:
    Work& m_work;
    const std::int64_t m_slowNs;
    std::vector<std::unique_ptr<PixelResult[]>> m_free, m_inUse;
};

Work::Work(const Axis& rows, const Axis& columns, std::uint64_t rowCount, std::int32_t colorStep,
           std::int32_t depth, RunLanesFn kernel, const KernelParams& params, int threads)
    : m_rows(rows), m_columns(columns), m_colorStep(colorStep), m_depth(depth), m_kernel(kernel),
      m_params(params), m_schedule(CurrentSchedule()), m_shift(m_schedule.everyChunkTwice ? 1 : 0),
      m_chunksPerRow((columns.c.size() + kChunkPixels - 1) / kChunkPixels),
      m_total(m_chunksPerRow * rowCount),
      m_threads(static_cast<int>(std::clamp<std::uint64_t>(
          m_total / kMinChunksPerThread, 1, static_cast<std::uint64_t>(std::max(threads, 1))))),
      m_window(std::max<std::uint64_t>(
          1, std::min(m_total,
                      m_schedule.windowChunks > 0
                          ? std::max(m_schedule.windowChunks, m_chunksPerRow)
                          : std::max(kMinWindowRows * m_chunksPerRow,
                                     std::min(kMaxWindowChunks,
                                              kChunksPerThread * static_cast<std::uint64_t>(m_threads)))))),
      m_colors(static_cast<std::size_t>(m_window * kChunkPixels)),
      m_flags(static_cast<std::size_t>(m_window * kChunkPixels)),
      m_summaries(static_cast<std::size_t>(m_window)), m_last(static_cast<std::size_t>(m_window)),
      m_full(static_cast<std::size_t>(m_window)), m_claimed(m_window), m_done(m_window), m_taken(m_window),
      m_second(m_window), m_takenAt(m_window)
{
    for (std::size_t i = 0; i < m_window; ++i) {
        new (&m_claimed[i]) std::atomic<std::uint64_t>(0);
        new (&m_done[i]) std::atomic<std::uint64_t>(0);
        new (&m_taken[i]) std::atomic<std::uint64_t>(0);
        new (&m_second[i]) std::atomic<std::uint64_t>(0);
        new (&m_takenAt[i]) std::atomic<std::int64_t>(0);
    }
}

Work::~Work()
{
    Stop();
}

bool Work::Start()
{
    if (m_total == 0)
        return true;
    m_started = WorkerPool::Shared().Start(*this, m_threads) > 0;
    return m_started;
}

void Work::RunOnWorker(int index) noexcept
{
    try {
        Source source(*this, index);
        m_kernel(m_params, source);
    } catch (...) {
        Fail(); // the driver hands over to the reference
    }
}

ChunkSource::Fetch Work::Next(Chunk& chunk, PixelResult* out, bool mayWait)
{
    bool spin = true; // once per wait, not after each timed wake-up
    for (;;) {
        if (Stopped())
            return ChunkSource::Fetch::End;
        std::uint64_t id = 0;
        if (TakeNew(id) || (mayWait && TakeStraggler(id))) {
            Fill(chunk, id, out);
            return ChunkSource::Fetch::Got;
        }
        const std::uint64_t next = NextToTake();
        if (next >= m_total && m_published.load() >= m_total)
            return ChunkSource::Fetch::End;
        if (!mayWait)
            return ChunkSource::Fetch::Later;
        WaitForWork(next, spin);
        spin = false;
    }
}

bool Work::TakeNew(std::uint64_t& id)
{
    std::uint64_t n = m_next.load();
    for (;;) {
        id = n >> m_shift;
        if (id >= m_total || id >= m_consumed.load(std::memory_order_acquire) + m_window)
            return false;
        // (A second hand-out follows a first that found the slot free.)
        if (!(n & m_shift) && !SlotFree(id))
            return false;
        if (m_next.compare_exchange_weak(n, n + 1))
            break;
    }
    const std::size_t s = Slot(id);
    if (n & m_shift) { // the second hand-out of a chunk (everyChunkTwice)
        m_second[s].store(id + 1);
        g_secondTakes.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    m_takenAt[s].store(NowNs(), std::memory_order_relaxed);
    m_taken[s].store(id + 1, std::memory_order_release);
    return true;
}

// The oldest unfinished chunks are those the driver waits for, and the one
// that holds the slot of the next chunk to hand out: one held longer than
// the schedule's stragglerAfterNs, and not yet taken twice, is taken here as
// well (its thread may have lost its core to another process).
bool Work::TakeStraggler(std::uint64_t& id)
{
    const std::uint64_t end = HandedOut();
    const std::uint64_t consumed = m_consumed.load();
    const std::int64_t now = NowNs();
    const std::uint64_t next = NextToTake();
    if (next >= m_window && !SlotFree(next) && TakeIfStraggler(next - m_window, now)) {
        id = next - m_window;
        return true;
    }
    int unfinished = 0;
    for (std::uint64_t c = consumed; c < end && unfinished < kStragglersLookedAt * m_threads; ++c) {
        if (m_done[Slot(c)].load(std::memory_order_acquire) == c + 1)
            continue;
        ++unfinished;
        if (TakeIfStraggler(c, now)) {
            id = c;
            return true;
        }
    }
    return false;
}

bool Work::TakeIfStraggler(std::uint64_t c, std::int64_t now)
{
    const std::size_t s = Slot(c);
    if (m_done[s].load(std::memory_order_acquire) == c + 1 ||
        m_taken[s].load(std::memory_order_acquire) != c + 1 ||
        now - m_takenAt[s].load(std::memory_order_relaxed) < m_schedule.stragglerAfterNs)
        return false;
    std::uint64_t seen = m_second[s].load();
    if (seen >= c + 1 || !m_second[s].compare_exchange_strong(seen, c + 1))
        return false;
    g_secondTakes.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Nothing to take just now: looks again for a while (`spin`), then sleeps until the
// driver has freed half the window, or, while chunks are out that may become
// stragglers, until one could have.
void Work::WaitForWork(std::uint64_t next, bool spin)
{
    const auto spinEnd = Clock::now() + kWorkerSpin;
    while (spin && Clock::now() < spinEnd) {
        if (Stopped() || (next < m_total && next < m_consumed.load() + m_window) || NextToTake() != next)
            return;
        for (int i = 0; i < 64; ++i)
            Pause();
    }
    std::unique_lock lock(m_mutex);
    // All chunks handed out are published: nothing can become a straggler.
    const bool untimed = next < m_total && m_published.load() >= next;
    const std::uint64_t wakeAt = next < m_total ? next + 1 - (m_window + 1) / 2 : m_total;
    for (;;) {
        // Asked for again after every wake-up: Consumed forgets all requests
        // when it wakes the workers.
        if (wakeAt < m_wakeWorkersAt.load())
            m_wakeWorkersAt.store(wakeAt);
        if (Stopped() || m_failed.load())
            return;
        if (m_consumed.load() >= wakeAt) {
            if (next >= m_total || SlotFree(next))
                return;
            // The slot's chunk before is still out: looks again in a while.
            m_workCv.wait_for(lock, std::chrono::nanoseconds(
                                        std::max(m_schedule.stragglerAfterNs / 2, kLeastStragglerWaitNs)));
            return;
        }
        if (!untimed) {
            m_workCv.wait_for(lock, std::chrono::nanoseconds(
                                        std::max(m_schedule.stragglerAfterNs / 2, kLeastStragglerWaitNs)));
            return;
        }
        m_workCv.wait(lock);
    }
}

void Work::Done(const Chunk& chunk)
{
    const std::size_t s = Slot(chunk.id);
    std::uint64_t seen = m_claimed[s].load();
    if (seen >= chunk.id + 1 || !m_claimed[s].compare_exchange_strong(seen, chunk.id + 1)) {
        g_lostPublications.fetch_add(1, std::memory_order_relaxed);
        return; // published by the other thread that took it
    }
    Summarize(chunk);
    // Sequentially consistent with WaitFor's store and load: either the
    // driver sees this chunk done, or this sees the driver waiting for it.
    // The store also releases the summary and the colour values.
    m_done[s].store(chunk.id + 1);
    m_published.fetch_add(1);
    if (m_waitingFor.load() == chunk.id) {
        {
            std::lock_guard lock(m_mutex);
        }
        m_mainCv.notify_all();
    }
}

void Work::Summarize(const Chunk& chunk)
{
    const std::size_t s = Slot(chunk.id);
    std::int32_t* colors = &m_colors[s * kChunkPixels];
    std::uint8_t* flags = &m_flags[s * kChunkPixels];
    // Locals: the stores to `colors` could otherwise alias them.
    const std::int32_t colorStep = m_colorStep;
    const std::int32_t depth = m_depth;
    const int count = chunk.count;
    const PixelResult* results = chunk.out;
    ChunkSummary summary{};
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
            const bool ref = r.status == kNeedsReference;
            const bool oneStep = r.steps < 2;
            const bool stops = (iterCount == depth) & !r.escaped;
            flags[i] = static_cast<std::uint8_t>(oneStep * kOneStep | stops * kStops | ref * kReferencePixel);
            reference |= ref;
            skipped |= static_cast<std::uint64_t>(oneStep & previousStops) << (i % 64);
            previousStops = stops;
        }
        summary.skipped[word] = skipped;
    }
    summary.firstOneStep = count > 0 && results[0].steps < 2;
    summary.lastStops = previousStops;
    summary.reference = reference;
    m_summaries[s] = summary;
    if (count > 0)
        m_last[s] = results[count - 1];
    if (reference) {
        // Rare (a store overflows in the chunk): every result is kept.
        if (!m_full[s])
            m_full[s].reset(new PixelResult[kChunkPixels]);
        std::copy(results, results + count, m_full[s].get());
    }
}

// Waking the driver costs system calls, so it is woken when the last chunk
// of a row some rows further is done, as far as the window reaches (rows are
// applied in batches unless they take long). (Looking again for a while
// before it sleeps took a core from the workers where they have all.)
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

void Work::Consumed(std::uint64_t id, bool awaited)
{
    if (!awaited) // before m_consumed: whoever sees the new window sees this
        m_unawaitedEnd.store(id, std::memory_order_release);
    // Sequentially consistent with WaitForWork's store and load: either a
    // waiting worker sees this, or this sees what it waits for.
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
    if (m_started)
        WorkerPool::Shared().Join(*this);
    m_started = false;
}

void Work::Fail()
{
    m_failed.store(true);
    {
        std::lock_guard lock(m_mutex);
    }
    m_mainCv.notify_all();
    m_workCv.notify_all();
}

void Work::Fill(Chunk& chunk, std::uint64_t id, PixelResult* out) const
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
    chunk.out = out;
    chunk.id = id;
}

} // namespace fastrender
