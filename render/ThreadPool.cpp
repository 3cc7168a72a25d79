#include "ThreadPool.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>

struct CThreadPool::SJob {
    const std::function<void(int)>* pTask = nullptr;
    int nTasks = 0;
    int nParallel = 0; // workers allowed besides the caller
    std::atomic<int> nNext{0};
    std::atomic<int> nWorkers{0};
    int nDone = 0; // under m_mutexDone
    std::mutex m_mutexDone;
    std::condition_variable m_cvDone;
};

CThreadPool::CThreadPool(int nThreads) {
    if (nThreads <= 0) nThreads = CoreCount() - 1;
    for (int i = 0; i < nThreads; ++i)
        m_threads.emplace_back([this] { WorkerMain(); });
}

CThreadPool::~CThreadPool() {
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    m_cvWork.notify_all();
    for (std::thread& t : m_threads)
        t.join();
}

CThreadPool& CThreadPool::Shared() {
    static CThreadPool s_pool;
    return s_pool;
}

int CThreadPool::CoreCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 256u));
}

int CThreadPool::IdleCoreCount() {
    const int nCores = CoreCount();
    double adLoad[1] = {0.0};
    if (getloadavg(adLoad, 1) != 1 || !(adLoad[0] >= 0.0)) return nCores;
    const double dIdle = static_cast<double>(nCores) - adLoad[0];
    return dIdle < 1.0 ? 1 : std::min(nCores, static_cast<int>(std::lround(dIdle)));
}

bool CThreadPool::TakeTask(SJob& job, int& nTask) {
    nTask = job.nNext.fetch_add(1, std::memory_order_relaxed);
    return nTask < job.nTasks;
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
    const int nHelpers = std::min({nParallel - 1, pJob->nTasks, GetThreadCount()});
    pJob->nParallel = nHelpers;
    if (nHelpers <= 0) return pJob; // the caller does it all in Finish
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(pJob);
    }
    for (int i = 0; i < nHelpers; ++i)
        m_cvWork.notify_one();
    return pJob;
}

void CThreadPool::Finish(const std::shared_ptr<SJob>& pJob) {
    if (!pJob) return;
    int nTask, nMine = 0;
    while (TakeTask(*pJob, nTask)) {
        (*pJob->pTask)(nTask);
        ++nMine;
    }
    if (pJob->nParallel <= 0) return;
    {
        // No worker takes a task of this job any more; those still running
        // one count it when they finish.
        std::unique_lock lock(pJob->m_mutexDone);
        pJob->nDone += nMine;
        pJob->m_cvDone.wait(lock, [&] { return pJob->nDone >= pJob->nTasks; });
    }
    std::lock_guard lock(m_mutex);
    m_jobs.erase(std::remove(m_jobs.begin(), m_jobs.end(), pJob), m_jobs.end());
}

void CThreadPool::WorkerMain() {
    for (;;) {
        std::shared_ptr<SJob> pJob;
        {
            std::unique_lock lock(m_mutex);
            m_cvWork.wait(lock, [&] {
                if (m_bStop) return true;
                for (const auto& p : m_jobs)
                    if (p->nNext.load(std::memory_order_relaxed) < p->nTasks &&
                        p->nWorkers.load(std::memory_order_relaxed) < p->nParallel)
                        return true;
                return false;
            });
            if (m_bStop) return;
            for (const auto& p : m_jobs) {
                if (p->nNext.load(std::memory_order_relaxed) < p->nTasks &&
                    p->nWorkers.load(std::memory_order_relaxed) < p->nParallel) {
                    pJob = p;
                    break;
                }
            }
            if (!pJob) continue;
            pJob->nWorkers.fetch_add(1, std::memory_order_relaxed);
        }
        int nTask, nMine = 0;
        while (TakeTask(*pJob, nTask)) {
            (*pJob->pTask)(nTask);
            ++nMine;
        }
        pJob->nWorkers.fetch_sub(1, std::memory_order_relaxed);
        if (nMine > 0) {
            std::lock_guard lock(pJob->m_mutexDone);
            pJob->nDone += nMine;
            if (pJob->nDone >= pJob->nTasks) pJob->m_cvDone.notify_all();
        }
    }
}
