// The drawing surface over a QPainter: printing, print preview, PDF and SVG.
//
// Two ways of drawing, chosen once from the painter's device:
//  - on a raster device drawn without scaling (a QImage, a pixmap), lines
//    and polygon fills are worked out pixel by pixel here with the classic
//    integer rules (Bresenham lines without their end pixel, ties to the
//    smaller coordinate; alternate-rule fills sampling pixel (i, j) at the
//    point (i, j) with top-left inclusion, the rules of PixelRules.h that
//    the raster backend draws by) and handed to QPainter as runs of
//    whole pixels, because QPainter's own aliased rasteriser samples half a
//    pixel off and drops or doubles pixels at line joins;
//  - on every other device (PDF, printer, SVG, QPicture) they go out as
//    vector primitives: pixel (i, j) is the unit square at (i, j), so lines
//    and polygons run through pixel centres (i + 0.5, j + 0.5); a polygon
//    filled there contains the centres of exactly the pixels the raster way
//    fills, so a device sampling at its pixel centres fills the same ones.
// Rectangles and solid fills are unions of whole pixel squares and are drawn
// the same way on both.
#pragma once

#include "PixelRules.h"
#include "Surface.h"

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QPen>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTransform>

#include <optional>
#include <vector>

class QPainter;

class CQtSurface : public CSurface {
public:
    // Draws on the painter as it is now: its current transformation is the
    // device space of the surface. The painter's state is saved here and
    // restored by the destructor.
    explicit CQtSurface(QPainter& painter);
    ~CQtSurface() override;

    // True when lines and fills are computed pixel by pixel (see above).
    bool IsPixelExact() const { return m_bPixelExact; }

    void IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) override;
    void SelectClipRgnNull() override;
    POINT SetViewportOrg(int x, int y) override;
    int SetROP2(int nMode) override;

    void FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) override;
    void Polyline(const POINT* pPoints, int nCount) override;
    void Polygon(const POINT* pPoints, int nCount) override;
    void Rectangle(int nLeft, int nTop, int nRight, int nBottom) override;
    void TextOut(int x, int y, const char* pText, int nCount) override;

    // The installed face that stands in for a face the sheets ask for
    // ("ＭＳ 明朝", "ＭＳ Ｐゴシック", ...).
    static QString MapFaceName(const char* pszFace);

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override;
    void OnObjectSelected(int nKind) override;

private:
    void ApplyClip();
    // The composition for pen and brush drawing (inverting in the NOT
    // mode where the device can) or for plain copying (fills, text).
    void UsePenMode();
    void UseCopyMode();
    bool ThinPen() const { return CurrentPen().nWidth <= 1; }
    // Whole-pixel rectangles in logical coordinates. On the raster way they
    // are clipped to what can show and, in the NOT mode, collected between
    // BeginPixels and EndPixels so that each pixel of one call is inverted
    // once however many parts of the figure cover it.
    void FillRun(long long x, long long y, long long cx, long long cy, const QColor& col);
    void BeginPixels() { m_bCollect = m_bPixelExact && m_bInvertMode; }
    void EndPixels();
    void PixelLine(long long x0, long long y0, long long x1, long long y1);
    void PixelFill(const POINT* pPoints, int nCount);
    // The wide outline of Rectangle pixel by pixel (round outer corners).
    // Lines, fills and the frame follow the rules of PixelRules.h, shared
    // with the raster backend.
    void PixelRoundFrame(long long l, long long t, long long r, long long b, long long w);
    // The centre line of a wide pen: pixel centres for an odd width, half a
    // pixel up and left for an even one, so the band covers whole pixels.
    double PenOffset() const { return CurrentPen().nWidth % 2 == 0 ? 0.0 : 0.5; }
    void VectorOutline(const POINT* pPoints, int nCount, bool bClosed);
    // The part of logical space that can show pixels, inclusive bounds.
    bool VisibleRect(long long& nLeft, long long& nTop, long long& nRight, long long& nBottom) const;
    // The same as the clip of the pixel rules (right and bottom excluded).
    bool VisibleRules(pixel_rules::SRect& rc) const;
    void PrepareFont();

    QPainter& m_painter;
    QTransform m_trBase;
    bool m_bSaved = false;
    bool m_bPixelExact = false;
    bool m_bRasterOps = false;
    bool m_bInvertMode = false;
    int m_nComposition = -1;

    std::optional<QRegion> m_rgnInitial;
    std::optional<QRect> m_rcClip; // device coordinates

    QColor m_colPen;
    QPen m_penVector;
    QBrush m_brush;

    bool m_bFontReady = false;
    QFont m_font;
    int m_nAscent = 0;
    int m_nCell = 0;

    std::vector<pixel_rules::SPoint> m_points;
    pixel_rules::SFillScratch m_fill;
    struct SSpan {
        long long y, x0, x1;
    };
    std::vector<SSpan> m_spans;
    bool m_bCollect = false;
};
