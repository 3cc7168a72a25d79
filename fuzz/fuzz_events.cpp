// Gestures on a view in the replay window of `tesk render --events`, on
// each bundled sample (the 320-point grid adds no path the 200-point one
// lacks, only time): mostly events made from bytes (pointer positions over
// the map and the margin of a window of any size, wheel deltas, keys), now
// and then a script for the event parser. Every paint goes to a surface that
// records nothing. After every event the view must still show a part of the
// sheet: a grid's extent a non-empty part of its grid, a vector sheet's a
// non-empty one.
#include "EventReplay.h"
#include "FuzzView.h"

#include <memory>
#include <vector>

namespace {

constexpr int VECTOR_BYTES = 6000;

class CNullCanvas : public CReplayCanvas {
public:
    CSurface& BeginDraw() override {
        m_pDC = std::make_unique<CNullSurface>();
        return *m_pDC;
    }
    void EndDraw() override {
        if (m_pDC && !m_pDC->CheckBalanced()) std::abort();
        m_pDC.reset();
    }

private:
    std::unique_ptr<CNullSurface> m_pDC;
};

std::vector<std::unique_ptr<CTeskDoc>>& Samples() {
    static std::vector<std::unique_ptr<CTeskDoc>> docs = [] {
        std::vector<std::unique_ptr<CTeskDoc>> v;
        CQuietReporter reporter;
        for (const char* pszName :
             {"hokkaido-6342.tem", "tokyo-bay-5339.mby", "tokyo-533945-2.rst", "hokkaido-634255.mem"}) {
            auto pDoc = std::make_unique<CTeskDoc>();
            pDoc->OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/" + pszName, reporter);
            // Gestures do not care how much of a vector sheet there is to
            // draw: its first records are drawn at every paint, far quicker.
            if (!IsGridType(pDoc->m_nFileType) && pDoc->m_nFileSize > VECTOR_BYTES) {
                const std::string strHead(pDoc->m_pData, VECTOR_BYTES);
                CMemorySource src(strHead.data(), strHead.size());
                pDoc->Serialize(src, reporter);
            }
            v.push_back(std::move(pDoc));
        }
        return v;
    }();
    return docs;
}

void CheckExtent(const CTeskViewCore& view) {
    const CTeskDoc& doc = view.GetDocument();
    const ShownExtent& e = view.m_extent;
    if (!(e.x0 < e.x1 && e.y0 < e.y1)) std::abort();
    if (IsGridType(doc.m_nFileType) &&
        (e.x0 < 0 || e.y0 < 0 || e.x1 > doc.m_nExtentX || e.y1 > doc.m_nExtentY))
        std::abort();
}

// A position over the window and a little around it, or anywhere at all.
POINT TakePoint(CFuzzInput& in, bool bWild, int nW, int nH) {
    if (bWild) return {in.TakeInt(), in.TakeInt()};
    const int x = in.TakeByte() * (nW + 16) / 256 - 8;
    const int y = in.TakeByte() * (nH + 16) / 256 - 8;
    return {x, y};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    CFuzzInput in(pData, nSize);
    // Mostly the small grid and the vector sheets; the 200-point grid now and then.
    const std::uint8_t nDoc = in.TakeByte();
    // The painters have targets of their own; here a 2D grid is drawn as
    // a colour map without contours (which cost most of a paint), or as
    // its frame alone, keeping the paint after each gesture cheap. A 3D
    // view (its keys and wheel are gestures) now and then.
    const std::uint8_t nViewByte = in.TakeByte();
    const int nViewType = nViewByte < 240 ? nViewByte % 5 : VT_WIREFRAME + nViewByte % 2;
    // A 3D view draws every cell at every paint: on the small grid only,
    // with fewer events.
    const bool b3D = nViewType >= VT_WIREFRAME;
    const CTeskDoc& doc = *Samples()[b3D ? 0 : nDoc < 240 ? nDoc % 3 : 3];
    const int nMaxEvents = b3D ? 12 : 32;
    int nW = 0, nH = 0;
    TakeClientSize(in, 160, nW, nH);
    const bool bScript = in.TakeByte() < 16;
    CMemorySettingsStore store;
    CNullCanvas canvas;
    CReplayWindow window(canvas);
    CTeskViewCore view(doc, store, &window);
    view.SetClientSize(nW, nH);
    view.OnInitialUpdate();
    view.m_nViewType = nViewType;
    view.m_dContourStep = 0;
    if (nViewByte % 4 != 0) view.m_dHeightMax = view.m_dHeightMin;
    window.Paint(view);
    if (bScript) {
        std::string strWhy;
        ReplayEvents(view, in.TakeRest(), strWhy, [&] {
            window.Paint(view);
            CheckExtent(view);
        });
        return 0;
    }
    for (int nEvent = 0; nEvent < nMaxEvents && !in.AtEnd(); ++nEvent) {
        const std::uint8_t nOp = in.TakeByte();
        const bool bWild = nOp >= 240;
        switch (nOp % 12) {
        case 0:
        case 1:
        case 2:
            view.OnMouseMove(TakePoint(in, bWild, nW, nH));
            break;
        case 3:
            view.OnLButtonDown(TakePoint(in, bWild, nW, nH));
            break;
        case 4:
            view.OnLButtonUp(TakePoint(in, bWild, nW, nH));
            break;
        case 5:
            view.OnLButtonDblClk(TakePoint(in, bWild, nW, nH));
            break;
        case 6:
            view.OnMButtonDown(TakePoint(in, bWild, nW, nH));
            break;
        case 7:
            view.OnMButtonUp(TakePoint(in, bWild, nW, nH));
            break;
        case 8: {
            const POINT pt = TakePoint(in, bWild, nW, nH);
            const int nDelta = bWild ? in.TakeInt() : static_cast<std::int8_t>(in.TakeByte()) * 15;
            view.OnMouseWheel(nDelta, pt);
            break;
        }
        case 9:
            view.OnKeyDown(VK_LEFT + in.TakeByte() % 5);
            break;
        case 10: {
            static const char s_szChars[] = "*/+-XxYyZz?";
            view.OnChar(s_szChars[in.TakeByte() % (sizeof s_szChars - 1)]);
            break;
        }
        default:
            view.OnCaptureChanged();
            break;
        }
        window.Paint(view);
        CheckExtent(view);
    }
    return 0;
}
