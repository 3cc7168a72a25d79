// Each walk and painter on a surface that records nothing: a sheet of the
// kind chosen by the first byte, with settings, client size, extent and
// grid size each taken from bytes of their own, in one reused document.
#include "FuzzView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    static CTeskDoc* s_pDoc = new CTeskDoc; // one document for every input
    CTeskDoc& doc = *s_pDoc;
    CFuzzInput in(pData, nSize);
    const int nKind = in.TakeByte() % 3;
    const std::uint8_t nGridSize = in.TakeByte();
    const bool bPrinting = in.TakeByte() % 8 == 0;
    int nW = 0, nH = 0;
    TakeClientSize(in, 96, nW, nH);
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
    CNullSurface dc;
    PaintOnce(view, dc, bPrinting, nW, nH);
    return 0;
}
