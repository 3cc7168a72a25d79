/*
 * Splits a job's task numbers among the calling thread and waiting workers through one atomic
 * counter. Run queues the job, wakes helpers and takes numbers itself; workers find the job in the
 * shared queue and draw from the same counter. Each thread adds its finished tasks to the job's
 * count in one go, and the caller returns once that count reaches the total.
 */
#include "TaskPool.h"

#include <algorithm>
#include <atomic>
#include <system_error>

namespace {
std::atomic<int> s_nThreadLimit{0};
} // namespace

struct CTaskPool::SJob {
    // Borrowed from Run's caller: valid because Run waits for every taken task, and a worker
    // arriving later draws a number past the end and never uses it.
    const std::function<void(int)>* pTask = nullptr;
    int nTasks = 0;
    std::atomic<int> nNext{0};
    int nDone = 0; // under mutexDone
    std::mutex mutexDone;
    std::condition_variable cvDone;
};

CTaskPool& CTaskPool::Shared() {
    static CTaskPool s_pool(CoreCount() - 1);
    return s_pool;
}

int CTaskPool::CoreCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

void CTaskPool::SetThreadLimit(int nThreads) {
    s_nThreadLimit.store(std::max(nThreads, 0));
}

int CTaskPool::ThreadsFor(size_t nTasks) {
    const int nLimit = s_nThreadLimit.load();
    const int nCores = nLimit > 0 ? std::min(nLimit, CoreCount()) : CoreCount();
    // With 100 tasks, a limit of 4 and 8 cores this gives 4; with 3 tasks, 3.
    return static_cast<int>(std::min<size_t>(nTasks, static_cast<size_t>(nCores)));
}

CTaskPool::CTaskPool(int nWorkers) {
    for (int i = 0; i < nWorkers; ++i) {
        try {
            m_threads.emplace_back([this] { WorkerMain(); });
        } catch (const std::system_error&) {
            break; // fewer workers: the callers do the rest
        }
    }
}

CTaskPool::~CTaskPool() {
    {
        std::lock_guard lock(m_mutex);
        // Set under the lock, so a worker between its check and its sleep cannot miss the wake-up.
        m_bStop = true;
    }
    m_cvWork.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

void CTaskPool::Run(int nTasks, const std::function<void(int)>& fTask) {
    if (nTasks <= 0) return;
    auto pJob = std::make_shared<SJob>();
    pJob->pTask = &fTask;
    pJob->nTasks = nTasks;
    // The caller takes a share, so 3 tasks wake at most 2 workers.
    const int nHelpers = std::min(nTasks - 1, static_cast<int>(m_threads.size()));
    if (nHelpers > 0) {
        {
            std::lock_guard lock(m_mutex);
            m_jobs.push_back(pJob);
        }
        if (nHelpers == static_cast<int>(m_threads.size()))
            m_cvWork.notify_all();
        else
            for (int i = 0; i < nHelpers; ++i)
                m_cvWork.notify_one();
    }
    int nMine = 0;
    for (int n; (n = pJob->nNext.fetch_add(1, std::memory_order_relaxed)) < nTasks; ++nMine)
        fTask(n);
    // Without helpers the job was never queued, and the caller has run everything.
    if (nHelpers <= 0) return;
    {
        // Every task is taken; the workers still running one count it when
        // they finish.
        std::unique_lock lock(pJob->mutexDone);
        pJob->nDone += nMine;
        pJob->cvDone.wait(lock, [&] { return pJob->nDone >= nTasks; });
    }
    std::lock_guard lock(m_mutex);
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), pJob), m_jobs.end());
}

void CTaskPool::WorkerMain() {
    for (;;) {
        std::shared_ptr<SJob> pJob;
        {
            std::unique_lock lock(m_mutex);
            const auto find = [&] {
                for (const auto& p : m_jobs)
                    if (p->nNext.load(std::memory_order_relaxed) < p->nTasks) return p;
                return std::shared_ptr<SJob>();
            };
            // The queue is searched before sleeping, so a job added while this worker was busy is
            // still found.
            m_cvWork.wait(lock, [&] { return m_bStop || (pJob = find()) != nullptr; });
            if (m_bStop) return;
        }
        int nMine = 0;
        for (int n; (n = pJob->nNext.fetch_add(1, std::memory_order_relaxed)) < pJob->nTasks; ++nMine)
            (*pJob->pTask)(n);
        if (nMine > 0) {
            // This lock also makes the tasks' results visible to the waiting caller, which the
            // relaxed counter does not.
            std::lock_guard lock(pJob->mutexDone);
            pJob->nDone += nMine;
            if (pJob->nDone >= pJob->nTasks) pJob->cvDone.notify_all();
        }
    }
}
