#pragma once
// The fast renderer's threads, kept for the life of the program: a drawing
// hands its work to threads that already run instead of starting its own
// (docs/fast-renderer.md §7). A thread runs one task at a time; a drawing
// nested in another's pump call gets threads of its own, started then and
// kept as well.

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace fastrender {

// Work that runs on several pool threads at once.
class PoolTask {
public:
    virtual ~PoolTask() = default;
    // On pool thread `index` (0 .. count - 1 of Start). Must not throw.
    virtual void RunOnWorker(int index) noexcept = 0;

private:
    friend class WorkerPool;
    int m_running = 0; // threads in RunOnWorker (under the pool's lock)
};

class WorkerPool {
public:
    // The program's pool, made at its first use and never destroyed (its
    // threads sleep when the program ends).
    static WorkerPool& Shared();

    // Runs `task` on up to `count` idle threads, starting threads where too
    // few are idle; returns on how many (0 when none could be had).
    int Start(PoolTask& task, int count);
    // Waits until every thread has returned from `task`.
    void Join(PoolTask& task);
    // Threads kept, idle or not.
    std::size_t Size();

private:
    struct Thread {
        std::thread thread;
        PoolTask* task = nullptr;
        int index = 0;
        std::condition_variable wake;
    };

    void Loop(Thread& self);

    std::mutex m_mutex;
    std::condition_variable m_joined;
    std::vector<std::unique_ptr<Thread>> m_threads;
};

} // namespace fastrender
