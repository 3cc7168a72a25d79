// A pool of worker threads for work split into independent tasks: the bands
// of a paint. The threads are started once and wait between jobs, so a
// paint of a few milliseconds does not pay for starting threads.
//
// Run may be called from several threads at once (two windows painting, a
// background paint and a PNG export); each call waits only for its own
// tasks, and the calling thread works on them too, so a job always makes
// progress even when every worker is busy with another one.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CThreadPool {
public:
    // nThreads workers besides the callers; 0 makes one fewer than the
    // machine has cores.
    explicit CThreadPool(int nThreads = 0);
    ~CThreadPool();
    CThreadPool(const CThreadPool&) = delete;
    CThreadPool& operator=(const CThreadPool&) = delete;

    // The pool the paints share, made at first use.
    static CThreadPool& Shared();
    // Cores of the machine (at least 1).
    static int CoreCount();
    // The cores the machine's load leaves free: the cores less the
    // one-minute load average, at least 1. On a machine busy with other work
    // more threads only wait for a core and cost their overhead.
    static int IdleCoreCount();

    // Runs fTask(0) ... fTask(nTasks - 1), at most nParallel at a time
    // (counting the caller; 0 is no limit), and returns when all are done.
    void Run(int nTasks, int nParallel, const std::function<void(int)>& fTask);

    // The same in two halves, for a caller with work of its own first: the
    // workers start on the tasks (at most nParallel - 1 of them), the caller
    // does its own work, then Finish has it join in and wait. fTask must
    // outlive Finish, and every Start needs its Finish.
    struct SJob;
    std::shared_ptr<SJob> Start(int nTasks, int nParallel, const std::function<void(int)>& fTask);
    void Finish(const std::shared_ptr<SJob>& pJob);

    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }

private:
    void WorkerMain();
    static bool TakeTask(SJob& job, int& nTask);

    std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::deque<std::shared_ptr<SJob>> m_jobs;
    bool m_bStop = false;
    std::vector<std::thread> m_threads;
};
