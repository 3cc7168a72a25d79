// ZIP files of DEM meshes, read in memory, and the merge of meshes into one
// grid.
#include "DemFile.h"
#include "TaskPool.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <dlfcn.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>

namespace {

bool EndsWithNoCase(const std::string& str, const char* pszEnd) {
    const size_t n = std::strlen(pszEnd);
    if (str.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = str[str.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != pszEnd[i]) return false;
    }
    return true;
}

// libzip, opened the first time an archive is read rather than linked: it
// pulls in libcrypto, and loading the two costs more than a whole run of
// most commands that never see a ZIP. The header gives the types; each
// function is looked up by its own name, the same symbols a link would bind.
struct SZipApi {
    decltype(&::zip_error_init) error_init;
    decltype(&::zip_source_buffer_create) source_buffer_create;
    decltype(&::zip_open_from_source) open_from_source;
    decltype(&::zip_source_free) source_free;
    decltype(&::zip_error_strerror) error_strerror;
    decltype(&::zip_error_fini) error_fini;
    decltype(&::zip_discard) discard;
    decltype(&::zip_fopen_index) fopen_index;
    decltype(&::zip_strerror) strerror;
    decltype(&::zip_fread) fread;
    decltype(&::zip_fclose) fclose;
    decltype(&::zip_file_get_error) file_get_error;
    decltype(&::zip_get_num_entries) get_num_entries;
    decltype(&::zip_stat_init) stat_init;
    decltype(&::zip_stat_index) stat_index;
};

const SZipApi* g_pZipApi = nullptr;

// Loads libzip once; null, with the reason, when it cannot be loaded.
const SZipApi* LoadZipApi(std::string& strWhy) {
    static std::once_flag s_once;
    static SZipApi s_api;
    static std::string s_strWhy;
    std::call_once(s_once, [] {
        void* pLibrary = ::dlopen(TESK_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (!pLibrary) {
            const char* pszError = ::dlerror();
            s_strWhy = std::string(TESK_LIBZIP_SONAME " cannot be loaded") + (pszError ? ": " : "") +
                       (pszError ? pszError : "");
            return;
        }
        bool bAll = true;
        auto bind = [pLibrary, &bAll](auto& pfn, const char* pszName) {
            pfn = reinterpret_cast<std::remove_reference_t<decltype(pfn)>>(::dlsym(pLibrary, pszName));
            if (!pfn) {
                bAll = false;
                if (s_strWhy.empty()) s_strWhy = std::string(TESK_LIBZIP_SONAME " lacks ") + pszName;
            }
        };
        bind(s_api.error_init, "zip_error_init");
        bind(s_api.source_buffer_create, "zip_source_buffer_create");
        bind(s_api.open_from_source, "zip_open_from_source");
        bind(s_api.source_free, "zip_source_free");
        bind(s_api.error_strerror, "zip_error_strerror");
        bind(s_api.error_fini, "zip_error_fini");
        bind(s_api.discard, "zip_discard");
        bind(s_api.fopen_index, "zip_fopen_index");
        bind(s_api.strerror, "zip_strerror");
        bind(s_api.fread, "zip_fread");
        bind(s_api.fclose, "zip_fclose");
        bind(s_api.file_get_error, "zip_file_get_error");
        bind(s_api.get_num_entries, "zip_get_num_entries");
        bind(s_api.stat_init, "zip_stat_init");
        bind(s_api.stat_index, "zip_stat_index");
        if (bAll) g_pZipApi = &s_api;
    });
    if (!g_pZipApi) strWhy = s_strWhy;
    return g_pZipApi;
}

// The functions, once LoadZipApi has succeeded (an open archive handle
// says it has).
const SZipApi& Zip() {
    return *g_pZipApi;
}

// A lock held for microseconds by threads that are all busy on this one job.
class CSpinLock {
public:
    void lock() {
        // The hold is a copy of one entry's compressed bytes, microseconds:
        // waiting awake costs less than a sleep and a wake-up on a futex.
        for (int nTries = 0; m_bHeld.exchange(true, std::memory_order_acquire); ++nTries)
            while (m_bHeld.load(std::memory_order_relaxed))
                if (++nTries > 64) std::this_thread::yield();
    }
    void unlock() { m_bHeld.store(false, std::memory_order_release); }

private:
    std::atomic<bool> m_bHeld{false};
};

// The one archive handle over the bytes. A libzip handle is not to be used
// by two threads at once, and opening one per thread is no way out: libzip
// converts every entry's DOS time through mktime, which takes the C
// library's time zone lock and looks at the zone file each time, so the
// openings queue behind one another. Threads take turns on this handle for
// the short copy of an entry's compressed bytes and inflate on their own.
class CZipReader {
public:
    CZipReader(const char* p, size_t n) {
        if (!LoadZipApi(m_strError)) return;
        zip_error_t err;
        Zip().error_init(&err);
        zip_source_t* pSource = Zip().source_buffer_create(p, n, 0, &err);
        if (pSource) {
            m_pZip = Zip().open_from_source(pSource, ZIP_RDONLY | ZIP_CHECKCONS, &err);
            if (!m_pZip) Zip().source_free(pSource);
        }
        if (!m_pZip) m_strError = Zip().error_strerror(&err);
        Zip().error_fini(&err);
    }
    ~CZipReader() {
        if (m_pZip) Zip().discard(m_pZip);
    }
    CZipReader(const CZipReader&) = delete;
    CZipReader& operator=(const CZipReader&) = delete;

    zip_t* Get() const { return m_pZip; }
    const std::string& GetError() const { return m_strError; }
    CSpinLock& GetLock() { return m_lock; }

private:
    zip_t* m_pZip = nullptr;
    std::string m_strError;
    CSpinLock m_lock;
};

// What one thread keeps from entry to entry: its inflater and buffers.
class CEntryReader {
public:
    explicit CEntryReader(CZipReader& zip) : m_zip(zip) {}
    ~CEntryReader() {
        if (m_pInflater) libdeflate_free_decompressor(m_pInflater);
    }
    CEntryReader(const CEntryReader&) = delete;
    CEntryReader& operator=(const CEntryReader&) = delete;

    // The whole entry, which must be exactly nSize bytes; false with a
    // message otherwise (a damaged entry, a size that lies, a bad checksum).
    // Deflated entries (all the agency's) are inflated by libdeflate in one
    // call from their raw bytes, some three times faster than the stream
    // libzip reads through zlib; the others go through libzip.
    bool ReadEntry(const zip_stat_t& st, size_t nSize, std::string& strData, std::string& strError) {
        if ((st.valid & ZIP_STAT_COMP_METHOD) && st.comp_method == ZIP_CM_DEFLATE &&
            (st.valid & ZIP_STAT_CRC))
            return InflateEntry(st, nSize, strData, strError);
        std::lock_guard<CSpinLock> hold(m_zip.GetLock());
        return ReadThroughLibzip(st.index, nSize, strData, strError);
    }

    // The first nRaw bytes of an entry's compressed data.
    bool CopyRaw(const zip_stat_t& st, size_t nRaw, std::string& strRaw, std::string& strError) {
        try {
            strRaw.resize(nRaw);
        } catch (const std::bad_alloc&) {
            strError = "out of memory";
            return false;
        }
        std::lock_guard<CSpinLock> hold(m_zip.GetLock());
        zip_t* pZip = m_zip.Get();
        zip_file_t* pFile = Zip().fopen_index(pZip, st.index, ZIP_FL_COMPRESSED);
        if (!pFile) {
            strError = Zip().strerror(pZip);
            return false;
        }
        size_t nDone = 0;
        while (nDone < nRaw) {
            const zip_int64_t nRead = Zip().fread(pFile, strRaw.data() + nDone, nRaw - nDone);
            if (nRead <= 0) break;
            nDone += static_cast<size_t>(nRead);
        }
        Zip().fclose(pFile);
        if (nDone != nRaw) {
            strError = "the entry's compressed data is cut short";
            return false;
        }
        return true;
    }

private:
    bool InflateEntry(const zip_stat_t& st, size_t nSize, std::string& strData, std::string& strError) {
        const size_t nRaw = static_cast<size_t>(st.comp_size);
        try {
            strData.resize(nSize);
        } catch (const std::bad_alloc&) {
            strError = "out of memory";
            return false;
        }
        if (!CopyRaw(st, nRaw, m_strRaw, strError)) return false;
        if (!m_pInflater) m_pInflater = libdeflate_alloc_decompressor();
        if (!m_pInflater) {
            strError = "out of memory";
            return false;
        }
        size_t nOut = 0;
        const libdeflate_result r =
            libdeflate_deflate_decompress(m_pInflater, m_strRaw.data(), nRaw, strData.data(), nSize, &nOut);
        if (r == LIBDEFLATE_INSUFFICIENT_SPACE) {
            strError = "the entry holds more than its stated size";
            return false;
        }
        if (r != LIBDEFLATE_SUCCESS) {
            strError = "Compression error: the deflated data is damaged";
            return false;
        }
        if (nOut != nSize) {
            strError = "the entry holds less than its stated size";
            return false;
        }
        if (libdeflate_crc32(0, strData.data(), nSize) != st.crc) {
            strError = "CRC error: the entry is damaged";
            return false;
        }
        return true;
    }

    // Under the handle's lock.
    bool ReadThroughLibzip(zip_uint64_t nIndex, size_t nSize, std::string& strData, std::string& strError) {
        zip_t* pZip = m_zip.Get();
        zip_file_t* pFile = Zip().fopen_index(pZip, nIndex, 0);
        if (!pFile) {
            strError = Zip().strerror(pZip);
            return false;
        }
        try {
            strData.resize(nSize);
        } catch (const std::bad_alloc&) {
            Zip().fclose(pFile);
            strError = "out of memory";
            return false;
        }
        size_t nDone = 0;
        while (nDone < nSize) {
            const zip_int64_t nRead = Zip().fread(pFile, strData.data() + nDone, nSize - nDone);
            if (nRead <= 0) break;
            nDone += static_cast<size_t>(nRead);
        }
        char c;
        const zip_int64_t nMore = nDone == nSize ? Zip().fread(pFile, &c, 1) : 0;
        const std::string strFileError = Zip().error_strerror(Zip().file_get_error(pFile));
        const bool bError = Zip().file_get_error(pFile)->zip_err != ZIP_ER_OK;
        const int nClose = Zip().fclose(pFile);
        if (nDone != nSize || nMore != 0 || bError || nClose != 0) {
            strError = bError        ? strFileError
                       : nMore > 0   ? "the entry holds more than its stated size"
                       : nClose != 0 ? Zip().strerror(pZip)
                                     : "the entry holds less than its stated size";
            return false;
        }
        return true;
    }

    CZipReader& m_zip;
    libdeflate_decompressor* m_pInflater = nullptr;
    std::string m_strRaw; // one entry's compressed bytes
};

struct SEntry {
    zip_stat_t st;
    std::string strName;
    size_t nSize;
};

// The entries to read, in name order, checked against the limits before any
// is inflated; nSkipped counts the files that are not XML.
SDemResult ListEntries(CZipReader& zip, size_t n, const SDemLimits& limits, std::vector<SEntry>& entries,
                       unsigned long long& nSkipped) {
    SDemResult res;
    if (!zip.Get()) {
        res.strError = "the ZIP archive cannot be read: " + zip.GetError();
        return res;
    }
    const zip_int64_t nEntries = Zip().get_num_entries(zip.Get(), 0);
    if (nEntries < 0 || nEntries > limits.nMaxEntries) {
        res.strError = "the ZIP archive has " + std::to_string(nEntries) + " entries, more than the " +
                       std::to_string(limits.nMaxEntries) + " a DEM archive may hold";
        return res;
    }
    unsigned long long nTotal = 0;
    nSkipped = 0;
    for (zip_int64_t i = 0; i < nEntries; ++i) {
        zip_stat_t st;
        Zip().stat_init(&st);
        if (Zip().stat_index(zip.Get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
            !(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE)) {
            res.strError = "entry " + std::to_string(i + 1) + " of the ZIP archive cannot be read";
            return res;
        }
        const std::string strName = st.name;
        if (EndsWithNoCase(strName, ".zip")) {
            res.strError =
                "the ZIP archive holds another archive, " + strName + "; nested archives are not opened";
            return res;
        }
        if (!strName.empty() && strName.back() == '/') continue; // a folder
        if (!EndsWithNoCase(strName, ".xml")) {
            ++nSkipped;
            continue;
        }
        if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) {
            res.strError = strName + " in the ZIP archive is encrypted";
            return res;
        }
        if (st.size > limits.nMaxEntryBytes) {
            res.strError = strName + " in the ZIP archive is " + std::to_string(st.size) +
                           " bytes, larger than any DEM mesh";
            return res;
        }
        if (st.size > 0 &&
            static_cast<double>(st.size) > limits.dMaxRatio * static_cast<double>(st.comp_size) + 4096) {
            res.strError = strName + " in the ZIP archive inflates " + std::to_string(st.comp_size) +
                           " bytes to " + std::to_string(st.size) + ", far more than any DEM does";
            return res;
        }
        nTotal += st.size;
        if (nTotal > limits.nMaxTotalBytes ||
            static_cast<double>(nTotal) > limits.dMaxRatio * static_cast<double>(n) + 65536) {
            res.strError = "the ZIP archive inflates to more than " +
                           std::to_string(std::min<unsigned long long>(limits.nMaxTotalBytes, nTotal)) +
                           " bytes, far more than its DEM meshes can be";
            return res;
        }
        entries.push_back({st, strName, static_cast<size_t>(st.size)});
    }
    std::sort(entries.begin(), entries.end(),
              [](const SEntry& a, const SEntry& b) { return a.strName < b.strName; });
    if (entries.empty()) {
        res.strError = "the ZIP archive holds no XML file";
        return res;
    }
    res.bOk = true;
    return res;
}

int ThreadsFor(const SDemLimits& limits, long long nMost) {
    const int nThreads =
        limits.nThreads > 0 ? limits.nThreads : static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp<int>(nThreads, 1, static_cast<int>(std::min<long long>(nMost, 64)));
}

// Runs work(t) for t in [0, nThreads), on the loaders' shared threads and
// this one.
template <class FWork> void RunOnThreads(int nThreads, FWork work) {
    if (nThreads <= 1) {
        work(0);
        return;
    }
    CTaskPool::Shared().Run(nThreads, work);
}

// One row of a mesh over the grid: its heights replace what is there, its
// no data leaves it. Returns the cells where a height met a height. Without
// branches: no data comes in patches that would defeat prediction.
long long PlaceRow(const double* __restrict pSrc, double* __restrict pDst, int nWidth) {
    long long nOverlap = 0;
    for (int x = 0; x < nWidth; ++x) {
        const double s = pSrc[x], d = pDst[x];
        const bool bHeight = s == s; // not NaN
        nOverlap += static_cast<long long>(bHeight & (d == d));
        pDst[x] = bHeight ? s : d;
    }
    return nOverlap;
}

std::string Seconds(double dDegrees) {
    char sz[32];
    std::snprintf(sz, sizeof sz, "%.4g\"", dDegrees * 3600.0);
    return sz;
}

// Where the meshes go in the merged grid.
struct SLayout {
    double dWest = 0, dSouth = 0, dEast = 0, dNorth = 0;
    long long nW = 0, nH = 0;
    std::vector<long long> cols, rows; // each mesh's north-west cell, rows from the north
};

// The merged grid's size and every mesh's place in it, from the meshes'
// envelopes and grid sizes only; false with the message when the meshes do
// not make one grid.
SDemResult LayOut(const std::vector<SDemMesh>& meshes, const SDemLimits& limits, SLayout& lay) {
    SDemResult res;
    auto name = [](const SDemMesh& m) { return m.strEntry.empty() ? "mesh " + m.strMesh : m.strEntry; };
    const SDemMesh& first = meshes.front();
    const double dx = (first.dEast - first.dWest) / first.nWidth;
    const double dy = (first.dNorth - first.dSouth) / first.nHeight;
    double dWest = first.dWest, dSouth = first.dSouth, dEast = first.dEast, dNorth = first.dNorth;
    for (const SDemMesh& m : meshes) {
        const double mx = (m.dEast - m.dWest) / m.nWidth, my = (m.dNorth - m.dSouth) / m.nHeight;
        // The same spacing when, across a whole mesh, the difference stays
        // below a hundredth of a cell (the corners are written rounded).
        if (std::fabs(mx - dx) * m.nWidth > 0.01 * dx || std::fabs(my - dy) * m.nHeight > 0.01 * dy) {
            res.strError = "the meshes have different resolutions: " + name(first) + " has cells of " +
                           Seconds(dx) + " x " + Seconds(dy) + ", " + name(m) + " of " + Seconds(mx) + " x " +
                           Seconds(my) + "; open each resolution on its own";
            return res;
        }
        if (m.strSrsName != first.strSrsName) {
            res.strError = "the meshes have different datums: " + name(first) + " is in '" +
                           first.strSrsName + "', " + name(m) + " in '" + m.strSrsName + "'";
            return res;
        }
        dWest = std::min(dWest, m.dWest);
        dSouth = std::min(dSouth, m.dSouth);
        dEast = std::max(dEast, m.dEast);
        dNorth = std::max(dNorth, m.dNorth);
    }
    // Every mesh on the lattice of the first, by its north-west corner.
    auto onLattice = [](double v, long long& n) {
        const double r = std::round(v);
        if (std::fabs(v - r) > 0.01 || !(std::fabs(r) < 1e9)) return false;
        n = static_cast<long long>(r);
        return true;
    };
    lay.cols.assign(meshes.size(), 0);
    lay.rows.assign(meshes.size(), 0);
    for (size_t i = 0; i < meshes.size(); ++i) {
        const SDemMesh& m = meshes[i];
        if (!onLattice((m.dWest - dWest) / dx, lay.cols[i]) ||
            !onLattice((dNorth - m.dNorth) / dy, lay.rows[i])) {
            res.strError = name(m) + " does not lie on the grid of " + name(first) + " (cells of " +
                           Seconds(dx) + " x " + Seconds(dy) + ")";
            return res;
        }
    }
    long long nW = 0, nH = 0;
    if (!onLattice((dEast - dWest) / dx, nW) || !onLattice((dNorth - dSouth) / dy, nH)) {
        res.strError = "the meshes do not lie on one grid of " + Seconds(dx) + " x " + Seconds(dy) + " cells";
        return res;
    }
    if (nW < 1 || nH < 1 || nW > limits.nMaxGridCells || nH > limits.nMaxGridCells ||
        nW * nH > limits.nMaxGridCells || nW > std::numeric_limits<int>::max() / 2 ||
        nH > std::numeric_limits<int>::max() / 2) {
        res.strError = "the meshes span " + std::to_string(nW) + " x " + std::to_string(nH) +
                       " cells, more than one document holds (at most " +
                       std::to_string(limits.nMaxGridCells) + ")";
        return res;
    }
    lay.dWest = dWest;
    lay.dSouth = dSouth;
    lay.dEast = dEast;
    lay.dNorth = dNorth;
    lay.nW = nW;
    lay.nH = nH;
    res.bOk = true;
    return res;
}

// The document's description of merged meshes, and the merge's warnings.
void Describe(const std::vector<SDemMesh>& meshes, const SLayout& lay, long long nOverlap, GeoBounds& bounds,
              SDemInfo& info, std::vector<std::string>& warnings) {
    const SDemMesh& first = meshes.front();
    long long nUnknown = 0;
    std::string strUnknown;
    std::map<std::string, int> types;
    info = SDemInfo();
    for (const SDemMesh& m : meshes) {
        nUnknown += m.nUnknownTypes;
        if (strUnknown.empty()) strUnknown = m.strUnknownType;
        if (types.emplace(m.strType, static_cast<int>(types.size())).second) {
            if (!info.strType.empty()) info.strType += " / ";
            info.strType += m.strType;
        }
        info.meshes.push_back(m.strMesh);
    }
    bounds.dSouth = lay.dSouth;
    bounds.dWest = lay.dWest;
    bounds.dNorth = lay.dNorth;
    bounds.dEast = lay.dEast;
    info.strSrsName = first.strSrsName;
    info.datum = DemDatumOf(first.strSrsName);
    info.dCellLon = (lay.dEast - lay.dWest) / static_cast<double>(lay.nW);
    info.dCellLat = (lay.dNorth - lay.dSouth) / static_cast<double>(lay.nH);
    if (info.datum.nEpsg == 0)
        warnings.push_back("DEM: unknown datum '" + first.strSrsName +
                           "': the heights are shown, but not tied to a coordinate system");
    if (nUnknown > 0)
        warnings.push_back("DEM: " + std::to_string(nUnknown) + " cells have an unknown type (the first: '" +
                           strUnknown + "'); their heights are kept");
    if (nOverlap > 0)
        warnings.push_back("DEM: meshes overlap in " + std::to_string(nOverlap) +
                           " cells; the later in name order wins there");
}

std::string NotMeshesWarning(unsigned long long nCount) {
    return "DEM: " + std::to_string(nCount) +
           " files in the ZIP archive are not DEM meshes and were left out";
}

// True when no two meshes share a cell of the grid. Meshes are taken in
// order of their north row, each checked against those whose rows it meets;
// a layout where too many meet at once is treated as overlapping (the two
// steps, which need no such check, then read it).
bool NoneOverlap(const std::vector<SDemMesh>& meshes, const SLayout& lay) {
    std::vector<size_t> order(meshes.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return lay.rows[a] != lay.rows[b] ? lay.rows[a] < lay.rows[b] : lay.cols[a] < lay.cols[b];
    });
    std::vector<size_t> open; // meshes whose rows reach the current one
    for (size_t i : order) {
        const long long r0 = lay.rows[i], c0 = lay.cols[i], c1 = c0 + meshes[i].nWidth;
        size_t nKept = 0;
        for (size_t j : open) {
            if (lay.rows[j] + meshes[j].nHeight <= r0) continue; // ended above
            if (lay.cols[j] < c1 && c0 < lay.cols[j] + meshes[j].nWidth) return false;
            open[nKept++] = j;
        }
        open.resize(nKept);
        if (open.size() >= 4096) return false;
        open.push_back(i);
    }
    return true;
}

// A flag some threads wait for while others set it, soon: a waiter looks
// for a while before it sleeps, as a sleep and its wake-up cost more than
// a short look.
class CReadyFlag {
public:
    void Set() {
        m_nReady.store(1, std::memory_order_release);
        m_nReady.notify_all();
    }
    void Wait() {
        for (int i = 0; i < 4096; ++i) {
            if (m_nReady.load(std::memory_order_acquire)) return;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        while (!m_nReady.load(std::memory_order_acquire))
            m_nReady.wait(0, std::memory_order_acquire);
    }

private:
    std::atomic<int> m_nReady{0};
};

// The cells of the merged grid that no mesh covers, found band by band of
// rows: the meshes are kept in order of their north row, so that a band looks
// only at those that can reach it.
class CGaps {
public:
    static constexpr long long kBandRows = 64;

    // False when looking band by band would take too long (many meshes of
    // very different heights): the grid is then filled whole first.
    bool Prepare(const std::vector<SDemMesh>& meshes, const SLayout& lay) {
        m_pMeshes = &meshes;
        m_pLay = &lay;
        m_order.resize(meshes.size());
        m_nTallest = 0;
        for (size_t i = 0; i < m_order.size(); ++i) {
            m_order[i] = i;
            m_nTallest = std::max<long long>(m_nTallest, meshes[i].nHeight);
        }
        std::sort(m_order.begin(), m_order.end(),
                  [&](size_t a, size_t b) { return lay.rows[a] < lay.rows[b]; });
        return Bands() * (static_cast<long long>(meshes.size()) + m_nTallest) <= (32LL << 20);
    }
    long long Bands() const { return (m_pLay->nH + kBandRows - 1) / kBandRows; }

    // No data into the uncovered cells of band b.
    void Fill(long long b, ElevationGrid& grid, std::vector<size_t>& near) const {
        const SLayout& lay = *m_pLay;
        const std::vector<SDemMesh>& meshes = *m_pMeshes;
        const long long r0 = b * kBandRows, r1 = std::min(lay.nH, r0 + kBandRows);
        // The meshes that start less than the tallest mesh above the band.
        auto it = std::lower_bound(m_order.begin(), m_order.end(), r0 - m_nTallest + 1,
                                   [&](size_t i, long long r) { return lay.rows[i] < r; });
        near.clear();
        for (; it != m_order.end() && lay.rows[*it] < r1; ++it)
            if (lay.rows[*it] + meshes[*it].nHeight > r0) near.push_back(*it);
        std::sort(near.begin(), near.end(), [&](size_t a, size_t c) { return lay.cols[a] < lay.cols[c]; });
        const double dNoData = std::numeric_limits<double>::quiet_NaN();
        for (long long r = r0; r < r1; ++r) {
            double* pRow = grid.Row(static_cast<int>(lay.nH - 1 - r));
            long long x = 0;
            for (size_t i : near) {
                if (r < lay.rows[i] || r >= lay.rows[i] + meshes[i].nHeight) continue;
                std::fill(pRow + x, pRow + lay.cols[i], dNoData);
                x = lay.cols[i] + meshes[i].nWidth;
            }
            std::fill(pRow + x, pRow + lay.nW, dNoData);
        }
    }

private:
    const std::vector<SDemMesh>* m_pMeshes = nullptr;
    const SLayout* m_pLay = nullptr;
    std::vector<size_t> m_order; // meshes by their north row
    long long m_nTallest = 0;
};

// The head of a deflated entry's text, inflated by zlib, which can stop
// early (libdeflate inflates only whole streams).
// Large pages for a large buffer not yet touched, where the system gives
// them on request: some 500 times fewer page faults for the threads that
// write it first, which otherwise queue on the process's memory map.
void AskForLargePages(double* p, size_t nCount) {
    const size_t nPage = 4096;
    const uintptr_t nFrom = (reinterpret_cast<uintptr_t>(p) + nPage - 1) & ~uintptr_t(nPage - 1);
    const uintptr_t nTo = reinterpret_cast<uintptr_t>(p + nCount) & ~uintptr_t(nPage - 1);
    if (nTo > nFrom + (2u << 20)) madvise(reinterpret_cast<void*>(nFrom), nTo - nFrom, MADV_HUGEPAGE);
}

// A '>' after "tupleList": the text may reach the list's start tag.
bool ReachesListTag(const char* p, size_t n) {
    static const char kName[] = "tupleList";
    const void* pHit = memmem(p, n, kName, sizeof kName - 1);
    if (!pHit) return false;
    const char* pAfter = static_cast<const char*>(pHit) + sizeof kName - 1;
    return std::memchr(pAfter, '>', static_cast<size_t>(p + n - pAfter)) != nullptr;
}

class CHeadReader {
public:
    CHeadReader() { m_bReady = inflateInit2(&m_z, -MAX_WBITS) == Z_OK; }
    ~CHeadReader() {
        if (m_bReady) inflateEnd(&m_z);
    }
    CHeadReader(const CHeadReader&) = delete;
    CHeadReader& operator=(const CHeadReader&) = delete;

    // At most nText bytes of text from the raw stream's first bytes; with
    // bToList, no more than the few kilobytes that reach a tuple list's tag.
    bool Inflate(const std::string& strRaw, size_t nText, bool bToList, std::string& strText) {
        if (!m_bReady || inflateReset(&m_z) != Z_OK) return false;
        strText.resize(nText);
        m_z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(strRaw.data()));
        m_z.avail_in = static_cast<uInt>(strRaw.size());
        size_t nDone = 0;
        while (nDone < nText) {
            const size_t nStep = bToList ? std::min<size_t>(2048, nText - nDone) : nText - nDone;
            m_z.next_out = reinterpret_cast<Bytef*>(strText.data() + nDone);
            m_z.avail_out = static_cast<uInt>(nStep);
            const int r = inflate(&m_z, Z_NO_FLUSH);
            nDone += nStep - m_z.avail_out;
            if (r == Z_STREAM_END || r == Z_BUF_ERROR) break; // the end, or of the bytes at hand
            if (r != Z_OK) return false;
            if (bToList && ReachesListTag(strText.data(), nDone)) break;
        }
        strText.resize(nDone);
        return true;
    }

private:
    z_stream m_z{};
    bool m_bReady = false;
};

bool SamePlace(const SDemMesh& a, const SDemMesh& b) {
    return a.dSouth == b.dSouth && a.dWest == b.dWest && a.dNorth == b.dNorth && a.dEast == b.dEast &&
           a.nWidth == b.nWidth && a.nHeight == b.nHeight && a.strSrsName == b.strSrsName;
}

// The archive read and merged in one pass over the threads: first every
// mesh's head, for the layout; then each mesh read whole by one thread into
// its own buffer and copied to its place. False when the archive needs the
// two steps: an entry that fails or is not a mesh, meshes that overlap or do
// not make one grid, an entry not deflated; they then say what is wrong.
bool OpenInOnePass(const char* p, size_t n, const SDemLimits& limits, ElevationGrid& grid, GeoBounds& bounds,
                   SDemInfo& info, std::vector<std::string>& warnings) {
    CZipReader zip(p, n);
    std::vector<SEntry> entries;
    unsigned long long nSkipped = 0;
    if (!ListEntries(zip, n, limits, entries, nSkipped).bOk) return false;
    for (const SEntry& e : entries)
        if (!(e.st.valid & ZIP_STAT_COMP_METHOD) || e.st.comp_method != ZIP_CM_DEFLATE ||
            !(e.st.valid & ZIP_STAT_CRC))
            return false;
    const size_t nMeshes = entries.size();
    std::vector<SDemMesh> meshes(nMeshes);
    for (size_t k = 0; k < nMeshes; ++k)
        meshes[k].strEntry = entries[k].strName;
    SLayout lay;
    ElevationGrid merged;
    std::atomic<bool> bTwoSteps{false};
    std::atomic<size_t> nNextHead{0}, nHeadsDone{0}, nNextMesh{0};
    std::atomic<long long> nNextBand{0};
    CReadyFlag laidOut;
    CGaps gaps;
    bool bByBands = false;
    // The step between the heads and the copies, taken by the thread that
    // reads the last head while the others read their meshes. The grid is
    // made of zeros, which the system gives as fresh pages without a pass
    // over them: the threads write every cell, the meshes' and the gaps'.
    auto layOut = [&] {
        if (!bTwoSteps && LayOut(meshes, limits, lay).bOk && NoneOverlap(meshes, lay)) {
            bByBands = gaps.Prepare(meshes, lay);
            const int nW = static_cast<int>(lay.nW), nH = static_cast<int>(lay.nH);
            if (!(bByBands ? merged.Resize(nW, nH, 0.0)
                           : merged.Resize(nW, nH, std::numeric_limits<double>::quiet_NaN())))
                bTwoSteps = true;
            else if (bByBands)
                AskForLargePages(merged.Row(0), static_cast<size_t>(lay.nW) * static_cast<size_t>(lay.nH));
        } else {
            bTwoSteps = true;
        }
        laidOut.Set();
    };
    auto work = [&] {
        CEntryReader reader(zip);
        CHeadReader head;
        std::string strRaw, strText;
        for (size_t k; (k = nNextHead.fetch_add(1)) < nMeshes;) {
            // The head is in the first few kilobytes of text; a longer one, or
            // one where the name comes before the tag, is looked for further
            // once.
            bool bFound = false;
            for (size_t nRaw : {size_t(4096), size_t(65536)}) {
                const bool bFirst = nRaw == 4096;
                if (bTwoSteps) break;
                std::string strError;
                if (!reader.CopyRaw(entries[k].st, std::min<size_t>(nRaw, entries[k].st.comp_size), strRaw,
                                    strError) ||
                    !head.Inflate(strRaw, 4 * nRaw, bFirst, strText))
                    break;
                bFound = ReadDemHead(strText.data(), strText.size(), limits, meshes[k]);
                if (bFound || strRaw.size() == entries[k].st.comp_size) break;
            }
            if (!bFound) bTwoSteps = true;
            if (nHeadsDone.fetch_add(1) + 1 == nMeshes) layOut();
        }
        SDemMesh mesh;
        for (size_t k; (k = nNextMesh.fetch_add(1)) < nMeshes;) {
            if (bTwoSteps) break;
            const SEntry& e = entries[k];
            SDemMesh& m = meshes[k];
            std::string strError;
            if (!reader.ReadEntry(e.st, e.nSize, strText, strError) ||
                LooksLikeZip(strText.data(), strText.size()) ||
                !ParseDemXml(strText.data(), strText.size(), limits, mesh).bOk) {
                bTwoSteps = true;
                break;
            }
            laidOut.Wait();
            if (bTwoSteps || !SamePlace(mesh, m)) {
                bTwoSteps = true;
                break;
            }
            // The rows of the mesh, no data included: no other mesh has a
            // cell there.
            for (int r = 0; r < mesh.nHeight; ++r)
                std::memcpy(merged.Row(static_cast<int>(lay.nH - 1 - lay.rows[k] - r)) + lay.cols[k],
                            mesh.heights.data() + static_cast<size_t>(r) * static_cast<size_t>(mesh.nWidth),
                            sizeof(double) * static_cast<size_t>(mesh.nWidth));
            m.strMesh = mesh.strMesh;
            m.strType = mesh.strType;
            m.nStart = mesh.nStart;
            m.nTuples = mesh.nTuples;
            m.nUnknownTypes = mesh.nUnknownTypes;
            m.strUnknownType = mesh.strUnknownType;
        }
        laidOut.Wait();
        if (!bByBands) return;
        std::vector<size_t> near;
        for (long long b; (b = nNextBand.fetch_add(1)) < gaps.Bands() && !bTwoSteps;)
            gaps.Fill(b, merged, near);
    };
    RunOnThreads(ThreadsFor(limits, static_cast<long long>(nMeshes)), [&](int) { work(); });
    if (bTwoSteps) return false;
    if (nSkipped > 0) warnings.push_back(NotMeshesWarning(nSkipped));
    Describe(meshes, lay, 0, bounds, info, warnings);
    grid = std::move(merged);
    return true;
}

} // namespace

SDemResult ReadDemZip(const char* p, size_t n, const SDemLimits& limits, std::vector<SDemMesh>& meshes,
                      std::vector<std::string>& warnings) {
    CZipReader zip(p, n);
    std::vector<SEntry> entries;
    unsigned long long nSkipped = 0;
    SDemResult res = ListEntries(zip, n, limits, entries, nSkipped);
    if (!res.bOk) return res;
    res.bOk = false;

    // Each mesh inflated and read on its own; the first failure in name
    // order is the one reported, whatever the threads' timing.
    meshes.assign(entries.size(), SDemMesh());
    std::vector<SDemResult> results(entries.size());
    std::atomic<size_t> nNext{0};
    std::atomic<bool> bFailed{false};
    auto work = [&](int) {
        CEntryReader reader(zip);
        std::string strData;
        for (size_t k; (k = nNext.fetch_add(1)) < entries.size();) {
            if (bFailed.load()) {
                results[k].strError = "not read";
                continue;
            }
            SDemResult& r = results[k];
            const SEntry& e = entries[k];
            if (reader.ReadEntry(e.st, e.nSize, strData, r.strError)) {
                if (LooksLikeZip(strData.data(), strData.size()))
                    r.strError = "is itself a ZIP archive; nested archives are not opened";
                else
                    r = ParseDemXml(strData.data(), strData.size(), limits, meshes[k]);
            }
            if (!r.bOk && !r.bNotDem) bFailed = true;
            meshes[k].strEntry = e.strName;
        }
    };
    RunOnThreads(ThreadsFor(limits, static_cast<long long>(entries.size())), work);

    size_t nNotDem = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
        if (results[k].bOk) continue;
        if (results[k].bNotDem) {
            ++nNotDem;
            continue;
        }
        if (results[k].strError == "not read") continue;
        res.strError = entries[k].strName + ": " + results[k].strError;
        return res;
    }
    // Entries that were not DEMs are left out.
    std::vector<SDemMesh> kept;
    for (size_t k = 0; k < entries.size(); ++k)
        if (results[k].bOk) kept.push_back(std::move(meshes[k]));
    meshes.swap(kept);
    if (meshes.empty()) {
        res.strError = "the ZIP archive holds no DEM mesh";
        return res;
    }
    if (nNotDem + nSkipped > 0) warnings.push_back(NotMeshesWarning(nNotDem + nSkipped));
    res.bOk = true;
    return res;
}

SDemResult MergeDemMeshes(std::vector<SDemMesh>& meshes, const SDemLimits& limits, ElevationGrid& grid,
                          GeoBounds& bounds, SDemInfo& info, std::vector<std::string>& warnings) {
    SDemResult res;
    if (meshes.empty()) {
        res.strError = "no DEM mesh";
        return res;
    }
    SLayout lay;
    res = LayOut(meshes, limits, lay);
    if (!res.bOk) return res;
    res.bOk = false;
    const long long nW = lay.nW, nH = lay.nH;
    if (!grid.Resize(static_cast<int>(nW), static_cast<int>(nH), std::numeric_limits<double>::quiet_NaN())) {
        res.strError = "out of memory for " + std::to_string(nW) + " x " + std::to_string(nH) + " cells";
        return res;
    }
    // Meshes in name order; where two hold a height for one cell, the later
    // wins. No data never covers a height. The rows of the grid are shared
    // out among threads, each placing every mesh's part of its own rows in
    // that order, so the result is the same on any number of threads.
    const int nThreads = ThreadsFor(limits, nH / 64 + 1);
    std::vector<long long> overlaps(static_cast<size_t>(nThreads), 0);
    auto place = [&](int t) {
        const long long rFrom = nH * t / nThreads, rTo = nH * (t + 1) / nThreads; // rows from the north
        long long nOverlapHere = 0;
        for (size_t i = 0; i < meshes.size(); ++i) {
            const SDemMesh& m = meshes[i];
            const long long r0 = std::max(rFrom, lay.rows[i]), r1 = std::min(rTo, lay.rows[i] + m.nHeight);
            for (long long r = r0; r < r1; ++r) {
                const double* pSrc =
                    m.heights.data() + static_cast<size_t>(r - lay.rows[i]) * static_cast<size_t>(m.nWidth);
                double* pDst = grid.Row(static_cast<int>(nH - 1 - r)) + lay.cols[i];
                nOverlapHere += PlaceRow(pSrc, pDst, m.nWidth);
            }
        }
        overlaps[static_cast<size_t>(t)] = nOverlapHere;
    };
    RunOnThreads(nThreads, place);
    long long nOverlap = 0;
    for (long long n : overlaps)
        nOverlap += n;
    for (SDemMesh& m : meshes)
        std::vector<double>().swap(m.heights);
    Describe(meshes, lay, nOverlap, bounds, info, warnings);
    res.bOk = true;
    return res;
}

SDemResult OpenDemZip(const char* p, size_t n, const SDemLimits& limits, ElevationGrid& grid,
                      GeoBounds& bounds, SDemInfo& info, std::vector<std::string>& warnings) {
    std::vector<std::string> found;
    if (OpenInOnePass(p, n, limits, grid, bounds, info, found)) {
        warnings.insert(warnings.end(), found.begin(), found.end());
        SDemResult res;
        res.bOk = true;
        return res;
    }
    std::vector<SDemMesh> meshes;
    SDemResult res = ReadDemZip(p, n, limits, meshes, warnings);
    if (res.bOk) res = MergeDemMeshes(meshes, limits, grid, bounds, info, warnings);
    return res;
}
