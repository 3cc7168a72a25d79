// Worker threads for the loaders' work split into independent tasks: the
// sheets of a mosaic, the bands of its rows. The threads are started once
// and wait between jobs: opening a folder of sheets takes a few
// milliseconds, as long as starting and ending a thread for every core
// would (an ending thread hands its stack back to the system, which stops
// every core for a moment to forget the pages).
//
// Run may be called from several threads at once and from inside a task (a
// DEM loaded for a mosaic's sheet builds its levels); each call waits only
// for its own tasks and the caller works on them too, so a job always
// finishes, even when every worker is busy with another one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CTaskPool {
public:
    // The pool the loaders share, made at first use: a worker for every core
    // but the caller's.
    static CTaskPool& Shared();
    // Cores of the machine (at least 1).
    static int CoreCount();
    // At most this many threads (the caller's included) for each job from
    // now on; 0 for every core. Measurements of one thread use it.
    static void SetThreadLimit(int nThreads);
    // The threads a job of nTasks tasks runs on.
    static int ThreadsFor(size_t nTasks);

    explicit CTaskPool(int nWorkers);
    ~CTaskPool();
    CTaskPool(const CTaskPool&) = delete;
    CTaskPool& operator=(const CTaskPool&) = delete;

    // Runs fTask(0) ... fTask(nTasks - 1), the caller taking its share, and
    // returns when all have run.
    void Run(int nTasks, const std::function<void(int)>& fTask);

private:
    struct SJob;
    void WorkerMain();

    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::deque<std::shared_ptr<SJob>> m_jobs; // with tasks not yet taken
    bool m_bStop = false;
    std::vector<std::thread> m_threads;
};

// Runs f(i, state) for i in [0, n) on the shared pool, each thread with a
// TState of its own, kept from one i to the next.
template <typename TState, typename F> void ParallelForWith(size_t n, F f) {
    const int nThreads = CTaskPool::ThreadsFor(n);
    if (nThreads <= 1) {
        TState state;
        for (size_t i = 0; i < n; ++i)
            f(i, state);
        return;
    }
    std::atomic<size_t> next{0};
    CTaskPool::Shared().Run(nThreads, [&](int) {
        TState state;
        for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;)
            f(i, state);
    });
}

// Runs f(i) for i in [0, n) on the shared pool.
template <typename F> void ParallelFor(size_t n, F f) {
    struct SNone {};
    ParallelForWith<SNone>(n, [&f](size_t i, SNone&) { f(i); });
}
