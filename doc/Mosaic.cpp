#include "Mosaic.h"

#include "BoundarySheet.h"
#include "DemFile.h"
#include "Sheet10000.h"
#include "TaskPool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>

namespace {

// Discards what the loader says: the first pass reads headers only, and a
// header alone always looks cut off.
class CQuietReporter : public CLoadReporter {
public:
    void ReportMessage(const char*) override {}
};

// Prefixes every message with the sheet's name.
class CNamedReporter : public CLoadReporter {
public:
    CNamedReporter(CLoadReporter& next, std::string strName) : m_next(next), m_strName(std::move(strName)) {}
    void ReportMessage(const char* pszText) override {
        m_next.ReportMessage((m_strName + ": " + pszText).c_str());
    }

private:
    CLoadReporter& m_next;
    std::string m_strName;
};

std::string BaseName(const std::string& strPath) {
    const size_t n = strPath.find_last_of('/');
    return n == std::string::npos ? strPath : strPath.substr(n + 1);
}

// What the first pass learns of a file: its kind, extent and bounds, from
// the bytes the kind and bounds are told from.
struct SSheetHead {
    std::string strPath;
    std::string strName;
    MapFileType nType = FT_UNKNOWN;
    int nExtentX = 0;
    int nExtentY = 0;
    GeoBounds bounds;
    bool bReadable = false;
    SDemInfo dem;           // national DEMs
    long long nOffsetX = 0; // on the lattice, once placed
    long long nOffsetY = 0;
};

// Makes a reused document as new for the next file: the loader leaves the
// kind, extents and bounds alone when it finds nothing to read.
void Reset(CTeskDoc& doc) {
    doc.m_nFileType = FT_UNKNOWN;
    doc.m_nExtentX = doc.m_nExtentY = 0;
    doc.m_bounds = GeoBounds();
}

// The header bytes: everything the kind, the extents and the bounds are
// told from lies in the first lines of every kind.
constexpr size_t HEAD_BYTES = 4096;

// A document to read DEMs with, made at the first one and reused.
struct SHeadScratch {
    std::unique_ptr<CTeskDoc> pDoc;
};

bool ReadHead(SSheetHead& head, SHeadScratch& scratch) {
    FILE* pFile = std::fopen(head.strPath.c_str(), "rb");
    if (!pFile) return false;
    struct stat st {};
    if (::fstat(::fileno(pFile), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(pFile);
        return false;
    }
    char buf[HEAD_BYTES];
    const size_t n = std::fread(buf, 1, sizeof buf, pFile);
    std::fclose(pFile);
    if (LooksLikeXml(buf, n) || LooksLikeZip(buf, n)) {
        // A DEM's grid and bounds need the whole file.
        if (!scratch.pDoc) scratch.pDoc = std::make_unique<CTeskDoc>();
        CTeskDoc& doc = *scratch.pDoc;
        Reset(doc);
        CQuietReporter quiet;
        if (!doc.OnOpenDocument(head.strPath, quiet)) return false;
        head.dem = doc.m_dem;
        head.nType = doc.m_nFileType;
        head.nExtentX = doc.m_nExtentX;
        head.nExtentY = doc.m_nExtentY;
        head.bounds = doc.m_bounds;
    } else {
        // The old sheets' kind, extents and bounds as the loader tells them,
        // without decoding anything.
        CTeskDoc::ReadSheetHeader(buf, static_cast<int>(n), head.nType, head.nExtentX, head.nExtentY,
                                  head.bounds);
    }
    head.bReadable = true;
    return true;
}

// Families: sheets that can share one lattice.
int FamilyOf(MapFileType nType) {
    return nType;
}

const char* FamilyName(MapFileType nType) {
    switch (nType) {
    case FT_GRID200:
        return "elevation grids of 200 points";
    case FT_GRID320:
        return "elevation grids of 320 points";
    case FT_GRID80:
        return "elevation grids of 80 points";
    case FT_BOUNDARY:
        return "boundary sheets";
    case FT_SHEET10000:
        return "1:10000 sheets";
    case FT_DEM:
        return "national DEM grids";
    default:
        return "unknown";
    }
}

// Degrees of one lattice step each way.
bool StepOf(const SSheetHead& h, double& dLon, double& dLat) {
    if (h.nExtentX <= 0 || h.nExtentY <= 0) return false;
    dLon = (h.bounds.dEast - h.bounds.dWest) / h.nExtentX;
    dLat = (h.bounds.dNorth - h.bounds.dSouth) / h.nExtentY;
    return std::isfinite(dLon) && std::isfinite(dLat) && dLon > 0 && dLat > 0;
}

// How far off a whole number of lattice steps a position may be: bounds are
// given to the second of arc or computed from mesh codes, so real sheets
// land within a hundred-thousandth of a step.
constexpr double LATTICE_TOLERANCE = 1e-3;
constexpr double SPACING_TOLERANCE = 1e-6;

bool OnLattice(double dSteps, long long& n) {
    if (!std::isfinite(dSteps) || std::fabs(dSteps) > 1e9) return false;
    const double r = std::nearbyint(dSteps);
    if (std::fabs(dSteps - r) > LATTICE_TOLERANCE) return false;
    n = static_cast<long long>(r);
    return true;
}

std::string Fmt(const char* pszFormat, long long a, long long b) {
    char sz[96];
    std::snprintf(sz, sizeof sz, pszFormat, a, b);
    return sz;
}

bool IsHeight(double z) {
    return z == z && z != NO_DATA_ELEVATION;
}

// National DEMs keep no data apart from every height (NaN); the old sheets
// mark it with their own value.
double NoDataOf(MapFileType nType) {
    return nType == FT_DEM ? std::nan("") : NO_DATA_ELEVATION;
}

// Row y of a coarser copy of grid g: one point for each 2 x 2 block, the
// north-east point of the block that has a height, the one the plain paint
// of the block would show on top; dNoData where none has.
void CoarsenRow(const ElevationGrid& g, int y, double dNoData, double* pOut, int nW) {
    const int y0 = 2 * y, y1 = std::min(2 * y + 1, g.Height() - 1);
    const double* pN = g.Row(y1);
    const double* pS = g.Row(y0);
    const auto first = [dNoData](double a, double b, double c, double d) {
        return IsHeight(a) ? a : IsHeight(b) ? b : IsHeight(c) ? c : IsHeight(d) ? d : dNoData;
    };
    // Whole blocks, then a last column of one point when the width is odd.
    const int nWhole = g.Width() / 2;
    for (int x = 0; x < nWhole; ++x)
        pOut[x] = first(pN[2 * x + 1], pN[2 * x], pS[2 * x + 1], pS[2 * x]);
    for (int x = nWhole; x < nW; ++x) {
        const int x0 = 2 * x, x1 = std::min(2 * x + 1, g.Width() - 1);
        pOut[x] = first(pN[x1], pN[x0], pS[x1], pS[x0]);
    }
}

// Points of a grid mosaic that more than one sheet covers.
struct SRect {
    long long x0, y0, x1, y1; // inclusive
    bool Contains(long long x, long long y) const { return x >= x0 && x <= x1 && y >= y0 && y <= y1; }
};

bool Intersect(const SRect& a, const SRect& b, SRect& r) {
    r = {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
    return r.x0 <= r.x1 && r.y0 <= r.y1;
}

// Lays the sheets of a grid mosaic on its grid from many threads at once. A
// point that one sheet alone covers is written by the thread of that sheet;
// where sheets meet or overlap the heights wait, and Finish lays them in
// name order, band by band of rows, together with the no data of the gaps.
// Every point of the grid is written once Finish has seen every row, so the
// grid needs no filling first.
class CGridPlacer {
public:
    CGridPlacer(ElevationGrid& grid, const std::vector<SRect>& rects, double dNoData)
        : m_grid(grid), m_rects(rects), m_dNoData(dNoData), m_shared(rects.size()), m_pending(rects.size()) {
        for (size_t i = 0; i < rects.size(); ++i)
            for (size_t j = 0; j < rects.size(); ++j) {
                SRect r;
                if (i != j && Intersect(rects[i], rects[j], r)) m_shared[i].push_back(r);
            }
        const size_t nBuckets = static_cast<size_t>(grid.Height() + BUCKET_ROWS - 1) / BUCKET_ROWS;
        m_buckets.resize(nBuckets);
        for (size_t i = 0; i < rects.size(); ++i) {
            const long long b0 = std::max(0LL, rects[i].y0) / BUCKET_ROWS;
            const long long b1 = std::min<long long>(rects[i].y1, grid.Height() - 1) / BUCKET_ROWS;
            for (long long b = b0; b <= b1; ++b)
                m_buckets[static_cast<size_t>(b)].push_back(static_cast<int>(i));
        }
    }

    // Row y of sheet i (from the south of its rectangle), nIn heights from
    // pIn; points of the row beyond them are no data. Any order of rows.
    void PlaceRow(size_t i, int y, const double* pIn, int nIn) {
        const SRect& rect = m_rects[i];
        const int nRectW = static_cast<int>(rect.x1 - rect.x0 + 1);
        if (y < 0 || y > rect.y1 - rect.y0) return;
        nIn = pIn ? std::clamp(nIn, 0, nRectW) : 0;
        const long long gy = rect.y0 + y;
        double* pOut = m_grid.Row(static_cast<int>(gy)) + rect.x0;
        // Heights of [a, b) written at once.
        const auto write = [&](int a, int b) {
            const int c = std::clamp(nIn, a, b);
            if (c > a) std::copy(pIn + a, pIn + c, pOut + a);
            std::fill(pOut + c, pOut + b, m_dNoData);
        };
        std::pair<int, int> spans[MAX_ROW_SPANS];
        size_t nSpans = 0;
        std::vector<std::pair<int, int>> more;
        for (const SRect& r : m_shared[i])
            if (gy >= r.y0 && gy <= r.y1) {
                const std::pair<int, int> span(static_cast<int>(r.x0 - rect.x0),
                                               static_cast<int>(r.x1 - rect.x0));
                if (nSpans < MAX_ROW_SPANS)
                    spans[nSpans++] = span;
                else
                    more.push_back(span);
            }
        more.insert(more.end(), spans, spans + nSpans);
        std::sort(more.begin(), more.end());
        std::vector<SPending>& pending = m_pending[i];
        int x = 0;
        for (const auto& [a, b] : more) {
            if (a > x) write(x, a);
            for (int k = std::max(a, x); k <= b; ++k)
                if (k < nIn) pending.push_back({gy * m_grid.Width() + rect.x0 + k, pIn[k]});
            x = std::max(x, b + 1);
        }
        if (x < nRectW) write(x, nRectW);
    }

    // Sheet i's heights again from the start: its first rows are laid again.
    void Restart(size_t i) { m_pending[i].clear(); }

    // After the last row of sheet i.
    void EndSheet(size_t i) {
        std::sort(m_pending[i].begin(), m_pending[i].end(),
                  [](const SPending& a, const SPending& b) { return a.nIndex < b.nIndex; });
    }

    // Sheet i's heights, nW x nH from pHeights (rows of nW from the south).
    void Place(size_t i, const double* pHeights, int nW, int nH) {
        const int nRectH = static_cast<int>(m_rects[i].y1 - m_rects[i].y0 + 1);
        for (int y = 0; y < nRectH; ++y)
            PlaceRow(i, y, y < nH ? pHeights + static_cast<size_t>(y) * static_cast<size_t>(nW) : nullptr,
                     nW);
        EndSheet(i);
    }

    // Rows y0 to y1 - 1: no data in the gaps, then the shared points, each
    // sheet's in name order, a later height over an earlier one, any height
    // over no data.
    void Finish(int y0, int y1) {
        std::vector<int> sheets;
        for (int b = y0 / BUCKET_ROWS; b <= (y1 - 1) / BUCKET_ROWS; ++b)
            sheets.insert(sheets.end(), m_buckets[static_cast<size_t>(b)].begin(),
                          m_buckets[static_cast<size_t>(b)].end());
        std::sort(sheets.begin(), sheets.end());
        sheets.erase(std::unique(sheets.begin(), sheets.end()), sheets.end());
        const int nWidth = m_grid.Width();
        std::vector<std::pair<long long, long long>> spans;
        for (int y = y0; y < y1; ++y) {
            double* pRow = m_grid.Row(y);
            spans.clear();
            for (int i : sheets) {
                const SRect& r = m_rects[static_cast<size_t>(i)];
                if (y >= r.y0 && y <= r.y1) spans.emplace_back(r.x0, r.x1);
            }
            std::sort(spans.begin(), spans.end());
            long long x = 0;
            for (const auto& [a, b] : spans) {
                if (a > x) std::fill(pRow + x, pRow + a, m_dNoData);
                x = std::max(x, b + 1);
            }
            if (x < nWidth) std::fill(pRow + x, pRow + nWidth, m_dNoData);
            for (int i : sheets)
                for (const SRect& r : m_shared[static_cast<size_t>(i)])
                    if (y >= r.y0 && y <= r.y1) std::fill(pRow + r.x0, pRow + r.x1 + 1, m_dNoData);
        }
        const long long nFirst = static_cast<long long>(y0) * nWidth,
                        nEnd = static_cast<long long>(y1) * nWidth;
        double* pAll = m_grid.Row(0);
        for (int i : sheets) {
            const std::vector<SPending>& list = m_pending[static_cast<size_t>(i)];
            auto it = std::lower_bound(list.begin(), list.end(), nFirst,
                                       [](const SPending& p, long long n) { return p.nIndex < n; });
            for (; it != list.end() && it->nIndex < nEnd; ++it) {
                double& z = pAll[it->nIndex];
                if (IsHeight(it->z) || !IsHeight(z)) z = it->z;
            }
        }
    }

private:
    static constexpr int BUCKET_ROWS = 16;
    static constexpr size_t MAX_ROW_SPANS = 16;
    struct SPending {
        long long nIndex; // into the grid, increasing along each sheet's list
        double z;
    };
    ElevationGrid& m_grid;
    const std::vector<SRect>& m_rects;
    double m_dNoData;
    std::vector<std::vector<SRect>> m_shared;     // each sheet's overlaps with the others
    std::vector<std::vector<SPending>> m_pending; // each sheet's heights at those
    std::vector<std::vector<int>> m_buckets;      // the sheets meeting each BUCKET_ROWS rows
};

// Lays an old grid sheet on the mosaic straight from its file, read a piece
// at a time into a buffer on the stack, when the file is still a regular
// file of the kind and extents the first pass saw. Anything else (an error,
// a file changed meanwhile) returns false, and the sheet takes the whole
// loader's way, with its messages.
bool PlaceOldGridSheet(const SSheetHead& h, size_t i, CGridPlacer& placer, long long& nFileSize) {
    const int fd = ::open(h.strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct CClose {
        int fd;
        ~CClose() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || st.st_size > INT_MAX - 8)
        return false;
    const long long n = st.st_size;
    // The window: the file's bytes [nBase, nBase + nHave), then zeros.
    constexpr long long CHUNK = 64 * 1024;
    char buf[CHUNK + 8];
    long long nBase = 0, nHave = 0;
    // Makes the window reach nEnd (at most n), starting at nFrom.
    const auto reach = [&](long long nFrom, long long nEnd) {
        if (nEnd <= nBase + nHave) return true;
        const long long nKeep = nBase + nHave - nFrom;
        if (nKeep > 0) std::memmove(buf, buf + (nFrom - nBase), static_cast<size_t>(nKeep));
        nBase = nFrom;
        nHave = std::max(nKeep, 0LL);
        const long long nWant = std::min(CHUNK, n - nBase);
        while (nHave < nWant) {
            const ssize_t nRead = ::read(fd, buf + nHave, static_cast<size_t>(nWant - nHave));
            if (nRead < 0 && errno == EINTR) continue;
            if (nRead <= 0) return false; // the file is shorter than it was
            nHave += nRead;
        }
        std::memset(buf + nHave, 0, 8);
        return nEnd <= nBase + nHave;
    };
    if (!reach(0, std::min(n, CHUNK))) return false;
    const size_t nHead = static_cast<size_t>(nHave);
    if (LooksLikeZip(buf, nHead) || LooksLikeXml(buf, nHead)) return false;
    MapFileType nType = FT_UNKNOWN;
    int nExtentX = 0, nExtentY = 0;
    GeoBounds bounds;
    CTeskDoc::ReadSheetHeader(buf, static_cast<int>(nHead), nType, nExtentX, nExtentY, bounds);
    if (nType != h.nType || nExtentX != h.nExtentX || nExtentY != h.nExtentY || !IsGridType(nType) ||
        nType == FT_DEM || nExtentY + 1 > GRID_MAX_POINTS)
        return false;
    const int nPoints = nExtentY + 1;
    bool bPresent[GRID_MAX_POINTS];
    for (int r = 0; r < nPoints; ++r)
        bPresent[r] = GridRowPresent(buf, n, r); // the flags lie in the first piece
    double row[GRID_MAX_POINTS];
    long long p = GRID_FIRST_ROW;
    for (int r = 0; r < nPoints; ++r) {
        const int y = nPoints - 1 - r;
        if (!bPresent[r]) {
            placer.PlaceRow(i, y, nullptr, 0);
            continue;
        }
        p += GRID_ROW_LEAD;
        const long long nEnd = std::min(p + GridRowFields(nPoints), n);
        if (p < nEnd && !reach(p, nEnd)) {
            placer.Restart(i);
            return false;
        }
        DecodeGridRow(p < nEnd ? buf + (p - nBase) : nullptr, n - p, nPoints, row);
        placer.PlaceRow(i, y, row, nPoints);
        p += GridRowFields(nPoints) + GRID_ROW_TAIL;
    }
    placer.EndSheet(i);
    nFileSize = n;
    return true;
}

// Collects the lines of a sheet into lattice levels of the given cells.
class CLevelBuilder : public CBoundaryVisitor, public CSheetVisitor {
public:
    explicit CLevelBuilder(std::vector<SLineLevel>& levels) : m_levels(levels) {}
    void OnLine(const CBoundaryLine& line) { Add(line, line.GetCategory()); }
    void OnLineFeature(const CSheetLineFeature& line) { Add(line, line.GetCode()); }
    void OnName(const CBoundaryName& name) {
        const int k = name.ChooseField();
        AddLabel(0, name.GetAnchor(), name.GetField(k), CBoundaryName::GetFieldWidth(k));
    }
    void OnAnnotation(const CSheetAnnotation& annotation) {
        AddLabel(annotation.GetCode(), annotation.GetPoint(), annotation.GetText(), SHEET_TEXT_BYTES);
    }

private:
    template <class TLine> void Add(const TLine& line, int nCode) {
        const int n = line.GetPointCount();
        if (n < 2) return;
        m_pts.resize(static_cast<size_t>(n));
        for (int k = 0; k < n;)
            k += line.DecodePoints(k, m_pts.data() + k, n - k);
        for (SLineLevel& level : m_levels) {
            const int nFirst = static_cast<int>(level.points.size());
            const auto cell = [&level](POINT pt) {
                return std::pair<long long, long long>(FloorDiv(pt.x, level.nCell),
                                                       FloorDiv(pt.y, level.nCell));
            };
            level.points.push_back(m_pts[0]);
            for (int k = 1; k < n; ++k)
                if (k == n - 1 || cell(m_pts[static_cast<size_t>(k)]) != cell(level.points.back()))
                    level.points.push_back(m_pts[static_cast<size_t>(k)]);
            level.lines.push_back({nCode, nFirst, static_cast<int>(level.points.size()) - nFirst});
        }
    }
    void AddLabel(int nCode, POINT pt, const char* pText, int nBytes) {
        for (SLineLevel& level : m_levels)
            level.labels.push_back({nCode, pt, pText, nBytes, static_cast<int>(level.lines.size())});
    }
    static long long FloorDiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

    std::vector<SLineLevel>& m_levels;
    std::vector<POINT> m_pts;
};

void BuildLineLevels(SMosaicPart& part) {
    // Cells of 1/2048, 1/512 and 1/128 of the sheet: enough for a sheet drawn
    // from a few hundred pixels down to a few dozen.
    const int nExtent = std::max(part.nExtentX, part.nExtentY);
    for (int nDiv : {2048, 512, 128}) {
        SLineLevel level;
        level.nCell = std::max(1, nExtent / nDiv);
        part.lineLevels.push_back(std::move(level));
    }
    CLevelBuilder builder(part.lineLevels);
    const CTeskDoc& doc = *part.pDoc;
    if (doc.m_nFileType == FT_BOUNDARY)
        WalkBoundarySheet(doc.m_pData, doc.m_nFileSize, builder);
    else
        WalkSheet10000(doc.m_pData, doc.m_nFileSize, builder);
    for (SLineLevel& level : part.lineLevels)
        DropRedrawnSegments(level);
    // Every level holds the same labels in the same order.
    const std::vector<SLineLevel::SLabel>& labels = part.lineLevels.front().labels;
    size_t nBytes = 0;
    for (const SLineLevel::SLabel& label : labels)
        nBytes += static_cast<size_t>(label.nBytes);
    part.labelText.resize(nBytes);
    size_t nAt = 0;
    for (size_t k = 0; k < labels.size(); ++k) {
        const SLineLevel::SLabel& label = labels[k];
        if (label.nBytes > 0)
            std::memcpy(part.labelText.data() + nAt, label.pText, static_cast<size_t>(label.nBytes));
        for (SLineLevel& level : part.lineLevels)
            level.labels[k].pText = part.labelText.data() + nAt;
        nAt += static_cast<size_t>(label.nBytes);
    }
}

} // namespace

// In the same direction a segment draws the pixels of the later one; the
// other way round, along an axis, all of them but its first. Whatever is
// drawn in between, the later one paints over them. A line is cut where a
// segment is left out.
void DropRedrawnSegments(SLineLevel& level) {
    struct SKey {
        int nCode;
        POINT a, b; // the ends, the lesser first
        bool operator==(const SKey& k) const {
            return nCode == k.nCode && a.x == k.a.x && a.y == k.a.y && b.x == k.b.x && b.y == k.b.y;
        }
    };
    struct SHash {
        size_t operator()(const SKey& k) const {
            std::uint64_t h = static_cast<std::uint32_t>(k.nCode);
            for (const int v : {k.a.x, k.a.y, k.b.x, k.b.y})
                h = (h ^ static_cast<std::uint32_t>(v)) * 0x100000001B3ULL;
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    enum : std::uint8_t { KEEP = 0, DROP = 1, FIRST_PIXEL = 2 };
    const auto less = [](POINT p, POINT q) { return p.x < q.x || (p.x == q.x && p.y < q.y); };
    // From the last segment drawn to the first: which directions of each
    // segment are still to be drawn after it.
    std::unordered_map<SKey, std::uint8_t, SHash> later;
    std::vector<std::uint8_t> fate(level.points.size(), KEEP); // by a segment's first point
    for (size_t i = level.lines.size(); i-- > 0;) {
        const SLineLevel::SLine& line = level.lines[i];
        for (int k = line.nCount - 1; k-- > 0;) {
            const size_t nAt = static_cast<size_t>(line.nFirst) + static_cast<size_t>(k);
            const POINT p = level.points[nAt], q = level.points[nAt + 1];
            if (p.x == q.x && p.y == q.y) continue;
            const bool bForward = less(p, q);
            const std::uint8_t nMine = bForward ? 1 : 2, nOther = bForward ? 2 : 1;
            std::uint8_t& seen = later[SKey{line.nCode, bForward ? p : q, bForward ? q : p}];
            if (seen & nMine)
                fate[nAt] = DROP;
            else if ((seen & nOther) && (p.x == q.x || p.y == q.y))
                fate[nAt] = FIRST_PIXEL;
            seen |= nMine;
        }
    }
    SLineLevel out;
    out.nCell = level.nCell;
    out.points.reserve(level.points.size());
    // Where each line's pieces start among the new lines.
    std::vector<int> firstOut;
    firstOut.reserve(level.lines.size() + 1);
    for (const SLineLevel::SLine& line : level.lines) {
        firstOut.push_back(static_cast<int>(out.lines.size()));
        int nStart = static_cast<int>(out.points.size());
        const auto close = [&] {
            const int n = static_cast<int>(out.points.size()) - nStart;
            if (n >= 2)
                out.lines.push_back({line.nCode, nStart, n});
            else
                out.points.resize(static_cast<size_t>(nStart));
            nStart = static_cast<int>(out.points.size());
        };
        const POINT* p = level.points.data() + line.nFirst;
        out.points.push_back(p[0]);
        for (int k = 0; k + 1 < line.nCount; ++k) {
            const std::uint8_t nFate = fate[static_cast<size_t>(line.nFirst) + static_cast<size_t>(k)];
            if (nFate == KEEP) {
                out.points.push_back(p[k + 1]);
                continue;
            }
            close();
            if (nFate == FIRST_PIXEL) {
                out.points.push_back(p[k]);
                out.points.push_back(p[k + 1]);
                out.lines.push_back({line.nCode, nStart, 2, true});
                nStart += 2;
            }
            out.points.push_back(p[k + 1]);
        }
        close();
    }
    firstOut.push_back(static_cast<int>(out.lines.size()));
    out.labels = std::move(level.labels);
    for (SLineLevel::SLabel& label : out.labels)
        label.nBeforeLine = firstOut[static_cast<size_t>(label.nBeforeLine)];
    out.points.shrink_to_fit();
    level = std::move(out);
}

namespace {

// The coarser levels of a grid, made in bands of whole rows on all cores:
// a band of 2^L rows of the grid holds everything its rows of the L levels
// are made of, so every band goes through all levels at once, while its
// rows are still in the cache; without bLevels only the bands are gone
// through. fPrepare(y0, y1) first
// finishes the grid's rows y0 to y1 - 1 (a mosaic lays its shared edges
// and gaps there).
template <typename F> void BuildGridLevelsInBands(CTeskDoc& doc, bool bLevels, F fPrepare) {
    if (bLevels) doc.m_gridLevels.clear();
    // Coarser levels until the longer side is a few hundred points: below
    // that a grid drawn small has cells of a pixel or more anyway.
    const double dNoData = NoDataOf(doc.m_nFileType);
    // A DEM's extent counts its cells, an old grid's the steps between its points.
    const int nSpan = doc.m_nFileType == FT_DEM ? 0 : 1;
    const CTeskDoc* pFine = &doc;
    while (bLevels && std::max(pFine->m_grid.Width(), pFine->m_grid.Height()) > 256) {
        const ElevationGrid& g = pFine->m_grid;
        const int nW = (g.Width() + 1) / 2, nH = (g.Height() + 1) / 2;
        auto pLevel = std::make_unique<CTeskDoc>();
        // Every point is written below.
        if (!pLevel->m_grid.Allocate(nW, nH)) break;
        pLevel->m_nFileType = doc.m_nFileType;
        pLevel->m_nExtentX = nW - nSpan;
        pLevel->m_nExtentY = nH - nSpan;
        pLevel->m_dem = doc.m_dem;
        pLevel->m_bounds = doc.m_bounds;
        pLevel->m_pColorSteps = std::make_unique<CTeskDoc::SColorStepsSlot>();
        pLevel->m_pContourBands = std::make_unique<CTeskDoc::SContourBandsSlot>();
        doc.m_gridLevels.push_back(std::move(pLevel));
        pFine = doc.m_gridLevels.back().get();
    }
    const int nLevels = bLevels ? static_cast<int>(doc.m_gridLevels.size()) : 0;
    // At least 16 rows a band, so that a band is worth a task.
    const int nBand = std::max(1 << nLevels, 16);
    const int nHeight = doc.m_grid.Height();
    const size_t nBands = nHeight > 0 ? static_cast<size_t>((nHeight + nBand - 1) / nBand) : 0;
    ParallelFor(nBands, [&](size_t b) {
        const int y0 = static_cast<int>(b) * nBand;
        fPrepare(y0, std::min(y0 + nBand, nHeight));
        for (int k = 1; k <= nLevels; ++k) {
            const ElevationGrid& g =
                k == 1 ? doc.m_grid : doc.m_gridLevels[static_cast<size_t>(k - 2)]->m_grid;
            ElevationGrid& out = doc.m_gridLevels[static_cast<size_t>(k - 1)]->m_grid;
            const int nRows = nBand >> k; // at least 1
            const int yk0 = static_cast<int>(b) * nRows;
            const int yk1 = std::min(yk0 + nRows, out.Height());
            for (int y = yk0; y < yk1; ++y)
                CoarsenRow(g, y, dNoData, out.Row(y), out.Width());
        }
    });
}

} // namespace

void BuildGridLevels(CTeskDoc& doc) {
    BuildGridLevelsInBands(doc, true, [](int, int) {});
}

bool ListFolderFiles(const std::string& strFolder, std::vector<std::string>& files, std::string& strWhy) {
    DIR* pDir = ::opendir(strFolder.c_str());
    if (!pDir) {
        strWhy = strFolder + ": cannot read the folder";
        return false;
    }
    const std::string strPrefix = strFolder.empty() || strFolder.back() == '/' ? strFolder : strFolder + "/";
    while (const dirent* pEnt = ::readdir(pDir)) {
        if (pEnt->d_name[0] == '.') continue;
        const std::string strPath = strPrefix + pEnt->d_name;
        struct stat st {};
        if (::stat(strPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(strPath);
    }
    ::closedir(pDir);
    std::sort(files.begin(), files.end());
    return true;
}

bool OpenMosaic(const std::vector<std::string>& filesIn, const std::string& strName, CTeskDoc& doc,
                CLoadReporter& reporter) {
    std::vector<std::string> files = filesIn;
    // Name order decides which sheet wins an overlap.
    std::stable_sort(files.begin(), files.end(),
                     [](const std::string& a, const std::string& b) { return BaseName(a) < BaseName(b); });
    auto pMosaic = std::make_unique<CMosaic>();
    if (files.size() > static_cast<size_t>(MOSAIC_MAX_SHEETS)) {
        for (size_t i = MOSAIC_MAX_SHEETS; i < files.size(); ++i)
            pMosaic->m_refused.push_back(BaseName(files[i]) + ": more than 10000 sheets in one mosaic");
        files.resize(MOSAIC_MAX_SHEETS);
    }

    // First pass: the kind and bounds of every file, from its header.
    std::vector<SSheetHead> heads(files.size());
    for (size_t i = 0; i < files.size(); ++i)
        heads[i].strPath = files[i], heads[i].strName = BaseName(files[i]);
    ParallelForWith<SHeadScratch>(heads.size(),
                                  [&](size_t i, SHeadScratch& scratch) { ReadHead(heads[i], scratch); });

    // The family of most sheets; the first in name order breaks a tie.
    std::map<int, int> counts;
    for (const SSheetHead& h : heads)
        if (h.bReadable && h.nType != FT_UNKNOWN) ++counts[FamilyOf(h.nType)];
    int nFamily = FT_UNKNOWN, nBest = 0;
    for (const SSheetHead& h : heads) {
        if (!h.bReadable || h.nType == FT_UNKNOWN) continue;
        if (counts[FamilyOf(h.nType)] > nBest) nBest = counts[FamilyOf(h.nType)], nFamily = FamilyOf(h.nType);
    }

    // The lattice: the first sheet's steps; every other sheet must have the
    // same steps and lie a whole number of them away.
    std::vector<SSheetHead*> members;
    double dLon0 = 0, dLat0 = 0, dWest = 0, dSouth = 0;
    for (SSheetHead& h : heads) {
        std::string strWhy;
        double dLon = 0, dLat = 0;
        if (!h.bReadable)
            strWhy = "cannot be opened";
        else if (h.nType == FT_UNKNOWN)
            strWhy = "not a sheet file";
        else if (FamilyOf(h.nType) != nFamily)
            strWhy = std::string("a sheet of another family (") + FamilyName(h.nType) +
                     ", the mosaic is of " + FamilyName(nFamily) + ")";
        else if (!StepOf(h, dLon, dLat))
            strWhy = "its header gives no usable extent or bounds";
        else if (members.empty()) {
            dLon0 = dLon, dLat0 = dLat;
        } else if (std::fabs(dLon - dLon0) > SPACING_TOLERANCE * dLon0 ||
                   std::fabs(dLat - dLat0) > SPACING_TOLERANCE * dLat0) {
            strWhy = "its spacing does not fit the mosaic's lattice";
        }
        if (!strWhy.empty()) {
            pMosaic->m_refused.push_back(h.strName + ": " + strWhy);
            continue;
        }
        members.push_back(&h);
    }
    if (!members.empty()) {
        dWest = members[0]->bounds.dWest, dSouth = members[0]->bounds.dSouth;
        for (const SSheetHead* h : members)
            dWest = std::min(dWest, h->bounds.dWest), dSouth = std::min(dSouth, h->bounds.dSouth);
    }
    std::vector<SSheetHead*> placed;
    for (SSheetHead* h : members) {
        if (!OnLattice((h->bounds.dWest - dWest) / dLon0, h->nOffsetX) ||
            !OnLattice((h->bounds.dSouth - dSouth) / dLat0, h->nOffsetY)) {
            pMosaic->m_refused.push_back(h->strName + ": it does not lie on the mosaic's lattice");
            continue;
        }
        placed.push_back(h);
    }
    // One message for all the files left out: a folder of many should not
    // become a box for each.
    if (!pMosaic->m_refused.empty()) {
        std::string strAll;
        for (const std::string& str : pMosaic->m_refused)
            strAll += (strAll.empty() ? "" : "\n") + str;
        reporter.ReportMessage(strAll.c_str());
    }
    if (placed.empty()) return false;

    // One sheet is just that sheet.
    if (placed.size() == 1) return doc.OnOpenDocument(placed[0]->strPath, reporter);

    // An old grid's N points span its extent of N - 1 steps; a DEM's cells
    // are areas, one a map unit.
    const long long nSpan = nFamily == FT_DEM ? 0 : 1;
    long long nExtentX = 0, nExtentY = 0;
    for (const SSheetHead* h : placed) {
        nExtentX = std::max(nExtentX, h->nOffsetX + h->nExtentX);
        nExtentY = std::max(nExtentY, h->nOffsetY + h->nExtentY);
    }
    for (const SSheetHead* h : placed)
        pMosaic->m_sheets.push_back(h->strName + Fmt(" at %lld %lld", h->nOffsetX, h->nOffsetY));
    // Overlaps beyond a shared edge (grids share their edge points; vector
    // sheets their edge lines).
    std::vector<SRect> rects;
    rects.reserve(placed.size());
    for (const SSheetHead* h : placed)
        rects.push_back({h->nOffsetX, h->nOffsetY, h->nOffsetX + h->nExtentX - 1 + nSpan,
                         h->nOffsetY + h->nExtentY - 1 + nSpan});
    for (size_t j = 0; j < placed.size(); ++j)
        for (size_t i = 0; i < j; ++i) {
            SRect r;
            if (Intersect(rects[i], rects[j], r) && r.x1 - r.x0 >= nSpan && r.y1 - r.y0 >= nSpan)
                pMosaic->m_overlaps.push_back(placed[j]->strName + " over " + placed[i]->strName);
        }

    const bool bGrid = IsGridType(nFamily);
    std::unique_ptr<CGridPlacer> pPlacer;
    long long nGridBytes = 0;
    if (bGrid) {
        if ((nExtentX + nSpan) * (nExtentY + nSpan) > MOSAIC_MAX_GRID_POINTS || nExtentX >= INT32_MAX ||
            nExtentY >= INT32_MAX) {
            reporter.ReportMessage(
                (strName + ": the mosaic would be too large (more than 2^27 grid points)").c_str());
            return false;
        }
        // Every point is laid below, the gaps and shared edges with the
        // coarser levels at the end.
        if (!doc.m_grid.Allocate(static_cast<int>(nExtentX + nSpan), static_cast<int>(nExtentY + nSpan))) {
            reporter.ReportMessage(MSG_MEMORY_ALLOC);
            return false;
        }
        // Second pass: every sheet in full, on all cores, each laid straight
        // from its file onto the mosaic; a DEM, or a sheet the first pass
        // saw otherwise, through the whole loader.
        pPlacer = std::make_unique<CGridPlacer>(doc.m_grid, rects, NoDataOf(nFamily));
        std::vector<std::string> messages(placed.size());
        std::vector<long long> sizes(placed.size(), -1);
        ParallelFor(placed.size(), [&](size_t i) {
            const SSheetHead& h = *placed[i];
            if (nFamily != FT_DEM && PlaceOldGridSheet(h, i, *pPlacer, sizes[i])) return;
            CTeskDoc sheet;
            struct CCollect : CLoadReporter {
                std::string* p;
                std::string strName;
                void ReportMessage(const char* psz) override {
                    *p += (p->empty() ? "" : "\n") + strName + ": " + psz;
                }
            } collect;
            collect.p = &messages[i];
            collect.strName = h.strName;
            if (!sheet.OnOpenDocument(h.strPath, collect)) {
                messages[i] += (messages[i].empty() ? "" : "\n") + h.strName + ": cannot be opened";
                pPlacer->Place(i, nullptr, 0, 0);
            } else {
                pPlacer->Place(i, sheet.m_grid.Row(0), sheet.m_grid.Width(), sheet.m_grid.Height());
            }
            struct stat st {};
            if (::stat(h.strPath.c_str(), &st) == 0) sizes[i] = st.st_size;
        });
        for (const std::string& str : messages)
            if (!str.empty()) reporter.ReportMessage(str.c_str());
        for (long long n : sizes)
            if (n >= 0) nGridBytes += n;
    } else {
        pMosaic->m_parts.resize(placed.size());
        std::vector<std::string> messages(placed.size());
        ParallelFor(placed.size(), [&](size_t i) {
            const SSheetHead& h = *placed[i];
            SMosaicPart& part = pMosaic->m_parts[i];
            part.strName = h.strName;
            part.nOffsetX = static_cast<int>(h.nOffsetX);
            part.nOffsetY = static_cast<int>(h.nOffsetY);
            part.nExtentX = h.nExtentX;
            part.nExtentY = h.nExtentY;
            part.pDoc = std::make_unique<CTeskDoc>();
            struct CCollect : CLoadReporter {
                std::string* p;
                std::string strName;
                void ReportMessage(const char* psz) override {
                    *p += (p->empty() ? "" : "\n") + strName + ": " + psz;
                }
            } collect;
            collect.p = &messages[i];
            collect.strName = h.strName;
            if (!part.pDoc->OnOpenDocument(h.strPath, collect))
                part.pDoc.reset();
            else
                BuildLineLevels(part);
        });
        for (const std::string& str : messages)
            if (!str.empty()) reporter.ReportMessage(str.c_str());
        std::erase_if(pMosaic->m_parts, [](const SMosaicPart& p) { return !p.pDoc; });
        if (nExtentX > INT32_MAX || nExtentY > INT32_MAX) {
            reporter.ReportMessage((strName + ": the mosaic would be too large").c_str());
            return false;
        }
    }

    doc.m_nFileType = nFamily;
    doc.m_nExtentX = static_cast<int>(nExtentX);
    doc.m_nExtentY = static_cast<int>(nExtentY);
    // The outer edges of the sheets as their own headers give them.
    double dNorth = placed[0]->bounds.dNorth, dEast = placed[0]->bounds.dEast;
    for (const SSheetHead* h : placed)
        dNorth = std::max(dNorth, h->bounds.dNorth), dEast = std::max(dEast, h->bounds.dEast);
    doc.m_bounds = {dSouth, dWest, dNorth, dEast};
    long long nBytes = nGridBytes;
    if (!bGrid)
        for (const SSheetHead* h : placed) {
            struct stat st {};
            if (::stat(h->strPath.c_str(), &st) == 0) nBytes += st.st_size;
        }
    doc.m_nFileSize = static_cast<int>(std::min<long long>(nBytes, INT32_MAX));
    if (nFamily == FT_DEM) {
        // The datum and product of the first sheet; every mesh of every file.
        doc.m_dem = placed[0]->dem;
        doc.m_dem.meshes.clear();
        for (const SSheetHead* h : placed)
            doc.m_dem.meshes.insert(doc.m_dem.meshes.end(), h->dem.meshes.begin(), h->dem.meshes.end());
        for (const SSheetHead* h : placed)
            if (h->dem.datum.nEpsg != placed[0]->dem.datum.nEpsg)
                reporter.ReportMessage((h->strName + ": another datum than " + placed[0]->strName).c_str());
    }
    // A conversion, which never paints, goes without the coarser levels;
    // the mosaic's own rows are finished either way.
    if (bGrid)
        BuildGridLevelsInBands(doc, doc.m_bGridLevels, [&](int y0, int y1) { pPlacer->Finish(y0, y1); });
    doc.SetMosaic(std::move(pMosaic), strName);
    return true;
}
