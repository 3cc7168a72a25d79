// Drags that miss the map, wheel zoom about the pointer and middle-button
// pan on the view core, each checked against the extent a person would
// expect to see afterwards.
#include "EventReplay.h"
#include "TeskViewCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <utility>

namespace {

struct SView {
    std::unique_ptr<CTeskDoc> pDoc = std::make_unique<CTeskDoc>();
    CMemorySettingsStore store;
    CTraceCanvas canvas;
    CReplayWindow window{canvas};
    std::unique_ptr<CTeskViewCore> pView;

    SView(MapFileType nType, int nExtent, int nClientW = 800, int nClientH = 600) {
        pDoc->m_nFileType = nType;
        pDoc->m_nExtentX = pDoc->m_nExtentY = nExtent;
        pDoc->m_bounds = {35.33333333333333, 139, 35.99999999999999, 140};
        if (IsGridType(nType))
            for (int x = 0; x <= nExtent; ++x)
                for (int y = 0; y <= nExtent; ++y)
                    pDoc->m_grid.At(x, y) = x * 1000 + y;
        pView = std::make_unique<CTeskViewCore>(*pDoc, store, &window);
        pView->SetClientSize(nClientW, nClientH);
        pView->OnInitialUpdate();
        window.Paint(*pView);
    }
    CTeskViewCore& View() { return *pView; }
    const ShownExtent& Extent() const { return pView->m_extent; }
    // Events as `tesk render --events` takes them, each painted as the window paints.
    void Do(const std::string& strEvents) {
        std::string strWhy;
        ASSERT_TRUE(ReplayEvents(*pView, strEvents, strWhy, [this] { window.Paint(*pView); })) << strWhy;
    }
};

std::string Str(const ShownExtent& e) {
    return std::to_string(e.x0) + " " + std::to_string(e.y0) + " " + std::to_string(e.x1) + " " +
           std::to_string(e.y1);
}

} // namespace

TEST(DragZoom, DragsThatMissTheMapChangeNothing) {
    // An 80-point grid in 800x600: the map area is 570x570 at (115, 15).
    const struct {
        const char* pszName;
        const char* pszEvents;
    } cases[] = {
        {"right margin", "press 700,100; release 790,300"},
        {"left margin", "press 10,100; release 100,300"},
        {"bottom margin", "press 20,590; release 780,599"},
        {"top margin", "press 20,0; release 780,10"},
        {"right margin, upwards", "press 790,300; move 750,200; release 700,100"},
        {"margin corner to corner", "press 0,0; release 110,599"},
        {"narrower than a unit", "press 300,300; release 305,500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        SView v(FT_GRID80, 79);
        v.Do(c.pszEvents);
        EXPECT_EQ(Str(v.Extent()), "0 0 79 79");
        EXPECT_TRUE(v.View().HasMapArea());
        EXPECT_EQ(v.View().m_viewport.nWidth, 570);
        // After a zoom the same drags still change nothing.
        v.Do("dblclick 1,1; press 200,100; release 600,500");
        const std::string strZoomed = Str(v.Extent());
        ASSERT_NE(strZoomed, "0 0 79 79");
        v.Do(c.pszEvents);
        EXPECT_EQ(Str(v.Extent()), strZoomed);
    }
    // A drag that only partly leaves the map is cut to the part shown.
    SView v(FT_GRID80, 79);
    v.Do("press 600,300; release 799,599");
    EXPECT_EQ(v.Extent().x1, 79);
    EXPECT_EQ(v.Extent().y0, 0);
    EXPECT_GT(v.Extent().x0, 0);
}

TEST(DragZoom, AllZeroDragResetsToTheWholeSheet) {
    SView v(FT_GRID80, 79);
    v.View().ZoomToRect(0, 0, 40, 40);
    v.window.Paint(v.View());
    // Less than a unit from the south-west corner of the map area, in both
    // directions: the rectangle is 0, 0, 0, 0.
    const MapViewport vp = v.View().m_viewport;
    const int nBottom = vp.nOrgY + vp.nHeight - 1;
    v.Do("press " + std::to_string(vp.nOrgX) + "," + std::to_string(nBottom) + "; release " +
         std::to_string(vp.nOrgX + 2) + "," + std::to_string(nBottom - 2));
    EXPECT_EQ(Str(v.Extent()), "0 0 79 79");
}

TEST(WheelZoom, AboutThePointerAndNeverBeyondTheSheet) {
    const struct {
        const char* pszName;
        MapFileType nType;
        int nExtent;
        int x, y; // client position of the pointer
    } cases[] = {
        {"grid, centre", FT_GRID80, 79, 400, 300},
        {"grid, south-west corner", FT_GRID80, 79, 116, 584},
        {"grid, north-east margin", FT_GRID80, 79, 790, 5},
        {"boundary sheet, off centre", FT_BOUNDARY, 80000, 250, 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszName);
        SView v(c.nType, c.nExtent);
        CTeskViewCore& view = v.View();
        const std::string strPoint = std::to_string(c.x) + "," + std::to_string(c.y);
        // The map position under a client point, by the last paint's fit.
        auto mapAt = [&view](int x, int y) {
            const MapViewport& vp = view.m_viewport;
            return std::pair<double, double>{view.m_extent.x0 + (x - vp.nOrgX) / vp.dScale,
                                             view.m_extent.y1 - (y - vp.nOrgY) / vp.dScale};
        };
        const auto before = mapAt(c.x, c.y);
        v.Do("wheel " + strPoint + ",120");
        const ShownExtent e = v.Extent();
        EXPECT_LT(e.x1 - e.x0, c.nExtent);
        EXPECT_LT(e.y1 - e.y0, c.nExtent);
        // The land under the pointer stays under it, to the half unit an
        // extent of whole units allows and a pixel; over the margin the
        // nearest corner of the map holds still.
        const bool bOnMap = c.x > 115 && c.x < 685 && c.y > 15 && c.y < 585;
        if (bOnMap || c.nType == FT_BOUNDARY) {
            const auto after = mapAt(c.x, c.y);
            const double dTolerance = 0.5 + 1 / view.m_viewport.dScale;
            EXPECT_NEAR(after.first, before.first, dTolerance);
            EXPECT_NEAR(after.second, before.second, dTolerance);
        } else {
            EXPECT_EQ(e.x1, c.nExtent);
            EXPECT_EQ(e.y1, c.nExtent);
        }
        // All the way in, then all the way out: inside the sheet at every
        // notch, and the whole sheet exactly at the end.
        for (int i = 0; i < 40; ++i) {
            v.Do("wheel " + strPoint + ",120");
            ASSERT_GE(v.Extent().x1 - v.Extent().x0, 1);
            ASSERT_GE(v.Extent().y1 - v.Extent().y0, 1);
        }
        for (int i = 0; i < 80; ++i) {
            v.Do("wheel " + strPoint + ",-120");
            const ShownExtent& f = v.Extent();
            ASSERT_TRUE(f.x0 >= 0 && f.y0 >= 0 && f.x1 <= c.nExtent && f.y1 <= c.nExtent) << Str(f);
            ASSERT_TRUE(f.x0 < f.x1 && f.y0 < f.y1) << Str(f);
        }
        EXPECT_EQ(Str(v.Extent()), "0 0 " + std::to_string(c.nExtent) + " " + std::to_string(c.nExtent));
    }
}

TEST(WheelZoom, FineWheelsAdd3DViewsZoomAsPlusAndMinus) {
    SView grid(FT_GRID80, 79);
    grid.Do("wheel 400,300,60");
    EXPECT_EQ(Str(grid.Extent()), "0 0 79 79"); // half a notch: nothing yet
    grid.Do("wheel 400,300,60");
    EXPECT_NE(Str(grid.Extent()), "0 0 79 79");

    SView solid(FT_GRID80, 79);
    solid.View().m_nViewType = VT_SHADING;
    solid.Do("wheel 400,300,120");
    EXPECT_EQ(solid.View().m_dZoom3D, 1.25);
    solid.Do("wheel 400,300,-240");
    EXPECT_EQ(solid.View().m_dZoom3D, 1.25 * 0.8 * 0.8);
    EXPECT_EQ(Str(solid.Extent()), "0 0 79 79");

    // A vector sheet the keys moved off the sheet zooms out no wider than
    // the sheet, and no further off it than it was.
    SView sheet(FT_BOUNDARY, 80000);
    sheet.Do("key Left; key Left; key Left; key Left; key Left; wheel 400,300,120");
    const ShownExtent zoomed = sheet.Extent();
    EXPECT_EQ(Str(zoomed), "108000 8000 172000 72000");
    sheet.Do("wheel 400,300,-1200");
    EXPECT_EQ(sheet.Extent().x1 - sheet.Extent().x0, 80000);
    EXPECT_EQ(sheet.Extent().x1, zoomed.x1);
    EXPECT_EQ(sheet.Extent().y0, 0);
}

TEST(MiddlePan, ZoomedViewsFollowThePointerWithinTheSheet) {
    SView v(FT_GRID80, 79);
    CTeskViewCore& view = v.View();
    // The whole sheet has nowhere to go.
    v.Do("mpress 400,300; move 500,400; mrelease 500,400");
    EXPECT_EQ(Str(v.Extent()), "0 0 79 79");
    EXPECT_FALSE(view.IsPanning());

    v.Do("wheel 400,300,240");
    const ShownExtent e = v.Extent();
    const double dScale = view.m_viewport.dScale;
    // Ten map units to the right and five down: the sheet follows.
    const int nDx = static_cast<int>(10 * dScale), nDy = static_cast<int>(5 * dScale);
    v.Do("mpress 400,300; move " + std::to_string(400 + nDx) + "," + std::to_string(300 + nDy));
    EXPECT_TRUE(view.IsPanning());
    EXPECT_EQ(v.Extent().x0, e.x0 - 10);
    EXPECT_EQ(v.Extent().y0, e.y0 + 5);
    EXPECT_EQ(v.Extent().x1 - v.Extent().x0, e.x1 - e.x0);
    // No readout and no left drag while panning.
    v.Do("press 300,300; release 350,350");
    EXPECT_FALSE(view.IsDragging());
    // Far past the edge it stops at the edge: right and up show the west
    // and the south edges.
    v.Do("move 30000,-30000; mrelease 30000,-30000");
    EXPECT_FALSE(view.IsPanning());
    EXPECT_EQ(v.Extent().x0, 0);
    EXPECT_EQ(v.Extent().y0, 0);
    EXPECT_EQ(v.Extent().x1 - v.Extent().x0, e.x1 - e.x0);
    EXPECT_EQ(v.Extent().y1 - v.Extent().y0, e.y1 - e.y0);
    // The next move reads out again.
    v.Do("move 400,300");
    EXPECT_FALSE(view.GetLastReadout().strZ.empty());

    // 3D views do not pan.
    SView solid(FT_GRID80, 79);
    solid.View().m_nViewType = VT_WIREFRAME;
    solid.Do("mpress 400,300; move 500,300");
    EXPECT_FALSE(solid.View().IsPanning());
}

TEST(Gestures, AnySequenceKeepsAGridInsideItsGrid) {
    // Random drags, clicks, wheels and pans over map and margin: a grid's
    // extent stays a non-empty part of the grid, so the readout's grid
    // point always exists and the view never goes blank.
    std::mt19937 random(14u);
    SView v(FT_GRID80, 79, 640, 400);
    auto coord = [&](int nMax) { return std::to_string(static_cast<int>(random() % (nMax + 40)) - 20); };
    for (int i = 0; i < 3000; ++i) {
        const std::string pt = coord(640) + "," + coord(400);
        static const char* const apVerbs[] = {"move", "press", "release", "mpress", "mrelease", "dblclick"};
        const unsigned nPick = random() % 8;
        std::string strEvent;
        if (nPick < 6)
            strEvent = std::string(apVerbs[nPick]) + " " + pt;
        else
            strEvent = "wheel " + pt + "," + std::to_string(static_cast<int>(random() % 721) - 360);
        v.Do(strEvent);
        const ShownExtent& e = v.Extent();
        ASSERT_TRUE(e.x0 >= 0 && e.y0 >= 0 && e.x1 <= 79 && e.y1 <= 79 && e.x0 < e.x1 && e.y0 < e.y1)
            << strEvent << ": " << Str(e);
        ASSERT_TRUE(v.View().HasMapArea()) << strEvent;
    }
}
