// The drawing surface every picture goes through: the window's back buffer,
// the printer, print preview, PNG/PDF/SVG export and the trace of the tests.
//
// Integer device coordinates, x to the right and y down; logical units are
// device units moved by the viewport origin. The semantics are the classic
// ones the renderers rely on: Rectangle leaves out its right and bottom edges,
// LineTo leaves out its end pixel, a width-0 pen is one device pixel, wider
// pens are centred on the outline, text is placed by its top-left corner.
#pragma once

#include "MapFile.h"

#include <cstdint>
#include <string>
#include <vector>

enum : int { PS_SOLID = 0 };
enum : int { NULL_BRUSH = 5 };
enum : int { TRANSPARENT = 1, OPAQUE = 2 };
enum : int { R2_NOT = 6, R2_COPYPEN = 13 };
enum : int { HORZSIZE = 4, VERTSIZE = 6, HORZRES = 8, VERTRES = 10, LOGPIXELSX = 88, LOGPIXELSY = 90 };

// Handle of a pen, brush or font owned by the surface; 0 is no object.
using HGDIOBJ = int;

class CFrameShare;

class CSurface {
public:
    CSurface();
    virtual ~CSurface();
    CSurface(const CSurface&) = delete;
    CSurface& operator=(const CSurface&) = delete;

    // Drawing objects. They live in a small table of the surface and are
    // recycled, so creating hundreds per paint costs next to nothing.
    HGDIOBJ CreatePen(int nStyle, int nWidth, COLORREF cr);
    HGDIOBJ CreateSolidBrush(COLORREF cr);
    // Font of the given cell height; the face is asked for by its Japanese
    // name (UTF-8) and mapped to an installed face by the backend.
    HGDIOBJ CreateFont(int nHeight, const char* pszFace);
    HGDIOBJ GetStockObject(int nIndex);
    // Returns the object of the same kind it replaces, 0 for a bad handle.
    HGDIOBJ SelectObject(HGDIOBJ hObject);
    // Fails (returns false) for a stock object, a dead handle or an object
    // that is still selected.
    bool DeleteObject(HGDIOBJ hObject);
    // The pens of width nPenWidth and the solid brushes of nColors colours
    // (pPens[i] and pBrushes[i] of pColors[i]; either array may be null for
    // none): the objects CreatePen(PS_SOLID, nPenWidth, cr) and
    // CreateSolidBrush(cr) make, made in one go for the painters of colour
    // ramps, whose every band of a paint on all cores makes its own.
    // DeleteObjects deletes n objects as DeleteObject does one by one; a
    // ramp made on a table with no deleted handles to give back, its
    // brushes deleted and then its pens, costs next to nothing.
    void CreateRamp(const COLORREF* pColors, int nColors, int nPenWidth, HGDIOBJ* pPens, HGDIOBJ* pBrushes);
    void DeleteObjects(const HGDIOBJ* pObjects, int nObjects);

    // State.
    virtual void IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom);
    virtual void SelectClipRgnNull();
    virtual POINT SetViewportOrg(int x, int y);
    virtual COLORREF SetTextColor(COLORREF cr);
    virtual int SetBkMode(int nMode);
    virtual int SetROP2(int nMode);
    POINT GetViewportOrg() const { return m_ptOrigin; }
    // The rows of logical y the surface can draw on, [nTop, nBottom), like
    // the top and bottom of a clip box: a painter may leave out a figure
    // whose rows all lie outside, since it could not change a pixel. A band
    // of a paint split across threads (BandedPaint.h) gives its rows; the
    // surfaces that keep every call as it is made (the trace, a display
    // list, Qt's painter) give every row, so their calls stay the same.
    struct SClipRows {
        long long nTop, nBottom;
        // True when rows y0 .. y1 (inclusive, either order) widened by
        // nMargin all lie outside (always, when there are no rows).
        bool Misses(long long y0, long long y1, long long nMargin) const {
            return nTop >= nBottom || (y0 < y1 ? y1 : y0) + nMargin < nTop ||
                   (y0 < y1 ? y0 : y1) - nMargin >= nBottom;
        }
    };
    virtual SClipRows GetClipRows() const;
    // What the bands of the paint this surface draws a band of work out
    // once between them (FrameShare.h); null on any other surface.
    CFrameShare* GetFrameShare() const { return m_pFrameShare; }
    void SetFrameShare(CFrameShare* pShare) { m_pFrameShare = pShare; }
    COLORREF GetTextColor() const { return m_crText; }
    int GetBkMode() const { return m_nBkMode; }
    int GetROP2() const { return m_nRop; }

    // Drawing, in logical coordinates.
    virtual void FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) = 0;
    POINT MoveTo(int x, int y);
    // A line from the current position to the point, its end pixel left out;
    // the point becomes the current position.
    void LineTo(int x, int y) {
        const POINT ptFrom = m_ptCurrent;
        m_ptCurrent = {x, y};
        DrawLine(ptFrom.x, ptFrom.y, x, y);
    }
    virtual void Polyline(const POINT* pPoints, int nCount) = 0;
    // Batches for figures of many small parts (contour lines): the same
    // pixels and calls as one Polyline per part (pCounts[i] points each,
    // one after another in pPoints), or as MoveTo and LineTo per segment
    // (pEnds holds 2 * nSegments points, the current position ends at the
    // last one). Backends that draw them faster override them.
    virtual void PolyPolyline(const POINT* pPoints, const int* pCounts, int nParts);
    virtual void LineSegments(const POINT* pEnds, int nSegments);
    // Segments each with its own pen, pPens[i] for the one from pEnds[2 * i]
    // to pEnds[2 * i + 1]: the same pixels and calls as selecting each
    // segment's pen when it is not the one selected and drawing the segments
    // of a pen in between with LineSegments. The last segment's pen stays
    // selected.
    virtual void LineSegmentsWithPens(const POINT* pEnds, const HGDIOBJ* pPens, int nSegments);
    virtual void Polygon(const POINT* pPoints, int nCount) = 0;
    virtual void Rectangle(int nLeft, int nTop, int nRight, int nBottom) = 0;
    // A batch for rows of small cells (the colour map): the same pixels and
    // calls as, for i = 0 .. nCells - 1 in order, selecting the pen
    // pPens[pStyles[i]] and the brush pBrushes[pStyles[i]] where they are not
    // the ones selected, then Rectangle(pLeft[i], nTop, pRight[i], nBottom).
    // The last cell's pen and brush stay selected. Backends that draw it
    // faster override it.
    virtual void RectangleRow(int nTop, int nBottom, const int* pLeft, const int* pRight,
                              const std::uint8_t* pStyles, int nCells, const HGDIOBJ* pPens,
                              const HGDIOBJ* pBrushes);
    // A batch for rows of small quadrilaterals (the 3D view's cells): the
    // same pixels and calls as, for i = 0 .. nQuads - 1 in order, selecting
    // the pen pPens[pStyles[i]] and then the brush pBrushes[pStyles[i]] where
    // they are not the ones selected, then Polygon(pPoints + 4 * i, 4). With
    // no styles (pStyles null) every one takes the selected pen and brush.
    // The last one's pen and brush stay selected. Backends that draw it
    // faster override it.
    virtual void PolygonQuads(const POINT* pPoints, int nQuads, const std::uint8_t* pStyles,
                              const HGDIOBJ* pPens, const HGDIOBJ* pBrushes);
    // A batch for the pixels of one row (contour lines found pixel by
    // pixel): the same pixels and calls as, for i = 0 .. nRuns - 1 in order,
    // selecting the pen pPens[pStyles[i]] where it is not the one selected,
    // then MoveTo(pLeft[i], y) and LineTo(pRight[i], y), which draws pixels
    // pLeft[i] .. pRight[i] - 1 of row y when pLeft[i] < pRight[i]. The last
    // run's pen stays selected and the current position ends at its right
    // end. Backends that draw it faster override it.
    virtual void PixelRuns(int y, const int* pLeft, const int* pRight, const std::uint8_t* pStyles, int nRuns,
                           const HGDIOBJ* pPens);
    // The same for pixels given as bits: for k = 0 .. nStyles - 1 in order,
    // the runs of set bits of pBits[k * nWords .. k * nWords + nWords - 1]
    // from the west (bit i of word w is pixel x0 + 64 w + i), each drawn as
    // the run pLeft .. pRight - 1 of PixelRuns with the pen pPens[k].
    virtual void PixelBits(int y, int x0, const std::uint64_t* pBits, int nWords, int nStyles,
                           const HGDIOBJ* pPens);
    // The bytes are Shift-JIS (Windows code page 932), drawn untrimmed.
    virtual void TextOut(int x, int y, const char* pText, int nCount) = 0;
    POINT GetCurrentPosition() const { return m_ptCurrent; }

    // Device.
    bool IsPrinting() const { return m_bPrinting; }
    int GetDeviceCaps(int nIndex) const;
    // Printable size in millimetres and resolution in dots per inch.
    void SetDeviceCaps(bool bPrinting, int nWidthMM, int nHeightMM, int nDpiX, int nDpiY);

    // Room for nObjects objects made and deleted without growing the
    // tables: a surface drawing one band of a paint lives for that band
    // only, and a colour ramp of pens and brushes made on it would
    // otherwise grow them from nothing in every band.
    void ReserveObjects(int nObjects);

    // True when every object created was deleted and every selection
    // restored; otherwise false with the reason in *pstrWhy.
    bool CheckBalanced(std::string* pstrWhy = nullptr) const;

    struct SPen {
        COLORREF cr;
        int nWidth;
    };
    struct SBrush {
        COLORREF cr;
        bool bHollow;
    };
    struct SFont {
        int nHeight;
        std::string strFace;
    };

protected:
    const SPen& CurrentPen() const { return m_objects[m_hPen - 1].pen; }
    const SBrush& CurrentBrush() const { return m_objects[m_hBrush - 1].brush; }
    const SFont& CurrentFont() const { return m_fonts[static_cast<size_t>(m_objects[m_hFont - 1].nFont)]; }
    // Changes whenever an object is deleted, after which a handle may name
    // another object: what a backend learnt of a handle holds while it stays.
    std::uint64_t GetObjectGeneration() const { return m_nGeneration; }
    // The pen or brush of a handle, null when it is not a live one of that
    // kind.
    const SPen* PenOf(HGDIOBJ h) const {
        return h > 0 && h <= static_cast<int>(m_objects.size()) && m_objects[h - 1].nKind == OBJ_PEN
                   ? &m_objects[h - 1].pen
                   : nullptr;
    }
    const SBrush* BrushOf(HGDIOBJ h) const {
        return h > 0 && h <= static_cast<int>(m_objects.size()) && m_objects[h - 1].nKind == OBJ_BRUSH
                   ? &m_objects[h - 1].brush
                   : nullptr;
    }
    // One LineTo, from (x0, y0) to (x1, y1) in logical coordinates.
    virtual void DrawLine(int x0, int y0, int x1, int y1) = 0;
    // Called when the selected pen, brush or font changes; backends that
    // cache derived state (a QPen, a glyph face) refresh it here.
    virtual void OnObjectSelected(int /*nKind*/) {}

    enum : int { OBJ_FREE = 0, OBJ_PEN = 1, OBJ_BRUSH = 2, OBJ_FONT = 3 };

    POINT m_ptOrigin{0, 0};
    POINT m_ptCurrent{0, 0};
    COLORREF m_crText = 0;
    int m_nBkMode = OPAQUE;
    int m_nRop = R2_COPYPEN;

private:
    // Small and trivial, so that the hundreds of a colour ramp, made and
    // deleted in every band of a paint, cost little: a font's face lives in
    // m_fonts.
    struct SObject {
        int nKind = OBJ_FREE;
        bool bStock = false;
        union {
            SPen pen{};
            SBrush brush;
            int nFont; // in m_fonts
        };
    };
    HGDIOBJ Allocate();
    // DeleteObjects of the objects at the end of the table: the table cut
    // short; false, and nothing done, for any others.
    bool DropTableEnd(const HGDIOBJ* pObjects, int nObjects);

    std::vector<SObject> m_objects;
    std::vector<int> m_free;
    std::vector<SFont> m_fonts;
    std::vector<int> m_freeFonts; // in m_fonts
    HGDIOBJ m_hPen = 0, m_hBrush = 0, m_hFont = 0;
    HGDIOBJ m_hDefaultPen = 0, m_hDefaultBrush = 0, m_hDefaultFont = 0, m_hNullBrush = 0;
    int m_nLive = 0;
    std::uint64_t m_nGeneration = 0;
    CFrameShare* m_pFrameShare = nullptr;
    int m_nBadDeletes = 0;

    bool m_bPrinting = false;
    int m_nWidthMM = 211, m_nHeightMM = 158, m_nDpiX = 96, m_nDpiY = 96;
};
