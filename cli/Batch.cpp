#include "Batch.h"

#include "Naming.h"
#include "Options.h"
#include "OutputWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <latch>
#include <malloc.h>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

int DefaultWorkerCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n ? static_cast<int>(n) : 1;
}

bool ParseWorkerCount(const char* psz, int& nWorkers) {
    return psz && ParseWholeNumber(std::string(psz), 1, 1024, nWorkers);
}

bool MakeBatchItems(const std::string& strDir, const std::vector<std::string>& inputs,
                    std::vector<SBatchItem>& items, std::string& strWhy) {
    std::map<std::string, int> stemCount;
    for (const std::string& strIn : inputs)
        ++stemCount[StemOf(FileNameOf(strIn))];
    std::string strPrefix = strDir.empty() ? std::string(".") : strDir;
    if (strPrefix.back() != '/') strPrefix += '/';
    std::map<std::string, const std::string*> used;
    items.clear();
    for (const std::string& strIn : inputs) {
        const std::string strName = FileNameOf(strIn);
        const std::string strStem = StemOf(strName);
        const std::string strOut = stemCount[strStem] > 1 ? strName : strStem;
        auto [it, bNew] = used.emplace(strOut, &strIn);
        if (!bNew) {
            strWhy = "'" + *it->second + "' and '" + strIn + "' would write the same output '";
            strWhy += strPrefix + strOut + ".*'";
            return false;
        }
        items.push_back({strIn, strPrefix + strOut});
    }
    return true;
}

bool PrepareOutputDir(const std::string& strDir, std::string& strWhy) {
    std::error_code ec;
    const std::filesystem::path dir(strDir);
    if (std::filesystem::is_directory(dir, ec)) return true;
    if (std::filesystem::exists(dir, ec)) {
        strWhy = "'" + strDir + "' is not a directory";
        return false;
    }
    if (!std::filesystem::create_directories(dir, ec) && ec) {
        strWhy = "cannot create '" + strDir + "': " + ec.message();
        return false;
    }
    return true;
}

std::string DescribeOpenFailure(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0) return std::string("cannot open it: ") + std::strerror(errno);
    if (!S_ISREG(st.st_mode)) return "cannot open it: not a regular file";
    if (::access(strPath.c_str(), R_OK) != 0) return std::string("cannot open it: ") + std::strerror(errno);
    return "cannot open it";
}

namespace {

// The heap tuning below speaks to glibc's malloc. Under AddressSanitizer
// (or any allocator that replaces it) glibc's heap is never set up, and
// malloc_trim then reads through its empty arena, so the tuning is skipped.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeap = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif
#else
constexpr bool kGlibcHeap = true;
#endif

// A thread's own heap (glibc gives each thread of a batch one) is made by
// its first allocation: a mapping, an unmapping and a change of protection,
// each holding the process's memory map lock for writing, which the page
// faults of every other thread then wait for (several milliseconds at a time
// when the holder is itself kept waiting). Each batch thread makes its heap
// before any file is drawn.
void MakeThreadHeap() {
    if (!kGlibcHeap) return;
    void* volatile p = std::malloc(1);
    std::free(p);
}

struct SOutcome {
    bool bOk = false;
    std::string strError;
};

// Everything the workers print goes through here, so a log line never cuts
// into the progress line or another worker's line.
class CBatchReporter {
public:
    CBatchReporter(const char* pszCommand, size_t nTotal)
        : m_pszCommand(pszCommand), m_nTotal(nTotal), m_bTerminal(::isatty(STDERR_FILENO) == 1) {}

    void Finished(const SBatchItem& item, const std::string& strLog) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_nDone;
        if (!strLog.empty()) {
            ClearProgress();
            size_t nStart = 0;
            while (nStart < strLog.size()) {
                size_t nEnd = strLog.find('\n', nStart);
                if (nEnd == std::string::npos) nEnd = strLog.size();
                std::fprintf(stderr, "%s: %s: %.*s\n", m_pszCommand, item.strInput.c_str(),
                             static_cast<int>(nEnd - nStart), strLog.c_str() + nStart);
                nStart = nEnd + 1;
            }
        }
        if (m_bTerminal) {
            std::fprintf(stderr, "\r\033[K[%zu/%zu] %s", m_nDone, m_nTotal, item.strInput.c_str());
            m_bProgressShown = true;
        }
        std::fflush(stderr);
    }

    // Ends the progress line so that what follows starts on a line of its own.
    void Close() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_bProgressShown) std::fputc('\n', stderr);
        m_bProgressShown = false;
        std::fflush(stderr);
    }

private:
    void ClearProgress() {
        if (m_bProgressShown) std::fputs("\r\033[K", stderr);
        m_bProgressShown = false;
    }

    std::mutex m_mutex;
    const char* m_pszCommand;
    size_t m_nTotal;
    size_t m_nDone = 0;
    bool m_bTerminal;
    bool m_bProgressShown = false;
};

// One file's outputs on their way to their names, with the outcome of its
// work so far.
struct SCommitUnit {
    size_t nItem = 0;
    std::vector<std::unique_ptr<COutputFile>> files;
    std::string strLog;
};

// What a worker's Commit calls hand over: kept with the file's other
// outputs (a GeoTIFF's side files before the file itself) until its work
// is done.
class CWorkerHandoff : public CCommitHandoff {
public:
    void TakeCommit(std::unique_ptr<COutputFile> pFile) override { m_files.push_back(std::move(pFile)); }
    std::vector<std::unique_ptr<COutputFile>> m_files;
};

// The threads that make the finished files durable and give them their
// names, while the workers go on drawing. A file's outputs stay together
// and in their order: all are flushed to the disk first, then renamed one
// by one, so that a failure leaves every earlier target as it was, as a
// commit on the worker's own thread would. Several commits wait for the
// disk at once instead of one after another (a journalling file system
// takes their fsyncs into one commit). The queue is bounded: a worker waits
// for room rather than keeping any number of open temporaries.
class CBatchCommitter {
public:
    CBatchCommitter(size_t nMaxQueued, std::vector<SOutcome>& outcomes, const std::vector<SBatchItem>& items,
                    CBatchReporter& reporter)
        : m_nMaxQueued(nMaxQueued), m_outcomes(outcomes), m_items(items), m_reporter(reporter) {}

    // Until then submitted units only queue up. Each thread counts pReady
    // down once its heap is made.
    void Start(size_t nThreads, std::latch* pReady) {
        m_threads.reserve(nThreads);
        for (size_t t = 0; t < nThreads; ++t)
            m_threads.emplace_back([this, pReady] {
                MakeThreadHeap();
                if (pReady) pReady->count_down();
                Run();
            });
    }
    ~CBatchCommitter() { Close(); }
    CBatchCommitter(const CBatchCommitter&) = delete;
    CBatchCommitter& operator=(const CBatchCommitter&) = delete;

    void Submit(SCommitUnit unit) {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_room.wait(lock, [this] { return m_queue.size() < m_nMaxQueued; });
        m_queue.push_back(std::move(unit));
        m_ready.notify_one();
    }

    // Commits what is queued and waits for the threads.
    void Close() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bClosing = true;
        }
        m_ready.notify_all();
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    void Run() {
        for (;;) {
            SCommitUnit unit;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_ready.wait(lock, [this] { return m_bClosing || !m_queue.empty(); });
                if (m_queue.empty()) return;
                unit = std::move(m_queue.front());
                m_queue.pop_front();
            }
            m_room.notify_one();
            try {
                Commit(unit);
            } catch (const std::bad_alloc&) {
                // The files not yet renamed are abandoned with the unit.
                unit.files.clear();
                m_outcomes[unit.nItem].bOk = false;
                m_outcomes[unit.nItem].strError = "out of memory";
                m_reporter.Finished(m_items[unit.nItem], std::string());
            }
        }
    }

    void Commit(SCommitUnit& unit) {
        SOutcome& out = m_outcomes[unit.nItem];
        std::string strError;
        for (auto& pFile : unit.files) {
            if (!pFile->Finish()) {
                strError = pFile->GetError();
                break;
            }
        }
        for (size_t i = 0; strError.empty() && i < unit.files.size(); ++i) {
            if (!unit.files[i]->Commit()) strError = unit.files[i]->GetError();
        }
        // Whatever did not get its name is abandoned with the unit.
        unit.files.clear();
        if (!strError.empty() && out.bOk) {
            out.bOk = false;
            out.strError = strError;
        }
        m_reporter.Finished(m_items[unit.nItem], unit.strLog);
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<SCommitUnit> m_queue;
    bool m_bClosing = false;
    const size_t m_nMaxQueued;
    std::vector<SOutcome>& m_outcomes;
    const std::vector<SBatchItem>& m_items;
    CBatchReporter& m_reporter;
    std::vector<std::thread> m_threads;
};

} // namespace

int RunBatch(const char* pszCommand, const std::vector<SBatchItem>& items, int nWorkers,
             const BatchWork& work) {
    const size_t nItems = items.size();
    std::vector<SOutcome> outcomes(nItems);
    CBatchReporter reporter(pszCommand, nItems);
    std::atomic<size_t> nNext{0};

    size_t nThreads = nWorkers < 1 ? 1 : static_cast<size_t>(nWorkers);
    if (nThreads > nItems) nThreads = nItems;

    // Every worker draws file after file with buffers of much the same
    // sizes: they stay in its heap for the next file instead of going back
    // to the system after each one, to be faulted in and zeroed again (and
    // an unmap in a process of many threads interrupts every core running
    // one of them). Pictures larger than the threshold still get memory of
    // their own and give it back.
    //
    // A thread's heap grows by as much as each allocation lacks, a change of
    // protection under the memory map lock every time: about a dozen during
    // a worker's first file, which kept the other workers' page faults
    // waiting. The pad makes each heap 16 MB large at once (pages not touched
    // cost nothing), enough for the files of usual sizes.
    if (kGlibcHeap) {
        mallopt(M_MMAP_THRESHOLD, 32 << 20);
        mallopt(M_TRIM_THRESHOLD, 1 << 30);
        mallopt(M_TOP_PAD, 16 << 20);
    }

    // A commit mostly waits for the disk, a few milliseconds, about as long
    // as a worker takes to draw a file: with fewer committers than that the
    // renames fall behind and pile up at the end.
    const size_t nCommitters = nThreads < 8 ? nThreads : 8;
    CBatchCommitter committer(2 * (nThreads + nCommitters), outcomes, items, reporter);

    // The largest inputs go first: a file that takes long, started last,
    // would keep one core busy while all the others wait for it. Equal sizes
    // keep the order given.
    std::vector<size_t> order(nItems);
    {
        std::vector<std::pair<off_t, size_t>> sized(nItems);
        for (size_t i = 0; i < nItems; ++i) {
            struct stat st {};
            sized[i] = {::stat(items[i].strInput.c_str(), &st) == 0 ? st.st_size : 0, i};
        }
        std::stable_sort(sized.begin(), sized.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        for (size_t i = 0; i < nItems; ++i)
            order[i] = sized[i].second;
    }

    // The workers start drawing together, once every thread of the batch
    // exists and has its heap: a thread's stack and heap are mappings, made
    // under the memory map lock that the drawing threads' page faults need.
    std::latch ready(static_cast<std::ptrdiff_t>(nThreads > 1 ? nThreads + nCommitters + 1 : 0));

    // Workers take the next file as soon as they are free, so a slow file
    // never holds up the others.
    auto worker = [&]() {
        for (;;) {
            const size_t nTaken = nNext.fetch_add(1);
            if (nTaken >= nItems) {
                // A lone worker gives back what its heap kept before the
                // process exits. Among several this is not done: the trim
                // threshold is one for the whole process and malloc_trim
                // goes through every thread's heap, so the first worker to
                // finish would have every free of the others still drawing
                // give pages back, each an unmap that stops every core
                // running one of the batch's threads (a quarter of the
                // batch's processor time went into those interruptions);
                // the exit frees it all at once without them. malloc_trim
                // leaves the top of a heap alone; a free that reaches the top
                // under a low threshold gives it back.
                if (kGlibcHeap && nThreads <= 1) {
                    mallopt(M_TRIM_THRESHOLD, 128 << 10);
                    std::free(std::malloc(256 << 10));
                    malloc_trim(0);
                }
                return;
            }
            const size_t i = order[nTaken];
            SCommitUnit unit;
            unit.nItem = i;
            SOutcome& out = outcomes[i];
            CWorkerHandoff handoff;
            try {
                const CScopedCommitHandoff scope(&handoff);
                out.bOk = work(items[i], out.strError, unit.strLog);
            } catch (const std::bad_alloc&) {
                out.bOk = false;
                out.strError = "out of memory";
            } catch (const std::exception& e) {
                out.bOk = false;
                out.strError = e.what();
            }
            if (!out.bOk && out.strError.empty()) out.strError = "failed";
            if (handoff.m_files.empty()) {
                reporter.Finished(items[i], unit.strLog);
            } else {
                // Outputs handed over before a later failure get their names
                // all the same, as they would have had by then.
                unit.files = std::move(handoff.m_files);
                committer.Submit(std::move(unit));
            }
        }
    };

    if (nThreads <= 1) {
        committer.Start(nCommitters, nullptr);
        worker();
    } else {
        std::vector<std::thread> threads;
        threads.reserve(nThreads);
        for (size_t t = 0; t < nThreads; ++t)
            threads.emplace_back([&] {
                MakeThreadHeap();
                ready.arrive_and_wait();
                worker();
            });
        committer.Start(nCommitters, &ready);
        ready.count_down();
        for (std::thread& t : threads)
            t.join();
    }
    committer.Close();
    reporter.Close();

    size_t nFailed = 0;
    for (const SOutcome& out : outcomes)
        nFailed += out.bOk ? 0 : 1;
    if (nFailed == 0) return 0;
    std::fprintf(stderr, "%zu of %zu files failed:\n", nFailed, nItems);
    for (size_t i = 0; i < nItems; ++i) {
        if (!outcomes[i].bOk)
            std::fprintf(stderr, "  %s: %s\n", items[i].strInput.c_str(), outcomes[i].strError.c_str());
    }
    return 2;
}
