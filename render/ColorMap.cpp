// The colour height map: one axis-aligned cell per grid point of the shown
// extent, coloured from a 256-step ramp by where its height lies in the
// view's height range.
#include "GridRender.h"
#include "Renderers.h"

#include <vector>

using gridrender::TruncToInt;

namespace {

constexpr int RAMP_SIZE = 256;

void BuildColorRamp(int nViewType, COLORREF* pRamp) {
    for (int i = 0; i < RAMP_SIZE; ++i) {
        switch (nViewType) {
        case VT_FULLCOLOR:
            // Blue, cyan, green, yellow, red in four equal quarters.
            if (i < 64)
                pRamp[i] = RGB(0, 4 * i, 255);
            else if (i < 128)
                pRamp[i] = RGB(0, 255, 511 - 4 * i);
            else if (i < 192)
                pRamp[i] = RGB(4 * i - 512, 255, 0);
            else
                pRamp[i] = RGB(255, 1023 - 4 * i, 0);
            break;
        case VT_YELLOW:
            pRamp[i] = RGB(255, 255 - i, 0);
            break;
        case VT_GREEN:
            pRamp[i] = RGB(0, 255, 255 - i);
            break;
        default: {
            const int v = 64 + i / 2;
            pRamp[i] = RGB(v, v, v);
            break;
        }
        }
    }
}

// Device edges of the cells along one axis, computed once per paint: entry j
// is trunc(j' × s) for the j-th position of the axis; bValid is false where
// the product is not a number (a broken scale), so those cells are left out.
struct SEdge {
    int n;
    bool bValid;
};

} // namespace

void DrawColorMap(CSurface& dc, const CDrawContext& ctx) {
    const ViewSettings& vs = ctx.settings;
    const ShownExtent& ext = ctx.extent;
    const double s = ctx.viewport.dScale;
    const double dMin = vs.m_dHeightMin;
    const double dMax = vs.m_dHeightMax;
    // One 255th of the height range per band.
    const double f = 1.0 / ((dMax - dMin) * 0.00392156862745098);

    COLORREF ramp[RAMP_SIZE];
    BuildColorRamp(vs.m_nViewType, ramp);
    HGDIOBJ hBrush[RAMP_SIZE];
    HGDIOBJ hPen[RAMP_SIZE];
    for (int i = 0; i < RAMP_SIZE; ++i) {
        hBrush[i] = dc.CreateSolidBrush(ramp[i]);
        hPen[i] = dc.CreatePen(PS_SOLID, 0, ramp[i]);
    }
    const HGDIOBJ hOldBrush = dc.SelectObject(hBrush[0]);
    const HGDIOBJ hOldPen = dc.SelectObject(hPen[0]);
    int iSelected = 0;

    const ElevationGrid& grid = ctx.doc.m_grid;
    // Points painted: columns x0 .. x1 - 1 and rows y0 .. y1 - 1 that exist.
    const gridrender::SIndexRange xs =
        gridrender::ClipRange(ext.x0, static_cast<long long>(ext.x1) - 1,
                              gridrender::LastGridPoint(ctx.doc.m_nExtentX, grid.Width()));
    const gridrender::SIndexRange ys =
        gridrender::ClipRange(ext.y0, static_cast<long long>(ext.y1) - 1,
                              gridrender::LastGridPoint(ctx.doc.m_nExtentY, grid.Height()));
    if (!xs.IsEmpty() && !ys.IsEmpty()) {
        // Column edges: the cell of column c spans trunc(c × s) to
        // trunc((c + 1) × s) + 1 (the right edge one unit further, so that
        // neighbours overlap and no gap opens).
        const int nCols = static_cast<int>(xs.Count());
        std::vector<SEdge> left(static_cast<size_t>(nCols));
        std::vector<SEdge> right(static_cast<size_t>(nCols));
        const long long c0 = xs.nFrom - ext.x0;
        for (int j = 0; j < nCols; ++j) {
            int nLeft = 0, nRight = 0;
            const bool bLeft = TruncToInt(static_cast<double>(c0 + j) * s, nLeft);
            const bool bRight = TruncToInt(static_cast<double>(c0 + j + 1) * s, nRight);
            left[j] = {nLeft, bLeft && bRight};
            right[j] = {gridrender::SaturateInt(static_cast<long long>(nRight) + 1), bLeft && bRight};
        }
        // Rows from south to north; the row of point y has k = y1 - y.
        const CSurface::SClipRows clip = dc.GetClipRows();
        for (long long y = ys.nFrom; y <= ys.nTo; ++y) {
            const long long k = ext.y1 - y;
            int nTop = 0, nBottom = 0;
            if (!TruncToInt(static_cast<double>(k) * s, nTop) ||
                !TruncToInt(static_cast<double>(k - 1) * s, nBottom))
                continue;
            nBottom = gridrender::SaturateInt(static_cast<long long>(nBottom) - 1);
            if (clip.Misses(nTop, nBottom, gridrender::kClipMargin)) continue;
            const double* pRow = grid.Row(static_cast<int>(y)) + xs.nFrom;
            for (int j = 0; j < nCols; ++j) {
                const double z = pRow[j];
                // Both ends inclusive; a height that does not compare is
                // left out like one outside the range.
                if (!(z >= dMin && z <= dMax)) continue;
                if (!left[j].bValid) continue;
                // Inside the range the index is 0 to 255; the clamp only
                // matters for a range so wide or so narrow that f or the
                // product stops being a finite number.
                const double dBand = (z - dMin) * f;
                const int i = dBand >= 255.0 ? 255 : dBand > 0.0 ? static_cast<int>(dBand) : 0;
                if (i != iSelected) {
                    dc.SelectObject(hBrush[i]);
                    dc.SelectObject(hPen[i]);
                    iSelected = i;
                }
                dc.Rectangle(left[j].n, nTop, right[j].n, nBottom);
            }
        }
    }

    dc.SelectObject(hOldBrush);
    dc.SelectObject(hOldPen);
    for (int i = 0; i < RAMP_SIZE; ++i) {
        dc.DeleteObject(hBrush[i]);
        dc.DeleteObject(hPen[i]);
    }
}
