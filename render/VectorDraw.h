// Drawing the lines and labels of both vector sheet kinds: the saturating
// map-to-device conversion, one mapped polyline, the label font.
#pragma once

#include "BoundarySheet.h"
#include "FontCache.h"
#include "Mosaic.h"
#include "Renderers.h"
#include "Surface.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>
#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace VectorSheet {

// Device coordinates are kept within +-2^30. After deep zooms a point far off
// the map area can map billions of units away; converting that double to an
// int would be undefined. Anything beyond the limit is clipped away by the
// map area anyway, and the limit leaves room for a backend's own arithmetic.
inline constexpr int DEVICE_COORD_LIMIT = 1 << 30;

// trunc(nDiff * dScale) toward zero, saturated to the limit; NaN gives 0.
inline int ToDevice(long long nDiff, double dScale) {
    const double d = static_cast<double>(nDiff) * dScale;
    if (d >= -DEVICE_COORD_LIMIT && d <= DEVICE_COORD_LIMIT) return static_cast<int>(d);
    if (d > 0) return DEVICE_COORD_LIMIT;
    if (d < 0) return -DEVICE_COORD_LIMIT;
    return 0;
}

// Draws a line of either sheet kind as a move-to to its first point and a
// line-to through every other, each mapped to the device: (x - x0) * s from
// the left edge, (y1 - y) * s from the top. The points are decoded into a
// small stack buffer a batch at a time (a whole number of coordinate lines
// of both kinds), so a line of any length needs no allocation.
//
// With bSkipRepeats a point that lands on the device point before it is left
// out: such a line-to draws nothing (its end pixel is left out), so the
// pixels stay the same while a sheet drawn small makes far fewer calls.
template <typename TLine>
void DrawMappedLine(CSurface& dc, const TLine& line, int nX0, int nY1, double dScale,
                    bool bSkipRepeats = false) {
    constexpr int POINT_BATCH = 42 * 16;
    POINT pts[POINT_BATCH];
    int nFirst = 0;
    int nLastX = 0, nLastY = 0;
    while (const int nGot = line.DecodePoints(nFirst, pts, POINT_BATCH)) {
        for (int j = 0; j < nGot; ++j) {
            const int dx = ToDevice(static_cast<long long>(pts[j].x) - nX0, dScale);
            const int dy = ToDevice(static_cast<long long>(nY1) - pts[j].y, dScale);
            if (nFirst + j == 0) {
                dc.MoveTo(dx, dy);
            } else {
                if (bSkipRepeats && dx == nLastX && dy == nLastY) continue;
                dc.LineTo(dx, dy);
            }
            nLastX = dx, nLastY = dy;
        }
        nFirst += nGot;
    }
}

// The labels of both sheet kinds ask for MS Mincho (UTF-8); the backends map
// it to an installed mincho face.
inline constexpr const char* LABEL_FACE = "\xEF\xBC\xAD\xEF\xBC\xB3 \xE6\x98\x8E\xE6\x9C\x9D"; // "ＭＳ 明朝"
inline constexpr int LABEL_HEIGHT_SCREEN = 12;
inline constexpr int LABEL_HEIGHT_PRINTING = 48;

// The coarsest of a part's line levels whose cells are below one device
// pixel, or null where the sheet is drawn large enough to need every point.
inline const SLineLevel* LineLevelFor(const SMosaicPart* pPart, double dScale) {
    if (!pPart || !(dScale > 0)) return nullptr;
    const SLineLevel* pBest = nullptr;
    for (const SLineLevel& level : pPart->lineLevels)
        if (static_cast<double>(level.nCell) * dScale < 1.0) pBest = &level;
    return pBest;
}

// A sheet of a mosaic as the view shows it: its part and the shown extent
// in its own map units.
struct SPartView {
    const SMosaicPart* pPart;
    ShownExtent sub;
};

} // namespace VectorSheet

// The labels of a mosaic's sheets drawn from their levels at one scale and
// text height, for CLabelThinning: each with its ink box and the labels
// before it that can take its room in some view at that scale. A label's
// device position is its map position less the view's origin, scaled and
// cut toward zero, so the difference of two labels' positions lies within
// two pixels of the difference of their scaled map positions, whatever the
// view's origin. Two labels whose ink boxes stay apart by more than that at
// their scaled map positions never meet in a view at this scale; only the
// others (a label's neighbours) need the view itself. One room serves every
// pan, repaint and band at the scale.
struct SLabelRoom {
    double dScale = 0;
    int nTextHeight = 0;
    struct SLabel {
        int nLabel;                                   // in its sheet's level
        int nInkLeft, nInkTop, nInkRight, nInkBottom; // as STextImage's
    };
    // The labels with ink, the sheets in name order, each sheet's in its
    // file order; those of the mosaic's part p are
    // [partFirst[p], partFirst[p + 1]).
    std::vector<SLabel> labels;
    std::vector<int> partFirst;
    // The neighbours of label i, all before it:
    // near[nearFirst[i]] .. near[nearFirst[i + 1] - 1].
    std::vector<int> nearFirst;
    std::vector<int> near;
    // False where the labels pile up so that their neighbours would take
    // far more memory than the labels (a scale that puts every sheet on a
    // few pixels): such views place every label afresh.
    bool bUsable = true;
};

namespace VectorSheet {

// The room of the mosaic's labels at the scale and text height, made on
// first use and kept with the mosaic (CMosaic::m_labelRooms) for the paints
// that follow, on any thread. Null where no sheet is drawn from a level.
std::shared_ptr<const SLabelRoom> LabelRoomOf(const CMosaic& mosaic, double dScale, int nTextHeight);

// The labels a mosaic of several sheets drawn small leaves out, as map
// viewers thin labels: a sheet's names already crowd a window it fills, and
// sixteen sheets in that window would pile them on one another. Where a
// sheet is drawn from a level (drawn small), its labels are placed one by one
// in the order they are drawn (the sheets in name order, each sheet's labels
// in its file order), and a label is left out when the box of its ink (every
// pixel its glyphs hold, at the label font) shares a pixel with the box of a
// label placed before it: the label drawn first wins. A label of a layer
// that is off, or without ink, takes no room.
//
// It is decided from the document and the view alone (the shown extent, the
// scale, the text height), never from what has been drawn, so every band of
// a paint and every part of the window being drawn sees the same labels.
// The labels of a sheet drawn large enough for all its points are all drawn,
// and so are those of a sheet drawn alone.
class CLabelThinning {
public:
    // fLabelOn(code): whether a label of that code is drawn at all; the
    // text's top lies nLabelDy below its anchor. The parts are those of the
    // mosaic shown in the extent e, in the mosaic's order. Decides from the
    // mosaic's room at the scale (SLabelRoom): each label is tested against
    // its neighbours only, in the view's own positions, so the labels left
    // out are exactly those PlaceEach leaves out.
    template <typename FLabelOn>
    void Place(const CMosaic& mosaic, const std::vector<SPartView>& parts, const ShownExtent& e,
               double dScale, int nTextHeight, int nLabelDy, FLabelOn fLabelOn) {
        const std::shared_ptr<const SLabelRoom> pRoom = LabelRoomOf(mosaic, dScale, nTextHeight);
        if (!pRoom || !pRoom->bUsable) {
            PlaceEach(parts, dScale, nTextHeight, nLabelDy, fLabelOn);
            return;
        }
        const SLabelRoom& room = *pRoom;
        m_keep.assign(parts.size(), {});
        // The box of each label of the room in this view; nPart -1 for one
        // not placed (its sheet not shown, its layer off) or left out.
        struct SBox {
            long long l = 0, t = 0, r = 0, b = 0;
            int nPart = -1;
        };
        std::vector<SBox> boxes(room.labels.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            const SMosaicPart* pPart = parts[i].pPart;
            const SLineLevel* pLevel = LineLevelFor(pPart, dScale);
            if (!pLevel) continue;
            m_keep[i].assign(pLevel->labels.size(), 1);
            const ShownExtent& sub = parts[i].sub;
            // The slack holds for positions from one origin, unsaturated:
            // a part whose shifted extent was cut to int, or a label beyond
            // the device limit, is placed afresh with all the others.
            if (sub.x0 + static_cast<long long>(pPart->nOffsetX) != e.x0 ||
                sub.y1 + static_cast<long long>(pPart->nOffsetY) != e.y1) {
                PlaceEach(parts, dScale, nTextHeight, nLabelDy, fLabelOn);
                return;
            }
            const size_t nPart = static_cast<size_t>(pPart - mosaic.m_parts.data());
            for (int g = room.partFirst[nPart]; g < room.partFirst[nPart + 1]; ++g) {
                const SLabelRoom::SLabel& r = room.labels[static_cast<size_t>(g)];
                const SLineLevel::SLabel& label = pLevel->labels[static_cast<size_t>(r.nLabel)];
                if (!fLabelOn(label.nCode)) continue;
                const long long nDx = static_cast<long long>(label.pt.x) - sub.x0;
                const long long nDy = static_cast<long long>(sub.y1) - label.pt.y;
                if (!(std::abs(static_cast<double>(nDx) * dScale) <= DEVICE_COORD_LIMIT &&
                      std::abs(static_cast<double>(nDy) * dScale) <= DEVICE_COORD_LIMIT)) {
                    PlaceEach(parts, dScale, nTextHeight, nLabelDy, fLabelOn);
                    return;
                }
                const long long x = ToDevice(nDx, dScale), y = ToDevice(nDy, dScale) + nLabelDy;
                boxes[static_cast<size_t>(g)] = {x + r.nInkLeft, y + r.nInkTop, x + r.nInkRight,
                                                 y + r.nInkBottom, static_cast<int>(i)};
            }
        }
        for (size_t g = 0; g < boxes.size(); ++g) {
            SBox& a = boxes[g];
            if (a.nPart < 0) continue;
            for (int j = room.nearFirst[g]; j < room.nearFirst[g + 1]; ++j) {
                const SBox& b = boxes[static_cast<size_t>(room.near[static_cast<size_t>(j)])];
                if (b.nPart >= 0 && a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b) {
                    m_keep[static_cast<size_t>(a.nPart)][static_cast<size_t>(room.labels[g].nLabel)] = 0;
                    a.nPart = -1;
                    break;
                }
            }
        }
    }
    // The same decision made afresh, every label's ink looked up and
    // tested against the boxes placed before it.
    template <typename FLabelOn>
    void PlaceEach(const std::vector<SPartView>& parts, double dScale, int nTextHeight, int nLabelDy,
                   FLabelOn fLabelOn) {
        m_keep.assign(parts.size(), {});
        struct SBox {
            int nPart, nLabel;
            long long l, t, r, b;
        };
        std::vector<SBox> boxes;
        long long nMinX = 0, nMinY = 0, nMaxX = 0, nMaxY = 0;
        for (size_t i = 0; i < parts.size(); ++i) {
            const SLineLevel* pLevel = LineLevelFor(parts[i].pPart, dScale);
            if (!pLevel) continue;
            m_keep[i].assign(pLevel->labels.size(), 1);
            const ShownExtent& sub = parts[i].sub;
            for (size_t k = 0; k < pLevel->labels.size(); ++k) {
                const SLineLevel::SLabel& label = pLevel->labels[k];
                if (!fLabelOn(label.nCode)) continue;
                const STextImage* pImage = GetTextImage(LABEL_FACE, nTextHeight, label.pText, label.nBytes);
                if (!pImage || pImage->nInkLeft >= pImage->nInkRight) continue;
                const long long x = ToDevice(static_cast<long long>(label.pt.x) - sub.x0, dScale);
                const long long y = ToDevice(static_cast<long long>(sub.y1) - label.pt.y, dScale) + nLabelDy;
                const SBox box{static_cast<int>(i), static_cast<int>(k),   x + pImage->nInkLeft,
                               y + pImage->nInkTop, x + pImage->nInkRight, y + pImage->nInkBottom};
                if (boxes.empty()) nMinX = box.l, nMinY = box.t, nMaxX = box.r, nMaxY = box.b;
                nMinX = std::min(nMinX, box.l), nMinY = std::min(nMinY, box.t);
                nMaxX = std::max(nMaxX, box.r), nMaxY = std::max(nMaxY, box.b);
                boxes.push_back(box);
            }
        }
        if (boxes.size() < 2) return;
        // The boxes placed so far, listed in every cell of a coarse grid they
        // meet: a new box is tested against those in its own cells only. At
        // most 128 x 128 cells, however far apart the labels lie.
        const long long nCellW = std::max(64LL, (nMaxX - nMinX) / 128 + 1);
        const long long nCellH = std::max(32LL, (nMaxY - nMinY) / 128 + 1);
        const long long nCols = (nMaxX - nMinX) / nCellW + 1, nRows = (nMaxY - nMinY) / nCellH + 1;
        std::vector<int> head(static_cast<size_t>(nCols * nRows), -1);
        struct SNode {
            int nBox, nNext;
        };
        std::vector<SNode> nodes;
        for (size_t n = 0; n < boxes.size(); ++n) {
            const SBox& a = boxes[n];
            const long long cx0 = (a.l - nMinX) / nCellW, cx1 = (a.r - 1 - nMinX) / nCellW;
            const long long cy0 = (a.t - nMinY) / nCellH, cy1 = (a.b - 1 - nMinY) / nCellH;
            bool bFree = true;
            for (long long cy = cy0; bFree && cy <= cy1; ++cy)
                for (long long cx = cx0; bFree && cx <= cx1; ++cx)
                    for (int j = head[static_cast<size_t>(cy * nCols + cx)]; j >= 0; j = nodes[j].nNext) {
                        const SBox& b = boxes[static_cast<size_t>(nodes[j].nBox)];
                        if (a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b) {
                            bFree = false;
                            break;
                        }
                    }
            if (!bFree) {
                m_keep[static_cast<size_t>(a.nPart)][static_cast<size_t>(a.nLabel)] = 0;
                continue;
            }
            for (long long cy = cy0; cy <= cy1; ++cy)
                for (long long cx = cx0; cx <= cx1; ++cx) {
                    int& nHead = head[static_cast<size_t>(cy * nCols + cx)];
                    nodes.push_back({static_cast<int>(n), nHead});
                    nHead = static_cast<int>(nodes.size()) - 1;
                }
        }
    }
    // Which labels of the part's level are drawn (1) or left out (0); null
    // when every label of the part is drawn.
    const std::vector<char>* KeepOf(size_t nPart) const {
        return nPart < m_keep.size() && !m_keep[nPart].empty() ? &m_keep[nPart] : nullptr;
    }

private:
    std::vector<std::vector<char>> m_keep;
};

// The sheets of the mosaic shown in the extent e at the scale, in name
// order, each with the extent in its own map units; with bLabels a margin of
// 512 pixels keeps those whose labels may reach into the extent.
inline std::vector<SPartView> ShownParts(const CMosaic& mosaic, const ShownExtent& e, double dScale,
                                         bool bLabels) {
    const long long nMargin =
        bLabels && dScale > 0 ? static_cast<long long>(std::min(1e9, 512.0 / dScale)) : 0;
    std::vector<SPartView> parts;
    for (const SMosaicPart& part : mosaic.m_parts) {
        const long long x0 = part.nOffsetX, y0 = part.nOffsetY;
        // A neighbour that only touches the shown part on its edge has
        // nothing to show in it: lines on the shared edge are the shown
        // sheet's own as well.
        if (x0 + part.nExtentX + nMargin <= e.x0 || x0 - nMargin >= e.x1 ||
            y0 + part.nExtentY + nMargin <= e.y0 || y0 - nMargin >= e.y1)
            continue;
        const auto shift = [](long long v) {
            return static_cast<int>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
        };
        parts.push_back({&part, {shift(e.x0 - x0), shift(e.y0 - y0), shift(e.x1 - x0), shift(e.y1 - y0)}});
    }
    return parts;
}

// Draws every sheet of a vector mosaic with fOne(dc, ctx, bSkipRepeats,
// pPart, pKeep), in name order, each in its own map units: the shown extent
// moved by the sheet's offset, so each sheet is drawn by exactly the rules it
// is drawn by alone. Sheets outside the shown extent are passed over; with
// bLabels a margin of 512 pixels leaves room for labels that reach beyond
// their sheet (lines never do: the sheets cut them at their edges), and the
// labels of sheets drawn small are thinned (CLabelThinning; pKeep, null to
// draw them all) when there are several sheets.
template <typename FOne, typename FLabelOn>
void DrawMosaicParts(CSurface& dc, const CDrawContext& ctx, const CMosaic& mosaic, bool bLabels, int nLabelDy,
                     FLabelOn fLabelOn, FOne fOne) {
    const ShownExtent& e = ctx.extent;
    const double dScale = ctx.viewport.dScale;
    const std::vector<SPartView> parts = ShownParts(mosaic, e, dScale, bLabels);
    CLabelThinning thinning;
    if (bLabels && mosaic.m_parts.size() > 1)
        thinning.Place(mosaic, parts, e, dScale,
                       dc.IsPrinting() ? LABEL_HEIGHT_PRINTING : LABEL_HEIGHT_SCREEN, nLabelDy, fLabelOn);
    for (size_t i = 0; i < parts.size(); ++i)
        fOne(dc, CDrawContext{*parts[i].pPart->pDoc, ctx.settings, parts[i].sub, ctx.viewport}, true,
             parts[i].pPart, thinning.KeepOf(i));
}

// A point's two coordinates as one 64-bit value: equal exactly when the
// points are.
inline std::uint64_t PointBits(POINT pt) {
    static_assert(sizeof(POINT) == sizeof(std::uint64_t));
    std::uint64_t n;
    std::memcpy(&n, &pt, sizeof n);
    return n;
}

// ToDevice of both coordinates of a point of a level, without branches:
// the scale is finite there (a level is only chosen for cells below a
// pixel), so no product is NaN and clamping first saturates exactly as
// ToDevice does. A difference of two ints is exact in a double, and
// (y - y1) * -s is (y1 - y) * s exactly, so both lanes of one vector give
// ToDevice's numbers.
class CLevelMapping {
public:
    CLevelMapping(int nX0, int nY1, double dScale) : m_nX0(nX0), m_nY1(nY1), m_dScale(dScale) {}
#if defined(__SSE2__) && defined(__x86_64__)
    POINT operator()(POINT pt) const {
        __m128i v;
        std::memcpy(&v, &pt, sizeof pt); // the upper half is never read
        __m128d d = _mm_mul_pd(_mm_sub_pd(_mm_cvtepi32_pd(v), m_vOrigin), m_vScale);
        d = _mm_min_pd(_mm_max_pd(d, m_vLow), m_vHigh);
        const std::int64_t n = _mm_cvtsi128_si64(_mm_cvttpd_epi32(d));
        POINT out;
        std::memcpy(&out, &n, sizeof out);
        return out;
    }
#else
    POINT operator()(POINT pt) const {
        return {Map(static_cast<long long>(pt.x) - m_nX0), Map(static_cast<long long>(m_nY1) - pt.y)};
    }
#endif

private:
    int Map(long long nDiff) const {
        constexpr double LIMIT = DEVICE_COORD_LIMIT;
        return static_cast<int>(std::clamp(static_cast<double>(nDiff) * m_dScale, -LIMIT, LIMIT));
    }
    int m_nX0, m_nY1;
    double m_dScale;
#if defined(__SSE2__) && defined(__x86_64__)
    __m128d m_vOrigin = _mm_set_pd(m_nY1, m_nX0); // lanes (x, y)
    __m128d m_vScale = _mm_set_pd(-m_dScale, m_dScale);
    __m128d m_vLow = _mm_set1_pd(-DEVICE_COORD_LIMIT), m_vHigh = _mm_set1_pd(DEVICE_COORD_LIMIT);
#endif
};

struct SEveryLabel {
    bool operator()(const SLineLevel::SLabel&) const { return true; }
};

// Draws the lines of a level that are on in the view's flags, in their
// layers' colours, and with bLabels its labels by fLabel(label) between
// them where the sheet has them, those for which fDrawn(label) holds. A pen
// is made whenever the colour changes; points that land on the device point
// before them are left out. The lines of one pen go to the surface in
// batches of polylines: the same pixels as a move-to and line-tos per line,
// without a call per segment; a label drawn ends a batch, one left out (its
// layer off, thinned) does not.
template <int N, typename FLabel, typename FDrawn = SEveryLabel>
void DrawLineLevel(CSurface& dc, const CDrawContext& ctx, const SLineLevel& level,
                   const SLayerInfo (&table)[N], const int (&flags)[N], bool bLabels, FLabel fLabel,
                   FDrawn fDrawn = {}) {
    const CLevelMapping map(ctx.extent.x0, ctx.extent.y1, ctx.viewport.dScale);
    constexpr int BATCH = 2048;
    POINT pts[BATCH];
    int counts[BATCH / 2]; // every part has two points or more
    int nPoints = 0, nParts = 0;
    const auto flush = [&] {
        if (nParts) dc.PolyPolyline(pts, counts, nParts);
        nPoints = nParts = 0;
    };
    HGDIOBJ hPen = 0, hOldPen = 0;
    COLORREF crPen = 0;
    int nLastCode = 0, nLayer = -1;
    bool bLastCode = false;
    size_t nLabel = 0;
    const auto labelsBefore = [&](size_t nLine) {
        for (; nLabel < level.labels.size() && static_cast<size_t>(level.labels[nLabel].nBeforeLine) <= nLine;
             ++nLabel) {
            const SLineLevel::SLabel& label = level.labels[nLabel];
            if (!fDrawn(label)) continue;
            flush();
            fLabel(label);
        }
    };
    for (size_t nLine = 0; nLine < level.lines.size(); ++nLine) {
        const SLineLevel::SLine& line = level.lines[nLine];
        if (bLabels) labelsBefore(nLine);
        // Runs of lines share their code.
        if (!bLastCode || line.nCode != nLastCode) {
            nLayer = LayerOfCode(table, ELayerKind::Line, line.nCode);
            nLastCode = line.nCode, bLastCode = true;
        }
        if (nLayer < 0 || !flags[nLayer]) continue;
        const COLORREF cr = table[nLayer].cr;
        if (!hPen || cr != crPen) {
            flush();
            const HGDIOBJ hNew = dc.CreatePen(PS_SOLID, 0, cr);
            const HGDIOBJ hPrev = dc.SelectObject(hNew);
            if (hPen)
                dc.DeleteObject(hPen);
            else
                hOldPen = hPrev;
            hPen = hNew, crPen = cr;
        }
        const POINT* p = level.points.data() + line.nFirst;
        POINT last = map(p[0]);
        if (nPoints > BATCH - 2) flush();
        int nStart = nPoints;
        pts[nPoints++] = last;
        if (line.bFirstPixel) {
            // One step from the first point toward the second draws just
            // the first pixel.
            const POINT b = map(p[1]);
            if (b.x == last.x && b.y == last.y) {
                nPoints = nStart;
                continue;
            }
            pts[nPoints++] = {last.x + (b.x > last.x) - (b.x < last.x),
                              last.y + (b.y > last.y) - (b.y < last.y)};
            counts[nParts++] = 2;
            continue;
        }
        // In locals: the stores into pts could otherwise alias the line's
        // count and make every point reload it.
        const int nCount = line.nCount;
        for (int k = 1; k < nCount;) {
            if (nPoints == BATCH) {
                // The part goes on from its last point in the next batch.
                if (nPoints - nStart >= 2) counts[nParts++] = nPoints - nStart;
                flush();
                pts[nPoints++] = last;
                nStart = 0;
            }
            // Each point keeps at most one more, so up to kEnd the batch
            // cannot fill and need not be looked at point by point.
            const int kEnd = std::min(nCount, k + (BATCH - nPoints));
            for (; k < kEnd; ++k) {
                // Written always, kept only when it moved: no branch to
                // guess; both coordinates compared at once.
                const POINT pt = map(p[k]);
                pts[nPoints] = pt;
                nPoints += PointBits(pt) != PointBits(last);
                last = pt;
            }
        }
        // A line on one device point draws nothing.
        if (nPoints - nStart >= 2)
            counts[nParts++] = nPoints - nStart;
        else
            nPoints = nStart;
    }
    flush();
    if (bLabels) labelsBefore(level.lines.size());
    if (hPen) {
        dc.SelectObject(hOldPen);
        dc.DeleteObject(hPen);
    }
}

template <int N>
void DrawLineLevel(CSurface& dc, const CDrawContext& ctx, const SLineLevel& level,
                   const SLayerInfo (&table)[N], const int (&flags)[N]) {
    DrawLineLevel(dc, ctx, level, table, flags, false, [](const SLineLevel::SLabel&) {});
}

} // namespace VectorSheet
