// A pool of worker threads for work split into independent tasks: the bands
// of a paint. The threads are started once and wait between jobs, so a
// paint of a few milliseconds does not pay for starting threads.
//
// A job's tasks are cut into one contiguous run per thread it may use (the
// caller's first, then worker 0's, worker 1's...), and a thread takes the
// tasks of its own run first, in order, then those left at the end of the
// others' runs. A paint repeated at the same size so gives each thread the
// same bands as the paint before: the rows it writes are still in its
// core's cache, where a band that moved to another core would have to
// fetch them from the core that wrote them last, and the paints of a
// picture changing under the mouse come one after another. A thread that is
// late, or loses its core for a while, only leaves its tasks to the others.
//
// Waking a sleeping thread costs a system call and, on a virtual machine,
// the time the host takes to run the virtual core again: tens of
// microseconds, a good part of a short paint. A worker that has just
// finished a job therefore watches for the next one for a short while
// before it sleeps (the frames of a picture repainted as fast as it can be
// come closer than that). Sleeping workers are woken along a tree: the
// caller wakes two, each of those two more, and so on, so no thread pays
// for more than two wake-ups and the caller starts on its own tasks at
// once.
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
    // The caller and the first nParallel - 1 workers each start on a run of
    // tasks of their own (see above).
    void Run(int nTasks, int nParallel, const std::function<void(int)>& fTask);

    // The same in two halves, for a caller with work of its own first: the
    // workers start on the tasks (at most nParallel - 1 of them), the caller
    // does its own work, then Finish has it join in and wait. fTask must
    // outlive Finish, and every Start needs its Finish.
    struct SJob;
    std::shared_ptr<SJob> Start(int nTasks, int nParallel, const std::function<void(int)>& fTask);
    void Finish(const std::shared_ptr<SJob>& pJob);

    // Wakes the workers a job on nParallel threads (counting the caller; 0
    // every worker) would use, without work, so that a job started a moment
    // later (after the caller's own preparation) finds them awake.
    void WakeUp(int nParallel = 0);

    int GetThreadCount() const { return static_cast<int>(m_threads.size()); }

private:
    // What one worker sleeps on, on a cache line of its own: counted up to
    // wake it.
    struct alignas(64) SWorker {
        std::atomic<std::uint32_t> nSignal{0};
        std::atomic<bool> bSleeping{false};
    };
    // A lock held for a few instructions at a time (the list of jobs): the
    // workers that see a job all look at once, and a mutex would put all
    // but one of them to sleep and wake them one after another. Those
    // that only read the list hold it together; a caller adding or
    // removing a job holds it alone.
    class CSpinLock {
    public:
        void lock();
        void unlock() { m_nState.store(0, std::memory_order_release); }
        void lock_shared();
        void unlock_shared() { m_nState.fetch_sub(1, std::memory_order_release); }

    private:
        std::atomic<int> m_nState{0}; // -1 held alone, n > 0 by n readers
    };

    void WorkerMain(int nWorker);
    // The job worker nWorker has a run of tasks in and has not joined yet,
    // joined; null when there is none.
    std::shared_ptr<SJob> TakeJob(int nWorker, int& nSlot);
    // Wakes the children of node nNode of the wake tree (node 0 the caller,
    // node i + 1 worker i) among workers 0 .. nWorkers - 1, where asleep.
    void WakeChildren(int nNode, int nWorkers);
    void WakeWorker(int nWorker);

    CSpinLock m_lock;
    std::vector<std::shared_ptr<SJob>> m_jobs; // under m_lock
    // Counted up whenever there may be something new for the workers.
    std::atomic<std::uint32_t> m_nGeneration{0};
    // The workers the last job or wake-up wants awake: a worker woken from
    // sleep passes the wake-up on to its children among them.
    std::atomic<int> m_nWanted{0};
    std::atomic<int> m_nSleeping{0};
    std::atomic<bool> m_bStop{false};
    std::unique_ptr<SWorker[]> m_workers;
    std::vector<std::thread> m_threads;
    const int m_nCores;
    // The last count of other programs' runnable threads, and when it was
    // read (microseconds of the steady clock; -1 never).
    mutable std::atomic<int> m_nOthers{0};
    mutable std::atomic<std::int64_t> m_nOthersReadAt{-1};
};
