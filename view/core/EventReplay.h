// Replays a script of pointer and key events on a view, as `tesk render
// --events` and the fuzzers do, in a window without a window system that
// paints exactly when and what the real window (CTeskView) paints.
#pragma once

#include "TeskViewCore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// "move X,Y; press X,Y; release X,Y; dblclick X,Y; key Left|Up|Right|Down;
// char C; wheel X,Y,DELTA; mpress X,Y; mrelease X,Y" (press and release are
// the left button, mpress and mrelease the middle one; DELTA in wheel units,
// 120 a notch, positive zooming in). Returns false with the reason for a
// malformed script; the events before it have been replayed. pfnAfterEach
// runs after every event that was replayed.
bool ReplayEvents(CTeskViewCore& view, const std::string& strEvents, std::string& strWhy,
                  const std::function<void()>& pfnAfterEach = {});

// The picture a replay window shows. Like a window's device context, every
// paint and every drawing of the band gets a surface of its own on it.
class CReplayCanvas {
public:
    virtual ~CReplayCanvas() = default;
    virtual CSurface& BeginDraw() = 0;
    virtual void EndDraw() = 0;
    // One paint of the view: BeginDraw, fPaint, EndDraw, unless the canvas
    // paints in another way with the same result (fBand: the paint of one
    // band, see SBandOptions::fBand).
    virtual void Paint(const std::function<void(CSurface&)>& fPaint,
                       const std::function<void(CSurface&)>& fBand = {});
    // Every surface as a printed page of this printable size.
    void SetPrinterCaps(int nWidthMM, int nHeightMM, int nDpiX, int nDpiY);
    bool IsPrinting() const { return m_bPrinting; }

protected:
    void ApplyCaps(CSurface& dc) const;

private:
    bool m_bPrinting = false;
    int m_nWidthMM = 0, m_nHeightMM = 0, m_nDpiX = 0, m_nDpiY = 0;
};

// Pixels, as the window's back buffer holds them (0x00RRGGBB, one row after
// another), white before the first paint.
class CRasterCanvas : public CReplayCanvas {
public:
    CRasterCanvas(int nWidth, int nHeight);
    ~CRasterCanvas() override;
    CSurface& BeginDraw() override;
    void EndDraw() override;
    // Paints in bands on nThreads threads (0 every core, 1 the calling
    // thread alone, the default), the pixels of a one-thread paint.
    void Paint(const std::function<void(CSurface&)>& fPaint,
               const std::function<void(CSurface&)>& fBand = {}) override;
    void SetPaintThreads(int nThreads) { m_nThreads = nThreads; }
    const std::vector<std::uint32_t>& GetPixels() const { return m_pixels; }
    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }

private:
    int m_nWidth, m_nHeight;
    std::vector<std::uint32_t> m_pixels;
    std::unique_ptr<CSurface> m_pDC;
    int m_nThreads = 1;
};

// Every drawing call made on the picture, in order: the trace of each paint
// and band drawing, one after another. Replayed on a blank picture they give
// what the window shows.
class CTraceCanvas : public CReplayCanvas {
public:
    CTraceCanvas();
    ~CTraceCanvas() override;
    CSurface& BeginDraw() override;
    void EndDraw() override;
    const std::string& GetTrace() const { return m_strTrace; }
    // False when some paint left an object undeleted or a selection unrestored.
    bool IsBalanced() const { return m_bBalanced; }

private:
    std::unique_ptr<CSurface> m_pDC;
    std::string m_strTrace;
    bool m_bBalanced = true;
};

// The host of a view in a replay, answering it as CTeskView does: an
// invalidation is answered by one paint before the next event (an erasing
// paint when any invalidation asked for the erase; a printed page is never
// erased), the band of an open drag is put back on a new picture, the band
// itself is drawn on the picture between paints, and the panes keep their
// last texts.
class CReplayWindow : public CViewHost {
public:
    explicit CReplayWindow(CReplayCanvas& canvas);

    // The pending paint, if the view was invalidated since the last one. A
    // new window starts invalid, as a window is before its first paint.
    void Paint(CTeskViewCore& view);
    // The first paint, then every event followed by the paint it calls for.
    bool Replay(CTeskViewCore& view, const std::string& strEvents, std::string& strWhy);

    const std::string& GetPaneText(int nPane) const { return m_strPanes[nPane - 1]; }
    int GetPaintCount() const { return m_nPaints; }

    void Invalidate(bool bErase) override;
    void SetPaneText(int nPane, const std::string& strText) override;
    CSurface* GetClientDC() override;
    void ReleaseClientDC(CSurface* pDC) override;
    void SetCapture() override {}
    void ReleaseCapture() override {}

private:
    CReplayCanvas& m_canvas;
    bool m_bInvalid = true;
    bool m_bErase = true;
    int m_nPaints = 0;
    // What the status bar's panes show before any readout.
    std::string m_strPanes[3] = {"XXXXXXXXXXXX", "XXXXXXXXXXXX", "XXXXXXXXXX"};
};
