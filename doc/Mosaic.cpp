#include "Mosaic.h"

#include "BoundarySheet.h"
#include "DemFile.h"
#include "Sheet10000.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <map>
#include <sys/stat.h>
#include <thread>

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

bool ReadHead(SSheetHead& head) {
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
    // One document a thread, reused: a new one is a whole grid to clear.
    thread_local CTeskDoc doc;
    Reset(doc);
    CQuietReporter quiet;
    if (LooksLikeXml(buf, n) || LooksLikeZip(buf, n)) {
        // A DEM's grid and bounds need the whole file.
        if (!doc.OnOpenDocument(head.strPath, quiet)) return false;
        head.dem = doc.m_dem;
    } else {
        CMemorySource src(buf, n);
        doc.Serialize(src, quiet);
    }
    head.nType = doc.m_nFileType;
    head.nExtentX = doc.m_nExtentX;
    head.nExtentY = doc.m_nExtentY;
    head.bounds = doc.m_bounds;
    head.bReadable = true;
    return true;
}

// Runs f(i) for i in [0, n) on all cores.
template <typename F> void ParallelFor(size_t n, F f) {
    const size_t nThreads = std::min<size_t>(n, std::max(1u, std::thread::hardware_concurrency()));
    if (nThreads <= 1) {
        for (size_t i = 0; i < n; ++i)
            f(i);
        return;
    }
    std::atomic<size_t> next{0};
    std::vector<std::thread> threads;
    threads.reserve(nThreads);
    for (size_t t = 0; t < nThreads; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next.fetch_add(1)) < n;)
                f(i);
        });
    for (std::thread& th : threads)
        th.join();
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

// A coarser copy of a grid: one point for each 2 x 2 block, the north-east
// point of the block that has a height, the one the plain paint of the
// block would show on top.
std::unique_ptr<CTeskDoc> Coarsen(const CTeskDoc& fine) {
    const ElevationGrid& g = fine.m_grid;
    const int nW = (g.Width() + 1) / 2, nH = (g.Height() + 1) / 2;
    auto pDoc = std::make_unique<CTeskDoc>();
    if (!pDoc->m_grid.Resize(nW, nH, NoDataOf(fine.m_nFileType))) return nullptr;
    ParallelFor(static_cast<size_t>(nH), [&](size_t yRow) {
        const int y = static_cast<int>(yRow);
        double* pOut = pDoc->m_grid.Row(y);
        const int y0 = 2 * y, y1 = std::min(2 * y + 1, g.Height() - 1);
        const double* pN = g.Row(y1);
        const double* pS = g.Row(y0);
        for (int x = 0; x < nW; ++x) {
            const int x0 = 2 * x, x1 = std::min(2 * x + 1, g.Width() - 1);
            const double c[4] = {pN[x1], pN[x0], pS[x1], pS[x0]};
            for (double z : c)
                if (IsHeight(z)) {
                    pOut[x] = z;
                    break;
                }
        }
    });
    pDoc->m_nFileType = fine.m_nFileType;
    // A DEM's extent counts its cells, an old grid's the steps between its points.
    const int nSpan = fine.m_nFileType == FT_DEM ? 0 : 1;
    pDoc->m_nExtentX = nW - nSpan;
    pDoc->m_nExtentY = nH - nSpan;
    pDoc->m_dem = fine.m_dem;
    pDoc->m_bounds = fine.m_bounds;
    return pDoc;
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

// Collects the lines of a sheet into lattice levels of the given cells.
class CLevelBuilder : public CBoundaryVisitor, public CSheetVisitor {
public:
    explicit CLevelBuilder(std::vector<SLineLevel>& levels) : m_levels(levels) {}
    void OnLine(const CBoundaryLine& line) { Add(line, line.GetCategory()); }
    void OnLineFeature(const CSheetLineFeature& line) { Add(line, line.GetCode()); }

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
}

} // namespace

void BuildGridLevels(CTeskDoc& doc) {
    // Coarser levels until the longer side is a few hundred points: below
    // that a grid drawn small has cells of a pixel or more anyway.
    doc.m_gridLevels.clear();
    const CTeskDoc* pFine = &doc;
    while (std::max(pFine->m_grid.Width(), pFine->m_grid.Height()) > 256) {
        std::unique_ptr<CTeskDoc> pLevel = Coarsen(*pFine);
        if (!pLevel) break;
        doc.m_gridLevels.push_back(std::move(pLevel));
        pFine = doc.m_gridLevels.back().get();
    }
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
    ParallelFor(heads.size(), [&](size_t i) { ReadHead(heads[i]); });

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
    if (bGrid) {
        if ((nExtentX + nSpan) * (nExtentY + nSpan) > MOSAIC_MAX_GRID_POINTS || nExtentX >= INT32_MAX ||
            nExtentY >= INT32_MAX) {
            reporter.ReportMessage(
                (strName + ": the mosaic would be too large (more than 2^27 grid points)").c_str());
            return false;
        }
        if (!doc.m_grid.Resize(static_cast<int>(nExtentX + nSpan), static_cast<int>(nExtentY + nSpan),
                               NoDataOf(nFamily))) {
            reporter.ReportMessage(MSG_MEMORY_ALLOC);
            return false;
        }
        // Second pass: every sheet in full, on all cores. Points that only
        // one sheet covers are written at once; where sheets overlap, the
        // heights wait and are laid in name order afterwards.
        std::vector<std::vector<SRect>> shared(placed.size());
        for (size_t i = 0; i < placed.size(); ++i)
            for (size_t j = 0; j < placed.size(); ++j) {
                SRect r;
                if (i != j && Intersect(rects[i], rects[j], r)) shared[i].push_back(r);
            }
        struct SPending {
            long long nIndex;
            double z;
        };
        std::vector<std::vector<SPending>> pending(placed.size());
        std::vector<std::string> messages(placed.size());
        ElevationGrid& grid = doc.m_grid;
        ParallelFor(placed.size(), [&](size_t i) {
            const SSheetHead& h = *placed[i];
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
                return;
            }
            const ElevationGrid& g = sheet.m_grid;
            const int nW = std::min<int>(g.Width(), static_cast<int>(h.nExtentX + nSpan)),
                      nH = std::min<int>(g.Height(), static_cast<int>(h.nExtentY + nSpan));
            std::vector<char> bShared(static_cast<size_t>(nW));
            for (int y = 0; y < nH; ++y) {
                const long long gy = h.nOffsetY + y;
                const double* pIn = g.Row(y);
                double* pOut = grid.Row(static_cast<int>(gy)) + h.nOffsetX;
                bool bAny = false;
                std::fill(bShared.begin(), bShared.end(), 0);
                for (const SRect& r : shared[i])
                    if (gy >= r.y0 && gy <= r.y1) {
                        bAny = true;
                        for (long long gx = r.x0; gx <= r.x1; ++gx)
                            bShared[static_cast<size_t>(gx - h.nOffsetX)] = 1;
                    }
                if (!bAny) {
                    std::copy(pIn, pIn + nW, pOut);
                    continue;
                }
                for (int x = 0; x < nW; ++x) {
                    if (bShared[static_cast<size_t>(x)])
                        pending[i].push_back({gy * grid.Width() + h.nOffsetX + x, pIn[x]});
                    else
                        pOut[x] = pIn[x];
                }
            }
        });
        for (const std::string& str : messages)
            if (!str.empty()) reporter.ReportMessage(str.c_str());
        for (const std::vector<SPending>& list : pending)
            for (const SPending& p : list)
                if (IsHeight(p.z) || !IsHeight(grid.At(static_cast<int>(p.nIndex % grid.Width()),
                                                       static_cast<int>(p.nIndex / grid.Width()))))
                    grid.At(static_cast<int>(p.nIndex % grid.Width()),
                            static_cast<int>(p.nIndex / grid.Width())) = p.z;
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
    long long nBytes = 0;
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
    if (bGrid && doc.m_bGridLevels) BuildGridLevels(doc);
    doc.SetMosaic(std::move(pMosaic), strName);
    return true;
}
