#include "TeskDoc.h"

#include "Fields.h"
#include "Mosaic.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <new>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

const char* const MSG_FILE_SIZE = "Data initial error (File Size)...";
const char* const MSG_MEMORY_ALLOC = "Data initial error (Memory Alloc)...";
const char* const MSG_FILE_READ = "Data initial error (File Read)...";
const char* const MSG_UNKNOWN_FORMAT = "Unknown file format!";
const char* const MSG_FILE_TOO_LARGE = "Data initial error (File Size)... the file is larger than 2 GB.";
const char* const MSG_OPEN_FAILED = "ﾄﾞｷｭﾒﾝﾄを開くことに失敗しました。";

const char* MapFileTypeName(MapFileType nType) {
    switch (nType) {
    case FT_GRID200:
        return "FT_GRID200";
    case FT_GRID320:
        return "FT_GRID320";
    case FT_GRID80:
        return "FT_GRID80";
    case FT_BOUNDARY:
        return "FT_BOUNDARY";
    case FT_SHEET10000:
        return "FT_SHEET10000";
    case FT_DEM:
        return "FT_DEM";
    default:
        return "FT_UNKNOWN";
    }
}

bool ElevationGrid::Make(int nWidth, int nHeight, bool bZero) {
    Clear();
    if (nWidth < 0 || nHeight < 0) return false;
    const size_t nCount = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight);
    if (nCount > SIZE_MAX / sizeof(double)) return false;
    if (nCount) {
        void* p = bZero ? std::calloc(nCount, sizeof(double)) : std::malloc(nCount * sizeof(double));
        if (!p) return false;
        m_pHeights = static_cast<double*>(p);
    }
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    return true;
}

bool ElevationGrid::Resize(int nWidth, int nHeight, double dFill) {
    // All-zero bits (0.0, not -0.0) are what calloc gives.
    const bool bZero = dFill == 0.0 && !std::signbit(dFill);
    if (!Make(nWidth, nHeight, bZero)) return false;
    if (!bZero) std::fill(m_pHeights, m_pHeights + Count(), dFill);
    return true;
}

bool ElevationGrid::Allocate(int nWidth, int nHeight) {
    return Make(nWidth, nHeight, false);
}

ElevationGrid::ElevationGrid(const ElevationGrid& other) {
    *this = other;
}

ElevationGrid& ElevationGrid::operator=(const ElevationGrid& other) {
    if (this == &other) return *this;
    if (!Allocate(other.m_nWidth, other.m_nHeight)) throw std::bad_alloc();
    if (Count()) std::memcpy(m_pHeights, other.m_pHeights, Count() * sizeof(double));
    return *this;
}

void ElevationGrid::Clear() {
    std::free(m_pHeights);
    m_pHeights = nullptr;
    m_nWidth = 0;
    m_nHeight = 0;
}

size_t CMemorySource::Read(void* pBuffer, size_t nCount) {
    size_t n = m_nSize - m_nPos < nCount ? m_nSize - m_nPos : nCount;
    if (n) std::memcpy(pBuffer, m_pData + m_nPos, n);
    m_nPos += n;
    return n;
}

namespace {

// Reads a regular file through one descriptor, retrying short reads so that
// only a real end of file or error ends the read early.
class CFileSource : public CArchiveSource {
public:
    explicit CFileSource(int fd) : m_fd(fd) {}
    ~CFileSource() override { ::close(m_fd); }
    unsigned long long GetLength() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0 || st.st_size < 0) return 0;
        return static_cast<unsigned long long>(st.st_size);
    }
    size_t Read(void* pBuffer, size_t nCount) override {
        size_t nDone = 0;
        char* p = static_cast<char*>(pBuffer);
        while (nDone < nCount) {
            ssize_t n = ::read(m_fd, p + nDone, nCount - nDone);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            nDone += static_cast<size_t>(n);
        }
        return nDone;
    }

private:
    int m_fd;
};

} // namespace

CTeskDoc::CTeskDoc() = default;
CTeskDoc::CTeskDoc(SUnsizedGrid) : m_grid(SUnsizedGrid{}) {}
CTeskDoc::~CTeskDoc() {
    delete[] m_pData;
}

bool CTeskDoc::OnOpenDocument(const std::string& strPath, CLoadReporter& reporter) {
    // O_NONBLOCK keeps a FIFO from blocking the open; it is refused below.
    int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        // A folder opens as one mosaic of the sheets in it.
        ::close(fd);
        std::vector<std::string> files;
        std::string strWhy;
        if (!ListFolderFiles(strPath, files, strWhy)) return false;
        return OpenMosaic(files, strPath, *this, reporter);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return false;
    }
    int nFlags = ::fcntl(fd, F_GETFL);
    if (nFlags >= 0) ::fcntl(fd, F_SETFL, nFlags & ~O_NONBLOCK);
    m_strPathName = strPath;
    CFileSource ar(fd);
    SetModifiedFlag(true);
    Serialize(ar, reporter);
    SetModifiedFlag(false);
    return true;
}

void CTeskDoc::Serialize(CArchiveSource& ar, CLoadReporter& reporter) {
    unsigned long long nLength = ar.GetLength();
    if (nLength == 0) {
        reporter.ReportMessage(MSG_FILE_SIZE);
        return;
    }
    // The size is kept in a 32-bit int and the buffer has 8 spare bytes:
    // a larger file would overflow both, so it is refused outright.
    if (nLength > static_cast<unsigned long long>(INT_MAX) - 8) {
        reporter.ReportMessage(MSG_FILE_TOO_LARGE);
        return;
    }
    const int n = static_cast<int>(nLength);
    delete[] m_pData;
    m_pData = new (std::nothrow) char[static_cast<size_t>(n) + 8];
    if (!m_pData) {
        reporter.ReportMessage(MSG_MEMORY_ALLOC);
        return;
    }
    std::memset(m_pData + n, 0, 8);
    size_t nRead = ar.Read(m_pData, static_cast<size_t>(n));
    if (nRead != static_cast<size_t>(n)) {
        reporter.ReportMessage(MSG_FILE_READ);
        return;
    }
    m_pData[n] = '\0';
    m_nFileSize = n;
    m_nFileType = FT_UNKNOWN;

    // An XML file or a ZIP archive: the national DEM. The old sheets begin
    // with a mesh code or 'M', never with either.
    if (LooksLikeZip(m_pData, static_cast<size_t>(n)) || LooksLikeXml(m_pData, static_cast<size_t>(n))) {
        LoadDem(reporter);
        return;
    }

    // Every comparison below looks only at bytes that exist: a file too short
    // for a test simply fails it.
    ReadSheetHeader(m_pData, n, m_nFileType, m_nExtentX, m_nExtentY, m_bounds);
    if (IsGridType(m_nFileType))
        DecodeGrid();
    else
        m_grid.Clear();
    if (m_nFileType == FT_UNKNOWN) reporter.ReportMessage(MSG_UNKNOWN_FORMAT);
}

void CTeskDoc::ReadSheetHeader(const char* pData, int n, MapFileType& nType, int& nExtentX, int& nExtentY,
                               GeoBounds& bounds) {
    nType = FT_UNKNOWN;
    if (n <= 0) return;
    if (pData[0] == 'M') {
        if (FieldEquals(pData, n, 30, "10000", 5)) {
            nType = FT_SHEET10000;
            int nX1 = FieldAtoi(pData, n, 86, 7);
            int nY1 = FieldAtoi(pData, n, 93, 7);
            int nX2 = FieldAtoi(pData, n, 100, 7);
            int nY2 = FieldAtoi(pData, n, 107, 7);
            // Seven-digit fields cannot overflow an int when subtracted.
            nExtentY = nX2 - nX1;
            nExtentX = nY2 - nY1;
        } else {
            nType = FT_BOUNDARY;
            nExtentX = 80000;
            nExtentY = 80000;
        }
    } else if (FieldEquals(pData, n, 23, "200", 3)) {
        nType = FT_GRID200;
        nExtentX = nExtentY = 199;
    } else if (FieldEquals(pData, n, 23, "320", 3)) {
        nType = FT_GRID320;
        nExtentX = nExtentY = 319;
    } else if (FieldEquals(pData, n, 23, "080", 3)) {
        nType = FT_GRID80;
        nExtentX = nExtentY = 79;
    }
    // An unknown kind keeps the bounds it had.
    if (nType != FT_UNKNOWN) ComputeBounds(pData, n, nType, bounds);
}

// A DEM either loads whole or not at all: a failure leaves an unknown kind
// with one message saying why. Warnings (an unknown datum, files in a ZIP
// that are not meshes) go out as one message after a load.
void CTeskDoc::LoadDem(CLoadReporter& reporter) {
    std::vector<SDemMesh> meshes;
    std::vector<std::string> warnings;
    const size_t n = static_cast<size_t>(m_nFileSize);
    SDemResult r;
    if (LooksLikeZip(m_pData, n)) {
        r = OpenDemZip(m_pData, n, m_demLimits, m_grid, m_bounds, m_dem, warnings);
    } else {
        meshes.resize(1);
        r = ParseDemXml(m_pData, n, m_demLimits, meshes[0]);
        if (r.bOk) r = MergeDemMeshes(meshes, m_demLimits, m_grid, m_bounds, m_dem, warnings);
    }
    if (!r.bOk) {
        m_grid.Clear();
        m_bounds = GeoBounds();
        m_dem = SDemInfo();
        m_nExtentX = m_nExtentY = 0;
        m_nFileType = FT_UNKNOWN;
        reporter.ReportMessage(("DEM: " + r.strError).c_str());
        return;
    }
    m_nFileType = FT_DEM;
    m_nExtentX = m_grid.Width();
    m_nExtentY = m_grid.Height();
    // A ZIP of many meshes is as large as a mosaic, and is drawn small the
    // same way.
    if (m_bGridLevels) BuildGridLevels(*this);
    if (!warnings.empty()) {
        std::string strAll;
        for (const std::string& str : warnings)
            strAll += (strAll.empty() ? "" : "\n") + str;
        reporter.ReportMessage(strAll.c_str());
    }
}

namespace {

#if defined(__x86_64__)
// Two fields at a time, with SSSE3: the ten bytes of a pair (16 read) each
// checked to be a digit or a space, the spaces all before the digits of
// their field, then combined as digit pairs, fours and all five. Any other
// pair (a sign, a tab, a space between digits) is read field by field. The
// same doubles as the field-by-field reading: the same integers, times 0.1.
__attribute__((target("ssse3"))) int DecodeFieldPairs(const char* p, int nFields, double* pRow) {
    const __m128i shuffle = _mm_setr_epi8(-1, -1, -1, 0, 1, 2, 3, 4, -1, -1, -1, 5, 6, 7, 8, 9);
    const __m128i zero = _mm_set1_epi8('0'), below = _mm_set1_epi8('0' - 1), above = _mm_set1_epi8('9' + 1);
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tens = _mm_setr_epi8(10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1, 10, 1);
    const __m128i hundreds = _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1);
    const __m128i tenThousands = _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1);
    const __m128d tenth = _mm_set1_pd(0.1);
    // The digit patterns of a field (bit i: byte i a digit) with every digit
    // after every space: none, or the last 1 to 5 bytes.
    constexpr unsigned SUFFIXES = 1u << 0 | 1u << 16 | 1u << 24 | 1u << 28 | 1u << 30 | 1u << 31;
    int k = 0;
    for (; k + 2 <= nFields; k += 2, p += 10) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(b, below), _mm_cmplt_epi8(b, above));
        const unsigned nDigits = static_cast<unsigned>(_mm_movemask_epi8(digit)) & 0x3FF;
        const unsigned nSpaces = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, space))) & 0x3FF;
        if ((nDigits | nSpaces) != 0x3FF || !((SUFFIXES >> (nDigits & 31)) & 1) ||
            !((SUFFIXES >> (nDigits >> 5)) & 1)) {
            pRow[k] = GridFieldAtoi(p) * 0.1;
            pRow[k + 1] = GridFieldAtoi(p + 5) * 0.1;
            continue;
        }
        // Each field as eight digits, three leading zeros first (spaces are
        // zeros too), then [0, d0, d1d2, d3d4], [d0, d1d2d3d4] and the whole.
        __m128i v = _mm_subs_epu8(_mm_shuffle_epi8(b, shuffle), zero);
        v = _mm_madd_epi16(_mm_maddubs_epi16(v, tens), hundreds);
        v = _mm_madd_epi16(_mm_packs_epi32(v, v), tenThousands);
        _mm_storeu_pd(pRow + k, _mm_mul_pd(_mm_cvtepi32_pd(v), tenth));
    }
    return k;
}

const bool s_bSsse3 = __builtin_cpu_supports("ssse3");
#endif

} // namespace

void DecodeGridRow(const char* pFields, long long nLeft, int nPoints, double* pRow) {
    // The points whose fields lie wholly inside the data, then the rest.
    const int nWhole = static_cast<int>(std::clamp(nLeft / 5, 0LL, static_cast<long long>(nPoints)));
    int k = 0;
#if defined(__x86_64__)
    if (s_bSsse3) k = DecodeFieldPairs(pFields, nWhole, pRow);
#endif
    for (; k < nWhole; ++k)
        pRow[k] = GridFieldAtoi(pFields + 5 * k) * 0.1;
    std::fill(pRow + nWhole, pRow + nPoints, NO_DATA_ELEVATION);
}

void DecodeGridSheet(const char* pData, int nSize, int nPoints, double* pOut) {
    const int n = nSize;
    long long p = 1011;
    for (int r = 0; r < nPoints; ++r) {
        const int y = nPoints - 1 - r;
        double* pRow = pOut + static_cast<size_t>(y) * static_cast<size_t>(nPoints);
        if (!GridRowPresent(pData, n, r)) {
            std::fill(pRow, pRow + nPoints, NO_DATA_ELEVATION);
            continue;
        }
        p += GRID_ROW_LEAD;
        DecodeGridRow(p < n ? pData + p : nullptr, n - p, nPoints, pRow);
        p += GridRowFields(nPoints) + GRID_ROW_TAIL;
    }
}

void CTeskDoc::DecodeGrid() {
    const int nPoints = m_nExtentY + 1;
    // Every point is written below; at most 320 x 320, so this cannot fail.
    m_grid.Allocate(nPoints, nPoints);
    DecodeGridSheet(m_pData, m_nFileSize, nPoints, m_grid.Row(0));
}

void CTeskDoc::ComputeBounds(const char* d, int n, MapFileType nType, GeoBounds& bounds) {
    if (IsGridType(nType)) {
        double* pEdges[4] = {&bounds.dSouth, &bounds.dWest, &bounds.dNorth, &bounds.dEast};
        for (int i = 0; i < 4; ++i) {
            const int nBase = 29 + 7 * i;
            double v = FieldAtof(d, n, nBase, 3);
            v = FieldAtof(d, n, nBase + 3, 2) * 0.016666666666666666 + v;
            v = FieldAtof(d, n, nBase + 5, 2) * 0.0002777777777777778 + v;
            *pEdges[i] = v;
        }
    } else if (nType == FT_BOUNDARY) {
        bounds.dSouth = FieldAtof(d, n, 2, 2) * 0.6666666666666666;
        bounds.dWest = FieldAtof(d, n, 4, 2) + 100;
        bounds.dNorth = bounds.dSouth + 0.6666666666666666;
        bounds.dEast = bounds.dWest + 1;
    } else if (nType == FT_SHEET10000) {
        bounds.dSouth = FieldAtof(d, n, 2, 2) * 0.6666666666666666;
        bounds.dSouth = FieldAtof(d, n, 6, 1) * 0.08333333333333333 + bounds.dSouth;
        bounds.dWest = FieldAtof(d, n, 4, 2) + 100;
        bounds.dWest = FieldAtof(d, n, 7, 1) * 0.125 + bounds.dWest;
        const char cQuarter = n > 8 ? d[8] : '\0';
        if (cQuarter == '3' || cQuarter == '4') bounds.dSouth = bounds.dSouth + 1.0 / 24;
        if (cQuarter == '2' || cQuarter == '3') bounds.dWest = bounds.dWest + 0.0625;
        bounds.dNorth = bounds.dSouth + 1.0 / 24;
        bounds.dEast = bounds.dWest + 0.0625;
    }
}

void CTeskDoc::SetMosaic(std::unique_ptr<CMosaic> pMosaic, const std::string& strName) {
    m_pMosaic = std::move(pMosaic);
    m_strPathName = strName;
}
