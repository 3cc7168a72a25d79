// The replay window of `tesk render --events`: it paints when the window
// would, so the readout, the extent and the picture after the events are the
// window's, band included while a drag is open.
#include "EventReplay.h"
#include "TeskViewCore.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

std::unique_ptr<CTeskDoc> MakeGrid(int nExtent) {
    auto pDoc = std::make_unique<CTeskDoc>();
    pDoc->m_nFileType = nExtent == 79 ? FT_GRID80 : FT_GRID200;
    pDoc->m_nExtentX = pDoc->m_nExtentY = nExtent;
    pDoc->m_bounds = {35.33333333333333, 139, 35.99999999999999, 140};
    for (int x = 0; x <= nExtent; ++x)
        for (int y = 0; y <= nExtent; ++y)
            pDoc->m_grid.At(x, y) = x * 40 + y * 7;
    return pDoc;
}

std::unique_ptr<CTeskDoc> MakeBoundarySheet() {
    auto pDoc = std::make_unique<CTeskDoc>();
    pDoc->m_nFileType = FT_BOUNDARY;
    pDoc->m_nExtentX = pDoc->m_nExtentY = 80000;
    pDoc->m_bounds = {35.33333333333333, 139, 35.99999999999999, 140};
    return pDoc;
}

// A view in a replay window of its own on the given canvas.
struct SReplay {
    CMemorySettingsStore store;
    CReplayWindow window;
    CTeskViewCore view;
    std::string strWhy;
    bool bOk;

    SReplay(const CTeskDoc& doc, CReplayCanvas& canvas, const std::string& strEvents, int nW = 674,
            int nH = 451, const ShownExtent* pExtent = nullptr)
        : window(canvas), view(doc, store, &window) {
        view.SetClientSize(nW, nH);
        view.OnInitialUpdate();
        if (pExtent) view.m_extent = *pExtent;
        bOk = window.Replay(view, strEvents, strWhy);
    }
};

size_t Count(const std::string& s, const std::string& strPart) {
    size_t n = 0;
    for (size_t p = s.find(strPart); p != std::string::npos; p = s.find(strPart, p + 1))
        ++n;
    return n;
}

} // namespace

TEST(Replay, PaintsOnceAtTheStartAndOnceAfterEachInvalidation) {
    auto pDoc = MakeGrid(79);
    CTraceCanvas none, move, keys;
    SReplay r0(*pDoc, none, "");
    SReplay r1(*pDoc, move, "move 300,200");
    EXPECT_EQ(r1.window.GetPaintCount(), 1);
    // A move paints nothing: the trace is the first paint's alone.
    EXPECT_EQ(move.GetTrace(), none.GetTrace());
    EXPECT_EQ(Count(none.GetTrace(), "noclip\n"), 1u);

    // A drag zoom and a double click: one paint each; a click, none.
    SReplay r2(*pDoc, keys,
               "press 100,100; move 300,300; release 300,300; press 10,10; release 10,10; dblclick 5,5");
    ASSERT_TRUE(r2.bOk) << r2.strWhy;
    EXPECT_EQ(r2.window.GetPaintCount(), 3);
    EXPECT_TRUE(keys.IsBalanced());
}

TEST(Replay, EventsAfterAZoomUseTheFitOfThePaintAfterIt) {
    auto pDoc = MakeGrid(199);
    CTraceCanvas canvas;
    SReplay r(*pDoc, canvas, "press 200,100; move 400,300; release 400,300");
    ASSERT_TRUE(r.bOk) << r.strWhy;
    const ShownExtent zoomed = r.view.m_extent;
    const MapViewport vp = r.view.m_viewport;

    // The readout over the zoomed map is that of a view showing that extent
    // from the start.
    CTraceCanvas fresh;
    const std::string strMove =
        "move " + std::to_string(vp.nOrgX + vp.nWidth / 3) + "," + std::to_string(vp.nOrgY + vp.nHeight / 4);
    SReplay same(*pDoc, fresh, strMove, 674, 451, &zoomed);
    std::string strWhy;
    ASSERT_TRUE(ReplayEvents(r.view, strMove, strWhy, [&] { r.window.Paint(r.view); })) << strWhy;
    for (int nPane = 1; nPane <= 3; ++nPane) {
        EXPECT_EQ(r.window.GetPaneText(nPane), same.window.GetPaneText(nPane)) << nPane;
        EXPECT_FALSE(r.window.GetPaneText(nPane).empty()) << nPane;
    }

    // A second drag over the whole new map area keeps the extent: it is
    // measured on the map area now shown.
    const std::string strAgain = "press " + std::to_string(vp.nOrgX) + "," + std::to_string(vp.nOrgY) +
                                 "; release " + std::to_string(vp.nOrgX + vp.nWidth) + "," +
                                 std::to_string(vp.nOrgY + vp.nHeight);
    ASSERT_TRUE(ReplayEvents(r.view, strAgain, strWhy, [&] { r.window.Paint(r.view); })) << strWhy;
    EXPECT_EQ(r.view.m_extent.x0, zoomed.x0);
    EXPECT_EQ(r.view.m_extent.y0, zoomed.y0);
    EXPECT_GE(r.view.m_extent.x1, zoomed.x1 - 1);
    EXPECT_GE(r.view.m_extent.y1, zoomed.y1 - 1);
}

TEST(Replay, PictureHoldsTheOpenBandAndNothingAfterIt) {
    auto pDoc = MakeBoundarySheet();
    const int nW = 320, nH = 240;
    auto pixels = [&](const std::string& strEvents, const ShownExtent* pExtent = nullptr) {
        CRasterCanvas canvas(nW, nH);
        SReplay r(*pDoc, canvas, strEvents, nW, nH, pExtent);
        EXPECT_TRUE(r.bOk) << r.strWhy;
        return canvas.GetPixels();
    };
    const auto at = [&](const std::vector<std::uint32_t>& v, int x, int y) {
        return v[y * nW + x] & 0xFFFFFFu;
    };
    const auto plain = pixels("");

    // An open drag shows its band: the pixels inside it inverted.
    const auto open = pixels("press 100,60; move 180,150");
    for (const POINT pt : {POINT{100, 60}, POINT{140, 100}, POINT{179, 149}})
        EXPECT_EQ(at(open, pt.x, pt.y), ~at(plain, pt.x, pt.y) & 0xFFFFFFu) << pt.x << "," << pt.y;
    EXPECT_EQ(at(open, 181, 151), at(plain, 181, 151));

    // Released where no move went, or back at the press (a click): no band
    // is left and nothing else changed.
    EXPECT_EQ(pixels("press 100,60; move 180,150; move 200,170; release 100,60"), plain);
    // A scroll in the middle of the drag paints anew under the band; the
    // band still comes off, leaving the scrolled picture alone.
    ShownExtent scrolled{20000, 0, 100000, 80000};
    const auto scrolledPlain = pixels("", &scrolled);
    const auto during = pixels("press 100,60; move 180,150; key Left");
    for (const POINT pt : {POINT{100, 60}, POINT{140, 100}})
        EXPECT_EQ(at(during, pt.x, pt.y), ~at(scrolledPlain, pt.x, pt.y) & 0xFFFFFFu) << pt.x << "," << pt.y;
    EXPECT_EQ(pixels("press 100,60; move 180,150; key Left; move 60,30; release 100,60"), scrolledPlain);

    // The band is taken off along the rectangle to the release point when
    // the last move ended there.
    CTraceCanvas trace;
    SReplay r(*pDoc, trace, "press 100,60; move 180,150; release 180,150", nW, nH);
    EXPECT_EQ(Count(trace.GetTrace(), "rop not\nrect 100 60 180 150 #000000/1 #FFFFFF\nrop copy\n"), 2u);
}

TEST(Replay, MalformedScriptsAreRefusedWithTheEvent) {
    auto pDoc = MakeGrid(79);
    const struct {
        const char* pszEvents;
        const char* pszWhy;
    } cases[] = {
        {"move 1", "bad event 'move 1'"},
        {"wheel 1,2", "bad event 'wheel 1,2' (wheel X,Y,DELTA)"},
        {"wheel 1,2,3,4", "bad event 'wheel 1,2,3,4' (wheel X,Y,DELTA)"},
        {"mpress 1,99999999999", "bad event 'mpress 1,99999999999'"},
        {"key Home", "bad key 'Home' (Left, Up, Right, Down)"},
        {"char ab", "bad event 'char ab' (one character)"},
        {"scroll 1,2", "unknown event 'scroll 1,2'"},
    };
    for (const auto& c : cases) {
        CTraceCanvas canvas;
        SReplay r(*pDoc, canvas, std::string("move 2,2; ") + c.pszEvents);
        EXPECT_FALSE(r.bOk) << c.pszEvents;
        EXPECT_EQ(r.strWhy, c.pszWhy);
    }
}
