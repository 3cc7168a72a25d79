// What the boundary sheet and 1:10000 sheet tests share: fixed-width line
// fixtures, expected trace lines, a probing trace surface, one paint of a
// sheet's bytes, and a buffer that ends right before an inaccessible page.
#pragma once

#include "LoadReporter.h"
#include "Renderers.h"
#include "TeskDoc.h"
#include "TraceSurface.h"
#include "kit/SheetFixtures.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace VectorSheetTest {

// Expected trace lines: one "line" per LineTo through the device points.
inline std::string LineTraces(const std::vector<POINT>& dev, const char* pszColor) {
    std::string s;
    for (size_t i = 1; i < dev.size(); ++i) {
        s += "line " + std::to_string(dev[i - 1].x) + " " + std::to_string(dev[i - 1].y) + " " +
             std::to_string(dev[i].x) + " " + std::to_string(dev[i].y) + " " + pszColor + "/0\n";
    }
    return s;
}

// Counts pen selections and records the face of the font text is drawn in.
class CProbeSurface : public CTraceSurface {
public:
    void TextOut(int x, int y, const char* pText, int nCount) override {
        m_strFace = CurrentFont().strFace;
        CTraceSurface::TextOut(x, y, pText, nCount);
    }
    int m_nPenSelections = 0;
    std::string m_strFace;

protected:
    void OnObjectSelected(int nKind) override {
        if (nKind == OBJ_PEN) ++m_nPenSelections;
    }
};

struct SResult {
    std::string strTrace;
    int nPenSelections = 0;
    std::string strFace;
};

// Loads the bytes as a sheet of the expected kind and runs its renderer on
// a probing trace surface, as the frame would leave it; the renderer must
// give back every object and leave the frame's text colour alone.
template <typename FRender>
SResult PaintSheet(const std::string& bytes, MapFileType nExpectedType, FRender fRender,
                   const ViewSettings& settings, const ShownExtent& extent, const MapViewport& viewport,
                   bool bPrinting) {
    CTeskDoc doc;
    CMemorySource src(bytes.data(), bytes.size());
    CListReporter reporter;
    doc.Serialize(src, reporter);
    EXPECT_EQ(doc.m_nFileType, nExpectedType);
    CProbeSurface dc;
    if (bPrinting) dc.SetDeviceCaps(true, 200, 280, 600, 600);
    dc.SetTextColor(RGB(0, 0, 255));
    dc.ClearTrace();
    fRender(dc, CDrawContext{doc, settings, extent, viewport});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    EXPECT_EQ(dc.GetTextColor(), RGB(0, 0, 255)) << "the text colour belongs to the frame";
    return {dc.GetTrace(), dc.m_nPenSelections, dc.m_strFace};
}

} // namespace VectorSheetTest
