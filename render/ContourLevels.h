// The contour levels as numbers, shared by the segment scan and the
// zoomed-out pixel mode so that both put a height on the same side of a
// level.
#pragma once

// The levels L(h) = min + h × step for h = 0 .. n - 1. With a finite step
// and a minimum that is a number they never decrease with h and are never a
// not-a-number, which the sweep relies on.
struct SLevels {
    double dMin = 0.0;
    double dStep = 0.0;
    double dInvStep = 0.0;
    long long n = 0;

    double At(long long h) const { return dMin + static_cast<double>(h) * dStep; }

    // The smallest h in [0, n] with L(h) >= v (n when there is none). The
    // quotient only guesses; the answer is settled by comparing levels.
    long long FirstAtOrAbove(double v) const {
        const double q = (v - dMin) * dInvStep;
        long long g;
        if (!(q > 0.0))
            g = 0;
        else if (q >= static_cast<double>(n))
            g = n;
        else
            g = static_cast<long long>(q) + 1;
        // The guess is off by a step or two in ordinary cases.
        int nSteps = 0;
        while (g > 0 && At(g - 1) >= v)
            if (--g, ++nSteps > 4) return Search(v);
        while (g < n && At(g) < v)
            if (++g, ++nSteps > 4) return Search(v);
        return g;
    }

    long long Search(double v) const {
        long long lo = 0, hi = n;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (At(mid) >= v)
                hi = mid;
            else
                lo = mid + 1;
        }
        return lo;
    }
};
