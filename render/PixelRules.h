// The pixel rules of the classic drawing model, written once: which pixels a
// one-pixel line, an alternate-rule polygon fill, a round wide pen segment and
// the round wide outline of a rectangle cover. Each rule is a span generator:
// it hands the covered pixels, already clipped, to the caller as runs, and the
// caller writes them (the raster backend into its buffer, the Qt backend's
// pixel-exact way as whole-pixel rectangles, either collecting them for one
// inversion per pixel under R2_NOT, see SpanRuns.h).
//
// Coordinates are 64-bit, wide enough for 32-bit logical coordinates moved by
// a 32-bit origin; products that can exceed 64 bits are taken in 128 bits
// unless the caller says the coordinates are small (FitsNarrow).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

namespace pixel_rules {

using i64 = std::int64_t;
// Products of two 33-bit distances need more than 64 bits.
__extension__ typedef __int128 i128;

struct SPoint {
    i64 x, y;
};
// Right and bottom excluded.
struct SRect {
    i64 nLeft, nTop, nRight, nBottom;
    bool IsEmpty() const { return nLeft >= nRight || nTop >= nBottom; }
};

// Coordinates of at most this size keep every product of two differences
// below 2^63.
constexpr i64 kSmallCoordinate = i64{1} << 30;

inline bool FitsNarrow(const SPoint* pPoints, int nCount) {
    for (int i = 0; i < nCount; ++i)
        if (std::llabs(pPoints[i].x) > kSmallCoordinate || std::llabs(pPoints[i].y) > kSmallCoordinate)
            return false;
    return true;
}

// Quotients rounded up and down for a positive divisor.
template <typename T> T CeilDiv(T a, T b) {
    T q = a / b;
    if (a % b != 0 && a > 0) ++q;
    return q;
}
inline i64 FloorDiv(i64 a, i64 b) {
    i64 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

namespace detail {

// The steps [iLo, iHi] of a one-pixel line (see ThinLineRuns) whose minor
// offset k(i) lies in [kLo, kHi], narrowed from the steps inside the clip on
// the major axis, and k(iLo) with its error term; false when none is left.
// TWide holds 2 * M * (k + 1) and 2 * i * m: 128 bits in general, 64 when M
// (and so m) is below 2^30.
template <typename TWide>
bool ClipMinor(i64 M, i64 m, i64 bias, i64 kLo, i64 kHi, i64& iLo, i64& iHi, i64& k, i64& nErr) {
    if (kHi < 0) return false;
    if (m == 0) {
        if (kLo > 0) return false;
    } else {
        bool bCutHigh = true;
        if constexpr (sizeof(TWide) == sizeof(i64)) {
            // k(i) <= m on every step before the end, so a bound past m
            // cuts nothing; leaving those out saves the divisions and keeps
            // the products in range.
            if (kLo > m) return false;
            bCutHigh = kHi < m;
        }
        const TWide n2M = 2 * static_cast<TWide>(M), n2m = 2 * static_cast<TWide>(m);
        if (kLo > 0) {
            // The first step at kLo may lie beyond the 64-bit range (a line
            // billions of pixels long passing far from the clip): compared
            // wide, it can only end the line, never wrap round into it.
            const TWide nFirstIn = CeilDiv<TWide>(n2M * kLo - M - bias + 1, n2m);
            if (nFirstIn > iHi) return false;
            iLo = std::max<i64>(iLo, static_cast<i64>(nFirstIn));
        }
        if (bCutHigh) {
            const TWide nFirstPast = CeilDiv<TWide>(n2M * (static_cast<TWide>(kHi) + 1) - M - bias + 1, n2m);
            if (nFirstPast - 1 < iHi) iHi = static_cast<i64>(nFirstPast - 1);
        }
        if (iLo > iHi) return false;
    }
    if (iLo == 0) {
        // The start pixel itself: k = 0, no division.
        k = 0;
        nErr = M + bias - 1;
    } else {
        const TWide nNum = 2 * static_cast<TWide>(iLo) * m + M + bias - 1;
        k = static_cast<i64>(nNum / (2 * static_cast<TWide>(M)));
        nErr = static_cast<i64>(nNum - static_cast<TWide>(k) * 2 * M); // in [0, 2M)
    }
    return true;
}

} // namespace detail

// A one-pixel line from (x0, y0) to (x1, y1), start pixel drawn, end pixel
// left out, clipped to rc. Steps run along the major axis a; the minor axis b
// moves by k(i), so pixel i is (a0 + sa * i, b0 + sb * k(i)) for i in [0, M):
//   k(i) = floor((2 * i * m + M + bias - 1) / (2 * M)),
// Bresenham's error term, where the bias (1 when the minor axis runs
// backwards) sends exact halfway points to the smaller minor coordinate
// whichever way the line runs (GDI's choice). Diagonals are y-major.
//
// The pixels sharing a minor coordinate come out as one run: fRow(y, xa, xb)
// for the pixels [xa, xb) of row y (x-major lines), fColumn(x, ya, yb) for
// the pixels [ya, yb) of column x (y-major lines). With bNarrow, lines shorter
// than 2^30 use 64-bit arithmetic and lines wholly inside skip the clipping
// arithmetic; the pixels are the same either way.
template <typename FRow, typename FColumn>
void ThinLineRuns(i64 x0, i64 y0, i64 x1, i64 y1, const SRect& rc, bool bNarrow, FRow fRow, FColumn fColumn) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    if (rc.IsEmpty()) return;
    const bool bXMajor = std::llabs(dx) > std::llabs(dy);
    const i64 a0 = bXMajor ? x0 : y0, b0 = bXMajor ? y0 : x0;
    const i64 a1 = bXMajor ? x1 : y1, b1 = bXMajor ? y1 : x1;
    const i64 da = a1 - a0, db = b1 - b0;
    const i64 M = std::llabs(da), m = std::llabs(db);
    const int sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
    const i64 bias = sb < 0 ? 1 : 0;
    const i64 aLo = bXMajor ? rc.nLeft : rc.nTop, aHi = (bXMajor ? rc.nRight : rc.nBottom) - 1;
    const i64 bLo = bXMajor ? rc.nTop : rc.nLeft, bHi = (bXMajor ? rc.nBottom : rc.nRight) - 1;

    i64 iLo = 0, iHi = M - 1, k = 0, nErr = M + bias - 1;
    // The drawn pixels lie between the start pixel and the one before the
    // end on the major axis and between b0 and b1 on the minor one: when
    // all of that is inside the clip, every step is drawn from the start.
    const i64 aLast = a1 - sa;
    const bool bInside = bNarrow && std::min(a0, aLast) >= aLo && std::max(a0, aLast) <= aHi &&
                         std::min(b0, b1) >= bLo && std::max(b0, b1) <= bHi;
    if (!bInside) {
        // The steps whose major coordinate is inside the clip...
        if (sa > 0) {
            iLo = std::max(iLo, aLo - a0);
            iHi = std::min(iHi, aHi - a0);
        } else {
            iLo = std::max(iLo, a0 - aHi);
            iHi = std::min(iHi, a0 - aLo);
        }
        if (iLo > iHi) return;
        // ...and whose minor offset k(i) is in [kLo, kHi]; k(i) never decreases.
        const i64 kLo = sb > 0 ? bLo - b0 : b0 - bHi;
        const i64 kHi = sb > 0 ? bHi - b0 : b0 - bLo;
        const bool bClipped = bNarrow && M < kSmallCoordinate
                                  ? detail::ClipMinor<i64>(M, m, bias, kLo, kHi, iLo, iHi, k, nErr)
                                  : detail::ClipMinor<i128>(M, m, bias, kLo, kHi, iLo, iHi, k, nErr);
        if (!bClipped) return;
    }

    const i64 n2M = 2 * M, n2m = 2 * m;
    i64 b = b0 + sb * k;
    i64 nRunStart = a0 + sa * iLo, nLength = 0;
    auto flushRun = [&] {
        const i64 nLo = sa > 0 ? nRunStart : nRunStart - nLength + 1;
        if (bXMajor) {
            fRow(b, nLo, nLo + nLength);
        } else {
            fColumn(b, nLo, nLo + nLength);
        }
    };
    for (i64 i = iLo; i <= iHi; ++i) {
        ++nLength;
        nErr += n2m;
        if (nErr >= n2M) {
            nErr -= n2M;
            flushRun();
            nRunStart += sa * nLength;
            nLength = 0;
            b += sb;
        }
    }
    if (nLength > 0) flushRun();
}

// Scratch space of the polygon fill, kept by the caller between calls so
// that filling does not allocate.
struct SFillScratch {
    struct SEdge {
        i64 yTop, yBottom, xTop, xBottom;
    };
    struct SActiveEdge {
        i64 yBottom, nX, nErr, nStep, nRemStep, nDy;
    };
    std::vector<SEdge> edges;
    std::vector<SActiveEdge> active;
    std::vector<i64> crossings;
};

namespace detail {

template <typename TWide, typename FSpan>
void AlternateFill(const SPoint* pPoints, int nCount, const SRect& rc, SFillScratch& s, FSpan fSpan) {
    using SEdge = SFillScratch::SEdge;
    using SActiveEdge = SFillScratch::SActiveEdge;
    s.edges.clear();
    i64 yMin = std::numeric_limits<i64>::max(), yMax = std::numeric_limits<i64>::min();
    for (int i = 0; i < nCount; ++i) {
        const SPoint& p = pPoints[i];
        const SPoint& q = pPoints[i + 1 < nCount ? i + 1 : 0];
        if (p.y == q.y) continue;
        const bool bDown = p.y < q.y;
        const SPoint& top = bDown ? p : q;
        const SPoint& bottom = bDown ? q : p;
        s.edges.push_back({top.y, bottom.y, top.x, bottom.x});
        yMin = std::min(yMin, top.y);
        yMax = std::max(yMax, bottom.y);
    }
    if (s.edges.empty()) return;
    const i64 yFirst = std::max<i64>(yMin, rc.nTop);
    const i64 yLast = std::min<i64>(yMax - 1, rc.nBottom - 1);
    if (yFirst > yLast || rc.nLeft >= rc.nRight) return;
    std::sort(s.edges.begin(), s.edges.end(), [](const SEdge& a, const SEdge& b) { return a.yTop < b.yTop; });

    s.active.clear();
    std::size_t nNext = 0;
    for (i64 y = yFirst; y <= yLast; ++y) {
        for (; nNext < s.edges.size() && s.edges[nNext].yTop <= y; ++nNext) {
            const SEdge& e = s.edges[nNext];
            if (e.yBottom <= y) continue;
            const i64 dy = e.yBottom - e.yTop, dx = e.xBottom - e.xTop;
            const TWide nNum = static_cast<TWide>(e.xTop) * dy + static_cast<TWide>(y - e.yTop) * dx;
            const TWide nCeil = CeilDiv<TWide>(nNum, dy);
            const i64 nStep = FloorDiv(dx, dy);
            s.active.push_back({e.yBottom, static_cast<i64>(nCeil), static_cast<i64>(nCeil * dy - nNum),
                                nStep, dx - nStep * dy, dy});
        }
        std::erase_if(s.active, [y](const SActiveEdge& a) { return a.yBottom <= y; });
        if (s.active.empty()) {
            if (nNext >= s.edges.size()) break;
            continue;
        }
        s.crossings.clear();
        for (const SActiveEdge& a : s.active)
            s.crossings.push_back(a.nX);
        std::sort(s.crossings.begin(), s.crossings.end());
        for (std::size_t j = 0; j + 1 < s.crossings.size(); j += 2) {
            const i64 xa = std::max(s.crossings[j], rc.nLeft), xb = std::min(s.crossings[j + 1], rc.nRight);
            if (xa < xb) fSpan(y, xa, xb);
        }
        for (SActiveEdge& a : s.active) {
            a.nX += a.nStep;
            a.nErr -= a.nRemStep;
            if (a.nErr < 0) {
                a.nErr += a.nDy;
                ++a.nX;
            }
        }
    }
}

} // namespace detail

// The interior of a closed polygon by the alternate (even-odd) rule,
// clipped to rc, as fSpan(y, xa, xb) for the pixels [xa, xb) of row y.
// Scanlines run through the pixel centres (the integer points). An edge
// counts on rows [yTop, yBottom): the top vertex's row in, the bottom one's
// out. On a row the crossings are paired in order and each pair [xa, xb)
// takes the pixels x with xa <= x < xb, that is from ceil(xa) to ceil(xb) - 1:
// a centre exactly on a left edge is in, on a right edge out. An edge's x on
// row y is N / dy with N = xTop * dy + (y - yTop) * dx; it keeps ceil(N / dy)
// and the error ceil * dy - N in [0, dy), and steps both by dx / dy per row.
// bNarrow says the coordinates pass FitsNarrow (64-bit products).
template <typename FSpan>
void AlternateFillSpans(const SPoint* pPoints, int nCount, const SRect& rc, SFillScratch& scratch,
                        bool bNarrow, FSpan fSpan) {
    if (bNarrow) {
        detail::AlternateFill<i64>(pPoints, nCount, rc, scratch, fSpan);
    } else {
        detail::AlternateFill<i128>(pPoints, nCount, rc, scratch, fSpan);
    }
}

// The round pen of radius dRadius along one segment (points already shifted
// for an even width, see RoundFrameSpans): the pixel centres closer than the
// radius to the segment, clipped to rc, as fSpan(y, xa, xb). The shape is
// convex, so each row holds one run: the union of the two end discs and the
// slab along the segment.
template <typename FSpan>
void RoundSegmentSpans(double x0, double y0, double x1, double y1, double dRadius, const SRect& rc,
                       FSpan fSpan) {
    const double dR2 = dRadius * dRadius;
    const i64 nRowFirst =
        std::max<i64>(static_cast<i64>(std::floor(std::min(y0, y1) - dRadius)) + 1, rc.nTop);
    const i64 nRowLast =
        std::min<i64>(static_cast<i64>(std::ceil(std::max(y0, y1) + dRadius)) - 1, rc.nBottom - 1);
    if (nRowFirst > nRowLast || rc.nLeft >= rc.nRight) return;
    const double dx = x1 - x0, dy = y1 - y0;
    const double dLength = std::hypot(dx, dy);
    const double ux = dLength > 0 ? dx / dLength : 0, uy = dLength > 0 ? dy / dLength : 0;
    constexpr double kInf = std::numeric_limits<double>::infinity();
    for (i64 y = nRowFirst; y <= nRowLast; ++y) {
        const double Y = static_cast<double>(y);
        double lo = kInf, hi = -kInf;
        auto disc = [&](double cx, double cy) {
            const double e = Y - cy;
            if (e * e < dR2) {
                const double h = std::sqrt(dR2 - e * e);
                lo = std::min(lo, cx - h);
                hi = std::max(hi, cx + h);
            }
        };
        disc(x0, y0);
        disc(x1, y1);
        if (dLength > 0) {
            // t = x - x0 on this row; across: |-uy t + ux e| < r, along: 0 <= ux t + uy e <= L.
            const double e = Y - y0;
            double tLo = -kInf, tHi = kInf;
            bool bEmpty = false;
            auto restrict = [&](double a, double c, double dMin, double dMax) {
                if (std::fabs(a) < 1e-12) {
                    if (c < dMin || c > dMax) bEmpty = true;
                    return;
                }
                double t1 = (dMin - c) / a, t2 = (dMax - c) / a;
                if (t1 > t2) std::swap(t1, t2);
                tLo = std::max(tLo, t1);
                tHi = std::min(tHi, t2);
            };
            restrict(-uy, ux * e, -dRadius, dRadius);
            restrict(ux, uy * e, 0, dLength);
            if (!bEmpty && tLo < tHi) {
                lo = std::min(lo, x0 + tLo);
                hi = std::max(hi, x0 + tHi);
            }
        }
        if (lo < hi) {
            const double dLeft = std::max(lo, static_cast<double>(rc.nLeft) - 2);
            const double dRight = std::min(hi, static_cast<double>(rc.nRight) + 2);
            if (dLeft < dRight) {
                const i64 xa = std::max<i64>(static_cast<i64>(std::floor(dLeft)) + 1, rc.nLeft);
                const i64 xb = std::min<i64>(static_cast<i64>(std::ceil(dRight)), rc.nRight);
                if (xa < xb) fSpan(y, xa, xb);
            }
        }
    }
}

// The round pen of width w along the points, closed back to the first when
// bClosed, each segment by RoundSegmentSpans. An even width has no middle
// pixel: its centre line sits half a pixel up and left of the points, so the
// band is w / 2 pixels before the line and (w - 1) / 2 after it. Under
// R2_NOT the caller merges the overlapping runs of the joins.
template <typename FSpan>
void RoundPathSpans(const SPoint* pPoints, int nCount, bool bClosed, int w, const SRect& rc, FSpan fSpan) {
    const double dShift = w % 2 == 0 ? -0.5 : 0.0;
    const double dRadius = w / 2.0;
    const int nSegments = bClosed ? nCount : nCount - 1;
    for (int i = 0; i < nSegments; ++i) {
        const SPoint& p = pPoints[i];
        const SPoint& q = pPoints[(i + 1) % nCount];
        if (p.x == q.x && p.y == q.y) continue;
        RoundSegmentSpans(static_cast<double>(p.x) + dShift, static_cast<double>(p.y) + dShift,
                          static_cast<double>(q.x) + dShift, static_cast<double>(q.y) + dShift, dRadius, rc,
                          fSpan);
    }
}

// The wide outline of a rectangle whose pixels are x in [l, r - 1] and y in
// [t, b - 1] (l < r, t < b): the round pen of width w > 1 along the four edge
// lines, every pixel centre closer than w / 2 to one of them, each pixel
// once, clipped to rc, as fSpan(y, xa, xb). Along the edges that is a band of
// w whole pixels, w / 2 before the line and (w - 1) / 2 after it; beyond the
// corners, a disc about each corner point, so widths 2 and 3 have square
// corners and wider pens lose the outermost corner pixels, as in GDI. The
// arithmetic is in doubled coordinates, where the half-pixel lines of an
// even width are integral, and exact.
template <typename FSpan>
void RoundFrameSpans(i64 l, i64 t, i64 r, i64 b, i64 w, const SRect& rc, FSpan fSpan) {
    if (rc.IsEmpty()) return;
    const i64 h = w / 2, nShift = w % 2 == 0 ? 1 : 0;
    const i64 xL2 = 2 * l - nShift, xR2 = 2 * (r - 1) - nShift;
    const i64 yT2 = 2 * t - nShift, yB2 = 2 * (b - 1) - nShift;
    const i64 oL = l - h, oT = t - h, oR = r - 1 - h + w, oB = b - 1 - h + w;
    const i64 iL = oL + w, iR = oR - w, iT = oT + w, iB = oB - w;
    const bool bInnerCols = iL < iR;
    auto span = [&](i64 y, i64 xa, i64 xb) {
        xa = std::max(xa, rc.nLeft);
        xb = std::min(xb, rc.nRight);
        if (xa < xb) fSpan(y, xa, xb);
    };
    auto floorHalf = [](i64 v) { return v >= 0 ? v / 2 : -((1 - v) / 2); };
    for (i64 y = std::max(oT, rc.nTop); y <= std::min(oB - 1, rc.nBottom - 1); ++y) {
        const i64 y2 = 2 * y;
        if (y2 >= yT2 && y2 <= yB2) {
            if (y >= iT && y < iB && bInnerCols) {
                span(y, oL, iL);
                span(y, iR, oR);
            } else {
                span(y, oL, oR);
            }
            continue;
        }
        // Above the top edge line or below the bottom one: the pixels over
        // the edge, and those of the corner discs, (2 dx)^2 + (2 dy)^2 < w^2.
        const i64 dy2 = y2 < yT2 ? yT2 - y2 : y2 - yB2;
        const i64 nRest = w * w - dy2 * dy2;
        if (nRest <= 0) continue;
        i64 d = static_cast<i64>(std::sqrt(static_cast<double>(nRest - 1)));
        while (d > 0 && d * d > nRest - 1)
            --d;
        while ((d + 1) * (d + 1) <= nRest - 1)
            ++d;
        const i64 x0 = -floorHalf(-(xL2 - d)), x1 = floorHalf(xR2 + d);
        span(y, std::max(x0, oL), std::min(x1, oR - 1) + 1);
    }
}

} // namespace pixel_rules
