/*
 * Keeps a table of pens, brushes and fonts behind integer handles, tracks which of them are
 * selected, and breaks batched drawing calls down into single lines, rectangles and polygons. A
 * handle is a table index plus one; deleted handles go on a free list and are handed out again,
 * latest first. Selection changes go through SelectObject, which the batch methods call only when
 * the next figure needs another object; they leave the last one selected, so the caller restores
 * its own. CheckBalanced reports afterwards whether created objects were deleted and the default
 * selections put back.
 */
#include "Surface.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <limits>

// Stock objects take ordinary table slots but are not counted in m_nLive, so a surface on which
// nothing was created already balances at zero. Their bStock flag makes both delete paths refuse
// them.
CSurface::CSurface() {
    m_objects.reserve(64);
    auto stock = [this](int nKind) {
        HGDIOBJ h = Allocate();
        m_objects[h - 1].nKind = nKind;
        m_objects[h - 1].bStock = true;
        return h;
    };
    m_hDefaultPen = stock(OBJ_PEN);
    m_objects[m_hDefaultPen - 1].pen = {RGB(0, 0, 0), 1};
    m_hDefaultBrush = stock(OBJ_BRUSH);
    m_objects[m_hDefaultBrush - 1].brush = {RGB(255, 255, 255), false};
    m_hNullBrush = stock(OBJ_BRUSH);
    m_objects[m_hNullBrush - 1].brush = {RGB(0, 0, 0), true};
    m_hDefaultFont = stock(OBJ_FONT);
    m_objects[m_hDefaultFont - 1].nFont = 0;
    // This entry has to be index 0 of m_fonts, because the default font object above refers to it
    // by that index.
    m_fonts.push_back({16, "System"});
    m_hPen = m_hDefaultPen;
    m_hBrush = m_hDefaultBrush;
    m_hFont = m_hDefaultFont;
}

CSurface::~CSurface() = default;

CSurface::SClipRows CSurface::GetClipRows() const {
    // A quarter of the range at each end stands for no limit, and still leaves room to add offsets
    // or subtract one bound from the other without overflow.
    return {std::numeric_limits<long long>::min() / 4, std::numeric_limits<long long>::max() / 4};
}

// Makes room in the free list as well as in the table, so that deleting the objects later need not
// reallocate either. Free handles are not deducted, so the table may get more room than it needs.
void CSurface::ReserveObjects(int nObjects) {
    if (nObjects <= 0) return;
    m_objects.reserve(m_objects.size() + static_cast<size_t>(nObjects));
    m_free.reserve(m_free.size() + static_cast<size_t>(nObjects));
}

// Returns a handle whose slot the caller must still fill, including nKind and bStock, since a
// reused slot keeps its old contents. Growing the table can move it, so a reference to an SObject
// must be taken after this call, not before.
HGDIOBJ CSurface::Allocate() {
    if (!m_free.empty()) {
        int h = m_free.back();
        m_free.pop_back();
        return h;
    }
    m_objects.emplace_back();
    // The size after the append is the new index plus one, which keeps 0 free to mean no object.
    return static_cast<HGDIOBJ>(m_objects.size());
}

HGDIOBJ CSurface::CreatePen(int /*nStyle*/, int nWidth, COLORREF cr) {
    HGDIOBJ h = Allocate();
    SObject& o = m_objects[h - 1];
    o.nKind = OBJ_PEN;
    o.bStock = false;
    // The mask keeps the three colour bytes and drops the top one, and a negative width becomes 0.
    o.pen = {cr & 0xFFFFFF, nWidth < 0 ? 0 : nWidth};
    ++m_nLive;
    return h;
}

HGDIOBJ CSurface::CreateSolidBrush(COLORREF cr) {
    HGDIOBJ h = Allocate();
    SObject& o = m_objects[h - 1];
    o.nKind = OBJ_BRUSH;
    o.bStock = false;
    o.brush = {cr & 0xFFFFFF, false};
    ++m_nLive;
    return h;
}

HGDIOBJ CSurface::CreateFont(int nHeight, const char* pszFace) {
    HGDIOBJ h = Allocate();
    SObject& o = m_objects[h - 1];
    o.nKind = OBJ_FONT;
    o.bStock = false;
    // Height and face live in m_fonts, apart from the object table, and their slots are recycled
    // through a free list of their own. The object holds only the index.
    if (m_freeFonts.empty()) {
        o.nFont = static_cast<int>(m_fonts.size());
        m_fonts.emplace_back();
    } else {
        o.nFont = m_freeFonts.back();
        m_freeFonts.pop_back();
    }
    SFont& font = m_fonts[static_cast<size_t>(o.nFont)];
    font.nHeight = nHeight;
    // A std::string must not be built from a null pointer, so a null face becomes an empty name.
    font.strFace = pszFace ? pszFace : "";
    ++m_nLive;
    return h;
}

HGDIOBJ CSurface::GetStockObject(int nIndex) {
    return nIndex == NULL_BRUSH ? m_hNullBrush : 0;
}

// Finds the slot to change from the object's kind, so one call serves pens, brushes and fonts. It
// returns the handle selected before, which the caller keeps for restoring, or 0 with nothing
// changed when the handle is outside the table or already deleted.
HGDIOBJ CSurface::SelectObject(HGDIOBJ hObject) {
    if (hObject <= 0 || hObject > static_cast<int>(m_objects.size())) return 0;
    const int nKind = m_objects[hObject - 1].nKind;
    HGDIOBJ* pSlot = nKind == OBJ_PEN     ? &m_hPen
                     : nKind == OBJ_BRUSH ? &m_hBrush
                     : nKind == OBJ_FONT  ? &m_hFont
                                          : nullptr;
    if (!pSlot) return 0;
    HGDIOBJ hOld = *pSlot;
    *pSlot = hObject;
    // Selecting the object that is already selected does not notify; otherwise the slot holds the
    // new handle by the time the call is made.
    if (hOld != hObject) OnObjectSelected(nKind);
    return hOld;
}

bool CSurface::DeleteObject(HGDIOBJ hObject) {
    if (hObject <= 0 || hObject > static_cast<int>(m_objects.size())) return false;
    SObject& o = m_objects[hObject - 1];
    // A selected object must be deselected first: its handle would otherwise go on the free list
    // while a slot still names it, and the next create could turn it into another kind of object.
    if (o.nKind == OBJ_FREE || o.bStock || hObject == m_hPen || hObject == m_hBrush || hObject == m_hFont) {
        ++m_nBadDeletes;
        return false;
    }
    if (o.nKind == OBJ_FONT) m_freeFonts.push_back(o.nFont);
    o.nKind = OBJ_FREE;
    // Counts deletions because a handle may name a different object from here on; equal handles
    // mean the same object only within one generation.
    ++m_nGeneration;
    m_free.push_back(hObject);
    --m_nLive;
    return true;
}

// Makes a pen, a brush or both for each colour; a null output array leaves that kind out. Ten
// colours with both arrays given need 20 handles.
void CSurface::CreateRamp(const COLORREF* pColors, int nColors, int nPenWidth, HGDIOBJ* pPens,
                          HGDIOBJ* pBrushes) {
    if (nColors <= 0 || (!pPens && !pBrushes)) return;
    const size_t nWanted = static_cast<size_t>(nColors) * ((pPens ? 1 : 0) + (pBrushes ? 1 : 0));
    const int nWidth = nPenWidth < 0 ? 0 : nPenWidth;
    if (m_free.empty()) {
        // No handles to give back (a band's new surface): the pens, then
        // the brushes, on new handles at the end of the table, so that
        // deleting the brushes and then the pens hands back the end of the
        // table (DeleteObjects).
        const size_t nOld = m_objects.size();
        m_objects.resize(nOld + nWanted);
        SObject* pObject = m_objects.data() + nOld;
        auto h = static_cast<HGDIOBJ>(nOld + 1);
        for (int i = 0; pPens && i < nColors; ++i, ++pObject) {
            pObject->nKind = OBJ_PEN;
            pObject->bStock = false;
            pObject->pen = {pColors[i] & 0xFFFFFF, nWidth};
            pPens[i] = h++;
        }
        for (int i = 0; pBrushes && i < nColors; ++i, ++pObject) {
            pObject->nKind = OBJ_BRUSH;
            pObject->bStock = false;
            pObject->brush = {pColors[i] & 0xFFFFFF, false};
            pBrushes[i] = h++;
        }
        m_nLive += static_cast<int>(nWanted);
        return;
    }
    // The handles deleted last come back first, as they would one call at
    // a time; the others are new at the end of the table, added at once.
    const size_t nReused = std::min(nWanted, m_free.size());
    // Points just past the end of the free list, which is read backwards from here. With free
    // handles 5, 7, 9 and four wanted, next() yields 9, 7, 5 and then nOld + 1.
    const int* const pFree = m_free.data() + m_free.size();
    const size_t nOld = m_objects.size();
    m_objects.resize(nOld + (nWanted - nReused));
    // Taken after the resize, which may have moved the table.
    SObject* const pObjects = m_objects.data();
    size_t nTaken = 0;
    auto next = [&]() -> HGDIOBJ {
        const size_t n = nTaken++;
        return n < nReused ? pFree[-1 - static_cast<std::ptrdiff_t>(n)]
                           : static_cast<HGDIOBJ>(nOld + n - nReused + 1);
    };
    // Pen and brush alternate for each colour here, so the handles come out in the order that
    // single create calls would give.
    for (int i = 0; i < nColors; ++i) {
        const COLORREF cr = pColors[i] & 0xFFFFFF;
        if (pPens) {
            const HGDIOBJ h = next();
            SObject& o = pObjects[h - 1];
            o.nKind = OBJ_PEN;
            o.bStock = false;
            o.pen = {cr, nWidth};
            pPens[i] = h;
        }
        if (pBrushes) {
            const HGDIOBJ h = next();
            SObject& o = pObjects[h - 1];
            o.nKind = OBJ_BRUSH;
            o.bStock = false;
            o.brush = {cr, false};
            pBrushes[i] = h;
        }
    }
    // The reused handles are dropped only now, because next() was still reading them through
    // pFree.
    m_free.resize(m_free.size() - nReused);
    m_nLive += static_cast<int>(nWanted);
}

// Tries to cut the objects off the end of the table first, and otherwise frees them one by one.
// Bad handles are counted and skipped without stopping the rest; a handle listed twice is bad the
// second time, as its slot is already marked free.
void CSurface::DeleteObjects(const HGDIOBJ* pObjects, int nObjects) {
    if (nObjects <= 0) return;
    if (DropTableEnd(pObjects, nObjects)) return;
    const size_t nFree = m_free.size();
    // Grown for the whole list at once, then trimmed below to the handles really deleted.
    m_free.resize(nFree + static_cast<size_t>(nObjects));
    int* const pFree = m_free.data() + nFree;
    SObject* const pTable = m_objects.data();
    const int nTable = static_cast<int>(m_objects.size());
    const HGDIOBJ hPen = m_hPen, hBrush = m_hBrush, hFont = m_hFont;
    int nDeleted = 0;
    for (int i = 0; i < nObjects; ++i) {
        const HGDIOBJ h = pObjects[i];
        // One test for a handle outside the table (0 and below wrap round).
        if (static_cast<unsigned>(h - 1) >= static_cast<unsigned>(nTable)) {
            ++m_nBadDeletes;
            continue;
        }
        SObject& o = pTable[h - 1];
        const bool bBad = (o.nKind == OBJ_FREE) | o.bStock | (h == hPen) | (h == hBrush) | (h == hFont);
        if (bBad) {
            ++m_nBadDeletes;
            continue;
        }
        if (o.nKind == OBJ_FONT) m_freeFonts.push_back(o.nFont);
        o.nKind = OBJ_FREE;
        pFree[nDeleted++] = h;
    }
    m_free.resize(nFree + static_cast<size_t>(nDeleted));
    m_nLive -= nDeleted;
    // One step covers the whole batch, and a batch that deleted nothing leaves the generation
    // alone.
    if (nDeleted > 0) ++m_nGeneration;
}

bool CSurface::DropTableEnd(const HGDIOBJ* pObjects, int nObjects) {
    // The objects must be the last of the table, in order, all live, none
    // stock or selected: then the table ends before them, as if they had
    // never been made, and the next objects take their handles again.
    const int nTable = static_cast<int>(m_objects.size());
    // With 24 objects in the table and 20 to delete, hFirst is 5, so the list must read 5, 6, up
    // to 24, and the table shrinks to 4.
    const int hFirst = nTable - nObjects + 1;
    if (hFirst <= 0 || m_hPen >= hFirst || m_hBrush >= hFirst || m_hFont >= hFirst) return false;
    const SObject* const pEnd = m_objects.data() + (hFirst - 1);
    bool bFonts = false;
    // Checks everything before changing anything, so a false return leaves the surface untouched
    // for the slower path. Since all these slots prove live, no handle on the free list lies
    // beyond the new end of the table.
    for (int i = 0; i < nObjects; ++i) {
        const SObject& o = pEnd[i];
        if (pObjects[i] != hFirst + i || o.nKind == OBJ_FREE || o.bStock) return false;
        bFonts = bFonts || o.nKind == OBJ_FONT;
    }
    for (int i = 0; bFonts && i < nObjects; ++i)
        if (pEnd[i].nKind == OBJ_FONT) m_freeFonts.push_back(pEnd[i].nFont);
    m_objects.resize(static_cast<size_t>(hFirst) - 1);
    m_nLive -= nObjects;
    ++m_nGeneration;
    return true;
}

// Clipping does nothing at this level, which agrees with the unlimited rows GetClipRows returns.
void CSurface::IntersectClipRect(int, int, int, int) {}
void CSurface::SelectClipRgnNull() {}

POINT CSurface::SetViewportOrg(int x, int y) {
    POINT pt = m_ptOrigin;
    m_ptOrigin = {x, y};
    return pt;
}

COLORREF CSurface::SetTextColor(COLORREF cr) {
    COLORREF crOld = m_crText;
    m_crText = cr & 0xFFFFFF;
    return crOld;
}

int CSurface::SetBkMode(int nMode) {
    int nOld = m_nBkMode;
    m_nBkMode = nMode;
    return nOld;
}

int CSurface::SetROP2(int nMode) {
    int nOld = m_nRop;
    m_nRop = nMode;
    return nOld;
}

void CSurface::PolyPolyline(const POINT* pPoints, const int* pCounts, int nParts) {
    for (int i = 0; i < nParts; ++i) {
        Polyline(pPoints, pCounts[i]);
        // The parts lie end to end in one array: with counts 3 and 2, the second part starts at
        // point 3.
        pPoints += pCounts[i];
    }
}

void CSurface::LineSegments(const POINT* pEnds, int nSegments) {
    for (int i = 0; i < nSegments; ++i) {
        MoveTo(pEnds[2 * i].x, pEnds[2 * i].y);
        LineTo(pEnds[2 * i + 1].x, pEnds[2 * i + 1].y);
    }
}

// Draws neighbouring segments that share a pen as one batch. With pen A selected and pens A, A, B,
// the change at i = 2 sends segments 0 and 1, then B is selected and segment 2 goes out after the
// loop.
void CSurface::LineSegmentsWithPens(const POINT* pEnds, const HGDIOBJ* pPens, int nSegments) {
    int nFrom = 0;
    for (int i = 0; i < nSegments; ++i) {
        // Compares with the pen actually selected, so a first segment that needs the current pen
        // causes no selection.
        if (pPens[i] == m_hPen) continue;
        if (i > nFrom) LineSegments(pEnds + 2 * nFrom, i - nFrom);
        SelectObject(pPens[i]);
        nFrom = i;
    }
    if (nSegments > nFrom) LineSegments(pEnds + 2 * nFrom, nSegments - nFrom);
}

void CSurface::RectangleRow(int nTop, int nBottom, const int* pLeft, const int* pRight,
                            const std::uint8_t* pStyles, int nCells, const HGDIOBJ* pPens,
                            const HGDIOBJ* pBrushes) {
    for (int i = 0; i < nCells; ++i) {
        const int s = pStyles[i];
        // Pens and brushes are both indexed by style, so a run of cells with one style selects its
        // pair once.
        if (m_hBrush != pBrushes[s] || m_hPen != pPens[s]) {
            SelectObject(pBrushes[s]);
            SelectObject(pPens[s]);
        }
        Rectangle(pLeft[i], nTop, pRight[i], nBottom);
    }
}

void CSurface::PolygonQuads(const POINT* pPoints, int nQuads, const std::uint8_t* pStyles,
                            const HGDIOBJ* pPens, const HGDIOBJ* pBrushes) {
    for (int i = 0; i < nQuads; ++i) {
        // Without styles the quads use the current pen and brush, and pPens and pBrushes are not
        // read.
        if (pStyles) {
            const int s = pStyles[i];
            if (m_hPen != pPens[s] || m_hBrush != pBrushes[s]) {
                SelectObject(pPens[s]);
                SelectObject(pBrushes[s]);
            }
        }
        Polygon(pPoints + 4 * static_cast<std::ptrdiff_t>(i), 4);
    }
}

void CSurface::PixelRuns(int y, const int* pLeft, const int* pRight, const std::uint8_t* pStyles, int nRuns,
                         const HGDIOBJ* pPens) {
    for (int i = 0; i < nRuns; ++i) {
        if (m_hPen != pPens[pStyles[i]]) SelectObject(pPens[pStyles[i]]);
        MoveTo(pLeft[i], y);
        LineTo(pRight[i], y);
    }
}

// Holds one bit row of nWords words for each style, one after the other; bit p of word w stands
// for pixel x0 + 64 * w + p. Where styles overlap, the higher one is drawn later.
void CSurface::PixelBits(int y, int x0, const std::uint64_t* pBits, int nWords, int nStyles,
                         const HGDIOBJ* pPens) {
    for (int k = 0; k < nStyles; ++k) {
        const std::uint64_t* const pWords = pBits + static_cast<std::ptrdiff_t>(k) * nWords;
        std::uint64_t nBefore = 0; // the last bit of the word before
        for (int w = 0; w < nWords; ++w) {
            const std::uint64_t b = pWords[w];
            // A run begins at a set bit whose bit before is clear, and goes
            // on while the bits are set, into the words after.
            for (std::uint64_t nStart = b & ~(b << 1 | nBefore); nStart != 0; nStart &= nStart - 1) {
                // For b = 0x76 the set bits are 1, 2, 4, 5 and 6, so nStart has bits 1 and 4. The
                // first run gets p = 1 and nEnd = 3, one past its last bit.
                const int p = std::countr_zero(nStart);
                long long nEnd = p + std::countr_one(b >> p);
                // Goes on only while the run fills the previous word to its end. A run from bit 62
                // gives nEnd = 64; if the next word has its three lowest bits set, nEnd becomes
                // 67, which is not 128, and the loop stops.
                for (int v = w + 1; v < nWords && nEnd == 64LL * (v - w); ++v)
                    nEnd += std::countr_one(pWords[v]);
                if (m_hPen != pPens[k]) SelectObject(pPens[k]);
                const long long x = static_cast<long long>(x0) + 64LL * w;
                MoveTo(static_cast<int>(x + p), y);
                LineTo(static_cast<int>(x + nEnd), y);
            }
            // Carries the top bit over, so that a run continuing into the next word is not started
            // there a second time.
            nBefore = b >> 63;
        }
    }
}

POINT CSurface::MoveTo(int x, int y) {
    POINT pt = m_ptCurrent;
    m_ptCurrent = {x, y};
    return pt;
}

int CSurface::GetDeviceCaps(int nIndex) const {
    switch (nIndex) {
    case HORZSIZE:
        return m_nWidthMM;
    case VERTSIZE:
        return m_nHeightMM;
    case LOGPIXELSX:
        return m_nDpiX;
    case LOGPIXELSY:
        return m_nDpiY;
    case HORZRES:
        // Converts millimetres to pixels at 25.4 mm to the inch and cuts off the fraction: 210 mm
        // at 300 dpi gives 2480.
        return static_cast<int>(m_nWidthMM * m_nDpiX / 25.4);
    case VERTRES:
        return static_cast<int>(m_nHeightMM * m_nDpiY / 25.4);
    default:
        return 0;
    }
}

void CSurface::SetDeviceCaps(bool bPrinting, int nWidthMM, int nHeightMM, int nDpiX, int nDpiY) {
    m_bPrinting = bPrinting;
    m_nWidthMM = nWidthMM;
    m_nHeightMM = nHeightMM;
    m_nDpiX = nDpiX;
    m_nDpiY = nDpiY;
}

// Meant for the end of drawing, when the caller has deleted its objects and restored the defaults.
// Each failed condition adds its own phrase, and *pstrWhy is overwritten even on success, then
// with an empty string.
bool CSurface::CheckBalanced(std::string* pstrWhy) const {
    std::string strWhy;
    if (m_nLive != 0) strWhy += std::to_string(m_nLive) + " object(s) not deleted; ";
    if (m_hPen != m_hDefaultPen) strWhy += "pen selection not restored; ";
    if (m_hBrush != m_hDefaultBrush) strWhy += "brush selection not restored; ";
    if (m_hFont != m_hDefaultFont) strWhy += "font selection not restored; ";
    if (m_nBadDeletes) strWhy += std::to_string(m_nBadDeletes) + " bad DeleteObject call(s); ";
    if (pstrWhy) *pstrWhy = strWhy;
    return strWhy.empty();
}
