// Floors for the benchmarks: the figures a renderer draws, recorded once
// through a surface that only remembers them, and plain loops that draw them
// again with the raster backend's pixel rules (one-pixel pens only), so a
// floor's picture can be compared with ours pixel for pixel before either is
// timed.
#pragma once

#include "RasterSurface.h"
#include "Surface.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

// Counts the one-pixel segments a paint draws: the work a contour
// reference must match.
class CSegmentCounter : public CSurface {
public:
    long long m_nSegments = 0;
    void FillSolidRect(int, int, int, int, COLORREF) override {}
    void Polyline(const POINT*, int nCount) override { m_nSegments += nCount > 1 ? nCount - 1 : 0; }
    void Polygon(const POINT*, int) override {}
    void Rectangle(int, int, int, int) override {}
    void TextOut(int, int, const char*, int) override {}

protected:
    void DrawLine(int, int, int, int) override { ++m_nSegments; }
};

// Figures in logical coordinates (the surface's origin not applied).
class CFigureRecorder : public CSurface {
public:
    struct SFigure {
        POINT pt[4];
        int nPoints;          // 4: a quadrilateral, 2: a line
        std::uint32_t pxPen;  // outline or line
        std::uint32_t pxFill; // 0: hollow
    };
    std::vector<SFigure> m_figures;
    bool m_bOther = false; // a figure or pen the floor does not draw

    void FillSolidRect(int, int, int, int, COLORREF) override { m_bOther = true; }
    void Polyline(const POINT* pPoints, int nCount) override {
        // Segment by segment: each leaves out its end pixel, which the next
        // one starts with, as a polyline does.
        for (int i = 0; i + 1 < nCount; ++i)
            DrawLine(pPoints[i].x, pPoints[i].y, pPoints[i + 1].x, pPoints[i + 1].y);
    }
    void Polygon(const POINT* pPoints, int nCount) override {
        if (nCount != 4 || CurrentPen().nWidth > 1) {
            m_bOther = true;
            return;
        }
        SFigure fig{};
        std::copy(pPoints, pPoints + 4, fig.pt);
        fig.nPoints = 4;
        fig.pxPen = CRasterSurface::ToPixel(CurrentPen().cr);
        fig.pxFill = CurrentBrush().bHollow ? 0 : CRasterSurface::ToPixel(CurrentBrush().cr);
        m_figures.push_back(fig);
    }
    void Rectangle(int, int, int, int) override { m_bOther = true; }
    void TextOut(int, int, const char*, int) override { m_bOther = true; }

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override {
        if (CurrentPen().nWidth > 1) m_bOther = true;
        SFigure fig{};
        fig.pt[0] = {x0, y0};
        fig.pt[1] = {x1, y1};
        fig.nPoints = 2;
        fig.pxPen = CRasterSurface::ToPixel(CurrentPen().cr);
        m_figures.push_back(fig);
    }
};

// Device pixels inside the map area, right and bottom excluded.
struct SClip {
    int nLeft, nTop, nRight, nBottom;
};

// Bresenham from (x0, y0), the end pixel left out; at an exact tie the pixel
// with the smaller minor coordinate, whichever way the line runs.
inline void PlainLine(std::uint32_t* pBits, size_t nStride, const SClip& rc, int x0, int y0, int x1, int y1,
                      std::uint32_t px) {
    const int dx = x1 - x0, dy = y1 - y0;
    const int adx = std::abs(dx), ady = std::abs(dy);
    const bool bXMajor = adx > ady;
    const int M = bXMajor ? adx : ady, m = bXMajor ? ady : adx;
    const int sa = (bXMajor ? dx : dy) > 0 ? 1 : -1, sb = (bXMajor ? dy : dx) >= 0 ? 1 : -1;
    int x = x0, y = y0;
    long long nErr = M + (sb < 0 ? 1 : 0) - 1;
    for (int i = 0; i < M; ++i) {
        if (x >= rc.nLeft && x < rc.nRight && y >= rc.nTop && y < rc.nBottom)
            pBits[static_cast<size_t>(y) * nStride + x] = px;
        (bXMajor ? x : y) += sa;
        nErr += 2LL * m;
        if (nErr >= 2LL * M) {
            nErr -= 2LL * M;
            (bXMajor ? y : x) += sb;
        }
    }
}

// Scanlines through pixel centres: an edge counts on rows from its top
// vertex (in) to its bottom one (out); each pair of crossings [xa, xb) takes
// the pixels from ceil(xa) to ceil(xb) - 1 (alternate rule).
inline void PlainFill(std::uint32_t* pBits, size_t nStride, const SClip& rc, const POINT* pt,
                      std::uint32_t px) {
    struct SEdge {
        int yTop, yBottom;
        long long nX, nErr, nStep, nRem, nDy; // ceil of the crossing and its error
    };
    SEdge edges[4];
    int nEdges = 0, yMin = pt[0].y, yMax = pt[0].y;
    for (int i = 0; i < 4; ++i) {
        const POINT& p = pt[i];
        const POINT& q = pt[(i + 1) & 3];
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
        if (p.y == q.y) continue;
        const POINT& top = p.y < q.y ? p : q;
        const POINT& bottom = p.y < q.y ? q : p;
        const long long dy = bottom.y - top.y, dx = bottom.x - top.x;
        const long long nStep = dx >= 0 ? dx / dy : -((-dx + dy - 1) / dy);
        edges[nEdges++] = {top.y, bottom.y, top.x, 0, nStep, dx - nStep * dy, dy};
    }
    const int y0 = std::max(yMin, rc.nTop), y1 = std::min(yMax, rc.nBottom);
    // Edges starting above the clip: moved down to its first row.
    for (int j = 0; j < nEdges; ++j) {
        SEdge& e = edges[j];
        if (e.yTop >= y0) continue;
        const long long nRows = std::min(y0, e.yBottom) - e.yTop;
        const long long nNum = e.nX * e.nDy + nRows * (e.nStep * e.nDy + e.nRem);
        e.nX = nNum >= 0 ? (nNum + e.nDy - 1) / e.nDy : -((-nNum) / e.nDy);
        e.nErr = e.nX * e.nDy - nNum;
        e.yTop += static_cast<int>(nRows);
    }
    for (int y = y0; y < y1; ++y) {
        long long xs[4];
        int n = 0;
        for (int j = 0; j < nEdges; ++j) {
            SEdge& e = edges[j];
            if (y < e.yTop || y >= e.yBottom) continue;
            int k = n++;
            for (; k > 0 && xs[k - 1] > e.nX; --k)
                xs[k] = xs[k - 1];
            xs[k] = e.nX;
            e.nX += e.nStep;
            e.nErr -= e.nRem;
            if (e.nErr < 0) {
                e.nErr += e.nDy;
                ++e.nX;
            }
        }
        for (int i = 0; i + 1 < n; i += 2) {
            const long long xa = std::max<long long>(xs[i], rc.nLeft),
                            xb = std::min<long long>(xs[i + 1], rc.nRight);
            if (xa < xb)
                std::fill(pBits + static_cast<size_t>(y) * nStride + xa,
                          pBits + static_cast<size_t>(y) * nStride + xb, px);
        }
    }
}

// The recorded figures, shifted by the origin, clipped to rc.
inline void DrawFigures(std::uint32_t* pBits, size_t nStride, const SClip& rc, POINT ptOrg,
                        const std::vector<CFigureRecorder::SFigure>& figures) {
    for (const CFigureRecorder::SFigure& fig : figures) {
        POINT pt[4];
        for (int i = 0; i < fig.nPoints; ++i)
            pt[i] = {fig.pt[i].x + ptOrg.x, fig.pt[i].y + ptOrg.y};
        if (fig.nPoints == 2) {
            PlainLine(pBits, nStride, rc, pt[0].x, pt[0].y, pt[1].x, pt[1].y, fig.pxPen);
            continue;
        }
        if (fig.pxFill) PlainFill(pBits, nStride, rc, pt, fig.pxFill);
        for (int i = 0; i < 4; ++i)
            PlainLine(pBits, nStride, rc, pt[i].x, pt[i].y, pt[(i + 1) & 3].x, pt[(i + 1) & 3].y, fig.pxPen);
    }
}
