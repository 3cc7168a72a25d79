// Pointer readout, drag zoom and keys on the view core.
#include "TeskViewCore.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

// Drives the view core with pointer, button and key events, without a window, and checks the
// status panes, the shown extent and the 3D angles and scales that result. SFixture builds a
// document, a settings store and a recording host, then sizes, initialises and paints the view, so
// a test starts from a view that is ready for input. The view reports back through the host, which
// keeps the pane texts, counts captures and releases and hands out one trace surface for drawing
// outside a paint. Tests read that state together with the view's own public fields.
class CTestHost : public CViewHost {
public:
    void Invalidate(bool bErase) override {
        ++m_nInvalidates;
        m_bLastErase = bErase;
    }
    // nPane indexes the array directly, so it must be 0 to 3; a later text replaces the earlier
    // one.
    void SetPaneText(int nPane, const std::string& strText) override { m_strPanes[nPane] = strText; }
    // The same surface is returned on each call, so the trace gathers the drawing of a whole test
    // and can be searched afterwards.
    CSurface* GetClientDC() override { return &m_dc; }
    void ReleaseClientDC(CSurface*) override {}
    void SetCapture() override { ++m_nCaptures; }
    void ReleaseCapture() override { ++m_nReleases; }

    CTraceSurface m_dc;
    std::string m_strPanes[4];
    int m_nInvalidates = 0, m_nCaptures = 0, m_nReleases = 0;
    bool m_bLastErase = false;
};

struct SFixture {
    std::unique_ptr<CTeskDoc> pDoc = std::make_unique<CTeskDoc>();
    CMemorySettingsStore store;
    CTestHost host;
    // Declared last so that it is destroyed first: the view is built on the document, store and
    // host above.
    std::unique_ptr<CTeskViewCore> pView;

    // nExtent is the last point's index, not the number of points: 199 gives 200 points a side.
    SFixture(MapFileType nType, int nExtent, GeoBounds bounds) {
        pDoc->m_nFileType = nType;
        pDoc->m_nExtentX = pDoc->m_nExtentY = nExtent;
        pDoc->m_bounds = bounds;
        // Heights encode their own position, x * 1000 + y, so a readout tells which point was hit:
        // 3007 would be (3, 7).
        if (IsGridType(nType))
            for (int x = 0; x <= nExtent; ++x)
                for (int y = 0; y <= nExtent; ++y)
                    pDoc->m_grid.At(x, y) = x * 1000 + y;
        pView = std::make_unique<CTeskViewCore>(*pDoc, store, &host);
        pView->SetClientSize(800, 600);
        pView->OnInitialUpdate();
        Paint();
    }
    // Paints to a surface of its own, which keeps the picture out of the host's trace.
    void Paint() {
        CTraceSurface dc;
        pView->OnPaint(dc);
    }
    CTeskViewCore& View() { return *pView; }
};

// South, west, north, east in degrees; the north edge lies just short of 36.
const GeoBounds kMesh5339 = {35.33333333333333, 139, 35.99999999999999, 140};

} // namespace

TEST(Readout, DegreesMinutesSecondsTruncatedAndSpacePadded) {
    EXPECT_EQ(FormatLatitude(35.68475), "N 35:41: 5");
    EXPECT_EQ(FormatLongitude(139.7584), "E 139:45:30");
    // Rounding would carry this up to 36:00:00; truncation keeps 59:59.
    EXPECT_EQ(FormatLatitude(35.99999999999999), "N 35:59:59");
    EXPECT_EQ(FormatLongitude(9.5), "E   9:30: 0");
}

TEST(Readout, PanesOverMapMarginAnd3D) {
    SFixture grid(FT_GRID200, 199, {42, 142, 43, 143});
    CTeskViewCore& view = grid.View();
    // 570x570 at (115, 15): one pixel above the bottom edge, three right of
    // the left edge is the point (1, 0), south-west of the pointer.
    view.OnMouseMove({118, 584});
    EXPECT_EQ(grid.host.m_strPanes[3], "Z 1000.0m");
    // The position is not snapped to the grid point: one pixel of 570 over one degree is 6.3
    // seconds, and three pixels are 18.9, cut to 18.
    EXPECT_EQ(grid.host.m_strPanes[1], "N 42: 0: 6");
    EXPECT_EQ(grid.host.m_strPanes[2], "E 142: 0:18");
    // One pixel outside each side. The map covers x 115 to 684 and y 15 to 584, so 685 and 585 are
    // already outside.
    for (POINT pt : {POINT{114, 300}, POINT{685, 300}, POINT{400, 14}, POINT{400, 585}}) {
        view.OnMouseMove(pt);
        EXPECT_EQ(grid.host.m_strPanes[1], "") << pt.x << "," << pt.y;
        EXPECT_EQ(grid.host.m_strPanes[3], "") << pt.x << "," << pt.y;
    }
    view.m_nViewType = VT_SHADING;
    view.OnMouseMove({400, 300});
    EXPECT_EQ(grid.host.m_strPanes[2], "");

    SFixture sheet(FT_BOUNDARY, 80000, kMesh5339);
    // A boundary sheet has a position to show but no height.
    sheet.View().OnMouseMove({400, 300});
    EXPECT_NE(sheet.host.m_strPanes[1], "");
    EXPECT_EQ(sheet.host.m_strPanes[3], "");
}

TEST(DragZoom, DirectionClickCutAndReset) {
    SFixture f(FT_BOUNDARY, 80000, kMesh5339);
    CTeskViewCore& view = f.View();
    // Goes through the midpoint, so the band is drawn at one size and then has to be replaced by
    // another.
    auto drag = [&](POINT a, POINT b) {
        view.OnLButtonDown(a);
        view.OnMouseMove({(a.x + b.x) / 2, (a.y + b.y) / 2});
        view.OnMouseMove(b);
        view.OnLButtonUp(b);
    };
    drag({200, 100}, {400, 300});
    const ShownExtent e1 = view.m_extent;
    EXPECT_LT(e1.x1 - e1.x0, 80000);
    // Back to the whole sheet, so that the reversed drag starts from the same extent as the first.
    view.OnLButtonDblClk({0, 0});
    drag({400, 300}, {200, 100});
    const ShownExtent e2 = view.m_extent;
    EXPECT_EQ(e1.x0, e2.x0);
    EXPECT_EQ(e1.y0, e2.y0);
    EXPECT_EQ(e1.x1, e2.x1);
    EXPECT_EQ(e1.y1, e2.y1);
    EXPECT_EQ(f.host.m_nCaptures, f.host.m_nReleases);

    // A click changes nothing; a drag past the map is cut to the extent.
    f.Paint();
    view.OnLButtonDown({300, 200});
    view.OnLButtonUp({300, 200});
    EXPECT_EQ(view.m_extent.x0, e2.x0);
    view.OnLButtonDblClk({0, 0});
    f.Paint();
    drag({300, 300}, {799, 599});
    EXPECT_EQ(view.m_extent.x1, 80000);
    // Pixel y grows downwards and map y northwards, so a drag past the bottom edge is cut at y0.
    EXPECT_EQ(view.m_extent.y0, 0);

    // The band is drawn inverted twice per move, so the picture comes back.
    const std::string& strTrace = f.host.m_dc.GetTrace();
    // 549 and 449 are the drag's midpoint in whole numbers: (300 + 799) / 2 and (300 + 599) / 2.
    EXPECT_NE(strTrace.find("rop not\nrect 300 300 549 449 #000000/1 #FFFFFF\nrop copy\n"),
              std::string::npos);
    std::string strWhy;
    EXPECT_TRUE(f.host.m_dc.CheckBalanced(&strWhy)) << strWhy;
}

TEST(DragZoom, SameLandPointReadsTheSameAfterZoom) {
    SFixture f(FT_BOUNDARY, 80000, kMesh5339);
    CTeskViewCore& view = f.View();
    // The map point (40000, 40000) before and after a zoom around it.
    auto pixelOf = [&](double mx, double my) {
        const MapViewport& vp = view.m_viewport;
        return POINT{vp.nOrgX + static_cast<int>((mx - view.m_extent.x0) * vp.dScale),
                     vp.nOrgY + static_cast<int>((view.m_extent.y1 - my) * vp.dScale)};
    };
    view.OnMouseMove(pixelOf(40000, 40000));
    const std::string strNBefore = f.host.m_strPanes[1], strEBefore = f.host.m_strPanes[2];
    view.ZoomToRect(30000, 30000, 50000, 50000);
    f.Paint();
    view.OnMouseMove(pixelOf(40000, 40000));
    // One pixel of the whole sheet is about 10 seconds of arc.
    EXPECT_EQ(f.host.m_strPanes[1].substr(0, 8), strNBefore.substr(0, 8));
    // Nine characters reach through the minutes, one more than for latitude because degrees take
    // three places; only the seconds are left out.
    EXPECT_EQ(f.host.m_strPanes[2].substr(0, 9), strEBefore.substr(0, 9));
}

TEST(DragZoom, TinyDragAndLostCaptureChangeNothing) {
    SFixture f(FT_GRID200, 199, {42, 142, 43, 143});
    CTeskViewCore& view = f.View();
    view.OnLButtonDown({300, 300});
    view.OnLButtonUp({301, 301}); // less than one grid step
    EXPECT_EQ(view.m_extent.x1, 199);
    view.OnLButtonDown({200, 200});
    view.OnMouseMove({400, 400});
    // Losing the capture ends the drag without a zoom, and the button-up that follows must find
    // nothing to finish.
    view.OnCaptureChanged();
    EXPECT_FALSE(view.IsDragging());
    view.OnLButtonUp({400, 400});
    EXPECT_EQ(view.m_extent.x1, 199);
    // The band drawn by the move was removed again: two inverted rects.
    const std::string& s = f.host.m_dc.GetTrace();
    size_t nRects = 0;
    for (size_t p = s.find("rect 200 200 400 400"); p != std::string::npos;
         p = s.find("rect 200 200 400 400", p + 1))
        ++nRects;
    EXPECT_EQ(nRects, 2u);
}

TEST(Keys, ScrollVectorSheetsByAQuarter) {
    SFixture f(FT_BOUNDARY, 80000, kMesh5339);
    CTeskViewCore& view = f.View();
    view.OnKeyDown(VK_LEFT);
    // A quarter of the width, 80000 / 4; the left key moves the extent towards larger x.
    EXPECT_EQ(view.m_extent.x0, 20000);
    EXPECT_EQ(view.m_extent.x1, 100000);
    EXPECT_FALSE(f.host.m_bLastErase);
    for (int i = 0; i < 3; ++i)
        view.OnKeyDown(VK_LEFT);
    // Four steps of 20000 put the extent wholly beyond the sheet: scrolling does not stop at its
    // edge.
    EXPECT_EQ(view.m_extent.x0, 80000);
    view.OnLButtonDblClk({0, 0});
    EXPECT_EQ(view.m_extent.x0, 0);
    EXPECT_EQ(view.m_extent.x1, 80000);
    view.OnKeyDown(VK_UP);
    EXPECT_EQ(view.m_extent.y0, -20000);
    // Ten thousand presses and more never wrap an edge round.
    for (int i = 0; i < 120000; ++i)
        view.OnKeyDown(VK_LEFT);
    EXPECT_GT(view.m_extent.x0, 0);
    // 80000 + 120000 * 20000 is about 2.4 billion, more than a 32-bit int holds, so the edge stays
    // at the largest value.
    EXPECT_EQ(view.m_extent.x1, 2147483647);
    // Narrower than four units: qx is 0.
    view.ScrollToRect(0, 0, 3, 3);
    view.OnKeyDown(VK_RIGHT);
    EXPECT_EQ(view.m_extent.x0, 0);
}

TEST(Keys, TurnAndScale3DViewsOnly) {
    SFixture f(FT_GRID200, 199, {42, 142, 43, 143});
    CTeskViewCore& view = f.View();
    view.OnKeyDown(VK_RIGHT);
    view.OnChar('x');
    EXPECT_EQ(view.m_dAngleY, 45.0); // 2D: nothing
    EXPECT_EQ(view.m_dAngleX, 22.5);
    view.m_nViewType = VT_WIREFRAME;
    // Each press takes off 22.5 degrees, and reaching 0 gives 360: 45, 22.5, 360, 337.5.
    const double expected[] = {22.5, 360, 337.5};
    for (double d : expected) {
        view.OnKeyDown(VK_RIGHT);
        EXPECT_EQ(view.m_dAngleY, d);
    }
    view.OnKeyDown(VK_LEFT);
    EXPECT_EQ(view.m_dAngleY, 0.0);
    view.m_dAngleY = 350;
    view.OnKeyDown(VK_LEFT);
    // 350 + 22.5 passes 360 and becomes 0, not the remainder 12.5.
    EXPECT_EQ(view.m_dAngleY, 0.0);
    view.m_dAngleX = 10;
    view.OnKeyDown(VK_DOWN);
    // Downwards likewise: 10 - 22.5 is below 0 and becomes 360, not 347.5.
    EXPECT_EQ(view.m_dAngleX, 360.0);
    view.m_dAngleX = 22.5;
    // Sixteen steps of 22.5 are a full turn, ending where it began.
    for (int i = 0; i < 16; ++i)
        view.OnChar('x');
    EXPECT_EQ(view.m_dAngleX, 22.5);
    view.OnChar('Z');
    view.OnChar('z');
    EXPECT_EQ(view.m_dAngleZ, 45.0);
    for (int i = 0; i < 2000; ++i)
        view.OnChar('*');
    // The scale may grow enormous but must not become infinite.
    EXPECT_TRUE(std::isfinite(view.m_dScale));
    EXPECT_GT(view.m_dScale, 1e300);
    view.OnChar('+');
    EXPECT_EQ(view.m_dZoom3D, 1.25);
    view.OnChar('-');
    EXPECT_EQ(view.m_dZoom3D, 1.0);
}
