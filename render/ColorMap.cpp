// The colour height map: one axis-aligned cell per grid point of the shown
// extent, coloured from a 256-step ramp by where its height lies in the
// view's height range.
#include "GridRender.h"
#include "Renderers.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

using gridrender::TruncToInt;

namespace {

constexpr int RAMP_SIZE = 256;

void BuildColorRamp(int nViewType, COLORREF* pRamp) {
    for (int i = 0; i < RAMP_SIZE; ++i) {
        switch (nViewType) {
        case VT_FULLCOLOR:
            // Blue, cyan, green, yellow, red in four equal quarters.
            if (i < 64)
                pRamp[i] = RGB(0, 4 * i, 255);
            else if (i < 128)
                pRamp[i] = RGB(0, 255, 511 - 4 * i);
            else if (i < 192)
                pRamp[i] = RGB(4 * i - 512, 255, 0);
            else
                pRamp[i] = RGB(255, 1023 - 4 * i, 0);
            break;
        case VT_YELLOW:
            pRamp[i] = RGB(255, 255 - i, 0);
            break;
        case VT_GREEN:
            pRamp[i] = RGB(0, 255, 255 - i);
            break;
        default: {
            const int v = 64 + i / 2;
            pRamp[i] = RGB(v, v, v);
            break;
        }
        }
    }
}

// The ramp of a view type, built once: every band of a paint asks for it.
const COLORREF* ColorRamp(int nViewType) {
    struct SRamps {
        COLORREF ramps[4][RAMP_SIZE];
        SRamps() {
            for (int i = 0; i < 4; ++i)
                BuildColorRamp(VT_FULLCOLOR + i, ramps[i]);
        }
    };
    static const SRamps s_ramps;
    static_assert(VT_YELLOW == VT_FULLCOLOR + 1 && VT_GREEN == VT_FULLCOLOR + 2 &&
                  VT_GRAY == VT_FULLCOLOR + 3);
    // Any other type has the grey ramp, as BuildColorRamp gives it.
    const int i = nViewType >= VT_FULLCOLOR && nViewType <= VT_GRAY ? nViewType - VT_FULLCOLOR : 3;
    return s_ramps.ramps[i];
}

// The ramp step of each of the n heights of a row into pSteps; returns how
// many lie in [dMin, dMax], both ends inclusive (a height that does not
// compare is left out like one outside the range). Inside the range the step
// is 0 to 255: the clamp only matters for a range so wide or so narrow that
// f or the product stops being a finite number, and for the heights left
// out, whose step is not used; not a number gives 0. Kept out of the painter
// so that its loop has the registers to itself. With kFlags, pDrawn gets 1
// for each height in the range and 0 for the others.
template <bool kFlags>
[[gnu::noinline]] int RowStepsOf(const double* pRow, int n, double dMin, double dMax, double f,
                                 std::uint8_t* pSteps, std::uint8_t* pDrawn) {
    int nIn = 0;
    int j = 0;
#if defined(__SSE2__)
    // Eight heights at a time, with the same operations in the same order as
    // the loop below, so the same steps: comparisons that are false for not
    // a number, max and min that give their second operand for one (0 here,
    // and the product is a number by the min), truncation, then packing of
    // values that are 0 to 255 already.
    const __m128d vMin = _mm_set1_pd(dMin), vMax = _mm_set1_pd(dMax), vF = _mm_set1_pd(f);
    const __m128d vZero = _mm_setzero_pd(), v255 = _mm_set1_pd(255.0);
    __m128i vIn = _mm_setzero_si128();
    for (; j + 8 <= n; j += 8) {
        __m128i steps[4], flags[4];
        for (int k = 0; k < 4; ++k) {
            const __m128d z = _mm_loadu_pd(pRow + j + 2 * k);
            const __m128d in = _mm_and_pd(_mm_cmpge_pd(z, vMin), _mm_cmple_pd(z, vMax));
            vIn = _mm_sub_epi64(vIn, _mm_castpd_si128(in)); // an all-ones lane is -1
            const __m128d d = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_sub_pd(z, vMin), vF), vZero), v255);
            steps[k] = _mm_cvttpd_epi32(d);
            // The low halves of the two lanes, -1 or 0, as the steps lie.
            if constexpr (kFlags) flags[k] = _mm_shuffle_epi32(_mm_castpd_si128(in), _MM_SHUFFLE(3, 3, 2, 0));
        }
        const __m128i lo = _mm_unpacklo_epi64(steps[0], steps[1]),
                      hi = _mm_unpacklo_epi64(steps[2], steps[3]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pSteps + j),
                         _mm_packus_epi16(_mm_packs_epi32(lo, hi), lo));
        if constexpr (kFlags) {
            const __m128i fLo = _mm_unpacklo_epi64(flags[0], flags[1]),
                          fHi = _mm_unpacklo_epi64(flags[2], flags[3]);
            const __m128i fBytes = _mm_packs_epi16(_mm_packs_epi32(fLo, fHi), fLo);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pDrawn + j), _mm_and_si128(fBytes, _mm_set1_epi8(1)));
        }
    }
    std::int64_t lanes[2];
    _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), vIn);
    nIn = static_cast<int>(lanes[0] + lanes[1]);
#endif
    for (; j < n; ++j) {
        const double z = pRow[j];
        const int nDrawn = static_cast<int>(z >= dMin) & static_cast<int>(z <= dMax);
        nIn += nDrawn;
        if constexpr (kFlags) pDrawn[j] = static_cast<std::uint8_t>(nDrawn);
        double dBand = (z - dMin) * f;
        dBand = dBand > 0.0 ? dBand : 0.0;
        dBand = dBand < 255.0 ? dBand : 255.0;
        pSteps[j] = static_cast<std::uint8_t>(static_cast<int>(dBand));
    }
    return nIn;
}

#if defined(__x86_64__) && defined(__GNUC__)
// RowStepsOf<true> on processors with AVX2, four heights an operation: the
// same operations in the same order, so the same steps and flags (the
// flags as the truncation of 1 or 0 where a height is in the range or not).
[[gnu::target("avx2")]] int RowStepsAndFlagsAvx2(const double* pRow, int n, double dMin, double dMax,
                                                 double f, std::uint8_t* pSteps, std::uint8_t* pDrawn) {
    const __m256d vMin = _mm256_set1_pd(dMin), vMax = _mm256_set1_pd(dMax), vF = _mm256_set1_pd(f);
    const __m256d vZero = _mm256_setzero_pd(), v255 = _mm256_set1_pd(255.0), vOne = _mm256_set1_pd(1.0);
    int nIn = 0;
    int j = 0;
    for (; j + 8 <= n; j += 8) {
        __m128i steps[2], flags[2];
        for (int k = 0; k < 2; ++k) {
            const __m256d z = _mm256_loadu_pd(pRow + j + 4 * k);
            const __m256d in =
                _mm256_and_pd(_mm256_cmp_pd(z, vMin, _CMP_GE_OS), _mm256_cmp_pd(z, vMax, _CMP_LE_OS));
            nIn += __builtin_popcount(static_cast<unsigned>(_mm256_movemask_pd(in)));
            const __m256d d =
                _mm256_min_pd(_mm256_max_pd(_mm256_mul_pd(_mm256_sub_pd(z, vMin), vF), vZero), v255);
            steps[k] = _mm256_cvttpd_epi32(d);
            flags[k] = _mm256_cvttpd_epi32(_mm256_and_pd(in, vOne));
        }
        const __m128i vSteps = _mm_packs_epi32(steps[0], steps[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pSteps + j), _mm_packus_epi16(vSteps, vSteps));
        const __m128i vFlags = _mm_packs_epi32(flags[0], flags[1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pDrawn + j), _mm_packus_epi16(vFlags, vFlags));
    }
    return nIn + RowStepsOf<true>(pRow + j, n - j, dMin, dMax, f, pSteps + j, pDrawn + j);
}

const bool s_bAvx2 = __builtin_cpu_supports("avx2");
#endif

int RowSteps(const double* pRow, int n, double dMin, double dMax, double f, std::uint8_t* pSteps) {
    return RowStepsOf<false>(pRow, n, dMin, dMax, f, pSteps, nullptr);
}

// The cells of a row that are drawn, moved to the front in their order:
// their edges into pLeft and pRight, their steps within pSteps (as RowSteps
// left them). Returns how many.
[[gnu::noinline]] int DrawnCells(const double* pRow, int n, double dMin, double dMax,
                                 const std::uint8_t* pValid, const int* pColLeft, const int* pColRight,
                                 int* pLeft, int* pRight, std::uint8_t* pSteps) {
    int nCells = 0;
    for (int j = 0; j < n; ++j) {
        const double z = pRow[j];
        if (!(z >= dMin && z <= dMax) || !pValid[j]) continue;
        pLeft[nCells] = pColLeft[j];
        pRight[nCells] = pColRight[j];
        pSteps[nCells] = pSteps[j];
        ++nCells;
    }
    return nCells;
}

// DrawnCells from the points' drawn flags: the same cells, without a branch
// per cell (each is written, and kept when drawn).
[[gnu::noinline]] int DrawnCellsOfFlags(const std::uint8_t* pDrawn, const std::uint8_t* pRowSteps, int n,
                                        const std::uint8_t* pValid, const int* pColLeft, const int* pColRight,
                                        int* pLeft, int* pRight, std::uint8_t* pSteps) {
    int nCells = 0;
    int j = 0;
#if defined(__SSE2__)
    // Sixteen points at a time where they are all drawn (copied as they
    // stand) or none is (passed over): the land and the sea of a coast row.
    for (; j + 16 <= n; j += 16) {
        const __m128i vDrawn = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pDrawn + j)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(pValid + j)));
        const int nMask = _mm_movemask_epi8(_mm_cmpeq_epi8(vDrawn, _mm_setzero_si128()));
        if (nMask == 0xFFFF) continue;
        if (nMask == 0) {
            std::memcpy(pLeft + nCells, pColLeft + j, 16 * sizeof(int));
            std::memcpy(pRight + nCells, pColRight + j, 16 * sizeof(int));
            std::memcpy(pSteps + nCells, pRowSteps + j, 16);
            nCells += 16;
            continue;
        }
        for (int k = j; k < j + 16; ++k) {
            pLeft[nCells] = pColLeft[k];
            pRight[nCells] = pColRight[k];
            pSteps[nCells] = pRowSteps[k];
            nCells += pDrawn[k] & pValid[k];
        }
    }
#endif
    for (; j < n; ++j) {
        pLeft[nCells] = pColLeft[j];
        pRight[nCells] = pColRight[j];
        pSteps[nCells] = pRowSteps[j];
        nCells += pDrawn[j] & pValid[j];
    }
    return nCells;
}

} // namespace

// What RowSteps and the range test give for every point of a coarser level
// and one height range. A zoomed-out paint of a large mosaic has as many
// cells as a sheet has points several times over, and reading their heights
// (eight bytes a point) is most of the work of its rows; the level's steps
// and flags are two bytes a point, made once for the range.
struct SColorSteps {
    std::uint64_t nMinBits, nMaxBits; // the range, bit for bit
    int nWidth = 0;
    std::vector<std::uint8_t> steps;    // row after row, as RowSteps leaves them
    std::vector<std::uint8_t> drawn;    // 1 where dMin <= z <= dMax
    std::vector<std::uint8_t> rowDrawn; // 1 for a row with every point drawn
};

namespace {

// The steps of the document's grid for [dMin, dMax]: those kept with it, or
// made now and kept. Null for a document that keeps none (not a level), or
// when there is no memory for them.
std::shared_ptr<const SColorSteps> KeptSteps(const CTeskDoc& doc, double dMin, double dMax, double f) {
    CTeskDoc::SColorStepsSlot* const pSlot = doc.m_pColorSteps.get();
    if (!pSlot) return nullptr;
    const auto nMinBits = std::bit_cast<std::uint64_t>(dMin), nMaxBits = std::bit_cast<std::uint64_t>(dMax);
    const std::lock_guard<std::mutex> lock(pSlot->lock);
    const std::shared_ptr<SColorSteps>& pKept = pSlot->pSteps;
    if (pKept && pKept->nMinBits == nMinBits && pKept->nMaxBits == nMaxBits) return pKept;
    const ElevationGrid& grid = doc.m_grid;
    const int nW = grid.Width(), nH = grid.Height();
    try {
        std::shared_ptr<SColorSteps> p = gridrender::ReuseOrMake(pKept);
        p->nMinBits = nMinBits;
        p->nMaxBits = nMaxBits;
        p->nWidth = nW;
        const size_t nPoints = static_cast<size_t>(nW) * static_cast<size_t>(nH);
        p->steps.resize(nPoints);
        p->drawn.resize(nPoints);
        p->rowDrawn.resize(static_cast<size_t>(nH));
        for (int y = 0; y < nH; ++y) {
            const double* pRow = grid.Row(y);
            const size_t o = static_cast<size_t>(y) * static_cast<size_t>(nW);
            std::uint8_t* const pSteps = p->steps.data() + o;
            std::uint8_t* const pDrawn = p->drawn.data() + o;
#if defined(__x86_64__) && defined(__GNUC__)
            const int nIn = s_bAvx2 ? RowStepsAndFlagsAvx2(pRow, nW, dMin, dMax, f, pSteps, pDrawn)
                                    : RowStepsOf<true>(pRow, nW, dMin, dMax, f, pSteps, pDrawn);
#else
            const int nIn = RowStepsOf<true>(pRow, nW, dMin, dMax, f, pSteps, pDrawn);
#endif
            p->rowDrawn[static_cast<size_t>(y)] = nIn == nW;
        }
        pSlot->pSteps = std::move(p);
    } catch (const std::bad_alloc&) {
        pSlot->pSteps.reset();
        return nullptr;
    }
    return pSlot->pSteps;
}

// Column edges n, trunc((c0 + j) × s) for j = 0 .. n - 1, and whether each
// is a number: the integers gridrender::TruncToIntFast gives (every band of
// a paint works them out). c0 + j is exact in a double (far below 2^53),
// whichever way it is summed.
void ColumnEdges(double dC0, double s, int n, int* pEdges, std::uint8_t* pValid) {
    int j = 0;
#if defined(__SSE2__)
    // Two at a time, with the same operations: max and min give their
    // second operand for not a number, as the comparisons below do.
    const __m128d vS = _mm_set1_pd(s), vLo = _mm_set1_pd(-2147483648.0), vHi = _mm_set1_pd(2147483647.0);
    const __m128d vTwo = _mm_set1_pd(2.0);
    __m128d vCol = _mm_setr_pd(dC0, dC0 + 1.0);
    for (; j + 2 <= n; j += 2, vCol = _mm_add_pd(vCol, vTwo)) {
        const __m128d v = _mm_mul_pd(vCol, vS);
        const int nNumbers = _mm_movemask_pd(_mm_cmpord_pd(v, v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(pEdges + j),
                         _mm_cvttpd_epi32(_mm_min_pd(_mm_max_pd(v, vLo), vHi)));
        pValid[j] = static_cast<std::uint8_t>(nNumbers & 1);
        pValid[j + 1] = static_cast<std::uint8_t>(nNumbers >> 1 & 1);
    }
#endif
    for (; j < n; ++j) {
        double v = (dC0 + static_cast<double>(j)) * s;
        pValid[j] = static_cast<std::uint8_t>(v == v);
        v = v > -2147483648.0 ? v : -2147483648.0;
        v = v < 2147483647.0 ? v : 2147483647.0;
        pEdges[j] = static_cast<int>(v);
    }
}

// The rows of ys whose cells can meet the rows of clip: those of
// DrawColorMap's loop that its test does not leave out. With a positive
// scale the cell of point y spans device rows trunc((y1 - y - 1) × s) - 1 to
// trunc((y1 - y) × s), both falling as y rises, so the rows below the clip
// come first, then those that meet it, then those above: the run between is
// found by halving, where every band of a paint on all cores would test
// every row. Any other scale gives ys whole, for the loop to test.
gridrender::SIndexRange RowsMeeting(const CSurface::SClipRows& clip, const gridrender::SIndexRange& ys,
                                    long long y1, double s) {
    if (ys.IsEmpty()) return ys;
    if (clip.nTop >= clip.nBottom) return {ys.nFrom, ys.nFrom - 1}; // no rows at all
    if (!(s > 0.0) || !std::isfinite(s)) return ys;
    auto edge = [&](long long k) {
        int n = 0;
        TruncToInt(static_cast<double>(k) * s, n); // finite: never fails
        return n;
    };
    // No margin: a row's cells are rectangles with one-pixel pens over the
    // device rows [first, last) of those two edges, so a row whose edges
    // both lie on one side of the clip draws nothing in it. A band then
    // also draws fewer of the rows across its edges that the next band
    // draws too (the loop's own test, with its margin, passes every row of
    // the run).
    const long long m = 0;
    // Below the clip: the cell's first device row, less the margin, at or
    // after the clip's end.
    auto below = [&](long long y) {
        return gridrender::SaturateInt(static_cast<long long>(edge(y1 - y - 1)) - 1) - m >= clip.nBottom;
    };
    // Above it: the cell's last device row, plus the margin, before the
    // clip's first.
    auto above = [&](long long y) { return edge(y1 - y) + m < clip.nTop; };
    // The first row not below, and the first row above, by halving.
    auto first = [&](auto&& pred) {
        long long lo = ys.nFrom, hi = ys.nTo + 1;
        while (lo < hi) {
            const long long mid = lo + (hi - lo) / 2;
            if (pred(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    };
    const long long yFrom = first([&](long long y) { return !below(y); });
    const long long yEnd = first([&](long long y) { return above(y); });
    return {yFrom, std::max(yEnd, yFrom) - 1};
}

} // namespace

void DrawColorMap(CSurface& dc, const CDrawContext& ctx) {
    const ViewSettings& vs = ctx.settings;
    const ShownExtent& ext = ctx.extent;
    const double s = ctx.viewport.dScale;
    const double dMin = vs.m_dHeightMin;
    const double dMax = vs.m_dHeightMax;
    // One 255th of the height range per band.
    const double f = 1.0 / ((dMax - dMin) * 0.00392156862745098);

    const ElevationGrid& grid = ctx.doc.m_grid;
    // Points painted: columns x0 .. x1 - 1 and rows y0 .. y1 - 1 that exist.
    const gridrender::SIndexRange xs =
        gridrender::ClipRange(ext.x0, static_cast<long long>(ext.x1) - 1,
                              gridrender::LastGridPoint(ctx.doc.m_nExtentX, grid.Width()));
    const gridrender::SIndexRange ys =
        gridrender::ClipRange(ext.y0, static_cast<long long>(ext.y1) - 1,
                              gridrender::LastGridPoint(ctx.doc.m_nExtentY, grid.Height()));
    const CSurface::SClipRows clip = dc.GetClipRows();
    if (clip.nTop >= clip.nBottom) {
        // A surface with no rows (the paint a banded paint makes first on
        // its own thread, for what the paint changes besides pixels):
        // nothing of the map reaches it, and the objects would be made and
        // deleted for nothing. The steps kept with the grid are made all
        // the same, once, before the bands ask for them.
        if (!xs.IsEmpty() && !ys.IsEmpty()) KeptSteps(ctx.doc, dMin, dMax, f);
        return;
    }

    const COLORREF* const ramp = ColorRamp(vs.m_nViewType);
    HGDIOBJ hBrush[RAMP_SIZE];
    HGDIOBJ hPen[RAMP_SIZE];
    dc.CreateRamp(ramp, RAMP_SIZE, 0, hPen, hBrush);
    const HGDIOBJ hOldBrush = dc.SelectObject(hBrush[0]);
    const HGDIOBJ hOldPen = dc.SelectObject(hPen[0]);

    if (!xs.IsEmpty() && !ys.IsEmpty()) {
        // Column edges: the cell of column c spans trunc(c × s) to
        // trunc((c + 1) × s) + 1 (the right edge one unit further, so that
        // neighbours overlap and no gap opens). Where a product is not a
        // number (a broken scale) the column's cells are left out.
        const int nCols = static_cast<int>(xs.Count());
        std::vector<int> colLeft(static_cast<size_t>(nCols) + 1), colRight(static_cast<size_t>(nCols));
        std::vector<std::uint8_t> colValid(static_cast<size_t>(nCols) + 1);
        // Every band of a paint works these out: without a branch, and each
        // edge once (column c's right edge is column c + 1's left edge).
        // The column counts are exact in a double (far below 2^53).
        const double dC0 = static_cast<double>(xs.nFrom - ext.x0);
        ColumnEdges(dC0, s, nCols + 1, colLeft.data(), colValid.data());
        std::uint8_t nAllValid = 1;
        for (int j = 0; j < nCols; ++j) {
            const auto i = static_cast<size_t>(j);
            colRight[i] = gridrender::SaturateInt(static_cast<long long>(colLeft[i + 1]) + 1);
            colValid[i] &= colValid[i + 1];
            nAllValid &= colValid[i];
        }
        const bool bAllValid = nAllValid != 0;
        // Each row's drawn cells go to the surface in one batch, in the
        // order they are drawn: their edges and ramp steps. A row with every
        // cell drawn passes the column edges as they are.
        std::vector<int> cellLeft(static_cast<size_t>(nCols)), cellRight(static_cast<size_t>(nCols));
        std::vector<std::uint8_t> cellStyle(static_cast<size_t>(nCols));
        // Rows from south to north; the row of point y has k = y1 - y.
        const std::shared_ptr<const SColorSteps> pKept = KeptSteps(ctx.doc, dMin, dMax, f);
        const gridrender::SIndexRange rows = RowsMeeting(clip, ys, ext.y1, s);
        for (long long y = rows.nFrom; y <= rows.nTo; ++y) {
            const long long k = ext.y1 - y;
            int nTop = 0, nBottom = 0;
            if (!TruncToInt(static_cast<double>(k) * s, nTop) ||
                !TruncToInt(static_cast<double>(k - 1) * s, nBottom))
                continue;
            nBottom = gridrender::SaturateInt(static_cast<long long>(nBottom) - 1);
            if (clip.Misses(nTop, nBottom, gridrender::kClipMargin)) continue;
            if (pKept) {
                const size_t o = static_cast<size_t>(y) * static_cast<size_t>(pKept->nWidth) +
                                 static_cast<size_t>(xs.nFrom);
                const std::uint8_t* const pSteps = pKept->steps.data() + o;
                if (pKept->rowDrawn[static_cast<size_t>(y)] && bAllValid) {
                    dc.RectangleRow(nTop, nBottom, colLeft.data(), colRight.data(), pSteps, nCols, hPen,
                                    hBrush);
                    continue;
                }
                const int nCells =
                    DrawnCellsOfFlags(pKept->drawn.data() + o, pSteps, nCols, colValid.data(), colLeft.data(),
                                      colRight.data(), cellLeft.data(), cellRight.data(), cellStyle.data());
                dc.RectangleRow(nTop, nBottom, cellLeft.data(), cellRight.data(), cellStyle.data(), nCells,
                                hPen, hBrush);
                continue;
            }
            const double* pRow = grid.Row(static_cast<int>(y)) + xs.nFrom;
            const int nIn = RowSteps(pRow, nCols, dMin, dMax, f, cellStyle.data());
            if (nIn == nCols && bAllValid) {
                dc.RectangleRow(nTop, nBottom, colLeft.data(), colRight.data(), cellStyle.data(), nCols, hPen,
                                hBrush);
                continue;
            }
            const int nCells =
                DrawnCells(pRow, nCols, dMin, dMax, colValid.data(), colLeft.data(), colRight.data(),
                           cellLeft.data(), cellRight.data(), cellStyle.data());
            dc.RectangleRow(nTop, nBottom, cellLeft.data(), cellRight.data(), cellStyle.data(), nCells, hPen,
                            hBrush);
        }
    }

    dc.SelectObject(hOldBrush);
    dc.SelectObject(hOldPen);
    dc.DeleteObjects(hBrush, RAMP_SIZE);
    dc.DeleteObjects(hPen, RAMP_SIZE);
}
