// Contour lines of an elevation grid: for every level, every cell that the
// level crosses gets the segment (or, at a saddle, the three segments)
// through its edge crossings. Plain lines in the foreground colour over the
// colour map, or, for "Solid", white and black segments over a grey ground
// depending on which way each segment runs on the screen.
//
// The picture is defined level by level, row by row (south to north), cell by
// cell (west to east). Most cells are crossed by only a few levels, so rather
// than examining every cell at every level, each cell's interval of crossing
// levels is found once from its lowest and highest corner; a sweep over the
// levels then keeps the set of cells the current level crosses, in cell
// order, and draws exactly those. The calls made are the same, in the same
// order, as a plain scan would make.
#include "GridRender.h"
#include "Renderers.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

using gridrender::SaturateInt;
using gridrender::TruncToInt;

namespace {

// The levels L(h) = min + h × step for h = 0 .. n - 1. With a finite step
// and a minimum that is a number they never decrease with h and are never a
// not-a-number, which the sweep relies on.
struct SLevels {
    double dMin = 0.0;
    double dStep = 0.0;
    long long n = 0;

    double At(long long h) const { return dMin + static_cast<double>(h) * dStep; }

    // The smallest h in [0, n] with L(h) >= v (n when there is none).
    long long FirstAtOrAbove(double v) const {
        const double q = (v - dMin) / dStep;
        long long g;
        if (!(q > 0.0))
            g = 0;
        else if (q >= static_cast<double>(n))
            g = n;
        else
            g = static_cast<long long>(std::ceil(q));
        // The guess is off by a rounding step at most in ordinary cases.
        for (int i = 0; i < 4 && g > 0 && At(g - 1) >= v; ++i) --g;
        for (int i = 0; i < 4 && g < n && At(g) < v; ++i) ++g;
        if ((g > 0 && At(g - 1) >= v) || (g < n && At(g) < v)) {
            long long lo = 0, hi = n;
            while (lo < hi) {
                const long long mid = lo + (hi - lo) / 2;
                if (At(mid) >= v)
                    hi = mid;
                else
                    lo = mid + 1;
            }
            g = lo;
        }
        return g;
    }
};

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
    return lv;
}

// Fixed device positions of one paint: the cells' west edges and the rows'
// south edges; bValid false where the scale makes them not a number.
struct SPos {
    int n;
    bool bValid;
};

// Everything the crossing points of one cell need.
struct SFrame {
    double s;
    long long nH;     // map area height: device y of grid position v is H - trunc(v × s)
    const SPos* pColX; // trunc(c × s) by column index j (c = c0 + j), j = 0 .. nCols
    const SPos* pRowY; // H - trunc(r × s) by row index i (r = r0 + i), i = 0 .. nRows
    long long c0;
    long long r0;
};

inline bool DeviceX(double v, int& n) { return TruncToInt(v, n); }

inline bool DeviceY(const SFrame& fr, double v, int& n) {
    int t = 0;
    if (!TruncToInt(v * fr.s, t)) return false;
    n = SaturateInt(fr.nH - t);
    return true;
}

// The crossing points of cell (j, i) of the clipped range with corners z00
// (south-west), z10 (south-east), z11 (north-east), z01 (north-west) at level
// L, in the order south, east, north, west. Returns the number of points (0,
// 2 or 4), or 0 when a point is not a number (a not-a-number corner height
// gives no position along its edge), so the cell draws nothing at this level.
int CellPoints(const SFrame& fr, int j, int i, double z00, double z10, double z11, double z01, double L,
               POINT* pts) {
    // Low: the level is at or above the corner; a not-a-number is high.
    const bool b00 = L >= z00, b10 = L >= z10, b11 = L >= z11, b01 = L >= z01;
    const double c = static_cast<double>(fr.c0 + j);
    const double r = static_cast<double>(fr.r0 + i);
    const double s = fr.s;
    int n = 0;
    bool bOk = true;
    if (b00 != b10) {
        const double t = (L - z00) / (z10 - z00);
        POINT& p = pts[n++];
        bOk &= DeviceX((c + t) * s, p.x) && fr.pRowY[i].bValid;
        p.y = fr.pRowY[i].n;
    }
    if (b10 != b11) {
        const double t = (L - z10) / (z11 - z10);
        POINT& p = pts[n++];
        p.x = fr.pColX[j + 1].n;
        bOk &= fr.pColX[j + 1].bValid && DeviceY(fr, r + t, p.y);
    }
    if (b11 != b01) {
        const double t = (L - z11) / (z01 - z11);
        POINT& p = pts[n++];
        bOk &= DeviceX((c + 1.0 - t) * s, p.x) && fr.pRowY[i + 1].bValid;
        p.y = fr.pRowY[i + 1].n;
    }
    if (b01 != b00) {
        const double t = (L - z01) / (z00 - z01);
        POINT& p = pts[n++];
        p.x = fr.pColX[j].n;
        bOk &= fr.pColX[j].bValid && DeviceY(fr, r + 1.0 - t, p.y);
    }
    return bOk ? n : 0;
}

// Draws the point list of one cell: one polyline, or for "Solid" each
// consecutive pair on its own, white when it runs up-right or down-left on
// the screen (rightward counts as up, upward as right), black otherwise.
inline void EmitCell(CSurface& dc, const POINT* pts, int n, bool bSolid, HGDIOBJ hBlack, HGDIOBJ hWhite) {
    if (n < 2) return;
    if (!bSolid) {
        dc.Polyline(pts, n);
        return;
    }
    for (int k = 0; k + 1 < n; ++k) {
        const long long dx = static_cast<long long>(pts[k + 1].x) - pts[k].x;
        const long long rise = static_cast<long long>(pts[k].y) - pts[k + 1].y;
        dc.SelectObject((dx >= 0) == (rise >= 0) ? hWhite : hBlack);
        dc.MoveTo(pts[k].x, pts[k].y);
        dc.LineTo(pts[k + 1].x, pts[k + 1].y);
    }
}

} // namespace

void DrawContours(CSurface& dc, const CDrawContext& ctx) {
    const ViewSettings& vs = ctx.settings;
    const ShownExtent& ext = ctx.extent;
    const double s = ctx.viewport.dScale;
    const bool bSolid = vs.m_nViewType == VT_SOLID;
    const double dWidth = static_cast<double>(static_cast<long long>(ext.x1) - ext.x0);
    const double dHeight = static_cast<double>(static_cast<long long>(ext.y1) - ext.y0);

    // "Solid": a middle grey ground over the whole map area, outlined with
    // the pen the surface holds on entry.
    if (bSolid) {
        const HGDIOBJ hGrey = dc.CreateSolidBrush(RGB(128, 128, 128));
        const HGDIOBJ hOldBrush = dc.SelectObject(hGrey);
        int nRight = 0, nBottom = 0;
        if (TruncToInt(dWidth * s, nRight) && TruncToInt(dHeight * s, nBottom)) dc.Rectangle(0, 0, nRight, nBottom);
        dc.SelectObject(hOldBrush);
        dc.DeleteObject(hGrey);
    }

    const HGDIOBJ hPen0 = dc.CreatePen(PS_SOLID, 0, bSolid ? RGB(0, 0, 0) : vs.m_crFore);
    const HGDIOBJ hPen1 = dc.CreatePen(PS_SOLID, 0, bSolid ? RGB(255, 255, 255) : vs.m_crFore);
    const HGDIOBJ hOldPen = dc.SelectObject(hPen0);

    const SLevels levels = MakeLevels(vs);
    // Cells x .. x + 1 by y .. y + 1 for x in x0 .. x1 - 1 and y in y0 .. y1 - 1,
    // where both points exist.
    const gridrender::SIndexRange xs = gridrender::ClipRange(ext.x0, static_cast<long long>(ext.x1) - 1,
                                                             gridrender::LastGridPoint(ctx.doc.m_nExtentX) - 1LL);
    const gridrender::SIndexRange ys = gridrender::ClipRange(ext.y0, static_cast<long long>(ext.y1) - 1,
                                                             gridrender::LastGridPoint(ctx.doc.m_nExtentY) - 1LL);
    int nH = 0;
    const bool bHeight = TruncToInt(dHeight * s, nH);
    if (levels.n > 0 && !xs.IsEmpty() && !ys.IsEmpty() && bHeight) {
        const int nCols = static_cast<int>(xs.Count());
        const int nRows = static_cast<int>(ys.Count());
        SFrame fr{};
        fr.s = s;
        fr.nH = nH;
        fr.c0 = xs.nFrom - ext.x0;
        fr.r0 = ys.nFrom - ext.y0;
        SPos colX[GRID_MAX_POINTS + 1];
        SPos rowY[GRID_MAX_POINTS + 1];
        for (int j = 0; j <= nCols; ++j) {
            int n = 0;
            colX[j].bValid = TruncToInt(static_cast<double>(fr.c0 + j) * s, n);
            colX[j].n = n;
        }
        for (int i = 0; i <= nRows; ++i) {
            int t = 0;
            rowY[i].bValid = TruncToInt(static_cast<double>(fr.r0 + i) * s, t);
            rowY[i].n = SaturateInt(fr.nH - t);
        }
        fr.pColX = colX;
        fr.pRowY = rowY;

        const ElevationGrid& grid = ctx.doc.m_grid;
        const int gx0 = static_cast<int>(xs.nFrom);
        const int gy0 = static_cast<int>(ys.nFrom);
        const int nCells = nCols * nRows;

        // Pass 1: the interval [lo, hi] of levels that cross each cell. A
        // level crosses a cell when some corner is low (L >= the lowest
        // corner that is a number) and some corner is high (L below the
        // highest, or any corner not a number).
        std::vector<int> lo(static_cast<size_t>(nCells)), hi(static_cast<size_t>(nCells));
        std::vector<int> active;
        active.reserve(static_cast<size_t>(nCells));
        long long nLoMin = levels.n, nHiMax = -1;
        for (int i = 0; i < nRows; ++i) {
            for (int j = 0; j < nCols; ++j) {
                const int gx = gx0 + j, gy = gy0 + i;
                const double z[4] = {grid.m_dHeight[gx][gy], grid.m_dHeight[gx + 1][gy],
                                     grid.m_dHeight[gx + 1][gy + 1], grid.m_dHeight[gx][gy + 1]};
                double zLow = 0.0, zHigh = 0.0;
                bool bAny = false, bNaN = false;
                for (double v : z) {
                    if (std::isnan(v)) {
                        bNaN = true;
                        continue;
                    }
                    if (!bAny || v < zLow) zLow = v;
                    if (!bAny || v > zHigh) zHigh = v;
                    bAny = true;
                }
                if (!bAny) continue; // no corner is ever low
                const long long hLo = levels.FirstAtOrAbove(zLow);
                const long long hHi = bNaN ? levels.n - 1 : levels.FirstAtOrAbove(zHigh) - 1;
                if (hLo > hHi) continue;
                const int idx = i * nCols + j;
                lo[static_cast<size_t>(idx)] = static_cast<int>(hLo);
                hi[static_cast<size_t>(idx)] = static_cast<int>(hHi);
                active.push_back(idx);
                nLoMin = std::min(nLoMin, hLo);
                nHiMax = std::max(nHiMax, hHi);
            }
        }

        // Cells by the first level that crosses them: a counting sort when
        // the levels in use are few enough to count, a comparison sort
        // otherwise (a tiny step over a wide range).
        std::vector<int> order(active.size());
        if (!active.empty()) {
            const long long nSpan = nHiMax - nLoMin + 1;
            if (nSpan <= 4LL * nCells + 1024) {
                std::vector<int> start(static_cast<size_t>(nSpan) + 1, 0);
                for (int idx : active) ++start[static_cast<size_t>(lo[static_cast<size_t>(idx)] - nLoMin) + 1];
                for (size_t b = 1; b < start.size(); ++b) start[b] += start[b - 1];
                for (int idx : active) order[static_cast<size_t>(start[static_cast<size_t>(lo[static_cast<size_t>(idx)] - nLoMin)]++)] = idx;
            } else {
                order = active;
                std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
                    return lo[static_cast<size_t>(a)] < lo[static_cast<size_t>(b)];
                });
            }
        }

        // Pass 2: the sweep. The set of cells crossed by the current level
        // is a bit set in cell order with a summary word per 64 words, so a
        // level costs in proportion to the cells it crosses.
        const size_t nWords = (static_cast<size_t>(nCells) + 63) / 64;
        std::vector<std::uint64_t> bits(nWords, 0);
        std::vector<std::uint64_t> summary((nWords + 63) / 64, 0);
        size_t nNext = 0;
        long long nLive = 0;
        long long h = 0;
        POINT pts[4];
        while (nNext < order.size() || nLive > 0) {
            if (nLive == 0) h = lo[static_cast<size_t>(order[nNext])];
            while (nNext < order.size() && lo[static_cast<size_t>(order[nNext])] <= h) {
                const int idx = order[nNext++];
                bits[static_cast<size_t>(idx) >> 6] |= std::uint64_t{1} << (idx & 63);
                summary[static_cast<size_t>(idx) >> 12] |= std::uint64_t{1} << ((idx >> 6) & 63);
                ++nLive;
            }
            const double L = levels.At(h);
            int i = 0, nRowStart = 0; // row of the cells being visited
            for (size_t sw = 0; sw < summary.size(); ++sw) {
                std::uint64_t sumWord = summary[sw];
                while (sumWord) {
                    const size_t w = (sw << 6) + static_cast<size_t>(std::countr_zero(sumWord));
                    sumWord &= sumWord - 1;
                    std::uint64_t word = bits[w];
                    while (word) {
                        const int idx = static_cast<int>((w << 6) + static_cast<size_t>(std::countr_zero(word)));
                        word &= word - 1;
                        while (idx >= nRowStart + nCols) {
                            ++i;
                            nRowStart += nCols;
                        }
                        const int j = idx - nRowStart;
                        const int gx = gx0 + j, gy = gy0 + i;
                        const int n = CellPoints(fr, j, i, grid.m_dHeight[gx][gy], grid.m_dHeight[gx + 1][gy],
                                                 grid.m_dHeight[gx + 1][gy + 1], grid.m_dHeight[gx][gy + 1], L, pts);
                        EmitCell(dc, pts, n, bSolid, hPen0, hPen1);
                        if (hi[static_cast<size_t>(idx)] == h) {
                            bits[w] &= ~(std::uint64_t{1} << (idx & 63));
                            if (bits[w] == 0) summary[sw] &= ~(std::uint64_t{1} << (w & 63));
                            --nLive;
                        }
                    }
                }
            }
            ++h;
        }
    }

    dc.SelectObject(hOldPen);
    dc.DeleteObject(hPen0);
    dc.DeleteObject(hPen1);
}
