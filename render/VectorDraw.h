// Drawing the lines and labels of both vector sheet kinds: the saturating
// map-to-device conversion, one mapped polyline, the label font.
#pragma once

#include "BoundarySheet.h"
#include "Mosaic.h"
#include "Renderers.h"
#include "Surface.h"

#include <algorithm>
#include <cstdint>

namespace VectorSheet {

// Device coordinates are kept within +-2^30. After deep zooms a point far off
// the map area can map billions of units away; converting that double to an
// int would be undefined. Anything beyond the limit is clipped away by the
// map area anyway, and the limit leaves room for a backend's own arithmetic.
inline constexpr int DEVICE_COORD_LIMIT = 1 << 30;

// trunc(nDiff * dScale) toward zero, saturated to the limit; NaN gives 0.
inline int ToDevice(long long nDiff, double dScale) {
    const double d = static_cast<double>(nDiff) * dScale;
    if (d >= -DEVICE_COORD_LIMIT && d <= DEVICE_COORD_LIMIT) return static_cast<int>(d);
    if (d > 0) return DEVICE_COORD_LIMIT;
    if (d < 0) return -DEVICE_COORD_LIMIT;
    return 0;
}

// Draws a line of either sheet kind as a move-to to its first point and a
// line-to through every other, each mapped to the device: (x - x0) * s from
// the left edge, (y1 - y) * s from the top. The points are decoded into a
// small stack buffer a batch at a time (a whole number of coordinate lines
// of both kinds), so a line of any length needs no allocation.
//
// With bSkipRepeats a point that lands on the device point before it is left
// out: such a line-to draws nothing (its end pixel is left out), so the
// pixels stay the same while a sheet drawn small makes far fewer calls.
template <typename TLine>
void DrawMappedLine(CSurface& dc, const TLine& line, int nX0, int nY1, double dScale,
                    bool bSkipRepeats = false) {
    constexpr int POINT_BATCH = 42 * 16;
    POINT pts[POINT_BATCH];
    int nFirst = 0;
    int nLastX = 0, nLastY = 0;
    while (const int nGot = line.DecodePoints(nFirst, pts, POINT_BATCH)) {
        for (int j = 0; j < nGot; ++j) {
            const int dx = ToDevice(static_cast<long long>(pts[j].x) - nX0, dScale);
            const int dy = ToDevice(static_cast<long long>(nY1) - pts[j].y, dScale);
            if (nFirst + j == 0) {
                dc.MoveTo(dx, dy);
            } else {
                if (bSkipRepeats && dx == nLastX && dy == nLastY) continue;
                dc.LineTo(dx, dy);
            }
            nLastX = dx, nLastY = dy;
        }
        nFirst += nGot;
    }
}

// The labels of both sheet kinds ask for MS Mincho (UTF-8); the backends map
// it to an installed mincho face.
inline constexpr const char* LABEL_FACE = "\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D"; // "ＭＳ 明朝"
inline constexpr int LABEL_HEIGHT_SCREEN = 12;
inline constexpr int LABEL_HEIGHT_PRINTING = 48;

// Draws every sheet of a vector mosaic with fOne(dc, ctx, bSkipRepeats), in
// name order, each in its own map units: the shown extent moved by the
// sheet's offset, so each sheet is drawn by exactly the rules it is drawn by
// alone. Sheets outside the shown extent are passed over; with bLabels a
// margin of 512 pixels leaves room for labels that reach beyond their sheet
// (lines never do: the sheets cut them at their edges).
template <typename FOne>
void DrawMosaicParts(CSurface& dc, const CDrawContext& ctx, const CMosaic& mosaic, bool bLabels, FOne fOne) {
    const ShownExtent& e = ctx.extent;
    const double dScale = ctx.viewport.dScale;
    const long long nMargin =
        bLabels && dScale > 0 ? static_cast<long long>(std::min(1e9, 512.0 / dScale)) : 0;
    for (const SMosaicPart& part : mosaic.m_parts) {
        const long long x0 = part.nOffsetX, y0 = part.nOffsetY;
        // A neighbour that only touches the shown part on its edge has
        // nothing to show in it: lines on the shared edge are the shown
        // sheet's own as well.
        if (x0 + part.nExtentX + nMargin <= e.x0 || x0 - nMargin >= e.x1 ||
            y0 + part.nExtentY + nMargin <= e.y0 || y0 - nMargin >= e.y1)
            continue;
        const auto shift = [](long long v) {
            return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        };
        const ShownExtent sub{shift(e.x0 - x0), shift(e.y0 - y0), shift(e.x1 - x0), shift(e.y1 - y0)};
        fOne(dc, CDrawContext{*part.pDoc, ctx.settings, sub, ctx.viewport}, true, &part);
    }
}

// The coarsest of a part's line levels whose cells are below one device
// pixel, or null where the sheet is drawn large enough to need every point.
inline const SLineLevel* LineLevelFor(const SMosaicPart* pPart, double dScale) {
    if (!pPart || !(dScale > 0)) return nullptr;
    const SLineLevel* pBest = nullptr;
    for (const SLineLevel& level : pPart->lineLevels)
        if (static_cast<double>(level.nCell) * dScale < 1.0) pBest = &level;
    return pBest;
}

// Draws the lines of a level that are on in the view's flags, in their
// layers' colours. A pen is made whenever the colour changes; points that
// land on the device point before them are left out.
template <int N>
void DrawLineLevel(CSurface& dc, const CDrawContext& ctx, const SLineLevel& level,
                   const SLayerInfo (&table)[N], const int (&flags)[N]) {
    const int nX0 = ctx.extent.x0, nY1 = ctx.extent.y1;
    const double dScale = ctx.viewport.dScale;
    HGDIOBJ hPen = 0, hOldPen = 0;
    COLORREF crPen = 0;
    for (const SLineLevel::SLine& line : level.lines) {
        const int nLayer = LayerOfCode(table, ELayerKind::Line, line.nCode);
        if (nLayer < 0 || !flags[nLayer]) continue;
        const COLORREF cr = table[nLayer].cr;
        if (!hPen || cr != crPen) {
            const HGDIOBJ hNew = dc.CreatePen(PS_SOLID, 0, cr);
            const HGDIOBJ hPrev = dc.SelectObject(hNew);
            if (hPen)
                dc.DeleteObject(hPen);
            else
                hOldPen = hPrev;
            hPen = hNew, crPen = cr;
        }
        const POINT* p = level.points.data() + line.nFirst;
        int nLastX = ToDevice(static_cast<long long>(p[0].x) - nX0, dScale);
        int nLastY = ToDevice(static_cast<long long>(nY1) - p[0].y, dScale);
        dc.MoveTo(nLastX, nLastY);
        for (int k = 1; k < line.nCount; ++k) {
            const int dx = ToDevice(static_cast<long long>(p[k].x) - nX0, dScale);
            const int dy = ToDevice(static_cast<long long>(nY1) - p[k].y, dScale);
            if (dx == nLastX && dy == nLastY) continue;
            dc.LineTo(dx, dy);
            nLastX = dx, nLastY = dy;
        }
    }
    if (hPen) {
        dc.SelectObject(hOldPen);
        dc.DeleteObject(hPen);
    }
}

} // namespace VectorSheet
