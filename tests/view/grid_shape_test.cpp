// Grids of any W x H through every grid view: the colour map, contours and
// 3D view paint each point where its column and row put it, and the readout
// finds it under the pointer, also when the grid is not square, when the
// extent counts cells rather than points, and when the extent reaches beyond
// the grid.
#include "SettingsStore.h"
#include "TeskViewCore.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Heights that tell every point apart: 10 per column, 1000 per row.
double HeightOf(int x, int y) {
    return 10.0 * x + 1000.0 * y;
}

struct SShape {
    const char* pszName;
    int nWidth, nHeight;    // points of the grid
    int nExtentX, nExtentY; // the document's extent
};

const SShape kShapes[] = {
    {"square, points span the extent", 6, 6, 5, 5}, {"wide, points span the extent", 9, 4, 8, 3},
    {"tall, points span the extent", 3, 8, 2, 7},   {"wide, cells span the extent", 9, 4, 9, 4},
    {"extent beyond the grid", 5, 3, 9, 9},
};

std::unique_ptr<CTeskDoc> MakeDoc(const SShape& c) {
    auto pDoc = std::make_unique<CTeskDoc>();
    pDoc->m_nFileType = FT_GRID200;
    pDoc->m_nExtentX = c.nExtentX;
    pDoc->m_nExtentY = c.nExtentY;
    pDoc->m_bounds = {42, 142, 43, 143};
    EXPECT_TRUE(pDoc->m_grid.Resize(c.nWidth, c.nHeight));
    for (int y = 0; y < c.nHeight; ++y)
        for (int x = 0; x < c.nWidth; ++x)
            pDoc->m_grid.At(x, y) = HeightOf(x, y);
    return pDoc;
}

std::vector<std::string> Lines(const std::string& strTrace, const char* pszPrefix) {
    std::vector<std::string> lines;
    std::istringstream in(strTrace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(pszPrefix, 0) == 0) lines.push_back(line);
    return lines;
}

struct SView {
    CMemorySettingsStore store;
    CTeskViewCore view;
    SView(const CTeskDoc& doc, int nViewType) : view(doc, store) {
        view.SetClientSize(400, 300);
        view.OnInitialUpdate();
        view.m_nViewType = nViewType;
    }
    std::string Paint() {
        CTraceSurface dc;
        view.OnPaint(dc);
        return dc.GetTrace();
    }
};

} // namespace

TEST(GridShape, ElementsAreAddressedByColumnAndRow) {
    ElevationGrid grid;
    EXPECT_EQ(grid.Width(), GRID_MAX_POINTS); // room for any old sheet when filled by hand
    EXPECT_EQ(grid.Height(), GRID_MAX_POINTS);
    ASSERT_TRUE(grid.Resize(3, 2, -1.0));
    EXPECT_EQ(grid.At(2, 1), -1.0);
    grid.At(2, 0) = 5.0;
    grid.At(0, 1) = 7.0;
    EXPECT_EQ(grid.Row(0)[2], 5.0); // rows run west to east
    EXPECT_EQ(grid.Row(1)[0], 7.0); // and follow from the south
    EXPECT_TRUE(grid.Contains(2, 1));
    EXPECT_FALSE(grid.Contains(3, 0));
    EXPECT_FALSE(grid.Contains(0, 2));
    EXPECT_FALSE(grid.Contains(-1, 0));
    EXPECT_FALSE(grid.Resize(-1, 4));
    EXPECT_TRUE(grid.IsEmpty());
    EXPECT_FALSE(grid.Contains(0, 0));
}

// One probe point at a time inside the height range: the colour map paints
// exactly one cell, at the probe's column and row; the readout over that
// cell shows the probe's height.
TEST(GridShape, ColorMapAndReadoutPlaceEveryPoint) {
    for (const SShape& c : kShapes) {
        auto pDoc = MakeDoc(c);
        const int nCols = std::min(c.nExtentX, c.nWidth), nRows = std::min(c.nExtentY, c.nHeight);
        for (int y = 0; y < nRows; ++y) {
            for (int x = 0; x < nCols; ++x) {
                SView v(*pDoc, VT_GRAY);
                v.view.m_dHeightMin = HeightOf(x, y) - 1;
                v.view.m_dHeightMax = HeightOf(x, y) + 1;
                const std::vector<std::string> rects = Lines(v.Paint(), "rect ");
                // The cell and the border.
                ASSERT_EQ(rects.size(), 2u) << c.pszName << " " << x << "," << y;
                const MapViewport& vp = v.view.m_viewport;
                const double s = vp.dScale;
                char sz[96];
                std::snprintf(sz, sizeof sz, "rect %d %d %d %d ", static_cast<int>(x * s),
                              static_cast<int>((c.nExtentY - y) * s), static_cast<int>((x + 1) * s) + 1,
                              static_cast<int>((c.nExtentY - y - 1) * s) - 1);
                EXPECT_EQ(rects[0].rfind(sz, 0), 0u) << c.pszName << ": " << rects[0] << " for " << sz;

                // The pointer at the middle of the cell.
                const POINT pt{vp.nOrgX + static_cast<int>((x + 0.5) * s),
                               vp.nOrgY + static_cast<int>((c.nExtentY - y - 0.5) * s)};
                std::snprintf(sz, sizeof sz, "Z %.1fm", HeightOf(x, y));
                EXPECT_EQ(v.view.ComputeReadout(pt).strZ, sz) << c.pszName << " " << x << "," << y;
            }
        }
    }
}

// Heights rising west to east by 10 a column, one level between columns 1
// and 2: a contour segment in every row of cells; the 3D view draws every
// cell whose four corners exist, and the readout stays inside the grid.
TEST(GridShape, ContoursAndSurfaceCoverTheGrid) {
    for (const SShape& c : kShapes) {
        auto pDoc = MakeDoc(c);
        const int nCellCols = std::min(c.nExtentX, c.nWidth - 1);
        const int nCellRows = std::min(c.nExtentY, c.nHeight - 1);
        for (int y = 0; y < c.nHeight; ++y)
            for (int x = 0; x < c.nWidth; ++x)
                pDoc->m_grid.At(x, y) = 10.0 * x;

        SView contours(*pDoc, VT_FULLCOLOR);
        contours.view.m_dHeightMin = contours.view.m_dHeightMax = 0; // contours alone
        contours.view.m_dContourMin = 15;
        contours.view.m_dContourMax = 16;
        contours.view.m_dContourStep = 10;
        const std::vector<std::string> segs = Lines(contours.Paint(), "polyline ");
        EXPECT_EQ(static_cast<int>(segs.size()), nCellCols >= 2 ? nCellRows : 0) << c.pszName;

        SView surface(*pDoc, VT_WIREFRAME);
        surface.view.m_dHeightMin = -1;
        surface.view.m_dHeightMax = 1000;
        surface.view.m_bBoundaryBox = 0;
        EXPECT_EQ(Lines(surface.Paint(), "polygon ").size(), static_cast<size_t>(nCellCols * nCellRows))
            << c.pszName;

        // Over a cell the grid does not hold, the readout shows no height.
        if (c.nExtentX > c.nWidth) {
            SView plain(*pDoc, VT_FULLCOLOR);
            plain.Paint();
            const MapViewport& vp = plain.view.m_viewport;
            const CTeskViewCore::SReadout r =
                plain.view.ComputeReadout({vp.nOrgX + vp.nWidth - 2, vp.nOrgY + 1});
            EXPECT_FALSE(r.strN.empty()) << c.pszName;
            EXPECT_TRUE(r.strZ.empty()) << c.pszName;
        }
    }
}

// A DEM in the view: cells tile the extent, the readout has two decimals
// and tells no data apart from sea level, the keys turn its 3D view and never
// scroll it, and it prints.
TEST(GridShape, DemInTheView) {
    const std::string strXml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\">"
        "<DEM><mesh>63422400</mesh><coverage><gml:boundedBy><gml:Envelope srsName=\"fguuid:jgd2011.bl\">"
        "<gml:lowerCorner>42.0 142.0</gml:lowerCorner><gml:upperCorner>42.01 142.03</gml:upperCorner>"
        "</gml:Envelope></gml:boundedBy><gml:gridDomain><gml:Grid><gml:limits><gml:GridEnvelope>"
        "<gml:low>0 0</gml:low><gml:high>2 0</gml:high></gml:GridEnvelope></gml:limits></gml:Grid>"
        "</gml:gridDomain><gml:rangeSet><gml:DataBlock><gml:tupleList>\n"
        "地表面,12.34\n海水面,0.00\nデータなし,-9999.\n</gml:tupleList></gml:DataBlock></gml:rangeSet>"
        "<gml:coverageFunction><gml:GridFunction><gml:sequenceRule order=\"+x-y\">Linear</gml:sequenceRule>"
        "<gml:startPoint>0 "
        "0</gml:startPoint></gml:GridFunction></gml:coverageFunction></coverage></DEM></Dataset>";
    CTeskDoc doc;
    class CQuiet : public CLoadReporter {
    public:
        void ReportMessage(const char* psz) override { ADD_FAILURE() << psz; }
    } reporter;
    CMemorySource src(strXml.data(), strXml.size());
    doc.Serialize(src, reporter);
    ASSERT_EQ(doc.m_nFileType, FT_DEM);

    SView v(doc, VT_FULLCOLOR);
    v.view.m_dHeightMin = -10;
    v.view.m_dHeightMax = 20;
    // Three cells across the whole map area: two painted, the gap left out.
    EXPECT_EQ(Lines(v.Paint(), "rect ").size(), 3u); // two cells and the border
    const MapViewport& vp = v.view.m_viewport;
    const int yMid = vp.nOrgY + vp.nHeight / 2;
    auto readout = [&](double dCell) {
        return v.view.ComputeReadout({vp.nOrgX + static_cast<int>(dCell * vp.dScale), yMid});
    };
    EXPECT_EQ(readout(0.5).strZ, "Z 12.34m");
    EXPECT_EQ(readout(1.5).strZ, "Z 0.00m");
    EXPECT_EQ(readout(2.5).strZ, "Z no data");
    // The west edge of the bounds is the west edge of the first cell.
    EXPECT_EQ(readout(0.01).strE, "E 142: 0: 0");
    EXPECT_EQ(readout(2.99).strE, "E 142: 1:47");

    v.view.OnKeyDown(VK_LEFT);
    EXPECT_EQ(v.view.m_extent.x0, 0); // grids do not scroll
    v.view.m_nViewType = VT_SHADING;
    const double dAngle = v.view.m_dAngleY;
    v.view.OnKeyDown(VK_LEFT);
    EXPECT_NE(v.view.m_dAngleY, dAngle);

    CTraceSurface printer;
    printer.SetDeviceCaps(true, 200, 280, 300, 300);
    v.view.m_nViewType = VT_GRAY;
    v.view.OnDraw(printer);
    EXPECT_EQ(Lines(printer.GetTrace(), "rect ").size(), 3u);
    std::string strWhy;
    EXPECT_TRUE(printer.CheckBalanced(&strWhy)) << strWhy;
}
