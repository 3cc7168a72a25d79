// The event replay of `tesk render --events` on each bundled sample.
#include "EventReplay.h"
#include "FuzzView.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

class CFuzzHost : public CViewHost {
public:
    void Invalidate(bool) override { m_bInvalid = true; }
    void SetPaneText(int, const std::string&) override {}
    CSurface* GetClientDC() override { return &m_dc; }
    void ReleaseClientDC(CSurface*) override { m_dc.ClearTrace(); }
    void SetCapture() override {}
    void ReleaseCapture() override {}
    CTraceSurface m_dc;
    bool m_bInvalid = false;
};

std::vector<std::unique_ptr<CTeskDoc>>& Samples() {
    static std::vector<std::unique_ptr<CTeskDoc>> docs = [] {
        std::vector<std::unique_ptr<CTeskDoc>> v;
        class CQuietReporter : public CLoadReporter {
        public:
            void ReportMessage(const char*) override {}
        } reporter;
        // The 320-point grid adds no path the 200-point one lacks, only time.
        for (const char* pszName : {"hokkaido-634255.mem", "hokkaido-6342.tem", "tokyo-bay-5339.mby",
                                    "tokyo-533945-2.rst"}) {
            auto pDoc = std::make_unique<CTeskDoc>();
            pDoc->OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/" + pszName, reporter);
            v.push_back(std::move(pDoc));
        }
        return v;
    }();
    return docs;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    CFuzzInput in(pData, nSize);
    const CTeskDoc& doc = *Samples()[in.TakeByte() % Samples().size()];
    const int nViewType = in.TakeByte() % 7;
    const int nW = in.TakeByte() * 2, nH = in.TakeByte() * 2;
    const std::string strEvents = in.TakeRest();
    CMemorySettingsStore store;
    CFuzzHost host;
    CTeskViewCore view(doc, store, &host);
    view.m_nViewType = nViewType;
    view.m_dContourStep = 100;
    view.OnInitialUpdate();
    PaintOnce(view, false, nW, nH);
    std::string strWhy;
    ReplayEvents(view, strEvents, strWhy);
    PaintOnce(view, false, nW, nH);
    return 0;
}
