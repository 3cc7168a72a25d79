#include "RasterSurface.h"

#include "Cp932.h"
#include "FontCache.h"
#include "SpanRuns.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

using i64 = std::int64_t;
// Products of two 33-bit device distances need more than 64 bits.
__extension__ typedef __int128 i128;

// Quotients rounded up and down for a positive divisor.
template <typename T>
T CeilDiv(T a, T b) {
    T q = a / b;
    if (a % b != 0 && a > 0) ++q;
    return q;
}
i64 FloorDiv(i64 a, i64 b) {
    i64 q = a / b;
    if (a % b != 0 && a < 0) --q;
    return q;
}

// Inverts the colour and keeps the pixel opaque; applied twice it restores
// the colour.
constexpr std::uint32_t Inverted(std::uint32_t px) { return (px ^ 0x00FFFFFFu) | 0xFF000000u; }

// The steps [iLo, iHi] of a one-pixel line (see ThinLine) whose minor offset
// k(i) lies in [kLo, kHi], narrowed from the steps inside the clip on the
// major axis, and k(iLo) with its error term; false when none is left. TWide
// holds 2 * M * (k + 1) and 2 * i * m: 128 bits in general, 64 when M (and
// so m) is below 2^30.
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

std::uint32_t Blend(std::uint32_t dst, std::uint32_t src, unsigned a) {
    if (a >= 255) return src;
    if (a == 0) return dst;
    const unsigned na = 255 - a;
    auto channel = [&](int nShift) {
        const unsigned s = src >> nShift & 0xFF, d = dst >> nShift & 0xFF;
        return ((s * a + d * na + 127) / 255) << nShift;
    };
    return 0xFF000000u | channel(16) | channel(8) | channel(0);
}

} // namespace

CRasterSurface::CRasterSurface(std::uint32_t* pBits, int nWidth, int nHeight, int nStrideBytes) {
    const bool bValid = pBits && nWidth > 0 && nHeight > 0 && nStrideBytes % 4 == 0 &&
                        static_cast<i64>(nStrideBytes) >= static_cast<i64>(nWidth) * 4;
    if (bValid) {
        m_pBits = pBits;
        m_nWidth = nWidth;
        m_nHeight = nHeight;
        m_nStride = nStrideBytes / 4;
    }
    m_rcClip = {0, 0, m_nWidth, m_nHeight};
    OnObjectSelected(OBJ_PEN);
    OnObjectSelected(OBJ_BRUSH);
}

void CRasterSurface::OnObjectSelected(int nKind) {
    if (nKind == OBJ_PEN) {
        m_pxPen = ToPixel(CurrentPen().cr);
        m_nPenWidth = CurrentPen().nWidth < 1 ? 1 : CurrentPen().nWidth;
    } else if (nKind == OBJ_BRUSH) {
        m_pxBrush = ToPixel(CurrentBrush().cr);
        m_bHollow = CurrentBrush().bHollow;
    }
}

// ---------------------------------------------------------------------------
// Clip

void CRasterSurface::IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) {
    CSurface::IntersectClipRect(nLeft, nTop, nRight, nBottom);
    const SPoint64 a = ToDevice(nLeft, nTop), b = ToDevice(nRight, nBottom);
    const i64 l = std::max<i64>(std::min(a.x, b.x), m_rcClip.nLeft);
    const i64 t = std::max<i64>(std::min(a.y, b.y), m_rcClip.nTop);
    const i64 r = std::min<i64>(std::max(a.x, b.x), m_rcClip.nRight);
    const i64 btm = std::min<i64>(std::max(a.y, b.y), m_rcClip.nBottom);
    if (l >= r || t >= btm) {
        m_rcClip = {m_rcClip.nLeft, m_rcClip.nTop, m_rcClip.nLeft, m_rcClip.nTop};
    } else {
        m_rcClip = {static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(btm)};
    }
}

void CRasterSurface::SelectClipRgnNull() {
    CSurface::SelectClipRgnNull();
    m_rcClip = {0, 0, m_nWidth, m_nHeight};
}

// ---------------------------------------------------------------------------
// Pixels

void CRasterSurface::FlushNot() {
    InvertMergedRuns(m_spans, [this](const SSpan& s) {
        std::uint32_t* p = Row(s.y);
        for (int x = s.x0; x < s.x1; ++x) p[x] = Inverted(p[x]);
    });
}

void CRasterSurface::FillLongRow(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t px) {
    if (n < 4) {
        for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = px;
        return;
    }
    if (n >= 32 && px == (px & 0xFFu) * 0x01010101u) {
        std::memset(p, static_cast<int>(px & 0xFFu), static_cast<std::size_t>(n) * sizeof(std::uint32_t));
        return;
    }
    const std::uint32_t quad[4] = {px, px, px, px};
    std::ptrdiff_t i = 0;
    for (; i + 8 <= n; i += 8) {
        std::memcpy(p + i, quad, sizeof quad);
        std::memcpy(p + i + 4, quad, sizeof quad);
    }
    if (i + 4 <= n) {
        std::memcpy(p + i, quad, sizeof quad);
        i += 4;
    }
    if (i < n) std::memcpy(p + n - 4, quad, sizeof quad);
}

void CRasterSurface::FillDevice(i64 x0, i64 y0, i64 x1, i64 y1, std::uint32_t px) {
    x0 = std::max<i64>(x0, m_rcClip.nLeft);
    y0 = std::max<i64>(y0, m_rcClip.nTop);
    x1 = std::min<i64>(x1, m_rcClip.nRight);
    y1 = std::min<i64>(y1, m_rcClip.nBottom);
    if (x0 >= x1 || y0 >= y1) return;
    std::uint32_t* const pBits = m_pBits;
    const std::ptrdiff_t nStride = m_nStride, nCount = static_cast<std::ptrdiff_t>(x1 - x0);
    for (i64 y = y0; y < y1; ++y) FillRow(pBits + y * nStride + x0, nCount, px);
}

void CRasterSurface::FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) {
    const SPoint64 a = ToDevice(x, y);
    const i64 bx = a.x + cx, by = a.y + cy;
    FillDevice(std::min(a.x, bx), std::min(a.y, by), std::max(a.x, bx), std::max(a.y, by), ToPixel(cr));
}

// ---------------------------------------------------------------------------
// One-pixel lines

inline void CRasterSurface::ThinLine(i64 x0, i64 y0, i64 x1, i64 y1) {
    const SRect& rc = m_rcClip;
    if (!(m_bShortcuts && m_nRop != R2_NOT && x0 >= rc.nLeft && x0 < rc.nRight && x1 >= rc.nLeft &&
          x1 < rc.nRight && y0 >= rc.nTop && y0 < rc.nBottom && y1 >= rc.nTop && y1 < rc.nBottom)) {
        ThinLineClipped(x0, y0, x1, y1);
        return;
    }
    // Both ends inside, so is every pixel between: ThinLineClipped's loop
    // from the start pixel, k = 0 with the error term M + bias - 1, no
    // clipping.
    const i64 dx = x1 - x0, dy = y1 - y0;
    const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool bXMajor = adx > ady;
    const i64 M = bXMajor ? adx : ady, m = bXMajor ? ady : adx;
    const i64 da = bXMajor ? dx : dy, db = bXMajor ? dy : dx;
    const std::ptrdiff_t sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
    const std::ptrdiff_t nStepA = bXMajor ? sa : sa * m_nStride;
    const std::ptrdiff_t nStepB = bXMajor ? sb * m_nStride : sb;
    const i64 n2M = 2 * M, n2m = 2 * m;
    i64 nErr = M + (sb < 0 ? 1 : 0) - 1;
    std::uint32_t* const pBits = m_pBits;
    std::ptrdiff_t nOffset = static_cast<std::ptrdiff_t>(y0) * m_nStride + static_cast<std::ptrdiff_t>(x0);
    const std::uint32_t px = m_pxPen;
    for (i64 i = 0; i < M; ++i) {
        pBits[nOffset] = px;
        nOffset += nStepA;
        nErr += n2m;
        if (nErr >= n2M) {
            nErr -= n2M;
            nOffset += nStepB;
        }
    }
}

void CRasterSurface::ThinLineClipped(i64 x0, i64 y0, i64 x1, i64 y1) {
    const i64 dx = x1 - x0, dy = y1 - y0;
    if (dx == 0 && dy == 0) return;
    if (m_rcClip.nLeft >= m_rcClip.nRight || m_rcClip.nTop >= m_rcClip.nBottom) return;
    // Steps run along the major axis a; the minor axis b moves by k(i), so
    // pixel i is (a0 + sa * i, b0 + sb * k(i)) for i in [0, M): the end pixel
    // (i = M) is left out. Bresenham's error term gives
    //   k(i) = floor((2 * i * m + M + bias - 1) / (2 * M)),
    // where the bias (1 when the minor axis runs backwards) sends exact
    // halfway points to the smaller minor coordinate. Diagonals are y-major.
    const bool bXMajor = std::llabs(dx) > std::llabs(dy);
    const i64 a0 = bXMajor ? x0 : y0, b0 = bXMajor ? y0 : x0;
    const i64 a1 = bXMajor ? x1 : y1, b1 = bXMajor ? y1 : x1;
    const i64 da = a1 - a0, db = b1 - b0;
    const i64 M = std::llabs(da), m = std::llabs(db);
    const int sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
    const i64 bias = sb < 0 ? 1 : 0;
    const i64 aLo = bXMajor ? m_rcClip.nLeft : m_rcClip.nTop, aHi = (bXMajor ? m_rcClip.nRight : m_rcClip.nBottom) - 1;
    const i64 bLo = bXMajor ? m_rcClip.nTop : m_rcClip.nLeft, bHi = (bXMajor ? m_rcClip.nBottom : m_rcClip.nRight) - 1;

    i64 iLo = 0, iHi = M - 1, k = 0, nErr = M + bias - 1;
    // The drawn pixels lie between the start pixel and the one before the
    // end on the major axis and between b0 and b1 on the minor one: when
    // all of that is inside the clip, every step is drawn from the start.
    const i64 aLast = a1 - sa;
    const bool bInside = m_bShortcuts && std::min(a0, aLast) >= aLo && std::max(a0, aLast) <= aHi &&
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
        const bool bClipped = m_bShortcuts && M < kSmallCoordinate
                                  ? ClipMinor<i64>(M, m, bias, kLo, kHi, iLo, iHi, k, nErr)
                                  : ClipMinor<i128>(M, m, bias, kLo, kHi, iLo, iHi, k, nErr);
        if (!bClipped) return;
    }

    const i64 n2M = 2 * M, n2m = 2 * m;
    const i64 a = a0 + sa * iLo, b = b0 + sb * k;
    int x = static_cast<int>(bXMajor ? a : b), y = static_cast<int>(bXMajor ? b : a);
    const i64 nCount = iHi - iLo + 1;

    if (!IsNot()) {
        const std::ptrdiff_t nStepA = bXMajor ? sa : sa * m_nStride;
        const std::ptrdiff_t nStepB = bXMajor ? sb * m_nStride : sb;
        // In locals: a store through the buffer could otherwise alias the
        // members and make the compiler reload them every pixel.
        std::uint32_t* const pBits = m_pBits;
        std::ptrdiff_t nOffset = static_cast<std::ptrdiff_t>(y) * m_nStride + x;
        const std::uint32_t px = m_pxPen;
        for (i64 i = 0; i < nCount; ++i) {
            pBits[nOffset] = px;
            nOffset += nStepA;
            nErr += n2m;
            if (nErr >= n2M) {
                nErr -= n2M;
                nOffset += nStepB;
            }
        }
    } else {
        const int nStepX = bXMajor ? sa : 0, nStepY = bXMajor ? 0 : sa;
        const int nMinorX = bXMajor ? 0 : sb, nMinorY = bXMajor ? sb : 0;
        for (i64 i = 0; i < nCount; ++i) {
            m_spans.push_back({y, x, x + 1});
            x += nStepX;
            y += nStepY;
            nErr += n2m;
            if (nErr >= n2M) {
                nErr -= n2M;
                x += nMinorX;
                y += nMinorY;
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Wide pens

void CRasterSurface::Capsule(double x0, double y0, double x1, double y1, double dRadius) {
    // Pixel centres (integer points) closer than dRadius to the segment. The
    // shape is convex, so each row holds one run: the union of the two end
    // discs and the slab along the segment.
    const double dR2 = dRadius * dRadius;
    const i64 nRowFirst = std::max<i64>(static_cast<i64>(std::floor(std::min(y0, y1) - dRadius)) + 1, m_rcClip.nTop);
    const i64 nRowLast = std::min<i64>(static_cast<i64>(std::ceil(std::max(y0, y1) + dRadius)) - 1, m_rcClip.nBottom - 1);
    if (nRowFirst > nRowLast || m_rcClip.nLeft >= m_rcClip.nRight) return;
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
            const double dLeft = std::max(lo, static_cast<double>(m_rcClip.nLeft) - 2);
            const double dRight = std::min(hi, static_cast<double>(m_rcClip.nRight) + 2);
            if (dLeft < dRight)
                Span(y, static_cast<i64>(std::floor(dLeft)) + 1, static_cast<i64>(std::ceil(dRight)), m_pxPen);
        }
    }
}

void CRasterSurface::WidePath(const SPoint64* pPoints, int nCount, bool bClosed) {
    // An even width has no middle pixel: its centre line sits half a pixel
    // up and left of the points, so the band is w / 2 before the line and
    // (w - 1) / 2 after it.
    const double dShift = m_nPenWidth % 2 == 0 ? -0.5 : 0.0;
    const double dRadius = m_nPenWidth / 2.0;
    const int nSegments = bClosed ? nCount : nCount - 1;
    for (int i = 0; i < nSegments; ++i) {
        const SPoint64& p = pPoints[i];
        const SPoint64& q = pPoints[(i + 1) % nCount];
        if (p.x == q.x && p.y == q.y) continue;
        Capsule(static_cast<double>(p.x) + dShift, static_cast<double>(p.y) + dShift, static_cast<double>(q.x) + dShift,
                static_cast<double>(q.y) + dShift, dRadius);
    }
}

// ---------------------------------------------------------------------------
// Figures

void CRasterSurface::DrawLine(int x0, int y0, int x1, int y1) {
    const SPoint64 a = ToDevice(x0, y0), b = ToDevice(x1, y1);
    if (m_nPenWidth <= 1) {
        ThinLine(a.x, a.y, b.x, b.y);
    } else {
        const SPoint64 pts[2] = {a, b};
        WidePath(pts, 2, false);
    }
    if (IsNot()) FlushNot();
}

void CRasterSurface::Polyline(const POINT* pPoints, int nCount) {
    if (!pPoints || nCount < 2) return;
    m_points.resize(static_cast<std::size_t>(nCount));
    for (int i = 0; i < nCount; ++i) m_points[i] = ToDevice(pPoints[i].x, pPoints[i].y);
    // Each segment leaves out its end pixel, which the next one starts with:
    // only the last point of the whole line stays undrawn.
    if (m_nPenWidth <= 1) {
        for (int i = 0; i + 1 < nCount; ++i) ThinLine(m_points[i].x, m_points[i].y, m_points[i + 1].x, m_points[i + 1].y);
    } else {
        WidePath(m_points.data(), nCount, false);
    }
    if (IsNot()) FlushNot();
}

void CRasterSurface::Polygon(const POINT* pPoints, int nCount) {
    if (!pPoints || nCount < 2) return;
    // The 3D view's quadrilaterals, tens of thousands a paint, stay on the
    // stack.
    SPoint64 small[kSmallPolygon];
    SPoint64* pDevice = small;
    if (nCount > kSmallPolygon) {
        m_points.resize(static_cast<std::size_t>(nCount));
        pDevice = m_points.data();
    }
    for (int i = 0; i < nCount; ++i) pDevice[i] = ToDevice(pPoints[i].x, pPoints[i].y);
    if (!m_bHollow) FillPolygonInterior(pDevice, nCount);
    if (m_nPenWidth <= 1) {
        for (int i = 0; i < nCount; ++i) {
            const SPoint64& p = pDevice[i];
            const SPoint64& q = pDevice[i + 1 < nCount ? i + 1 : 0];
            ThinLine(p.x, p.y, q.x, q.y);
        }
    } else {
        WidePath(pDevice, nCount, true);
    }
    // Under R2_NOT the fill and the outline are merged first, so pixels both
    // cover are inverted once.
    if (IsNot()) FlushNot();
}

// Scanlines through the pixel centres. An edge counts on rows
// [yTop, yBottom): the top vertex's row in, the bottom one's out. On a row
// the crossings are paired in order (alternate rule) and each pair [xa, xb)
// takes the pixels x with xa <= x < xb, that is from ceil(xa) to
// ceil(xb) - 1: a centre exactly on a left edge is in, on a right edge out.
// An edge's x on row y is N / dy with N = xTop * dy + (y - yTop) * dx; it
// keeps ceil(N / dy) and the error ceil * dy - N in [0, dy), and steps both
// by dx / dy per row.
void CRasterSurface::FillPolygonInterior(const SPoint64* pPoints, int nCount) {
    bool bSmallCoordinates = m_bShortcuts;
    for (int i = 0; i < nCount && bSmallCoordinates; ++i)
        bSmallCoordinates =
            std::llabs(pPoints[i].x) <= kSmallCoordinate && std::llabs(pPoints[i].y) <= kSmallCoordinate;
    if (!bSmallCoordinates) {
        FillPolygonGeneral<i128>(pPoints, nCount);
    } else if (nCount <= kSmallPolygon) {
        FillSmallPolygon(pPoints, nCount);
    } else {
        FillPolygonGeneral<i64>(pPoints, nCount);
    }
}

void CRasterSurface::FillSmallPolygon(const SPoint64* pPoints, int nCount) {
    // Coordinates within 2^30: N, ceil * dy and the steps fit 64 bits.
    struct SSmallEdge {
        i64 yStart, yBottom, nX, nErr, nStep, nRemStep, nDy;
    };
    SSmallEdge edges[kSmallPolygon];
    int nEdges = 0;
    i64 yMin = std::numeric_limits<i64>::max(), yMax = std::numeric_limits<i64>::min();
    for (int i = 0; i < nCount; ++i) {
        const SPoint64& p = pPoints[i];
        const SPoint64& q = pPoints[i + 1 < nCount ? i + 1 : 0];
        if (p.y == q.y) continue;
        const bool bDown = p.y < q.y;
        const SPoint64& top = bDown ? p : q;
        const SPoint64& bottom = bDown ? q : p;
        // Until the rows are known: the top row and x, and dx.
        edges[nEdges++] = {top.y, bottom.y, top.x, 0, bottom.x - top.x, 0, bottom.y - top.y};
        yMin = std::min(yMin, top.y);
        yMax = std::max(yMax, bottom.y);
    }
    if (nEdges == 0) return;
    const i64 yFirst = std::max<i64>(yMin, m_rcClip.nTop);
    const i64 yLast = std::min<i64>(yMax - 1, m_rcClip.nBottom - 1);
    if (yFirst > yLast || m_rcClip.nLeft >= m_rcClip.nRight) return;

    for (int j = 0; j < nEdges; ++j) {
        SSmallEdge& e = edges[j];
        const i64 yTop = e.yStart, xTop = e.nX, dx = e.nStep, dy = e.nDy;
        e.yStart = std::max(yTop, yFirst);
        if (e.yStart >= e.yBottom) continue; // above the clip: never active
        if (e.yStart == yTop) {
            e.nX = xTop; // N = xTop * dy exactly
            e.nErr = 0;
        } else {
            const i64 nNum = xTop * dy + (e.yStart - yTop) * dx;
            e.nX = CeilDiv<i64>(nNum, dy);
            e.nErr = e.nX * dy - nNum;
        }
        // floor(dx / dy); most edges of a small figure are steeper than 45
        // degrees and need no division.
        const i64 nStep = dx >= 0 ? (dx < dy ? 0 : dx / dy) : (dx >= -dy ? -1 : FloorDiv(dx, dy));
        e.nStep = nStep;
        e.nRemStep = dx - nStep * dy;
    }

    // The rows are inside the clip already; the spans are clipped to its
    // columns here rather than by Span, in locals.
    const std::uint32_t px = m_pxBrush;
    const bool bNot = IsNot();
    const i64 nClipLeft = m_rcClip.nLeft, nClipRight = m_rcClip.nRight;
    std::uint32_t* const pBits = m_pBits;
    const std::ptrdiff_t nStride = m_nStride;
    for (i64 y = yFirst; y <= yLast; ++y) {
        i64 xs[kSmallPolygon];
        int n = 0;
        for (int j = 0; j < nEdges; ++j) {
            SSmallEdge& e = edges[j];
            if (y < e.yStart || y >= e.yBottom) continue;
            // Insertion into the few crossings of the row, in order.
            const i64 x = e.nX;
            int k = n++;
            for (; k > 0 && xs[k - 1] > x; --k) xs[k] = xs[k - 1];
            xs[k] = x;
            e.nX += e.nStep;
            e.nErr -= e.nRemStep;
            if (e.nErr < 0) {
                e.nErr += e.nDy;
                ++e.nX;
            }
        }
        for (int j = 0; j + 1 < n; j += 2) {
            const i64 x0 = std::max(xs[j], nClipLeft), x1 = std::min(xs[j + 1], nClipRight);
            if (x0 >= x1) continue;
            if (bNot) {
                m_spans.push_back({static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1)});
            } else {
                FillRow(pBits + y * nStride + x0, static_cast<std::ptrdiff_t>(x1 - x0), px);
            }
        }
    }
}

template <typename TWide>
void CRasterSurface::FillPolygonGeneral(const SPoint64* pPoints, int nCount) {
    m_edges.clear();
    i64 yMin = std::numeric_limits<i64>::max(), yMax = std::numeric_limits<i64>::min();
    for (int i = 0; i < nCount; ++i) {
        const SPoint64& p = pPoints[i];
        const SPoint64& q = pPoints[(i + 1) % nCount];
        if (p.y == q.y) continue;
        const bool bDown = p.y < q.y;
        const SPoint64& top = bDown ? p : q;
        const SPoint64& bottom = bDown ? q : p;
        m_edges.push_back({top.y, bottom.y, top.x, bottom.x});
        yMin = std::min(yMin, top.y);
        yMax = std::max(yMax, bottom.y);
    }
    if (m_edges.empty()) return;
    const i64 yFirst = std::max<i64>(yMin, m_rcClip.nTop);
    const i64 yLast = std::min<i64>(yMax - 1, m_rcClip.nBottom - 1);
    if (yFirst > yLast || m_rcClip.nLeft >= m_rcClip.nRight) return;
    std::sort(m_edges.begin(), m_edges.end(), [](const SEdge& a, const SEdge& b) { return a.yTop < b.yTop; });

    m_active.clear();
    std::size_t nNext = 0;
    for (i64 y = yFirst; y <= yLast; ++y) {
        for (; nNext < m_edges.size() && m_edges[nNext].yTop <= y; ++nNext) {
            const SEdge& e = m_edges[nNext];
            if (e.yBottom <= y) continue;
            const i64 dy = e.yBottom - e.yTop, dx = e.xBottom - e.xTop;
            const TWide nNum = static_cast<TWide>(e.xTop) * dy + static_cast<TWide>(y - e.yTop) * dx;
            const TWide nCeil = CeilDiv<TWide>(nNum, dy);
            const i64 nStep = FloorDiv(dx, dy);
            m_active.push_back({e.yBottom, static_cast<i64>(nCeil), static_cast<i64>(nCeil * dy - nNum), nStep,
                                dx - nStep * dy, dy});
        }
        std::erase_if(m_active, [y](const SActiveEdge& a) { return a.yBottom <= y; });
        if (m_active.empty()) {
            if (nNext >= m_edges.size()) break;
            continue;
        }
        m_crossings.clear();
        for (const SActiveEdge& a : m_active) m_crossings.push_back(a.nX);
        std::sort(m_crossings.begin(), m_crossings.end());
        for (std::size_t j = 0; j + 1 < m_crossings.size(); j += 2) Span(y, m_crossings[j], m_crossings[j + 1], m_pxBrush);
        for (SActiveEdge& a : m_active) {
            a.nX += a.nStep;
            a.nErr -= a.nRemStep;
            if (a.nErr < 0) {
                a.nErr += a.nDy;
                ++a.nX;
            }
        }
    }
}

void CRasterSurface::Rectangle(int nLeft, int nTop, int nRight, int nBottom) {
    const SPoint64 a = ToDevice(nLeft, nTop), b = ToDevice(nRight, nBottom);
    const i64 l = std::min(a.x, b.x), r = std::max(a.x, b.x);
    const i64 t = std::min(a.y, b.y), btm = std::max(a.y, b.y);
    if (l == r || t == btm) return;
    if (m_nPenWidth > 1 || IsNot()) {
        RectangleGeneral(l, t, r, btm);
        return;
    }
    // A one-pixel pen in copy mode, the height map's case, run 100,000
    // times a paint: columns clipped once, then plain row writes with
    // everything in locals (stores through the rows would otherwise make the
    // compiler reload the members). Outline on columns l and r - 1 and rows
    // t and btm - 1.
    const i64 cl = m_rcClip.nLeft, cr = m_rcClip.nRight;
    const i64 y0 = std::max<i64>(t, m_rcClip.nTop), y1 = std::min<i64>(btm, m_rcClip.nBottom);
    const i64 x0 = std::max(l, cl), x1 = std::min(r, cr);
    if (y0 >= y1 || x0 >= x1) return;
    const std::uint32_t pxPen = m_pxPen, pxBrush = m_pxBrush;
    std::uint32_t* const pBits = m_pBits;
    const std::ptrdiff_t nStride = m_nStride, nCount = x1 - x0;
    if (!m_bHollow && pxPen == pxBrush) {
        // Pen and brush of one colour (the colour map's cells): one block.
        for (i64 y = y0; y < y1; ++y) FillRow(pBits + y * nStride + x0, nCount, pxPen);
        return;
    }
    if (r - l <= 2) {
        // No interior columns: every row is outline.
        for (i64 y = y0; y < y1; ++y) FillRow(pBits + y * nStride + x0, nCount, pxPen);
        return;
    }
    // The top row, the middle rows (pen, brush, pen), the bottom row.
    i64 y = y0;
    if (y == t) FillRow(pBits + y++ * nStride + x0, nCount, pxPen);
    const i64 ix0 = std::max(l + 1, cl), ix1 = std::min(r - 1, cr);
    const bool bLeft = l >= cl, bRight = r - 1 < cr;
    const std::ptrdiff_t nInterior = m_bHollow ? 0 : std::max<i64>(ix1 - ix0, 0);
    for (const i64 yEnd = std::min(y1, btm - 1); y < yEnd; ++y) {
        std::uint32_t* const pRow = pBits + y * nStride;
        if (bLeft) pRow[l] = pxPen;
        if (nInterior > 0) FillRow(pRow + ix0, nInterior, pxBrush);
        if (bRight) pRow[r - 1] = pxPen;
    }
    if (y < y1) FillRow(pBits + y * nStride + x0, nCount, pxPen); // y is btm - 1
}

void CRasterSurface::RectangleGeneral(i64 l, i64 t, i64 r, i64 btm) {
    if (m_nPenWidth <= 1) {
        // R2_NOT with a one-pixel pen: the same rows as spans, inverted once.
        const bool bNarrow = r - l <= 2;
        const i64 y0 = std::max<i64>(t, m_rcClip.nTop), y1 = std::min<i64>(btm, m_rcClip.nBottom);
        for (i64 y = y0; y < y1; ++y) {
            if (bNarrow || y == t || y == btm - 1) {
                Span(y, l, r, m_pxPen);
            } else {
                Span(y, l, l + 1, m_pxPen);
                if (!m_bHollow) Span(y, l + 1, r - 1, m_pxBrush);
                Span(y, r - 1, r, m_pxPen);
            }
        }
    } else {
        const int w = m_nPenWidth;
        if (!m_bHollow) {
            // The interior starts after the band around each edge line.
            const i64 ix0 = l + (w + 1) / 2, ix1 = r - 1 - w / 2;
            const i64 iy0 = std::max<i64>(t + (w + 1) / 2, m_rcClip.nTop);
            const i64 iy1 = std::min<i64>(btm - 1 - w / 2, m_rcClip.nBottom);
            if (ix0 < ix1)
                for (i64 y = iy0; y < iy1; ++y) Span(y, ix0, ix1, m_pxBrush);
        }
        if (r - l == 1 && btm - t == 1) {
            // All four edge lines meet in one pixel: the pen's round dot.
            const double dShift = w % 2 == 0 ? -0.5 : 0.0;
            Capsule(static_cast<double>(l) + dShift, static_cast<double>(t) + dShift, static_cast<double>(l) + dShift,
                    static_cast<double>(t) + dShift, w / 2.0);
        } else {
            const SPoint64 corners[4] = {{l, t}, {r - 1, t}, {r - 1, btm - 1}, {l, btm - 1}};
            WidePath(corners, 4, true);
        }
    }
    if (IsNot()) FlushNot();
}

// ---------------------------------------------------------------------------
// Text

void CRasterSurface::TextOut(int x, int y, const char* pText, int nCount) {
    if (!pText || nCount <= 0 || !m_pBits) return;
    std::u32string str;
    DecodeCp932(pText, nCount, str);
    if (str.empty()) return;
    SGlyphRun run;
    if (!GetGlyphRun(CurrentFont().strFace, CurrentFont().nHeight, str, run)) return;

    const SPoint64 org = ToDevice(x, y);
    // The background of an opaque text cell is GDI's default background
    // colour, white.
    if (m_nBkMode == OPAQUE) FillDevice(org.x, org.y, org.x + run.nAdvance, org.y + run.nCellHeight, 0xFFFFFFFFu);

    const std::uint32_t pxText = ToPixel(GetTextColor());
    const i64 nBaseline = org.y + run.nAscent;
    i64 nPen = org.x;
    for (const auto& pGlyph : run.glyphs) {
        const SGlyph& g = *pGlyph;
        const i64 gx = nPen + g.nLeft, gy = nBaseline - g.nTop;
        nPen += g.nAdvance;
        const i64 x0 = std::max<i64>(gx, m_rcClip.nLeft), x1 = std::min<i64>(gx + g.nWidth, m_rcClip.nRight);
        const i64 y0 = std::max<i64>(gy, m_rcClip.nTop), y1 = std::min<i64>(gy + g.nHeight, m_rcClip.nBottom);
        for (i64 py = y0; py < y1; ++py) {
            const std::uint8_t* pCoverage = g.coverage.data() + (py - gy) * g.nWidth;
            std::uint32_t* pRow = Row(static_cast<int>(py));
            for (i64 px = x0; px < x1; ++px) pRow[px] = Blend(pRow[px], pxText, pCoverage[px - gx]);
        }
    }
}
