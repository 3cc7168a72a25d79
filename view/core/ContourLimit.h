// How many contour levels one paint may draw. A paint costs in proportion to
// the levels that cross the sheet's relief, so a tiny step over a wide range
// (0,10000,0.0001 is 10^8 levels) would hold the window or `tesk render` for
// minutes or for ever. Measured on the 320 x 320 sample (relief 0-1797 m):
// levels all inside its relief cost about 60 us each at 800 x 600 (50,000
// take 3 s, 100,000 take 6 s, ten times that as a trace); 0.1 m over
// 0-4000 m (40,001 levels, 18,000 in the relief) takes 1.3 s. Settings giving more
// than MAX_CONTOUR_LEVELS levels are refused where they are entered (the
// settings dialog, `--contour`); every step up to that draws as before.
#pragma once

#include <string>

inline constexpr long long MAX_CONTOUR_LEVELS = 50000;

// The levels min + h x step, h = 0 .. n - 1, n = trunc((max - min) / step)
// + 1, the count the contour painter draws; 0 when there are none (a step
// that is not positive, a range that is empty) and MAX_CONTOUR_LEVELS + 1
// for any count above the limit, however large.
long long ContourLevelCount(double dMin, double dMax, double dStep);

// True when the settings draw at most MAX_CONTOUR_LEVELS levels; otherwise
// false with a one-line reason naming the count and the limit.
bool CheckContourLevels(double dMin, double dMax, double dStep, std::string& strWhy);
