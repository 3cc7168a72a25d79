#include "RasterSurface.h"

#include "FontCache.h"
#include "PixelRules.h"
#include "SpanRuns.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

using pixel_rules::CeilDiv;
using pixel_rules::FloorDiv;
using pixel_rules::i64;

// Inverts the colour and keeps the pixel opaque; applied twice it restores
// the colour.
constexpr std::uint32_t Inverted(std::uint32_t px) {
    return (px ^ 0x00FFFFFFu) | 0xFF000000u;
}

// The highest of n >= 1 styles.
int HighestStyle(const std::uint8_t* pStyles, int n) {
    int i = 0;
    unsigned nMax = 0;
#if defined(__SSE2__)
    __m128i v = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16)
        v = _mm_max_epu8(v, _mm_loadu_si128(reinterpret_cast<const __m128i*>(pStyles + i)));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 8));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 4));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 2));
    v = _mm_max_epu8(v, _mm_srli_si128(v, 1));
    nMax = static_cast<unsigned>(_mm_cvtsi128_si32(v)) & 0xFFu;
#endif
    for (; i < n; ++i)
        nMax = std::max<unsigned>(nMax, pStyles[i]);
    return static_cast<int>(nMax);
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

using SShortLines = CRasterSurface::SShortLines;

// Blend of src over a row of pixels by a row of coverage, pixel for pixel as
// Blend gives it; a pixel of the colour back takes its pixel of pOverBack (Blend
// of src over back, made beforehand). With SSE2 four pixels at a time:
// s * a + d * (255 - a) + 127 never exceeds 65152, so it fits in 16 bits,
// and there (x + 1 + (x >> 8)) >> 8 is x / 255 exactly; a coverage of 0 keeps
// the pixel and 255 gives src, as Blend does (alpha included).
void BlendRow(std::uint32_t* pRow, const std::uint8_t* pCoverage, const std::uint32_t* pOverBack, i64 nCount,
              std::uint32_t src, std::uint32_t back) {
    i64 i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i vZero = _mm_setzero_si128();
    const __m128i vSrc = _mm_set1_epi32(static_cast<int>(src)),
                  vBack = _mm_set1_epi32(static_cast<int>(back));
    const __m128i vSrcLo = _mm_unpacklo_epi8(vSrc, vZero);
    const __m128i v255 = _mm_set1_epi16(255), v127 = _mm_set1_epi16(127), vOne = _mm_set1_epi16(1);
    const __m128i vOpaque = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    const auto divide = [&](__m128i x) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, vOne), _mm_srli_epi16(x, 8)), 8);
    };
    for (; i + 4 <= nCount; i += 4) {
        __m128i vDst;
        std::memcpy(&vDst, pRow + i, sizeof vDst);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(vDst, vBack)) == 0xFFFF) {
            // All four on the background (most of a label): the pixels made
            // beforehand, which are the background itself where nothing
            // covers them.
            std::memcpy(pRow + i, pOverBack + i, sizeof vDst);
            continue;
        }
        std::uint32_t nCover;
        std::memcpy(&nCover, pCoverage + i, sizeof nCover);
        if (nCover == 0) continue;
        __m128i vA = _mm_cvtsi32_si128(static_cast<int>(nCover));
        vA = _mm_unpacklo_epi8(vA, vA);
        vA = _mm_unpacklo_epi16(vA, vA); // each pixel's coverage in its four bytes
        const __m128i vALo = _mm_unpacklo_epi8(vA, vZero), vAHi = _mm_unpackhi_epi8(vA, vZero);
        const __m128i vDLo = _mm_unpacklo_epi8(vDst, vZero), vDHi = _mm_unpackhi_epi8(vDst, vZero);
        const __m128i vLo = divide(_mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(vSrcLo, vALo), _mm_mullo_epi16(vDLo, _mm_sub_epi16(v255, vALo))),
            v127));
        const __m128i vHi = divide(_mm_add_epi16(
            _mm_add_epi16(_mm_mullo_epi16(vSrcLo, vAHi), _mm_mullo_epi16(vDHi, _mm_sub_epi16(v255, vAHi))),
            v127));
        const __m128i vMix = _mm_or_si128(_mm_packus_epi16(vLo, vHi), vOpaque);
        const __m128i vKeep = _mm_cmpeq_epi32(vA, vZero);
        const __m128i vFull = _mm_cmpeq_epi32(vA, _mm_set1_epi32(-1));
        const __m128i vOut =
            _mm_or_si128(_mm_or_si128(_mm_and_si128(vKeep, vDst), _mm_and_si128(vFull, vSrc)),
                         _mm_andnot_si128(_mm_or_si128(vKeep, vFull), vMix));
        std::memcpy(pRow + i, &vOut, sizeof vOut);
    }
#endif
    for (; i < nCount; ++i)
        if (const unsigned a = pCoverage[i])
            pRow[i] = pRow[i] == back ? pOverBack[i] : Blend(pRow[i], src, a);
}

// ThinLine's pixels of a line whose every pixel lies in the buffer, from
// its start pixel pStart, dx and dy to its end, the end pixel left out.
// The error term starts at M + bias - 1 as ThinLineClipped's does at k = 0.
inline void StepLineInside(std::uint32_t* pStart, i64 dx, i64 dy, std::ptrdiff_t nStride, std::uint32_t px) {
    const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool bXMajor = adx > ady;
    const i64 M = bXMajor ? adx : ady, m = bXMajor ? ady : adx;
    const i64 da = bXMajor ? dx : dy, db = bXMajor ? dy : dx;
    const std::ptrdiff_t sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
    const std::ptrdiff_t nStepA = bXMajor ? sa : sa * nStride;
    const std::ptrdiff_t nStepB = bXMajor ? sb * nStride : sb;
    const i64 n2M = 2 * M, n2m = 2 * m;
    i64 nErr = M + (sb < 0 ? 1 : 0) - 1;
    std::uint32_t* p = pStart;
    for (i64 i = 0; i < M; ++i) {
        *p = px;
        p += nStepA;
        nErr += n2m;
        if (nErr >= n2M) {
            nErr -= n2M;
            p += nStepB;
        }
    }
}

// The same, a line of at most kShort pixels each way drawn from the table.
inline void ShortOrStepLineInside(std::uint32_t* pStart, i64 dx, i64 dy, std::ptrdiff_t nStride,
                                  std::uint32_t px, const CRasterSurface::SShortLines& lines) {
    constexpr i64 kShort = CRasterSurface::SShortLines::kShort;
    if (dx >= -kShort && dx <= kShort && dy >= -kShort && dy <= kShort) {
        const std::ptrdiff_t k = (dy + kShort) * CRasterSurface::SShortLines::kSide + dx + kShort;
        const std::ptrdiff_t* pOffsets = lines.offsets[k];
        for (int i = 0, n = lines.nPixels[k]; i < n; ++i)
            pStart[pOffsets[i]] = px;
        return;
    }
    StepLineInside(pStart, dx, dy, nStride, px);
}

// The one-pixel pen of a batch of lines in copy mode, with the buffer, the
// clip and the origin held in locals: a store through the buffer could
// otherwise alias the surface's members and make every line of the batch
// reload them.
struct SThinBatch {
    std::uint32_t* pBits;
    std::ptrdiff_t nStride;
    std::uint32_t px;
    i64 nLeft, nTop, nWidth, nHeight; // the clip, never of negative size
    i64 nOrgX, nOrgY;
    const SShortLines* pShort;

    // The line between two logical points, its end pixel left out, when both
    // ends are inside the clip: exactly ThinLine's shortcut. False, drawing
    // nothing, otherwise.
    bool Inside(POINT a, POINT b) const {
        const i64 x0 = a.x + nOrgX, y0 = a.y + nOrgY, x1 = b.x + nOrgX, y1 = b.y + nOrgY;
        const auto in = [](i64 v, i64 nFrom, i64 nSize) {
            return static_cast<std::uint64_t>(v - nFrom) < static_cast<std::uint64_t>(nSize);
        };
        if (!(in(x0, nLeft, nWidth) && in(x1, nLeft, nWidth) && in(y0, nTop, nHeight) &&
              in(y1, nTop, nHeight)))
            return false;
        const i64 dx = x1 - x0, dy = y1 - y0;
        std::uint32_t* const pStart = pBits + static_cast<std::ptrdiff_t>(y0) * nStride + x0;
        // A step to a neighbouring pixel draws its start pixel alone: the
        // many steps of lines drawn small.
        if (in(dx, -1, 3) && in(dy, -1, 3)) {
            if ((dx | dy) != 0) *pStart = px;
            return true;
        }
        ShortOrStepLineInside(pStart, dx, dy, nStride, px, *pShort);
        return true;
    }
};

// A batch over the buffer of a surface, its clip and its origin.
SThinBatch ThinBatchOf(std::uint32_t* pBits, std::ptrdiff_t nStride, std::uint32_t px,
                       const CRasterSurface::SRect& rcClip, i64 nOrgX, i64 nOrgY) {
    return {pBits,
            nStride,
            px,
            rcClip.nLeft,
            rcClip.nTop,
            std::max(0, rcClip.nRight - rcClip.nLeft),
            std::max(0, rcClip.nBottom - rcClip.nTop),
            nOrgX,
            nOrgY,
            &CRasterSurface::ShortLines(nStride)};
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
    m_rcCalls = m_rcClip;
    m_rcLimit = m_rcClip;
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
    const SRect& rc = m_rcCalls;
    const i64 l = std::max<i64>(std::min(a.x, b.x), rc.nLeft);
    const i64 t = std::max<i64>(std::min(a.y, b.y), rc.nTop);
    const i64 r = std::min<i64>(std::max(a.x, b.x), rc.nRight);
    const i64 btm = std::min<i64>(std::max(a.y, b.y), rc.nBottom);
    if (l >= r || t >= btm) {
        m_rcCalls = {rc.nLeft, rc.nTop, rc.nLeft, rc.nTop};
    } else {
        m_rcCalls = {static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(btm)};
    }
    ApplyLimit();
}

void CRasterSurface::SelectClipRgnNull() {
    CSurface::SelectClipRgnNull();
    m_rcCalls = {0, 0, m_nWidth, m_nHeight};
    ApplyLimit();
}

void CRasterSurface::LimitRows(int nTop, int nBottom) {
    const int t = std::clamp(nTop, 0, m_nHeight), b = std::clamp(nBottom, t, m_nHeight);
    m_rcLimit = {0, t, m_nWidth, b};
    ApplyLimit();
}

void CRasterSurface::ApplyLimit() {
    // Without a limit (the rows of the whole buffer) this is m_rcCalls
    // itself, an empty one included.
    const SRect& rc = m_rcCalls;
    const int t = std::max(rc.nTop, m_rcLimit.nTop), b = std::min(rc.nBottom, m_rcLimit.nBottom);
    if (rc.nLeft >= rc.nRight || t >= b) {
        const int y = std::clamp(rc.nTop, m_rcLimit.nTop, m_rcLimit.nBottom);
        m_rcClip = {rc.nLeft, y, rc.nLeft, y};
    } else {
        m_rcClip = {rc.nLeft, t, rc.nRight, b};
    }
}

CSurface::SClipRows CRasterSurface::GetClipRows() const {
    return {static_cast<long long>(m_rcClip.nTop) - m_ptOrigin.y,
            static_cast<long long>(m_rcClip.nBottom) - m_ptOrigin.y};
}

// ---------------------------------------------------------------------------
// Pixels

void CRasterSurface::FlushNot() {
    InvertMergedRuns(m_spans, [this](const SSpan& s) {
        std::uint32_t* p = Row(s.y);
        for (int x = s.x0; x < s.x1; ++x)
            p[x] = Inverted(p[x]);
    });
}

void CRasterSurface::FillLongRow(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t px) {
    if (n < 4) {
        for (std::ptrdiff_t i = 0; i < n; ++i)
            p[i] = px;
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
    for (i64 y = y0; y < y1; ++y)
        FillRow(pBits + y * nStride + x0, nCount, px);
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
          x1 < rc.nRight)) {
        ThinLineClipped(x0, y0, x1, y1);
        return;
    }
    if (!(y0 >= rc.nTop && y0 < rc.nBottom && y1 >= rc.nTop && y1 < rc.nBottom)) {
        // A short line across the top or bottom of the clip (the edge of a
        // band of a paint split across threads): the same loop, each pixel
        // kept when its row is inside. A line's pixels do not depend on
        // the clip, so these are those of ThinLineClipped.
        const i64 nLength = std::max(x1 > x0 ? x1 - x0 : x0 - x1, y1 > y0 ? y1 - y0 : y0 - y1);
        if (nLength <= kShortLine) {
            ThinLineRows(x0, y0, x1, y1);
        } else {
            ThinLineClipped(x0, y0, x1, y1);
        }
        return;
    }
    // Both ends inside, so is every pixel between.
    StepLineInside(m_pBits + static_cast<std::ptrdiff_t>(y0) * m_nStride + static_cast<std::ptrdiff_t>(x0),
                   x1 - x0, y1 - y0, m_nStride, m_pxPen);
}

bool CRasterSurface::GetDirectLines(SDirectLines& lines) const {
    if (!m_pBits || IsNot() || !m_bShortcuts) return false;
    lines = {m_pBits, m_nStride, m_rcClip, m_ptOrigin, &ShortLines(m_nStride)};
    return true;
}

void CRasterSurface::SShortLines::Build(std::ptrdiff_t nRowStride) {
    nStride = nRowStride;
    for (int dy = -kShort; dy <= kShort; ++dy)
        for (int dx = -kShort; dx <= kShort; ++dx) {
            const int k = (dy + kShort) * kSide + dx + kShort;
            // ThinLine's loop, from (0, 0).
            const int adx = std::abs(dx), ady = std::abs(dy);
            const bool bXMajor = adx > ady;
            const int M = bXMajor ? adx : ady, m = bXMajor ? ady : adx;
            const int da = bXMajor ? dx : dy, db = bXMajor ? dy : dx;
            const int sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
            int nErr = M + (sb < 0 ? 1 : 0) - 1;
            int x = 0, y = 0;
            nPixels[k] = M;
            for (int i = 0; i < M; ++i) {
                offsets[k][i] = static_cast<std::ptrdiff_t>(y) * nStride + x;
                steps[k][i][0] = static_cast<std::int8_t>(x);
                steps[k][i][1] = static_cast<std::int8_t>(y);
                (bXMajor ? x : y) += sa;
                nErr += 2 * m;
                if (nErr >= 2 * M) {
                    nErr -= 2 * M;
                    (bXMajor ? y : x) += sb;
                }
            }
        }
}

const CRasterSurface::SShortLines& CRasterSurface::ShortLines(std::ptrdiff_t nStride) {
    thread_local SShortLines t_lines;
    if (t_lines.nStride != nStride) t_lines.Build(nStride);
    return t_lines;
}

void CRasterSurface::ThinLineRows(i64 x0, i64 y0, i64 x1, i64 y1) {
    // ThinLine's loop, x and y kept apart.
    const i64 dx = x1 - x0, dy = y1 - y0;
    const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
    const bool bXMajor = adx > ady;
    const i64 M = bXMajor ? adx : ady, m = bXMajor ? ady : adx;
    const i64 da = bXMajor ? dx : dy, db = bXMajor ? dy : dx;
    const i64 sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
    const i64 nStepAX = bXMajor ? sa : 0, nStepAY = bXMajor ? 0 : sa;
    const i64 nStepBX = bXMajor ? 0 : sb, nStepBY = bXMajor ? sb : 0;
    const i64 n2M = 2 * M, n2m = 2 * m;
    i64 nErr = M + (sb < 0 ? 1 : 0) - 1;
    const i64 nTop = m_rcClip.nTop, nBottom = m_rcClip.nBottom;
    const std::uint32_t px = m_pxPen;
    i64 x = x0, y = y0;
    for (i64 i = 0; i < M; ++i) {
        if (y >= nTop && y < nBottom) Row(static_cast<int>(y))[x] = px;
        x += nStepAX;
        y += nStepAY;
        nErr += n2m;
        if (nErr >= n2M) {
            nErr -= n2M;
            x += nStepBX;
            y += nStepBY;
        }
    }
}

void CRasterSurface::ThinLineClipped(i64 x0, i64 y0, i64 x1, i64 y1) {
    const pixel_rules::SRect rc = ClipRect();
    if (!IsNot()) {
        // In locals: a store through the buffer could otherwise alias the
        // members and make the compiler reload them every pixel.
        std::uint32_t* const pBits = m_pBits;
        const std::ptrdiff_t nStride = m_nStride;
        const std::uint32_t px = m_pxPen;
        pixel_rules::ThinLineRuns(
            x0, y0, x1, y1, rc, m_bShortcuts,
            [=](i64 y, i64 xa, i64 xb) {
                FillRow(pBits + y * nStride + xa, static_cast<std::ptrdiff_t>(xb - xa), px);
            },
            [=](i64 x, i64 ya, i64 yb) {
                std::uint32_t* p = pBits + ya * nStride + x;
                for (i64 y = ya; y < yb; ++y, p += nStride)
                    *p = px;
            });
    } else {
        pixel_rules::ThinLineRuns(
            x0, y0, x1, y1, rc, m_bShortcuts,
            [this](i64 y, i64 xa, i64 xb) {
                m_spans.push_back({static_cast<int>(y), static_cast<int>(xa), static_cast<int>(xb)});
            },
            [this](i64 x, i64 ya, i64 yb) {
                for (i64 y = ya; y < yb; ++y)
                    m_spans.push_back({static_cast<int>(y), static_cast<int>(x), static_cast<int>(x) + 1});
            });
    }
}

// ---------------------------------------------------------------------------
// Wide pens

void CRasterSurface::WidePath(const SPoint64* pPoints, int nCount, bool bClosed) {
    pixel_rules::RoundPathSpans(pPoints, nCount, bClosed, m_nPenWidth, ClipRect(),
                                [this](i64 y, i64 xa, i64 xb) { Span(y, xa, xb, m_pxPen); });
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
    for (int i = 0; i < nCount; ++i)
        m_points[i] = ToDevice(pPoints[i].x, pPoints[i].y);
    // Each segment leaves out its end pixel, which the next one starts with:
    // only the last point of the whole line stays undrawn.
    if (m_nPenWidth <= 1) {
        for (int i = 0; i + 1 < nCount; ++i)
            ThinLine(m_points[i].x, m_points[i].y, m_points[i + 1].x, m_points[i + 1].y);
    } else {
        WidePath(m_points.data(), nCount, false);
    }
    if (IsNot()) FlushNot();
}

// The batches of a one-pixel pen in copy mode go straight to the line
// loop, with no call per part; otherwise (R2_NOT, where each part is its own
// figure, or a wide pen) part by part as the calls they stand for.
void CRasterSurface::PolyPolyline(const POINT* pPoints, const int* pCounts, int nParts) {
    if (IsNot() || m_nPenWidth > 1 || !m_bShortcuts) {
        CSurface::PolyPolyline(pPoints, pCounts, nParts);
        return;
    }
    // The parts of a boundary drawn small are runs of one- and two-pixel
    // steps: each point is tested once, as the end of one segment and the
    // start of the next, and the start pixel's address follows the points
    // along, so a segment between two points inside the clip costs its
    // offsets and its pixels. A segment with an end outside is the general
    // clipped line; its pixels do not depend on the clip, so these are the
    // pixels of ThinLine's shortcut and of ThinLineClipped alike.
    std::uint32_t* const pBits = m_pBits;
    const std::ptrdiff_t nStride = m_nStride;
    const std::uint32_t px = m_pxPen;
    const SShortLines& lines = ShortLines(nStride);
    constexpr i64 kShort = SShortLines::kShort;
    // The clip in logical coordinates, so a point needs no origin to be
    // tested; the range tests are unsigned, one compare each way.
    const i64 nLeft = static_cast<i64>(m_rcClip.nLeft) - m_ptOrigin.x;
    const i64 nTop = static_cast<i64>(m_rcClip.nTop) - m_ptOrigin.y;
    const auto nWidth = static_cast<std::uint64_t>(std::max(0, m_rcClip.nRight - m_rcClip.nLeft));
    const auto nHeight = static_cast<std::uint64_t>(std::max(0, m_rcClip.nBottom - m_rcClip.nTop));
    const auto inside = [&](POINT pt) {
        // Both tests always made (&, not &&): no branch between them.
        return (static_cast<std::uint64_t>(pt.x - nLeft) < nWidth) &
               (static_cast<std::uint64_t>(pt.y - nTop) < nHeight);
    };
    // A store through the buffer could alias the members: the origin in
    // locals too.
    const i64 nOrgX = m_ptOrigin.x, nOrgY = m_ptOrigin.y;
    const auto pixelOf = [&](POINT pt) {
        return pBits + static_cast<std::ptrdiff_t>(pt.y + nOrgY) * nStride +
               static_cast<std::ptrdiff_t>(pt.x + nOrgX);
    };
    // A line's pixels lie within the box of its ends: with both ends beyond
    // one edge of the clip (the parts running through a band of a paint
    // split across threads, into the rows of the bands above and below) it
    // draws nothing, and the clipping code need not be asked. Its end is
    // then outside too, so no start pixel is needed after it.
    const i64 nRight = nLeft + static_cast<i64>(nWidth), nBottom = nTop + static_cast<i64>(nHeight);
    const auto offOneSide = [&](POINT a, POINT b) {
        return (a.y < nTop && b.y < nTop) || (a.y >= nBottom && b.y >= nBottom) ||
               (a.x < nLeft && b.x < nLeft) || (a.x >= nRight && b.x >= nRight);
    };
    for (int k = 0; k < nParts; ++k) {
        const int n = pCounts[k];
        if (n < 2) {
            pPoints += n;
            continue;
        }
        POINT a = pPoints[0];
        bool bIn = inside(a);
        std::uint32_t* p = bIn ? pixelOf(a) : nullptr;
        for (int i = 1; i < n; ++i) {
            const POINT b = pPoints[i];
            const bool bNextIn = inside(b);
            const i64 dx = static_cast<i64>(b.x) - a.x, dy = static_cast<i64>(b.y) - a.y;
            if (bIn && bNextIn) {
                if (static_cast<std::uint64_t>(dx + 1) < 3 && static_cast<std::uint64_t>(dy + 1) < 3) {
                    // A step to a neighbouring pixel draws its start pixel
                    // alone; a segment of no length draws nothing.
                    if ((dx | dy) != 0) *p = px;
                } else if (dy == 0 && (dx > kShort || dx < -kShort)) {
                    // A long row (sheet edges, straight boundaries): the
                    // loop's pixels are the run from the start to before
                    // the end, whichever way it goes.
                    FillRow(dx > 0 ? p : p + dx + 1, static_cast<std::ptrdiff_t>(dx > 0 ? dx : -dx), px);
                } else if (dx == 0 && (dy > kShort || dy < -kShort)) {
                    // A long column: the loop's pixels, the end left out.
                    const std::ptrdiff_t nStep = dy > 0 ? nStride : -nStride;
                    std::uint32_t* q = p;
                    for (std::uint32_t* const pEnd = p + dy * nStride; q != pEnd; q += nStep)
                        *q = px;
                } else {
                    ShortOrStepLineInside(p, dx, dy, nStride, px, lines);
                }
                p += static_cast<std::ptrdiff_t>(dy) * nStride + static_cast<std::ptrdiff_t>(dx);
            } else if (!offOneSide(a, b)) {
                const SPoint64 da = ToDevice(a.x, a.y), db = ToDevice(b.x, b.y);
                ThinLineClipped(da.x, da.y, db.x, db.y);
                if (bNextIn) p = pixelOf(b);
            }
            a = b;
            bIn = bNextIn;
        }
        pPoints += n;
    }
}

void CRasterSurface::LineSegments(const POINT* pEnds, int nSegments) {
    if (nSegments <= 0) return;
    if (IsNot() || m_nPenWidth > 1 || !m_bShortcuts) {
        CSurface::LineSegments(pEnds, nSegments);
        return;
    }
    const SThinBatch thin = ThinBatchOf(m_pBits, m_nStride, m_pxPen, m_rcClip, m_ptOrigin.x, m_ptOrigin.y);
    for (int i = 0; i < nSegments; ++i) {
        if (thin.Inside(pEnds[2 * i], pEnds[2 * i + 1])) continue;
        const SPoint64 a = ToDevice(pEnds[2 * i].x, pEnds[2 * i].y);
        const SPoint64 b = ToDevice(pEnds[2 * i + 1].x, pEnds[2 * i + 1].y);
        ThinLineClipped(a.x, a.y, b.x, b.y);
    }
    MoveTo(pEnds[2 * nSegments - 1].x, pEnds[2 * nSegments - 1].y);
}

// One-pixel pens in copy mode draw straight from each segment's pen, with
// no selection between segments; the pen of the last segment is selected at
// the end, as the calls this stands for leave it.
void CRasterSurface::LineSegmentsWithPens(const POINT* pEnds, const HGDIOBJ* pPens, int nSegments) {
    if (nSegments <= 0) return;
    // The pixels of the pens met so far, the two latest at hand (a figure
    // of two pens, as the contours' "Solid", looks each up once).
    HGDIOBJ hKnown[2] = {0, 0};
    std::uint32_t pxKnown[2] = {0, 0};
    const auto pixelOf = [&](HGDIOBJ h, std::uint32_t& px) {
        if (h == hKnown[0]) {
            px = pxKnown[0];
            return true;
        }
        if (h == hKnown[1]) {
            px = pxKnown[1];
            return true;
        }
        const SPen* pPen = PenOf(h);
        if (!pPen || pPen->nWidth > 1) return false;
        px = ToPixel(pPen->cr);
        hKnown[1] = hKnown[0];
        pxKnown[1] = pxKnown[0];
        hKnown[0] = h;
        pxKnown[0] = px;
        return true;
    };
    bool bThin = !IsNot() && m_bShortcuts;
    for (int i = 0; bThin && i < nSegments; ++i) {
        std::uint32_t px = 0;
        if (i == 0 || pPens[i] != pPens[i - 1]) bThin = pixelOf(pPens[i], px);
    }
    if (!bThin) {
        CSurface::LineSegmentsWithPens(pEnds, pPens, nSegments);
        return;
    }
    SThinBatch thin = ThinBatchOf(m_pBits, m_nStride, m_pxPen, m_rcClip, m_ptOrigin.x, m_ptOrigin.y);
    HGDIOBJ hPen = 0;
    for (int i = 0; i < nSegments; ++i) {
        if (pPens[i] != hPen) {
            hPen = pPens[i];
            pixelOf(hPen, thin.px);
            // The clipped line below draws with m_pxPen.
            m_pxPen = thin.px;
        }
        if (thin.Inside(pEnds[2 * i], pEnds[2 * i + 1])) continue;
        const SPoint64 a = ToDevice(pEnds[2 * i].x, pEnds[2 * i].y);
        const SPoint64 b = ToDevice(pEnds[2 * i + 1].x, pEnds[2 * i + 1].y);
        ThinLineClipped(a.x, a.y, b.x, b.y);
    }
    SelectObject(pPens[nSegments - 1]);
    // The selected pen's own pixel again, whether or not the selection changed.
    OnObjectSelected(OBJ_PEN);
    MoveTo(pEnds[2 * nSegments - 1].x, pEnds[2 * nSegments - 1].y);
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
    for (int i = 0; i < nCount; ++i)
        pDevice[i] = ToDevice(pPoints[i].x, pPoints[i].y);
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

// The alternate-rule fill of PixelRules.h; FillSmallPolygon is its shortcut
// for the small figures of a normal paint.
void CRasterSurface::FillPolygonInterior(const SPoint64* pPoints, int nCount) {
    const bool bSmallCoordinates = m_bShortcuts && pixel_rules::FitsNarrow(pPoints, nCount);
    if (bSmallCoordinates && nCount == 4) {
        FillSmallPolygon<4>(pPoints, nCount);
        return;
    }
    if (bSmallCoordinates && nCount <= kSmallPolygon) {
        FillSmallPolygon<kSmallPolygon>(pPoints, nCount);
        return;
    }
    pixel_rules::AlternateFillSpans(pPoints, nCount, ClipRect(), m_fill, bSmallCoordinates,
                                    [this](i64 y, i64 xa, i64 xb) { Span(y, xa, xb, m_pxBrush); });
}

template <int kEdges> void CRasterSurface::FillSmallPolygon(const SPoint64* pPoints, int nCount) {
    // Coordinates within 2^30: N, ceil * dy and the steps fit 64 bits.
    struct SSmallEdge {
        i64 yStart, yBottom, nX, nErr, nStep, nRemStep, nDy;
    };
    // A quadrilateral (kEdges 4, the 3D view's cells) keeps all four edges,
    // a horizontal one as an edge of no rows, so that every loop over the
    // edges has a fixed count and unrolls.
    constexpr bool bFixed = kEdges == 4;
    SSmallEdge edges[kEdges];
    int nEdges = 0;
    i64 yMin = std::numeric_limits<i64>::max(), yMax = std::numeric_limits<i64>::min();
    for (int i = 0; i < nCount; ++i) {
        const SPoint64& p = pPoints[i];
        const SPoint64& q = pPoints[i + 1 < nCount ? i + 1 : 0];
        if (p.y == q.y) {
            if constexpr (bFixed) edges[nEdges++] = {p.y, p.y, p.x, 0, 0, 0, 1};
            continue;
        }
        const bool bDown = p.y < q.y;
        const SPoint64& top = bDown ? p : q;
        const SPoint64& bottom = bDown ? q : p;
        // Until the rows are known: the top row and x, and dx.
        edges[nEdges++] = {top.y, bottom.y, top.x, 0, bottom.x - top.x, 0, bottom.y - top.y};
        yMin = std::min(yMin, top.y);
        yMax = std::max(yMax, bottom.y);
    }
    if (yMin > yMax) return; // every edge horizontal
    if constexpr (bFixed) nEdges = 4;
    const i64 yFirst = std::max<i64>(yMin, m_rcClip.nTop);
    const i64 yLast = std::min<i64>(yMax - 1, m_rcClip.nBottom - 1);
    if (yFirst > yLast || m_rcClip.nLeft >= m_rcClip.nRight) return;

    for (int j = 0; j < (bFixed ? 4 : nEdges); ++j) {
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
        i64 xs[kEdges];
        int n = 0;
        for (int j = 0; j < (bFixed ? 4 : nEdges); ++j) {
            SSmallEdge& e = edges[j];
            if (y < e.yStart || y >= e.yBottom) continue;
            // Insertion into the few crossings of the row, in order.
            const i64 x = e.nX;
            int k = n++;
            for (; k > 0 && xs[k - 1] > x; --k)
                xs[k] = xs[k - 1];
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

void CRasterSurface::PolygonQuads(const POINT* pPoints, int nQuads, const std::uint8_t* pStyles,
                                  const HGDIOBJ* pPens, const HGDIOBJ* pBrushes) {
    if (nQuads <= 0) return;
    if (IsNot() || !m_bShortcuts || (!pStyles && m_nPenWidth > 1)) {
        CSurface::PolygonQuads(pPoints, nQuads, pStyles, pPens, pBrushes);
        return;
    }
    if (pStyles) {
        // Every style a one-pixel pen and a brush, or the calls one by one
        // (they select what they are given, whatever it is).
        if (m_quadStyles.empty() || m_nQuadStylesGeneration != GetObjectGeneration()) {
            m_quadStyles.assign(256, SQuadStyle{0, 0, 0, 0, false});
            m_nQuadStylesGeneration = GetObjectGeneration();
        }
        for (int i = 0; i < nQuads; ++i) {
            const int s = pStyles[i];
            if (i > 0 && s == pStyles[i - 1]) continue;
            SQuadStyle& st = m_quadStyles[static_cast<std::size_t>(s)];
            if (st.hPen != 0 && st.hPen == pPens[s] && st.hBrush == pBrushes[s]) continue;
            const SPen* pPen = PenOf(pPens[s]);
            const SBrush* pBrush = BrushOf(pBrushes[s]);
            if (!pPen || pPen->nWidth > 1 || !pBrush) {
                CSurface::PolygonQuads(pPoints, nQuads, pStyles, pPens, pBrushes);
                return;
            }
            st = {pPens[s], pBrushes[s], ToPixel(pPen->cr), ToPixel(pBrush->cr), !pBrush->bHollow};
        }
    }
    const SRect rc = m_rcClip;
    std::uint32_t* const pBits = m_pBits;
    const std::ptrdiff_t nStride = m_nStride;
    // An edge of a quadrilateral inside the clip, its end pixel left out:
    // ThinLine's pixels, short ones looked up as the line batches do.
    const SShortLines& lines = ShortLines(nStride);
    const auto outline = [pBits, nStride, &lines](const SPoint64& a, const SPoint64& b, std::uint32_t px) {
        ShortOrStepLineInside(pBits + a.y * nStride + a.x, b.x - a.x, b.y - a.y, nStride, px, lines);
    };
    std::uint32_t pxPen = m_pxPen, pxBrush = m_pxBrush;
    bool bFill = !m_bHollow;
    for (int i = 0; i < nQuads; ++i) {
        if (pStyles) {
            const SQuadStyle& st = m_quadStyles[pStyles[i]];
            pxPen = st.pxPen;
            pxBrush = st.pxBrush;
            bFill = st.bFill;
        }
        const POINT* q = pPoints + 4 * static_cast<std::ptrdiff_t>(i);
        SPoint64 d[4];
        for (int k = 0; k < 4; ++k)
            d[k] = ToDevice(q[k].x, q[k].y);
        const i64 xMin = std::min(std::min(d[0].x, d[1].x), std::min(d[2].x, d[3].x));
        const i64 xMax = std::max(std::max(d[0].x, d[1].x), std::max(d[2].x, d[3].x));
        const i64 yMin = std::min(std::min(d[0].y, d[1].y), std::min(d[2].y, d[3].y));
        const i64 yMax = std::max(std::max(d[0].y, d[1].y), std::max(d[2].y, d[3].y));
        if (xMin >= rc.nLeft && xMax < rc.nRight && yMin >= rc.nTop && yMax < rc.nBottom &&
            yMax - yMin <= kQuadRows) [[likely]] {
            if (bFill) QuadFill<false>(pBits, nStride, d, yMin, yMax, yMin, yMax, pxBrush);
            for (int k = 0; k < 4; ++k)
                outline(d[k], d[(k + 1) & 3], pxPen);
            continue;
        }
        // A one-pixel outline and the fill stay within the corners' rows
        // and columns: a quadrilateral wholly outside the clip (of a row of
        // cells, in a band it barely reaches) draws nothing.
        if (yMax < rc.nTop || yMin >= rc.nBottom || xMax < rc.nLeft || xMin >= rc.nRight) continue;
        if (xMin >= rc.nLeft && xMax < rc.nRight && yMax - yMin <= kQuadRows) {
            QuadAcrossRows(pBits, nStride, d, yMin, yMax, rc.nTop, rc.nBottom, pxPen, bFill ? pxBrush : 0,
                           lines);
            continue;
        }
        // Across the clip's edge, or tall: Polygon's way, with the style's
        // pixels in place of the selected ones.
        m_pxPen = pxPen;
        m_pxBrush = pxBrush;
        if (bFill) FillPolygonInterior(d, 4);
        for (int k = 0; k < 4; ++k)
            ThinLine(d[k].x, d[k].y, d[(k + 1) & 3].x, d[(k + 1) & 3].y);
    }
    if (pStyles) {
        const int s = pStyles[nQuads - 1];
        SelectObject(pPens[s]);
        SelectObject(pBrushes[s]);
    }
    // The selected pen's and brush's own pixels again, whether or not the
    // selection changed.
    OnObjectSelected(OBJ_PEN);
    OnObjectSelected(OBJ_BRUSH);
}

void CRasterSurface::QuadAcrossRows(std::uint32_t* pBits, std::ptrdiff_t nStride, const SPoint64* pPoints,
                                    i64 yMin, i64 yMax, i64 yFrom, i64 yTo, std::uint32_t pxPen,
                                    std::uint32_t pxBrush, const SShortLines& lines) {
    if (pxBrush != 0) QuadFill<true>(pBits, nStride, pPoints, yMin, yMax, yFrom, yTo, pxBrush);
    for (int k = 0; k < 4; ++k) {
        const SPoint64& a = pPoints[k];
        const SPoint64& b = pPoints[(k + 1) & 3];
        // The pixels of an edge lie in the rows of its ends.
        if (std::max(a.y, b.y) < yFrom || std::min(a.y, b.y) >= yTo) continue;
        const i64 dx = b.x - a.x, dy = b.y - a.y;
        std::uint32_t* const pStart = pBits + a.y * nStride + a.x;
        constexpr i64 kShort = SShortLines::kShort;
        if (dx >= -kShort && dx <= kShort && dy >= -kShort && dy <= kShort) {
            const std::ptrdiff_t n = (dy + kShort) * SShortLines::kSide + dx + kShort;
            for (int i = 0, nPixels = lines.nPixels[n]; i < nPixels; ++i) {
                const i64 y = a.y + lines.steps[n][i][1];
                if (y >= yFrom && y < yTo) pStart[lines.offsets[n][i]] = pxPen;
            }
            continue;
        }
        // ThinLine's loop (StepLineInside), each pixel kept when its row is.
        const i64 adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
        const bool bXMajor = adx > ady;
        const i64 M = bXMajor ? adx : ady, m = bXMajor ? ady : adx;
        const i64 da = bXMajor ? dx : dy, db = bXMajor ? dy : dx;
        const i64 sa = da > 0 ? 1 : -1, sb = db >= 0 ? 1 : -1;
        const std::ptrdiff_t nStepA = bXMajor ? sa : sa * nStride, nStepB = bXMajor ? sb * nStride : sb;
        const i64 nRowA = bXMajor ? 0 : sa, nRowB = bXMajor ? sb : 0;
        const i64 n2M = 2 * M, n2m = 2 * m;
        i64 nErr = M + (sb < 0 ? 1 : 0) - 1, y = a.y;
        std::uint32_t* p = pStart;
        for (i64 i = 0; i < M; ++i) {
            if (y >= yFrom && y < yTo) *p = pxPen;
            p += nStepA;
            y += nRowA;
            nErr += n2m;
            if (nErr >= n2M) {
                nErr -= n2M;
                p += nStepB;
                y += nRowB;
            }
        }
    }
}

template <bool kClipRows>
void CRasterSurface::QuadFill(std::uint32_t* pBits, std::ptrdiff_t nStride, const SPoint64* pPoints, i64 yMin,
                              i64 yMax, i64 yFrom, i64 yTo, std::uint32_t pxBrush) {
    if (yMax > yMin) {
        // Each edge's crossings, ceil of its x at every row from its top
        // (in) to its bottom (out), as FillSmallPolygon steps them; then
        // each row's few crossings in order, pairs filled.
        std::int32_t xs[kQuadRows][4];
        std::uint8_t aCount[kQuadRows] = {};
        const i64 nRows = yMax - yMin;
        for (int k = 0; k < 4; ++k) {
            const SPoint64& p = pPoints[k];
            const SPoint64& q = pPoints[(k + 1) & 3];
            if (p.y == q.y) continue;
            const SPoint64& top = p.y < q.y ? p : q;
            const SPoint64& bottom = p.y < q.y ? q : p;
            // An edge crosses rows top.y to bottom.y - 1; one that crosses
            // none of those drawn is left out, and one is stepped only as
            // far as they go.
            if (kClipRows && (bottom.y <= yFrom || top.y >= yTo)) continue;
            const i64 dx = bottom.x - top.x, dy = bottom.y - top.y;
            const i64 nStep = dx >= 0 ? (dx < dy ? 0 : dx / dy) : (dx >= -dy ? -1 : FloorDiv(dx, dy));
            const i64 nRem = dx - nStep * dy;
            i64 x = top.x, nErr = 0;
            for (i64 r = top.y - yMin, rEnd = (kClipRows ? std::min(bottom.y, yTo) : bottom.y) - yMin;
                 r < rEnd; ++r) {
                xs[r][aCount[r]++] = static_cast<std::int32_t>(x);
                x += nStep;
                nErr -= nRem;
                if (nErr < 0) {
                    nErr += dy;
                    ++x;
                }
            }
        }
        const i64 rFirst = kClipRows ? std::max<i64>(yFrom - yMin, 0) : 0;
        const i64 rEnd = kClipRows ? std::min(yTo - yMin, nRows) : nRows;
        std::uint32_t* pRow = pBits + (yMin + rFirst) * nStride;
        for (i64 r = rFirst; r < rEnd; ++r, pRow += nStride) {
            std::int32_t* x = xs[r];
            const int n = aCount[r];
            if (n == 2) {
                const std::int32_t a = std::min(x[0], x[1]), b = std::max(x[0], x[1]);
                if (a < b) FillRow(pRow + a, b - a, pxBrush);
                continue;
            }
            for (int j = 1; j < n; ++j)
                for (int m = j; m > 0 && x[m - 1] > x[m]; --m)
                    std::swap(x[m - 1], x[m]);
            for (int j = 0; j + 1 < n; j += 2)
                if (x[j] < x[j + 1]) FillRow(pRow + x[j], x[j + 1] - x[j], pxBrush);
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
        for (i64 y = y0; y < y1; ++y)
            FillRow(pBits + y * nStride + x0, nCount, pxPen);
        return;
    }
    if (r - l <= 2) {
        // No interior columns: every row is outline.
        for (i64 y = y0; y < y1; ++y)
            FillRow(pBits + y * nStride + x0, nCount, pxPen);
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

// RectangleRow's common cells: from cell i on, while each continues the run
// [ra, rb) being gathered in order (ra <= left <= rb <= right), lies inside
// the clip's right edge cr and is at most eight pixels wide, of a style whose
// pixel is known (in pPixels): two stores of four pixels from the left edge,
// the extra ones past the right edge beyond the run. Returns the first cell
// that is not one of them; rb is the run's new end. The unsigned differences
// test both ends of a range at once.
#if defined(__x86_64__) && defined(__GNUC__)
namespace {

// ComposeInOrder's test and stores for eight cells at a time on processors
// with AVX2, every style's pixel known: from cell i on, while all eight of
// a group continue the run (the same tests as the four at a time), one
// store of eight pixels a cell. Returns the first cell of the first group
// that does not, or of fewer than eight cells; nPrev follows.
[[gnu::target("avx2")]] int ComposeKnownByEights(const int* pLeft, const int* pRight,
                                                 const std::uint8_t* pStyles, int nCells, int i,
                                                 const std::uint32_t* pPixels, i64 ox, int nFrom, int nTo,
                                                 int& nPrev, std::uint32_t* pScratch) {
    const __m256i vFrom = _mm256_set1_epi32(nFrom), vTo = _mm256_set1_epi32(nTo);
    const __m256i vWide = _mm256_set1_epi32(8), vZero = _mm256_setzero_si256();
    const __m256i vBack = _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6);
    for (; i + 8 <= nCells; i += 8) {
        const __m256i vL = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pLeft + i));
        const __m256i vR = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pRight + i));
        const __m256i vP =
            _mm256_blend_epi32(_mm256_permutevar8x32_epi32(vR, vBack), _mm256_set1_epi32(nPrev), 1);
        const __m256i vW = _mm256_sub_epi32(vR, vL);
        __m256i vBad = _mm256_or_si256(_mm256_cmpgt_epi32(vFrom, vL), _mm256_cmpgt_epi32(vL, vP));
        vBad =
            _mm256_or_si256(vBad, _mm256_or_si256(_mm256_cmpgt_epi32(vP, vR), _mm256_cmpgt_epi32(vR, vTo)));
        vBad = _mm256_or_si256(vBad,
                               _mm256_or_si256(_mm256_cmpgt_epi32(vW, vWide), _mm256_cmpgt_epi32(vZero, vW)));
        if (_mm256_movemask_epi8(vBad) != 0) break;
#pragma GCC unroll 8
        for (int k = 0; k < 8; ++k)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(pScratch + (pLeft[i + k] + ox)),
                                _mm256_set1_epi32(static_cast<int>(pPixels[pStyles[i + k]])));
        nPrev = pRight[i + 7];
    }
    return i;
}

const bool s_bAvx2 = __builtin_cpu_supports("avx2");

} // namespace
#endif

template <bool kAllKnown>
int CRasterSurface::ComposeInOrder(const SCellRow& row, int i, const std::uint32_t* pPixels, i64 ox, i64 cr,
                                   i64 ra, i64& rb, std::uint32_t* pScratch) {
    const int* const pLeft = row.pLeft;
    const int* const pRight = row.pRight;
    const std::uint8_t* const pStyles = row.pStyles;
    const int nCells = row.nCells;
    i64 r = rb;
#if defined(__SSE2__)
    // Four cells at a time are tested at once, in the cells' own
    // coordinates, where the bounds are ints: then a cell continues the run
    // when ra - ox <= left <= previous right <= right <= cr - ox and
    // right - left <= 8, the previous right being r - ox for the first. A
    // bound below or above every int is clamped to the int range, which
    // leaves the answers as they are; where one would change them the plain
    // loop below tests cell by cell.
    constexpr i64 kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    if (ra - ox <= kMax && r - ox >= kMin && r - ox <= kMax && cr - ox >= kMin) {
        const __m128i vFrom = _mm_set1_epi32(static_cast<int>(std::max(ra - ox, kMin)));
        const __m128i vTo = _mm_set1_epi32(static_cast<int>(std::min(cr - ox, kMax)));
        const __m128i vWide = _mm_set1_epi32(8), vZero = _mm_setzero_si128();
        int nPrev = static_cast<int>(r - ox);
#if defined(__x86_64__) && defined(__GNUC__)
        if (kAllKnown && s_bAvx2)
            i = ComposeKnownByEights(pLeft, pRight, pStyles, nCells, i, pPixels, ox,
                                     static_cast<int>(std::max(ra - ox, kMin)),
                                     static_cast<int>(std::min(cr - ox, kMax)), nPrev, pScratch);
#endif
        while (i + 4 <= nCells) {
            const __m128i vL = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLeft + i));
            const __m128i vR = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRight + i));
            const __m128i vP = _mm_or_si128(_mm_slli_si128(vR, 4), _mm_cvtsi32_si128(nPrev));
            const __m128i vW = _mm_sub_epi32(vR, vL); // right - left, as it wraps
            __m128i vBad = _mm_or_si128(_mm_cmplt_epi32(vL, vFrom), _mm_cmpgt_epi32(vL, vP));
            vBad = _mm_or_si128(vBad, _mm_or_si128(_mm_cmplt_epi32(vR, vP), _mm_cmpgt_epi32(vR, vTo)));
            // With left <= right from the tests before, the true width is
            // at most 8 exactly when the wrapped one is 0 to 8.
            vBad = _mm_or_si128(vBad, _mm_or_si128(_mm_cmpgt_epi32(vW, vWide), _mm_cmplt_epi32(vW, vZero)));
            const int nBad = _mm_movemask_ps(_mm_castsi128_ps(vBad));
            if (nBad == 0) {
                // The common case: four cells of known styles.
                const std::uint32_t p0 = pPixels[pStyles[i]], p1 = pPixels[pStyles[i + 1]],
                                    p2 = pPixels[pStyles[i + 2]], p3 = pPixels[pStyles[i + 3]];
                if (kAllKnown || (p0 != 0 && p1 != 0 && p2 != 0 && p3 != 0)) {
                    const auto put = [&](int nLeft, std::uint32_t p) {
                        const __m128i vPx = _mm_set1_epi32(static_cast<int>(p));
                        std::uint32_t* const q = pScratch + (nLeft + ox);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(q), vPx);
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4), vPx);
                    };
                    put(pLeft[i], p0);
                    put(pLeft[i + 1], p1);
                    put(pLeft[i + 2], p2);
                    put(pLeft[i + 3], p3);
                    nPrev = pRight[i + 3];
                    i += 4;
                    continue;
                }
            }
            int nOk = nBad != 0 ? __builtin_ctz(static_cast<unsigned>(nBad)) : 4;
            for (int k = 0; k < nOk; ++k) {
                const std::uint32_t p = pPixels[pStyles[i + k]];
                if (p == 0) {
                    nOk = k;
                    break;
                }
                const __m128i vPx = _mm_set1_epi32(static_cast<int>(p));
                std::uint32_t* const q = pScratch + (pLeft[i + k] + ox);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q), vPx);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(q + 4), vPx);
            }
            i += nOk;
            if (nOk > 0) nPrev = pRight[i - 1];
            if (nOk < 4) {
                rb = nPrev + ox;
                return i;
            }
        }
        r = nPrev + ox;
    }
#endif
    for (; i < nCells; ++i) {
        const i64 a = pLeft[i] + ox, b = pRight[i] + ox;
        const std::uint32_t p = pPixels[pStyles[i]];
        if (p == 0) break;
        if (static_cast<std::uint64_t>(a - ra) > static_cast<std::uint64_t>(r - ra) ||
            static_cast<std::uint64_t>(b - r) > static_cast<std::uint64_t>(cr - r) ||
            static_cast<std::uint64_t>(b - a) > 8)
            break;
        const std::uint32_t quad[4] = {p, p, p, p};
        std::memcpy(pScratch + a, quad, sizeof quad);
        std::memcpy(pScratch + a + 4, quad, sizeof quad);
        r = b;
    }
    rb = r;
    return i;
}

bool CRasterSurface::KnownStylePixels(const HGDIOBJ* pPens, const HGDIOBJ* pBrushes, int nMax,
                                      std::uint32_t* pPixels) const {
    const HGDIOBJ* const pKnownPens = m_cellPens.data();
    const HGDIOBJ* const pKnownBrushes = m_cellBrushes.data();
    const std::uint32_t* const pKnown = m_cellPixels.data();
    int st = 0;
    bool bAll = true;
#if defined(__SSE2__)
    static_assert(sizeof(HGDIOBJ) == 4);
    for (; st + 4 <= nMax + 1; st += 4) {
        const auto load = [st](const void* p) {
            return _mm_loadu_si128(
                reinterpret_cast<const __m128i*>(static_cast<const std::uint32_t*>(p) + st));
        };
        const __m128i vSame = _mm_and_si128(_mm_cmpeq_epi32(load(pPens), load(pKnownPens)),
                                            _mm_cmpeq_epi32(load(pBrushes), load(pKnownBrushes)));
        const __m128i vPixels = _mm_and_si128(vSame, load(pKnown));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pPixels + st), vPixels);
        bAll = bAll && _mm_movemask_epi8(_mm_cmpeq_epi32(vPixels, _mm_setzero_si128())) == 0;
    }
#endif
    for (; st <= nMax; ++st) {
        pPixels[st] = pPens[st] == pKnownPens[st] && pBrushes[st] == pKnownBrushes[st] ? pKnown[st] : 0;
        bAll = bAll && pPixels[st] != 0;
    }
    return bAll;
}

std::uint32_t CRasterSurface::StylePixel(int nStyle, HGDIOBJ hPen, HGDIOBJ hBrush) {
    const auto st = static_cast<std::size_t>(nStyle);
    if (m_cellPixels[st] == 0 || m_cellPens[st] != hPen || m_cellBrushes[st] != hBrush) {
        m_cellPens[st] = hPen;
        m_cellBrushes[st] = hBrush;
        m_cellPixels[st] = BlockPixel(hPen, hBrush);
    }
    return m_cellPixels[st];
}

std::uint32_t CRasterSurface::BlockPixel(HGDIOBJ hPen, HGDIOBJ hBrush) const {
    const SPen* pPen = PenOf(hPen);
    const SBrush* pBrush = BrushOf(hBrush);
    if (!pPen || !pBrush || pPen->nWidth > 1 || pBrush->bHollow || pPen->cr != pBrush->cr) return 0;
    return ToPixel(pPen->cr);
}

// The cells' row is composed once in a scratch row, then its covered runs
// are copied to every row of the cells. While the cells go from west to
// east, each continuing or starting after the run being gathered (the colour
// map's order), a cell writes whole groups of pixels from its left edge: the
// extra pixels past its right edge lie beyond the run, where the next cell
// overwrites them or the copy leaves them out. A cell that reaches back over
// earlier ones ends that, and from there on each cell writes exactly its own
// pixels.
void CRasterSurface::RectangleRow(int nTop, int nBottom, const int* pLeft, const int* pRight,
                                  const std::uint8_t* pStyles, int nCells, const HGDIOBJ* pPens,
                                  const HGDIOBJ* pBrushes) {
    if (nCells <= 0) return;
    if (IsNot() || !m_bShortcuts) {
        CSurface::RectangleRow(nTop, nBottom, pLeft, pRight, pStyles, nCells, pPens, pBrushes);
        return;
    }
    // The pixel of each style met so far, 0 for one not looked at yet (a
    // pixel is always opaque, never 0). A style that is not a block (a wide
    // pen, a hollow brush, two colours, a bad handle) sends the whole row
    // the slow way, before anything reaches the buffer. Every cell's style
    // is looked at, drawn or not, so that the last cell's pen and brush are
    // the ones the calls one by one leave selected.
    // What an earlier row found stays true until an object is deleted (a
    // handle may then come back as another object).
    if (m_cellPixels.empty() || m_nCellStylesGeneration != GetObjectGeneration()) {
        m_cellPens.assign(256, 0);
        m_cellBrushes.assign(256, 0);
        m_cellPixels.assign(256, 0);
        m_nCellStylesGeneration = GetObjectGeneration();
    }
    // Only styles up to the highest one used are looked at: the pen and
    // brush arrays may end there.
    std::uint32_t px[256];
    const int nMax = HighestStyle(pStyles, nCells);
    bool bAllKnown = KnownStylePixels(pPens, pBrushes, nMax, px);
    if (!bAllKnown) {
        // Styles not met before are looked up now, used or not, so that the
        // rows after this one find them all known (the colour map's ramp).
        bAllKnown = true;
        for (int st = 0; st <= nMax; ++st) {
            if (px[st] == 0) px[st] = StylePixel(st, pPens[st], pBrushes[st]);
            bAllKnown = bAllKnown && px[st] != 0;
        }
    }
    const i64 ya = static_cast<i64>(nTop) + m_ptOrigin.y, yb = static_cast<i64>(nBottom) + m_ptOrigin.y;
    const i64 y0 = std::max<i64>(std::min(ya, yb), m_rcClip.nTop);
    const i64 y1 = std::min<i64>(std::max(ya, yb), m_rcClip.nBottom);
    bool bBlocks = true;
    if (y0 >= y1) {
        for (int i = 0; i < nCells && bBlocks; ++i) {
            const int st = pStyles[i];
            if (px[st] == 0) px[st] = StylePixel(st, pPens[st], pBrushes[st]);
            bBlocks = px[st] != 0;
        }
    } else {
        m_cellRow.resize(static_cast<std::size_t>(m_nWidth) + 8);
        std::uint32_t* const pScratch = m_cellRow.data();
        m_cellRuns.clear();
        const i64 ox = m_ptOrigin.x, cl = m_rcClip.nLeft, cr = m_rcClip.nRight;
        i64 ra = 0, rb = 0; // the run being gathered; none before the first cell
        bool bRun = false, bInOrder = true;
        for (int i = 0; i < nCells; ++i) {
            if (bInOrder && bRun) {
                const SCellRow row{pLeft, pRight, pStyles, nCells, pPens, pBrushes};
                i = bAllKnown ? ComposeInOrder<true>(row, i, px, ox, cr, ra, rb, pScratch)
                              : ComposeInOrder<false>(row, i, px, ox, cr, ra, rb, pScratch);
                if (i == nCells) break;
            }
            const int st = pStyles[i];
            if (px[st] == 0) px[st] = StylePixel(st, pPens[st], pBrushes[st]);
            const std::uint32_t p = px[st];
            if (p == 0) {
                bBlocks = false;
                break;
            }
            const i64 a = pLeft[i] + ox, b = pRight[i] + ox;
            const i64 x0 = std::max(std::min(a, b), cl), x1 = std::min(std::max(a, b), cr);
            if (x0 >= x1) continue; // nothing drawn, as in Rectangle
            bool bGroups = bInOrder;
            if (bRun && x0 >= ra && x0 <= rb && x1 >= rb) {
                rb = x1; // continues the run
            } else if (!bRun || x0 > rb) {
                if (bRun) m_cellRuns.push_back({0, static_cast<int>(ra), static_cast<int>(rb)});
                ra = x0, rb = x1, bRun = true;
            } else {
                // Back over pixels already composed.
                bInOrder = bGroups = false;
                if (x1 >= ra) {
                    ra = std::min(ra, x0), rb = std::max(rb, x1);
                } else {
                    m_cellRuns.push_back({0, static_cast<int>(ra), static_cast<int>(rb)});
                    ra = x0, rb = x1;
                }
            }
            if (bGroups) {
                const std::uint32_t quad[4] = {p, p, p, p};
                for (i64 x = x0; x < x1; x += 4)
                    std::memcpy(pScratch + x, quad, sizeof quad);
            } else {
                FillRow(pScratch + x0, static_cast<std::ptrdiff_t>(x1 - x0), p);
            }
        }
        if (bBlocks) {
            if (bRun) m_cellRuns.push_back({0, static_cast<int>(ra), static_cast<int>(rb)});
            for (i64 y = y0; y < y1; ++y) {
                std::uint32_t* const pRow = Row(static_cast<int>(y));
                for (const SSpan& run : m_cellRuns)
                    std::memcpy(pRow + run.x0, pScratch + run.x0,
                                static_cast<std::size_t>(run.x1 - run.x0) * sizeof(std::uint32_t));
            }
        }
    }
    if (!bBlocks) {
        CSurface::RectangleRow(nTop, nBottom, pLeft, pRight, pStyles, nCells, pPens, pBrushes);
        return;
    }
    // The selection the calls one by one leave: every style is a live pen
    // and brush, so the last cell's.
    SelectObject(pBrushes[pStyles[nCells - 1]]);
    SelectObject(pPens[pStyles[nCells - 1]]);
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
                for (i64 y = iy0; y < iy1; ++y)
                    Span(y, ix0, ix1, m_pxBrush);
        }
        pixel_rules::RoundFrameSpans(l, t, r, btm, w, ClipRect(),
                                     [this](i64 y, i64 xa, i64 xb) { Span(y, xa, xb, m_pxPen); });
    }
    if (IsNot()) FlushNot();
}

// ---------------------------------------------------------------------------
// Text

void CRasterSurface::PixelRuns(int y, const int* pLeft, const int* pRight, const std::uint8_t* pStyles,
                               int nRuns, const HGDIOBJ* pPens) {
    if (nRuns <= 0) return;
    int nMaxStyle = 0;
    for (int i = 0; i < nRuns; ++i)
        nMaxStyle = std::max<int>(nMaxStyle, pStyles[i]);
    std::uint32_t pixels[256];
    bool bFast = !IsNot() && m_bShortcuts;
    for (int k = 0; bFast && k <= nMaxStyle; ++k) {
        const SPen* pPen = PenOf(pPens[k]);
        bFast = pPen && pPen->nWidth <= 1;
        if (bFast) pixels[k] = ToPixel(pPen->cr);
    }
    if (!bFast) {
        CSurface::PixelRuns(y, pLeft, pRight, pStyles, nRuns, pPens);
        return;
    }
    const i64 nRow = static_cast<i64>(y) + m_ptOrigin.y;
    if (nRow >= m_rcClip.nTop && nRow < m_rcClip.nBottom) {
        std::uint32_t* const pRow = Row(static_cast<int>(nRow));
        for (int i = 0; i < nRuns; ++i) {
            // LineTo's pixels: from the start, the end left out.
            const i64 a = static_cast<i64>(pLeft[i]) + m_ptOrigin.x,
                      b = static_cast<i64>(pRight[i]) + m_ptOrigin.x;
            i64 x0 = a < b ? a : b + 1, x1 = a < b ? b : a + 1;
            x0 = std::max<i64>(x0, m_rcClip.nLeft);
            x1 = std::min<i64>(x1, m_rcClip.nRight);
            if (x0 >= x1) continue;
            // Most runs are a few pixels: up to four, four stores that cover
            // them whatever the length, up to eight, two overlapping rows of
            // four, so the lengths take no branches of their own.
            const std::uint32_t px = pixels[pStyles[i]];
            std::uint32_t* const p = pRow + x0;
            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(x1 - x0);
            if (n <= 4) {
                p[0] = px;
                p[n - 1] = px;
                p[n >> 1] = px;
                p[(n - 1) >> 1] = px;
                continue;
            }
#if defined(__SSE2__) && defined(__x86_64__)
            if (n <= 8) {
                const __m128i v = _mm_set1_epi32(static_cast<int>(px));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(p + n - 4), v);
                continue;
            }
#endif
            FillRow(p, n, px);
        }
    }
    SelectObject(pPens[pStyles[nRuns - 1]]);
    m_ptCurrent = {pRight[nRuns - 1], y};
}

namespace {

// PixelBits' loop over pixels i .. iHi - 1 of a row (i a multiple of the
// step), pRow[xDevice + i] taking the pixel of the last of kStyles styles
// whose bit i is set: some pixels at a time, blended with each style's
// pixel where its bits are set; a word with no bit set in any style is
// passed over. Returns where it stopped.
#if defined(__SSE2__) && defined(__x86_64__)
template <int kStyles>
i64 BlendBits(std::uint32_t* pRow, i64 xDevice, const std::uint64_t* pBits, int nWords,
              const std::uint32_t* pPixels, i64 i, i64 iHi) {
    const __m128i vBit = _mm_setr_epi32(1, 2, 4, 8);
    __m128i vPx[kStyles];
    for (int k = 0; k < kStyles; ++k)
        vPx[k] = _mm_set1_epi32(static_cast<int>(pPixels[k]));
    for (; i + 4 <= iHi; i += 4) {
        const i64 w = i >> 6;
        if ((i & 63) == 0 && i + 64 <= iHi) {
            std::uint64_t nAny = 0;
            for (int k = 0; k < kStyles; ++k)
                nAny |= pBits[k * nWords + w];
            if (nAny == 0) {
                i += 60;
                continue;
            }
        }
        auto* const p = reinterpret_cast<__m128i*>(pRow + xDevice + i);
        __m128i v = _mm_loadu_si128(p);
        for (int k = 0; k < kStyles; ++k) {
            const int nFour = static_cast<int>(pBits[k * nWords + w] >> (i & 63) & 15);
            const __m128i m = _mm_cmpeq_epi32(_mm_and_si128(_mm_set1_epi32(nFour), vBit), vBit);
            v = _mm_or_si128(_mm_and_si128(m, vPx[k]), _mm_andnot_si128(m, v));
        }
        _mm_storeu_si128(p, v);
    }
    return i;
}
#endif

#if defined(__x86_64__) && defined(__GNUC__)
// The same eight pixels at a time.
template <int kStyles>
[[gnu::target("avx2")]] i64 BlendBitsAvx2(std::uint32_t* pRow, i64 xDevice, const std::uint64_t* pBits,
                                          int nWords, const std::uint32_t* pPixels, i64 i, i64 iHi) {
    const __m256i vBit = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    __m256i vPx[kStyles];
    for (int k = 0; k < kStyles; ++k)
        vPx[k] = _mm256_set1_epi32(static_cast<int>(pPixels[k]));
    for (; i + 8 <= iHi; i += 8) {
        const i64 w = i >> 6;
        if ((i & 63) == 0 && i + 64 <= iHi) {
            std::uint64_t nAny = 0;
            for (int k = 0; k < kStyles; ++k)
                nAny |= pBits[k * nWords + w];
            if (nAny == 0) {
                i += 56;
                continue;
            }
        }
        auto* const p = reinterpret_cast<__m256i*>(pRow + xDevice + i);
        __m256i v = _mm256_loadu_si256(p);
        for (int k = 0; k < kStyles; ++k) {
            const int nEight = static_cast<int>(pBits[k * nWords + w] >> (i & 63) & 255);
            const __m256i m = _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(nEight), vBit), vBit);
            v = _mm256_blendv_epi8(v, vPx[k], m);
        }
        _mm256_storeu_si256(p, v);
    }
    return i;
}
#endif

} // namespace

void CRasterSurface::PixelBits(int y, int x0, const std::uint64_t* pBits, int nWords, int nStyles,
                               const HGDIOBJ* pPens) {
    if (nWords <= 0 || nStyles <= 0) return;
    constexpr int kMaxStyles = 8;
    std::uint32_t pixels[kMaxStyles];
    bool bFast = !IsNot() && m_bShortcuts && nStyles <= kMaxStyles;
    for (int k = 0; bFast && k < nStyles; ++k) {
        const SPen* pPen = PenOf(pPens[k]);
        bFast = pPen && pPen->nWidth <= 1;
        if (bFast) pixels[k] = ToPixel(pPen->cr);
    }
    if (!bFast) {
        CSurface::PixelBits(y, x0, pBits, nWords, nStyles, pPens);
        return;
    }
    // The calls would leave the pen of the last style with a bit set
    // selected, and the current position after its last bit.
    int kLast = -1;
    long long xEnd = 0;
    for (int k = nStyles - 1; k >= 0 && kLast < 0; --k)
        for (int w = nWords - 1; w >= 0; --w)
            if (const std::uint64_t b = pBits[static_cast<std::ptrdiff_t>(k) * nWords + w]; b != 0) {
                kLast = k;
                xEnd = static_cast<long long>(x0) + 64LL * w + 64 - std::countl_zero(b);
                break;
            }
    if (kLast < 0) return;
    const i64 nRow = static_cast<i64>(y) + m_ptOrigin.y;
    const i64 xDevice = static_cast<i64>(x0) + m_ptOrigin.x; // of bit 0
    const i64 iLo = std::max<i64>(0, m_rcClip.nLeft - xDevice);
    const i64 iHi = std::min<i64>(64LL * nWords, m_rcClip.nRight - xDevice);
    if (nRow >= m_rcClip.nTop && nRow < m_rcClip.nBottom && iLo < iHi) {
        std::uint32_t* const pRow = Row(static_cast<int>(nRow));
        const auto bit = [&](int k, i64 i) {
            return (pBits[static_cast<std::ptrdiff_t>(k) * nWords + (i >> 6)] >> (i & 63) & 1) != 0;
        };
        const auto one = [&](i64 i) {
            for (int k = 0; k < nStyles; ++k)
                if (bit(k, i)) pRow[xDevice + i] = pixels[k];
        };
        i64 i = iLo;
        for (; i < iHi && (i & 7) != 0; ++i)
            one(i);
#if defined(__x86_64__) && defined(__GNUC__)
        if (s_bAvx2 && nStyles == 1) i = BlendBitsAvx2<1>(pRow, xDevice, pBits, nWords, pixels, i, iHi);
        if (s_bAvx2 && nStyles == 2) i = BlendBitsAvx2<2>(pRow, xDevice, pBits, nWords, pixels, i, iHi);
#endif
#if defined(__SSE2__) && defined(__x86_64__)
        if (nStyles == 1) i = BlendBits<1>(pRow, xDevice, pBits, nWords, pixels, i, iHi);
        if (nStyles == 2) i = BlendBits<2>(pRow, xDevice, pBits, nWords, pixels, i, iHi);
#endif
        for (; i < iHi; ++i)
            one(i);
    }
    SelectObject(pPens[kLast]);
    m_ptCurrent = {static_cast<int>(xEnd), y};
}

void CRasterSurface::TextOut(int x, int y, const char* pText, int nCount) {
    if (!pText || nCount <= 0 || !m_pBits) return;
    // Labels come back every paint: their glyphs and mask are made once, and
    // so are their pixels over white, the map's usual background.
    const std::uint32_t pxText = ToPixel(GetTextColor());
    const STextBlend blend{pxText, 0xFFFFFFFFu, Blend};
    const STextImage* pImage =
        GetTextImage(CurrentFont().strFace, CurrentFont().nHeight, pText, nCount, &blend);
    if (!pImage) return;
    const SGlyphRun& run = pImage->run;

    const SPoint64 org = ToDevice(x, y);
    // The background of an opaque text cell is GDI's default background
    // colour, white.
    if (m_nBkMode == OPAQUE)
        FillDevice(org.x, org.y, org.x + run.nAdvance, org.y + run.nCellHeight, 0xFFFFFFFFu);

    // Nothing of the ink within the clip (another band's rows, a label off
    // the window): no pixel to blend.
    const i64 ix = org.x + pImage->nInkLeft, iy = org.y + pImage->nInkTop;
    const i64 nInkWidth = pImage->nInkRight - pImage->nInkLeft;
    const i64 x0 = std::max<i64>(ix, m_rcClip.nLeft), x1 = std::min<i64>(ix + nInkWidth, m_rcClip.nRight);
    const i64 y0 = std::max<i64>(iy, m_rcClip.nTop),
              y1 = std::min<i64>(org.y + pImage->nInkBottom, m_rcClip.nBottom);
    if (x0 >= x1 || y0 >= y1) return;

    if (pImage->bMask) {
        for (i64 py = y0; py < y1; ++py) {
            const std::uint8_t* pCoverage = pImage->mask.data() + (py - iy) * nInkWidth;
            const std::uint32_t* pOverBack = pImage->overBack.data() + (py - iy) * nInkWidth;
            BlendRow(Row(static_cast<int>(py)) + x0, pCoverage + (x0 - ix), pOverBack + (x0 - ix), x1 - x0,
                     pxText, blend.pxBack);
        }
        return;
    }
    const i64 nBaseline = org.y + run.nAscent;
    i64 nPen = org.x;
    for (const auto& pGlyph : run.glyphs) {
        const SGlyph& g = *pGlyph;
        const i64 gx = nPen + g.nLeft, gy = nBaseline - g.nTop;
        nPen += g.nAdvance;
        const i64 gx0 = std::max<i64>(gx, m_rcClip.nLeft),
                  gx1 = std::min<i64>(gx + g.nWidth, m_rcClip.nRight);
        const i64 gy0 = std::max<i64>(gy, m_rcClip.nTop),
                  gy1 = std::min<i64>(gy + g.nHeight, m_rcClip.nBottom);
        for (i64 py = gy0; py < gy1; ++py) {
            const std::uint8_t* pCoverage = g.coverage.data() + (py - gy) * g.nWidth;
            std::uint32_t* pRow = Row(static_cast<int>(py));
            for (i64 px = gx0; px < gx1; ++px)
                pRow[px] = Blend(pRow[px], pxText, pCoverage[px - gx]);
        }
    }
}
