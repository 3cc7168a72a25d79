#include "BandedPaint.h"

#include "FontCache.h"
#include "FrameShare.h"
#include "ThreadPool.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>

#include <time.h>

namespace {

std::int32_t ToRow(long long y) {
    return static_cast<std::int32_t>(std::clamp<long long>(y, std::numeric_limits<std::int32_t>::min(),
                                                           std::numeric_limits<std::int32_t>::max()));
}

void CopyCaps(const CSurface& from, CSurface& to) {
    to.SetDeviceCaps(from.IsPrinting(), from.GetDeviceCaps(HORZSIZE), from.GetDeviceCaps(VERTSIZE),
                     from.GetDeviceCaps(LOGPIXELSX), from.GetDeviceCaps(LOGPIXELSY));
}

// The objects of a replay on the target: the values the list asks for become
// objects of the target, made when selected and deleted when replaced. The
// values of a new surface's own objects select those, so a balanced paint
// leaves the target balanced.
class CReplayObjects {
public:
    explicit CReplayObjects(CSurface& dc) : m_dc(dc) {}

    void Pen(COLORREF cr, int nWidth) {
        if (cr == RGB(0, 0, 0) && nWidth == 1) {
            Select(m_pen, 0, false);
        } else {
            Select(m_pen, m_dc.CreatePen(PS_SOLID, nWidth, cr), true);
        }
    }
    void Brush(COLORREF cr, bool bHollow) {
        if (bHollow) {
            Select(m_brush, m_dc.GetStockObject(NULL_BRUSH), false);
        } else if (cr == RGB(255, 255, 255)) {
            Select(m_brush, 0, false);
        } else {
            Select(m_brush, m_dc.CreateSolidBrush(cr), true);
        }
    }
    void Font(int nHeight, const std::string& strFace) {
        if (nHeight == 16 && strFace == "System") {
            Select(m_font, 0, false);
        } else {
            Select(m_font, m_dc.CreateFont(nHeight, strFace.c_str()), true);
        }
    }

private:
    struct SSlot {
        HGDIOBJ hDefault = 0;  // the surface's own, known once replaced
        HGDIOBJ hSelected = 0; // 0 while the surface's own is selected
        bool bOwned = false;
    };
    // h 0 selects the surface's own object back.
    void Select(SSlot& slot, HGDIOBJ h, bool bOwned) {
        if (h == 0) {
            if (slot.hSelected == 0) return;
            h = slot.hDefault;
        }
        const HGDIOBJ hOld = m_dc.SelectObject(h);
        if (slot.hSelected == 0) {
            slot.hDefault = hOld;
        } else if (slot.bOwned) {
            m_dc.DeleteObject(slot.hSelected);
        }
        slot.hSelected = h == slot.hDefault ? 0 : h;
        slot.bOwned = bOwned;
    }

    CSurface& m_dc;
    SSlot m_pen, m_brush, m_font;
};

} // namespace

// What a replay has made on its surface so far, carried from list to list.
class CReplayState {
public:
    explicit CReplayState(CSurface& dc) : objects(dc) {}
    CReplayObjects objects;
};

// ---------------------------------------------------------------------------
// The list

void CDisplayList::Clear() {
    m_ops.clear();
    m_index.clear();
    m_blocks.clear();
    m_styles.clear();
    m_points.clear();
    m_text.clear();
    m_faces.clear();
    m_nFigures = 0;
    m_final = {0, 1, RGB(255, 255, 255), false};
    m_ptFinal = {0, 0};
}

bool CDisplayList::DrawBand(CRasterSurface& dc, int nRowFirst, int nRowEnd, const std::atomic<bool>* pCancel,
                            CReplayState* pState) const {
    CReplayState local(dc);
    CReplayObjects& objects = (pState ? *pState : local).objects;
    std::int32_t nStyle = -1;
    auto style = [&](std::int32_t n) {
        if (n == nStyle) return;
        nStyle = n;
        const SStyle& s = m_styles[static_cast<size_t>(n)];
        dc.SetFigureStyle(s.crPen, s.nPenWidth, s.crBrush, s.bHollow);
    };
    const size_t nEntries = m_index.size();
    for (size_t nBlock = 0; nBlock < m_blocks.size(); ++nBlock) {
        if (pCancel && nBlock % 8 == 0 && pCancel->load(std::memory_order_relaxed)) return false;
        const SBlock& block = m_blocks[nBlock];
        if (!block.bState && (block.yLast < nRowFirst || block.yFirst >= nRowEnd)) continue;
        const size_t nEnd = std::min(nEntries, (nBlock + 1) * kBlock);
        for (size_t nEntry = nBlock * kBlock; nEntry < nEnd; ++nEntry) {
            const SEntry& e = m_index[nEntry];
            if (e.yLast < nRowFirst || e.yFirst >= nRowEnd) continue;
            const std::int32_t* p = m_ops.data() + e.nOffset;
            switch (p[0]) {
            case OP_CLIP:
                dc.IntersectClipRect(p[1], p[2], p[3], p[4]);
                break;
            case OP_CLIP_NULL:
                dc.SelectClipRgnNull();
                break;
            case OP_ORIGIN:
                dc.SetViewportOrg(p[1], p[2]);
                break;
            case OP_TEXT_COLOR:
                dc.SetTextColor(static_cast<COLORREF>(p[1]));
                break;
            case OP_BK_MODE:
                dc.SetBkMode(p[1]);
                break;
            case OP_ROP:
                dc.SetROP2(p[1]);
                break;
            case OP_FONT:
                objects.Font(p[1], m_faces[static_cast<size_t>(p[2])]);
                break;
            case OP_FILL:
                dc.FillSolidRect(p[1], p[2], p[3], p[4], static_cast<COLORREF>(p[5]));
                break;
            case OP_LINE:
                style(p[1]);
                dc.MoveTo(p[2], p[3]);
                dc.LineTo(p[4], p[5]);
                break;
            case OP_POLYLINE:
                style(p[1]);
                dc.Polyline(m_points.data() + p[2], p[3]);
                break;
            case OP_POLYPOLYLINE:
                style(p[1]);
                dc.PolyPolyline(m_points.data() + p[2], p + 4, p[3]);
                break;
            case OP_SEGMENTS:
                style(p[1]);
                dc.LineSegments(m_points.data() + p[2], p[3]);
                break;
            case OP_POLYGON:
                style(p[1]);
                dc.Polygon(m_points.data() + p[2], p[3]);
                break;
            case OP_RECTANGLE:
                style(p[1]);
                dc.Rectangle(p[2], p[3], p[4], p[5]);
                break;
            case OP_TEXT:
                dc.TextOut(p[1], p[2], m_text.data() + p[3], p[4]);
                break;
            default:
                break;
            }
        }
    }
    return true;
}

void CDisplayList::AddEntry(std::int32_t nOffset, std::int32_t yFirst, std::int32_t yLast, bool bState) {
    if (m_index.size() % kBlock == 0) {
        m_blocks.push_back({yFirst, yLast, bState});
    } else {
        SBlock& b = m_blocks.back();
        b.yFirst = std::min(b.yFirst, yFirst);
        b.yLast = std::max(b.yLast, yLast);
        b.bState = b.bState || bState;
    }
    m_index.push_back({nOffset, yFirst, yLast});
}

void CDisplayList::ApplyFinalState(CSurface& dc) const {
    CReplayState state(dc);
    ApplyStateCalls(dc, state);
    ApplyEndState(dc, state);
}

void CDisplayList::ApplyStateCalls(CSurface& dc, CReplayState& state) const {
    for (const SEntry& e : m_index) {
        const std::int32_t* p = m_ops.data() + e.nOffset;
        switch (p[0]) {
        case OP_CLIP:
            dc.IntersectClipRect(p[1], p[2], p[3], p[4]);
            break;
        case OP_CLIP_NULL:
            dc.SelectClipRgnNull();
            break;
        case OP_ORIGIN:
            dc.SetViewportOrg(p[1], p[2]);
            break;
        case OP_TEXT_COLOR:
            dc.SetTextColor(static_cast<COLORREF>(p[1]));
            break;
        case OP_BK_MODE:
            dc.SetBkMode(p[1]);
            break;
        case OP_ROP:
            dc.SetROP2(p[1]);
            break;
        case OP_FONT:
            state.objects.Font(p[1], m_faces[static_cast<size_t>(p[2])]);
            break;
        default:
            break;
        }
    }
}

void CDisplayList::ApplyEndState(CSurface& dc, CReplayState& state) const {
    state.objects.Pen(m_final.crPen, m_final.nPenWidth);
    state.objects.Brush(m_final.crBrush, m_final.bHollow);
    dc.MoveTo(m_ptFinal.x, m_ptFinal.y);
}

// ---------------------------------------------------------------------------
// Recording

CRecordingSurface::CRecordingSurface(CDisplayList& list) : m_pList(&list) {
    m_pList->Clear();
}

void CRecordingSurface::SetNextList(std::function<CDisplayList*(CDisplayList*)> fNext, int nEntries) {
    m_fnNext = std::move(fNext);
    m_nEntriesPerList = nEntries > 0 ? static_cast<size_t>(nEntries) : 0;
}

void CRecordingSurface::NextListIfFull() {
    if (!m_fnNext || m_nEntriesPerList == 0 || m_pList->m_index.size() < m_nEntriesPerList) return;
    m_pList = m_fnNext(m_pList);
    m_pList->Clear();
    // Styles are numbered per list.
    m_bStyleChanged = true;
}

CRecordingSurface::~CRecordingSurface() = default;

void CRecordingSurface::Finish() {
    m_pList->m_final = {CurrentPen().cr, CurrentPen().nWidth, CurrentBrush().cr, CurrentBrush().bHollow};
    m_pList->m_ptFinal = GetCurrentPosition();
}

void CRecordingSurface::State(std::int32_t nOp, std::initializer_list<std::int32_t> args) {
    auto& ops = m_pList->m_ops;
    m_pList->AddEntry(static_cast<std::int32_t>(ops.size()), std::numeric_limits<std::int32_t>::min(),
                      std::numeric_limits<std::int32_t>::max(), true);
    ops.push_back(nOp);
    ops.insert(ops.end(), args);
}

void CRecordingSurface::Figure(std::int32_t nOp, long long y0, long long y1, bool bPen,
                               std::initializer_list<std::int32_t> args) {
    // The pixels of a figure lie within its points' rows; a wide pen reaches
    // about half its width beyond them (a little more is harmless).
    const long long nMargin = bPen && CurrentPen().nWidth > 1 ? CurrentPen().nWidth + 2 : 0;
    const long long nOrg = m_ptOrigin.y;
    auto& ops = m_pList->m_ops;
    const size_t nOffset = ops.size();
    m_pList->AddEntry(static_cast<std::int32_t>(nOffset), ToRow(std::min(y0, y1) + nOrg - nMargin),
                      ToRow(std::max(y0, y1) + nOrg + nMargin), false);
    // push_back, not resize: the stream keeps its capacity from paint to
    // paint, and resize would clear the words before they are written.
    ops.push_back(nOp);
    for (std::int32_t n : args)
        ops.push_back(n);
    ++m_pList->m_nFigures;
}

std::int32_t CRecordingSurface::Style() {
    auto& styles = m_pList->m_styles;
    if (m_bStyleChanged || styles.empty()) {
        m_bStyleChanged = false;
        const CDisplayList::SStyle s{CurrentPen().cr, CurrentPen().nWidth, CurrentBrush().cr,
                                     CurrentBrush().bHollow};
        if (styles.empty() || !(styles.back() == s)) styles.push_back(s);
    }
    return static_cast<std::int32_t>(styles.size() - 1);
}

std::int32_t CRecordingSurface::PointsOf(const POINT* pPoints, int nCount, long long& y0, long long& y1) {
    auto& pts = m_pList->m_points;
    const auto nFirst = static_cast<std::int32_t>(pts.size());
    pts.insert(pts.end(), pPoints, pPoints + nCount);
    y0 = y1 = pPoints[0].y;
    for (int i = 1; i < nCount; ++i) {
        y0 = std::min<long long>(y0, pPoints[i].y);
        y1 = std::max<long long>(y1, pPoints[i].y);
    }
    return nFirst;
}

void CRecordingSurface::OnObjectSelected(int nKind) {
    NextListIfFull();
    if (nKind == OBJ_PEN || nKind == OBJ_BRUSH) {
        m_bStyleChanged = true;
    } else if (nKind == OBJ_FONT) {
        auto& faces = m_pList->m_faces;
        const std::string& strFace = CurrentFont().strFace;
        auto it = std::find(faces.begin(), faces.end(), strFace);
        if (it == faces.end()) it = faces.insert(faces.end(), strFace);
        State(CDisplayList::OP_FONT, {CurrentFont().nHeight, static_cast<std::int32_t>(it - faces.begin())});
    }
}

void CRecordingSurface::IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) {
    NextListIfFull();
    CSurface::IntersectClipRect(nLeft, nTop, nRight, nBottom);
    State(CDisplayList::OP_CLIP, {nLeft, nTop, nRight, nBottom});
}

void CRecordingSurface::SelectClipRgnNull() {
    NextListIfFull();
    CSurface::SelectClipRgnNull();
    State(CDisplayList::OP_CLIP_NULL, {});
}

POINT CRecordingSurface::SetViewportOrg(int x, int y) {
    NextListIfFull();
    State(CDisplayList::OP_ORIGIN, {x, y});
    return CSurface::SetViewportOrg(x, y);
}

COLORREF CRecordingSurface::SetTextColor(COLORREF cr) {
    NextListIfFull();
    State(CDisplayList::OP_TEXT_COLOR, {static_cast<std::int32_t>(cr)});
    return CSurface::SetTextColor(cr);
}

int CRecordingSurface::SetBkMode(int nMode) {
    NextListIfFull();
    State(CDisplayList::OP_BK_MODE, {nMode});
    return CSurface::SetBkMode(nMode);
}

int CRecordingSurface::SetROP2(int nMode) {
    NextListIfFull();
    State(CDisplayList::OP_ROP, {nMode});
    return CSurface::SetROP2(nMode);
}

void CRecordingSurface::FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) {
    NextListIfFull();
    Figure(CDisplayList::OP_FILL, y, static_cast<long long>(y) + cy, false,
           {x, y, cx, cy, static_cast<std::int32_t>(cr)});
}

void CRecordingSurface::DrawLine(int x0, int y0, int x1, int y1) {
    NextListIfFull();
    const std::int32_t nStyle = Style();
    Figure(CDisplayList::OP_LINE, y0, y1, true, {nStyle, x0, y0, x1, y1});
}

void CRecordingSurface::Polyline(const POINT* pPoints, int nCount) {
    NextListIfFull();
    if (!pPoints || nCount < 2) return; // draws nothing on every surface
    long long y0, y1;
    const std::int32_t nFirst = PointsOf(pPoints, nCount, y0, y1);
    const std::int32_t nStyle = Style();
    Figure(CDisplayList::OP_POLYLINE, y0, y1, true, {nStyle, nFirst, nCount});
}

// Batches are recorded in pieces of a few parts, each with its own rows, so
// that a band skips the pieces away from it (a batch of contour segments
// runs across the whole picture, its pieces along a row of cells).
constexpr int kBatchPiece = 16;

void CRecordingSurface::FigureRows(std::int32_t nOp, long long y0, long long y1, bool bPen) {
    const long long nMargin = bPen && CurrentPen().nWidth > 1 ? CurrentPen().nWidth + 2 : 0;
    const long long nOrg = m_ptOrigin.y;
    m_pList->AddEntry(static_cast<std::int32_t>(m_pList->m_ops.size()), ToRow(y0 + nOrg - nMargin),
                      ToRow(y1 + nOrg + nMargin), false);
    m_pList->m_ops.push_back(nOp);
    ++m_pList->m_nFigures;
}

void CRecordingSurface::PolyPolyline(const POINT* pPoints, const int* pCounts, int nParts) {
    for (int k = 0; k < nParts;) {
        NextListIfFull();
        const int nPiece = std::min(kBatchPiece, nParts - k);
        int nPoints = 0;
        for (int i = 0; i < nPiece; ++i)
            nPoints += std::max(pCounts[k + i], 0);
        if (nPoints > 0) {
            long long y0, y1;
            const std::int32_t nFirst = PointsOf(pPoints, nPoints, y0, y1);
            const std::int32_t nStyle = Style();
            FigureRows(CDisplayList::OP_POLYPOLYLINE, y0, y1, true);
            auto& ops = m_pList->m_ops;
            ops.insert(ops.end(), {nStyle, nFirst, nPiece});
            for (int i = 0; i < nPiece; ++i)
                ops.push_back(std::max(pCounts[k + i], 0));
        }
        pPoints += nPoints;
        k += nPiece;
    }
}

void CRecordingSurface::LineSegments(const POINT* pEnds, int nSegments) {
    if (nSegments <= 0) return;
    for (int k = 0; k < nSegments; k += kBatchPiece) {
        NextListIfFull();
        const int nPiece = std::min(kBatchPiece, nSegments - k);
        long long y0, y1;
        const std::int32_t nFirst = PointsOf(pEnds + 2 * k, 2 * nPiece, y0, y1);
        const std::int32_t nStyle = Style();
        FigureRows(CDisplayList::OP_SEGMENTS, y0, y1, true);
        m_pList->m_ops.insert(m_pList->m_ops.end(), {nStyle, nFirst, nPiece});
    }
    MoveTo(pEnds[2 * nSegments - 1].x, pEnds[2 * nSegments - 1].y);
}

void CRecordingSurface::Polygon(const POINT* pPoints, int nCount) {
    NextListIfFull();
    if (!pPoints || nCount < 2) return;
    long long y0, y1;
    const std::int32_t nFirst = PointsOf(pPoints, nCount, y0, y1);
    const std::int32_t nStyle = Style();
    Figure(CDisplayList::OP_POLYGON, y0, y1, true, {nStyle, nFirst, nCount});
}

void CRecordingSurface::Rectangle(int nLeft, int nTop, int nRight, int nBottom) {
    NextListIfFull();
    const std::int32_t nStyle = Style();
    Figure(CDisplayList::OP_RECTANGLE, nTop, nBottom, true, {nStyle, nLeft, nTop, nRight, nBottom});
}

void CRecordingSurface::TextOut(int x, int y, const char* pText, int nCount) {
    NextListIfFull();
    if (!pText || nCount <= 0) return;
    auto& text = m_pList->m_text;
    const auto nFirst = static_cast<std::int32_t>(text.size());
    text.insert(text.end(), pText, pText + nCount);
    // The rows of the text's cell (an opaque one is filled) and of its ink,
    // which may reach beyond the cell, from its image as the raster surface
    // finds it; without an image every band makes the call.
    std::int32_t yFirst = std::numeric_limits<std::int32_t>::min(),
                 yLast = std::numeric_limits<std::int32_t>::max();
    if (const STextImage* pImage =
            GetTextImage(CurrentFont().strFace, CurrentFont().nHeight, pText, nCount)) {
        const long long nTop = static_cast<long long>(y) + m_ptOrigin.y;
        yFirst = ToRow(nTop + std::min(0, pImage->nInkTop));
        yLast = std::max(yFirst, ToRow(nTop + std::max(pImage->run.nCellHeight, pImage->nInkBottom) - 1));
    }
    auto& ops = m_pList->m_ops;
    m_pList->AddEntry(static_cast<std::int32_t>(ops.size()), yFirst, yLast, false);
    ops.insert(ops.end(), {CDisplayList::OP_TEXT, x, y, nFirst, nCount});
    ++m_pList->m_nFigures;
}

// ---------------------------------------------------------------------------
// Bands

void RecordPaint(const CSurface& caps, const std::function<void(CSurface&)>& fPaint, CDisplayList& list) {
    CRecordingSurface rec(list);
    CopyCaps(caps, rec);
    fPaint(rec);
    rec.Finish();
}

namespace {

int ThreadsFor(const SBandOptions& options) {
    return options.nThreads > 0 ? options.nThreads : CThreadPool::Shared().IdleCoreCount();
}

// Bands per thread: a band is a task, handed to whichever thread asks next,
// so a thread that gets less of a core, or bands that hold more of the
// picture, even out; more bands cost more of the work every band repeats.
// Bands cut by the work they hold (CBandProfile) come as many: with one or
// two a thread the paints repeat less (a 3D row of cells crosses many
// bands), but a thread that comes late or loses its core for a while then
// holds up the whole picture, which on a shared machine costs far more.
constexpr int kBandsPerThread = 3;
// Rows a band has at least, unless asked for more bands.
constexpr int kMinBandRows = 16;

int BandsFor(const SBandOptions& options, int nThreads, int nHeight) {
    const int nBands = options.nBands > 0
                           ? options.nBands
                           : std::min(nThreads * kBandsPerThread, std::max(nHeight / kMinBandRows, nThreads));
    return std::clamp(nBands, 1, std::max(nHeight, 1));
}

int BandTop(int nHeight, int nBands, int i) {
    return static_cast<int>(static_cast<long long>(nHeight) * i / nBands);
}

// The first row of each band and, last, the height: bands of equal height,
// or the tops the caller asked for.
std::vector<int> BandTops(const SBandOptions& options, int nHeight, int nBands) {
    std::vector<int> tops(static_cast<size_t>(nBands) + 1);
    const std::vector<int>& asked = options.bandTops;
    bool bAsked = asked.size() == tops.size() - 1 && !asked.empty() && asked[0] == 0;
    for (size_t i = 1; bAsked && i < asked.size(); ++i)
        bAsked = asked[i] > asked[i - 1] && asked[i] < nHeight;
    for (int i = 0; i <= nBands; ++i)
        tops[static_cast<size_t>(i)] =
            bAsked && i < nBands ? asked[static_cast<size_t>(i)] : BandTop(nHeight, nBands, i);
    return tops;
}

// The processor time of this thread, in seconds: what a band cost, however
// long the thread waited for a core meanwhile.
double ThreadSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Where the work of a picture lies, row by row, from the bands of the last
// paints by the painters of one buffer size: each band's time spread evenly
// over its rows and blended with what the rows took before, so that the cuts
// follow a picture that changes and do not jump after one slow band. The 3D
// views hold most of their figures in some rows, and the colour map's rows
// above and below the map area hold only the erase: bands of equal height
// would leave some threads waiting for the band with the most.
class CBandProfile {
public:
    // nBands tops (as BandTops) of about equal work.
    std::vector<int> Cut(int nWidth, int nHeight, int nBands) {
        std::vector<int> tops(static_cast<size_t>(nBands) + 1);
        for (int i = 0; i <= nBands; ++i)
            tops[static_cast<size_t>(i)] = BandTop(nHeight, nBands, i);
        std::lock_guard lock(m_mutex);
        if (nWidth != m_nWidth || nHeight != m_nHeight || m_rowCost.size() != static_cast<size_t>(nHeight))
            return tops;
        double dTotal = 0.0;
        for (double d : m_rowCost)
            dTotal += d;
        if (!(dTotal > 0.0) || !std::isfinite(dTotal)) return tops;
        // Every row counts for a little, so a row that took no time in the
        // last paints is not left to one band in a heap.
        const double dFloor = dTotal * kFloor / nHeight;
        dTotal += dFloor * nHeight;
        double dSum = 0.0;
        int b = 1;
        for (int y = 0; y < nHeight && b < nBands; ++y) {
            dSum += m_rowCost[static_cast<size_t>(y)] + dFloor;
            while (b < nBands && dSum >= dTotal * b / nBands)
                tops[static_cast<size_t>(b++)] = y + 1;
        }
        // Each band at least a row.
        for (int i = 1; i < nBands; ++i)
            tops[static_cast<size_t>(i)] = std::clamp(
                tops[static_cast<size_t>(i)], tops[static_cast<size_t>(i) - 1] + 1, nHeight - (nBands - i));
        return tops;
    }

    void Record(int nWidth, int nHeight, const std::vector<int>& tops, const std::vector<double>& seconds) {
        std::lock_guard lock(m_mutex);
        const bool bNew =
            nWidth != m_nWidth || nHeight != m_nHeight || m_rowCost.size() != static_cast<size_t>(nHeight);
        if (bNew) {
            m_nWidth = nWidth;
            m_nHeight = nHeight;
            m_rowCost.assign(static_cast<size_t>(nHeight), 0.0);
        }
        for (size_t i = 0; i + 1 < tops.size(); ++i) {
            const int nTop = tops[i], nBottom = tops[i + 1];
            if (nBottom <= nTop) continue;
            const double dRow = seconds[i] / (nBottom - nTop);
            for (int y = nTop; y < nBottom; ++y) {
                double& d = m_rowCost[static_cast<size_t>(y)];
                d = bNew ? dRow : d * (1.0 - kBlend) + dRow * kBlend;
            }
        }
    }

    static CBandProfile& Shared() {
        static CBandProfile s_profile;
        return s_profile;
    }

private:
    static constexpr double kFloor = 0.02;
    static constexpr double kBlend = 0.5;
    std::mutex m_mutex;
    int m_nWidth = 0, m_nHeight = 0;
    std::vector<double> m_rowCost; // seconds per row
};

// The lists of one paint as the recording finishes them, and the bands that
// draw them: each band draws the lists in order, waiting for the next one
// while it is being recorded.
class CBandPipeline {
public:
    CBandPipeline(CRasterSurface& dc, const SBandOptions& options) : m_dc(dc), m_options(options) {
        m_nThreads = ThreadsFor(options);
        m_nBands = BandsFor(options, m_nThreads, dc.GetHeight());
        m_tops = BandTops(options, dc.GetHeight(), m_nBands);
        if (options.pBandCount) *options.pBandCount = m_nBands;
        m_fnBand = [this](int i) { DrawBand(i); };
    }

    // Bands start drawing what is finished; the caller records meanwhile.
    void Start() {
        if (m_dc.GetBits()) m_pJob = CThreadPool::Shared().Start(m_nBands, m_nThreads, m_fnBand);
    }
    void Add(const CDisplayList* pList) {
        {
            std::lock_guard lock(m_mutex);
            m_lists.push_back(pList);
        }
        m_cv.notify_all();
    }
    // The recording is over: the bands finish, the caller helping.
    bool Finish() {
        {
            std::lock_guard lock(m_mutex);
            m_bComplete = true;
        }
        m_cv.notify_all();
        if (m_pJob) CThreadPool::Shared().Finish(m_pJob);
        if (m_bCancelled || (m_options.pCancel && m_options.pCancel->load())) return false;
        CReplayState state(m_dc);
        for (const CDisplayList* pList : m_lists)
            pList->ApplyStateCalls(m_dc, state);
        if (!m_lists.empty()) m_lists.back()->ApplyEndState(m_dc, state);
        return true;
    }

private:
    void DrawBand(int i) {
        if (m_bCancelled.load(std::memory_order_relaxed)) return;
        const int nHeight = m_dc.GetHeight();
        const int nTop = m_tops[static_cast<size_t>(i)];
        const int nBottom = m_tops[static_cast<size_t>(i) + 1];
        CRasterSurface bandDC(m_dc.GetBits(), m_dc.GetWidth(), nHeight, m_dc.GetStrideBytes());
        CopyCaps(m_dc, bandDC);
        bandDC.LimitRows(nTop, nBottom);
        CReplayState state(bandDC);
        for (size_t k = 0;; ++k) {
            const CDisplayList* pList = nullptr;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [&] { return k < m_lists.size() || m_bComplete; });
                if (k >= m_lists.size()) break;
                pList = m_lists[k];
            }
            if (!pList->DrawBand(bandDC, nTop, nBottom, m_options.pCancel, &state)) {
                m_bCancelled = true;
                return;
            }
        }
        if (m_options.pBandsDone) m_options.pBandsDone->fetch_add(1, std::memory_order_relaxed);
    }

    CRasterSurface& m_dc;
    const SBandOptions& m_options;
    int m_nThreads = 1, m_nBands = 1;
    std::vector<int> m_tops;
    std::function<void(int)> m_fnBand;
    std::shared_ptr<CThreadPool::SJob> m_pJob;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<const CDisplayList*> m_lists;
    bool m_bComplete = false;
    std::atomic<bool> m_bCancelled{false};
};

// The tables of one paint's bands (CFrameShare), taken from those of the
// paints before, whose memory they keep.
class CSharedFrame {
public:
    CSharedFrame() {
        std::lock_guard lock(s_mutex);
        if (s_free.empty()) {
            m_pShare = std::make_unique<CFrameShare>();
        } else {
            m_pShare = std::move(s_free.back());
            s_free.pop_back();
        }
    }
    ~CSharedFrame() {
        m_pShare->Reset();
        std::lock_guard lock(s_mutex);
        s_free.push_back(std::move(m_pShare));
    }
    CSharedFrame(const CSharedFrame&) = delete;
    CSharedFrame& operator=(const CSharedFrame&) = delete;
    CFrameShare* Get() const { return m_pShare.get(); }

private:
    std::unique_ptr<CFrameShare> m_pShare;
    static inline std::mutex s_mutex;
    static inline std::vector<std::unique_ptr<CFrameShare>> s_free;
};

// Objects a band's surface has room for from the start: the pens and
// brushes of two ramps of 256 steps.
constexpr int kBandObjects = 1024;

// Calls per list: enough that a list costs little to hand over, few enough
// that the bands start early.
constexpr int kEntriesPerList = 4096;

// The painters themselves in every band (options.fBand).
// The band each task draws. The pool hands each thread a run of
// consecutive tasks; giving a run every nRuns-th band spreads the bands
// where the picture is dense (the middle rows of a 3D view) over the
// threads, rather than handing several of them to one thread that the
// others then wait for. Still the same bands for a thread paint after paint.
std::vector<int> BandOrder(int nBands, int nRuns) {
    std::vector<int> order;
    order.reserve(static_cast<size_t>(std::max(nBands, 0)));
    nRuns = std::clamp(nRuns, 1, std::max(nBands, 1));
    for (int k = 0; k < nRuns; ++k)
        for (int b = k; b < nBands; b += nRuns)
            order.push_back(b);
    return order;
}

bool PaintBandsDirectly(CRasterSurface& dc, const std::function<void(CSurface&)>& fPaint,
                        const SBandOptions& options) {
    CThreadPool& pool = CThreadPool::Shared();
    const int nThreads = ThreadsFor(options);
    const int nWidth = dc.GetWidth(), nHeight = dc.GetHeight();
    const bool bProfiled = options.bCutByWork && options.nBands <= 0;
    const int nBands = BandsFor(options, nThreads, nHeight);
    if (options.pBandCount) *options.pBandCount = nBands;
    // The workers wake while the caller makes the paint once with no rows
    // to draw: the painters leave out every figure, so this costs little,
    // and it does on this thread what the paint changes besides pixels (the
    // fit of the view, the state the surface is left in), which the bands
    // then only read.
    if (dc.GetBits()) pool.WakeUp(nThreads);
    dc.ReserveObjects(kBandObjects);
    dc.LimitRows(0, 0);
    fPaint(dc);
    dc.LimitRows(0, nHeight);
    if (!dc.GetBits()) return true;
    const std::vector<int> tops =
        bProfiled ? CBandProfile::Shared().Cut(nWidth, nHeight, nBands) : BandTops(options, nHeight, nBands);
    std::vector<double> seconds(static_cast<size_t>(nBands), 0.0);
    const std::vector<int> order = BandOrder(nBands, nThreads);
    CSharedFrame share;
    std::atomic<bool> bCancelled{false};
    const std::function<void(int)> fnBand = [&](int nTask) {
        const int i = order[static_cast<size_t>(nTask)];
        if (bCancelled.load(std::memory_order_relaxed)) return;
        if (options.pCancel && options.pCancel->load(std::memory_order_relaxed)) {
            bCancelled = true;
            return;
        }
        const double dStart = bProfiled ? ThreadSeconds() : 0.0;
        CRasterSurface bandDC(dc.GetBits(), nWidth, nHeight, dc.GetStrideBytes());
        CopyCaps(dc, bandDC);
        bandDC.ReserveObjects(kBandObjects);
        bandDC.SetFrameShare(share.Get());
        bandDC.LimitRows(tops[static_cast<size_t>(i)], tops[static_cast<size_t>(i) + 1]);
        options.fBand(bandDC);
        if (bProfiled) seconds[static_cast<size_t>(i)] = ThreadSeconds() - dStart;
        if (options.pBandsDone) options.pBandsDone->fetch_add(1, std::memory_order_relaxed);
    };
    pool.Run(nBands, nThreads, fnBand);
    const bool bDone = !bCancelled && !(options.pCancel && options.pCancel->load());
    if (bProfiled && bDone) CBandProfile::Shared().Record(nWidth, nHeight, tops, seconds);
    return bDone;
}

} // namespace

bool DrawInBands(const CDisplayList& list, CRasterSurface& dc, const SBandOptions& options) {
    CBandPipeline pipeline(dc, options);
    pipeline.Add(&list);
    pipeline.Start();
    return pipeline.Finish();
}

bool PaintInBands(CRasterSurface& dc, const std::function<void(CSurface&)>& fPaint,
                  const SBandOptions& optionsIn) {
    // The threads once, for the whole paint.
    SBandOptions options = optionsIn;
    options.nThreads = ThreadsFor(optionsIn);
    if (options.nThreads == 1) {
        fPaint(dc);
        return true;
    }
    if (options.fBand) return PaintBandsDirectly(dc, fPaint, options);
    // The lists are kept between paints, so a paint does not grow them from
    // nothing.
    thread_local std::vector<std::unique_ptr<CDisplayList>> s_lists;
    size_t nUsed = 0;
    auto nextList = [&]() {
        if (nUsed == s_lists.size()) s_lists.push_back(std::make_unique<CDisplayList>());
        return s_lists[nUsed++].get();
    };
    CBandPipeline pipeline(dc, options);
    CRecordingSurface rec(*nextList());
    CopyCaps(dc, rec);
    rec.SetNextList(
        [&](CDisplayList* pFull) {
            pipeline.Add(pFull);
            return nextList();
        },
        options.nCallsPerList > 0 ? options.nCallsPerList : kEntriesPerList);
    pipeline.Start();
    fPaint(rec);
    rec.Finish();
    pipeline.Add(&rec.GetList());
    const bool bDone = pipeline.Finish();
    for (size_t i = 0; i < nUsed; ++i)
        s_lists[i]->Clear();
    return bDone;
}
