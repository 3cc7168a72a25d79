// The printed page as the view sees it: the printable area in whole
// millimetres and the resolution in dots per inch, which the surface's
// device capabilities hold and from which the view fits the map. One set of
// rules for the window's print, the PDF export and `tesk render --printing`,
// so all three draw the same page the same way.
#pragma once

class CSurface;

// The largest side of a picture in pixels, on the screen (`--size`) and on
// a printed page in device dots: far beyond any paper at any resolution a
// printer has, and it keeps a picture's byte count inside 32-bit sizes per
// row and its pixel count inside 2^30.
inline constexpr int MAX_PICTURE_SIDE = 32768;

struct SPageSetup {
    int nWidthMM = 0;
    int nHeightMM = 0;
    int nDpiX = 0;
    int nDpiY = 0;
};

// A page given in millimetres (a PDF page, `--page-mm`): whole
// millimetres, to the nearest. 0 for a side that is not a positive finite
// number below 2^31 mm.
SPageSetup PageSetupFromMM(double dWidthMM, double dHeightMM, int nDpiX, int nDpiY);

// A printer's printable area in device dots at its resolution: whole
// millimetres to the nearest (the dot count is exact, the millimetres carry
// rounding noise).
SPageSetup PageSetupFromDots(int nDotsX, int nDotsY, int nDpiX, int nDpiY);

// The printable side in device dots as the view fits the map to it:
// dpi x (mm / 25.4), not rounded.
double PrintableDots(int nMM, int nDpi);

// The printable area in whole device dots (PrintableDots truncated): the
// size of a raster page.
int PrintableWholeDots(int nMM, int nDpi);

// Makes dc a printing surface of the page.
void ApplyPageSetup(CSurface& dc, const SPageSetup& page);
