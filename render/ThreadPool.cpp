#include "ThreadPool.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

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
    int nParallel = 0; // workers allowed besides the caller
    std::atomic<int> nNext{0};
    std::atomic<int> nWorkers{0};
    std::atomic<int> nDone{0};

    bool WantsWorker() const {
        return nNext.load(std::memory_order_relaxed) < nTasks &&
               nWorkers.load(std::memory_order_relaxed) < nParallel;
    }
    // Runs tasks until none is left; returns how many this thread ran.
    int RunTasks() {
        int nMine = 0;
        for (;;) {
            const int nTask = nNext.fetch_add(1, std::memory_order_relaxed);
            if (nTask >= nTasks) return nMine;
            (*pTask)(nTask);
            ++nMine;
        }
    }
    void CountDone(int nMine) {
        if (nMine > 0 && nDone.fetch_add(nMine, std::memory_order_acq_rel) + nMine >= nTasks)
            nDone.notify_all();
    }
};

CThreadPool::CThreadPool(int nThreads) : m_nCores(CoreCount()) {
    if (nThreads <= 0) nThreads = CoreCount() - 1;
    for (int i = 0; i < nThreads; ++i)
        m_threads.emplace_back([this] { WorkerMain(); });
}

CThreadPool::~CThreadPool() {
    m_bStop = true;
    Signal();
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

void CThreadPool::Signal() {
    m_nGeneration.fetch_add(1, std::memory_order_seq_cst);
    if (m_nSleeping.load(std::memory_order_seq_cst) > 0) m_nGeneration.notify_all();
}

void CThreadPool::WakeUp() {
    if (!m_threads.empty()) Signal();
}

void CThreadPool::Run(int nTasks, int nParallel, const std::function<void(int)>& fTask) {
    Finish(Start(nTasks, nParallel, fTask));
}

std::shared_ptr<CThreadPool::SJob> CThreadPool::Start(int nTasks, int nParallel,
                                                      const std::function<void(int)>& fTask) {
    auto pJob = std::make_shared<SJob>();
    pJob->pTask = &fTask;
    pJob->nTasks = std::max(nTasks, 0);
    if (nParallel <= 0) nParallel = pJob->nTasks;
    const int nHelpers = std::min({nParallel - 1, pJob->nTasks - 1, GetThreadCount()});
    pJob->nParallel = nHelpers;
    if (nHelpers <= 0) return pJob; // the caller does it all in Finish
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(pJob);
    }
    Signal();
    return pJob;
}

void CThreadPool::Finish(const std::shared_ptr<SJob>& pJob) {
    if (!pJob) return;
    pJob->CountDone(pJob->RunTasks());
    if (pJob->nParallel <= 0) return;
    // No thread takes a task of this job any more; those still running one
    // count it when they finish.
    auto done = [&] { return pJob->nDone.load(std::memory_order_acquire) >= pJob->nTasks; };
    if (!SpinUntil(done)) {
        for (int n = pJob->nDone.load(std::memory_order_acquire); n < pJob->nTasks;
             n = pJob->nDone.load(std::memory_order_acquire))
            pJob->nDone.wait(n, std::memory_order_acquire);
    }
    std::lock_guard lock(m_mutex);
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), pJob), m_jobs.end());
}

std::shared_ptr<CThreadPool::SJob> CThreadPool::TakeJob() {
    std::lock_guard lock(m_mutex);
    for (const auto& p : m_jobs) {
        if (p->WantsWorker()) {
            p->nWorkers.fetch_add(1, std::memory_order_relaxed);
            return p;
        }
    }
    return nullptr;
}

void CThreadPool::WorkerMain() {
    for (;;) {
        // Read before looking for work: a job posted after the look changes
        // it, so the wait below cannot miss one.
        const std::uint32_t nSeen = m_nGeneration.load(std::memory_order_seq_cst);
        if (m_bStop.load(std::memory_order_relaxed)) return;
        if (std::shared_ptr<SJob> pJob = TakeJob()) {
            const int nMine = pJob->RunTasks();
            pJob->nWorkers.fetch_sub(1, std::memory_order_relaxed);
            pJob->CountDone(nMine);
            continue;
        }
        auto changed = [&] { return m_nGeneration.load(std::memory_order_relaxed) != nSeen; };
        if (SpinUntil(changed)) continue;
        m_nSleeping.fetch_add(1, std::memory_order_seq_cst);
        m_nGeneration.wait(nSeen, std::memory_order_seq_cst);
        m_nSleeping.fetch_sub(1, std::memory_order_seq_cst);
    }
}
