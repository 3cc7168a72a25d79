// The renderers of the five kinds of sheet. Each draws inside the frame the
// view has prepared: origin at the map area's top-left corner, clipped to the
// map area, the area filled with m_crBack, text colour m_crFore, transparent
// text background. Each leaves the surface with the pen and brush it found.
#pragma once

#include "Surface.h"
#include "TeskDoc.h"
#include "ViewSettings.h"

struct CDrawContext {
    const CTeskDoc& doc;
    const ViewSettings& settings;
    const ShownExtent& extent;
    const MapViewport& viewport;
};

void DrawColorMap(CSurface& dc, const CDrawContext& ctx);
void DrawContours(CSurface& dc, const CDrawContext& ctx);
void Draw3DSurface(CSurface& dc, const CDrawContext& ctx);
void DrawBoundarySheet(CSurface& dc, const CDrawContext& ctx);
void DrawSheet10000(CSurface& dc, const CDrawContext& ctx);
