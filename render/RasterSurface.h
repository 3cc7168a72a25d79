// The raster backend: our own rasteriser drawing straight into a 32-bit
// buffer owned by the caller. It draws the window's back buffer at every
// repaint and the PNG export, so the common figures (filled rectangles with a
// one-pixel pen, Bresenham lines) write whole rows in tight loops.
//
// Pixels are 0xFFRRGGBB per std::uint32_t, the layout of QImage's
// Format_RGB32 and Format_ARGB32, so a QImage can wrap the buffer without a
// copy. Drawing follows the classic GDI rules (those of lines, polygon
// fills and wide pens are written once, in PixelRules.h, and shared with the
// Qt backend's pixel-exact way):
//
// - Rectangle: corners in either order; pixels x in [l, r - 1] and
//   y in [t, b - 1] for a one-pixel pen, outline with the pen and interior
//   with the brush. A wider pen of width w is centred on the edge lines
//   x = l, x = r - 1, y = t, y = b - 1: it covers from w / 2 pixels before
//   the line to (w - 1) / 2 pixels after it (so width 2 grows outwards by one
//   pixel, width 3 by one on each side, width 5 by two), and the interior
//   starts after the band.
// - LineTo: Bresenham from the current position, start pixel drawn, end
//   pixel left out; where the ideal line passes exactly halfway between two
//   pixels, the pixel with the smaller minor coordinate is taken, whichever
//   way the line runs (GDI's choice). Polyline leaves out only its last
//   point; Polygon is closed, filled first with the alternate (even-odd)
//   rule and then outlined. The fill takes a pixel when its centre (the
//   integer point) is inside, pixels on left and top edges included, on
//   right and bottom edges left out.
// - Pens wider than one pixel (widths 0 and 1 are both one pixel) are round
//   like GDI's geometric solid pens: a line covers the pixel centres closer
//   than w / 2 to the segment, with round caps and round joins; for an even
//   width the segment is shifted by half a pixel up and left, so a
//   horizontal or vertical line covers exactly the band of a Rectangle edge.
//   A Rectangle's wide outline is that pen along its four edge lines, so
//   widths 2 and 3 have square corners and widths 4 and more lose the single
//   outermost pixel of each corner to the round join, as in GDI.
// - R2_NOT inverts every pixel a pen or brush touches, each pixel of one
//   call exactly once, so drawing a figure twice restores the picture.
//   FillSolidRect and text are not pen or brush drawing and paint as usual,
//   as in GDI.
// - Everything is clipped to the clip rectangle and the buffer. Coordinates
//   are handled in 64-bit (128-bit where products need it), and every loop
//   runs over clipped pixels only, so figures of any size are safe and fast.
//   The figures of a normal paint (lines and small polygons wholly inside
//   the clip, coordinates far from the 64-bit limits) take shortcuts with no
//   clipping arithmetic and no 128-bit division; they draw exactly the
//   pixels the general code (PixelRules.h) draws.
//
// A surface is used by one thread at a time; several surfaces may draw on
// different threads (the font store they share is locked).
#pragma once

#include "PixelRules.h"
#include "Surface.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

class CRasterSurface : public CSurface {
public:
    // The buffer holds nHeight rows of nWidth pixels, nStrideBytes apart. A
    // null buffer, a non-positive size, or a stride that is not a multiple
    // of 4 or shorter than a row makes a surface that draws nothing.
    CRasterSurface(std::uint32_t* pBits, int nWidth, int nHeight, int nStrideBytes);

    static constexpr std::uint32_t ToPixel(COLORREF cr) {
        return 0xFF000000u | (cr & 0xFFu) << 16 | (cr & 0xFF00u) | (cr >> 16 & 0xFFu);
    }
    static constexpr COLORREF FromPixel(std::uint32_t px) {
        return RGB(static_cast<int>(px >> 16 & 0xFF), static_cast<int>(px >> 8 & 0xFF),
                   static_cast<int>(px & 0xFF));
    }

    int GetWidth() const { return m_nWidth; }
    int GetHeight() const { return m_nHeight; }
    std::uint32_t* GetBits() const { return m_pBits; }
    int GetStrideBytes() const { return static_cast<int>(m_nStride * 4); }
    std::uint32_t* Row(int y) const { return m_pBits + static_cast<std::ptrdiff_t>(y) * m_nStride; }

    // The clip rectangle in device pixels, right and bottom excluded; always
    // inside the buffer.
    struct SRect {
        int nLeft, nTop, nRight, nBottom;
    };
    SRect GetDeviceClip() const { return m_rcClip; }

    // With false, every figure goes through the general clipping code in
    // 128-bit arithmetic, never a shortcut; the tests draw both ways and
    // compare. On by default.
    void EnableShortcuts(bool bEnable) { m_bShortcuts = bEnable; }

    // Keeps all drawing to rows [nTop, nBottom) of the buffer, whatever the
    // clip calls after it ask for: SelectClipRgnNull goes back to these rows,
    // not to the whole buffer. A band of a paint split across threads
    // draws exactly the pixels of those rows a whole paint draws, because
    // every figure is clipped exactly (see BandedPaint.h). The clip calls
    // are kept apart from the limit, so limiting to the rows of the whole
    // buffer again leaves the clip of a surface that was never limited.
    void LimitRows(int nTop, int nBottom);

    // The pen and brush the figures draw with, set straight from their
    // values with no objects selected: the replay of a display list (see
    // BandedPaint.h). A later SelectObject of a pen or brush replaces them.
    void SetFigureStyle(COLORREF crPen, int nPenWidth, COLORREF crBrush, bool bHollow) {
        m_pxPen = ToPixel(crPen);
        m_nPenWidth = nPenWidth < 1 ? 1 : nPenWidth;
        m_pxBrush = ToPixel(crBrush);
        m_bHollow = bHollow;
    }

    // For a painter of very many one-pixel lines (the contour lines) that
    // writes their pixels itself: the buffer, the clip in device pixels and
    // the origin. Only in copy mode with the shortcuts on, where a one-pixel
    // line is the pixels of ThinLine's loop that lie inside the clip,
    // whatever the order of the lines of one colour; false otherwise, and
    // the painter makes its calls.
    //
    // The pixels of every short one-pixel line, both |dx| and |dy| at most
    // kShort, as offsets from its start pixel in a buffer of the given
    // stride and as steps in x and y: the pixels ThinLine's loop steps
    // through, which depend only on dx and dy, looked up instead. Contour
    // lines are almost all this short.
    struct SShortLines {
        static constexpr int kShort = 7, kSide = 2 * kShort + 1;
        std::ptrdiff_t nStride = 0;
        int nPixels[kSide * kSide];
        std::ptrdiff_t offsets[kSide * kSide][kShort];
        std::int8_t steps[kSide * kSide][kShort][2];
        void Build(std::ptrdiff_t nRowStride);
    };
    // The short lines of a stride, for the calling thread.
    static const SShortLines& ShortLines(std::ptrdiff_t nStride);
    struct SDirectLines {
        std::uint32_t* pBits;
        std::ptrdiff_t nStride;
        SRect rcClip;
        POINT ptOrigin;
        const SShortLines* pShort; // of nStride
    };
    bool GetDirectLines(SDirectLines& lines) const;

    void IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) override;
    void SelectClipRgnNull() override;
    // The rows of the clip rectangle, in logical coordinates.
    SClipRows GetClipRows() const override;

    void FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) override;
    void Polyline(const POINT* pPoints, int nCount) override;
    void PolyPolyline(const POINT* pPoints, const int* pCounts, int nParts) override;
    void LineSegments(const POINT* pEnds, int nSegments) override;
    void LineSegmentsWithPens(const POINT* pEnds, const HGDIOBJ* pPens, int nSegments) override;
    void Polygon(const POINT* pPoints, int nCount) override;
    // Quadrilaterals whose pens are one pixel, in copy mode: each drawn
    // straight from its style's pixels, with no selection between them;
    // one wholly inside the clip and of at most kQuadRows rows by a loop
    // with no clipping. Anything else is drawn call by call.
    void PolygonQuads(const POINT* pPoints, int nQuads, const std::uint8_t* pStyles, const HGDIOBJ* pPens,
                      const HGDIOBJ* pBrushes) override;
    void Rectangle(int nLeft, int nTop, int nRight, int nBottom) override;
    // Cells whose pens are one pixel and whose brushes are solid of the
    // pen's colour, in copy mode, are blocks: their row is composed once,
    // cell by cell in order, and its covered runs are copied to each of the
    // cells' rows. Anything else is drawn call by call.
    void RectangleRow(int nTop, int nBottom, const int* pLeft, const int* pRight, const std::uint8_t* pStyles,
                      int nCells, const HGDIOBJ* pPens, const HGDIOBJ* pBrushes) override;
    // Runs whose pens are one pixel, in copy mode with the shortcuts on:
    // written straight into the row, with no selection between them.
    // Anything else is drawn call by call.
    void PixelRuns(int y, const int* pLeft, const int* pRight, const std::uint8_t* pStyles, int nRuns,
                   const HGDIOBJ* pPens) override;
    // Bits whose pens are one pixel, in copy mode with the shortcuts on:
    // four pixels at a time, each taking the pen of the last style whose
    // bit is set, with no selection between them. Anything else is drawn
    // call by call.
    void PixelBits(int y, int x0, const std::uint64_t* pBits, int nWords, int nStyles,
                   const HGDIOBJ* pPens) override;
    void TextOut(int x, int y, const char* pText, int nCount) override;

protected:
    void DrawLine(int x0, int y0, int x1, int y1) override;
    void OnObjectSelected(int nKind) override;

private:
    using SPoint64 = pixel_rules::SPoint;
    struct SSpan {
        int y, x0, x1;
    };

    bool IsNot() const { return m_nRop == R2_NOT; }
    pixel_rules::SRect ClipRect() const {
        return {m_rcClip.nLeft, m_rcClip.nTop, m_rcClip.nRight, m_rcClip.nBottom};
    }
    SPoint64 ToDevice(int x, int y) const {
        return {static_cast<std::int64_t>(x) + m_ptOrigin.x, static_cast<std::int64_t>(y) + m_ptOrigin.y};
    }

    // n >= 1 pixels from p. The short runs of small cells are written here,
    // inline; longer ones by FillLongRow.
    static void FillRow(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t px) {
        switch (n) {
        case 4:
            p[3] = px;
            [[fallthrough]];
        case 3:
            p[2] = px;
            [[fallthrough]];
        case 2:
            p[1] = px;
            [[fallthrough]];
        case 1:
            p[0] = px;
            return;
        default:
            FillLongRow(p, n, px);
        }
    }
    // n > 4 pixels: 16 bytes at a time (the compiler does not vectorise a
    // fill of unknown length at -O2), the last store overlapping the one
    // before; long runs of one byte value (white) by memset. Out of line,
    // so the small cells' code stays small.
    [[gnu::noinline]] static void FillLongRow(std::uint32_t* p, std::ptrdiff_t n, std::uint32_t px);

    // Pixels [x0, x1) of row y with the pen or brush pixel: painted now, or
    // collected for one inversion per pixel under R2_NOT. Clips.
    void Span(std::int64_t y, std::int64_t x0, std::int64_t x1, std::uint32_t px) {
        if (y < m_rcClip.nTop || y >= m_rcClip.nBottom) return;
        if (x0 < m_rcClip.nLeft) x0 = m_rcClip.nLeft;
        if (x1 > m_rcClip.nRight) x1 = m_rcClip.nRight;
        if (x0 >= x1) return;
        if (IsNot()) {
            m_spans.push_back({static_cast<int>(y), static_cast<int>(x0), static_cast<int>(x1)});
        } else {
            FillRow(Row(static_cast<int>(y)) + x0, x1 - x0, px);
        }
    }
    // Inverts the collected pixels, each once, and forgets them.
    void FlushNot();
    // Device rectangle [x0, x1) x [y0, y1) in px, whatever the raster mode.
    void FillDevice(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1, std::uint32_t px);

    // A one-pixel line: a plain Bresenham loop when both ends are inside
    // the clip in copy mode (the common case, inlined into the callers),
    // else ThinLineClipped.
    void ThinLine(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
    [[gnu::noinline]] void ThinLineClipped(std::int64_t x0, std::int64_t y0, std::int64_t x1,
                                           std::int64_t y1);
    // A line of at most kShortLine steps with both ends within the clip's
    // columns, in copy mode: the plain loop, each pixel kept when its row is
    // within the clip's.
    [[gnu::noinline]] void ThinLineRows(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
    static constexpr std::int64_t kShortLine = 64;
    // The round wide pen along the points (device coordinates), closed back
    // to the first point when bClosed.
    void WidePath(const SPoint64* pPoints, int nCount, bool bClosed);
    void FillPolygonInterior(const SPoint64* pPoints, int nCount);
    // The interior of a polygon of at most kSmallPolygon points with
    // coordinates within pixel_rules::kSmallCoordinate: fixed arrays, each
    // row's few crossings taken straight from the edges, 64-bit arithmetic.
    // It draws exactly the pixels of pixel_rules::AlternateFillSpans.
    // kEdges is the capacity: 4 is the dedicated path of quadrilaterals.
    template <int kEdges> void FillSmallPolygon(const SPoint64* pPoints, int nCount);
    // The pixel of a cell of RectangleRow drawn with the pen and brush: 0
    // unless they make a block (a one-pixel pen, a solid brush, one colour).
    std::uint32_t BlockPixel(HGDIOBJ hPen, HGDIOBJ hBrush) const;
    // RectangleRow's arguments.
    struct SCellRow {
        const int* pLeft;
        const int* pRight;
        const std::uint8_t* pStyles;
        int nCells;
        const HGDIOBJ* pPens;
        const HGDIOBJ* pBrushes;
    };
    // With kAllKnown every style up to the highest one used has its pixel.
    template <bool kAllKnown>
    static int ComposeInOrder(const SCellRow& row, int i, const std::uint32_t* pPixels, std::int64_t ox,
                              std::int64_t cr, std::int64_t ra, std::int64_t& rb, std::uint32_t* pScratch);
    // The block pixel of styles 0 to nMax as far as earlier rows found it
    // for the same pen and brush, else 0; true when none is 0.
    bool KnownStylePixels(const HGDIOBJ* pPens, const HGDIOBJ* pBrushes, int nMax,
                          std::uint32_t* pPixels) const;
    // BlockPixel of a style, remembered for the rows after it.
    std::uint32_t StylePixel(int nStyle, HGDIOBJ hPen, HGDIOBJ hBrush);
    // Rectangle with a wide pen or under R2_NOT, normalised device corners.
    [[gnu::noinline]] void RectangleGeneral(std::int64_t l, std::int64_t t, std::int64_t r, std::int64_t b);

    static constexpr int kSmallPolygon = 8;

    // The interior of a quadrilateral of PolygonQuads within the clip's
    // columns, rows yMin to yMax - 1 (at most kQuadRows): the pixels
    // FillSmallPolygon draws, each row's crossings gathered edge by edge.
    // With kClipRows only rows yFrom to yTo - 1 are drawn (a band's edge
    // across it), and the edges that cross none of them are left out.
    static constexpr std::int64_t kQuadRows = 64;
    template <bool kClipRows>
    static void QuadFill(std::uint32_t* pBits, std::ptrdiff_t nStride, const SPoint64* pPoints,
                         std::int64_t yMin, std::int64_t yMax, std::int64_t yFrom, std::int64_t yTo,
                         std::uint32_t pxBrush);
    // A quadrilateral of PolygonQuads within the clip's columns whose rows
    // cross its top or bottom: fill (pxBrush, unless 0) and outline, the
    // pixels of rows yFrom to yTo - 1 only. A figure's pixels do not depend
    // on the clip, so these are those of the general code.
    [[gnu::noinline]] static void QuadAcrossRows(std::uint32_t* pBits, std::ptrdiff_t nStride,
                                                 const SPoint64* pPoints, std::int64_t yMin,
                                                 std::int64_t yMax, std::int64_t yFrom, std::int64_t yTo,
                                                 std::uint32_t pxPen, std::uint32_t pxBrush,
                                                 const SShortLines& lines);
    // What PolygonQuads knows of a style: its pen and brush handles and
    // their pixels, for m_nQuadStylesGeneration; hPen 0 when not known.
    struct SQuadStyle {
        HGDIOBJ hPen, hBrush;
        std::uint32_t pxPen, pxBrush;
        bool bFill;
    };

    std::uint32_t* m_pBits = nullptr;
    int m_nWidth = 0, m_nHeight = 0;
    std::ptrdiff_t m_nStride = 0; // in pixels
    SRect m_rcClip{0, 0, 0, 0};   // m_rcCalls within m_rcLimit: what is drawn
    SRect m_rcCalls{0, 0, 0, 0};  // the clip the calls ask for, in the buffer
    SRect m_rcLimit{0, 0, 0, 0};  // the buffer, or the rows of LimitRows
    void ApplyLimit();

    // The selected pen and brush, converted once at selection.
    std::uint32_t m_pxPen = 0, m_pxBrush = 0;
    int m_nPenWidth = 1;
    bool m_bHollow = false;
    bool m_bShortcuts = true;

    // Scratch space kept between calls so drawing does not allocate.
    std::vector<SSpan> m_spans;
    std::vector<SSpan> m_cellRuns;        // of RectangleRow, y unused
    std::vector<std::uint32_t> m_cellRow; // of RectangleRow: a row, and 8 pixels more
    // Of RectangleRow, by style, for m_nCellStylesGeneration: the pen and
    // brush a style was last met with and their block pixel (0: not a
    // block, or not known).
    std::vector<HGDIOBJ> m_cellPens, m_cellBrushes;
    std::vector<std::uint32_t> m_cellPixels;
    std::uint64_t m_nCellStylesGeneration = 0;
    std::vector<SQuadStyle> m_quadStyles; // of PolygonQuads, by style
    std::uint64_t m_nQuadStylesGeneration = 0;
    std::vector<SPoint64> m_points;
    pixel_rules::SFillScratch m_fill;
};
