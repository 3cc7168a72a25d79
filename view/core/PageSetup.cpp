/*
 * Converts page sides between millimetres and device dots and hands the page to a surface as
 * printer capabilities.
 */
#include "PageSetup.h"

#include "Surface.h"

#include <climits>
#include <cmath>

namespace {

int WholeMM(double dMM) {
    // Tested before rounding, so NaN, infinity and oversized values become 0.
    if (!std::isfinite(dMM) || !(dMM > 0) || dMM >= static_cast<double>(INT_MAX)) return 0;
    return static_cast<int>(std::lround(dMM));
}

} // namespace

SPageSetup PageSetupFromMM(double dWidthMM, double dHeightMM, int nDpiX, int nDpiY) {
    return {WholeMM(dWidthMM), WholeMM(dHeightMM), nDpiX, nDpiY};
}

SPageSetup PageSetupFromDots(int nDotsX, int nDotsY, int nDpiX, int nDpiY) {
    const auto mm = [](int nDots, int nDpi) {
        // The dpi test guards the division; 4960 dots at 600 dpi are 209.97 mm, kept as 210.
        return nDpi <= 0 || nDots <= 0 ? 0 : WholeMM(nDots * 25.4 / nDpi);
    };
    return {mm(nDotsX, nDpiX), mm(nDotsY, nDpiY), nDpiX, nDpiY};
}

double PrintableDots(int nMM, int nDpi) {
    // The classic inch of 0.03937007874015748 per millimetre, multiplied in
    // this order: the fit of every printed page depends on these bits.
    return nDpi * (nMM * 0.03937007874015748);
}

int PrintableWholeDots(int nMM, int nDpi) {
    const double d = PrintableDots(nMM, nDpi);
    // 210 mm at 600 dpi is 4960.6 dots, cut to 4960.
    return d > 0 && d < static_cast<double>(INT_MAX) ? static_cast<int>(d) : 0;
}

void ApplyPageSetup(CSurface& dc, const SPageSetup& page) {
    dc.SetDeviceCaps(true, page.nWidthMM, page.nHeightMM, page.nDpiX, page.nDpiY);
}
