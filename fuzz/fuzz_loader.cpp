// The loader on arbitrary bytes, then one default paint of what it made.
#include "FuzzView.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    class CQuietReporter : public CLoadReporter {
    public:
        void ReportMessage(const char*) override {}
    } reporter;
    static CTeskDoc* pDoc = nullptr;
    delete pDoc; // the grid is large: one document at a time
    pDoc = new CTeskDoc;
    CMemorySource src(pData, nSize);
    pDoc->Serialize(src, reporter);
    CMemorySettingsStore store;
    CTeskViewCore view(*pDoc, store);
    view.OnInitialUpdate();
    PaintOnce(view, false, 64, 48);
    return 0;
}
