// The fast renderer's parallel paths, made certain where they otherwise
// happen only by chance: a chunk computed by two threads and published by
// the first to finish, a late one finding its slot reused, the driver
// waiting while stragglers are out, the pool reused by drawings of different
// thread counts and by a drawing nested in another's pump call. The judge is
// the reference renderer: every pixel, register and error the same.

#include "engine/fastrender/fastrender.h"

#include "engine/draw_command.h"
#include "engine/exceptions.h"
#include "engine/fastrender/work.h"
#include "engine/fastrender/worker_pool.h"
#include "support/recording_sink.h"
#include "support/regions.h"
#include "support/render_state_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <typeinfo>
#include <vector>

namespace {

using fastrender::WorkSchedule;
using Draw = std::function<void(RenderState&, PixelSink&, MessagePump&)>;

// The schedule of the drawings made in its scope.
class ScopedSchedule {
public:
    explicit ScopedSchedule(const WorkSchedule& schedule) : m_before(fastrender::SetWorkSchedule(schedule)) {}
    ~ScopedSchedule() { fastrender::SetWorkSchedule(m_before); }
    ScopedSchedule(const ScopedSchedule&) = delete;
    ScopedSchedule& operator=(const ScopedSchedule&) = delete;

private:
    WorkSchedule m_before;
};

constexpr std::int64_t kMicrosecond = 1000;

struct Schedule {
    const char* what;
    WorkSchedule schedule;
};

// Each makes one path certain; the small windows (at least a row) make
// slots be reused while a second computation of their previous chunk may
// still be running.
const Schedule kSchedules[] = {
    {"every chunk twice", {1'000'000, true, 0, 0}},
    {"every chunk twice, a window of one row", {1'000'000, true, 0, 1}},
    {"slow worker 0, stragglers taken at once", {0, false, 300 * kMicrosecond, 0}},
    {"slow worker 0, stragglers taken at once, a window of one row", {0, false, 200 * kMicrosecond, 1}},
    {"stragglers taken at once, a window of 5 chunks", {0, false, 0, 5}},
    {"every chunk twice, slow worker 0, a window of 5 chunks", {0, true, 100 * kMicrosecond, 5}},
};

// What a drawing leaves: registers, every pixel's value and whether it was
// written at all, the error if any.
struct Outcome {
    RenderState state;
    std::vector<std::int32_t> colors;
    std::vector<bool> written;
    std::string error;
};

Outcome DrawAndCollect(const RenderState& start, int width, int height, const Draw& draw,
                       const std::function<int(int)>& widthForCall = {})
{
    RecordingSink sink(width, height);
    if (widthForCall)
        sink.OverrideWidth(widthForCall);
    CountingPump pump;
    Outcome o;
    o.state = start;
    try {
        draw(o.state, sink, pump);
    } catch (const Exception& e) {
        o.error = std::string(typeid(e).name()) + ": " + e.Message();
    }
    o.colors = sink.Colors();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            o.written.push_back(sink.Writes(x, y) > 0);
    return o;
}

// False (with a failure) where `got` differs from `expected`.
bool ExpectSame(const Outcome& expected, const Outcome& got, int width)
{
    if (got.error != expected.error) {
        ADD_FAILURE() << "error: expected '" << expected.error << "', got '" << got.error << "'";
        return false;
    }
    for (std::size_t i = 0; i < expected.colors.size(); ++i) {
        if (got.colors[i] != expected.colors[i] || got.written[i] != expected.written[i]) {
            ADD_FAILURE() << "pixel (" << i % width << ", " << i / width << "): expected "
                          << expected.colors[i] << (expected.written[i] ? "" : " (never written)") << ", got "
                          << got.colors[i] << (got.written[i] ? "" : " (never written)");
            return false;
        }
    }
    if (!(got.state == expected.state)) {
        ADD_FAILURE() << "registers differ\nexpected " << Describe(expected.state) << "\ngot      "
                      << Describe(got.state);
        return false;
    }
    return true;
}

Draw Reference()
{
    return [](RenderState& s, PixelSink& p, MessagePump& m) { DrawMandelbrot(s, p, m); };
}

Draw Fast(int threads)
{
    return [threads](RenderState& s, PixelSink& p, MessagePump& m) {
        DrawMandelbrotFast(s, p, m, FastOptions{threads, SimdPath::Auto, true});
    };
}

struct Picture {
    const char* what;
    RenderState start;
    int width, height;
    std::vector<int> widths; // per width read, cycling after the first; empty: the sink's
};

std::function<int(int)> WidthForCall(const std::vector<int>& widths)
{
    if (widths.empty())
        return {};
    return [widths](int call) {
        return call == 1 ? widths[0] : widths[1 + static_cast<std::size_t>(call - 2) % (widths.size() - 1)];
    };
}

// Three chunks a row and more rows than the small windows hold; the edge of
// the set (stops at the depth next to escapes at once: the first-write rule
// across chunks); a store that overflows in a chunk's middle (its every
// result is kept); an area narrowing and growing during the drawing (chunks
// applied in part).
std::vector<Picture> Pictures()
{
    return {
        {"edge of the set, three chunks a row", Region(-2.2, 0.45, -1.3, 1.3, 3, 255), 300, 31, {}},
        {"the set at depth 60", Region(-2.1, 0.6, -1.2, 1.2, 60, 60), 270, 24, {}},
        {"overflow in the middle of a row", Region(-2, 6e9, -1.2, 1.2, 30, 30), 300, 20, {}},
        {"area narrowing and growing",
         Region(-2.2, 0.45, -1.3, 1.3, 3, 255),
         420,
         30,
         {300, 300, 200, 134, 133, 420, 9, 301, 139, 300}},
    };
}

TEST(FastRenderWork, ChunksComputedTwiceOrTakenFromASlowThreadMatchTheReference)
{
    const fastrender::WorkEvents before = fastrender::CountedWorkEvents();
    for (const Picture& p : Pictures()) {
        const Outcome expected =
            DrawAndCollect(p.start, p.width, p.height, Reference(), WidthForCall(p.widths));
        for (const Schedule& s : kSchedules) {
            const ScopedSchedule scoped(s.schedule);
            for (int threads : {1, 2, 5}) {
                SCOPED_TRACE(testing::Message()
                             << p.what << "; " << s.what << "; " << threads << " thread(s)");
                ASSERT_TRUE(ExpectSame(
                    expected,
                    DrawAndCollect(p.start, p.width, p.height, Fast(threads), WidthForCall(p.widths)),
                    p.width));
            }
        }
    }
    // The paths were taken: chunks handed to a second thread, and finished
    // ones that the other thread had published first.
    const fastrender::WorkEvents after = fastrender::CountedWorkEvents();
    EXPECT_GT(after.secondTakes, before.secondTakes);
    EXPECT_GT(after.lostPublications, before.lostPublications);
}

// The registers and the picture at one pump call.
struct PumpPoint {
    RenderState state;
    std::vector<std::int32_t> colors;
    friend bool operator==(const PumpPoint&, const PumpPoint&) = default;
};

std::vector<PumpPoint> PumpPoints(const RenderState& start, int width, int height, const Draw& draw)
{
    std::vector<PumpPoint> points;
    RecordingSink sink(width, height);
    CountingPump pump;
    RenderState state = start;
    pump.SetHook([&](long long) { points.push_back(PumpPoint{state, sink.Colors()}); });
    draw(state, sink, pump);
    points.push_back(PumpPoint{state, sink.Colors()}); // the end
    return points;
}

TEST(FastRenderWork, DriverPumpsWhileItWaitsForASlowThread)
{
    // Worker 0 holds each chunk for longer than the time between two pump
    // calls (10 ms): the driver pumps while it waits, not only before each
    // row, and each call sees the registers and the picture as the
    // reference has them at some call, in the same order. With more threads
    // the others take its chunks meanwhile.
    const RenderState start = Region(-2, 0.8, -1.2, 1.2, 40, 40);
    constexpr int kWidth = 23, kHeight = 15; // rows 5..10, one chunk each
    constexpr std::size_t kRows = kHeight - 9;
    const std::vector<PumpPoint> reference = PumpPoints(start, kWidth, kHeight, Reference());
    for (const WorkSchedule& schedule : {WorkSchedule{1'000'000, false, 25'000 * kMicrosecond, 0},
                                         WorkSchedule{0, false, 25'000 * kMicrosecond, 2}}) {
        const ScopedSchedule scoped(schedule);
        for (int threads : {1, 3}) {
            SCOPED_TRACE(testing::Message() << "stragglers after " << schedule.stragglerAfterNs << " ns, "
                                            << threads << " thread(s)");
            const std::vector<PumpPoint> fast = PumpPoints(start, kWidth, kHeight, Fast(threads));
            if (threads == 1) { // the row starts, the end and calls while it waited
                EXPECT_GT(fast.size(), kRows + 1);
            }
            std::size_t at = 0;
            for (std::size_t i = 0; i < fast.size(); ++i) {
                while (at < reference.size() && !(reference[at] == fast[i]))
                    ++at;
                ASSERT_LT(at, reference.size())
                    << "pump call " << i + 1 << " sees a state the reference never "
                    << "has there:\n"
                    << Describe(fast[i].state);
            }
            EXPECT_TRUE(fast.back() == reference.back());
        }
    }
}

TEST(FastRenderWork, DrawingNestedInAPumpCallMidwayGetsThreadsOfItsOwn)
{
    // At the start of row 9 (PixelX still past row 8) a pump call runs a
    // whole drawing of other registers while the outer one's workers are
    // ahead of it; the outer drawing goes on with the registers the inner
    // one left, as in the reference. Every pairing of thread counts.
    constexpr int kWidth = 280, kHeight = 24;
    const RenderState start = Region(-2.1, 0.6, -1.2, 1.2, 60, 60);
    auto nested = [](const Draw& outer, const Draw& inner) {
        return [outer, inner](RenderState& s, PixelSink& sink, MessagePump&) {
            CountingPump pump;
            bool done = false;
            pump.SetHook([&](long long) {
                if (done || s.PixelY != 9 || s.PixelX != kWidth - 4)
                    return;
                done = true;
                s = Region(-0.8, -0.6, 0.2, 0.4, 25, 25);
                CountingPump innerPump;
                inner(s, sink, innerPump);
            });
            outer(s, sink, pump);
            EXPECT_TRUE(done);
        };
    };
    const Outcome expected = DrawAndCollect(start, kWidth, kHeight, nested(Reference(), Reference()));
    for (int outer : {1, 4}) {
        for (int inner : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << "outer " << outer << " thread(s), inner " << inner);
            ASSERT_TRUE(ExpectSame(
                expected, DrawAndCollect(start, kWidth, kHeight, nested(Fast(outer), Fast(inner))), kWidth));
        }
    }
}

// --- Registers changed by a pump call: the fast path goes on with them ---

// A pump hook that changes the registers where the pump is called at
// PixelY `y` with PixelX `x` (the first such call), as a failed draw
// command typed there, or any other change.
struct Change {
    std::int32_t y, x;
    std::function<void(RenderState&, PixelSink&, MessagePump&)> apply;
};

// A draw command whose "bis" text is rejected: "Real von" is stored, and
// the error is shown (here: dropped) while the drawing goes on.
std::function<void(RenderState&, PixelSink&, MessagePump&)> FailedCommand(const char* realFrom)
{
    return [realFrom](RenderState& s, PixelSink& sink, MessagePump& pump) {
        DrawCommandServices services{sink, pump, nullptr, nullptr};
        FieldTexts captured;
        const FieldTexts texts{realFrom, "abc", "-1,5", "1,5", "75000", "255"};
        EXPECT_THROW(RunDrawCommand(texts, ColorMode::Bunt, ',', s, captured, services), EConvertError);
    };
}

struct ChangedDrawing {
    Outcome outcome;
    std::vector<RenderState> points; // at every pump call's entry, and the end
    long long changes = 0;
};

ChangedDrawing DrawWithChanges(const RenderState& start, int width, int height, const Draw& draw,
                               const std::vector<Change>& changes, const WorkSchedule& untilFirstChange)
{
    ChangedDrawing d;
    std::optional<ScopedSchedule> schedule;
    schedule.emplace(untilFirstChange);
    d.outcome = DrawAndCollect(start, width, height, [&](RenderState& s, PixelSink& sink, MessagePump&) {
        CountingPump pump, inner;
        std::vector<bool> done(changes.size(), false);
        pump.SetHook([&](long long) {
            d.points.push_back(s);
            for (std::size_t i = 0; i < changes.size(); ++i) {
                if (done[i] || s.PixelY != changes[i].y || s.PixelX != changes[i].x)
                    continue;
                done[i] = true;
                schedule.reset(); // the rest with the program's own schedule
                changes[i].apply(s, sink, inner);
                ++d.changes;
            }
        });
        draw(s, sink, pump);
    });
    d.points.push_back(d.outcome.state);
    return d;
}

TEST(FastRenderContinue, RegistersChangedMidwayAreDrawnWithOnTheFastPath)
{
    constexpr int kWidth = 300, kHeight = 24; // 291 columns: chunks at x 5, 133, 261
    const RenderState start = Region(-2.1, 0.6, -1.2, 1.2, 60, 60);
    auto set = [](auto f) { return [f](RenderState& s, PixelSink&, MessagePump&) { f(s); }; };
    // Worker 0 holds each chunk for 25 ms: the driver pumps while it waits
    // at the chunks' first columns, so that a change can come there.
    const WorkSchedule slow{1'000'000, false, 25'000 * kMicrosecond, 0};
    struct Case {
        const char* what;
        std::vector<Change> changes;
        WorkSchedule schedule;
        bool fastAfter; // the rest is drawn on the fast path
        std::vector<int> threads;
    };
    const Case cases[] = {
        {"failed command at a row start", {{9, kWidth - 4, FailedCommand("-1,5")}}, {}, true, {1, 4}},
        {"colour values at a row start",
         {{7, kWidth - 4, set([](RenderState& s) { s.ColorDepth = 20, s.Depth = s.ColorStep = 45; })}},
         {},
         true,
         {1, 4}},
        {"two changes, the second in the continued drawing",
         {{7, kWidth - 4, FailedCommand("-1")},
          {12, kWidth - 4, set([](RenderState& s) { s.ImagFrom = R(0.3); })}},
         {},
         true,
         {1, 4}},
        {"flags and PixelY moved at a row start",
         {{8, kWidth - 4,
           set([](RenderState& s) { s.PixelY = 40, s.DepthReached = true, s.Escaped = false; })}},
         {},
         true,
         {1, 4}},
        // (One thread: with more, others take worker 0's chunks meanwhile.)
        {"failed command in the middle of a row", {{9, 5 + 128, FailedCommand("-0,5")}}, slow, true, {1}},
        // Depth 0 and a colour bound reached only after PixelColor wraps:
        // no step bound known in advance; every point left escapes at once.
        {"no step bound known: the reference steps",
         {{8, kWidth - 4, set([](RenderState& s) {
               s.RealFrom = R(5), s.ColorStep = 1000, s.ColorDepth = 2147483, s.Depth = 0;
           })}},
         {},
         false,
         {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChangedDrawing expected = DrawWithChanges(start, kWidth, kHeight, Reference(), c.changes, {});
        ASSERT_EQ(expected.changes, static_cast<long long>(c.changes.size()));
        for (int threads : c.threads) {
            SCOPED_TRACE(testing::Message() << threads << " thread(s)");
            const ChangedDrawing got =
                DrawWithChanges(start, kWidth, kHeight, Fast(threads), c.changes, c.schedule);
            EXPECT_EQ(got.changes, expected.changes);
            ASSERT_TRUE(ExpectSame(expected.outcome, got.outcome, kWidth));
            // Every pump call sees what the reference shows at one, in order.
            std::size_t at = 0;
            for (std::size_t i = 0; i < got.points.size(); ++i) {
                while (at < expected.points.size() && !(expected.points[at] == got.points[i]))
                    ++at;
                ASSERT_LT(at, expected.points.size())
                    << "pump call " << i + 1 << " sees a state the reference never has there:\n"
                    << Describe(got.points[i]);
            }
            // The reference pumps at every step: a rest on its steps would too.
            if (c.fastAfter) {
                EXPECT_LT(got.points.size() * 20, expected.points.size());
            }
        }
    }
}

// --- The pool ---

// Records on which threads and indices it ran; optionally holds its threads
// until released.
class RecordingTask : public fastrender::PoolTask {
public:
    explicit RecordingTask(bool hold = false) : m_hold(hold) {}

    void RunOnWorker(int index) noexcept override
    {
        std::unique_lock lock(m_mutex);
        m_indices.push_back(index);
        m_threads.insert(std::this_thread::get_id());
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return !m_hold; });
    }
    // Waits (generously) until `count` threads have entered.
    bool AwaitEntered(std::size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [&] { return m_indices.size() >= count; });
    }
    void Release()
    {
        std::lock_guard lock(m_mutex);
        m_hold = false;
        m_changed.notify_all();
    }
    std::vector<int> Indices()
    {
        std::lock_guard lock(m_mutex);
        std::vector<int> sorted = m_indices;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    std::set<std::thread::id> Threads()
    {
        std::lock_guard lock(m_mutex);
        return m_threads;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_hold;
    std::vector<int> m_indices;
    std::set<std::thread::id> m_threads;
};

std::vector<int> Iota(int count)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back(i);
    return v;
}

TEST(FastRenderPool, TasksOfDifferentSizesReuseTheThreads)
{
    fastrender::WorkerPool& pool = fastrender::WorkerPool::Shared();
    std::set<std::thread::id> seen;
    for (int count : {6, 2, 6, 1, 4, 6}) {
        SCOPED_TRACE(count);
        RecordingTask task;
        ASSERT_EQ(pool.Start(task, count), count);
        pool.Join(task);
        EXPECT_EQ(task.Indices(), Iota(count)); // each index once
        EXPECT_EQ(task.Threads().size(), static_cast<std::size_t>(count));
        const std::set<std::thread::id> threads = task.Threads();
        seen.insert(threads.begin(), threads.end());
    }
    // No thread started per task: the six of the largest served all of them
    // (threads kept from earlier tests of this process may serve as well).
    EXPECT_LE(seen.size(), std::max<std::size_t>(6, pool.Size()));
    EXPECT_GE(pool.Size(), 6u);
    const std::size_t size = pool.Size();
    RecordingTask again;
    ASSERT_EQ(pool.Start(again, 6), 6);
    pool.Join(again);
    EXPECT_EQ(pool.Size(), size);
}

TEST(FastRenderPool, ATaskStartedWhileAnotherRunsGetsThreadsOfItsOwn)
{
    // As a drawing nested in another's pump call: the outer task holds its
    // threads until the inner one has run to its end.
    fastrender::WorkerPool& pool = fastrender::WorkerPool::Shared();
    RecordingTask outer(true);
    ASSERT_EQ(pool.Start(outer, 3), 3);
    ASSERT_TRUE(outer.AwaitEntered(3));
    RecordingTask inner;
    ASSERT_EQ(pool.Start(inner, 4), 4);
    pool.Join(inner);
    EXPECT_EQ(inner.Indices(), Iota(4));
    for (const std::thread::id& t : inner.Threads())
        EXPECT_EQ(outer.Threads().count(t), 0u);
    outer.Release();
    pool.Join(outer);
    EXPECT_EQ(outer.Indices(), Iota(3));
}

// --- Many small drawings ---

TEST(FastRenderWork, HundredsOfSmallDrawingsOfVariedThreadsAndSizes)
{
    // Every drawing of a few rows and chunks starts and ends the workers'
    // waits: a wake-up lost on the way hangs the test (ctest's time-out)
    // or shows as a difference. Deterministic cases, 40 pictures drawn ten
    // times each with other thread counts and schedules.
    std::mt19937_64 rng(0x5747524b);
    auto below = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
    const WorkSchedule schedules[] = {
        WorkSchedule{}, {1'000'000, true, 0, 0}, {0, false, 0, 1}, {0, false, 20 * kMicrosecond, 0}};
    for (int picture = 0; picture < 40; ++picture) {
        const int width = 10 + below(390), height = 10 + below(30);
        const double cr = uniform(-2, 0.5), ci = uniform(-1.1, 1.1), span = std::pow(10.0, uniform(-3, 0.3));
        const std::int32_t depth = 1 + below(120);
        const RenderState start = Region(cr - span, cr + span, ci - span, ci + span, depth, 1 + below(255));
        const Outcome expected = DrawAndCollect(start, width, height, Reference());
        for (int k = 0; k < 10; ++k) {
            const int threads = 1 + below(16);
            const std::size_t s = static_cast<std::size_t>(below(4));
            SCOPED_TRACE(testing::Message() << "picture " << picture << ", " << width << " x " << height
                                            << ", " << threads << " thread(s), schedule " << s << "\n"
                                            << Describe(start));
            const ScopedSchedule scoped(schedules[s]);
            ASSERT_TRUE(ExpectSame(expected, DrawAndCollect(start, width, height, Fast(threads)), width));
        }
    }
}

} // namespace
