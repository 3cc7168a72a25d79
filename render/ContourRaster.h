// Contour lines of a grid drawn so small that several of its points fall on
// one device pixel (a zoomed-out mosaic), found pixel by pixel.
//
// Drawn as segments, the lines of a hundred sheets drawn small are a hundred
// sheets' ink, however few pixels they land on. Here each pixel of the map
// area takes the height of the grid point nearest its centre, on the
// coarsest level of the grid (CTeskDoc::m_gridLevels) whose points are less
// than about a pixel and a half apart, and the index of the band of levels
// that height lies in: the number of levels below it, with the levels and
// the corner rule of the segments (a height on a level is below it). Where
// two pixels side by side or one above the other lie in different bands, a
// level passes between them, and the pixel of the higher band is on a line:
// the lines are one pixel thick and the work is the pixels', whatever the
// ink. A pixel without a height (no data, or outside the grid) is in no
// band and no line passes between it and its neighbours.
//
// Plain lines take the first pen. "Solid" takes, as its segments do, the
// white pen where the line rises to the right on the screen and the black
// one where it falls, the line running across the slope that the bands of
// the pixel's neighbours east and west and north and south show (a line
// along a row is black, along a column white, as segments drawn so are).
//
// Each row's line pixels go to the surface in one CSurface::PixelBits call,
// a bit a pixel for each pen (and the ground of "Solid" in a PixelRuns call
// before it), whose plain calls draw every run of them: every backend shows
// the same picture, and the raster backend writes the bits straight into
// its buffer, so the work is bounded by the pixels, not the ink. A band of
// a paint split across threads works out the rows next to its own, and
// paints the pixels of one thread.
#pragma once

#include "Renderers.h"

// The contour levels L(h) = dMin + h × dStep, h = 0 .. n - 1 (n > 0, a
// finite positive step, a minimum that is a number).
struct SContourLevels {
    double dMin;
    double dStep;
    long long n;
};

// Whether DrawContours draws this paint's lines pixel by pixel: a grid with
// coarser levels drawn at less than a device pixel a grid step. A single
// sheet has no levels, and a mosaic zoomed in to a pixel a step or more
// draws its segments, as its sheets do alone.
bool UseContourPixels(const CDrawContext& ctx);

// Draws the lines of ctx with hPen0 (plain lines; the black pen of "Solid")
// and hPen1 (the white pen of "Solid"), leaving hPen0 selected. "Solid"
// draws its ground with them, row by row, each row's ground and lines
// together: the middle grey of its segments' ground outlined with hOutline,
// the pen the surface held on entry (a one-pixel pen, whose outline is the
// pixels of the rectangle's).
void DrawContourPixels(CSurface& dc, const CDrawContext& ctx, const SContourLevels& levels, bool bSolid,
                       HGDIOBJ hPen0, HGDIOBJ hPen1, HGDIOBJ hOutline);
