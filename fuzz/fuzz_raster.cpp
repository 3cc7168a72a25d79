// The raster backend, the code that writes the window's pixels, on a small
// guarded buffer (CGuardedPixels): a write outside the picture faults or
// changes a canary. Mostly a whole paint of a sheet made as fuzz_sheets
// makes it; otherwise a short drawing program of the surface's own calls
// with any pens, brushes, raster modes, clips, origins, figures and text.
#include "FuzzView.h"
#include "RasterSurface.h"

#include <vector>

namespace {

CGuardedPixels& Pixels() {
    static CGuardedPixels* s_pPixels = new CGuardedPixels;
    return *s_pPixels;
}

// Coordinates mostly near the picture, now and then anywhere an int goes.
int TakeCoord(CFuzzInput& in, bool bWild) {
    if (bWild) return in.TakeInt();
    return static_cast<std::int8_t>(in.TakeByte()) * 2;
}

void RunProgram(CFuzzInput& in, CRasterSurface& dc) {
    static const char* const s_apFaces[] = {"ＭＳ 明朝", "ＭＳ Ｐ明朝", "ＭＳ ゴシック", "ＭＳ Ｐゴシック",
                                            "System"};
    std::vector<HGDIOBJ> objects;
    std::vector<POINT> points;
    for (int nOp = 0; nOp < 32 && !in.AtEnd(); ++nOp) {
        const std::uint8_t nCode = in.TakeByte();
        const bool bWild = nCode >= 224;
        switch (nCode % 14) {
        case 0: {
            // Wide pens cost their width squared per point; 40 is plenty.
            const int nWidth = bWild ? in.TakeInt() % 41 : in.TakeByte() % 9;
            objects.push_back(dc.CreatePen(PS_SOLID, nWidth, RGB(in.TakeByte(), 0, 255)));
            dc.SelectObject(objects.back());
            break;
        }
        case 1:
            objects.push_back(dc.CreateSolidBrush(RGB(0, in.TakeByte(), 0)));
            dc.SelectObject(objects.back());
            break;
        case 2:
            dc.SelectObject(dc.GetStockObject(NULL_BRUSH));
            break;
        case 3:
            dc.SetROP2(in.TakeByte() & 1 ? R2_NOT : R2_COPYPEN);
            break;
        case 4:
            dc.SetViewportOrg(TakeCoord(in, bWild), TakeCoord(in, bWild));
            break;
        case 5: {
            const int l = TakeCoord(in, bWild), t = TakeCoord(in, bWild);
            dc.IntersectClipRect(l, t, TakeCoord(in, bWild), TakeCoord(in, bWild));
            break;
        }
        case 6:
            dc.SelectClipRgnNull();
            break;
        case 7: {
            const int x = TakeCoord(in, bWild), y = TakeCoord(in, bWild);
            dc.FillSolidRect(x, y, TakeCoord(in, bWild), TakeCoord(in, bWild), RGB(in.TakeByte(), 1, 2));
            break;
        }
        case 8: {
            const int l = TakeCoord(in, bWild), t = TakeCoord(in, bWild);
            dc.Rectangle(l, t, TakeCoord(in, bWild), TakeCoord(in, bWild));
            break;
        }
        case 9: {
            const int x = TakeCoord(in, bWild), y = TakeCoord(in, bWild);
            dc.MoveTo(x, y);
            dc.LineTo(TakeCoord(in, bWild), TakeCoord(in, bWild));
            break;
        }
        case 10:
        case 11: {
            points.resize(in.TakeByte() % 24);
            for (POINT& pt : points)
                pt = {TakeCoord(in, bWild), TakeCoord(in, bWild)};
            if (nCode % 14 == 10)
                dc.Polyline(points.data(), static_cast<int>(points.size()));
            else
                dc.Polygon(points.data(), static_cast<int>(points.size()));
            break;
        }
        case 12: {
            // Cell heights as the sheets ask for them, and odd ones.
            const int nHeight = bWild ? in.TakeInt() % 200 : static_cast<std::int8_t>(in.TakeByte()) / 4;
            objects.push_back(dc.CreateFont(nHeight, s_apFaces[in.TakeByte() % 5]));
            dc.SelectObject(objects.back());
            dc.SetBkMode(in.TakeByte() & 1 ? OPAQUE : TRANSPARENT);
            break;
        }
        default: {
            const int x = TakeCoord(in, bWild), y = TakeCoord(in, bWild);
            std::string strText;
            for (int n = in.TakeByte() % 24; n > 0; --n)
                strText += static_cast<char>(in.TakeByte());
            dc.TextOut(x, y, strText.data(), static_cast<int>(strText.size()));
            break;
        }
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    static CTeskDoc* s_pDoc = new CTeskDoc;
    CFuzzInput in(pData, nSize);
    const std::uint8_t nMode = in.TakeByte();
    int nW = 0, nH = 0;
    TakeClientSize(in, 64, nW, nH);
    // The buffer is at most CGuardedPixels::MAX_SIDE a side: the view is
    // drawn for the client size asked for, on the part of it the buffer has.
    CGuardedPixels& pixels = Pixels();
    std::uint32_t* pBits = pixels.Prepare(nW, nH, 0xFF808080u);
    CRasterSurface dc(pBits, pixels.GetWidth(), pixels.GetHeight(), pixels.GetStrideBytes());
    if (nMode >= 192) {
        RunProgram(in, dc);
    } else {
        CTeskDoc& doc = *s_pDoc;
        const int nKind = nMode % 3;
        const std::uint8_t nGridSize = in.TakeByte();
        const bool bPrinting = in.TakeByte() % 8 == 0;
        ViewSettings settings;
        TakeViewSettings(in, settings);
        const SExtentBytes extent = TakeExtentBytes(in);
        const std::string strBytes = in.TakeRest();
        if (nKind == 0)
            MakeGridDoc(doc, nGridSize);
        else
            MakeVectorDoc(doc, nKind == 2, strBytes);
        CMemorySettingsStore store;
        CTeskViewCore view(doc, store);
        view.OnInitialUpdate();
        static_cast<ViewSettings&>(view) = settings;
        view.m_extent = MakeExtent(extent, doc.m_nExtentX, doc.m_nExtentY);
        if (nKind == 0) FillGridAround(doc, view.m_extent, strBytes);
        PaintOnce(view, dc, bPrinting, nW, nH);
    }
    pixels.Check();
    return 0;
}
