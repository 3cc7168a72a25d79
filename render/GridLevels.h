// Zoomed-out paints of large grids (mosaics of many sheets): where several
// grid points fall on one device pixel, a painter draws a coarser level of
// the grid instead, with cells of a few pixels. Each level keeps, for
// each block of points, the point the plain paint would show on top, so the
// picture looks like the sheets drawn small at a fraction of the work.
#pragma once

#include "Renderers.h"

// Runs fPaint(dc, ctx) on the level of the document's grid that suits the
// paint's scale: the grid itself for one sheet and wherever a cell is at
// least one device pixel.
void DrawOnGridLevel(CSurface& dc, const CDrawContext& ctx, void (*fPaint)(CSurface&, const CDrawContext&));
