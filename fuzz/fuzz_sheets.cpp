// Each walk and renderer on the trace surface: a sheet of the kind chosen by
// the first byte, with settings, extent and surface taken from the input.
#include "FuzzView.h"

#include <algorithm>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    CFuzzInput in(pData, nSize);
    const int nKind = in.TakeByte() % 3;
    const bool bPrinting = in.TakeByte() & 1;
    const int nW = in.TakeByte() * 2, nH = in.TakeByte() * 2;
    auto pDoc = std::make_unique<CTeskDoc>();
    CMemorySettingsStore store;
    CTeskViewCore view(*pDoc, store);
    TakeViewSettings(in, view);
    const std::uint8_t nExtentMode = in.TakeByte();
    std::string strBytes = in.TakeRest();
    if (nKind == 0) {
        // A grid of any of the three sizes with heights from the input:
        // two bytes a point, with NaN, infinities and no data mixed in.
        // Mostly the small grid: the paths are the same, the paints far quicker.
        const int nSize = nExtentMode % 8;
        pDoc->m_nFileType = nSize == 0 ? FT_GRID320 : nSize == 1 ? FT_GRID200 : FT_GRID80;
        const int nPoints = pDoc->m_nFileType == FT_GRID200 ? 200 : pDoc->m_nFileType == FT_GRID320 ? 320 : 80;
        pDoc->m_nExtentX = pDoc->m_nExtentY = nPoints - 1;
        pDoc->m_bounds = {42, 142, 42.5, 142.75};
        CFuzzInput heights(reinterpret_cast<const std::uint8_t*>(strBytes.data()), strBytes.size());
        const size_t nCount = std::min<size_t>(strBytes.size() / 2, static_cast<size_t>(nPoints) * nPoints);
        for (int x = 0; x < nPoints; ++x)
            for (int y = 0; y < nPoints; ++y) pDoc->m_grid.At(x, y) = 0;
        for (size_t i = 0; i < nCount; ++i) {
            const std::int16_t v = heights.TakeRaw<std::int16_t>();
            double d = v * 0.1;
            if (v == INT16_MIN) d = NO_DATA_ELEVATION;
            if (v == INT16_MIN + 1) d = std::nan("");
            if (v == INT16_MAX) d = HUGE_VAL;
            pDoc->m_grid.At(static_cast<int>(i % nPoints), static_cast<int>(i / nPoints)) = d;
        }
    } else {
        // A vector sheet: the kind is fixed by its first bytes, the rest is
        // whatever the input holds.
        if (strBytes.size() < 35) strBytes.resize(35, ' ');
        strBytes[0] = 'M';
        if (nKind == 2)
            strBytes.replace(30, 5, "10000");
        else if (strBytes.compare(30, 5, "10000") == 0)
            strBytes[30] = ' ';
        class CQuietReporter : public CLoadReporter {
        public:
            void ReportMessage(const char*) override {}
        } reporter;
        CMemorySource src(strBytes.data(), strBytes.size());
        pDoc->Serialize(src, reporter);
    }
    view.OnInitialUpdate();
    // The settings again: the initial update reset none of them but the
    // colours, and the extent starts from the whole sheet.
    CFuzzInput again(pData, nSize);
    for (int i = 0; i < 4; ++i) again.TakeByte();
    TakeViewSettings(again, view);
    CFuzzInput extent(&nExtentMode, 1);
    TakeExtent(extent, view);
    PaintOnce(view, bPrinting, nW, nH);
    return 0;
}
