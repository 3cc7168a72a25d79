// A pool of worker threads for work split into independent tasks: the bands
// of a paint. The threads are started once and wait between jobs, so a
// paint of a few milliseconds does not pay for starting threads.
//
// Waking a sleeping thread costs a system call and, on a virtual machine,
// the time the host takes to run the virtual core again, which can be a good
// part of a millisecond. A worker that has just finished a job therefore
// watches for the next one for a short while before it sleeps (a picture
// changing under the mouse paints frame after frame), and the caller wakes
// the sleeping ones in one call and takes tasks itself at once, so a job
// never waits for a worker that is slow to come.
//
// Run may be called from several threads at once (two windows painting, a
// background paint and a PNG export); each call waits only for its own
// tasks, and the calling thread works on them too, so a job always makes
// progress even when every worker is busy with another one, or when the
// machine is so busy that no worker gets a core: then the caller does all
// the tasks itself.
#pragma once

#include <atomic>
#include <cstdint>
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
    // Cores this process may run on (at least 1).
    static int CoreCount();
    // The cores other work leaves free right now (at least 1): the cores
    // less the threads of other programs ready to run at this moment (the
    // kernel's count of runnable threads, without this thread and the
    // pool's own awake workers). On a machine busy with other work more
    // threads only wait for a core, and a band held by a thread that waits
    // holds up the whole picture, so a paint then uses fewer. The count of
    // other threads is read again when the last one is 10 ms old.
    int IdleCoreCount() const;

    // Runs fTask(0) ... fTask(nTasks - 1), at most nParallel at a time
    // (counting the caller; 0 is no limit), and returns when all are done.
    // Tasks are handed out in order, one at a time, to whichever thread
    // asks next.
    void Run(int nTasks, int nParallel, const std::function<void(int)>& fTask);

    // The same in two halves, for a caller with work of its own first: the
    // workers start on the tasks (at most nParallel - 1 of them), the caller
    // does its own work, then Finish has it join in and wait. fTask must
    // outlive Finish, and every Start needs its Finish.
    struct SJob;
    std::shared_ptr<SJob> Start(int nTasks, int nParallel, const std::function<void(int)>& fTask);
    void Finish(const std::shared_ptr<SJob>& pJob);

    // Wakes the sleeping workers without work, so that a job started a
    // moment later (after the caller's own preparation) finds them awake.
    void WakeUp();

    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }

private:
    void WorkerMain();
    std::shared_ptr<SJob> TakeJob();
    // Bumps the generation the workers watch and wakes the sleeping ones.
    void Signal();

    std::mutex m_mutex;
    std::vector<std::shared_ptr<SJob>> m_jobs; // under m_mutex
    // Counted up whenever there may be something new for the workers.
    std::atomic<std::uint32_t> m_nGeneration{0};
    std::atomic<int> m_nSleeping{0};
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_threads;
    const int m_nCores;
    // The last count of other programs' runnable threads, and when it was
    // read (microseconds of the steady clock; -1 never).
    mutable std::atomic<int> m_nOthers{0};
    mutable std::atomic<std::int64_t> m_nOthersReadAt{-1};
};
