// The drawing frame: the fit of the shown extent into the client area or the
// printed page, and the calls of a whole paint.
#include "TeskViewCore.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// The bounds span exactly one degree each way, so scale figures come out as one over the extent.
// Only these fields are set, and no heights are filled in.
std::unique_ptr<CTeskDoc> MakeDoc(MapFileType nType, int nExtentX, int nExtentY) {
    auto pDoc = std::make_unique<CTeskDoc>();
    pDoc->m_nFileType = nType;
    pDoc->m_nExtentX = nExtentX;
    pDoc->m_nExtentY = nExtentY;
    pDoc->m_bounds = {35.0, 139.0, 36.0, 140.0};
    return pDoc;
}

} // namespace

TEST(FitViewport, FiguresOnScreenAndPaper) {
    struct SCase {
        const char* pszName;
        int nExtent;
        int nClientW, nClientH;
        bool bPrinting;
        double dScale;
        int nOrgX, nOrgY, nWidth, nHeight;
    };
    // The map area is a square of 95% of the shorter side, centred: 600 * 0.95 = 570, scale 570 /
    // 199, origin (800 - 570) / 2 = 115. Sizes are cut to whole pixels before centring: 475 / 319
    // scaled back by 319 falls just under 475, giving 474 and an origin of (1000 - 474) / 2 = 263.
    // On paper 200 mm at 600 dpi is 4724 dots, and 95% of that is 4488.
    const SCase cases[] = {
        {"200 points in 800x600", 199, 800, 600, false, 2.864321608040201, 115, 15, 570, 570},
        {"200 points in 801x600", 199, 801, 600, false, 2.864321608040201, 115, 15, 570, 570},
        {"320 points in 1000x500", 319, 1000, 500, false, 1.489028213166144, 263, 13, 474, 474},
        {"boundary sheet at 600 dpi on 200x280 mm", 80000, 0, 0, true, 0.05610236220472441, 118, 1063, 4488,
         4488},
    };
    for (const SCase& c : cases) {
        auto pDoc = MakeDoc(c.nExtent == 80000 ? FT_BOUNDARY : FT_UNKNOWN, c.nExtent, c.nExtent);
        CMemorySettingsStore store;
        CTeskViewCore view(*pDoc, store);
        view.SetClientSize(c.nClientW, c.nClientH);
        view.OnInitialUpdate();
        CTraceSurface dc;
        // The paper case has a 0x0 client, so its figures can come only from these page measures.
        if (c.bPrinting) dc.SetDeviceCaps(true, 200, 280, 600, 600);
        view.FitViewport(dc);
        // The doubles are compared exactly, so even reordering the arithmetic of the fit can fail
        // here.
        EXPECT_EQ(view.m_viewport.dScale, c.dScale) << c.pszName;
        EXPECT_EQ(view.m_viewport.nOrgX, c.nOrgX) << c.pszName;
        EXPECT_EQ(view.m_viewport.nOrgY, c.nOrgY) << c.pszName;
        EXPECT_EQ(view.m_viewport.nWidth, c.nWidth) << c.pszName;
        EXPECT_EQ(view.m_viewport.nHeight, c.nHeight) << c.pszName;
    }
}

TEST(OnDraw, WholePaintCallByCall) {
    auto pDoc = MakeDoc(FT_GRID200, 199, 199);
    CMemorySettingsStore store;
    // The colour has to be in the store before the view initialises; it then shows up as #010203
    // in both the text colour and the border.
    store.WriteProfileInt("View", "ForeRGB", static_cast<int>(RGB(1, 2, 3)));
    CTeskViewCore view(*pDoc, store);
    view.SetClientSize(800, 600);
    view.OnInitialUpdate();
    view.m_nViewType = VT_SOLID; // contour step 0: frame only
    CTraceSurface dc;
    view.OnPaint(dc);
    // The order matters as much as the calls. The clip is in client pixels (115 + 570 = 685),
    // while everything after the origin call counts from the map area's corner. The border comes
    // after the clip is lifted, since a wide pen centred on the edge would otherwise lose its
    // outer part.
    EXPECT_EQ(dc.GetTrace(), "fill 0 0 800 600 #E0E0E0\n"
                             "clip 115 15 685 585\n"
                             "origin 115 15\n"
                             "fill 0 0 570 570 #FFFFFF\n"
                             "textcolor #010203\n"
                             "bkmode transparent\n"
                             "bkmode transparent\n"
                             "noclip\n"
                             "rect 0 0 570 570 #010203/2 hollow\n");
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;

    // On paper the border is 5 wide and there is no erase.
    CTraceSurface printer;
    printer.SetDeviceCaps(true, 200, 280, 600, 600);
    view.OnDraw(printer);
    // The size equals the boundary sheet's in the fit test although the extent here is 199,
    // because the page alone decides it.
    EXPECT_NE(printer.GetTrace().find("rect 0 0 4488 4488 #010203/5 hollow\n"), std::string::npos)
        << printer.GetTrace();
    EXPECT_EQ(printer.GetTrace().find("#E0E0E0"), std::string::npos);
}

// Documents that never got extents, and extents emptied or reversed, keep a
// frame around an empty map area and draw nothing inside it.
TEST(OnDraw, NoFiniteScaleDrawsFrameOnly) {
    struct SCase {
        const char* pszName;
        MapFileType nType;
        ShownExtent extent;
        int nClientW, nClientH;
    };
    // One bad axis is enough: the reversed extent is wrong only in x. The zero-size client has a
    // good extent but no room to draw it.
    const SCase cases[] = {
        {"unknown file", FT_UNKNOWN, {0, 0, 0, 0}, 800, 600},
        {"zero-size client", FT_GRID200, {0, 0, 199, 199}, 0, 0},
        {"reversed extent", FT_BOUNDARY, {100, 0, 50, 80000}, 800, 600},
        {"zoomed to a point", FT_BOUNDARY, {10, 5, 10, 5}, 800, 600},
    };
    for (const SCase& c : cases) {
        auto pDoc = MakeDoc(c.nType, 199, 199);
        CMemorySettingsStore store;
        CTeskViewCore view(*pDoc, store);
        view.SetClientSize(c.nClientW, c.nClientH);
        view.OnInitialUpdate();
        // Set after the initial update, which takes the extent from the document and would
        // overwrite it.
        view.m_extent = c.extent;
        CTraceSurface dc;
        view.OnDraw(dc);
        EXPECT_FALSE(view.HasMapArea()) << c.pszName;
        // An area of no size is centred like any other, so its origin is the middle of the client:
        // 400 300 for 800x600.
        const std::string strOrg =
            "origin " + std::to_string(c.nClientW / 2) + " " + std::to_string(c.nClientH / 2) + "\n";
        EXPECT_NE(dc.GetTrace().find(strOrg), std::string::npos) << c.pszName << "\n" << dc.GetTrace();
        EXPECT_NE(dc.GetTrace().find("fill 0 0 0 0 #FFFFFF\n"), std::string::npos) << c.pszName;
        // Nothing is stored here, so the border has the default blue, which is 0xFF0000 as a
        // COLORREF because blue is the high byte.
        EXPECT_NE(dc.GetTrace().find("rect 0 0 0 0 #0000FF/2 hollow\n"), std::string::npos) << c.pszName;
    }
}

TEST(OnInitialUpdate, ExtentScaleAndStoredColours) {
    auto pDoc = MakeDoc(FT_BOUNDARY, 80000, 80000);
    CMemorySettingsStore store;
    {
        CTeskViewCore view(*pDoc, store);
        view.OnInitialUpdate();
        EXPECT_EQ(view.m_crFore, 0xFF0000u);
        EXPECT_EQ(view.m_crBack, 0xFFFFFFu);
        EXPECT_EQ(view.m_extent.x1, 80000);
        // One degree of latitude spread over 80000 units.
        EXPECT_EQ(view.m_dLatPerUnit, 1.0 / 80000);
        EXPECT_EQ(view.m_nViewType, VT_FULLCOLOR);
        EXPECT_EQ(view.m_dAngleX, 22.5);
        EXPECT_EQ(view.m_bBoundaryLayer[6], 0);
        EXPECT_EQ(view.m_bSheetLayer[13], 1);
        EXPECT_EQ(view.m_bSheetLayer[14], 0);
        view.SetMapColors(RGB(9, 9, 9), RGB(7, 7, 7));
    }
    // A later view starts from the stored colours and the default settings.
    CTeskViewCore view2(*pDoc, store);
    view2.OnInitialUpdate();
    EXPECT_EQ(view2.m_crFore, RGB(9, 9, 9));
    EXPECT_EQ(view2.m_crBack, RGB(7, 7, 7));

    // The erase reads the store every time.
    CTraceSurface dc;
    view2.SetClientSize(10, 10);
    view2.OnEraseBkgnd(dc);
    view2.SetWindowBackground(RGB(0, 0, 255));
    view2.OnEraseBkgnd(dc);
    // The first fill is the default used while no background is stored; the second follows the
    // change without another initial update.
    EXPECT_EQ(dc.GetTrace(), "fill 0 0 10 10 #E0E0E0\nfill 0 0 10 10 #0000FF\n");

    // An unloaded document has no extent; its scale stays finite.
    CTeskDoc empty;
    CTeskViewCore view3(empty, store);
    view3.OnInitialUpdate();
    // Dividing the bounds by an extent of zero would give infinity or NaN, so the expected result
    // is a plain 0.
    EXPECT_EQ(view3.m_dLatPerUnit, 0.0);
}
