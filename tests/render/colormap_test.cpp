// The colour height map on the trace surface: ramps, bands, cell geometry and
// order, and what happens with hostile settings.
#include "GridTestKit.h"
#include "Renderers.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GridTest::kInf;
using GridTest::kNaN;

using GridTest::MakeGridDoc;

// Runs the colour map at scale s over the extent and returns the trace; the
// surface must come back with its objects deleted and selections restored.
std::string Paint(const CTeskDoc& doc, const ViewSettings& vs, ShownExtent ext, double s) {
    MapViewport vp;
    vp.dScale = s;
    CTraceSurface dc;
    DrawColorMap(dc, {doc, vs, ext, vp});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    return dc.GetTrace();
}

using GridTest::Lines;

std::string Hex(COLORREF cr) {
    char sz[8];
    std::snprintf(sz, sizeof sz, "#%02X%02X%02X", GetRValue(cr), GetGValue(cr), GetBValue(cr));
    return sz;
}

// The one rectangle of a single point (0, 0) shown alone at s = 10, in the
// colour given: outlined and filled alike.
std::string SingleCell(COLORREF cr) {
    return "rect 0 10 11 -1 " + Hex(cr) + "/0 " + Hex(cr) + "\n";
}

} // namespace

TEST(ColorMap, BandOfHeight) {
    // Default range 0 to 4000 m: the band factor is 0.06375, so 2000 m is
    // band 127.5 cut to 127. The yellow ramp shows the band in its green.
    struct SCase {
        double dMin, dMax, z;
        int nBand;
    };
    const SCase cases[] = {
        {0, 4000, 0.0, 0},
        {0, 4000, 2000.0, 127},
        {0, 4000, 4000.0, 255},
        {0, 4000, 15.6, 0},
        {0, 4000, 16.0, 1},
        {0, 4000, 3999.9, 254},
        {-100, 100, -100, 0},
        {-100, 100, 0.0, 127},
        // The factor is a rounded reciprocal: here the top lands just below 255.
        {-100, 100, 100, 254},
    };
    auto pDoc = MakeGridDoc(2);
    for (const SCase& c : cases) {
        ViewSettings vs;
        vs.m_nViewType = VT_YELLOW;
        vs.m_dHeightMin = c.dMin;
        vs.m_dHeightMax = c.dMax;
        pDoc->m_grid.At(0, 0) = c.z;
        EXPECT_EQ(Paint(*pDoc, vs, {0, 0, 1, 1}, 10.0), SingleCell(RGB(255, 255 - c.nBand, 0))) << c.z;
    }
}

TEST(ColorMap, RangeEndsInclusive) {
    struct SCase {
        double z;
        bool bPainted;
    };
    const SCase cases[] = {
        {100.0, true}, {200.0, true}, {99.9, false}, {200.1, false}, {NO_DATA_ELEVATION, false},
        {kNaN, false}, {kInf, false}, {-kInf, false}};
    auto pDoc = MakeGridDoc(2);
    ViewSettings vs;
    vs.m_dHeightMin = 100.0;
    vs.m_dHeightMax = 200.0;
    for (const SCase& c : cases) {
        pDoc->m_grid.At(0, 0) = c.z;
        EXPECT_EQ(!Paint(*pDoc, vs, {0, 0, 1, 1}, 10.0).empty(), c.bPainted) << c.z;
    }
}

TEST(ColorMap, RampEntries) {
    // With the range 0 to 255 m a height of i + 0.5 lands in band i (the top
    // of the range in band 255).
    struct SCase {
        int nViewType, i;
        COLORREF cr;
    };
    const SCase cases[] = {
        {VT_FULLCOLOR, 0, RGB(0, 0, 255)},     {VT_FULLCOLOR, 63, RGB(0, 252, 255)},
        {VT_FULLCOLOR, 64, RGB(0, 255, 255)},  {VT_FULLCOLOR, 127, RGB(0, 255, 3)},
        {VT_FULLCOLOR, 128, RGB(0, 255, 0)},   {VT_FULLCOLOR, 191, RGB(252, 255, 0)},
        {VT_FULLCOLOR, 192, RGB(255, 255, 0)}, {VT_FULLCOLOR, 255, RGB(255, 3, 0)},
        {VT_YELLOW, 0, RGB(255, 255, 0)},      {VT_YELLOW, 255, RGB(255, 0, 0)},
        {VT_GREEN, 0, RGB(0, 255, 255)},       {VT_GREEN, 255, RGB(0, 255, 0)},
        {VT_GRAY, 0, RGB(64, 64, 64)},         {VT_GRAY, 1, RGB(64, 64, 64)},
        {VT_GRAY, 2, RGB(65, 65, 65)},         {VT_GRAY, 3, RGB(65, 65, 65)},
        {VT_GRAY, 254, RGB(191, 191, 191)},    {VT_GRAY, 255, RGB(191, 191, 191)},
    };
    auto pDoc = MakeGridDoc(2);
    for (const SCase& c : cases) {
        ViewSettings vs;
        vs.m_nViewType = c.nViewType;
        vs.m_dHeightMin = 0.0;
        vs.m_dHeightMax = 255.0;
        pDoc->m_grid.At(0, 0) = c.i == 255 ? 255.0 : c.i + 0.5;
        EXPECT_EQ(Paint(*pDoc, vs, {0, 0, 1, 1}, 10.0), SingleCell(c.cr)) << c.nViewType << " entry " << c.i;
    }
}

TEST(ColorMap, CellsSouthToNorthWestToEast) {
    // A 3 x 3 grid shown from (1, 1) to (3, 3) at s = 2.5: the points of
    // columns 1 and 2 and rows 1 and 2; row 1 (k = 2) at the bottom first.
    auto pDoc = MakeGridDoc(4, 0.0);
    ViewSettings vs;
    vs.m_nViewType = VT_GRAY;
    pDoc->m_grid.At(2, 1) = 4000.0;
    pDoc->m_grid.At(1, 2) = NO_DATA_ELEVATION; // left out: background shows
    EXPECT_EQ(Paint(*pDoc, vs, {1, 1, 3, 3}, 2.5), "rect 0 5 3 1 #404040/0 #404040\n"
                                                   "rect 2 5 6 1 #BFBFBF/0 #BFBFBF\n"
                                                   "rect 2 2 6 -1 #404040/0 #404040\n");
}

TEST(ColorMap, ViewTypeChangesOnlyColours) {
    auto pDoc = MakeGridDoc(20);
    for (int x = 0; x < 20; ++x)
        for (int y = 0; y < 20; ++y)
            pDoc->m_grid.At(x, y) = (x * 37 + y * 101) % 600 * 10.0 - 500.0;
    auto geometry = [](const std::string& strTrace) {
        std::string strOut;
        for (const std::string& line : Lines(strTrace))
            strOut += line.substr(0, line.find('#')) + "\n";
        return strOut;
    };
    std::string strFirst;
    for (int nType = VT_FULLCOLOR; nType <= VT_GRAY; ++nType) {
        ViewSettings vs;
        vs.m_nViewType = nType;
        const std::string strGeometry = geometry(Paint(*pDoc, vs, {0, 0, 19, 19}, 3.3));
        if (nType == VT_FULLCOLOR)
            strFirst = strGeometry;
        else
            EXPECT_EQ(strGeometry, strFirst) << nType;
    }
    EXPECT_FALSE(strFirst.empty());
}

TEST(ColorMap, HostileInputsStaySound) {
    // Nothing here may convert a non-number or an out-of-range real to int;
    // the sanitizer build checks that, this checks the visible results.
    auto pDoc = MakeGridDoc(3, 50.0);
    ViewSettings vs;
    vs.m_dHeightMin = 0.0;
    vs.m_dHeightMax = 100.0;
    // A scale that is not a number draws nothing; an infinite one saturates
    // every edge but the one at 0 x inf.
    EXPECT_EQ(Paint(*pDoc, vs, {0, 0, 2, 2}, kNaN), "");
    EXPECT_EQ(Lines(Paint(*pDoc, vs, {0, 0, 2, 2}, 1e300)).front(),
              "rect 0 2147483647 2147483647 2147483646 #00FF03/0 #00FF03");
    EXPECT_EQ(Paint(*pDoc, vs, {0, 0, 2, 2}, kInf),
              "rect 2147483647 2147483647 2147483647 2147483646 #00FF03/0 #00FF03\n");
    // Extents reaching off the sheet paint only the points that exist.
    EXPECT_EQ(Lines(Paint(*pDoc, vs, {-5, -5, 100, 100}, 1.0)).size(), 9u);
    EXPECT_EQ(Lines(Paint(*pDoc, vs, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1.0)).size(), 9u);
    // Ranges so wide or so narrow that the band factor or the product is no
    // longer a finite number still give bands 0 to 255.
    struct SRange {
        double dMin, dMax, z;
        const char* pszColour;
    };
    const SRange ranges[] = {
        {-kInf, kInf, 50.0, "#0000FF"},
        {-1e308, 1e308, 50.0, "#0000FF"},
        {0.0, 5e-324, 0.0, "#0000FF"},
        {0.0, 5e-324, 5e-324, "#FF0300"},
    };
    for (const SRange& r : ranges) {
        vs.m_dHeightMin = r.dMin;
        vs.m_dHeightMax = r.dMax;
        pDoc->m_grid.At(0, 0) = r.z;
        const std::vector<std::string> lines = Lines(Paint(*pDoc, vs, {0, 0, 1, 1}, 1.0));
        ASSERT_EQ(lines.size(), 1u) << r.dMin << " " << r.z;
        EXPECT_NE(lines[0].find(r.pszColour), std::string::npos) << lines[0];
    }
}

TEST(ColorMap, EachCellOfALongRowTakesTheBandItTakesAlone) {
    // Long rows are stepped several heights at a time, with a plain loop for
    // the rest: whether a cell is drawn and in which band must not depend on
    // where in its row the height lies, for hostile ranges and heights too.
    const double heights[] = {0.0,    2000.0, 4000.0, 15.6,  16.0, 3999.9, -0.1,   4000.1,
                              100.0,  200.0,  99.9,   200.1, 5.0,  -100.0, 100.0,  0.0,
                              5e-324, 1e300,  -1e300, kNaN,  kInf, -kInf,  1234.5, NO_DATA_ELEVATION};
    constexpr int kCount = static_cast<int>(sizeof heights / sizeof heights[0]);
    constexpr int kRow = 19; // two groups of eight and three more
    struct SRange {
        double dMin, dMax;
    };
    const SRange ranges[] = {{0, 4000}, {-100, 100}, {100, 200}, {5, 5}, {-kInf, kInf}, {0.0, 5e-324}};
    auto pRow = MakeGridDoc(kRow), pAlone = MakeGridDoc(1);
    for (const SRange& r : ranges)
        for (int nShift = 0; nShift < kCount; nShift += 5) {
            ViewSettings vs;
            vs.m_dHeightMin = r.dMin;
            vs.m_dHeightMax = r.dMax;
            std::string strExpected;
            for (int j = 0; j < kRow; ++j) {
                const double z = heights[(j + nShift) % kCount];
                pRow->m_grid.At(j, 0) = z;
                pAlone->m_grid.At(0, 0) = z;
                // Alone at column 0: "rect 0 10 11 -1 colours"; in the row
                // the cell of column j spans 10 j to 10 j + 11.
                const std::string strAlone = Paint(*pAlone, vs, {0, 0, 1, 1}, 10.0);
                if (strAlone.empty()) continue;
                ASSERT_EQ(strAlone.rfind("rect 0 10 11 -1 ", 0), 0u) << strAlone;
                strExpected += "rect " + std::to_string(10 * j) + " 10 " + std::to_string(10 * j + 11) +
                               " -1 " + strAlone.substr(16);
            }
            EXPECT_EQ(Paint(*pRow, vs, {0, 0, kRow, 1}, 10.0), strExpected) << r.dMin << " " << r.dMax;
        }
}
