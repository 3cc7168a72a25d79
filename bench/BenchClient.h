// A client area for whole-sheet paints in the benchmarks: its pixels and
// the fit the view itself computes, so every benchmark frames the sheet
// exactly as a window paint does.
#pragma once

#include "TeskViewCore.h"
#include "TraceSurface.h"

#include <cstdint>
#include <memory>
#include <vector>

struct SClient {
    int nW, nH;
    std::vector<std::uint32_t> bits;
    ShownExtent ext;
    MapViewport vp;
    CMemorySettingsStore store;
    std::unique_ptr<CTeskViewCore> pView;

    SClient(const CTeskDoc& doc, int w, int h)
        : nW(w), nH(h), bits(static_cast<size_t>(w) * h, 0xFFE0E0E0u),
          pView(std::make_unique<CTeskViewCore>(doc, store)) {
        pView->SetClientSize(w, h);
        pView->OnInitialUpdate();
        CTraceSurface scratch;
        pView->FitViewport(scratch);
        ext = pView->m_extent;
        vp = pView->m_viewport;
    }
};

// The frame of a paint (clip, origin, map area fill, text colour and mode),
// by the view's own FitViewport, in the colours of the settings drawn with.
inline void PrepareFrame(CSurface& dc, const SClient& client, const ViewSettings& vs) {
    client.pView->m_crBack = vs.m_crBack;
    client.pView->m_crFore = vs.m_crFore;
    client.pView->FitViewport(dc);
}
