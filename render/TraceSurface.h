// A surface that writes one line of text per drawing call. It is the oracle
// of the render tests and a debugging aid (`tesk render --trace`).
#pragma once

#include "Surface.h"

#include <string>

class CTraceSurface : public CSurface {
public:
    CTraceSurface() = default;

    const std::string& GetTrace() const { return m_strTrace; }
    void ClearTrace() { m_strTrace.clear(); }

    void IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) override;
    void SelectClipRgnNull() override;
    POINT SetViewportOrg(int x, int y) override;
    COLORREF SetTextColor(COLORREF cr) override;
    int SetBkMode(int nMode) override;
    int SetROP2(int nMode) override;

    void FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) override;
    void Polyline(const POINT* pPoints, int nCount) override;
    void Polygon(const POINT* pPoints, int nCount) override;
    void Rectangle(int nLeft, int nTop, int nRight, int nBottom) override;
    void TextOut(int x, int y, const char* pText, int nCount) override;

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override;

private:
    void Int(long long n);
    void Color(COLORREF cr);
    void Pen();
    void Brush();
    void End() { m_strTrace += '\n'; }

    std::string m_strTrace;
};
