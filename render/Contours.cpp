// Contour lines of an elevation grid: for every level, every cell that the
// level crosses gets the segment (or, at a saddle, the three segments)
// through its edge crossings. Plain lines in the foreground colour over the
// colour map, or, for "Solid", white and black segments over a grey ground
// depending on which way each segment runs on the screen.
//
// The picture is defined level by level, row by row (south to north), cell by
// cell (west to east). Most cells are crossed by only a few levels, so rather
// than examining every cell at every level, each cell's interval of crossing
// levels is found once from its lowest and highest corner; a sweep over runs
// of consecutive levels then keeps the set of cells the run crosses, in cell
// order, works out each of them once for all its levels in the run, and draws
// the run level by level. The calls made are the same, in the same order, as
// a plain scan would make.
#include "ContourLevels.h"
#include "ContourRaster.h"
#include "GridRender.h"
#include "RasterSurface.h"
#include "Renderers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using gridrender::SaturateInt;
using gridrender::TruncToInt;

namespace {

// Level count n = trunc((max - min) / step) + 1. A quotient beyond the
// 32-bit range saturates; a quotient that is not a number, or levels that
// would not be numbers (an infinite step), give no levels.
SLevels MakeLevels(const ViewSettings& vs) {
    SLevels lv;
    lv.dMin = vs.m_dContourMin;
    lv.dStep = vs.m_dContourStep;
    int nTrunc = 0;
    if (!TruncToInt((vs.m_dContourMax - vs.m_dContourMin) / vs.m_dContourStep, nTrunc)) return lv;
    lv.n = static_cast<long long>(nTrunc) + 1;
    if (lv.n < 0) lv.n = 0;
    // The caller only draws with a positive step; a step of zero would
    // repeat one level without end.
    if (std::isnan(lv.dMin) || !std::isfinite(lv.dStep) || !(lv.dStep > 0.0)) lv.n = 0;
    lv.dInvStep = lv.n > 0 ? 1.0 / lv.dStep : 0.0;
    return lv;
}

// Fixed device positions of one paint: the cells' west edges and the rows'
// south edges; bValid false where the scale makes them not a number.
struct SPos {
    int n;
    bool bValid;
};

// A cell some level crosses: its corners south-west, south-east, north-east
// and north-west, its column and row in the clipped range, and the first and
// last level that cross it.
struct SCell {
    double z00, z10, z11, z01;
    int j, i;
    int lo, hi;
};

// The positions of one cell, gathered once for all the levels that cross it:
// its west column and south row in grid steps from the shown extent's edges,
// the scale, the map area height (device y of grid position v is
// H - trunc(v × s)) and the device positions of its four edges.
struct SCellFrame {
    double c, r, s;
    long long nH;
    SPos yS, yN, xW, xE;
};

// The crossing points of a cell at level L, in the order south, east, north,
// west. Returns the number of points (0, 2 or 4), or 0 when a point is not a
// number (a not-a-number corner gives no position along its edges), so the
// cell draws nothing at this level. The division is never by zero: the two
// ends of a crossed edge differ.
inline int CellPoints(const SCellFrame& f, const SCell& cell, double L, POINT* pts) {
    // Low: the level is at or above the corner; a not-a-number is high.
    const bool b00 = L >= cell.z00, b10 = L >= cell.z10, b11 = L >= cell.z11, b01 = L >= cell.z01;
    int n = 0;
    bool bOk = true;
    if (b00 != b10) {
        const double t = (L - cell.z00) / (cell.z10 - cell.z00);
        pts[n++] = {gridrender::TruncToIntFast((f.c + t) * f.s, bOk), f.yS.n};
        bOk &= f.yS.bValid;
    }
    if (b10 != b11) {
        const double t = (L - cell.z10) / (cell.z11 - cell.z10);
        pts[n++] = {f.xE.n, SaturateInt(f.nH - gridrender::TruncToIntFast((f.r + t) * f.s, bOk))};
        bOk &= f.xE.bValid;
    }
    if (b11 != b01) {
        const double t = (L - cell.z11) / (cell.z01 - cell.z11);
        pts[n++] = {gridrender::TruncToIntFast((f.c + 1.0 - t) * f.s, bOk), f.yN.n};
        bOk &= f.yN.bValid;
    }
    if (b01 != b00) {
        const double t = (L - cell.z01) / (cell.z00 - cell.z01);
        pts[n++] = {f.xW.n, SaturateInt(f.nH - gridrender::TruncToIntFast((f.r + 1.0 - t) * f.s, bOk))};
        bOk &= f.xW.bValid;
    }
    return bOk ? n : 0;
}

// The point lists of a run of consecutive levels, one list of cells in
// drawing order per level. Each level has room for four points and one part
// per cell of the run, so a cell's points are written straight into place.
class CLevelRun {
public:
    // Room for nCells cells at each of nLevels levels, emptied.
    void Reset(int nLevels, size_t nCells) {
        if (nCells > m_nCap || static_cast<size_t>(nLevels) > m_levels.size()) {
            m_nCap = std::max(nCells, 2 * m_nCap);
            m_levels.resize(std::max(static_cast<size_t>(nLevels), m_levels.size()));
            // Default-initialised: only the parts written are touched.
            m_pPoints.reset(new POINT[m_levels.size() * 4 * m_nCap]);
            m_pCounts.reset(new int[m_levels.size() * m_nCap]);
        }
        for (size_t k = 0; k < static_cast<size_t>(nLevels); ++k)
            m_levels[k] = {m_pPoints.get() + k * 4 * m_nCap, m_pCounts.get() + k * m_nCap};
    }
    // Where level k's next points go; Commit(k, n) keeps n of them.
    POINT* Next(int k) { return m_levels[static_cast<size_t>(k)].pPoint; }
    void Commit(int k, int n) {
        SLevel& level = m_levels[static_cast<size_t>(k)];
        // n is 0, 2 or 4.
        *level.pCount = n;
        level.pCount += n != 0;
        level.pPoint += n;
    }
    const POINT* Points(int k) const { return m_pPoints.get() + static_cast<size_t>(k) * 4 * m_nCap; }
    const int* Counts(int k) const { return m_pCounts.get() + static_cast<size_t>(k) * m_nCap; }
    int Parts(int k) const { return static_cast<int>(m_levels[static_cast<size_t>(k)].pCount - Counts(k)); }

private:
    struct SLevel {
        POINT* pPoint; // the next free point
        int* pCount;   // the next free part
    };
    size_t m_nCap = 0;
    std::unique_ptr<POINT[]> m_pPoints;
    std::unique_ptr<int[]> m_pCounts;
    std::vector<SLevel> m_levels;
};

// Heights and levels up to this size leave every difference of two of them
// a finite number.
constexpr double kModerate = 1e300;

inline bool ModerateHeights(const SCell& c) {
    // False for a not-a-number.
    return (std::fabs(c.z00) <= kModerate) & (std::fabs(c.z10) <= kModerate) &
           (std::fabs(c.z11) <= kModerate) & (std::fabs(c.z01) <= kModerate);
}

#if defined(__SSE2__)
// The crossed edges of each case of a cell (bit 0 south-west low, bit 1
// south-east, bit 2 north-east, bit 3 north-west), in the order south, east,
// north, west; unused entries repeat edge 0.
struct SEdgeCase {
    int n;
    int e[4];
};

constexpr std::array<SEdgeCase, 16> MakeEdgeCases() {
    std::array<SEdgeCase, 16> cases{};
    for (int k = 0; k < 16; ++k) {
        const bool b[4] = {(k & 1) != 0, (k & 2) != 0, (k & 4) != 0, (k & 8) != 0};
        SEdgeCase c{0, {0, 0, 0, 0}};
        for (int e = 0; e < 4; ++e)
            if (b[e] != b[(e + 1) % 4]) c.e[c.n++] = e;
        cases[static_cast<size_t>(k)] = c;
    }
    return cases;
}

constexpr std::array<SEdgeCase, 16> kEdgeCases = MakeEdgeCases();

// The points are picked as 64-bit values.
static_assert(sizeof(POINT) == sizeof(std::uint64_t));

// A cell whose corners are all numbers of moderate size, in a paint whose
// positions stay well inside the int range: all four edges are worked out at
// once, two to a register, and the case picks the crossed ones. A crossed
// edge's fraction lies in [0, 1], so its position is in range and the
// operations are CellPoints' own on the same values: the same points. The
// edges not crossed give values that are never used.
struct SFastCell {
    __m128d zA, zB;  // {z00, z10}, {z11, z01}: the first corner of each edge
    __m128d dA, dB;  // {z10 - z00, z11 - z10}, {z01 - z11, z00 - z01}
    __m128d cr, cr1; // {c, r}, {c + 1, r + 1}
    __m128d s;
    int yS, yN, xE, xW, nH;

    // The cell at column c and row r (in grid steps from the shown extent's
    // edges) with the device positions of its south, north, east and west
    // edges.
    SFastCell(const SCell& cell, double c, double r, double dScale, int nHeight, int nSouth, int nNorth,
              int nEast, int nWest)
        : zA(_mm_set_pd(cell.z10, cell.z00)), zB(_mm_set_pd(cell.z01, cell.z11)),
          dA(_mm_set_pd(cell.z11 - cell.z10, cell.z10 - cell.z00)),
          dB(_mm_set_pd(cell.z00 - cell.z01, cell.z01 - cell.z11)), cr(_mm_set_pd(r, c)),
          cr1(_mm_set_pd(r + 1.0, c + 1.0)), s(_mm_set1_pd(dScale)), yS(nSouth), yN(nNorth), xE(nEast),
          xW(nWest), nH(nHeight) {}

    int Points(double L, POINT* pts) const {
        const __m128d l = _mm_set1_pd(L);
        const int nCase = _mm_movemask_pd(_mm_cmpge_pd(l, zA)) | _mm_movemask_pd(_mm_cmpge_pd(l, zB)) << 2;
        const __m128d tA = _mm_div_pd(_mm_sub_pd(l, zA), dA); // {south, east}
        const __m128d tB = _mm_div_pd(_mm_sub_pd(l, zB), dB); // {north, west}
        const __m128i vA = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(cr, tA), s));
        const __m128i vB = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(cr1, tB), s));
        // The heights go through unsigned arithmetic: an edge not crossed may
        // hold any value.
        const auto up = [this](int v) {
            return static_cast<int>(static_cast<unsigned>(nH) - static_cast<unsigned>(v));
        };
        // Each point as one 64-bit value (x, then y, as a POINT lies in
        // memory), so the picks below read what one store wrote.
        const auto pack = [](int x, int y) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) |
                   static_cast<std::uint64_t>(static_cast<std::uint32_t>(y)) << 32;
        };
        const std::uint64_t e[4] = {
            pack(_mm_cvtsi128_si32(vA), yS), pack(xE, up(_mm_cvtsi128_si32(_mm_shuffle_epi32(vA, 1)))),
            pack(_mm_cvtsi128_si32(vB), yN), pack(xW, up(_mm_cvtsi128_si32(_mm_shuffle_epi32(vB, 1))))};
        const SEdgeCase& c = kEdgeCases[static_cast<size_t>(nCase)];
        for (int i = 0; i < 4; ++i)
            std::memcpy(pts + i, &e[c.e[i]], sizeof(POINT));
        return c.n;
    }

    // The same points as the edges' own, in the order south, east, north,
    // west (an edge not crossed holds any value), and the case that picks
    // the crossed ones.
    const SEdgeCase& Edges(double L, POINT* e) const {
        const __m128d l = _mm_set1_pd(L);
        const int nCase = _mm_movemask_pd(_mm_cmpge_pd(l, zA)) | _mm_movemask_pd(_mm_cmpge_pd(l, zB)) << 2;
        const __m128d tA = _mm_div_pd(_mm_sub_pd(l, zA), dA);
        const __m128d tB = _mm_div_pd(_mm_sub_pd(l, zB), dB);
        const __m128i vA = _mm_cvttpd_epi32(_mm_mul_pd(_mm_add_pd(cr, tA), s));
        const __m128i vB = _mm_cvttpd_epi32(_mm_mul_pd(_mm_sub_pd(cr1, tB), s));
        const auto up = [this](int v) {
            return static_cast<int>(static_cast<unsigned>(nH) - static_cast<unsigned>(v));
        };
        e[0] = {_mm_cvtsi128_si32(vA), yS};
        e[1] = {xE, up(_mm_cvtsi128_si32(_mm_shuffle_epi32(vA, 1)))};
        e[2] = {_mm_cvtsi128_si32(vB), yN};
        e[3] = {xW, up(_mm_cvtsi128_si32(_mm_shuffle_epi32(vB, 1)))};
        return kEdgeCases[static_cast<size_t>(nCase)];
    }
};
#endif

// Draws the point lists of the cells: for plain lines one polyline per cell,
// for "Solid" each consecutive pair of points on its own, white when it runs
// up-right or down-left on the screen (rightward counts as up, upward as
// right), black otherwise. The segments go to the surface together, each
// with its pen; the calls and pixels are those of one polyline, or of a pen
// selected when it changes and one MoveTo and LineTo, at a time.
class CSegmentBatch {
public:
    CSegmentBatch(CSurface& dc, bool bSolid, HGDIOBJ hBlack, HGDIOBJ hWhite)
        : m_dc(dc), m_bSolid(bSolid), m_hBlack(hBlack), m_hWhite(hWhite) {}

    // The parts of one level of a run, in order.
    void Level(const CLevelRun& run, int k) {
        const int nParts = run.Parts(k);
        if (nParts == 0) return;
        const POINT* pPoints = run.Points(k);
        const int* pCounts = run.Counts(k);
        if (!m_bSolid) {
            m_dc.PolyPolyline(pPoints, pCounts, nParts);
            return;
        }
        for (int p = 0; p < nParts; ++p) {
            const int n = pCounts[p];
            for (int q = 0; q + 1 < n; ++q) {
                const POINT a = pPoints[q], b = pPoints[q + 1];
                const long long dx = static_cast<long long>(b.x) - a.x;
                const long long rise = static_cast<long long>(a.y) - b.y;
                m_pens[m_nSegments] = (dx >= 0) == (rise >= 0) ? m_hWhite : m_hBlack;
                m_ends[2 * m_nSegments] = a;
                m_ends[2 * m_nSegments + 1] = b;
                if (++m_nSegments == kBatch) Flush();
            }
            pPoints += n;
        }
    }

    void Flush() {
        if (m_nSegments == 0) return;
        m_dc.LineSegmentsWithPens(m_ends, m_pens, m_nSegments);
        m_nSegments = 0;
    }

private:
    static constexpr int kBatch = 1024;
    CSurface& m_dc;
    const bool m_bSolid;
    const HGDIOBJ m_hBlack, m_hWhite;
    POINT m_ends[2 * kBatch];
    HGDIOBJ m_pens[kBatch];
    int m_nSegments = 0;
};

// The pixels of a one-pixel line from (x0, y0) to (x1, y1), its end pixel
// left out, in device pixels: the raster surface's loop (ThinLine), x and
// y kept apart.
template <class FPlot>
inline void ThinLinePixels(long long x0, long long y0, long long x1, long long y1, FPlot&& plot) {
    const long long dx = x1 - x0, dy = y1 - y0;
    const long long adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool bXMajor = adx > ady;
    const long long M = bXMajor ? adx : ady, m = bXMajor ? ady : adx;
    const long long da = bXMajor ? dx : dy, db = bXMajor ? dy : dx;
    const long long sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
    const long long nAX = bXMajor ? sa : 0, nAY = bXMajor ? 0 : sa;
    const long long nBX = bXMajor ? 0 : sb, nBY = bXMajor ? sb : 0;
    long long nErr = M + (sb < 0 ? 1 : 0) - 1;
    long long x = x0, y = y0;
    for (long long k = 0; k < M; ++k) {
        plot(x, y);
        x += nAX;
        y += nAY;
        nErr += 2 * m;
        if (nErr >= 2 * M) {
            nErr -= 2 * M;
            x += nBX;
            y += nBY;
        }
    }
}

// Contour lines written straight into a raster surface's buffer cell by
// cell (rows from the south, cells from the west, each cell's levels
// upward), each cell's points drawn as soon as they are found, rather than
// gathered level by level and handed over in calls.
//
// Plain lines are all of one colour: the order cannot change a pixel.
// "Solid" draws white and black, and a pixel must take the colour of the
// last segment the level-by-level order draws on it: one of the highest
// level on it, and of those the last in drawing order. When every row of
// cells is at least a pixel tall, a cell's points lie between the device
// rows of its south and north edges, and so do its segments: a pixel row
// is shared by the cells of one row of cells, or of two neighbouring ones
// on their common edge. Each pixel keeps the highest level painted on it so
// far, and a later segment paints it only at that level or above: the
// segments this order draws on a pixel after the level-by-level winner are
// of lower levels, and none of those before it is of a higher one, so the
// winner paints last.
//
// The levels are kept in a window of pixel rows that moves north with the
// rows of cells, in rows of the buffer's stride, so a short line's pixel
// offsets in the buffer are its offsets among the keys too. Each key holds
// the number of the window's place above the level, so one unsigned
// comparison both passes over keys left from an earlier place and compares
// levels, and nothing is cleared when the window moves. Of the rows painted
// before a row of cells only its south row can be painted again: when the
// window moves, that row's keys move with it, renumbered. Painting or not
// is a selection rather than a branch: which way it goes follows no pattern.
template <bool kSolid> class CDirectContours {
public:
    static constexpr bool kIsSolid = kSolid;

    CDirectContours(const CRasterSurface::SDirectLines& target, std::uint32_t px0, std::uint32_t px1,
                    long long nKeyRows)
        : m_pBits(target.pBits), m_nStride(target.nStride), m_nLeft(target.rcClip.nLeft),
          m_nTop(target.rcClip.nTop), m_nWidth(std::max(0, target.rcClip.nRight - target.rcClip.nLeft)),
          m_nHeight(std::max(0, target.rcClip.nBottom - target.rcClip.nTop)), m_nOrgX(target.ptOrigin.x),
          m_nOrgY(target.ptOrigin.y), m_pShort(target.pShort), m_px0(px0), m_pxs{px0, px1} {
        m_pad = std::make_unique<SPaddedShort[]>(kShortEntries);
        for (size_t k = 0; k < kShortEntries; ++k) {
            SPaddedShort& line = m_pad[k];
            line.nPixels = m_pShort->nPixels[k];
            for (int i = 0; i < 4; ++i)
                line.offsets[i] = i < line.nPixels ? m_pShort->offsets[k][i] : m_pShort->offsets[k][0];
        }
        if constexpr (kSolid) {
            // Rows of keys: those of a row of cells and kWindowRows more, so
            // the window moves seldom while rows of cells are short, but
            // none beyond the clip's. Zero is below every key painted.
            m_nKeyRows = std::min<long long>(m_nHeight, nKeyRows + kWindowRows);
            m_keys.reset(
                new std::uint64_t[static_cast<size_t>(m_nKeyRows) * static_cast<size_t>(m_nStride)]());
            m_nKeyTop = m_nTop + m_nHeight; // no window yet
            constexpr int kShort = CRasterSurface::SShortLines::kShort;
            size_t k = 0;
            for (int dy = -kShort; dy <= kShort; ++dy)
                for (int dx = -kShort; dx <= kShort; ++dx)
                    m_nWhiteShort[k++] = White(dx, dy);
        }
    }

    // A row of cells begins, its north and south edges at logical rows yN
    // and yS; rows come in drawing order.
    void BeginRow(int yN, int yS) {
        if constexpr (kSolid) {
            // Its pixel rows inside the clip.
            const long long nNorth = std::max<long long>(yN + m_nOrgY, m_nTop);
            const long long nSouth = std::min<long long>(yS + m_nOrgY, m_nTop + m_nHeight - 1);
            if (nNorth > nSouth || (nNorth >= m_nKeyTop && nSouth < m_nKeyTop + m_nKeyRows)) return;
            // The window moves north, its south row where this row of
            // cells' is. Of the rows painted so far, only that one can be
            // painted again: its keys move along, renumbered.
            const long long nTop = std::max(m_nTop, nSouth - (m_nKeyRows - 1));
            const std::uint64_t nStamp = m_nStamp;
            if (nSouth >= m_nKeyTop && nSouth < m_nKeyTop + m_nKeyRows) {
                const std::uint64_t* pFrom = Key(m_nLeft, nSouth);
                std::uint64_t* pTo = m_keys.get() + (nSouth - nTop) * m_nStride + m_nLeft;
                for (long long x = 0; x < m_nWidth; ++x) {
                    const std::uint64_t v = pFrom[x];
                    pTo[x] = (v & kStampMask) == nStamp ? v + kStampOne : 0;
                }
            }
            m_nStamp = nStamp + kStampOne;
            m_nKeyTop = nTop;
        }
    }

    // The n points of a cell at level h: each consecutive pair a segment.
    void Points(const POINT* pts, int n, long long h) {
        for (int q = 0; q + 1 < n; ++q)
            Segment(pts[q], pts[q + 1], h);
    }

    // A segment of a cell at level h.
    [[gnu::always_inline]] void Segment(POINT a, POINT b, long long h) {
        const long long x0 = a.x + m_nOrgX, y0 = a.y + m_nOrgY;
        const long long x1 = b.x + m_nOrgX, y1 = b.y + m_nOrgY;
        const long long dx = x1 - x0, dy = y1 - y0;
        constexpr long long kShort = CRasterSurface::SShortLines::kShort;
        // Both ends inside the clip, so is every pixel between; a short line
        // is looked up.
        const bool bShort = In(x0, y0) && In(x1, y1) &&
                            static_cast<unsigned long long>(dx + kShort) <= 2 * kShort &&
                            static_cast<unsigned long long>(dy + kShort) <= 2 * kShort;
        const size_t k =
            bShort ? static_cast<size_t>((dy + kShort) * CRasterSurface::SShortLines::kSide + dx + kShort)
                   : 0;
        if constexpr (!kSolid) {
            const std::uint32_t px = m_px0;
            if (bShort) {
                std::uint32_t* const p = Pixel(x0, y0);
                const std::ptrdiff_t* pOffsets = m_pShort->offsets[k];
                for (int i = 0, n = m_pShort->nPixels[k]; i < n; ++i)
                    p[pOffsets[i]] = px;
            } else {
                ThinLinePixels(x0, y0, x1, y1, [&](long long x, long long y) {
                    if (In(x, y)) *Pixel(x, y) = px;
                });
            }
        } else {
            const std::uint64_t nKey = LevelKey(h) | (bShort ? m_nWhiteShort[k] : White(dx, dy));
            if (bShort) {
                std::uint32_t* const p = Pixel(x0, y0);
                std::uint64_t* const pKey = Key(x0, y0);
                const std::ptrdiff_t* pOffsets = m_pShort->offsets[k];
                for (int i = 0, n = m_pShort->nPixels[k]; i < n; ++i)
                    Paint(p + pOffsets[i], pKey + pOffsets[i], nKey, m_pxs);
            } else {
                ThinLinePixels(x0, y0, x1, y1, [&](long long x, long long y) {
                    if (In(x, y)) Paint(Pixel(x, y), Key(x, y), nKey, m_pxs);
                });
            }
            if (h >= m_hLast) {
                m_hLast = h;
                m_ptLast = b;
            }
        }
    }

    // Whether a cell's box (the logical columns and rows of its west, east,
    // south and north edges) lies inside the clip and spans at most kShort
    // pixels each way: then so does every segment of the cell, which
    // SegmentInside draws with no test.
    bool CellInside(int xW, int xE, int yS, int yN) const {
        constexpr long long kShort = CRasterSurface::SShortLines::kShort;
        return In(xW + m_nOrgX, yN + m_nOrgY) && In(xE + m_nOrgX, yS + m_nOrgY) &&
               static_cast<long long>(xE) - xW <= kShort && static_cast<long long>(yS) - yN <= kShort;
    }

    // Plain lines: a segment of a cell that CellInside accepts.
    [[gnu::always_inline]] void SegmentInside(POINT a, POINT b) {
        static_assert(!kSolid);
        const long long x0 = a.x + m_nOrgX, y0 = a.y + m_nOrgY;
        const long long dx = static_cast<long long>(b.x) - a.x, dy = static_cast<long long>(b.y) - a.y;
        constexpr long long kShort = CRasterSurface::SShortLines::kShort;
        const size_t k =
            static_cast<size_t>((dy + kShort) * CRasterSurface::SShortLines::kSide + dx + kShort);
        std::uint32_t* const p = Pixel(x0, y0);
        const std::uint32_t px = m_px0;
        const SPaddedShort& line = m_pad[k];
        if (static_cast<unsigned>(line.nPixels - 1) < 4) {
            // One to four pixels: always four, the first again in place of
            // those missing, which changes nothing; a loop of a varying
            // count would be mispredicted at its end.
            for (const std::ptrdiff_t off : line.offsets)
                p[off] = px;
        } else {
            const std::ptrdiff_t* pOffsets = m_pShort->offsets[k];
            for (int i = 0; i < line.nPixels; ++i)
                p[pOffsets[i]] = px;
        }
    }

#if defined(__SSE2__)
    // "Solid": the levels hLo .. hHi of a cell that CellInside accepts, with
    // what their segments share worked out once.
    void LevelsInside(const SFastCell& fast, const SLevels& levels, long long hLo, long long hHi) {
        static_assert(kSolid);
        constexpr long long kShort = CRasterSurface::SShortLines::kShort;
        constexpr long long kSide = CRasterSurface::SShortLines::kSide;
        const std::ptrdiff_t nStride = m_nStride;
        // A logical point's place in the buffer is y × stride + x + nOrgAt;
        // its key's that less nKeyAt.
        const std::ptrdiff_t nOrgAt = m_nOrgY * nStride + m_nOrgX;
        const std::ptrdiff_t nKeyAt = m_nKeyTop * nStride;
        std::uint32_t* const pBits = m_pBits;
        std::uint64_t* const pKeys = m_keys.get();
        const CRasterSurface::SShortLines& lines = *m_pShort;
        // Kept apart from the members, which the pixels' stores might
        // otherwise change as far as the compiler knows.
        const std::uint32_t pxs[2] = {m_pxs[0], m_pxs[1]};
        const SPaddedShort* const pPad = m_pad.get();
        // The cell's pixels are gathered, in drawing order, and painted in
        // one loop: its count varies, and a loop per segment would be
        // mispredicted at every segment's end rather than the cell's. A
        // short line of one to four pixels writes four entries, of which the
        // next line's overwrite those beyond its count.
        constexpr int kRoom = 128;
        std::ptrdiff_t ats[kRoom + CRasterSurface::SShortLines::kShort];
        std::uint64_t keys[kRoom + CRasterSurface::SShortLines::kShort];
        int nGathered = 0;
        const auto paint = [&] {
            for (int i = 0; i < nGathered; ++i) {
                const std::ptrdiff_t nAt = ats[i];
                Paint(pBits + nAt, pKeys + (nAt - nKeyAt), keys[i], pxs);
            }
            nGathered = 0;
        };
        const auto segment = [&](POINT a, POINT b, std::uint64_t nLevelKey) __attribute__((always_inline)) {
            const std::ptrdiff_t nAt = a.y * nStride + a.x + nOrgAt;
            const size_t k = static_cast<size_t>((static_cast<long long>(b.y) - a.y + kShort) * kSide +
                                                 (static_cast<long long>(b.x) - a.x + kShort));
            const SPaddedShort& line = pPad[k];
            const std::uint64_t nKey = nLevelKey | m_nWhiteShort[k];
            const int n = line.nPixels;
            if (static_cast<unsigned>(n - 1) < 4) {
                std::ptrdiff_t* const pAt = ats + nGathered;
                std::uint64_t* const pKey = keys + nGathered;
                pAt[0] = nAt + line.offsets[0];
                pAt[1] = nAt + line.offsets[1];
                pAt[2] = nAt + line.offsets[2];
                pAt[3] = nAt + line.offsets[3];
                pKey[0] = pKey[1] = pKey[2] = pKey[3] = nKey;
            } else {
                for (int i = 0; i < n; ++i) {
                    ats[nGathered + i] = nAt + lines.offsets[k][i];
                    keys[nGathered + i] = nKey;
                }
            }
            nGathered += n;
            if (nGathered >= kRoom - 4) paint();
        };
        POINT pts[4];
        long long hEnd = -1;
        for (long long h = hLo; h <= hHi; ++h) {
            const SEdgeCase& e = fast.Edges(levels.At(h), pts);
            if (e.n == 0) continue;
            const std::uint64_t nKey = LevelKey(h);
            segment(pts[e.e[0]], pts[e.e[1]], nKey);
            if (e.n == 4) {
                segment(pts[e.e[1]], pts[e.e[2]], nKey);
                segment(pts[e.e[2]], pts[e.e[3]], nKey);
            }
            hEnd = h;
        }
        paint();
        // The cell's levels rise: its last segment is of its highest level,
        // whose points are found again only when that is the highest yet.
        if (hEnd >= 0 && hEnd >= m_hLast) {
            const SEdgeCase& e = fast.Edges(levels.At(hEnd), pts);
            m_hLast = hEnd;
            m_ptLast = pts[e.e[e.n - 1]];
        }
    }
#endif

    // The end of the last segment of the level-by-level order, where the
    // calls would leave the current position; false when there is none.
    bool LastEnd(POINT& pt) const {
        pt = m_ptLast;
        return m_hLast >= 0;
    }

private:
    // A key: the number of the window's place in the upper half, then the
    // highest level painted on the pixel, then whether that was white.
    static constexpr std::uint64_t kStampMask = ~std::uint64_t{0} << 32;
    static constexpr std::uint64_t kStampOne = std::uint64_t{1} << 32;
    // Rows of keys beyond a row of cells', when the clip has them.
    static constexpr long long kWindowRows = 16;

    // "Solid": white (1) for a segment running up-right or down-left on the
    // screen (rightward counts as up, upward as right), black (0) otherwise.
    static std::uint64_t White(long long dx, long long dy) {
        const long long rise = -dy;
        return (dx >= 0) == (rise >= 0) ? 1 : 0;
    }
    // The key of level h in the window's place, black. Levels are numbered
    // below 2^31 (MakeLevels), so the level stays clear of the place.
    std::uint64_t LevelKey(long long h) const {
        return m_nStamp | static_cast<std::uint64_t>(h) << 1;
    }

    bool In(long long x, long long y) const {
        return static_cast<unsigned long long>(x - m_nLeft) < static_cast<unsigned long long>(m_nWidth) &&
               static_cast<unsigned long long>(y - m_nTop) < static_cast<unsigned long long>(m_nHeight);
    }
    std::uint32_t* Pixel(long long x, long long y) const {
        return m_pBits + y * m_nStride + x;
    }
    // The key of a pixel of the current row of cells.
    std::uint64_t* Key(long long x, long long y) const {
        return m_keys.get() + (y - m_nKeyTop) * m_nStride + x;
    }

    // A pixel inside the clip: painted unless it holds a higher level from
    // the window's place. A key of the place is only ever written with its
    // pixel in its colour, so the pixel takes the colour of the key it keeps
    // either way, and is never read. With the colour as the last bit, the
    // key's level is at or above the one held when key | 1 is.
    [[gnu::always_inline]] static void Paint(std::uint32_t* pPixel, std::uint64_t* pKey, std::uint64_t nKey,
                                             const std::uint32_t (&pxs)[2]) {
        const std::uint64_t nOld = *pKey;
        const std::uint64_t nNew = (nKey | 1) >= nOld ? nKey : nOld;
        *pKey = nNew;
        *pPixel = pxs[nNew & 1];
    }

    std::uint32_t* const m_pBits;
    const std::ptrdiff_t m_nStride;
    const long long m_nLeft, m_nTop, m_nWidth, m_nHeight; // the clip, device
    const long long m_nOrgX, m_nOrgY;
    const CRasterSurface::SShortLines* const m_pShort;
    const std::uint32_t m_px0;
    const std::uint32_t m_pxs[2]; // "Solid": black and white
    // "Solid": the keys, m_nKeyRows rows of the stride from device row
    // m_nKeyTop, and the number of the window's place in their upper half.
    std::unique_ptr<std::uint64_t[]> m_keys;
    // The short lines by their table entry, their first four pixels'
    // offsets with the first in place of those missing.
    struct SPaddedShort {
        std::ptrdiff_t offsets[4];
        int nPixels;
    };
    static constexpr size_t kShortEntries =
        static_cast<size_t>(CRasterSurface::SShortLines::kSide) * CRasterSurface::SShortLines::kSide;
    std::unique_ptr<SPaddedShort[]> m_pad;
    long long m_nKeyRows = 0;
    long long m_nKeyTop = 0;
    std::uint64_t m_nStamp = kStampOne;
    // Whether the short lines are white, by their table entry.
    std::array<std::uint64_t, CRasterSurface::SShortLines::kSide * CRasterSurface::SShortLines::kSide>
        m_nWhiteShort{};
    long long m_hLast = -1;
    POINT m_ptLast{0, 0};
};

// Crossings a run of levels aims at: their point lists stay in the cache.
constexpr long long kRunCrossings = 8192;

} // namespace
void DrawContours(CSurface& dc, const CDrawContext& ctx) {
    const ViewSettings& vs = ctx.settings;
    const ShownExtent& ext = ctx.extent;
    const double s = ctx.viewport.dScale;
    const bool bSolid = vs.m_nViewType == VT_SOLID;
    const double dWidth = static_cast<double>(static_cast<long long>(ext.x1) - ext.x0);
    const double dHeight = static_cast<double>(static_cast<long long>(ext.y1) - ext.y0);

    const SLevels levels = MakeLevels(vs);
    // Drawn so small that several grid points share a pixel: the lines, and
    // the ground of "Solid" with them, are drawn pixel row by pixel row
    // (ContourRaster.h).
    const bool bPixels = levels.n > 0 && UseContourPixels(ctx);

    // "Solid": a middle grey ground over the whole map area, outlined with
    // the pen the surface holds on entry.
    if (bSolid && !bPixels) {
        const HGDIOBJ hGrey = dc.CreateSolidBrush(RGB(128, 128, 128));
        const HGDIOBJ hOldBrush = dc.SelectObject(hGrey);
        int nRight = 0, nBottom = 0;
        if (TruncToInt(dWidth * s, nRight) && TruncToInt(dHeight * s, nBottom))
            dc.Rectangle(0, 0, nRight, nBottom);
        dc.SelectObject(hOldBrush);
        dc.DeleteObject(hGrey);
    }

    const HGDIOBJ hPen0 = dc.CreatePen(PS_SOLID, 0, bSolid ? RGB(0, 0, 0) : vs.m_crFore);
    const HGDIOBJ hPen1 = dc.CreatePen(PS_SOLID, 0, bSolid ? RGB(255, 255, 255) : vs.m_crFore);
    const HGDIOBJ hOldPen = dc.SelectObject(hPen0);

    if (bPixels) {
        DrawContourPixels(dc, ctx, {levels.dMin, levels.dStep, levels.n}, bSolid, hPen0, hPen1, hOldPen);
        dc.SelectObject(hOldPen);
        dc.DeleteObject(hPen0);
        dc.DeleteObject(hPen1);
        return;
    }
    const ElevationGrid& grid = ctx.doc.m_grid;
    // Cells x .. x + 1 by y .. y + 1 for x in x0 .. x1 - 1 and y in y0 .. y1 - 1,
    // where both points exist.
    const gridrender::SIndexRange xs =
        gridrender::ClipRange(ext.x0, static_cast<long long>(ext.x1) - 1,
                              gridrender::LastGridPoint(ctx.doc.m_nExtentX, grid.Width()) - 1LL);
    const gridrender::SIndexRange ys =
        gridrender::ClipRange(ext.y0, static_cast<long long>(ext.y1) - 1,
                              gridrender::LastGridPoint(ctx.doc.m_nExtentY, grid.Height()) - 1LL);
    int nH = 0;
    const bool bHeight = TruncToInt(dHeight * s, nH);
    if (levels.n > 0 && !xs.IsEmpty() && !ys.IsEmpty() && bHeight) {
        const int nCols = static_cast<int>(xs.Count());
        const int nRows = static_cast<int>(ys.Count());
        // Grid steps of the first cell from the shown extent's west and south edges.
        const long long c0 = xs.nFrom - ext.x0;
        const long long r0 = ys.nFrom - ext.y0;
        const double dC0 = static_cast<double>(c0), dR0 = static_cast<double>(r0);
        std::vector<SPos> colX(static_cast<size_t>(nCols) + 1);
        std::vector<SPos> rowY(static_cast<size_t>(nRows) + 1);
        for (int j = 0; j <= nCols; ++j) {
            int n = 0;
            colX[j].bValid = TruncToInt(static_cast<double>(c0 + j) * s, n);
            colX[j].n = n;
        }
        for (int i = 0; i <= nRows; ++i) {
            int t = 0;
            rowY[i].bValid = TruncToInt(static_cast<double>(r0 + i) * s, t);
            rowY[i].n = SaturateInt(static_cast<long long>(nH) - t);
        }

        // Whether the fast cells may be used: every position a crossing can
        // take (a column or row of the range plus a fraction, times the
        // scale) and the map area height are far inside the int range, and
        // the levels are of moderate size. Not for a scale that is not a
        // number.
        const double dReach =
            std::max({std::fabs(dC0), std::fabs(dC0 + nCols), std::fabs(dR0), std::fabs(dR0 + nRows)}) *
            std::fabs(s);
        [[maybe_unused]] const bool bFastPaint = dReach < 1e9 && std::abs(nH) < 1000000000 &&
                                                 std::fabs(levels.At(0)) <= kModerate &&
                                                 std::fabs(levels.At(levels.n - 1)) <= kModerate;

        // The part of the grid in use, copied row by row, so both passes
        // read one compact block. Left uncleared: a band copies only the
        // rows its cells read, and clearing the whole grid in every band
        // would cost more than the band's own cells.
        const int gx0 = static_cast<int>(xs.nFrom);
        const int gy0 = static_cast<int>(ys.nFrom);
        const int nStride = nCols + 1;
        const auto zs = std::make_unique_for_overwrite<double[]>(static_cast<size_t>(nStride) *
                                                                 static_cast<size_t>(nRows + 1));
        const CSurface::SClipRows clip = dc.GetClipRows();
        for (int i = 0; i <= nRows; ++i) {
            // Only the rows of the cells the clip's rows may meet (cells
            // i - 1 and i).
            const int nA = rowY[std::max(i - 1, 0)].n, nB = rowY[i].n, nC = rowY[std::min(i + 1, nRows)].n;
            if (clip.Misses(std::min({nA, nB, nC}), std::max({nA, nB, nC}), gridrender::kClipMargin))
                continue;
            const double* pRow = grid.Row(gy0 + i) + gx0;
            std::copy(pRow, pRow + nStride, zs.get() + static_cast<std::ptrdiff_t>(i) * nStride);
        }

        // The interval [lo, hi] of levels that cross a cell, false when
        // none does. A level crosses a cell when some corner is low (L >= the
        // lowest corner that is a number) and some corner is high (L below
        // the highest, or any corner not a number). bNaN tells whether a
        // corner is not a number.
        const double dFirst = levels.At(0), dLast = levels.At(levels.n - 1);
        const auto crossing = [&](const double(&z)[4], long long& hLo, long long& hHi, bool& bNaN) {
            double zLow = std::min(std::min(z[0], z[1]), std::min(z[2], z[3]));
            double zHigh = std::max(std::max(z[0], z[1]), std::max(z[2], z[3]));
            bNaN = std::isnan(z[0]) || std::isnan(z[1]) || std::isnan(z[2]) || std::isnan(z[3]);
            if (bNaN) {
                // The lowest and highest of the corners that are numbers.
                bool bAny = false;
                for (double v : z) {
                    if (std::isnan(v)) continue;
                    if (!bAny || v < zLow) zLow = v;
                    if (!bAny || v > zHigh) zHigh = v;
                    bAny = true;
                }
                if (!bAny) return false; // no corner is ever low
            }
            // Quick rejections: a flat cell, or one wholly above the last
            // level or at or below the first, is crossed by none.
            if (!bNaN && (zLow == zHigh || zHigh <= dFirst)) return false;
            if (zLow > dLast) return false;
            hLo = levels.FirstAtOrAbove(zLow);
            hHi = bNaN ? levels.n - 1 : levels.FirstAtOrAbove(zHigh) - 1;
            return hLo <= hHi;
        };

        // Every cell some level crosses, in drawing order (rows from the
        // south, cells from the west, only the rows the clip may meet), to
        // onCell(j, i, corners, lo, hi, bNaN). FirstAtOrAbove never
        // decreases with the height, so for a cell whose corners are all
        // numbers the first level at or above its lowest corner is the least
        // of its corners' and the first at or above its highest the
        // greatest: worked out once per point, a row at a time, rather than
        // twice per cell. A point that is not a number is marked -1, and its
        // cells take crossing().
        std::vector<long long> firstAbove[2] = {std::vector<long long>(static_cast<size_t>(nStride)),
                                                std::vector<long long>(static_cast<size_t>(nStride))};
        int nFirstAboveRow[2] = {-1, -1};
        const auto firstAboveRow = [&](int i) -> const long long* {
            std::vector<long long>& row = firstAbove[i & 1];
            if (nFirstAboveRow[i & 1] != i) {
                nFirstAboveRow[i & 1] = i;
                const double* pz = zs.get() + static_cast<size_t>(i) * nStride;
                for (int j = 0; j < nStride; ++j)
                    row[static_cast<size_t>(j)] = std::isnan(pz[j]) ? -1 : levels.FirstAtOrAbove(pz[j]);
            }
            return row.data();
        };
        const auto scan = [&](auto&& onCell) {
            for (int i = 0; i < nRows; ++i) {
                // Every point of a cell lies between its rows' device rows.
                if (clip.Misses(rowY[i].n, rowY[i + 1].n, gridrender::kClipMargin)) continue;
                const double* pSouth = zs.get() + static_cast<size_t>(i) * nStride;
                const double* pNorth = pSouth + nStride;
                const long long* pFS = firstAboveRow(i);
                const long long* pFN = firstAboveRow(i + 1);
                for (int j = 0; j < nCols; ++j) {
                    const long long f00 = pFS[j], f10 = pFS[j + 1], f11 = pFN[j + 1], f01 = pFN[j];
                    const long long fLow = std::min(std::min(f00, f10), std::min(f11, f01));
                    const long long fHigh = std::max(std::max(f00, f10), std::max(f11, f01));
                    // All the same: no level between (or no number at all).
                    if (fLow == fHigh) continue;
                    const double z[4] = {pSouth[j], pSouth[j + 1], pNorth[j + 1], pNorth[j]};
                    long long hLo = fLow, hHi = fHigh - 1;
                    bool bNaN = false;
                    if (fLow < 0 && !crossing(z, hLo, hHi, bNaN)) continue;
                    onCell(j, i, z, hLo, hHi, bNaN);
                }
            }
        };

        // On a raster surface that takes the pixels straight away, the
        // cells are drawn one by one (CDirectContours). "Solid" needs every
        // row of cells at least a pixel tall there.
        CRasterSurface::SDirectLines target{};
        auto* pRaster = dynamic_cast<CRasterSurface*>(&dc);
        bool bDirect = bFastPaint && pRaster && pRaster->GetDirectLines(target);
        // The keys of "Solid": the pixel rows of one row of cells, up to
        // kMaxKeyRows (cells drawn larger are few, and take the sweep).
        constexpr long long kMaxKeyRows = 64;
        long long nKeyRows = 1;
        for (int i = 0; bDirect && bSolid && i < nRows; ++i) {
            bDirect = rowY[i + 1].n < rowY[i].n;
            nKeyRows = std::max(nKeyRows, static_cast<long long>(rowY[i].n) - rowY[i + 1].n + 1);
        }
        if (nKeyRows > kMaxKeyRows) bDirect = false;
        if (bDirect) {
            const std::uint32_t px0 = CRasterSurface::ToPixel(bSolid ? RGB(0, 0, 0) : vs.m_crFore);
            const std::uint32_t px1 = CRasterSurface::ToPixel(bSolid ? RGB(255, 255, 255) : vs.m_crFore);
            const auto draw = [&](auto& direct) {
                int nRowNow = -1;
                scan([&](int j, int i, const double(&z)[4], long long hLo, long long hHi, bool bNaN) {
                    if (i != nRowNow) {
                        nRowNow = i;
                        direct.BeginRow(rowY[i + 1].n, rowY[i].n);
                    }
                    const SCell c{z[0], z[1], z[2], z[3], j, i, static_cast<int>(hLo), static_cast<int>(hHi)};
                    POINT pts[4];
#if defined(__SSE2__)
                    if (!bNaN && ModerateHeights(c)) {
                        const SFastCell fast(c, dC0 + j, dR0 + i, s, nH, rowY[i].n, rowY[i + 1].n,
                                             colX[j + 1].n, colX[j].n);
                        if (direct.CellInside(colX[j].n, colX[j + 1].n, rowY[i].n, rowY[i + 1].n)) {
                            if constexpr (std::decay_t<decltype(direct)>::kIsSolid) {
                                direct.LevelsInside(fast, levels, hLo, hHi);
                            } else {
                                for (long long h = hLo; h <= hHi; ++h) {
                                    const SEdgeCase& e = fast.Edges(levels.At(h), pts);
                                    if (e.n == 0) continue;
                                    direct.SegmentInside(pts[e.e[0]], pts[e.e[1]]);
                                    if (e.n == 4) {
                                        direct.SegmentInside(pts[e.e[1]], pts[e.e[2]]);
                                        direct.SegmentInside(pts[e.e[2]], pts[e.e[3]]);
                                    }
                                }
                            }
                            return;
                        }
                        for (long long h = hLo; h <= hHi; ++h) {
                            const SEdgeCase& e = fast.Edges(levels.At(h), pts);
                            for (int q = 0; q + 1 < e.n; ++q)
                                direct.Segment(pts[e.e[q]], pts[e.e[q + 1]], h);
                        }
                        return;
                    }
#endif
                    const SCellFrame f{dC0 + j, dR0 + i, s, nH, rowY[i], rowY[i + 1], colX[j], colX[j + 1]};
                    for (long long h = hLo; h <= hHi; ++h)
                        direct.Points(pts, CellPoints(f, c, levels.At(h), pts), h);
                });
            };
            if (bSolid) {
                CDirectContours<true> direct(target, px0, px1, nKeyRows);
                draw(direct);
                POINT pt{};
                if (direct.LastEnd(pt)) dc.MoveTo(pt.x, pt.y);
            } else {
                CDirectContours<false> direct(target, px0, px1, 0);
                draw(direct);
            }
            dc.SelectObject(hOldPen);
            dc.DeleteObject(hPen0);
            dc.DeleteObject(hPen1);
            return;
        }

        // Pass 1: the interval [lo, hi] of levels that cross each cell. The
        // crossed cells are kept with their corners, in drawing order (rows
        // from the south, cells from the west).
        std::vector<SCell> cells;
        std::vector<int> lo;      // the first level that crosses each cell
        std::vector<int> hi;      // and the last
        bool bAllModerate = true; // no cell has a corner of immoderate size or not a number
        cells.reserve(static_cast<size_t>(nCols) * static_cast<size_t>(nRows));
        lo.reserve(cells.capacity());
        hi.reserve(cells.capacity());
        long long nLoMin = levels.n, nHiMax = -1;
        long long nCrossings = 0; // cells times the levels that cross them
        scan([&](int j, int i, const double(&z)[4], long long hLo, long long hHi, bool bNaN) {
            cells.push_back({z[0], z[1], z[2], z[3], j, i, static_cast<int>(hLo), static_cast<int>(hHi)});
            lo.push_back(static_cast<int>(hLo));
            hi.push_back(static_cast<int>(hHi));
            bAllModerate = bAllModerate && !bNaN && ModerateHeights(cells.back());
            nCrossings += hHi - hLo + 1;
            nLoMin = std::min(nLoMin, hLo);
            nHiMax = std::max(nHiMax, hHi);
        });
        const int nActive = static_cast<int>(cells.size());

        // Cells by the first level that crosses them: a counting sort when
        // the levels in use are few enough to count, a comparison sort
        // otherwise (a tiny step over a wide range).
        std::vector<int> order(static_cast<size_t>(nActive));
        if (nActive > 0) {
            const long long nSpan = nHiMax - nLoMin + 1;
            if (nSpan <= 4LL * nActive + 1024) {
                std::vector<int> start(static_cast<size_t>(nSpan) + 1, 0);
                for (int nLo : lo)
                    ++start[static_cast<size_t>(nLo - nLoMin) + 1];
                for (size_t b = 1; b < start.size(); ++b)
                    start[b] += start[b - 1];
                for (int a = 0; a < nActive; ++a)
                    order[static_cast<size_t>(
                        start[static_cast<size_t>(lo[static_cast<size_t>(a)] - nLoMin)]++)] = a;
            } else {
                for (int a = 0; a < nActive; ++a)
                    order[static_cast<size_t>(a)] = a;
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                    return lo[static_cast<size_t>(a)] < lo[static_cast<size_t>(b)];
                });
            }
        }

        // Pass 2: the sweep, over runs of consecutive levels. The cells
        // that the levels of a run cross are visited once each, in drawing
        // order, and the points of all their levels in the run are written
        // into one list per level, which are then drawn level by level: the
        // calls of a plain level-by-level scan, with each cell's corners
        // read once per run rather than once per level. The set of live
        // cells is a bit set in drawing order with a summary bit per word,
        // so a run costs in proportion to the cells it crosses. A run holds
        // some thousands of crossings, so its lists stay in the cache.
        const long long nSpanLevels = nHiMax - nLoMin + 1;
        const long long nPerLevel = nActive > 0 ? std::max(1LL, nCrossings / nSpanLevels) : 1;
        const int nRun = static_cast<int>(std::clamp(kRunCrossings / nPerLevel, 1LL, 64LL));
        const size_t nWords = (static_cast<size_t>(nActive) + 63) / 64;
        std::vector<std::uint64_t> bits(nWords, 0);
        std::vector<std::uint64_t> summary((nWords + 63) / 64, 0);
        size_t nNext = 0;
        long long nLive = 0;
        long long hRun = 0;
        CLevelRun run;
        std::vector<int> live;
        CSegmentBatch batch(dc, bSolid, hPen0, hPen1);
        while (nNext < order.size() || nLive > 0) {
            if (nLive == 0) hRun = lo[static_cast<size_t>(order[nNext])];
            // Levels hRun .. hEnd - 1; none beyond the last that crosses a cell.
            const long long hEnd = std::min(hRun + nRun, nHiMax + 1);
            while (nNext < order.size() && lo[static_cast<size_t>(order[nNext])] < hEnd) {
                const size_t a = static_cast<size_t>(order[nNext++]);
                bits[a >> 6] |= std::uint64_t{1} << (a & 63);
                summary[a >> 12] |= std::uint64_t{1} << ((a >> 6) & 63);
                ++nLive;
            }
            const int nLevels = static_cast<int>(hEnd - hRun);
            run.Reset(nLevels, static_cast<size_t>(nLive));
            // The live cells in drawing order, those whose last level is in
            // this run taken out of the set for the next.
            live.clear();
            for (size_t sw = 0; sw < summary.size(); ++sw) {
                std::uint64_t sumWord = summary[sw];
                while (sumWord) {
                    const size_t w = (sw << 6) + static_cast<size_t>(std::countr_zero(sumWord));
                    sumWord &= sumWord - 1;
                    std::uint64_t word = bits[w];
                    while (word) {
                        const size_t a = (w << 6) + static_cast<size_t>(std::countr_zero(word));
                        word &= word - 1;
                        live.push_back(static_cast<int>(a));
                        if (hi[a] < hEnd) {
                            bits[w] &= ~(std::uint64_t{1} << (a & 63));
                            --nLive;
                        }
                    }
                    if (bits[w] == 0) summary[sw] &= ~(std::uint64_t{1} << (w & 63));
                }
            }
            // The cells are far apart in memory: each is fetched some cells
            // ahead of its turn.
            constexpr size_t kAhead = 8;
            for (size_t p = 0; p < live.size(); ++p) {
                if (p + kAhead < live.size()) {
                    const SCell* pAhead = &cells[static_cast<size_t>(live[p + kAhead])];
                    __builtin_prefetch(pAhead);
                    __builtin_prefetch(reinterpret_cast<const char*>(pAhead) + sizeof(SCell) - 1);
                }
                const SCell& c = cells[static_cast<size_t>(live[p])];
                const long long hFrom = std::max<long long>(c.lo, hRun);
                const long long hTo = std::min<long long>(c.hi, hEnd - 1);
#if defined(__SSE2__)
                if (bFastPaint && (bAllModerate || ModerateHeights(c))) {
                    const SFastCell fast(c, dC0 + c.j, dR0 + c.i, s, nH, rowY[c.i].n, rowY[c.i + 1].n,
                                         colX[c.j + 1].n, colX[c.j].n);
                    for (long long h = hFrom; h <= hTo; ++h) {
                        const int k = static_cast<int>(h - hRun);
                        run.Commit(k, fast.Points(levels.At(h), run.Next(k)));
                    }
                } else
#endif
                {
                    const SCellFrame f{dC0 + c.j, dR0 + c.i,     s,         nH,
                                       rowY[c.i], rowY[c.i + 1], colX[c.j], colX[c.j + 1]};
                    for (long long h = hFrom; h <= hTo; ++h) {
                        const int k = static_cast<int>(h - hRun);
                        run.Commit(k, CellPoints(f, c, levels.At(h), run.Next(k)));
                    }
                }
            }
            for (int k = 0; k < nLevels; ++k)
                batch.Level(run, k);
            hRun = hEnd;
        }
        batch.Flush();
    }

    dc.SelectObject(hOldPen);
    dc.DeleteObject(hPen0);
    dc.DeleteObject(hPen1);
}
