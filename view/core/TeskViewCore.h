// The map view without its window: settings, the fit of the shown part of
// the sheet, the paint, the pointer readout, drag zoom and keys. The window
// (CTeskView), the printer, print preview and `tesk render` all draw through
// its OnDraw, so every picture of a sheet comes from one place.
#pragma once

#include "Renderers.h"
#include "SettingsStore.h"
#include "Surface.h"
#include "TeskDoc.h"
#include "ViewSettings.h"

#include <functional>
#include <string>

// What the view asks of the window that hosts it.
class CViewHost {
public:
    virtual ~CViewHost() = default;
    // Repaint the whole client area, with or without erasing the margin.
    virtual void Invalidate(bool bErase) = 0;
    // Panes 1 to 3 of the status bar: latitude, longitude, height.
    virtual void SetPaneText(int nPane, const std::string& strText) = 0;
    // A surface on the window outside a paint (over the shown picture), and
    // its release, which shows what was drawn on it.
    virtual CSurface* GetClientDC() = 0;
    virtual void ReleaseClientDC(CSurface* pDC) = 0;
    // Pointer capture for a drag; the host keeps the pointer inside the view
    // as far as the platform allows.
    virtual void SetCapture() = 0;
    virtual void ReleaseCapture() = 0;
};

// Virtual-key codes of the arrow keys.
enum : int { VK_LEFT = 0x25, VK_UP = 0x26, VK_RIGHT = 0x27, VK_DOWN = 0x28 };
// One notch of a mouse wheel.
enum : int { WHEEL_DELTA = 120 };

// Settings section and keys of the colours.
inline constexpr const char* SETTINGS_SECTION_VIEW = "View";
inline constexpr const char* SETTINGS_FORE_RGB = "ForeRGB";
inline constexpr const char* SETTINGS_BACK_RGB = "BackRGB";
inline constexpr const char* SETTINGS_BACKGROUND = "Background";

class CTeskViewCore : public ViewSettings {
public:
    CTeskViewCore(const CTeskDoc& doc, CSettingsStore& store, CViewHost* pHost = nullptr);

    const CTeskDoc& GetDocument() const { return m_doc; }
    void SetHost(CViewHost* pHost) { m_pHost = pHost; }
    // Client area in device pixels, as the window last reported it.
    void SetClientSize(int cx, int cy) {
        m_nClientWidth = cx;
        m_nClientHeight = cy;
    }
    int GetClientWidth() const { return m_nClientWidth; }
    int GetClientHeight() const { return m_nClientHeight; }

    void OnInitialUpdate();

    // A window paint: the erase, then OnDraw.
    void OnPaint(CSurface& dc);
    bool OnEraseBkgnd(CSurface& dc);
    void OnDraw(CSurface& dc);
    void FitViewport(CSurface& dc);
    void DrawSheet(CSurface& dc) const;
    void DrawGrid(CSurface& dc) const;
    void DrawBorder(CSurface& dc) const;
    // One band of a paint split across threads (BandedPaint.h): what
    // OnPaint (bErase) or OnDraw draws, made on any thread and reading the
    // view only, with the fit and the background of the OnPaint or OnDraw
    // just made on the calling thread. Empty for the sheets whose painters
    // do not leave out what lies outside a band (the vector sheets): their
    // paint is recorded once and the record drawn in bands.
    std::function<void(CSurface&)> BandPaint(bool bErase) const;
    // False when the last fit found no finite positive scale (an empty or
    // reversed extent, a client area of no size): the map area is empty.
    bool HasMapArea() const { return m_bMapArea; }

    // Pointer and keys. Points are client-area device pixels.
    // A move shows the readout, moves the band of a drag zoom, or pans while
    // the middle button is down.
    void OnMouseMove(POINT point);
    void OnLButtonDown(POINT point);
    void OnLButtonUp(POINT point);
    void OnLButtonDblClk(POINT point);
    // The wheel, nDelta in the platform's units (WHEEL_DELTA a notch, away
    // from the user positive): 2D views zoom in or out about the pointer,
    // never beyond the whole sheet; 3D views zoom as "+" and "-" do.
    void OnMouseWheel(int nDelta, POINT point);
    // A middle-button drag pans a zoomed 2D view within the sheet.
    void OnMButtonDown(POINT point);
    void OnMButtonUp(POINT point);
    // The capture was taken away in the middle of a drag or a pan.
    void OnCaptureChanged();
    bool IsDragging() const { return m_bDragging; }
    bool IsPanning() const { return m_bPanning; }
    // The band of the drag in progress, inverted on dc: a picture drawn
    // anew under an open drag gets it back, so the next move takes it off.
    void DrawBand(CSurface& dc) const;
    void OnKeyDown(int nChar);
    void OnChar(int nChar);
    void ZoomToRect(int x0, int y0, int x1, int y1);
    void ScrollToRect(int x0, int y0, int x1, int y1);

    // Colour commands, after their dialogs: the new map colours of this view
    // (also stored for views opened later), or the window background.
    void SetMapColors(COLORREF crFore, COLORREF crBack);
    void SetWindowBackground(COLORREF cr);

    // The readout texts for a pointer position, as the panes show them.
    struct SReadout {
        std::string strN, strE, strZ;
    };
    SReadout ComputeReadout(POINT point) const;
    const SReadout& GetLastReadout() const { return m_lastReadout; }

    MapViewport m_viewport;
    POINT m_ptDragStart{0, 0};
    POINT m_ptDragEnd{0, 0};
    // ViewSettings members are inherited: m_nViewType, m_crBack, m_crFore, ...
    ShownExtent m_extent;
    double m_dSouth = 0.0;
    double m_dWest = 0.0;
    double m_dLatPerUnit = 0.0;
    double m_dLonPerUnit = 0.0;

private:
    void InvertBand(POINT ptFrom, POINT ptTo);
    void SetPanes(const SReadout& readout);
    bool Is3DGrid() const;
    void PanTo(POINT point);
    // The clip, origin and map background of the last fit, on dc.
    void ApplyFit(CSurface& dc) const;

    const CTeskDoc& m_doc;
    CSettingsStore& m_store;
    CViewHost* m_pHost;
    int m_nClientWidth = 0;
    int m_nClientHeight = 0;
    bool m_bMapArea = false;
    // The background of the last erase, for the bands of its paint.
    COLORREF m_crErased = 0;
    bool m_bDragging = false;
    // Middle-button pan: where it started, the extent and scale then.
    bool m_bPanning = false;
    POINT m_ptPanStart{0, 0};
    ShownExtent m_panExtent;
    double m_dPanScale = 0.0;
    // Wheel units not yet a whole notch (fine-grained wheels and pads).
    int m_nWheelDelta = 0;
    SReadout m_lastReadout;
};

// "N %2d:%2d:%2d" / "E %3d:%2d:%2d" of a value in degrees, each part
// truncated toward zero.
std::string FormatLatitude(double dDegrees);
std::string FormatLongitude(double dDegrees);
