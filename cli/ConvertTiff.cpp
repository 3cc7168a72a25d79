#include "ConvertTiff.h"

#include "TaskPool.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using TeskGdal::SGridRaster;

namespace {

// ---------------------------------------------------------------- LZW

// libtiff's encoder: codes of 9 to 12 bits, most significant bit first,
// widened one code early (after code 2^n - 1 is assigned); a Clear code
// first, when the table is full (code 4093 assigned), and when the ratio of
// input to output bits, looked at every 10000 input bytes, has not improved;
// the last code and End Of Information at the end. The table is only a
// dictionary, so any way of finding strings in it gives the same codes.
class CLzwEncoder {
public:
    CLzwEncoder() { std::fill(std::begin(m_aSlot), std::end(m_aSlot), EMPTY); }

    // The strip's n bytes into pOut, which has room for MaxBytes(n); returns
    // how many it wrote.
    size_t Encode(const unsigned char* p, size_t n, unsigned char* pOut);
    // At most 12 bits a byte, a few codes more, and the 8 bytes the bit
    // writer stores at once.
    static size_t MaxBytes(size_t n) { return 2 * n + 16; }

private:
    static constexpr int CODE_CLEAR = 256;
    static constexpr int CODE_EOI = 257;
    static constexpr int CODE_FIRST = 258;
    static constexpr int CODE_FULL = 4094; // libtiff's MAXCODE(12) - 1
    static constexpr int BITS_MIN = 9;
    static constexpr long long CHECK_GAP = 10000;
    static constexpr int TABLE_BITS = 14; // four slots a code: mostly one probe
    static constexpr uint32_t EMPTY = 0xFFFFFFFFu;

    // Each string as its last byte << 12 | its prefix's code, above its own
    // code: one load finds a string and its code. (Codes stop at 4093, so no
    // slot is all ones.) The slots filled since the table was last cleared
    // are listed, so that clearing costs what filling did.
    uint32_t m_aSlot[1u << TABLE_BITS];
    uint16_t m_aFilled[4096];
    int m_nFilled = 0;

    void ClearTable() {
        for (int i = 0; i < m_nFilled; ++i)
            m_aSlot[m_aFilled[i]] = EMPTY;
        m_nFilled = 0;
    }
    static uint32_t Slot(uint32_t nKey) { return (nKey * 0x9E3779B1u) >> (32 - TABLE_BITS); }
};

void StoreBigEndian64(unsigned char* p, uint64_t n) {
    n = __builtin_bswap64(n);
    std::memcpy(p, &n, sizeof n);
}

// A byte that extends the current string and one that ends it take the same
// steps, chosen by conditional moves rather than branches, which the data
// would make unpredictable: the byte that follows a string is close to
// random. The bits go out 8 bytes at a time, whole bytes kept.
size_t CLzwEncoder::Encode(const unsigned char* p, size_t n, unsigned char* pOut) {
    unsigned char* const pStart = pOut;
    uint64_t nAcc = 0; // the bits not yet out, at the bottom
    unsigned nAccBits = 0;
    unsigned nBits = BITS_MIN;
    int nMaxCode = (1 << BITS_MIN) - 1;
    int nFreeEnt = CODE_FIRST;
    long long nInCount = 0, nOutCount = 0, nCheckpoint = CHECK_GAP, nRatio = 0;
    auto flush = [&]() __attribute__((always_inline)) {
        // (nAcc << 1) << 63 - n: no shift by 64 when nothing is pending.
        StoreBigEndian64(pOut, (nAcc << 1) << (63 - nAccBits));
        pOut += nAccBits >> 3;
        nAccBits &= 7;
    };
    auto put = [&](unsigned nCode) {
        nAcc = (nAcc << nBits) | nCode;
        nAccBits += nBits;
        nOutCount += nBits;
        flush();
    };
    auto reset = [&] {
        ClearTable();
        nRatio = 0;
        nInCount = 0;
        nOutCount = 0;
        nFreeEnt = CODE_FIRST;
        put(CODE_CLEAR); // still at the old width
        nBits = BITS_MIN;
        nMaxCode = (1 << BITS_MIN) - 1;
    };

    ClearTable();
    if (n > 0) {
        put(CODE_CLEAR);
        unsigned nEnt = p[0];
        nInCount = 1;
        for (size_t i = 1; i < n; ++i) {
            const unsigned c = p[i];
            ++nInCount;
            const uint32_t nKey = (c << 12) | nEnt;
            uint32_t h = Slot(nKey);
            uint32_t nSlot;
            while ((nSlot = m_aSlot[h]) != EMPTY && (nSlot >> 12) != nKey)
                h = (h + 1) & ((1u << TABLE_BITS) - 1);
            // A string not in the table: its prefix's code goes out, the
            // string gets the next code, and c starts the next string.
            const bool bNew = nSlot == EMPTY;
            const uint64_t nAccNew = (nAcc << nBits) | nEnt;
            nAcc = bNew ? nAccNew : nAcc;
            const unsigned nAdd = bNew ? nBits : 0;
            nAccBits += nAdd;
            nOutCount += nAdd;
            m_aSlot[h] = bNew ? (nKey << 12) | static_cast<uint32_t>(nFreeEnt) : nSlot;
            m_aFilled[m_nFilled] = static_cast<uint16_t>(h);
            m_nFilled += bNew;
            nFreeEnt += bNew;
            nEnt = bNew ? c : (nSlot & 0xFFF);
            flush();
            if (__builtin_expect(
                    bNew && (nFreeEnt > nMaxCode || nFreeEnt == CODE_FULL || nInCount >= nCheckpoint), 0)) {
                if (nFreeEnt == CODE_FULL) {
                    reset();
                } else if (nFreeEnt > nMaxCode) {
                    ++nBits;
                    nMaxCode = (1 << nBits) - 1;
                } else {
                    nCheckpoint = nInCount + CHECK_GAP;
                    long long nRat;
                    if (nInCount > 0x007fffff) {
                        nRat = nOutCount >> 8;
                        nRat = nRat == 0 ? 0x7fffffff : nInCount / nRat;
                    } else {
                        nRat = (nInCount << 8) / nOutCount;
                    }
                    if (nRat <= nRatio)
                        reset();
                    else
                        nRatio = nRat;
                }
            }
        }
        put(nEnt);
        ++nFreeEnt;
        if (nFreeEnt == CODE_FULL) {
            put(CODE_CLEAR);
            nBits = BITS_MIN;
        } else if (nFreeEnt > nMaxCode) {
            ++nBits;
        }
    }
    put(CODE_EOI);
    if (nAccBits > 0) *pOut++ = static_cast<unsigned char>(nAcc << (8 - nAccBits));
    return static_cast<size_t>(pOut - pStart);
}

// ---------------------------------------------------------------- TIFF

// The datums the sheets use, with what GDAL writes for each: the citation
// and the ellipsoid's inverse flattening and semi-major axis, from PROJ's
// EPSG data.
struct SDatumKeys {
    int nEpsg;
    const char* pszCitation;
    double dInvFlattening;
    double dSemiMajor;
};
constexpr SDatumKeys DATUMS[] = {
    {TeskGdal::TOKYO_EPSG, "Tokyo|", 299.1528128, 6377397.155},
    {4612, "JGD2000|", 298.257222101, 6378137.0},
    {6668, "JGD2011|", 298.257222101, 6378137.0},
};

const SDatumKeys* DatumKeysOf(int nEpsg) {
    for (const SDatumKeys& d : DATUMS)
        if (d.nEpsg == nEpsg) return &d;
    return nullptr;
}

// The band's description and unit, which GDAL keeps in its own tag.
constexpr char GDAL_METADATA[] =
    "<GDALMetadata>\n"
    "  <Item name=\"UNITTYPE\" sample=\"0\" role=\"unittype\">m</Item>\n"
    "  <Item name=\"DESCRIPTION\" sample=\"0\" role=\"description\">height</Item>\n"
    "</GDALMetadata>\n";

// libtiff's default strip: 8 KiB, whole rows, at least one; GDAL takes no
// more rows than the raster has.
int RowsPerStrip(const SGridRaster& raster) {
    const long long nRowBytes = 4LL * raster.nWidth;
    return static_cast<int>(std::clamp<long long>(8192 / nRowBytes, 1, raster.nHeight));
}

enum : uint16_t { T_ASCII = 2, T_SHORT = 3, T_LONG = 4, T_DOUBLE = 12 };

struct SEntry {
    uint16_t nTag;
    uint16_t nType;
    std::string strData; // little-endian values
    uint32_t Count() const {
        const size_t nSize = nType == T_ASCII ? 1 : nType == T_SHORT ? 2 : nType == T_LONG ? 4 : 8;
        return static_cast<uint32_t>(strData.size() / nSize);
    }
};

void Put16(std::string& s, uint32_t n) {
    s.push_back(static_cast<char>(n & 0xff));
    s.push_back(static_cast<char>((n >> 8) & 0xff));
}
void Put32(std::string& s, uint32_t n) {
    Put16(s, n & 0xffff);
    Put16(s, n >> 16);
}
void PutDouble(std::string& s, double d) {
    const uint64_t n = std::bit_cast<uint64_t>(d);
    Put32(s, static_cast<uint32_t>(n));
    Put32(s, static_cast<uint32_t>(n >> 32));
}
SEntry Shorts(uint16_t nTag, std::initializer_list<uint32_t> values) {
    SEntry e{nTag, T_SHORT, {}};
    for (uint32_t n : values)
        Put16(e.strData, n);
    return e;
}
SEntry Doubles(uint16_t nTag, std::initializer_list<double> values) {
    SEntry e{nTag, T_DOUBLE, {}};
    for (double d : values)
        PutDouble(e.strData, d);
    return e;
}
SEntry Ascii(uint16_t nTag, const std::string& str) {
    return SEntry{nTag, T_ASCII, str + '\0'};
}

} // namespace

// One worker's compressed strips, one after another, in runs of strips that
// follow each other in the file.
struct CGridTiff::SBuffer {
    std::unique_ptr<unsigned char[]> pData;
    size_t nSize = 0;
    size_t nCapacity = 0;

    unsigned char* Room(size_t nMore) {
        if (nSize + nMore > nCapacity) {
            const size_t nNew = std::max(nSize + nMore, 2 * nCapacity);
            auto pNew = std::make_unique_for_overwrite<unsigned char[]>(nNew);
            if (nSize) std::memcpy(pNew.get(), pData.get(), nSize);
            pData = std::move(pNew);
            nCapacity = nNew;
        }
        return pData.get() + nSize;
    }
};

// The raster's rows as GDAL's TIFF strips, compressed: each worker takes
// the next run of strips (some 64 KiB of heights) and compresses them into
// its own buffer.
void CGridTiff::CompressStrips(const ElevationGrid& grid, const SGridRaster& raster, int nThreads) {
    const int nRows = m_nRowsPerStrip;
    const int nStrips = (raster.nHeight + nRows - 1) / nRows;
    const size_t nWidth = static_cast<size_t>(raster.nWidth);
    const size_t nStripBytes = nWidth * static_cast<size_t>(nRows) * sizeof(float);
    const int nRunStrips = static_cast<int>(std::max<size_t>(1, (64 << 10) / nStripBytes));
    const int nRuns = (nStrips + nRunStrips - 1) / nRunStrips;
    m_stripBytes.assign(static_cast<size_t>(nStrips), 0);
    m_runs.assign(static_cast<size_t>(nRuns), SRun());

    // A thread for every 256 KiB of heights or so: waking one costs about
    // what compressing a few strips does. The threads are the loaders' own,
    // already running when a DEM was read on them.
    const long long nBytes = 4LL * raster.nWidth * raster.nHeight;
    if (nThreads <= 0) nThreads = CTaskPool::CoreCount();
    nThreads = std::min<int>({nThreads, CTaskPool::ThreadsFor(static_cast<size_t>(nRuns)),
                              static_cast<int>(std::min<long long>(nBytes / (256 << 10) + 1, 1 << 20))});
    nThreads = std::max(nThreads, 1);
    m_buffers.resize(static_cast<size_t>(nThreads));

    std::atomic<int> nNext{0};
    auto work = [&](int nWorker) {
        SBuffer& buffer = m_buffers[static_cast<size_t>(nWorker)];
        buffer.Room(static_cast<size_t>(nBytes / nThreads) + CLzwEncoder::MaxBytes(nStripBytes));
        auto pEncoder = std::make_unique<CLzwEncoder>();
        std::vector<float> rows(nWidth * static_cast<size_t>(nRows));
        for (int nRun; (nRun = nNext.fetch_add(1)) < nRuns;) {
            SRun& run = m_runs[static_cast<size_t>(nRun)];
            run.nBuffer = nWorker;
            run.nOffset = buffer.nSize;
            const int nEnd = std::min(nStrips, (nRun + 1) * nRunStrips);
            for (int s = nRun * nRunStrips; s < nEnd; ++s) {
                const int nFirst = s * nRows;
                const int nCount = std::min(nRows, raster.nHeight - nFirst);
                for (int r = 0; r < nCount; ++r) {
                    // Raster row r is grid row H - 1 - r.
                    const double* pHeights = grid.Row(raster.nHeight - 1 - (nFirst + r));
                    float* pOut = rows.data() + static_cast<size_t>(r) * nWidth;
                    for (size_t x = 0; x < nWidth; ++x)
                        pOut[x] = TeskGdal::ToFloat(pHeights[x]);
                }
                const size_t nIn = nWidth * static_cast<size_t>(nCount) * sizeof(float);
                const size_t nOut = pEncoder->Encode(reinterpret_cast<const unsigned char*>(rows.data()), nIn,
                                                     buffer.Room(CLzwEncoder::MaxBytes(nIn)));
                buffer.nSize += nOut;
                m_stripBytes[static_cast<size_t>(s)] = static_cast<uint32_t>(nOut);
            }
            run.nBytes = buffer.nSize - run.nOffset;
        }
    };
    if (nThreads == 1)
        work(0);
    else
        CTaskPool::Shared().Run(nThreads, work);
}

bool CanEncodeGridTiff(const SGridRaster& raster) {
    // The layout below is a little-endian classic TIFF with the sizes in
    // SHORT tags; GDAL would write a larger raster with other tag types (or
    // as BigTIFF), a raster without a known datum with other keys.
    if constexpr (std::endian::native != std::endian::little) return false;
    if (raster.nWidth < 1 || raster.nHeight < 1 || raster.nWidth > 0xFFFF || raster.nHeight > 0xFFFF)
        return false;
    if (4LL * raster.nWidth * raster.nHeight > (1LL << 30)) return false;
    return DatumKeysOf(raster.nEpsg) != nullptr;
}

CGridTiff::CGridTiff(const ElevationGrid& grid, const SGridRaster& raster, int nThreads)
    : m_nRowsPerStrip(RowsPerStrip(raster)) {
    CompressStrips(grid, raster, nThreads);
    const SDatumKeys& datum = *DatumKeysOf(raster.nEpsg);
    const int nRows = m_nRowsPerStrip;
    const auto nStrips = static_cast<uint32_t>(m_stripBytes.size());

    // Where GDAL puts the strip arrays: LONG for a single strip; otherwise
    // byte counts as SHORT when libtiff reckons a compressed strip cannot
    // reach 64 KiB (a tenth of that uncompressed).
    const bool bShortCounts = nStrips > 1 && 4LL * raster.nWidth * nRows < 0xFFFF / 10;
    SEntry offsets{273, T_LONG, std::string(4 * nStrips, '\0')};
    SEntry counts{279, bShortCounts ? T_SHORT : T_LONG, {}};
    for (const uint32_t nBytes : m_stripBytes) {
        if (bShortCounts)
            Put16(counts.strData, nBytes);
        else
            Put32(counts.strData, nBytes);
    }

    // The georeferencing: a tie point and pixel size, and the GeoTIFF keys
    // of a geographic datum by its EPSG code. Point samples are tied at the
    // first pixel's centre.
    const double* t = raster.adfTransform;
    double dTieX = t[0], dTieY = t[3];
    if (!raster.bArea) {
        dTieX = t[0] + t[1] * 0.5 + t[2] * 0.5;
        dTieY = t[3] + t[4] * 0.5 + t[5] * 0.5;
    }
    const auto nCitation = static_cast<uint32_t>(std::strlen(datum.pszCitation));
    char szNoData[64];
    if (raster.bNanNoData)
        std::snprintf(szNoData, sizeof szNoData, "nan");
    else
        std::snprintf(szNoData, sizeof szNoData, "%.18g", raster.NoDataValue());

    std::vector<SEntry> entries;
    entries.push_back(Shorts(256, {static_cast<uint32_t>(raster.nWidth)}));
    entries.push_back(Shorts(257, {static_cast<uint32_t>(raster.nHeight)}));
    entries.push_back(Shorts(258, {32})); // bits per sample
    entries.push_back(Shorts(259, {5}));  // LZW
    entries.push_back(Shorts(262, {1}));  // min is black
    entries.push_back(offsets);           // strip offsets
    entries.push_back(Shorts(277, {1}));  // samples per pixel
    entries.push_back(Shorts(278, {static_cast<uint32_t>(nRows)}));
    entries.push_back(counts);           // strip byte counts
    entries.push_back(Shorts(284, {1})); // planar configuration
    entries.push_back(Shorts(317, {1})); // no predictor
    entries.push_back(Shorts(339, {3})); // IEEE floating point
    entries.push_back(Doubles(33550, {t[1], std::fabs(t[5]), 0.0}));
    entries.push_back(Doubles(33922, {0.0, 0.0, 0.0, dTieX, dTieY, 0.0}));
    entries.push_back(Shorts(34735, {1,    1,     0,         7,                      // version, 7 keys
                                     1024, 0,     1,         2,                      // geographic
                                     1025, 0,     1,         raster.bArea ? 1u : 2u, // area or point
                                     2048, 0,     1,         static_cast<uint32_t>(datum.nEpsg),
                                     2049, 34737, nCitation, 0,    // citation
                                     2054, 0,     1,         9102, // degrees
                                     2057, 34736, 1,         1,    // semi-major axis
                                     2059, 34736, 1,         0})); // inverse flattening
    entries.push_back(Doubles(34736, {datum.dInvFlattening, datum.dSemiMajor}));
    entries.push_back(Ascii(34737, datum.pszCitation));
    entries.push_back(Ascii(42112, GDAL_METADATA));
    entries.push_back(Ascii(42113, szNoData));

    // The directory right after the header, then the values that do not fit
    // in an entry, each at an even offset, in the order GDAL writes them;
    // the strips follow, one after another.
    const uint32_t nDirEnd = 8 + 2 + 12 * static_cast<uint32_t>(entries.size()) + 4;
    const uint16_t aOrder[] = {279, 273, 42112, 42113, 33550, 33922, 34735, 34736, 34737};
    std::vector<uint32_t> placed(entries.size(), 0);
    uint32_t nOffset = nDirEnd;
    for (uint16_t nTag : aOrder) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].nTag != nTag || entries[i].strData.size() <= 4) continue;
            nOffset += nOffset & 1;
            placed[i] = nOffset;
            nOffset += static_cast<uint32_t>(entries[i].strData.size());
        }
    }
    const uint32_t nFirstStrip = nOffset;
    for (SEntry& e : entries) {
        if (e.nTag != 273) continue;
        e.strData.clear();
        uint32_t nAt = nFirstStrip;
        for (const uint32_t nBytes : m_stripBytes) {
            Put32(e.strData, nAt);
            nAt += nBytes;
        }
    }

    std::string& strFile = m_strHead;
    strFile.reserve(nFirstStrip);
    strFile += "II";
    Put16(strFile, 42);
    Put32(strFile, 8);
    Put16(strFile, static_cast<uint32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        const SEntry& e = entries[i];
        Put16(strFile, e.nTag);
        Put16(strFile, e.nType);
        Put32(strFile, e.Count());
        if (e.strData.size() <= 4) {
            std::string strValue = e.strData;
            strValue.resize(4, '\0');
            strFile += strValue;
        } else {
            Put32(strFile, placed[i]);
        }
    }
    Put32(strFile, 0); // no next directory
    for (uint16_t nTag : aOrder) {
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].nTag != nTag || placed[i] == 0) continue;
            strFile.resize(placed[i], '\0');
            strFile += entries[i].strData;
        }
    }
}

CGridTiff::~CGridTiff() = default;

size_t CGridTiff::GetSize() const {
    size_t n = m_strHead.size();
    for (const SRun& run : m_runs)
        n += run.nBytes;
    return n;
}

bool CGridTiff::Write(const std::function<bool(const void*, size_t)>& write) const {
    if (!write(m_strHead.data(), m_strHead.size())) return false;
    for (const SRun& run : m_runs)
        if (!write(m_buffers[static_cast<size_t>(run.nBuffer)].pData.get() + run.nOffset, run.nBytes))
            return false;
    return true;
}

std::string CGridTiff::GetBytes() const {
    std::string str;
    str.reserve(GetSize());
    Write([&str](const void* p, size_t n) {
        str.append(static_cast<const char*>(p), n);
        return true;
    });
    return str;
}
