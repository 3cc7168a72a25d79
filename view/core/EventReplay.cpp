/*
 * Turns a text script into calls on the view's pointer and key handlers, and draws the paints they
 * ask for on a raster or trace canvas. ReplayEvents parses and runs one event at a time, and
 * CReplayWindow::Replay hooks Paint in after each. The view answers an event through the host
 * calls: Invalidate leaves a mark that the next Paint acts on, while GetClientDC opens a canvas
 * surface at once. A canvas holds one surface at a time, so every BeginDraw needs its EndDraw
 * before the next.
 */
#include "EventReplay.h"

#include "BandedPaint.h"
#include "RasterSurface.h"
#include "TraceSurface.h"

#include <charconv>

namespace {

// nCount decimal ints separated by commas; anything else (or a number
// outside an int) is refused.
bool ParseInts(const std::string& str, int* pOut, int nCount) {
    const char* p = str.data();
    const char* pEnd = p + str.size();
    for (int i = 0; i < nCount; ++i) {
        if (i > 0) {
            if (p == pEnd || *p != ',') return false;
            ++p;
        }
        // from_chars skips no blanks and takes no plus sign: "-5,20" parses, "5, 20" fails at the
        // second number.
        auto r = std::from_chars(p, pEnd, pOut[i]);
        if (r.ec != std::errc()) return false;
        p = r.ptr;
    }
    // Leftover text fails too: "1,2,3" read as two numbers stops at the second comma.
    return p == pEnd;
}

// Names match by exact case; 0 means no such key, and the caller refuses it.
int KeyCode(const std::string& str) {
    if (str == "Left") return VK_LEFT;
    if (str == "Up") return VK_UP;
    if (str == "Right") return VK_RIGHT;
    if (str == "Down") return VK_DOWN;
    return 0;
}

} // namespace

bool ReplayEvents(CTeskViewCore& view, const std::string& strEvents, std::string& strWhy,
                  const std::function<void()>& pfnAfterEach) {
    size_t nStart = 0;
    // With <=, an empty script or one ending in a semicolon yields a last empty piece, which the
    // blank test skips. After the final piece nStart is size + 1, which ends the loop.
    while (nStart <= strEvents.size()) {
        size_t nSemi = strEvents.find(';', nStart);
        std::string ev =
            strEvents.substr(nStart, nSemi == std::string::npos ? std::string::npos : nSemi - nStart);
        nStart = nSemi == std::string::npos ? strEvents.size() + 1 : nSemi + 1;
        size_t b = ev.find_first_not_of(" \t");
        if (b == std::string::npos) continue;
        size_t e = ev.find_last_not_of(" \t");
        ev = ev.substr(b, e - b + 1);
        size_t nSpace = ev.find(' ');
        std::string strVerb = ev.substr(0, nSpace);
        // ev is already trimmed, so a non-blank character follows any space in it and substr never
        // gets npos as its start.
        std::string strArg = nSpace == std::string::npos ? "" : ev.substr(ev.find_first_not_of(' ', nSpace));
        if (strVerb == "move" || strVerb == "press" || strVerb == "release" || strVerb == "dblclick" ||
            strVerb == "mpress" || strVerb == "mrelease") {
            int xy[2] = {0, 0};
            if (!ParseInts(strArg, xy, 2)) {
                strWhy = "bad event '" + ev + "'";
                return false;
            }
            const POINT pt{xy[0], xy[1]};
            if (strVerb == "move")
                view.OnMouseMove(pt);
            else if (strVerb == "press")
                view.OnLButtonDown(pt);
            else if (strVerb == "release")
                view.OnLButtonUp(pt);
            else if (strVerb == "dblclick")
                view.OnLButtonDblClk(pt);
            else if (strVerb == "mpress")
                view.OnMButtonDown(pt);
            else
                view.OnMButtonUp(pt);
        } else if (strVerb == "wheel") {
            int xyd[3] = {0, 0, 0};
            if (!ParseInts(strArg, xyd, 3)) {
                strWhy = "bad event '" + ev + "' (wheel X,Y,DELTA)";
                return false;
            }
            view.OnMouseWheel(xyd[2], {xyd[0], xyd[1]});
        } else if (strVerb == "key") {
            const int nKey = KeyCode(strArg);
            if (!nKey) {
                strWhy = "bad key '" + strArg + "' (Left, Up, Right, Down)";
                return false;
            }
            view.OnKeyDown(nKey);
        } else if (strVerb == "char") {
            // A semicolon or a blank cannot be sent this way: the split and the trim remove it
            // first, leaving an empty argument.
            if (strArg.size() != 1) {
                strWhy = "bad event '" + ev + "' (one character)";
                return false;
            }
            // Through unsigned char, a byte above 127 stays positive where char is signed.
            view.OnChar(static_cast<unsigned char>(strArg[0]));
        } else {
            strWhy = "unknown event '" + ev + "'";
            return false;
        }
        // Runs before the next event is parsed, so a press after a zoom is measured against the
        // repainted viewport. Blank pieces never get here.
        if (pfnAfterEach) pfnAfterEach();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Canvases

void CReplayCanvas::SetPrinterCaps(int nWidthMM, int nHeightMM, int nDpiX, int nDpiY) {
    m_bPrinting = true;
    m_nWidthMM = nWidthMM;
    m_nHeightMM = nHeightMM;
    m_nDpiX = nDpiX;
    m_nDpiY = nDpiY;
}

void CReplayCanvas::ApplyCaps(CSurface& dc) const {
    if (m_bPrinting) dc.SetDeviceCaps(true, m_nWidthMM, m_nHeightMM, m_nDpiX, m_nDpiY);
}

// The buffer is sized from the clamped members, which must therefore stay declared before
// m_pixels; a negative side gives an empty picture.
CRasterCanvas::CRasterCanvas(int nWidth, int nHeight)
    : m_nWidth(nWidth > 0 ? nWidth : 0), m_nHeight(nHeight > 0 ? nHeight : 0),
      m_pixels(static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight), 0xFFFFFFFFu) {}

CRasterCanvas::~CRasterCanvas() = default;

CSurface& CRasterCanvas::BeginDraw() {
    // The surface works on m_pixels itself, so the picture outlives it. A row is four bytes a
    // pixel: 3200 for a width of 800.
    m_pDC = std::make_unique<CRasterSurface>(m_pixels.data(), m_nWidth, m_nHeight, m_nWidth * 4);
    ApplyCaps(*m_pDC);
    return *m_pDC;
}

void CRasterCanvas::EndDraw() {
    m_pDC.reset();
}

void CReplayCanvas::Paint(const std::function<void(CSurface&)>& fPaint,
                          const std::function<void(CSurface&)>& /*fBand*/) {
    fPaint(BeginDraw());
    EndDraw();
}

void CRasterCanvas::Paint(const std::function<void(CSurface&)>& fPaint,
                          const std::function<void(CSurface&)>& fBand) {
    // The cast holds because this class's own BeginDraw creates a CRasterSurface.
    auto& dc = static_cast<CRasterSurface&>(BeginDraw());
    SBandOptions options;
    options.nThreads = m_nThreads;
    options.fBand = fBand;
    PaintInBands(dc, fPaint, options);
    EndDraw();
}

CTraceCanvas::CTraceCanvas() = default;
CTraceCanvas::~CTraceCanvas() = default;

CSurface& CTraceCanvas::BeginDraw() {
    m_pDC = std::make_unique<CTraceSurface>();
    ApplyCaps(*m_pDC);
    return *m_pDC;
}

void CTraceCanvas::EndDraw() {
    if (!m_pDC) return;
    auto& dc = static_cast<CTraceSurface&>(*m_pDC);
    // Trace and balance are read before the reset destroys the surface that holds them. One
    // unbalanced surface keeps m_bBalanced false from then on.
    m_strTrace += dc.GetTrace();
    m_bBalanced = m_bBalanced && dc.CheckBalanced();
    m_pDC.reset();
}

// ---------------------------------------------------------------------------
// The window

CReplayWindow::CReplayWindow(CReplayCanvas& canvas) : m_canvas(canvas) {}

void CReplayWindow::Invalidate(bool bErase) {
    m_bInvalid = true;
    // A later call without erase must not cancel an earlier one that asked for it.
    m_bErase = m_bErase || bErase;
}

void CReplayWindow::SetPaneText(int nPane, const std::string& strText) {
    if (nPane >= 1 && nPane <= 3) m_strPanes[nPane - 1] = strText;
}

CSurface* CReplayWindow::GetClientDC() {
    return &m_canvas.BeginDraw();
}

void CReplayWindow::ReleaseClientDC(CSurface*) {
    m_canvas.EndDraw();
}

void CReplayWindow::Paint(CTeskViewCore& view) {
    if (!m_bInvalid) return;
    // A window paint erases the margin first when asked to; paper stays
    // blank around the map.
    const bool bErase = m_bErase && !m_canvas.IsPrinting();
    // Both functions get the same bErase, so a paint made in bands clears the margin exactly when
    // a whole one does.
    m_canvas.Paint(
        [&](CSurface& dc) {
            if (bErase)
                view.OnPaint(dc);
            else
                view.OnDraw(dc);
        },
        view.BandPaint(bErase));
    m_bInvalid = false;
    m_bErase = false;
    ++m_nPaints;
    // The band is drawn by inversion, and the view removes it by inverting the same rectangle
    // again. Without it on the fresh picture, the next move would draw the old rectangle instead
    // of erasing it.
    if (view.IsDragging()) {
        CSurface& band = m_canvas.BeginDraw();
        view.DrawBand(band);
        m_canvas.EndDraw();
    }
}

bool CReplayWindow::Replay(CTeskViewCore& view, const std::string& strEvents, std::string& strWhy) {
    // The handlers rely on the viewport that drawing fits, so a pending paint comes before the
    // first event.
    Paint(view);
    return ReplayEvents(view, strEvents, strWhy, [&] { Paint(view); });
}
