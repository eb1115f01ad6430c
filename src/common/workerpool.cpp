/*
 * Workers sleep on one condition variable until a task or the stop flag appears, then take tasks
 * from the front of a queue guarded by the mutex.
 */
#include "common/workerpool.h"

namespace common {

WorkerPool::WorkerPool(int count)
{
    for (int i = 0; i < count; ++i)
        m_threads.emplace_back([this] { work(); });
}

WorkerPool::~WorkerPool()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_tasks.clear();
    }
    m_wake.notify_all();
    for (std::thread &t : m_threads)
        t.join();
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_stopping)
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        // Run outside the lock, so that run() can queue and other workers can take tasks
        // meanwhile.
        task();
    }
}

} // namespace common
