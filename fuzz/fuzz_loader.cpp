// The loader on arbitrary bytes, then one default paint of what it made on
// a surface that records nothing. One document takes every input: the
// loader sets everything a paint reads (a grid's every point included).
#include "FuzzView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    static CTeskDoc* s_pDoc = new CTeskDoc;
    CTeskDoc& doc = *s_pDoc;
    doc.m_nFileType = FT_UNKNOWN;
    doc.m_nExtentX = doc.m_nExtentY = 0;
    doc.m_nFileSize = 0;
    doc.m_bounds = {};
    CQuietReporter reporter;
    CMemorySource src(pData, nSize);
    doc.Serialize(src, reporter);
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.OnInitialUpdate();
    CNullSurface dc;
    PaintOnce(view, dc, false, 64, 48);
    return 0;
}
