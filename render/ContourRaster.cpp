#include "ContourRaster.h"

#include "ContourLevels.h"
#include "GridRender.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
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

namespace {

// Bands are kept in 16 bits: a height with more than kLastBand levels below
// it is in band kLastBand (the settings never ask for more than 50,000
// levels), and kNoBand is a point without a height, above every band.
constexpr std::uint16_t kNoBand = 0xFFFF, kLastBand = 0xFFFE;

// Levels are picked on the coarsest grid level whose points are less than
// this many pixels apart: the nearest point to a pixel's centre then lies
// within three quarters of a pixel of it, and every pixel has its own point
// or shares it with one neighbour.
constexpr double kMaxSpacing = 1.5;

bool IsHeight(double z) {
    return z == z && z != NO_DATA_ELEVATION;
}

// The band of a height: the number of levels below it, a height on a level
// counting as below it (the segments' corner rule: a corner is low when the
// level is at or above it).
struct SBands : SLevels {
    std::uint16_t Of(double z) const {
        if (!IsHeight(z)) return kNoBand;
        return static_cast<std::uint16_t>(std::min<long long>(FirstAtOrAbove(z), kLastBand));
    }

    // pBand[i] = Of(pZ[i]) for i in [0, nCount).
    void Row(const double* pZ, int nCount, std::uint16_t* pBand) const;
};

#if defined(__x86_64__) && defined(__GNUC__)
const bool s_bAvx2 = __builtin_cpu_supports("avx2");

// SBands::Row's pairs four at a time, the same steps on the same values;
// returns the heights done (a multiple of four).
[[gnu::target("avx2")]] int BandRowAvx2(const SBands& b, const double* pZ, int nCount, std::uint16_t* pBand) {
    const __m256d vMin = _mm256_set1_pd(b.dMin), vStep = _mm256_set1_pd(b.dStep);
    const __m256d vInv = _mm256_set1_pd(b.dInvStep), vN = _mm256_set1_pd(static_cast<double>(b.n));
    const __m256d vZero = _mm256_setzero_pd(), vOne = _mm256_set1_pd(1.0), vMinusOne = _mm256_set1_pd(-1.0);
    const __m256d vNoData = _mm256_set1_pd(NO_DATA_ELEVATION), vLast = _mm256_set1_pd(kLastBand);
    int i = 0;
    for (; i + 4 <= nCount; i += 4) {
        const __m256d z = _mm256_loadu_pd(pZ + i);
        const __m256d bHeight =
            _mm256_and_pd(_mm256_cmp_pd(z, z, _CMP_EQ_OQ), _mm256_cmp_pd(z, vNoData, _CMP_NEQ_UQ));
        const __m256d q =
            _mm256_max_pd(_mm256_min_pd(_mm256_mul_pd(_mm256_sub_pd(z, vMin), vInv), vN), vMinusOne);
        __m256d g = _mm256_add_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(q)), vOne);
        g = _mm256_min_pd(_mm256_max_pd(g, vZero), vN);
        const __m256d bDown = _mm256_and_pd(
            _mm256_cmp_pd(g, vZero, _CMP_GT_OQ),
            _mm256_cmp_pd(_mm256_add_pd(vMin, _mm256_mul_pd(_mm256_sub_pd(g, vOne), vStep)), z, _CMP_GE_OQ));
        g = _mm256_sub_pd(g, _mm256_and_pd(bDown, vOne));
        const __m256d bUp =
            _mm256_and_pd(_mm256_cmp_pd(g, vN, _CMP_LT_OQ),
                          _mm256_cmp_pd(_mm256_add_pd(vMin, _mm256_mul_pd(g, vStep)), z, _CMP_LT_OQ));
        g = _mm256_add_pd(g, _mm256_and_pd(bUp, vOne));
        const __m256d bBelowOk = _mm256_or_pd(
            _mm256_cmp_pd(g, vZero, _CMP_LE_OQ),
            _mm256_cmp_pd(_mm256_add_pd(vMin, _mm256_mul_pd(_mm256_sub_pd(g, vOne), vStep)), z, _CMP_LT_OQ));
        const __m256d bAboveOk =
            _mm256_or_pd(_mm256_cmp_pd(g, vN, _CMP_GE_OQ),
                         _mm256_cmp_pd(_mm256_add_pd(vMin, _mm256_mul_pd(g, vStep)), z, _CMP_GE_OQ));
        const __m256d bSettled = _mm256_and_pd(bBelowOk, bAboveOk);
        if (_mm256_movemask_pd(_mm256_andnot_pd(bSettled, bHeight)) != 0) {
            for (int k = 0; k < 4; ++k)
                pBand[i + k] = b.Of(pZ[i + k]);
            continue;
        }
        const __m128i nBand = _mm256_cvttpd_epi32(_mm256_min_pd(g, vLast));
        const int nMask = _mm256_movemask_pd(bHeight);
        if (nMask == 0xF) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pBand + i), _mm_packus_epi32(nBand, nBand));
            continue;
        }
        alignas(16) std::int32_t nBands[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(nBands), nBand);
        for (int k = 0; k < 4; ++k)
            pBand[i + k] = nMask >> k & 1 ? static_cast<std::uint16_t>(nBands[k]) : kNoBand;
    }
    return i;
}
#endif

void SBands::Row(const double* pZ, int nCount, std::uint16_t* pBand) const {
    int i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
    if (s_bAvx2) i = BandRowAvx2(*this, pZ, nCount, pBand);
#endif
#if defined(__SSE2__)
    // Two heights at a time, with the scalar steps: the guess, one step down
    // where the level below is not below the height, one step up where the
    // level at the guess is below it. A pair that one step each way does not
    // settle (immoderate heights or levels) takes the scalar search.
    const __m128d vMin = _mm_set1_pd(dMin), vStep = _mm_set1_pd(dStep), vInv = _mm_set1_pd(dInvStep);
    const __m128d vN = _mm_set1_pd(static_cast<double>(n)), vZero = _mm_setzero_pd(), vOne = _mm_set1_pd(1.0);
    const __m128d vMinusOne = _mm_set1_pd(-1.0), vNoData = _mm_set1_pd(NO_DATA_ELEVATION);
    const __m128d vLast = _mm_set1_pd(kLastBand);
    for (; i + 2 <= nCount; i += 2) {
        const __m128d z = _mm_loadu_pd(pZ + i);
        const __m128d bHeight = _mm_and_pd(_mm_cmpeq_pd(z, z), _mm_cmpneq_pd(z, vNoData));
        // Clamped to [-1, n] before the conversion, so it stays in range.
        const __m128d q = _mm_max_pd(_mm_min_pd(_mm_mul_pd(_mm_sub_pd(z, vMin), vInv), vN), vMinusOne);
        __m128d g = _mm_add_pd(_mm_cvtepi32_pd(_mm_cvttpd_epi32(q)), vOne);
        g = _mm_min_pd(_mm_max_pd(g, vZero), vN);
        const __m128d bDown =
            _mm_and_pd(_mm_cmpgt_pd(g, vZero),
                       _mm_cmpge_pd(_mm_add_pd(vMin, _mm_mul_pd(_mm_sub_pd(g, vOne), vStep)), z));
        g = _mm_sub_pd(g, _mm_and_pd(bDown, vOne));
        const __m128d bUp =
            _mm_and_pd(_mm_cmplt_pd(g, vN), _mm_cmplt_pd(_mm_add_pd(vMin, _mm_mul_pd(g, vStep)), z));
        g = _mm_add_pd(g, _mm_and_pd(bUp, vOne));
        const __m128d bBelowOk =
            _mm_or_pd(_mm_cmple_pd(g, vZero),
                      _mm_cmplt_pd(_mm_add_pd(vMin, _mm_mul_pd(_mm_sub_pd(g, vOne), vStep)), z));
        const __m128d bAboveOk =
            _mm_or_pd(_mm_cmpge_pd(g, vN), _mm_cmpge_pd(_mm_add_pd(vMin, _mm_mul_pd(g, vStep)), z));
        const __m128d bSettled = _mm_and_pd(bBelowOk, bAboveOk);
        if ((_mm_movemask_pd(_mm_andnot_pd(bSettled, bHeight))) != 0) {
            pBand[i] = Of(pZ[i]);
            pBand[i + 1] = Of(pZ[i + 1]);
            continue;
        }
        const __m128i nBand = _mm_cvttpd_epi32(_mm_min_pd(g, vLast));
        const int nMask = _mm_movemask_pd(bHeight);
        pBand[i] = nMask & 1 ? static_cast<std::uint16_t>(_mm_cvtsi128_si32(nBand)) : kNoBand;
        pBand[i + 1] =
            nMask & 2 ? static_cast<std::uint16_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(nBand, 1))) : kNoBand;
    }
#endif
    for (; i < nCount; ++i)
        pBand[i] = Of(pZ[i]);
}

} // namespace

// The bands of every point of a coarser level for one set of levels. A
// zoomed-out paint of a large mosaic looks at about as many points as the
// window has pixels, and finding their bands is most of its work: made once
// for the levels, two bytes a point. A row is made by the first paint band
// that needs it, so the first paint after new levels shares the work among
// its bands instead of waiting for one of them to make the whole level.
struct SContourBands {
    enum : std::uint8_t { kRowNone, kRowMaking, kRowMade };
    std::uint64_t nMinBits = 0, nStepBits = 0; // the levels, bit for bit
    long long n = 0;
    int nWidth = 0;
    std::vector<std::uint16_t> bands; // row after row
    std::unique_ptr<std::atomic<std::uint8_t>[]> rowState;
    int nRows = 0;
};

namespace {

// The bands of the document's grid for the levels: those kept with it, or
// made now and kept. Null for a document that keeps none (not a level), or
// when there is no memory for them.
std::shared_ptr<SContourBands> KeptBands(const CTeskDoc& doc, const SBands& levels) {
    CTeskDoc::SContourBandsSlot* const pSlot = doc.m_pContourBands.get();
    if (!pSlot) return nullptr;
    const auto nMinBits = std::bit_cast<std::uint64_t>(levels.dMin);
    const auto nStepBits = std::bit_cast<std::uint64_t>(levels.dStep);
    const std::lock_guard<std::mutex> lock(pSlot->lock);
    const std::shared_ptr<SContourBands>& pKept = pSlot->pBands;
    if (pKept && pKept->nMinBits == nMinBits && pKept->nStepBits == nStepBits && pKept->n == levels.n)
        return pKept;
    const ElevationGrid& grid = doc.m_grid;
    const int nW = grid.Width(), nH = grid.Height();
    try {
        std::shared_ptr<SContourBands> p = gridrender::ReuseOrMake(pKept);
        p->nMinBits = nMinBits;
        p->nStepBits = nStepBits;
        p->n = levels.n;
        p->nWidth = nW;
        // Eight more, so that a row's last points can be read sixteen bytes at a time.
        p->bands.resize(static_cast<size_t>(nW) * static_cast<size_t>(nH) + 8);
        if (p->nRows != nH) {
            p->rowState = std::make_unique<std::atomic<std::uint8_t>[]>(static_cast<size_t>(nH));
            p->nRows = nH;
        }
        // No paint holds these bands, so plain stores are enough; the
        // lock's release hands them to the next paint.
        for (int y = 0; y < nH; ++y)
            p->rowState[static_cast<size_t>(y)].store(SContourBands::kRowNone, std::memory_order_relaxed);
        pSlot->pBands = std::move(p);
    } catch (const std::bad_alloc&) {
        pSlot->pBands.reset();
        return nullptr;
    }
    return pSlot->pBands;
}

// The byte positions a shuffle picks eight 16-bit values with.
struct SControl {
    alignas(16) std::uint8_t bytes[16];
};

#if defined(__x86_64__) && defined(__GNUC__)
const bool s_bSsse3 = __builtin_cpu_supports("ssse3");

// pOut[8 g + j] = pSource[pBase[g] + k] ^ 0x8000 for the k that control g
// picks for j: each group's eight values read at once and shuffled into
// place, rather than one by one.
[[gnu::target("ssse3")]] void ShuffleGroups(const std::uint16_t* pSource, const int* pBase,
                                            const SControl* pControl, int nGroups, std::int16_t* pOut) {
    const __m128i vBias = _mm_set1_epi16(static_cast<short>(0x8000));
    for (int g = 0; g < nGroups; ++g) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSource + pBase[g]));
        const __m128i c = _mm_load_si128(reinterpret_cast<const __m128i*>(pControl[g].bytes));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 8 * g),
                         _mm_xor_si128(_mm_shuffle_epi8(v, c), vBias));
    }
}
#endif

// The line pixels of nWords whole words of a row, as CContourPixels::Runs
// finds them eight at a time: the pixels with a band (not kNoBiased) and a
// neighbour west, east, north (pN) or south (pS) of a lower one, and with
// bSolid those of them white (CContourPixels::Style).
[[gnu::target("avx2")]] void MarkWordsAvx2(const std::int16_t* pC, const std::int16_t* pN,
                                           const std::int16_t* pS, int nWords, bool bSolid,
                                           std::uint64_t* pOn, std::uint64_t* pWhite);

// One row of pixels: the bands of the nearest points, biased by 0x8000 so
// that signed 16-bit comparisons order them (kNoBand the greatest), with a
// pixel without a height on each side.
struct SPixelRow {
    long long y = LLONG_MIN;        // the device row held
    std::vector<std::int16_t> band; // band[1 + x] for pixel x
};

constexpr std::int16_t kNoBiased = static_cast<std::int16_t>(kNoBand ^ 0x8000);

class CContourPixels {
public:
    CContourPixels(const CDrawContext& ctx, const SContourLevels& levels, bool bSolid) : m_bSolid(bSolid) {
        m_bands = {{levels.dMin, levels.dStep, 1.0 / levels.dStep, levels.n}};
        const ShownExtent& e = ctx.extent;
        const double s = ctx.viewport.dScale;
        m_bValid =
            gridrender::TruncToInt(static_cast<double>(static_cast<long long>(e.x1) - e.x0) * s, m_nW) &&
            gridrender::TruncToInt(static_cast<double>(static_cast<long long>(e.y1) - e.y0) * s, m_nH) &&
            m_nW >= 0 && m_nH >= 0 && m_nW < INT_MAX - 16;
        if (!m_bValid) return;
        // The coarsest level whose points are less than kMaxSpacing pixels apart.
        const std::vector<std::unique_ptr<CTeskDoc>>& levelDocs = ctx.doc.m_gridLevels;
        size_t k = 0;
        double dSpacing = s;
        while (k < levelDocs.size() && dSpacing * 2.0 < kMaxSpacing)
            ++k, dSpacing *= 2.0;
        m_pLevel = k == 0 ? &ctx.doc : levelDocs[k - 1].get();
        m_pGrid = &m_pLevel->m_grid;
        const int nLastX = gridrender::LastGridPoint(m_pLevel->m_nExtentX, m_pGrid->Width());
        const int nLastY = gridrender::LastGridPoint(m_pLevel->m_nExtentY, m_pGrid->Height());
        // A level's point X is the north-east point of its block of b x b
        // points of the grid: b X + b - 1.
        const double b = std::ldexp(1.0, static_cast<int>(k));
        const auto nearest = [b](double dGrid, int nLast) {
            const double d = std::floor((dGrid - (b - 1.0)) / b + 0.5);
            return d >= 0.0 && d <= static_cast<double>(nLast) ? static_cast<int>(d) : -1;
        };
        // Pixel x's centre lies at e.x0 + (x + 0.5) / s; device row y holds
        // the grid rows r with nH - trunc((r - e.y0) s) = y.
        m_colX.resize(static_cast<size_t>(m_nW) + 1);
        for (int x = 0; x <= m_nW; ++x)
            m_colX[static_cast<size_t>(x)] = nearest(e.x0 + (x + 0.5) / s, nLastX);
        m_rowY.resize(static_cast<size_t>(m_nH) + 1);
        for (int y = 0; y <= m_nH; ++y)
            m_rowY[static_cast<size_t>(y)] = nearest(e.y0 + (m_nH - y + 0.5) / s, nLastY);
        // The columns with a point are one run: the points never decrease
        // with x.
        while (m_nFirstCol <= m_nW && m_colX[static_cast<size_t>(m_nFirstCol)] < 0)
            ++m_nFirstCol;
        m_nEndCol = m_nW + 1;
        while (m_nEndCol > m_nFirstCol && m_colX[static_cast<size_t>(m_nEndCol - 1)] < 0)
            --m_nEndCol;
        // The ground's three runs.
        const size_t nRuns = 3;
        m_left.resize(nRuns);
        m_right.resize(nRuns);
        m_styles.resize(nRuns);
        if (m_nFirstCol >= m_nEndCol) return;
        m_nFirstX = m_colX[static_cast<size_t>(m_nFirstCol)];
        m_nEndX = m_colX[static_cast<size_t>(m_nEndCol - 1)] + 1;
        for (SPixelRow& row : m_rows)
            row.band.assign(static_cast<size_t>(m_nW) + 3, kNoBiased);
        const size_t nWords = (static_cast<size_t>(m_nEndCol - m_nFirstCol) + 63) / 64;
        m_bits.resize(2 * nWords);
#if defined(__x86_64__) && defined(__GNUC__)
        // Each eight pixels' points, when they are eight consecutive points
        // at most (points a pixel apart or more), picked by one shuffle.
        const int nGroups = (m_nEndCol - m_nFirstCol) / 8;
        for (int g = 0; s_bSsse3 && g < nGroups; ++g) {
            const int* const pCol = m_colX.data() + m_nFirstCol + 8 * g;
            if (pCol[7] - pCol[0] > 7) {
                m_groupBase.clear();
                m_groupControl.clear();
                break;
            }
            m_groupBase.push_back(pCol[0]);
            SControl control;
            for (int j = 0; j < 8; ++j) {
                control.bytes[2 * j] = static_cast<std::uint8_t>(2 * (pCol[j] - pCol[0]));
                control.bytes[2 * j + 1] = static_cast<std::uint8_t>(2 * (pCol[j] - pCol[0]) + 1);
            }
            m_groupControl.push_back(control);
        }
#endif
    }

    // Rows with their runs of pPens[0] (black or the plain lines' pen),
    // pPens[1] (white) and, with bGround, the ground's pPens[2] (grey) and
    // pPens[3] (its outline).
    void Draw(CSurface& dc, const HGDIOBJ* pPens, bool bGround) {
        if (!m_bValid) return;
        const CSurface::SClipRows clip = dc.GetClipRows();
        const long long yFirst = std::max<long long>(0, clip.nTop);
        const long long yLast = std::min<long long>(m_nH, clip.nBottom - 1);
        if (yFirst > yLast) return;
        const bool bLines = m_nFirstCol < m_nEndCol;
        if (bLines) m_pKept = KeptBands(*m_pLevel, m_bands);
        const int nWords =
            static_cast<int>((static_cast<size_t>(std::max(0, m_nEndCol - m_nFirstCol)) + 63) / 64);
        for (long long y = yFirst; y <= yLast; ++y) {
            const int nRuns = bGround ? GroundRuns(static_cast<int>(y)) : 0;
            if (nRuns > 0)
                dc.PixelRuns(static_cast<int>(y), m_left.data(), m_right.data(), m_styles.data(), nRuns,
                             pPens);
            if (!bLines) continue;
            const SPixelRow& north = Row(y - 1);
            const SPixelRow& row = Row(y);
            const SPixelRow& south = Row(y + 1);
            LineBits(north, row, south);
            dc.PixelBits(static_cast<int>(y), m_nFirstCol, m_bits.data(), nWords, m_bSolid ? 2 : 1, pPens);
        }
    }

private:
    // The bands of the level's row Y from column m_nFirstX on: kept, or
    // worked out for the last two rows asked for.
    const std::uint16_t* LevelRow(int nY) {
        if (m_pKept) {
            std::uint16_t* const pKeptRow =
                m_pKept->bands.data() + static_cast<size_t>(nY) * static_cast<size_t>(m_pKept->nWidth);
            std::atomic<std::uint8_t>& state = m_pKept->rowState[static_cast<size_t>(nY)];
            if (state.load(std::memory_order_acquire) == SContourBands::kRowMade) return pKeptRow + m_nFirstX;
            std::uint8_t nNone = SContourBands::kRowNone;
            if (state.compare_exchange_strong(nNone, SContourBands::kRowMaking, std::memory_order_acquire)) {
                m_bands.Row(m_pGrid->Row(nY), m_pKept->nWidth, pKeptRow);
                state.store(SContourBands::kRowMade, std::memory_order_release);
                return pKeptRow + m_nFirstX;
            }
            // Another band is making it: the same bands worked out here
            // rather than waiting for it.
        }
        for (SLevelRow& r : m_levelRows)
            if (r.nY == nY) return r.bands.data();
        SLevelRow& r = m_levelRows[m_nNextLevelRow];
        m_nNextLevelRow ^= 1;
        r.nY = nY;
        r.bands.resize(static_cast<size_t>(m_nEndX - m_nFirstX) + 8);
        m_bands.Row(m_pGrid->Row(nY) + m_nFirstX, m_nEndX - m_nFirstX, r.bands.data());
        return r.bands.data();
    }

    // Device row y's bands, worked out once for it and its two neighbours.
    const SPixelRow& Row(long long y) {
        SPixelRow& row = m_rows[static_cast<size_t>(((y % 3) + 3) % 3)];
        if (row.y == y) return row;
        row.y = y;
        const int nY = y >= 0 && y <= m_nH ? m_rowY[static_cast<size_t>(y)] : -1;
        std::int16_t* const pBand = row.band.data() + 1;
        if (nY < 0) {
            std::fill(pBand + m_nFirstCol, pBand + m_nEndCol, kNoBiased);
            return row;
        }
        const std::uint16_t* const pSource = LevelRow(nY) - m_nFirstX;
        const int* const pCol = m_colX.data();
        int x = m_nFirstCol;
#if defined(__x86_64__) && defined(__GNUC__)
        if (!m_groupBase.empty()) {
            const int nGroups = static_cast<int>(m_groupBase.size());
            ShuffleGroups(pSource, m_groupBase.data(), m_groupControl.data(), nGroups, pBand + x);
            x += 8 * nGroups;
        }
#endif
        for (; x < m_nEndCol; ++x)
            pBand[x] = static_cast<std::int16_t>(pSource[pCol[x]] ^ 0x8000);
        return row;
    }

    // The runs of the ground's row y, the pixels of Rectangle(0, 0, nW, nH)
    // with a one-pixel pen, into the first of m_left, m_right, m_styles;
    // returns their count.
    int GroundRuns(int y) {
        if (y >= m_nH || m_nW <= 0) return 0;
        int n = 0;
        const auto add = [&](int l, int r, int nStyle) {
            m_left[static_cast<size_t>(n)] = l;
            m_right[static_cast<size_t>(n)] = r;
            m_styles[static_cast<size_t>(n)] = static_cast<std::uint8_t>(nStyle);
            ++n;
        };
        if (y == 0 || y == m_nH - 1 || m_nW <= 2) {
            add(0, m_nW, 3);
        } else {
            add(0, 1, 3);
            add(1, m_nW - 1, 2);
            add(m_nW - 1, m_nW, 3);
        }
        return n;
    }

    // The line pixels of a row as bits, 64 pixels a word from m_nFirstCol,
    // into m_bits: those of plain lines, or the black ones of "Solid" and
    // after them its white ones. A pixel is on a line where it has a band
    // and a neighbour a lower one.
    void LineBits(const SPixelRow& north, const SPixelRow& row, const SPixelRow& south) {
        const std::int16_t* const pC = row.band.data() + 1 + m_nFirstCol;
        const std::int16_t* const pN = north.band.data() + 1 + m_nFirstCol;
        const std::int16_t* const pS = south.band.data() + 1 + m_nFirstCol;
        const int nCount = m_nEndCol - m_nFirstCol;
        const size_t nWords = (static_cast<size_t>(nCount) + 63) / 64;
        std::uint64_t* const pOn = m_bits.data();
        std::uint64_t* const pWhite = pOn + nWords;
        size_t nWord = 0;
#if defined(__x86_64__) && defined(__GNUC__)
        // The whole words sixteen pixels at a time where the processor can.
        if (s_bAvx2) {
            nWord = static_cast<size_t>(nCount / 64);
            MarkWordsAvx2(pC, pN, pS, static_cast<int>(nWord), m_bSolid, pOn, pWhite);
        }
#endif
        // A word's bits are gathered in registers and stored once.
        for (; nWord < nWords; ++nWord) {
            const int i0 = static_cast<int>(nWord * 64), i1 = std::min(nCount, i0 + 64);
            std::uint64_t nOn = 0, nWhiteOn = 0;
            int i = i0;
#if defined(__SSE2__)
            // Eight pixels at a time. No branch on whether any is on a
            // line: half the groups of a dense mosaic are, and which ones
            // is not foreseeable.
            const __m128i vNo = _mm_set1_epi16(kNoBiased), vZero = _mm_setzero_si128();
            for (; i + 8 <= i1; i += 8) {
                const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pC + i));
                const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pC + i - 1));
                const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pC + i + 1));
                const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pN + i));
                const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pS + i));
                const __m128i bLower =
                    _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi16(c, l), _mm_cmpgt_epi16(c, r)),
                                 _mm_or_si128(_mm_cmpgt_epi16(c, n), _mm_cmpgt_epi16(c, s)));
                const __m128i m = _mm_andnot_si128(_mm_cmpeq_epi16(c, vNo), bLower);
                const auto nMask = static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(m, vZero)));
                nOn |= nMask << (i - i0);
                if (!m_bSolid) continue;
                // A neighbour without a band stands for the pixel.
                const auto orC = [&](__m128i v) {
                    const __m128i bNo = _mm_cmpeq_epi16(v, vNo);
                    return _mm_or_si128(_mm_and_si128(bNo, c), _mm_andnot_si128(bNo, v));
                };
                const __m128i w = orC(l), e = orC(r), no = orC(n), so = orC(s);
                const __m128i bWhite =
                    _mm_or_si128(_mm_andnot_si128(_mm_cmpgt_epi16(no, so), _mm_cmpgt_epi16(e, w)),
                                 _mm_andnot_si128(_mm_cmpgt_epi16(so, no), _mm_cmpgt_epi16(w, e)));
                const auto nWhite =
                    static_cast<std::uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(bWhite, vZero)));
                nWhiteOn |= (nWhite & nMask) << (i - i0);
            }
#endif
            for (; i < i1; ++i) {
                const int c = pC[i];
                if (c == kNoBiased || !(c > pC[i - 1] || c > pC[i + 1] || c > pN[i] || c > pS[i])) continue;
                nOn |= std::uint64_t{1} << (i - i0);
                if (m_bSolid && Style(pN[i], pC[i - 1], c, pC[i + 1], pS[i]))
                    nWhiteOn |= std::uint64_t{1} << (i - i0);
            }
            pOn[nWord] = nOn;
            pWhite[nWord] = nWhiteOn;
        }
        // "Solid": the black ones, then the white ones.
        if (m_bSolid)
            for (size_t w = 0; w < nWords; ++w) {
                const std::uint64_t nWhite = pWhite[w];
                pWhite[w] = pOn[w] & nWhite;
                pOn[w] &= ~nWhite;
            }
    }

    // "Solid": 1 (white) where the line through a pixel of band c rises to
    // the right, 0 (black) where it falls, from the bands of its neighbours
    // north, west, east and south (the vector loop above does the same). The
    // line runs across the slope, so it rises to the right where the bands
    // grow eastward and not northward, or westward and not southward. A
    // neighbour without a band stands for the pixel.
    static int Style(int n, int w, int c, int e, int s) {
        const auto orC = [c](int v) { return v != kNoBiased ? v : c; };
        n = orC(n), w = orC(w), e = orC(e), s = orC(s);
        return (e > w && !(n > s)) || (w > e && !(s > n));
    }

    struct SLevelRow {
        int nY = -1;
        std::vector<std::uint16_t> bands;
    };

    const bool m_bSolid;
    SBands m_bands{};
    bool m_bValid = false;
    int m_nW = 0, m_nH = 0;
    const CTeskDoc* m_pLevel = nullptr;
    const ElevationGrid* m_pGrid = nullptr;
    std::shared_ptr<SContourBands> m_pKept;
    std::vector<int> m_colX, m_rowY;    // the nearest point of a column and a row, -1 for none
    int m_nFirstCol = 0, m_nEndCol = 0; // the pixel columns with a point
    int m_nFirstX = 0, m_nEndX = 0;     // and their points
    // The pixels' points eight by eight from m_nFirstCol (ShuffleGroups);
    // empty where the points are not picked so.
    std::vector<int> m_groupBase;
    std::vector<SControl> m_groupControl;
    SLevelRow m_levelRows[2];
    int m_nNextLevelRow = 0;
    SPixelRow m_rows[3];
    std::vector<std::uint64_t> m_bits; // a row's line pixels, and its white ones after them
    std::vector<int> m_left, m_right;
    std::vector<std::uint8_t> m_styles;
};

#if defined(__x86_64__) && defined(__GNUC__)
// The 16-bit masks of sixteen pixels as sixteen bits.
[[gnu::target("avx2")]] inline std::uint64_t Bits16(__m256i m) {
    return static_cast<std::uint64_t>(static_cast<unsigned>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm256_castsi256_si128(m), _mm256_extracti128_si256(m, 1)))));
}

// v, or c where v has no band.
[[gnu::target("avx2")]] inline __m256i OrC(__m256i v, __m256i c, __m256i vNo) {
    return _mm256_blendv_epi8(v, c, _mm256_cmpeq_epi16(v, vNo));
}

[[gnu::target("avx2")]] void MarkWordsAvx2(const std::int16_t* pC, const std::int16_t* pN,
                                           const std::int16_t* pS, int nWords, bool bSolid,
                                           std::uint64_t* pOn, std::uint64_t* pWhite) {
    const __m256i vNo = _mm256_set1_epi16(kNoBiased);
    for (int w = 0; w < nWords; ++w) {
        std::uint64_t nOn = 0, nWhiteOn = 0;
        for (int k = 0; k < 64; k += 16) {
            const int i = 64 * w + k;
            const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pC + i));
            const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pC + i - 1));
            const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pC + i + 1));
            const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pN + i));
            const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pS + i));
            const __m256i bLower =
                _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi16(c, l), _mm256_cmpgt_epi16(c, r)),
                                _mm256_or_si256(_mm256_cmpgt_epi16(c, n), _mm256_cmpgt_epi16(c, s)));
            const std::uint64_t nMask = Bits16(_mm256_andnot_si256(_mm256_cmpeq_epi16(c, vNo), bLower));
            nOn |= nMask << k;
            if (!bSolid) continue;
            const __m256i we = OrC(l, c, vNo), e = OrC(r, c, vNo), no = OrC(n, c, vNo), so = OrC(s, c, vNo);
            const __m256i bWhite =
                _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpgt_epi16(no, so), _mm256_cmpgt_epi16(e, we)),
                                _mm256_andnot_si256(_mm256_cmpgt_epi16(so, no), _mm256_cmpgt_epi16(we, e)));
            nWhiteOn |= (Bits16(bWhite) & nMask) << k;
        }
        pOn[w] = nOn;
        pWhite[w] = nWhiteOn;
    }
}
#endif

} // namespace

bool UseContourPixels(const CDrawContext& ctx) {
    const double s = ctx.viewport.dScale;
    if (ctx.doc.m_gridLevels.empty() || !(s > 0.0 && s < 1.0)) return false;
    // A map area of more pixels a side than any window or page holds (a
    // hand-made extent far past the grid) keeps the segments, whose work
    // is bounded by the grid.
    constexpr double kMaxSide = 65536.0;
    const ShownExtent& e = ctx.extent;
    return static_cast<double>(static_cast<long long>(e.x1) - e.x0) * s <= kMaxSide &&
           static_cast<double>(static_cast<long long>(e.y1) - e.y0) * s <= kMaxSide;
}

void DrawContourPixels(CSurface& dc, const CDrawContext& ctx, const SContourLevels& levels, bool bSolid,
                       HGDIOBJ hPen0, HGDIOBJ hPen1, HGDIOBJ hOutline) {
    if (levels.n <= 0) return;
    CContourPixels pixels(ctx, levels, bSolid);
    if (!bSolid) {
        const HGDIOBJ pens[2] = {hPen0, hPen1};
        pixels.Draw(dc, pens, false);
        dc.SelectObject(hPen0);
        return;
    }
    const HGDIOBJ hGrey = dc.CreatePen(PS_SOLID, 0, RGB(128, 128, 128));
    const HGDIOBJ pens[4] = {hPen0, hPen1, hGrey, hOutline};
    pixels.Draw(dc, pens, true);
    dc.SelectObject(hPen0);
    dc.DeleteObject(hGrey);
}
