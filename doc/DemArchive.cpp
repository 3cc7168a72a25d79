// ZIP files of DEM meshes, read in memory, and the merge of meshes into one
// grid.
#include "DemFile.h"

#include <libdeflate.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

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
        zip_error_t err;
        zip_error_init(&err);
        zip_source_t* pSource = zip_source_buffer_create(p, n, 0, &err);
        if (pSource) {
            m_pZip = zip_open_from_source(pSource, ZIP_RDONLY | ZIP_CHECKCONS, &err);
            if (!m_pZip) zip_source_free(pSource);
        }
        if (!m_pZip) m_strError = zip_error_strerror(&err);
        zip_error_fini(&err);
    }
    ~CZipReader() {
        if (m_pZip) zip_discard(m_pZip);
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

private:
    bool CopyRaw(const zip_stat_t& st, std::string& strError) {
        std::lock_guard<CSpinLock> hold(m_zip.GetLock());
        zip_t* pZip = m_zip.Get();
        zip_file_t* pFile = zip_fopen_index(pZip, st.index, ZIP_FL_COMPRESSED);
        if (!pFile) {
            strError = zip_strerror(pZip);
            return false;
        }
        const size_t nRaw = static_cast<size_t>(st.comp_size);
        size_t nDone = 0;
        while (nDone < nRaw) {
            const zip_int64_t nRead = zip_fread(pFile, m_strRaw.data() + nDone, nRaw - nDone);
            if (nRead <= 0) break;
            nDone += static_cast<size_t>(nRead);
        }
        zip_fclose(pFile);
        if (nDone != nRaw) {
            strError = "the entry's compressed data is cut short";
            return false;
        }
        return true;
    }

    bool InflateEntry(const zip_stat_t& st, size_t nSize, std::string& strData, std::string& strError) {
        const size_t nRaw = static_cast<size_t>(st.comp_size);
        try {
            m_strRaw.resize(nRaw);
            strData.resize(nSize);
        } catch (const std::bad_alloc&) {
            strError = "out of memory";
            return false;
        }
        if (!CopyRaw(st, strError)) return false;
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
        zip_file_t* pFile = zip_fopen_index(pZip, nIndex, 0);
        if (!pFile) {
            strError = zip_strerror(pZip);
            return false;
        }
        try {
            strData.resize(nSize);
        } catch (const std::bad_alloc&) {
            zip_fclose(pFile);
            strError = "out of memory";
            return false;
        }
        size_t nDone = 0;
        while (nDone < nSize) {
            const zip_int64_t nRead = zip_fread(pFile, strData.data() + nDone, nSize - nDone);
            if (nRead <= 0) break;
            nDone += static_cast<size_t>(nRead);
        }
        char c;
        const zip_int64_t nMore = nDone == nSize ? zip_fread(pFile, &c, 1) : 0;
        const std::string strFileError = zip_error_strerror(zip_file_get_error(pFile));
        const bool bError = zip_file_get_error(pFile)->zip_err != ZIP_ER_OK;
        const int nClose = zip_fclose(pFile);
        if (nDone != nSize || nMore != 0 || bError || nClose != 0) {
            strError = bError        ? strFileError
                       : nMore > 0   ? "the entry holds more than its stated size"
                       : nClose != 0 ? zip_strerror(pZip)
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

} // namespace

SDemResult ReadDemZip(const char* p, size_t n, const SDemLimits& limits, std::vector<SDemMesh>& meshes,
                      std::vector<std::string>& warnings) {
    SDemResult res;
    CZipReader zip(p, n);
    if (!zip.Get()) {
        res.strError = "the ZIP archive cannot be read: " + zip.GetError();
        return res;
    }
    const zip_int64_t nEntries = zip_get_num_entries(zip.Get(), 0);
    if (nEntries < 0 || nEntries > limits.nMaxEntries) {
        res.strError = "the ZIP archive has " + std::to_string(nEntries) + " entries, more than the " +
                       std::to_string(limits.nMaxEntries) + " a DEM archive may hold";
        return res;
    }
    // The entries to read, checked against the limits before any is inflated.
    std::vector<SEntry> entries;
    unsigned long long nTotal = 0, nSkipped = 0;
    for (zip_int64_t i = 0; i < nEntries; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(zip.Get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 ||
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

    // Each mesh inflated and read on its own; the first failure in name
    // order is the one reported, whatever the threads' timing.
    meshes.assign(entries.size(), SDemMesh());
    std::vector<SDemResult> results(entries.size());
    std::atomic<size_t> nNext{0};
    std::atomic<bool> bFailed{false};
    auto work = [&] {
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
    int nThreads =
        limits.nThreads > 0 ? limits.nThreads : static_cast<int>(std::thread::hardware_concurrency());
    nThreads = std::clamp<int>(nThreads, 1, static_cast<int>(std::min<size_t>(entries.size(), 64)));
    std::vector<std::thread> threads;
    try {
        for (int t = 1; t < nThreads; ++t)
            threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads than asked: the ones running share the rest.
    }
    work();
    for (std::thread& t : threads)
        t.join();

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
    if (nNotDem + nSkipped > 0)
        warnings.push_back("DEM: " + std::to_string(nNotDem + nSkipped) +
                           " files in the ZIP archive are not DEM meshes and were left out");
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
    std::vector<long long> cols(meshes.size()), rows(meshes.size());
    for (size_t i = 0; i < meshes.size(); ++i) {
        const SDemMesh& m = meshes[i];
        if (!onLattice((m.dWest - dWest) / dx, cols[i]) || !onLattice((dNorth - m.dNorth) / dy, rows[i])) {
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
    if (!grid.Resize(static_cast<int>(nW), static_cast<int>(nH), std::numeric_limits<double>::quiet_NaN())) {
        res.strError = "out of memory for " + std::to_string(nW) + " x " + std::to_string(nH) + " cells";
        return res;
    }
    // Meshes in name order; where two hold a height for one cell, the later
    // wins. No data never covers a height. The rows of the grid are shared
    // out among threads, each placing every mesh's part of its own rows in
    // that order, so the result is the same on any number of threads.
    int nThreads =
        limits.nThreads > 0 ? limits.nThreads : static_cast<int>(std::thread::hardware_concurrency());
    nThreads = std::clamp<int>(nThreads, 1, static_cast<int>(std::min<long long>(64, nH / 64 + 1)));
    std::vector<long long> overlaps(static_cast<size_t>(nThreads), 0);
    auto place = [&](int t) {
        const long long rFrom = nH * t / nThreads, rTo = nH * (t + 1) / nThreads; // rows from the north
        long long nOverlapHere = 0;
        for (size_t i = 0; i < meshes.size(); ++i) {
            const SDemMesh& m = meshes[i];
            const long long r0 = std::max(rFrom, rows[i]), r1 = std::min(rTo, rows[i] + m.nHeight);
            for (long long r = r0; r < r1; ++r) {
                const double* pSrc =
                    m.heights.data() + static_cast<size_t>(r - rows[i]) * static_cast<size_t>(m.nWidth);
                double* pDst = grid.Row(static_cast<int>(nH - 1 - r)) + cols[i];
                nOverlapHere += PlaceRow(pSrc, pDst, m.nWidth);
            }
        }
        overlaps[static_cast<size_t>(t)] = nOverlapHere;
    };
    std::vector<std::thread> threads;
    int nStarted = 1;
    try {
        for (; nStarted < nThreads; ++nStarted)
            threads.emplace_back(place, nStarted);
    } catch (const std::system_error&) {
    }
    place(0);
    for (std::thread& t : threads)
        t.join();
    for (int t = nStarted; t < nThreads; ++t)
        place(t); // those no thread could be started for
    long long nOverlap = 0, nUnknown = 0;
    for (long long n : overlaps)
        nOverlap += n;
    std::string strUnknown;
    std::map<std::string, int> types;
    info = SDemInfo();
    for (SDemMesh& m : meshes) {
        std::vector<double>().swap(m.heights);
        nUnknown += m.nUnknownTypes;
        if (strUnknown.empty()) strUnknown = m.strUnknownType;
        if (types.emplace(m.strType, static_cast<int>(types.size())).second) {
            if (!info.strType.empty()) info.strType += " / ";
            info.strType += m.strType;
        }
        info.meshes.push_back(m.strMesh);
    }
    bounds.dSouth = dSouth;
    bounds.dWest = dWest;
    bounds.dNorth = dNorth;
    bounds.dEast = dEast;
    info.strSrsName = first.strSrsName;
    info.datum = DemDatumOf(first.strSrsName);
    info.dCellLon = (dEast - dWest) / static_cast<double>(nW);
    info.dCellLat = (dNorth - dSouth) / static_cast<double>(nH);
    if (info.datum.nEpsg == 0)
        warnings.push_back("DEM: unknown datum '" + first.strSrsName +
                           "': the heights are shown, but not tied to a coordinate system");
    if (nUnknown > 0)
        warnings.push_back("DEM: " + std::to_string(nUnknown) + " cells have an unknown type (the first: '" +
                           strUnknown + "'); their heights are kept");
    if (nOverlap > 0)
        warnings.push_back("DEM: meshes overlap in " + std::to_string(nOverlap) +
                           " cells; the later in name order wins there");
    res.bOk = true;
    return res;
}
