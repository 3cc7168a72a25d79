#include "TeskViewCore.h"

#include "PageSetup.h"

#include "GeoMapping.h"
#include "GridLevels.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>

namespace {

// Largest magnitude a fit may hand on as an int: well inside the int range,
// so sums of two such values cannot overflow either.
constexpr double MAX_DEVICE = 1 << 30;

bool InIntRange(double d) {
    return std::isfinite(d) && d > -MAX_DEVICE && d < MAX_DEVICE;
}

int ClampToInt(long long n) {
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

} // namespace

CTeskViewCore::CTeskViewCore(const CTeskDoc& doc, CSettingsStore& store, CViewHost* pHost)
    : m_doc(doc), m_store(store), m_pHost(pHost) {}

void CTeskViewCore::OnInitialUpdate() {
    if (m_pHost) m_pHost->Invalidate(true);
    m_extent = {0, 0, m_doc.m_nExtentX, m_doc.m_nExtentY};
    const SGeoMapping map = GeoMappingOf(m_doc);
    m_dSouth = map.dSouth;
    m_dWest = map.dWest;
    m_dLatPerUnit = map.dLatPerUnit;
    m_dLonPerUnit = map.dLonPerUnit;
    m_crFore = static_cast<COLORREF>(
        m_store.GetProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_FORE_RGB, DEFAULT_FORE_RGB));
    m_crBack = static_cast<COLORREF>(
        m_store.GetProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACK_RGB, DEFAULT_BACK_RGB));
}

void CTeskViewCore::OnPaint(CSurface& dc) {
    OnEraseBkgnd(dc);
    OnDraw(dc);
}

bool CTeskViewCore::OnEraseBkgnd(CSurface& dc) {
    // Read at every erase: the store is the only place that holds it.
    const COLORREF cr = static_cast<COLORREF>(
        m_store.GetProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACKGROUND, DEFAULT_BACKGROUND));
    m_crErased = cr;
    dc.FillSolidRect(0, 0, m_nClientWidth, m_nClientHeight, cr);
    return true;
}

void CTeskViewCore::OnDraw(CSurface& dc) {
    FitViewport(dc);
    if (m_bMapArea) DrawSheet(dc);
    DrawBorder(dc);
}

void CTeskViewCore::FitViewport(CSurface& dc) {
    double dW, dH;
    if (dc.IsPrinting()) {
        dW = PrintableDots(dc.GetDeviceCaps(HORZSIZE), dc.GetDeviceCaps(LOGPIXELSX));
        dH = PrintableDots(dc.GetDeviceCaps(VERTSIZE), dc.GetDeviceCaps(LOGPIXELSY));
    } else {
        dW = m_nClientWidth;
        dH = m_nClientHeight;
    }
    const long long dx = static_cast<long long>(m_extent.x1) - m_extent.x0;
    const long long dy = static_cast<long long>(m_extent.y1) - m_extent.y0;
    const double rx = dW / static_cast<double>(dx);
    const double ry = dH / static_cast<double>(dy);
    const double dScale = (rx < ry ? rx : ry) * 0.95;
    // One zero extent leaves an infinite ratio that the minimum passes over;
    // two, or a zero extent on a zero-size area, leave no finite scale, and
    // a reversed extent a negative one. Such a fit gets an empty map area in
    // the middle of the drawing area: the frame still clears and frames it
    // (so the picture is the window background alone), nothing is drawn in
    // it, and nothing non-finite is ever turned into an integer.
    const double dMapW = dScale * static_cast<double>(dx);
    const double dMapH = dScale * static_cast<double>(dy);
    m_bMapArea = std::isfinite(dScale) && dScale > 0 && InIntRange(dMapW) && InIntRange(dMapH);
    const int nW = InIntRange(dW) && dW > 0 ? static_cast<int>(dW) : 0;
    const int nH = InIntRange(dH) && dH > 0 ? static_cast<int>(dH) : 0;
    if (m_bMapArea) {
        m_viewport.dScale = dScale;
        m_viewport.nWidth = static_cast<int>(dMapW);
        m_viewport.nHeight = static_cast<int>(dMapH);
    } else {
        m_viewport.dScale = 0.0;
        m_viewport.nWidth = 0;
        m_viewport.nHeight = 0;
    }
    m_viewport.nOrgX = (nW - m_viewport.nWidth) / 2;
    m_viewport.nOrgY = (nH - m_viewport.nHeight) / 2;
    ApplyFit(dc);
}

void CTeskViewCore::ApplyFit(CSurface& dc) const {
    const MapViewport& vp = m_viewport;
    dc.IntersectClipRect(vp.nOrgX, vp.nOrgY, vp.nOrgX + vp.nWidth, vp.nOrgY + vp.nHeight);
    dc.SetViewportOrg(vp.nOrgX, vp.nOrgY);
    dc.FillSolidRect(0, 0, vp.nWidth, vp.nHeight, m_crBack);
    dc.SetTextColor(m_crFore);
    dc.SetBkMode(TRANSPARENT);
}

std::function<void(CSurface&)> CTeskViewCore::BandPaint(bool bErase) const {
    // The grid painters skip the rows, cells and figures outside the rows
    // of the surface (CSurface::GetClipRows).
    if (!IsGridType(m_doc.m_nFileType)) return {};
    return [this, bErase](CSurface& dc) {
        if (bErase) dc.FillSolidRect(0, 0, m_nClientWidth, m_nClientHeight, m_crErased);
        ApplyFit(dc);
        if (m_bMapArea) DrawSheet(dc);
        DrawBorder(dc);
    };
}

void CTeskViewCore::DrawSheet(CSurface& dc) const {
    dc.SetBkMode(TRANSPARENT);
    const CDrawContext ctx{m_doc, *this, m_extent, m_viewport};
    switch (m_doc.m_nFileType) {
    case FT_GRID200:
    case FT_GRID320:
    case FT_GRID80:
    case FT_DEM:
        DrawGrid(dc);
        break;
    case FT_BOUNDARY:
        DrawBoundarySheet(dc, ctx);
        break;
    case FT_SHEET10000:
        DrawSheet10000(dc, ctx);
        break;
    default:
        break;
    }
}

void CTeskViewCore::DrawGrid(CSurface& dc) const {
    const CDrawContext ctx{m_doc, *this, m_extent, m_viewport};
    if (m_nViewType >= VT_FULLCOLOR && m_nViewType <= VT_GRAY && m_dHeightMin < m_dHeightMax)
        DrawOnGridLevel(dc, ctx, DrawColorMap);
    if (m_nViewType >= VT_FULLCOLOR && m_nViewType <= VT_SOLID && m_dContourMin < m_dContourMax &&
        m_dContourStep > 0)
        DrawOnGridLevel(dc, ctx, DrawContours);
    if (m_nViewType == VT_WIREFRAME || m_nViewType == VT_SHADING) DrawOnGridLevel(dc, ctx, Draw3DSurface);
}

void CTeskViewCore::DrawBorder(CSurface& dc) const {
    dc.SelectClipRgnNull();
    HGDIOBJ hPen = dc.CreatePen(PS_SOLID, dc.IsPrinting() ? 5 : 2, m_crFore);
    HGDIOBJ hOldPen = dc.SelectObject(hPen);
    HGDIOBJ hOldBrush = dc.SelectObject(dc.GetStockObject(NULL_BRUSH));
    dc.Rectangle(0, 0, m_viewport.nWidth, m_viewport.nHeight);
    dc.SelectObject(hOldPen);
    dc.DeleteObject(hPen);
    dc.SelectObject(hOldBrush);
}

bool CTeskViewCore::Is3DGrid() const {
    return IsGridType(m_doc.m_nFileType) && (m_nViewType == VT_WIREFRAME || m_nViewType == VT_SHADING);
}

// ---------------------------------------------------------------------------
// Pointer readout

std::string FormatLatitude(double v) {
    const int nDeg = static_cast<int>(v);
    const int nMin = static_cast<int>((v - nDeg) * 60);
    const int nSec = static_cast<int>((v - (nDeg + nMin * 0.016666666666666666)) * 3600);
    char sz[48];
    std::snprintf(sz, sizeof sz, "N %2d:%2d:%2d", nDeg, nMin, nSec);
    return sz;
}

std::string FormatLongitude(double v) {
    const int nDeg = static_cast<int>(v);
    const int nMin = static_cast<int>((v - nDeg) * 60);
    const int nSec = static_cast<int>((v - (nDeg + nMin * 0.016666666666666666)) * 3600);
    char sz[48];
    std::snprintf(sz, sizeof sz, "E %3d:%2d:%2d", nDeg, nMin, nSec);
    return sz;
}

CTeskViewCore::SReadout CTeskViewCore::ComputeReadout(POINT point) const {
    SReadout r;
    const MapViewport& vp = m_viewport;
    const int dx = point.x - vp.nOrgX;
    const int dy = point.y - vp.nOrgY;
    if (!m_bMapArea || dx < 0 || dx >= vp.nWidth || dy < 0 || dy >= vp.nHeight ||
        m_nViewType == VT_WIREFRAME || m_nViewType == VT_SHADING)
        return r;
    const double mx = m_extent.x0 + dx / vp.dScale;
    const double my = m_extent.y1 - dy / vp.dScale;
    const double dLon = m_dWest + mx * m_dLonPerUnit;
    const double dLat = m_dSouth + my * m_dLatPerUnit;
    // Degrees outside any int (a damaged header) show nothing rather than
    // an undefined conversion.
    if (InIntRange(dLat) && InIntRange(dLon)) {
        r.strN = FormatLatitude(dLat);
        r.strE = FormatLongitude(dLon);
    }
    if (IsGridType(m_doc.m_nFileType)) {
        const long long nCol = m_extent.x0 + static_cast<long long>(dx / vp.dScale);
        const long long nRow = m_extent.y0 + static_cast<long long>((vp.nHeight - dy) / vp.dScale);
        if (nCol >= 0 && nCol <= m_doc.m_nExtentX && nRow >= 0 && nRow <= m_doc.m_nExtentY &&
            m_doc.m_grid.Contains(nCol, nRow)) {
            char sz[64];
            const double z = m_doc.m_grid.At(static_cast<int>(nCol), static_cast<int>(nRow));
            // A DEM's heights have two decimals and its gaps are no data,
            // never a height.
            if (m_doc.m_nFileType != FT_DEM)
                std::snprintf(sz, sizeof sz, "Z %.1fm", z);
            else if (std::isnan(z))
                std::snprintf(sz, sizeof sz, "Z no data");
            else
                std::snprintf(sz, sizeof sz, "Z %.2fm", z);
            r.strZ = sz;
        }
    }
    return r;
}

void CTeskViewCore::SetPanes(const SReadout& readout) {
    m_lastReadout = readout;
    if (!m_pHost) return;
    m_pHost->SetPaneText(1, readout.strN);
    m_pHost->SetPaneText(2, readout.strE);
    m_pHost->SetPaneText(3, readout.strZ);
}

// ---------------------------------------------------------------------------
// Mouse

void CTeskViewCore::InvertBand(POINT ptFrom, POINT ptTo) {
    if (!m_pHost) return;
    CSurface* pDC = m_pHost->GetClientDC();
    if (!pDC) return;
    const int nOldRop = pDC->SetROP2(R2_NOT);
    pDC->Rectangle(ptFrom.x, ptFrom.y, ptTo.x, ptTo.y);
    pDC->SetROP2(nOldRop);
    m_pHost->ReleaseClientDC(pDC);
}

// The band stays inside the client area: not every platform can confine the
// cursor, so the point is clamped here instead.
static POINT ClampToClient(POINT pt, int cx, int cy) {
    return {std::clamp(pt.x, 0, std::max(cx - 1, 0)), std::clamp(pt.y, 0, std::max(cy - 1, 0))};
}

void CTeskViewCore::OnMouseMove(POINT point) {
    if (m_bPanning) {
        PanTo(point);
        return;
    }
    if (!m_bDragging) {
        SetPanes(ComputeReadout(point));
        return;
    }
    point = ClampToClient(point, m_nClientWidth, m_nClientHeight);
    InvertBand(m_ptDragStart, m_ptDragEnd);
    m_ptDragEnd = point;
    InvertBand(m_ptDragStart, m_ptDragEnd);
}

void CTeskViewCore::DrawBand(CSurface& dc) const {
    if (!m_bDragging) return;
    const int nOldRop = dc.SetROP2(R2_NOT);
    dc.Rectangle(m_ptDragStart.x, m_ptDragStart.y, m_ptDragEnd.x, m_ptDragEnd.y);
    dc.SetROP2(nOldRop);
}

void CTeskViewCore::OnLButtonDown(POINT point) {
    // One gesture at a time: a press during a pan starts no drag.
    if (m_bPanning) return;
    if (m_pHost) m_pHost->SetCapture();
    m_bDragging = true;
    point = ClampToClient(point, m_nClientWidth, m_nClientHeight);
    m_ptDragStart = point;
    m_ptDragEnd = point;
}

void CTeskViewCore::OnCaptureChanged() {
    // A pan keeps the part it reached.
    m_bPanning = false;
    if (!m_bDragging) return;
    // The drag ends with the capture: remove the band, zoom nothing.
    m_bDragging = false;
    InvertBand(m_ptDragStart, m_ptDragEnd);
}

void CTeskViewCore::OnLButtonUp(POINT point) {
    if (!m_bDragging) return;
    m_bDragging = false;
    if (m_pHost) m_pHost->ReleaseCapture();
    point = ClampToClient(point, m_nClientWidth, m_nClientHeight);
    // The band goes from the screen: it was drawn to the point of the last
    // move, which is the release point whenever a move reached it first
    // (and then this is the rectangle to the release point). A release
    // somewhere else erases the band that is shown, not one that is not,
    // so no inverted rectangle stays behind.
    InvertBand(m_ptDragStart, m_ptDragEnd);
    m_ptDragEnd = point;
    if (m_ptDragEnd.x == m_ptDragStart.x && m_ptDragEnd.y == m_ptDragStart.y) return;
    if (!m_bMapArea) return;
    const MapViewport& vp = m_viewport;
    const int ax = m_ptDragStart.x - vp.nOrgX, ay = m_ptDragStart.y - vp.nOrgY;
    const int ex = m_ptDragEnd.x - vp.nOrgX, ey = m_ptDragEnd.y - vp.nOrgY;
    const long long nX0 = m_extent.x0 + static_cast<long long>(std::min(ax, ex) / vp.dScale);
    const long long nY0 = m_extent.y0 + static_cast<long long>((vp.nHeight - std::max(ay, ey)) / vp.dScale);
    const long long nX1 = nX0 + static_cast<long long>(std::abs(ax - ex) / vp.dScale);
    const long long nY1 = nY0 + static_cast<long long>(std::abs(ay - ey) / vp.dScale);
    // All four zero is the reset to the whole sheet (ZoomToRect's own rule),
    // even though it comes from a drag smaller than a map unit.
    if (nX0 == 0 && nY0 == 0 && nX1 == 0 && nY1 == 0) {
        ZoomToRect(0, 0, 0, 0);
        return;
    }
    // Otherwise the drag must leave some of the sheet after the cut to the
    // extent shown: a drag narrower than a map unit, or one wholly in the
    // margin (which cuts to an empty or reversed rectangle), would leave an
    // extent the fit cannot scale and blank the view. It changes nothing.
    const ShownExtent& e = m_extent;
    if (std::min<long long>(nX1, e.x1) <= std::max<long long>(nX0, e.x0) ||
        std::min<long long>(nY1, e.y1) <= std::max<long long>(nY0, e.y0))
        return;
    ZoomToRect(ClampToInt(nX0), ClampToInt(nY0), ClampToInt(nX1), ClampToInt(nY1));
}

void CTeskViewCore::OnLButtonDblClk(POINT) {
    ZoomToRect(0, 0, 0, 0);
}

// ---------------------------------------------------------------------------
// Wheel zoom and middle-button pan

namespace {

// Where a part of width nSize may start so that it stays inside [nLo, nHi];
// a part wider than the room starts at nLo.
long long PlaceInside(double dStart, long long nSize, long long nLo, long long nHi) {
    const long long nMax = std::max(nLo, nHi - nSize);
    if (!(dStart > static_cast<double>(nLo))) return nLo;
    if (!(dStart < static_cast<double>(nMax))) return nMax;
    return std::llround(dStart);
}

// A notch narrows a side to four fifths (as "-" and "+" scale the 3D zoom),
// by a unit at least and down to one unit; it widens by five quarters, by a
// unit at least and up to nLimit (never shrinking a side already wider).
long long ZoomSide(long long nSize, bool bIn, long long nLimit) {
    if (bIn) return std::max(1LL, std::min(nSize - 1, std::llround(static_cast<double>(nSize) * 0.8)));
    return std::max(nSize,
                    std::min(nLimit, std::max(nSize + 1, std::llround(static_cast<double>(nSize) * 1.25))));
}

} // namespace

void CTeskViewCore::OnMouseWheel(int nDelta, POINT point) {
    // A drag or pan in progress keeps the picture it started on.
    if (m_bDragging || m_bPanning) return;
    m_nWheelDelta = static_cast<int>(std::clamp<long long>(static_cast<long long>(m_nWheelDelta) + nDelta,
                                                           -64LL * WHEEL_DELTA, 64LL * WHEEL_DELTA));
    const int nSteps = m_nWheelDelta / WHEEL_DELTA;
    m_nWheelDelta -= nSteps * WHEEL_DELTA;
    if (nSteps == 0) return;
    if (Is3DGrid()) {
        for (int i = 0; i < std::abs(nSteps); ++i)
            OnChar(nSteps > 0 ? '+' : '-');
        return;
    }
    const ShownExtent e = m_extent;
    const long long nW = static_cast<long long>(e.x1) - e.x0, nH = static_cast<long long>(e.y1) - e.y0;
    const MapViewport& vp = m_viewport;
    if (!m_bMapArea || nW <= 0 || nH <= 0 || vp.nWidth <= 0 || vp.nHeight <= 0) return;
    const long long nSheetX = m_doc.m_nExtentX, nSheetY = m_doc.m_nExtentY;
    if (nSheetX <= 0 || nSheetY <= 0) return;
    // The map point under the pointer stays under it; over the margin the
    // nearest edge of the map area holds still.
    const double fx = std::clamp(static_cast<double>(point.x - vp.nOrgX) / vp.nWidth, 0.0, 1.0);
    const double fy = std::clamp(static_cast<double>(point.y - vp.nOrgY) / vp.nHeight, 0.0, 1.0);
    const double mx = e.x0 + fx * static_cast<double>(nW);
    const double my = e.y1 - fy * static_cast<double>(nH);
    long long nNewW = nW, nNewH = nH;
    for (int i = 0; i < std::abs(nSteps); ++i) {
        nNewW = ZoomSide(nNewW, nSteps > 0, nSheetX);
        nNewH = ZoomSide(nNewH, nSteps > 0, nSheetY);
    }
    // Inside the sheet, or where the keys took a vector sheet, inside the
    // sheet and that part together; a grid's extent is always inside its
    // grid, so it stays there and the readout's grid point exists.
    const long long nLoX = std::min<long long>(0, e.x0), nHiX = std::max<long long>(nSheetX, e.x1);
    const long long nLoY = std::min<long long>(0, e.y0), nHiY = std::max<long long>(nSheetY, e.y1);
    const long long nX0 = PlaceInside(mx - fx * static_cast<double>(nNewW), nNewW, nLoX, nHiX);
    const long long nY0 =
        PlaceInside(my + fy * static_cast<double>(nNewH) - static_cast<double>(nNewH), nNewH, nLoY, nHiY);
    const ShownExtent next{ClampToInt(nX0), ClampToInt(nY0), ClampToInt(nX0 + nNewW),
                           ClampToInt(nY0 + nNewH)};
    if (next.x0 == e.x0 && next.y0 == e.y0 && next.x1 == e.x1 && next.y1 == e.y1) return;
    m_extent = next;
    // The map area's proportions may change: the margin is erased.
    if (m_pHost) m_pHost->Invalidate(true);
}

void CTeskViewCore::OnMButtonDown(POINT point) {
    if (m_bDragging || m_bPanning || Is3DGrid() || !m_bMapArea || !(m_viewport.dScale > 0)) return;
    if (m_pHost) m_pHost->SetCapture();
    m_bPanning = true;
    m_ptPanStart = point;
    m_panExtent = m_extent;
    m_dPanScale = m_viewport.dScale;
}

void CTeskViewCore::PanTo(POINT point) {
    // The sheet follows the pointer: moving right shows more of the west,
    // moving down more of the north. Kept within the sheet (or the sheet
    // and the part the pan started from, on a sheet the keys moved away).
    const ShownExtent& s = m_panExtent;
    const long long nW = static_cast<long long>(s.x1) - s.x0, nH = static_cast<long long>(s.y1) - s.y0;
    const long long nSheetX = m_doc.m_nExtentX, nSheetY = m_doc.m_nExtentY;
    const long long nLoX = std::min<long long>(0, s.x0), nHiX = std::max<long long>(nSheetX, s.x1);
    const long long nLoY = std::min<long long>(0, s.y0), nHiY = std::max<long long>(nSheetY, s.y1);
    const double dDx = (static_cast<double>(point.x) - m_ptPanStart.x) / m_dPanScale;
    const double dDy = (static_cast<double>(point.y) - m_ptPanStart.y) / m_dPanScale;
    const long long nX0 = PlaceInside(s.x0 - dDx, nW, nLoX, nHiX);
    const long long nY0 = PlaceInside(s.y0 + dDy, nH, nLoY, nHiY);
    const ShownExtent next{ClampToInt(nX0), ClampToInt(nY0), ClampToInt(nX0 + nW), ClampToInt(nY0 + nH)};
    const ShownExtent& e = m_extent;
    if (next.x0 == e.x0 && next.y0 == e.y0 && next.x1 == e.x1 && next.y1 == e.y1) return;
    // Same size, same map area: no erase, as the keys scroll.
    ScrollToRect(next.x0, next.y0, next.x1, next.y1);
}

void CTeskViewCore::OnMButtonUp(POINT point) {
    if (!m_bPanning) return;
    PanTo(point);
    m_bPanning = false;
    if (m_pHost) m_pHost->ReleaseCapture();
}

void CTeskViewCore::ZoomToRect(int x0, int y0, int x1, int y1) {
    if (x0 == 0 && y0 == 0 && x1 == 0 && y1 == 0) {
        m_extent = {0, 0, m_doc.m_nExtentX, m_doc.m_nExtentY};
    } else {
        m_extent.x0 = std::max(x0, m_extent.x0);
        m_extent.y0 = std::max(y0, m_extent.y0);
        m_extent.x1 = std::min(x1, m_extent.x1);
        m_extent.y1 = std::min(y1, m_extent.y1);
    }
    if (m_pHost) m_pHost->Invalidate(true);
}

void CTeskViewCore::ScrollToRect(int x0, int y0, int x1, int y1) {
    m_extent = {x0, y0, x1, y1};
    if (m_pHost) m_pHost->Invalidate(false);
}

// ---------------------------------------------------------------------------
// Keys

namespace {

double TurnUp(double dAngle) {
    dAngle += 22.5;
    return dAngle >= 360 ? 0 : dAngle;
}

double TurnDown(double dAngle) {
    dAngle -= 22.5;
    return dAngle <= 0 ? 360 : dAngle;
}

// Doubling or zooming without end would reach infinity; the value stops at
// the largest finite double instead.
double Grow(double d, double dFactor) {
    const double dNew = d * dFactor;
    if (std::isinf(dNew) && std::isfinite(d)) return std::copysign(DBL_MAX, dNew);
    return dNew;
}

} // namespace

void CTeskViewCore::OnKeyDown(int nChar) {
    if (!IsGridType(m_doc.m_nFileType)) {
        const ShownExtent& e = m_extent;
        const long long qx = (static_cast<long long>(e.x1) - e.x0) / 4;
        const long long qy = (static_cast<long long>(e.y1) - e.y0) / 4;
        // Scrolling has no bound, so an edge may run into the int limits;
        // it stops there instead of wrapping round.
        switch (nChar) {
        case VK_LEFT:
            ScrollToRect(ClampToInt(e.x0 + qx), e.y0, ClampToInt(e.x1 + qx), e.y1);
            break;
        case VK_UP:
            ScrollToRect(e.x0, ClampToInt(e.y0 - qy), e.x1, ClampToInt(e.y1 - qy));
            break;
        case VK_RIGHT:
            ScrollToRect(ClampToInt(e.x0 - qx), e.y0, ClampToInt(e.x1 - qx), e.y1);
            break;
        case VK_DOWN:
            ScrollToRect(e.x0, ClampToInt(e.y0 + qy), e.x1, ClampToInt(e.y1 + qy));
            break;
        default:
            break;
        }
        return;
    }
    if (!Is3DGrid()) return;
    switch (nChar) {
    case VK_LEFT:
        m_dAngleY = TurnUp(m_dAngleY);
        break;
    case VK_UP:
        m_dAngleX = TurnUp(m_dAngleX);
        break;
    case VK_RIGHT:
        m_dAngleY = TurnDown(m_dAngleY);
        break;
    case VK_DOWN:
        m_dAngleX = TurnDown(m_dAngleX);
        break;
    default:
        return;
    }
    if (m_pHost) m_pHost->Invalidate(false);
}

void CTeskViewCore::OnChar(int nChar) {
    if (!Is3DGrid()) return;
    switch (nChar) {
    case '*':
        m_dScale = Grow(m_dScale, 2.0);
        break;
    case '/':
        m_dScale = m_dScale / 2;
        break;
    case '+':
        m_dZoom3D = Grow(m_dZoom3D, 1.25);
        break;
    case '-':
        m_dZoom3D = m_dZoom3D * 0.8;
        break;
    case 'X':
    case 'x':
        m_dAngleX = TurnUp(m_dAngleX);
        break;
    case 'Y':
    case 'y':
        m_dAngleY = TurnUp(m_dAngleY);
        break;
    case 'Z':
    case 'z':
        m_dAngleZ = TurnUp(m_dAngleZ);
        break;
    default:
        return;
    }
    if (m_pHost) m_pHost->Invalidate(false);
}

// ---------------------------------------------------------------------------
// Colours

void CTeskViewCore::SetMapColors(COLORREF crFore, COLORREF crBack) {
    m_crFore = crFore;
    m_crBack = crBack;
    // Both are written, changed or not; a failed write is not reported and
    // the view keeps its new colours all the same.
    m_store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_FORE_RGB, static_cast<int>(m_crFore));
    m_store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACK_RGB, static_cast<int>(m_crBack));
    if (m_pHost) m_pHost->Invalidate(false);
}

void CTeskViewCore::SetWindowBackground(COLORREF cr) {
    m_store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACKGROUND, static_cast<int>(cr));
    if (m_pHost) m_pHost->Invalidate(false);
}
