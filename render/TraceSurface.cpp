/*
 * Turns drawing calls into lines of text in one growing string. Each override appends a keyword,
 * then its values, then a newline, and the value helpers put their own leading space. Calls that
 * change state go to the base class first, so what it returns is passed back unchanged. Drawing
 * calls only write, reading the current pen, brush, font and text colour at that moment.
 */
#include "TraceSurface.h"

#include <charconv>

void CTraceSurface::Int(long long n) {
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion cannot fail;
    // no terminator is written, hence the append up to res.ptr.
    char sz[24];
    auto res = std::to_chars(sz, sz + sizeof sz, n);
    m_strTrace += ' ';
    m_strTrace.append(sz, res.ptr);
}

void CTraceSurface::Color(COLORREF cr) {
    static const char kHex[] = "0123456789ABCDEF";
    // A COLORREF holds red in its low byte, so the channels are taken apart to print red first:
    // RGB(255, 128, 0) gives " #FF8000".
    const int rgb[3] = {GetRValue(cr), GetGValue(cr), GetBValue(cr)};
    m_strTrace += " #";
    for (int c : rgb) {
        m_strTrace += kHex[c >> 4];
        m_strTrace += kHex[c & 15];
    }
}

void CTraceSurface::Pen() {
    Color(CurrentPen().cr);
    m_strTrace += '/';
    // Int would put a space after the slash, so the width is converted here.
    char sz[16];
    auto res = std::to_chars(sz, sz + sizeof sz, CurrentPen().nWidth);
    m_strTrace.append(sz, res.ptr);
}

void CTraceSurface::Brush() {
    if (CurrentBrush().bHollow)
        m_strTrace += " hollow";
    else
        Color(CurrentBrush().cr);
}

void CTraceSurface::IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) {
    CSurface::IntersectClipRect(nLeft, nTop, nRight, nBottom);
    m_strTrace += "clip";
    Int(nLeft), Int(nTop), Int(nRight), Int(nBottom);
    End();
}

void CTraceSurface::SelectClipRgnNull() {
    CSurface::SelectClipRgnNull();
    m_strTrace += "noclip";
    End();
}

POINT CTraceSurface::SetViewportOrg(int x, int y) {
    POINT pt = CSurface::SetViewportOrg(x, y);
    m_strTrace += "origin";
    Int(x), Int(y);
    End();
    return pt;
}

COLORREF CTraceSurface::SetTextColor(COLORREF cr) {
    COLORREF crOld = CSurface::SetTextColor(cr);
    m_strTrace += "textcolor";
    Color(cr);
    End();
    return crOld;
}

int CTraceSurface::SetBkMode(int nMode) {
    int nOld = CSurface::SetBkMode(nMode);
    m_strTrace += nMode == TRANSPARENT ? "bkmode transparent" : "bkmode opaque";
    End();
    return nOld;
}

int CTraceSurface::SetROP2(int nMode) {
    int nOld = CSurface::SetROP2(nMode);
    m_strTrace += nMode == R2_NOT ? "rop not" : "rop copy";
    End();
    return nOld;
}

void CTraceSurface::FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) {
    m_strTrace += "fill";
    // Writes the far edges, not the size: x 10 with cx 5 gives 10 and 15. Widening before the
    // addition keeps large values from overflowing int.
    Int(x), Int(y), Int(static_cast<long long>(x) + cx), Int(static_cast<long long>(y) + cy);
    Color(cr);
    End();
}

void CTraceSurface::DrawLine(int x0, int y0, int x1, int y1) {
    m_strTrace += "line";
    Int(x0), Int(y0), Int(x1), Int(y1);
    Pen();
    End();
}

void CTraceSurface::Polyline(const POINT* pPoints, int nCount) {
    m_strTrace += "polyline";
    Int(nCount);
    for (int i = 0; i < nCount; ++i)
        Int(pPoints[i].x), Int(pPoints[i].y);
    Pen();
    End();
}

void CTraceSurface::Polygon(const POINT* pPoints, int nCount) {
    m_strTrace += "polygon";
    Int(nCount);
    for (int i = 0; i < nCount; ++i)
        Int(pPoints[i].x), Int(pPoints[i].y);
    Pen();
    Brush();
    End();
}

void CTraceSurface::Rectangle(int nLeft, int nTop, int nRight, int nBottom) {
    m_strTrace += "rect";
    Int(nLeft), Int(nTop), Int(nRight), Int(nBottom);
    Pen();
    Brush();
    End();
}

void CTraceSurface::TextOut(int x, int y, const char* pText, int nCount) {
    static const char kHex[] = "0123456789ABCDEF";
    m_strTrace += "text";
    Int(x), Int(y), Int(CurrentFont().nHeight);
    Color(GetTextColor());
    m_strTrace += ' ';
    for (int i = 0; i < nCount; ++i) {
        // Plain char may be signed, and a negative value would index before kHex. As hex, a
        // newline in the text becomes 0A and cannot split the trace line.
        const unsigned char c = static_cast<unsigned char>(pText[i]);
        m_strTrace += kHex[c >> 4];
        m_strTrace += kHex[c & 15];
    }
    End();
}
