// The thread pool the banded paints run on: every task of a job runs
// exactly once, on at most the threads the job allows, whoever takes it and
// however many callers share the pool; sleeping workers all wake for a job.
#include "ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// A job's tasks, each counted as it runs, and the most threads that ran
// them at once.
struct STally {
    explicit STally(int nTasks) : runs(static_cast<size_t>(nTasks)) {}
    std::vector<std::atomic<int>> runs;
    std::atomic<int> nBusy{0}, nMostBusy{0};

    std::function<void(int)> Task() {
        return [this](int i) {
            const int nBusyNow = nBusy.fetch_add(1) + 1;
            int nMost = nMostBusy.load();
            while (nBusyNow > nMost && !nMostBusy.compare_exchange_weak(nMost, nBusyNow)) {
            }
            // Long enough that other threads come for tasks meanwhile.
            std::this_thread::sleep_for(std::chrono::microseconds(50));
            runs[static_cast<size_t>(i)].fetch_add(1);
            nBusy.fetch_sub(1);
        };
    }
    void ExpectEachOnce(const std::string& strWhat) const {
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].load(), 1) << strWhat << ": task " << i;
    }
};

TEST(ThreadPool, EveryTaskRunsOnceOnAtMostTheThreadsAllowed) {
    const struct {
        int nWorkers, nTasks, nParallel;
    } cases[] = {
        {1, 5, 0},   // one worker and the caller
        {3, 0, 0},   // nothing to do
        {3, 1, 0},   // one task: the caller's
        {7, 3, 0},   // fewer tasks than threads
        {7, 8, 8},   // a task a thread
        {7, 45, 0},  // runs of several tasks, uneven
        {7, 45, 3},  // fewer threads than the pool has
        {2, 100, 0}, // more threads asked than the pool has
        {7, 13, 1},  // one thread: the caller alone
    };
    for (const auto& c : cases) {
        CThreadPool pool(c.nWorkers);
        const std::string strCase = std::to_string(c.nWorkers) + " workers, " + std::to_string(c.nTasks) +
                                    " tasks, " + std::to_string(c.nParallel) + " at a time";
        for (int nRound = 0; nRound < 3; ++nRound) {
            STally tally(c.nTasks);
            const std::function<void(int)> fTask = tally.Task();
            if (nRound == 1) {
                // Start, the caller's own work, Finish.
                const auto pJob = pool.Start(c.nTasks, c.nParallel, fTask);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                pool.Finish(pJob);
            } else {
                pool.Run(c.nTasks, c.nParallel, fTask);
            }
            tally.ExpectEachOnce(strCase);
            const int nAllowed = std::min(c.nParallel > 0 ? c.nParallel : c.nTasks, c.nWorkers + 1);
            EXPECT_LE(tally.nMostBusy.load(), std::max(nAllowed, 1)) << strCase;
        }
    }
}

TEST(ThreadPool, CallersSharingThePoolEachGetAllTheirTasksDone) {
    CThreadPool pool(6);
    constexpr int kCallers = 4, kJobs = 30;
    std::vector<std::thread> callers;
    std::atomic<int> nWrong{0};
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&pool, &nWrong, t] {
            for (int j = 0; j < kJobs; ++j) {
                const int nTasks = 1 + (t * 7 + j * 5) % 40;
                std::vector<std::atomic<int>> runs(static_cast<size_t>(nTasks));
                const std::function<void(int)> fTask = [&runs](int i) {
                    runs[static_cast<size_t>(i)].fetch_add(1);
                };
                pool.Run(nTasks, j % 3 == 0 ? 0 : 2 + j % 5, fTask);
                for (const auto& n : runs)
                    if (n.load() != 1) nWrong.fetch_add(1);
            }
        });
    }
    for (std::thread& t : callers)
        t.join();
    EXPECT_EQ(nWrong.load(), 0);
}

// Tasks that each wait until all of them run at once finish only when every
// worker the job may use came: after the workers fell asleep, every one of
// them must be woken, whether the job wakes them or a wake-up ahead of it.
TEST(ThreadPool, SleepingWorkersAllWakeForAJob) {
    constexpr int kWorkers = 7;
    CThreadPool pool(kWorkers);
    for (int nRound = 0; nRound < 6; ++nRound) {
        // Longer than any worker watches for work before it sleeps.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (nRound % 2 == 1) pool.WakeUp(kWorkers + 1);
        std::atomic<int> nArrived{0}, nMet{0};
        const std::function<void(int)> fTask = [&](int) {
            nArrived.fetch_add(1);
            // A guard against a hang, not a measure of speed.
            const auto tGiveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
            while (nArrived.load() < kWorkers + 1 && std::chrono::steady_clock::now() < tGiveUp)
                std::this_thread::yield();
            if (nArrived.load() >= kWorkers + 1) nMet.fetch_add(1);
        };
        pool.Run(kWorkers + 1, 0, fTask);
        EXPECT_EQ(nMet.load(), kWorkers + 1) << "round " << nRound;
    }
}

} // namespace
