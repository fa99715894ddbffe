/*
 * Lends threads to tasks and takes them back afterwards. Start hands out a task and an index under
 * the mutex, Loop runs the task with the mutex released, and Join waits until the task's count is
 * back at 0.
 */
#include "engine/fastrender/worker_pool.h"

#include <system_error>

namespace fastrender {

WorkerPool& WorkerPool::Shared()
{
    static WorkerPool* pool = new WorkerPool; // never destroyed: see the header
    return *pool;
}

int WorkerPool::Start(PoolTask& task, int count)
{
    std::lock_guard lock(m_mutex);
    int started = 0;
    for (const std::unique_ptr<Thread>& t : m_threads) {
        if (started == count)
            break;
        if (t->task)
            continue;
        t->task = &task;
        t->index = started++;
        ++task.m_running;
        t->wake.notify_one();
    }
    // With count 4 and two threads idle, the new ones get indexes 2 and 3.
    while (started < count) {
        try {
            m_threads.reserve(m_threads.size() + 1); // push_back below cannot throw then
            auto t = std::make_unique<Thread>();
            t->task = &task;
            t->index = started;
            Thread& self = *t;
            // The new thread blocks on m_mutex until Start returns, so it cannot lower m_running
            // before it is raised below.
            t->thread = std::thread([this, &self] { Loop(self); });
            m_threads.push_back(std::move(t));
        } catch (const std::system_error&) {
            break; // fewer threads: the result is the same
        } catch (const std::bad_alloc&) {
            break;
        }
        ++started;
        ++task.m_running;
    }
    return started;
}

void WorkerPool::Join(PoolTask& task)
{
    std::unique_lock lock(m_mutex);
    m_joined.wait(lock, [&] { return task.m_running == 0; });
}

std::size_t WorkerPool::Size()
{
    std::lock_guard lock(m_mutex);
    return m_threads.size();
}

void WorkerPool::Loop(Thread& self)
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        self.wake.wait(lock, [&] { return self.task != nullptr; });
        PoolTask* task = self.task;
        const int index = self.index;
        // RunOnWorker may itself call Start, which would deadlock if the mutex were held.
        lock.unlock();
        task->RunOnWorker(index);
        lock.lock();
        self.task = nullptr;
        // Last use of the task: Join's caller may destroy it once the mutex is free.
        if (--task->m_running == 0)
            m_joined.notify_all();
    }
}

} // namespace fastrender
