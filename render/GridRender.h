// Helpers shared by the three elevation grid renderers (colour map, contour
// lines, 3D view). Private to render/.
//
// Settings are whatever the user typed or the keys pushed them to, so a
// height, an angle, a scale or a zoom may be huge, infinite or not a number.
// Every conversion of a real to a device coordinate or a table index cuts
// toward zero; values beyond the 32-bit range saturate at its ends, and a
// not-a-number, which has no integer at all, is reported to the caller, who
// leaves out the figure that needed it.
#pragma once

#include "Renderers.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>

namespace gridrender {

// Truncation toward zero to a 32-bit int, saturating; false for a NaN.
inline bool TruncToInt(double v, int& n) {
    if (v > -2147483649.0 && v < 2147483648.0) {
        n = static_cast<int>(v);
        return true;
    }
    if (v >= 2147483648.0) {
        n = INT_MAX;
        return true;
    }
    if (v <= -2147483649.0) {
        n = INT_MIN;
        return true;
    }
    return false;
}

// The same for hot loops, without branches: the same integer for every
// number; a NaN gives INT_MIN and clears bOk.
inline int TruncToIntFast(double v, bool& bOk) {
    bOk &= v == v;
    v = v > -2147483648.0 ? v : -2147483648.0;
    v = v < 2147483647.0 ? v : 2147483647.0;
    return static_cast<int>(v);
}

inline int SaturateInt(long long n) {
    return n > INT_MAX ? INT_MAX : n < INT_MIN ? INT_MIN : static_cast<int>(n);
}

// Last usable point index along one axis of the document's grid, -1 when the
// grid has none: the sheet's extent, cut to the nPoints the grid holds on
// that axis. Points beyond the grid (a hand-made extent in a test, a
// document whose extent was never set) are treated as absent rather than
// read outside it.
inline int LastGridPoint(int nExtent, int nPoints) {
    return nExtent < 0 ? -1 : std::min(nExtent, nPoints - 1);
}

// The part [nFrom, nTo] of the index range [nFirst, nLast] that lies within
// [0, nMax], in 64 bits so that no end of an int extent overflows.
struct SIndexRange {
    long long nFrom;
    long long nTo;
    bool IsEmpty() const { return nFrom > nTo; }
    long long Count() const { return IsEmpty() ? 0 : nTo - nFrom + 1; }
};

inline SIndexRange ClipRange(long long nFirst, long long nLast, long long nMax) {
    return {std::max(nFirst, 0LL), std::min(nLast, nMax)};
}

// Rows beyond the rows of its points that a figure of the grid painters may
// touch, with room to spare: their pens are one pixel wide, so a cell's
// rectangle, a quadrilateral and a line stay within the rows of their
// corners and ends. The margin of CSurface::SClipRows::Misses when they
// leave out what lies outside a band.
inline constexpr long long kClipMargin = 1;

// What a level keeps for the settings it last drew with, to be made again
// for new settings (called under the keeper's lock): made over the memory
// of the old ones where no paint holds them any more (a paint holds them
// only while it draws), else new. The fence orders what the paints read
// before letting them go (the count going down) before the writes that
// follow.
template <class T> std::shared_ptr<T> ReuseOrMake(const std::shared_ptr<T>& pKept) {
    const bool bFree = pKept && pKept.use_count() == 1;
    std::atomic_thread_fence(std::memory_order_acquire);
    return bFree ? pKept : std::make_shared<T>();
}

} // namespace gridrender
