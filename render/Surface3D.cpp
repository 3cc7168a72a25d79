// The 3D view of an elevation grid: a rotated parallel projection of the
// grid's cells, drawn back to front in a fixed order (north row first, west
// to east), as a wireframe filled with the background colour or as a
// blue-green surface shaded by the angle to the line of sight, with the
// bounding box of the shown part and height range on top.
#include "FrameShare.h"
#include "GridRender.h"
#include "Renderers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using gridrender::SaturateInt;
using gridrender::TruncToInt;

namespace {

// Centre, rotation and drawing scale of one paint.
struct SProjection {
    double xc, yc, zc;
    double dHeightScale;
    double A, B, C, D, E, F, G, SX, I;
    double k;
    int nHalfW, nHalfH;

    // Grid point (gx, gy) at height z in rotated coordinates: X right, Y up,
    // Z toward the viewer, before the drawing scale.
    void Rotate(double gx, double gy, double z, double& X, double& Y, double& Z) const {
        const double dx = gx - xc;
        const double h = (z - zc) * dHeightScale;
        const double ey = yc - gy;
        X = A * dx - B * h + C * ey;
        Y = D * dx + E * h + F * ey;
        Z = G * dx + SX * h + I * ey;
    }

    // Device rows [nFirst, nLast] that the drawn points of grid rows gy0 and
    // gy1 can land on, for columns gx0 .. gx1 and heights dMin .. dMax;
    // false when there is no such bound (a coordinate not a number, or
    // beyond the rows a device can have). Y is linear in the column, the
    // row and the height, so its extremes are at the corners.
    bool DeviceRows(double gx0, double gx1, double gy0, double gy1, double dMin, double dMax,
                    long long& nFirst, long long& nLast) const {
        double dLo = 0.0, dHi = 0.0;
        bool bFirst = true;
        for (double gx : {gx0, gx1})
            for (double gy : {gy0, gy1})
                for (double z : {dMin, dMax}) {
                    double X = 0, Y = 0, Z = 0;
                    Rotate(gx, gy, z, X, Y, Z);
                    const double v = Y * k;
                    if (!(std::fabs(v) < 1e9)) return false;
                    dLo = bFirst || v < dLo ? v : dLo;
                    dHi = bFirst || v > dHi ? v : dHi;
                    bFirst = false;
                }
        // Device y is nHalfH - trunc(v): rows from the highest v to the lowest.
        nFirst = static_cast<long long>(nHalfH) - static_cast<long long>(dHi) - 1;
        nLast = static_cast<long long>(nHalfH) - static_cast<long long>(dLo) + 1;
        return true;
    }

    // The cells j = jFrom .. jTo (from column xFrom, of nCells) of the pair
    // of rows gy0 and gy1 that may reach the clip's rows when their
    // heights lie within dLo .. dHi; jFrom .. jTo is left as it is when
    // there is no such bound. A cell's device rows lie between those of its
    // corners; the device row goes with Y, and Y in a row is linear in the
    // column: D × (x - xc) plus a part that does not depend on x.
    void CellWindow(long long xFrom, long long nCells, double gy0, double gy1, double dLo, double dHi,
                    const CSurface::SClipRows& clip, long long& jFrom, long long& jTo) const {
        // The part of Y × k without the column, lowest and highest.
        double cLo = 0.0, cHi = 0.0;
        bool bFirst = true;
        for (double gy : {gy0, gy1})
            for (double z : {dLo, dHi}) {
                const double c = (E * ((z - zc) * dHeightScale) + F * (yc - gy)) * k;
                cLo = bFirst || c < cLo ? c : cLo;
                cHi = bFirst || c > cHi ? c : cHi;
                bFirst = false;
            }
        const double a = D * k;
        // Device y is nHalfH - trunc(v): rows top .. bottom - 1 (widened by
        // the margin) take v from vLo to vHi, a pixel more either way.
        const double m = static_cast<double>(gridrender::kClipMargin) + 1.0;
        const double vLo = static_cast<double>(nHalfH) - static_cast<double>(clip.nBottom) - m;
        const double vHi = static_cast<double>(nHalfH) - static_cast<double>(clip.nTop) + m;
        if (!(std::fabs(cLo) < 1e9 && std::fabs(cHi) < 1e9 && std::fabs(vLo) < 1e9 && std::fabs(vHi) < 1e9) ||
            !(std::fabs(a) > 1e-9))
            return;
        // Cell j covers dx from d to d + 1 (d = xFrom + j - xc): its v lies
        // within a × [d, d + 1] + [cLo, cHi]; it may reach when that meets
        // [vLo, vHi].
        double dFrom, dTo;
        if (a > 0) {
            dFrom = (vLo - cHi) / a - 1.0;
            dTo = (vHi - cLo) / a;
        } else {
            dFrom = (vHi - cLo) / a - 1.0;
            dTo = (vLo - cHi) / a;
        }
        // Two cells more each way, for the rounding of the products.
        const double dBase = static_cast<double>(xFrom) - xc;
        const double jLo = std::floor(dFrom - dBase) - 2.0, jHi = std::ceil(dTo - dBase) + 2.0;
        if (!(std::fabs(jLo) < 1e15 && std::fabs(jHi) < 1e15)) return;
        jFrom = std::max<long long>(jFrom, static_cast<long long>(jLo));
        jTo = std::min<long long>({jTo, static_cast<long long>(jHi), nCells - 1});
    }

    // Device point of rotated coordinates; false when a coordinate is not a
    // number (a broken angle, scale or zoom), so the figure is left out.
    bool ToDevice(double X, double Y, POINT& pt) const {
        // Well inside the int range (every point of a normal view): the
        // truncation needs no saturation, and nor do the sums, the half
        // sizes being below 2^30 too.
        const double fx = X * k, fy = Y * k;
        if (std::fabs(fx) < 1073741824.0 && std::fabs(fy) < 1073741824.0) {
            pt.x = static_cast<int>(fx) + nHalfW;
            pt.y = nHalfH - static_cast<int>(fy);
            return true;
        }
        int tx = 0, ty = 0;
        if (!TruncToInt(X * k, tx) || !TruncToInt(Y * k, ty)) return false;
        pt.x = SaturateInt(static_cast<long long>(tx) + nHalfW);
        pt.y = SaturateInt(static_cast<long long>(nHalfH) - ty);
        return true;
    }
};

SProjection MakeProjection(const CDrawContext& ctx) {
    const ViewSettings& vs = ctx.settings;
    const ShownExtent& ext = ctx.extent;
    SProjection p{};
    p.xc = static_cast<double>(static_cast<long long>(ext.x1) - ext.x0) * 0.5 + ext.x0;
    p.yc = static_cast<double>(static_cast<long long>(ext.y1) - ext.y0) * 0.5 + ext.y0;
    p.zc = (vs.m_dHeightMax - vs.m_dHeightMin) * 0.5 + vs.m_dHeightMin;
    p.dHeightScale = vs.m_dScale;
    // pi/4 divided by 45: radians per degree.
    const double dRad = std::atan2(1.0, 1.0) * 0.022222222222222223;
    const double sx = std::sin(vs.m_dAngleX * dRad), cx = std::cos(vs.m_dAngleX * dRad);
    const double sy = std::sin(vs.m_dAngleY * dRad), cy = std::cos(vs.m_dAngleY * dRad);
    const double sz = std::sin(vs.m_dAngleZ * dRad), cz = std::cos(vs.m_dAngleZ * dRad);
    // Rz(Z) · Rx(X) · Ry(Y): turned about the vertical, tilted about the
    // screen's horizontal, rolled about the line of sight.
    p.A = cz * cy - sz * sy * sx;
    p.B = sz * cx;
    p.C = cz * sy + sz * cy * sx;
    p.D = sz * cy + cz * sy * sx;
    p.E = cz * cx;
    p.F = sz * sy - cz * cy * sx;
    p.G = -sy * cx;
    p.SX = sx;
    p.I = cy * cx;
    // A turned sheet's diagonal can lie across the screen, so any rotation
    // shrinks the picture by the square root of 2 to keep it in view.
    p.k = vs.m_dZoom3D * ctx.viewport.dScale;
    if (vs.m_dAngleX != 0.0 || vs.m_dAngleY != 0.0 || vs.m_dAngleZ != 0.0) p.k = p.k / std::sqrt(2.0);
    p.nHalfW = ctx.viewport.nWidth / 2;
    p.nHalfH = ctx.viewport.nHeight / 2;
    return p;
}

// One projected grid point of the row being drawn.
struct SVertex {
    double X, Y, Z; // rotated coordinates
    POINT pt;       // device point
    bool bDrawn;    // height in range and device point a number
};

// Projects the points x = xFrom .. xTo of row y into pRow.
void ProjectRow(const SProjection& p, const CDrawContext& ctx, long long xFrom, long long xTo, long long y,
                SVertex* pRow) {
    const ElevationGrid& grid = ctx.doc.m_grid;
    const double dMin = ctx.settings.m_dHeightMin, dMax = ctx.settings.m_dHeightMax;
    const double gy = static_cast<double>(y);
    const double* pHeights = grid.Row(static_cast<int>(y));
    for (long long x = xFrom; x <= xTo; ++x) {
        SVertex& v = pRow[x - xFrom];
        const double z = pHeights[x];
        // Both ends included; a height that does not compare fails.
        v.bDrawn = z >= dMin && z <= dMax;
        if (!v.bDrawn) continue;
        p.Rotate(static_cast<double>(x), gy, z, v.X, v.Y, v.Z);
        v.bDrawn = p.ToDevice(v.X, v.Y, v.pt);
    }
}

// Heights dLo .. dHi that hold every height of row y that is drawn (within
// the height range) at points x = xFrom .. xTo: the lowest and highest of
// the heights cut to the range, so points left out can only widen them.
struct SHeights {
    long long y;
    double dLo, dHi;
};

SHeights RowHeights(const CDrawContext& ctx, long long xFrom, long long xTo, long long y) {
    const double dMin = ctx.settings.m_dHeightMin, dMax = ctx.settings.m_dHeightMax;
    const double* pHeights = ctx.doc.m_grid.Row(static_cast<int>(y));
    // A height that does not compare becomes dMin.
    auto cut = [&](double z) {
        const double t = z > dMin ? z : dMin;
        return t < dMax ? t : dMax;
    };
    // Four of each, so that the comparisons do not wait for each other.
    double adLo[4], adHi[4];
    for (int k = 0; k < 4; ++k)
        adLo[k] = adHi[k] = cut(pHeights[xFrom]);
    long long x = xFrom;
    for (; x + 3 <= xTo; x += 4) {
        for (int k = 0; k < 4; ++k) {
            const double t = cut(pHeights[x + k]);
            adLo[k] = t < adLo[k] ? t : adLo[k];
            adHi[k] = t > adHi[k] ? t : adHi[k];
        }
    }
    for (; x <= xTo; ++x) {
        const double t = cut(pHeights[x]);
        adLo[0] = t < adLo[0] ? t : adLo[0];
        adHi[0] = t > adHi[0] ? t : adHi[0];
    }
    return {y, std::min(std::min(adLo[0], adLo[1]), std::min(adLo[2], adLo[3])),
            std::max(std::max(adHi[0], adHi[1]), std::max(adHi[2], adHi[3]))};
}

// Index into the shade ramp of the cell with corners P1 (north-west), P3
// (south-east), P4 (south-west): the cosine between its upward normal and
// the line of sight, mapped onto 1 .. 255. False when the normal overflowed
// into not-a-number.
[[gnu::always_inline]] inline bool ShadeIndex(const SVertex& p1, const SVertex& p3, const SVertex& p4,
                                              int& nIndex) {
    const double aX = p3.X - p4.X, aY = p3.Y - p4.Y, aZ = p3.Z - p4.Z;
    const double bX = p1.X - p3.X, bY = p1.Y - p3.Y, bZ = p1.Z - p3.Z;
    const double nX = aY * bZ - aZ * bY;
    const double nY = aZ * bX - aX * bZ;
    const double nZ = aX * bY - aY * bX;
    const double dLen = std::sqrt(nX * nX + nY * nY + nZ * nZ);
    const double v = nZ / dLen * 127.0 + 128.0;
    if (std::isnan(v)) return false;
    // |nZ| never exceeds the length, so v stays within 1 .. 255.
    nIndex = v >= 255.0 ? 255 : v > 0.0 ? static_cast<int>(v) : 0;
    return true;
}

constexpr int SHADES = 256;

// A row of cells as the bands of a paint share it (CFrameShare): the cells
// drawn (all four corners drawn, and for the shading a shade), in their
// order, as POINTs:
//   [0]                  count of cells, count of blocks
//   [1]                  lowest and highest device row of the cells
//   [2, 2 + nMaxBlocks)  per block of kBlockCells cells, its rows
//   then                 the cells' corners, four each
//   then                 the cells' shades, a byte each
// A band reads the rows of the blocks and hands the runs of blocks that
// may reach it to the surface straight from the table, so it visits only
// the cells of its rows and copies nothing.
struct SCellRowLayout {
    static constexpr int kBlockCells = 8;
    int nMaxBlocks, nPoints, nShades, nLen;
    explicit SCellRowLayout(long long nCells)
        : nMaxBlocks(static_cast<int>((nCells + kBlockCells - 1) / kBlockCells)), nPoints(2 + nMaxBlocks),
          nShades(nPoints + 4 * static_cast<int>(nCells)),
          nLen(nShades + static_cast<int>((nCells + 7) / 8)) {}
    std::uint8_t* Shades(POINT* pRow) const { return reinterpret_cast<std::uint8_t*>(pRow + nShades); }
    const std::uint8_t* Shades(const POINT* pRow) const {
        return reinterpret_cast<const std::uint8_t*>(pRow + nShades);
    }
};

// Device rows the cells of the pair of rows gy and gy - 1 can land on,
// widened well beyond any rounding: a band looks at a row of the shared
// table only when it may reach it. Y × k is k × (D × dx + E × h), lowest
// and highest at the corners of the columns and heights, plus k × F × ey.
struct SRowReach {
    double cLo = 0.0, cHi = 0.0, kF = 0.0, yc = 0.0;
    int nHalfH = 0;
    bool bKnown = false;

    SRowReach(const SProjection& p, double gx0, double gx1, double dMin, double dMax) {
        bool bFirst = true;
        for (double gx : {gx0, gx1})
            for (double z : {dMin, dMax}) {
                const double c = (p.D * (gx - p.xc) + p.E * ((z - p.zc) * p.dHeightScale)) * p.k;
                cLo = bFirst || c < cLo ? c : cLo;
                cHi = bFirst || c > cHi ? c : cHi;
                bFirst = false;
            }
        kF = p.F * p.k;
        yc = p.yc;
        nHalfH = p.nHalfH;
        bKnown = std::fabs(cLo) < 1e9 && std::fabs(cHi) < 1e9 && std::fabs(kF) < 1e9;
    }
    // False when the cells of the rows gy, gy - 1 surely miss the clip.
    bool MayReach(double gy, const CSurface::SClipRows& clip) const {
        if (!bKnown) return true;
        const double a = kF * (yc - gy), b = kF * (yc - gy + 1.0);
        const double vLo = cLo + std::min(a, b), vHi = cHi + std::max(a, b);
        if (!(std::fabs(vLo) < 1e9 && std::fabs(vHi) < 1e9)) return true;
        // Device y is nHalfH - trunc(v); four pixels more either way.
        const long long nFirst = static_cast<long long>(nHalfH) - static_cast<long long>(vHi) - 4;
        const long long nLast = static_cast<long long>(nHalfH) - static_cast<long long>(vLo) + 4;
        return !clip.Misses(nFirst, nLast, gridrender::kClipMargin);
    }
};

} // namespace

void Draw3DSurface(CSurface& dc, const CDrawContext& ctx) {
    const ViewSettings& vs = ctx.settings;
    const ShownExtent& ext = ctx.extent;
    const SProjection proj = MakeProjection(ctx);
    const bool bShading = vs.m_nViewType == VT_SHADING;

    // Cells (x, y) with corners x, x + 1 and y, y - 1, for x in x0 .. x1 - 1
    // and y in y1 down to y0 + 1, where all four points exist.
    const gridrender::SIndexRange xs =
        gridrender::ClipRange(ext.x0, static_cast<long long>(ext.x1) - 1,
                              gridrender::LastGridPoint(ctx.doc.m_nExtentX, ctx.doc.m_grid.Width()) - 1LL);
    const long long nMaxY = gridrender::LastGridPoint(ctx.doc.m_nExtentY, ctx.doc.m_grid.Height());
    const long long yTop = std::min<long long>(ext.y1, nMaxY);
    const long long yBottom = std::max<long long>(static_cast<long long>(ext.y0) + 1, 1);
    // A clip that no cell can reach (a band above or below the picture,
    // the paint with no rows before the bands) draws no cell: it makes no
    // pens and brushes either, 512 objects for the shading.
    bool bNoCell = false;
    if (!xs.IsEmpty() && yTop >= yBottom) {
        const CSurface::SClipRows clip = dc.GetClipRows();
        long long nFirst = 0, nLast = 0;
        bNoCell = proj.DeviceRows(static_cast<double>(xs.nFrom), static_cast<double>(xs.nTo + 1),
                                  static_cast<double>(yTop), static_cast<double>(yBottom - 1),
                                  vs.m_dHeightMin, vs.m_dHeightMax, nFirst, nLast) &&
                  clip.Misses(nFirst, nLast, gridrender::kClipMargin);
    }

    HGDIOBJ hPen[SHADES] = {};
    HGDIOBJ hBrush[SHADES] = {};
    int nObjects = 0;
    HGDIOBJ hOldPen = 0, hOldBrush = 0;
    if (!bNoCell) {
        nObjects = 1;
        if (bShading) {
            nObjects = SHADES;
            for (int i = 0; i < SHADES; ++i) {
                hPen[i] = dc.CreatePen(PS_SOLID, 0, RGB(0, i, 128));
                hBrush[i] = dc.CreateSolidBrush(RGB(0, i, 128));
            }
        } else {
            hPen[0] = dc.CreatePen(PS_SOLID, 0, vs.m_crFore);
            hBrush[0] = dc.CreateSolidBrush(vs.m_crBack);
        }
        hOldPen = dc.SelectObject(hPen[0]);
        hOldBrush = dc.SelectObject(hBrush[0]);
    }

    // A band with no cell of its own still helps the others (below).
    if ((!bNoCell || dc.GetFrameShare()) && !xs.IsEmpty() && yTop >= yBottom) {
        std::vector<SVertex> rowA(static_cast<size_t>(xs.Count()) + 1), rowB(rowA.size());
        SVertex* pNorth = rowA.data(); // row y: P1, P2
        SVertex* pSouth = rowB.data(); // row y - 1: P4, P3
        const long long xTo = xs.nTo + 1;
        // A band of the picture (CSurface::GetClipRows) leaves out the rows
        // of cells and the cells that cannot reach it; the others are drawn
        // in the same order as ever, so what overlaps stays as it was. A
        // surface with a clip but no frame share projects only the points
        // of the cells that may reach its rows.
        const CSurface::SClipRows clip = dc.GetClipRows();
        const double dMin = vs.m_dHeightMin, dMax = vs.m_dHeightMax;
        // Which row each buffer holds, and its points projected so far
        // (columns a .. b from xs.nFrom).
        struct SHeld {
            long long y, a, b;
        };
        SHeld north{LLONG_MIN, 0, -1}, south{LLONG_MIN, 0, -1};
        auto project = [&](SVertex* pRow, SHeld& held, long long y, long long a, long long b) {
            if (held.y != y || b < held.a - 1 || a > held.b + 1) {
                ProjectRow(proj, ctx, xs.nFrom + a, xs.nFrom + b, y, pRow + a);
                held = {y, a, b};
                return;
            }
            if (a < held.a) ProjectRow(proj, ctx, xs.nFrom + a, xs.nFrom + held.a - 1, y, pRow + a);
            if (b > held.b) ProjectRow(proj, ctx, xs.nFrom + held.b + 1, xs.nFrom + b, y, pRow + held.b + 1);
            held = {y, std::min(a, held.a), std::max(b, held.b)};
        };
        // The heights drawn in a row, lowest and highest, kept for the
        // next pair of rows.
        SHeights last{LLONG_MIN, 0.0, 0.0};
        auto heights = [&](long long y) {
            if (last.y == y) return last;
            return last = RowHeights(ctx, xs.nFrom, xTo, y);
        };
        // Nothing to leave out when the clip holds every row the grid can
        // reach (a paint in one piece, the trace).
        long long nAllFirst = 0, nAllLast = 0;
        const bool bBounded = clip.nTop > LLONG_MIN / 8 || clip.nBottom < LLONG_MAX / 8;
        const bool bCull =
            bBounded && (!proj.DeviceRows(static_cast<double>(xs.nFrom), static_cast<double>(xTo),
                                          static_cast<double>(yTop), static_cast<double>(yBottom - 1), dMin,
                                          dMax, nAllFirst, nAllLast) ||
                         nAllFirst - gridrender::kClipMargin < clip.nTop ||
                         nAllLast + gridrender::kClipMargin >= clip.nBottom);
        // A band (bCull) takes the points of the rows and the cells of the
        // rows of cells from the tables the bands of the paint share, so
        // each is worked out once.
        CFrameShare* pShare = bCull ? dc.GetFrameShare() : nullptr;
        auto points = [&](SVertex* pRow, SHeld& held, long long y, long long a,
                          long long b) -> const SVertex* {
            project(pRow, held, y, a, b);
            return pRow;
        };
        // A row of cells goes to the surface in one batch, each cell with
        // its shade as its style.
        std::vector<POINT> quads(pShare ? 0 : 4 * static_cast<size_t>(xs.Count()));
        std::vector<std::uint8_t> shades(bShading && !pShare ? static_cast<size_t>(xs.Count()) : 0);
        if (pShare) {
            // A band: the cells of each row, made once for all bands, from
            // the shared rows of points.
            const SCellRowLayout layout(xs.Count());
            std::string strKey;
            for (const double d : {dMin, dMax, static_cast<double>(xs.nFrom), static_cast<double>(xTo)})
                CFrameShare::AddToKey(strKey, d);
            CFrameShare::AddToKey(strKey, reinterpret_cast<std::uintptr_t>(&ctx.doc.m_grid));
            CFrameShare::AddToKey(strKey, proj);
            CFrameShare::AddToKey(strKey, bShading);
            CFrameShare::CRows<POINT>& cells =
                pShare->Rows<POINT>(strKey, static_cast<int>(yTop - yBottom + 1), layout.nLen);
            std::vector<POINT> cellScratch(static_cast<size_t>(layout.nLen));
            // The points of row y in one of the two buffers, keeping the
            // one that holds row yKeep. A band makes its rows of cells
            // mostly one after another, so a row's points are projected
            // once for two rows of cells; projecting them again costs less
            // than reading them from another core's cache.
            auto pointsOf = [&](long long yRow, long long yKeep) -> const SVertex* {
                if (north.y == yRow) return pNorth;
                if (south.y == yRow) return pSouth;
                SVertex* pRow = north.y != yKeep ? pNorth : pSouth;
                SHeld& held = north.y != yKeep ? north : south;
                ProjectRow(proj, ctx, xs.nFrom, xTo, yRow, pRow);
                held = {yRow, 0, xs.Count()};
                return pRow;
            };
            // The cells of rows y and y - 1 into pOut.
            auto fill = [&](long long y, POINT* pOut) {
                const SVertex* pN = pointsOf(y, y - 1);
                const SVertex* pS = pointsOf(y - 1, y);
                std::uint8_t* pShades = layout.Shades(pOut);
                POINT* pPts = pOut + layout.nPoints;
                POINT* pBlocks = pOut + 2;
                int n = 0;
                int yBlockMin = INT_MAX, yBlockMax = INT_MIN, yRowMin = INT_MAX, yRowMax = INT_MIN;
                for (long long j = 0, nCells = xs.Count(); j < nCells; ++j) {
                    const SVertex& p1 = pN[j];
                    const SVertex& p2 = pN[j + 1];
                    const SVertex& p3 = pS[j + 1];
                    const SVertex& p4 = pS[j];
                    if (!(p1.bDrawn && p2.bDrawn && p3.bDrawn && p4.bDrawn)) continue;
                    if (bShading) {
                        int i = 0;
                        if (!ShadeIndex(p1, p3, p4, i)) continue;
                        pShades[n] = static_cast<std::uint8_t>(i);
                    }
                    POINT* pts = pPts + 4 * static_cast<std::ptrdiff_t>(n);
                    pts[0] = p1.pt;
                    pts[1] = p2.pt;
                    pts[2] = p3.pt;
                    pts[3] = p4.pt;
                    const int y12 = std::min(p1.pt.y, p2.pt.y), y34 = std::min(p3.pt.y, p4.pt.y);
                    const int Y12 = std::max(p1.pt.y, p2.pt.y), Y34 = std::max(p3.pt.y, p4.pt.y);
                    yBlockMin = std::min(yBlockMin, std::min(y12, y34));
                    yBlockMax = std::max(yBlockMax, std::max(Y12, Y34));
                    if (++n % SCellRowLayout::kBlockCells == 0) {
                        pBlocks[n / SCellRowLayout::kBlockCells - 1] = {yBlockMin, yBlockMax};
                        yRowMin = std::min(yRowMin, yBlockMin);
                        yRowMax = std::max(yRowMax, yBlockMax);
                        yBlockMin = INT_MAX;
                        yBlockMax = INT_MIN;
                    }
                }
                const int nBlocks = (n + SCellRowLayout::kBlockCells - 1) / SCellRowLayout::kBlockCells;
                if (n % SCellRowLayout::kBlockCells != 0) {
                    pBlocks[nBlocks - 1] = {yBlockMin, yBlockMax};
                    yRowMin = std::min(yRowMin, yBlockMin);
                    yRowMax = std::max(yRowMax, yBlockMax);
                }
                pOut[0] = {n, nBlocks};
                pOut[1] = {yRowMin, yRowMax};
            };
            // The rows of cells that may reach the band, in the order.
            const SRowReach reach(proj, static_cast<double>(xs.nFrom), static_cast<double>(xTo), dMin, dMax);
            std::vector<long long> rows;
            rows.reserve(static_cast<size_t>(yTop - yBottom + 1));
            for (long long y = yTop; y >= yBottom; --y)
                if (reach.MayReach(static_cast<double>(y), clip)) rows.push_back(y);
            // While another band makes a row this one needs now, this one
            // makes rows it needs later that no band has started on, a few
            // ahead, rather than the same row again.
            constexpr size_t kAhead = 16;
            size_t nAhead = 0;
            const auto index = [&](long long y) { return static_cast<int>(y - yBottom); };
            for (size_t r = 0; r < rows.size(); ++r) {
                const long long y = rows[r];
                nAhead = std::max(nAhead, r + 1);
                while (cells.IsBusy(index(y)) && nAhead < rows.size() && nAhead <= r + kAhead) {
                    const long long yAhead = rows[nAhead++];
                    cells.TryFill(index(yAhead), [&](POINT* p) { fill(yAhead, p); });
                }
                const POINT* pRow = cells.Row(index(y), cellScratch.data(), [&](POINT* p) { fill(y, p); });
                const int nCount = pRow[0].x, nBlocks = pRow[0].y;
                if (nCount == 0 || clip.Misses(pRow[1].x, pRow[1].y, gridrender::kClipMargin)) continue;
                const POINT* pBlocks = pRow + 2;
                const POINT* pPts = pRow + layout.nPoints;
                const std::uint8_t* pShades = layout.Shades(pRow);
                for (int b = 0; b < nBlocks;) {
                    if (clip.Misses(pBlocks[b].x, pBlocks[b].y, gridrender::kClipMargin)) {
                        ++b;
                        continue;
                    }
                    int e = b + 1;
                    while (e < nBlocks && !clip.Misses(pBlocks[e].x, pBlocks[e].y, gridrender::kClipMargin))
                        ++e;
                    const int i0 = b * SCellRowLayout::kBlockCells;
                    const int i1 = std::min(e * SCellRowLayout::kBlockCells, nCount);
                    dc.PolygonQuads(pPts + 4 * static_cast<std::ptrdiff_t>(i0), i1 - i0,
                                    bShading ? pShades + i0 : nullptr, hPen, hBrush);
                    b = e;
                }
            }
            // Done with its own rows, a band makes a few rows no band has
            // started on, from the end of the order, for the bands where
            // the picture is: those above and below it finish at once, and
            // the others then find more of their rows made. Rows that may
            // reach the map area only, so a view magnified past the window
            // does not make rows no band needs.
            const CSurface::SClipRows mapRows{0, ctx.viewport.nHeight};
            constexpr int kPrefill = 16;
            for (long long y = yBottom, nMade = 0; y <= yTop && nMade < kPrefill; ++y)
                if (reach.MayReach(static_cast<double>(y), mapRows) &&
                    cells.TryFill(index(y), [&](POINT* p) { fill(y, p); }))
                    ++nMade;
        }
        for (long long y = yTop; y >= yBottom && !pShare; --y) {
            long long jFrom = 0, jTo = xs.Count() - 1;
            if (bCull) {
                const double gx0 = static_cast<double>(xs.nFrom), gx1 = static_cast<double>(xTo);
                const double gy0 = static_cast<double>(y), gy1 = static_cast<double>(y - 1);
                long long nFirst = 0, nLast = 0;
                if (proj.DeviceRows(gx0, gx1, gy0, gy1, dMin, dMax, nFirst, nLast) &&
                    clip.Misses(nFirst, nLast, gridrender::kClipMargin))
                    continue;
                // Closer, with the heights the two rows hold.
                const SHeights hNorth = heights(y), hSouth = heights(y - 1);
                const double zLo = std::min(hNorth.dLo, hSouth.dLo), zHi = std::max(hNorth.dHi, hSouth.dHi);
                if (proj.DeviceRows(gx0, gx1, gy0, gy1, zLo, zHi, nFirst, nLast) &&
                    clip.Misses(nFirst, nLast, gridrender::kClipMargin))
                    continue;
                proj.CellWindow(xs.nFrom, xs.Count(), gy0, gy1, zLo, zHi, clip, jFrom, jTo);
                if (jFrom > jTo) continue;
            }
            const SVertex* pN = points(pNorth, north, y, jFrom, jTo + 1);
            const SVertex* pS = points(pSouth, south, y - 1, jFrom, jTo + 1);
            int nQuads = 0;
            for (long long j = jFrom; j <= jTo; ++j) {
                const SVertex& p1 = pN[j];
                const SVertex& p2 = pN[j + 1];
                const SVertex& p3 = pS[j + 1];
                const SVertex& p4 = pS[j];
                if (!(p1.bDrawn && p2.bDrawn && p3.bDrawn && p4.bDrawn)) continue;
                const long long yMin = std::min(std::min(p1.pt.y, p2.pt.y), std::min(p3.pt.y, p4.pt.y));
                const long long yMax = std::max(std::max(p1.pt.y, p2.pt.y), std::max(p3.pt.y, p4.pt.y));
                if (clip.Misses(yMin, yMax, gridrender::kClipMargin)) continue;
                if (bShading) {
                    int i = 0;
                    if (!ShadeIndex(p1, p3, p4, i)) continue;
                    shades[static_cast<size_t>(nQuads)] = static_cast<std::uint8_t>(i);
                }
                POINT* pts = quads.data() + 4 * static_cast<std::ptrdiff_t>(nQuads++);
                pts[0] = p1.pt;
                pts[1] = p2.pt;
                pts[2] = p3.pt;
                pts[3] = p4.pt;
            }
            if (nQuads > 0)
                dc.PolygonQuads(quads.data(), nQuads, bShading ? shades.data() : nullptr, hPen, hBrush);
            std::swap(pNorth, pSouth);
            std::swap(north, south);
        }
    }

    if (nObjects > 0) {
        dc.SelectObject(hOldPen);
        dc.SelectObject(hOldBrush);
    }
    for (int i = 0; i < nObjects; ++i) {
        dc.DeleteObject(hPen[i]);
        dc.DeleteObject(hBrush[i]);
    }

    if (vs.m_bBoundaryBox == 1) {
        const HGDIOBJ hBoxPen = dc.CreatePen(PS_SOLID, dc.IsPrinting() ? 3 : 1, vs.m_crFore);
        const HGDIOBJ hOld = dc.SelectObject(hBoxPen);
        // Corners 0-3 on the south side, 4-7 on the north; within each, west
        // and east at the floor, then east and west at the ceiling.
        const double gx[8] = {double(ext.x0), double(ext.x1), double(ext.x1), double(ext.x0),
                              double(ext.x0), double(ext.x1), double(ext.x1), double(ext.x0)};
        const double gy[8] = {double(ext.y0), double(ext.y0), double(ext.y0), double(ext.y0),
                              double(ext.y1), double(ext.y1), double(ext.y1), double(ext.y1)};
        const double dMin = vs.m_dHeightMin, dMax = vs.m_dHeightMax;
        const double gz[8] = {dMin, dMin, dMax, dMax, dMin, dMin, dMax, dMax};
        POINT corner[8];
        bool bAll = true;
        for (int c = 0; c < 8; ++c) {
            double X = 0, Y = 0, Z = 0;
            proj.Rotate(gx[c], gy[c], gz[c], X, Y, Z);
            bAll &= proj.ToDevice(X, Y, corner[c]);
        }
        // The four upright faces; together they draw all twelve edges.
        static const int kLoops[4][5] = {{0, 1, 2, 3, 0}, {4, 0, 3, 7, 4}, {1, 5, 6, 2, 1}, {5, 4, 7, 6, 5}};
        if (bAll) {
            for (const auto& loop : kLoops) {
                dc.MoveTo(corner[loop[0]].x, corner[loop[0]].y);
                for (int e = 1; e < 5; ++e)
                    dc.LineTo(corner[loop[e]].x, corner[loop[e]].y);
            }
        }
        dc.SelectObject(hOld);
        dc.DeleteObject(hBoxPen);
    }
}
