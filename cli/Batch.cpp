#include "Batch.h"

#include "Naming.h"
#include "Options.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

} // namespace

int RunBatch(const char* pszCommand, const std::vector<SBatchItem>& items, int nWorkers,
             const BatchWork& work) {
    const size_t nItems = items.size();
    std::vector<SOutcome> outcomes(nItems);
    CBatchReporter reporter(pszCommand, nItems);
    std::atomic<size_t> nNext{0};

    // Workers take the next file as soon as they are free, so a slow file
    // never holds up the others.
    auto worker = [&]() {
        for (;;) {
            const size_t i = nNext.fetch_add(1);
            if (i >= nItems) return;
            std::string strLog;
            SOutcome& out = outcomes[i];
            try {
                out.bOk = work(items[i], out.strError, strLog);
            } catch (const std::bad_alloc&) {
                out.bOk = false;
                out.strError = "out of memory";
            } catch (const std::exception& e) {
                out.bOk = false;
                out.strError = e.what();
            }
            if (!out.bOk && out.strError.empty()) out.strError = "failed";
            reporter.Finished(items[i], strLog);
        }
    };

    size_t nThreads = nWorkers < 1 ? 1 : static_cast<size_t>(nWorkers);
    if (nThreads > nItems) nThreads = nItems;
    if (nThreads <= 1) {
        worker();
    } else {
        std::vector<std::thread> threads;
        threads.reserve(nThreads);
        for (size_t t = 0; t < nThreads; ++t)
            threads.emplace_back(worker);
        for (std::thread& t : threads)
            t.join();
    }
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
