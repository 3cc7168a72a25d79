/*
 * Counts the levels a range and step give, and turns a count above the limit into a reason for
 * refusal.
 */
#include "ContourLimit.h"

#include <cmath>

long long ContourLevelCount(double dMin, double dMax, double dStep) {
    if (!(dStep > 0) || !std::isfinite(dStep) || std::isnan(dMin)) return 0;
    const double q = (dMax - dMin) / dStep;
    if (std::isnan(q) || q < 0) return 0;
    // Tested before the cast because q may be infinite; q = 50000 already means 50,001 levels.
    if (q >= static_cast<double>(MAX_CONTOUR_LEVELS)) return MAX_CONTOUR_LEVELS + 1;
    return static_cast<long long>(q) + 1;
}

bool CheckContourLevels(double dMin, double dMax, double dStep, std::string& strWhy) {
    if (ContourLevelCount(dMin, dMax, dStep) <= MAX_CONTOUR_LEVELS) return true;
    strWhy = "more than " + std::to_string(MAX_CONTOUR_LEVELS) +
             " contour levels, the most one paint draws; a larger step or a narrower range";
    return false;
}
