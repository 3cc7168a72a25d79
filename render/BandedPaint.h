// Paints on all cores with the pixels of a one-thread paint, in horizontal
// bands of the buffer, each drawn on a raster surface of its own whose
// drawing is limited to its rows (CRasterSurface::LimitRows). Every figure
// the raster backend draws is clipped exactly, pixel for pixel, and every
// pixel a call writes depends only on that pixel (R2_NOT merges its runs per
// row, text blends per pixel), so the union of the bands is the one-thread
// picture whatever the split: equal by construction, not by tolerance.
//
// A paint whose painters can run on several threads at once (the grid
// views: SBandOptions::fBand) runs in every band itself: each band makes
// the whole sequence of calls, and the painters leave out the figures that
// cannot reach its rows (CSurface::GetClipRows), keeping the order of the
// others. Any other paint runs once, on a recording surface that keeps
// every call in a compact display list; the list is then replayed in the
// bands, each skipping the calls whose rows lie wholly outside it while
// making every state call (clip, origin, modes, fonts).
//
// Only the raster backend paints this way: the trace and Qt surfaces draw
// the calls one by one as they come.
#pragma once

#include "RasterSurface.h"
#include "Surface.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CReplayState;

// The calls of one paint, in order: a stream of fixed-size calls, the pens
// and brushes the figures draw with as a table of styles (a figure names
// its style, so a band that skips a figure skips its selections too), and
// an index with the device rows of each call, so a band reads a few words
// per call it skips.
class CDisplayList {
public:
    void Clear();
    bool IsEmpty() const { return m_index.empty(); }
    // Drawing calls recorded (state calls not counted).
    int GetFigureCount() const { return m_nFigures; }

    // Makes the calls whose device rows meet [nRowFirst, nRowEnd), and every
    // state call, on dc: a new raster surface, limited to those rows.
    // Returns false when *pCancel became true (checked every few hundred
    // calls), leaving the band unfinished.
    bool DrawBand(CRasterSurface& dc, int nRowFirst, int nRowEnd, const std::atomic<bool>* pCancel = nullptr,
                  CReplayState* pState = nullptr) const;
    // Makes only the state calls on dc (a new surface), leaving it as the
    // paint leaves the surface it draws on: clip, origin, text colour and
    // modes, the values of the selected objects, the current position.
    void ApplyFinalState(CSurface& dc) const;

    // A paint recorded in several lists, one after another (see
    // CRecordingSurface::SetNextList), is replayed list after list with
    // one state carried over: the objects made on the surface so far.
    void ApplyStateCalls(CSurface& dc, CReplayState& state) const;
    void ApplyEndState(CSurface& dc, CReplayState& state) const;

private:
    friend class CRecordingSurface;
    enum EOp : std::int32_t {
        OP_CLIP,         // l t r b
        OP_CLIP_NULL,    //
        OP_ORIGIN,       // x y
        OP_TEXT_COLOR,   // cr
        OP_BK_MODE,      // mode
        OP_ROP,          // mode
        OP_FONT,         // height face (in m_faces)
        OP_FILL,         // x y cx cy cr
        OP_LINE,         // style x0 y0 x1 y1
        OP_POLYLINE,     // style first count (in m_points)
        OP_POLYGON,      // style first count
        OP_RECTANGLE,    // style l t r b
        OP_TEXT,         // x y first count (in m_text)
        OP_POLYPOLYLINE, // style first parts count... (in m_points)
        OP_SEGMENTS,     // style first segments (in m_points)
    };
    struct SEntry {
        std::int32_t nOffset, yFirst, yLast; // rows inclusive, device
    };
    // Every kBlock entries of the index, their rows together; a block that
    // holds a state call is never skipped.
    static constexpr int kBlock = 32;
    struct SBlock {
        std::int32_t yFirst, yLast;
        bool bState;
    };
    void AddEntry(std::int32_t nOffset, std::int32_t yFirst, std::int32_t yLast, bool bState);
    struct SStyle {
        COLORREF crPen;
        int nPenWidth;
        COLORREF crBrush;
        bool bHollow;
        bool operator==(const SStyle&) const = default;
    };
    std::vector<std::int32_t> m_ops;
    std::vector<SEntry> m_index;
    std::vector<SBlock> m_blocks;
    std::vector<SStyle> m_styles;
    std::vector<POINT> m_points;
    std::vector<char> m_text;
    std::vector<std::string> m_faces;
    int m_nFigures = 0;
    // The pen and brush selected, and the current position, at the end.
    SStyle m_final{0, 1, RGB(255, 255, 255), false};
    POINT m_ptFinal{0, 0};
};

// The surface the painters draw on while a display list is recorded. It
// draws nothing; give it the device capabilities of the surface the list is
// meant for.
class CRecordingSurface : public CSurface {
public:
    explicit CRecordingSurface(CDisplayList& list);
    ~CRecordingSurface() override;

    // The state at the end of the paint goes into the list.
    void Finish();
    // Goes on recording in the list fNext returns once the current one holds
    // nEntries calls (at the start of a call, never inside one); fNext gets
    // the list just finished. Lets the bands draw a paint's first calls
    // while its later ones are being recorded.
    void SetNextList(std::function<CDisplayList*(CDisplayList*)> fNext, int nEntries);
    CDisplayList& GetList() { return *m_pList; }

    void IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) override;
    void SelectClipRgnNull() override;
    POINT SetViewportOrg(int x, int y) override;
    COLORREF SetTextColor(COLORREF cr) override;
    int SetBkMode(int nMode) override;
    int SetROP2(int nMode) override;

    void FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) override;
    void Polyline(const POINT* pPoints, int nCount) override;
    void PolyPolyline(const POINT* pPoints, const int* pCounts, int nParts) override;
    void LineSegments(const POINT* pEnds, int nSegments) override;
    void Polygon(const POINT* pPoints, int nCount) override;
    void Rectangle(int nLeft, int nTop, int nRight, int nBottom) override;
    void TextOut(int x, int y, const char* pText, int nCount) override;

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override;
    void OnObjectSelected(int nKind) override;

private:
    void State(std::int32_t nOp, std::initializer_list<std::int32_t> args);
    // A drawing call covering logical rows [y0, y1], widened by the pen's
    // reach when bPen.
    void Figure(std::int32_t nOp, long long y0, long long y1, bool bPen,
                std::initializer_list<std::int32_t> args);
    // A figure's rows; its arguments follow in the stream.
    void FigureRows(std::int32_t nOp, long long y0, long long y1, bool bPen);
    // The style of the selected pen and brush, added to the table when it
    // changed since the last figure.
    std::int32_t Style();
    std::int32_t PointsOf(const POINT* pPoints, int nCount, long long& y0, long long& y1);

    // Moves to the next list when the current one is full.
    void NextListIfFull();

    CDisplayList* m_pList;
    bool m_bStyleChanged = true;
    std::function<CDisplayList*(CDisplayList*)> m_fnNext;
    size_t m_nEntriesPerList = 0;
};

struct SBandOptions {
    // Threads drawing the bands, the caller included; 0 is every core that
    // other work leaves free (CThreadPool::IdleCoreCount), 1 paints
    // straight into the surface with no bands at all. The bands go to
    // whichever thread asks next, so the caller draws the ones no worker
    // came for.
    int nThreads = 0;
    // Bands; 0 chooses from the threads and the height. The bands are of
    // equal height, or start at the rows of bandTops when it holds nBands
    // rows (the first 0, rising). With bCutByWork and no nBands, a paint by
    // the painters (fBand) cuts its bands where the bands of the last paints
    // of its size took equal time, so each band holds about as much work;
    // not the default, since the 3D views then repeat more of their work in
    // the narrow bands where their figures are than they gain.
    int nBands = 0;
    std::vector<int> bandTops;
    bool bCutByWork = false;
    // Calls recorded per list before the bands may draw them; 0 chooses.
    int nCallsPerList = 0;
    // Set from another thread to stop the paint (the picture is then
    // unfinished and PaintInBands returns false).
    const std::atomic<bool>* pCancel = nullptr;
    // Bands finished so far, counted up as they complete (for a progress
    // display); the total is *pBandCount.
    std::atomic<int>* pBandsDone = nullptr;
    std::atomic<int>* pBandCount = nullptr;
    // The paint of one band, made on any thread, several at once: what the
    // paint draws, reading only what the paint made on the calling thread
    // just before (fPaint runs there first, on the surface with no rows to
    // draw, which its painters leave out at little cost). Its painters must
    // leave out only figures outside the surface's rows. Empty: the paint
    // is recorded and replayed.
    std::function<void(CSurface&)> fBand;
};

// Paints fPaint into the buffer of dc (a new surface, its device
// capabilities set) in bands on the shared thread pool; afterwards dc is in
// the state the paint leaves a surface in (clip, origin, objects), as if it
// had been drawn on directly. Returns false when cancelled.
bool PaintInBands(CRasterSurface& dc, const std::function<void(CSurface&)>& fPaint,
                  const SBandOptions& options = {});

// The same in two steps, for a caller that records on one thread (the one
// that owns the painters' data) and draws the bands on another.
void RecordPaint(const CSurface& caps, const std::function<void(CSurface&)>& fPaint, CDisplayList& list);
bool DrawInBands(const CDisplayList& list, CRasterSurface& dc, const SBandOptions& options = {});
