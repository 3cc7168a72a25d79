#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <sched.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// How long a worker watches for the next job before it sleeps: longer than
// the gap between the frames of a picture repainted as fast as it can be,
// short enough that an idle program soon uses no processor at all.
constexpr auto kWatch = std::chrono::microseconds(300);
// How long a count of the threads of other programs stands.
constexpr auto kRecount = std::chrono::microseconds(10000);

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#else
    std::this_thread::yield();
#endif
}

// Spins until f() holds or the watch ends; true when f() held.
template <class F> bool SpinUntil(F f) {
    const auto tEnd = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (f()) return true;
            CpuRelax();
        }
        if (std::chrono::steady_clock::now() >= tEnd) return f();
    }
}

} // namespace

struct CThreadPool::SJob {
    const std::function<void(int)>* pTask = nullptr;
    int nTasks = 0;
    // The caller's run (slot 0) and those of workers 0 .. nSlots - 2.
    int nSlots = 1;
    struct alignas(64) SSlot {
        // The tasks of the run not taken yet, [first, end): first in the
        // low half, end in the high half, taken from the front by the
        // run's own thread and from the back by the others.
        std::atomic<std::uint64_t> nSpan{0};
        std::atomic<bool> bJoined{false};
    };
    std::unique_ptr<SSlot[]> slots;
    alignas(64) std::atomic<int> nDone{0};

    static std::uint64_t Span(std::uint32_t nFirst, std::uint32_t nEnd) {
        return static_cast<std::uint64_t>(nEnd) << 32 | nFirst;
    }
    static std::uint32_t Left(std::uint64_t nSpan) {
        const auto nFirst = static_cast<std::uint32_t>(nSpan), nEnd = static_cast<std::uint32_t>(nSpan >> 32);
        return nEnd > nFirst ? nEnd - nFirst : 0;
    }

    void Cut(int nTasksIn, int nSlotsIn) {
        nTasks = nTasksIn;
        nSlots = nSlotsIn;
        slots = std::make_unique<SSlot[]>(static_cast<size_t>(nSlots));
        for (int s = 0; s < nSlots; ++s) {
            const auto nFirst = static_cast<std::uint32_t>(static_cast<long long>(nTasks) * s / nSlots);
            const auto nEnd = static_cast<std::uint32_t>(static_cast<long long>(nTasks) * (s + 1) / nSlots);
            slots[static_cast<size_t>(s)].nSpan.store(Span(nFirst, nEnd), std::memory_order_relaxed);
        }
    }
    bool HasTasksLeft() const {
        for (int s = 0; s < nSlots; ++s)
            if (Left(slots[static_cast<size_t>(s)].nSpan.load(std::memory_order_relaxed)) > 0) return true;
        return false;
    }
    // Takes a task of run s, the first left or the last; false when none is.
    bool Take(int s, bool bFront, int& nTask) {
        std::atomic<std::uint64_t>& span = slots[static_cast<size_t>(s)].nSpan;
        std::uint64_t n = span.load(std::memory_order_relaxed);
        for (;;) {
            const auto nFirst = static_cast<std::uint32_t>(n), nEnd = static_cast<std::uint32_t>(n >> 32);
            if (nFirst >= nEnd) return false;
            const std::uint64_t nNew = bFront ? Span(nFirst + 1, nEnd) : Span(nFirst, nEnd - 1);
            if (span.compare_exchange_weak(n, nNew, std::memory_order_relaxed, std::memory_order_relaxed)) {
                nTask = static_cast<int>(bFront ? nFirst : nEnd - 1);
                return true;
            }
        }
    }
    // Runs the tasks of run s, then those left at the end of the run with
    // the most left, until none is; returns how many this thread ran.
    int RunTasks(int s) {
        int nMine = 0;
        int nTask = 0;
        while (Take(s, true, nTask)) {
            (*pTask)(nTask);
            ++nMine;
        }
        for (;;) {
            int nVictim = -1;
            std::uint32_t nMost = 0;
            for (int k = 0; k < nSlots; ++k) {
                const std::uint32_t nLeft =
                    Left(slots[static_cast<size_t>(k)].nSpan.load(std::memory_order_relaxed));
                if (nLeft > nMost) nVictim = k, nMost = nLeft;
            }
            if (nVictim < 0) return nMine;
            if (Take(nVictim, false, nTask)) {
                (*pTask)(nTask);
                ++nMine;
            }
        }
    }
    void CountDone(int nMine) {
        if (nMine > 0 && nDone.fetch_add(nMine, std::memory_order_acq_rel) + nMine >= nTasks)
            nDone.notify_all();
    }
};

namespace {

// Spins until fTry() succeeds, giving up the core now and then: the holder
// may have lost its own.
template <class F> void SpinToLock(F fTry) {
    for (int n = 1;; ++n) {
        if (fTry()) return;
        if (n % 1024 == 0) {
            std::this_thread::yield();
        } else {
            CpuRelax();
        }
    }
}

} // namespace

void CThreadPool::CSpinLock::lock() {
    SpinToLock([this] {
        int nFree = 0;
        return m_nState.load(std::memory_order_relaxed) == 0 &&
               m_nState.compare_exchange_weak(nFree, -1, std::memory_order_acquire,
                                              std::memory_order_relaxed);
    });
}

void CThreadPool::CSpinLock::lock_shared() {
    SpinToLock([this] {
        int n = m_nState.load(std::memory_order_relaxed);
        return n >= 0 &&
               m_nState.compare_exchange_weak(n, n + 1, std::memory_order_acquire, std::memory_order_relaxed);
    });
}

CThreadPool::CThreadPool(int nThreads) : m_nCores(CoreCount()) {
    if (nThreads <= 0) nThreads = CoreCount() - 1;
    m_jobs.reserve(16);
    m_workers = std::make_unique<SWorker[]>(static_cast<size_t>(std::max(nThreads, 1)));
    for (int i = 0; i < nThreads; ++i)
        m_threads.emplace_back([this, i] { WorkerMain(i); });
}

CThreadPool::~CThreadPool() {
    m_bStop = true;
    m_nGeneration.fetch_add(1, std::memory_order_seq_cst);
    for (int i = 0; i < GetThreadCount(); ++i)
        WakeWorker(i);
    for (std::thread& t : m_threads)
        t.join();
}

CThreadPool& CThreadPool::Shared() {
    static CThreadPool s_pool;
    return s_pool;
}

int CThreadPool::CoreCount() {
    // The cores this process may use (a container or taskset may allow
    // fewer than the machine has).
    cpu_set_t set;
    CPU_ZERO(&set);
    int n = 0;
    if (sched_getaffinity(0, sizeof set, &set) == 0) n = CPU_COUNT(&set);
    if (n <= 0) n = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(n, 1, 256);
}

int CThreadPool::IdleCoreCount() const {
    // Reading the kernel's count costs some microseconds of system calls,
    // a good part of a small paint: it is read again only when the last
    // reading is older than a frame or two.
    const std::int64_t nNow = std::chrono::duration_cast<std::chrono::microseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count();
    const std::int64_t nReadAt = m_nOthersReadAt.load(std::memory_order_relaxed);
    int nOthers = m_nOthers.load(std::memory_order_relaxed);
    if (nReadAt < 0 || nNow - nReadAt >= kRecount.count()) {
        // The fourth field of /proc/loadavg: runnable threads / all threads.
        int nRunnable = 0;
        if (std::FILE* pFile = std::fopen("/proc/loadavg", "r")) {
            if (std::fscanf(pFile, "%*f %*f %*f %d/%*d", &nRunnable) != 1) nRunnable = 0;
            std::fclose(pFile);
        }
        const int nOurs = 1 + GetThreadCount() - m_nSleeping.load(std::memory_order_relaxed);
        nOthers = nRunnable > 0 ? std::max(nRunnable - nOurs, 0) : 0;
        m_nOthers.store(nOthers, std::memory_order_relaxed);
        m_nOthersReadAt.store(nNow, std::memory_order_relaxed);
    }
    return std::clamp(m_nCores - nOthers, 1, m_nCores);
}

void CThreadPool::WakeWorker(int nWorker) {
    SWorker& worker = m_workers[static_cast<size_t>(nWorker)];
    worker.nSignal.fetch_add(1, std::memory_order_seq_cst);
    if (worker.bSleeping.load(std::memory_order_seq_cst)) worker.nSignal.notify_one();
}

void CThreadPool::WakeChildren(int nNode, int nWorkers) {
    nWorkers = std::min(nWorkers, GetThreadCount());
    // Node k's children are nodes 2k + 1 and 2k + 2, worker i node i + 1.
    for (int nChild = 2 * nNode + 1; nChild <= 2 * nNode + 2; ++nChild)
        if (nChild - 1 < nWorkers) WakeWorker(nChild - 1);
}

void CThreadPool::WakeUp(int nParallel) {
    if (m_threads.empty()) return;
    const int nWorkers = nParallel > 0 ? std::min(nParallel - 1, GetThreadCount()) : GetThreadCount();
    if (nWorkers <= 0) return;
    m_nWanted.store(nWorkers, std::memory_order_relaxed);
    m_nGeneration.fetch_add(1, std::memory_order_seq_cst);
    WakeChildren(0, nWorkers);
}

void CThreadPool::Run(int nTasks, int nParallel, const std::function<void(int)>& fTask) {
    Finish(Start(nTasks, nParallel, fTask));
}

std::shared_ptr<CThreadPool::SJob> CThreadPool::Start(int nTasks, int nParallel,
                                                      const std::function<void(int)>& fTask) {
    auto pJob = std::make_shared<SJob>();
    pJob->pTask = &fTask;
    nTasks = std::clamp(nTasks, 0, std::numeric_limits<int>::max() / 2);
    if (nParallel <= 0) nParallel = nTasks;
    const int nHelpers = std::max(std::min({nParallel - 1, nTasks - 1, GetThreadCount()}), 0);
    pJob->Cut(nTasks, nHelpers + 1);
    if (nHelpers <= 0) return pJob; // the caller does it all in Finish
    {
        std::lock_guard lock(m_lock);
        m_jobs.push_back(pJob);
    }
    m_nWanted.store(nHelpers, std::memory_order_relaxed);
    m_nGeneration.fetch_add(1, std::memory_order_seq_cst);
    WakeChildren(0, nHelpers);
    return pJob;
}

void CThreadPool::Finish(const std::shared_ptr<SJob>& pJob) {
    if (!pJob) return;
    pJob->CountDone(pJob->RunTasks(0));
    if (pJob->nSlots <= 1) return;
    // No thread takes a task of this job any more; those still running one
    // count it when they finish.
    auto done = [&] { return pJob->nDone.load(std::memory_order_acquire) >= pJob->nTasks; };
    if (!SpinUntil(done)) {
        for (int n = pJob->nDone.load(std::memory_order_acquire); n < pJob->nTasks;
             n = pJob->nDone.load(std::memory_order_acquire))
            pJob->nDone.wait(n, std::memory_order_acquire);
    }
    std::lock_guard lock(m_lock);
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), pJob), m_jobs.end());
}

std::shared_ptr<CThreadPool::SJob> CThreadPool::TakeJob(int nWorker, int& nSlot) {
    nSlot = nWorker + 1;
    // Under the lock only the jobs with a run for this worker are copied:
    // the workers that see a new job all come at once, and each would
    // otherwise hold the others up while it reads the job's runs.
    constexpr int kLooked = 4;
    std::shared_ptr<SJob> jobs[kLooked];
    int nJobs = 0;
    {
        std::shared_lock lock(m_lock);
        for (const auto& p : m_jobs)
            if (nSlot < p->nSlots && nJobs < kLooked) jobs[nJobs++] = p;
    }
    for (int i = 0; i < nJobs; ++i) {
        SJob& job = *jobs[i];
        SJob::SSlot& slot = job.slots[static_cast<size_t>(nSlot)];
        // Its own run first: one line to read, where all the runs would be
        // as many.
        const bool bWanted = SJob::Left(slot.nSpan.load(std::memory_order_relaxed)) > 0 || job.HasTasksLeft();
        if (bWanted && !slot.bJoined.exchange(true, std::memory_order_relaxed)) return std::move(jobs[i]);
    }
    return nullptr;
}

void CThreadPool::WorkerMain(int nWorker) {
    SWorker& me = m_workers[static_cast<size_t>(nWorker)];
    for (;;) {
        // Read before looking for work: a job posted after the look changes
        // it, so the sleep below cannot miss one.
        const std::uint32_t nSeen = m_nGeneration.load(std::memory_order_seq_cst);
        if (m_bStop.load(std::memory_order_relaxed)) return;
        int nSlot = 0;
        if (std::shared_ptr<SJob> pJob = TakeJob(nWorker, nSlot)) {
            // Those of its part of the tree that slept through the job's
            // start wake now.
            WakeChildren(nWorker + 1, pJob->nSlots - 1);
            pJob->CountDone(pJob->RunTasks(nSlot));
            continue;
        }
        auto changed = [&] { return m_nGeneration.load(std::memory_order_relaxed) != nSeen; };
        if (SpinUntil(changed)) continue;
        const std::uint32_t nSignal = me.nSignal.load(std::memory_order_seq_cst);
        me.bSleeping.store(true, std::memory_order_seq_cst);
        m_nSleeping.fetch_add(1, std::memory_order_seq_cst);
        // A job posted after nSeen was read has changed the generation
        // before its poster looks whether this worker sleeps.
        if (m_nGeneration.load(std::memory_order_seq_cst) == nSeen)
            me.nSignal.wait(nSignal, std::memory_order_seq_cst);
        me.bSleeping.store(false, std::memory_order_seq_cst);
        m_nSleeping.fetch_sub(1, std::memory_order_seq_cst);
        // The wake-up goes on down the tree.
        WakeChildren(nWorker + 1, m_nWanted.load(std::memory_order_relaxed));
    }
}
