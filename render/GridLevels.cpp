#include "GridLevels.h"

#include "ContourRaster.h"
#include "Mosaic.h"

#include <cmath>

namespace {

long long FloorDiv(long long a, long long b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}
long long CeilDiv(long long a, long long b) {
    return -FloorDiv(-a, b);
}

} // namespace

void DrawOnGridLevel(CSurface& dc, const CDrawContext& ctx, void (*fPaint)(CSurface&, const CDrawContext&)) {
    const double s = ctx.viewport.dScale;
    const bool b3D = ctx.settings.m_nViewType == VT_WIREFRAME || ctx.settings.m_nViewType == VT_SHADING;
    // Device pixels per grid step: the 3D view scales the grid by its zoom.
    const double dCell = b3D ? s * std::fabs(ctx.settings.m_dZoom3D) : s;
    // Contour lines drawn so small find their pixels on the grid itself.
    if (fPaint == DrawContours && UseContourPixels(ctx)) {
        fPaint(dc, ctx);
        return;
    }
    const std::vector<std::unique_ptr<CTeskDoc>>& levels = ctx.doc.m_gridLevels;
    if (levels.empty() || !(dCell > 0) || dCell >= 1.0 || !std::isfinite(dCell)) {
        fPaint(dc, ctx);
        return;
    }
    // The cells a level is drawn with: two pixels for the colour map, whose
    // picture is its cells; four for contour lines and the 3D view, whose
    // lines stay smooth on a coarser grid and whose cost grows with the cells.
    const double dMinCell = fPaint == DrawColorMap ? 2.0 : 4.0;
    int k = 0;
    long long b = 1;
    while (k < static_cast<int>(levels.size()) && dCell * static_cast<double>(b) < dMinCell)
        ++k, b *= 2;
    const CTeskDoc& level = *levels[static_cast<size_t>(k - 1)];
    const ShownExtent& e = ctx.extent;
    const ShownExtent sub{static_cast<int>(FloorDiv(e.x0, b)), static_cast<int>(FloorDiv(e.y0, b)),
                          static_cast<int>(CeilDiv(e.x1, b)), static_cast<int>(CeilDiv(e.y1, b))};
    MapViewport vp = ctx.viewport;
    vp.dScale = s * static_cast<double>(b);
    ViewSettings settings = ctx.settings;
    if (b3D) {
        // Heights keep their size against the coarser steps; the projection
        // centres the shown part itself.
        settings.m_dScale = ctx.settings.m_dScale / static_cast<double>(b);
        fPaint(dc, CDrawContext{level, settings, sub, vp});
        return;
    }
    // The level's cells start on whole blocks: move the origin so that each
    // block lands where its first point would.
    const POINT org = dc.GetViewportOrg();
    const double dx = (static_cast<double>(sub.x0) * static_cast<double>(b) - e.x0) * s;
    const double dy = (e.y1 - static_cast<double>(sub.y1) * static_cast<double>(b)) * s;
    dc.SetViewportOrg(org.x + static_cast<int>(std::lround(dx)), org.y + static_cast<int>(std::lround(dy)));
    fPaint(dc, CDrawContext{level, settings, sub, vp});
    dc.SetViewportOrg(org.x, org.y);
}
