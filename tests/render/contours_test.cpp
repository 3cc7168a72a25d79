// Contour lines on the trace surface: the levels, the corner rule, the edge
// order and crossing points, the "Solid" pens, and the sweep that visits only
// the cells a level crosses against a plain scan of every cell at every level;
// on the raster surface, which takes the pixels cell by cell, the pixels of
// that plain scan.
#include "GridTestKit.h"
#include "LoadReporter.h"
#include "RasterSurface.h"
#include "Renderers.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GridTest::kInf;
using GridTest::kNaN;

using GridTest::MakeGridDoc;

ViewSettings Levels(int nViewType, double dMin, double dMax, double dStep) {
    ViewSettings vs;
    vs.m_nViewType = nViewType;
    vs.m_dContourMin = dMin;
    vs.m_dContourMax = dMax;
    vs.m_dContourStep = dStep;
    return vs;
}

// The window's size in pixels, as large as an int holds for scales past it.
MapViewport Fit(const ShownExtent& ext, double s) {
    auto pixels = [s](long long nCells) {
        const double d = static_cast<double>(nCells) * s;
        return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
    };
    MapViewport vp;
    vp.dScale = s;
    vp.nWidth = pixels(static_cast<long long>(ext.x1) - ext.x0);
    vp.nHeight = pixels(static_cast<long long>(ext.y1) - ext.y0);
    return vp;
}

std::string Paint(const CTeskDoc& doc, const ViewSettings& vs, const ShownExtent& ext, double s) {
    const MapViewport vp{s, 0, 0, 0, 0};
    CTraceSurface dc;
    DrawContours(dc, {doc, vs, ext, vp});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    return dc.GetTrace();
}

// One cell (0, 0)-(1, 1) at s = 10, so H = 10, with corners south-west,
// south-east, north-east, north-west.
std::string PaintCell(int nViewType, double z00, double z10, double z11, double z01, double L = 100.0) {
    auto pDoc = MakeGridDoc(2);
    pDoc->m_grid.At(0, 0) = z00;
    pDoc->m_grid.At(1, 0) = z10;
    pDoc->m_grid.At(1, 1) = z11;
    pDoc->m_grid.At(0, 1) = z01;
    return Paint(*pDoc, Levels(nViewType, L, L + 0.5, 1.0), {0, 0, 1, 1}, 10.0);
}

int CountLines(const std::string& str) {
    return static_cast<int>(std::count(str.begin(), str.end(), '\n'));
}

// ---------------------------------------------------------------------------
// The plain scan the sweep must reproduce call for call: every level, every
// row from the south, every cell from the west, the four edges in order.

bool RefTrunc(double v, int& n) {
    if (std::isnan(v)) return false;
    n = v >= 2147483647.0 ? INT_MAX : v <= -2147483648.0 ? INT_MIN : static_cast<int>(v);
    return true;
}

int RefClamp(long long n) {
    return static_cast<int>(std::clamp<long long>(n, INT_MIN, INT_MAX));
}

void ReferenceContours(CSurface& dc, const CDrawContext& ctx) {
    const ViewSettings& vs = ctx.settings;
    const ShownExtent& e = ctx.extent;
    const double s = ctx.viewport.dScale;
    const bool bSolid = vs.m_nViewType == VT_SOLID;
    if (bSolid) {
        HGDIOBJ hGrey = dc.CreateSolidBrush(RGB(128, 128, 128));
        HGDIOBJ hOld = dc.SelectObject(hGrey);
        int r = 0, b = 0;
        if (RefTrunc(double(e.x1 - e.x0) * s, r) && RefTrunc(double(e.y1 - e.y0) * s, b))
            dc.Rectangle(0, 0, r, b);
        dc.SelectObject(hOld);
        dc.DeleteObject(hGrey);
    }
    HGDIOBJ hPen0 = dc.CreatePen(PS_SOLID, 0, bSolid ? RGB(0, 0, 0) : vs.m_crFore);
    HGDIOBJ hPen1 = dc.CreatePen(PS_SOLID, 0, bSolid ? RGB(255, 255, 255) : vs.m_crFore);
    HGDIOBJ hOldPen = dc.SelectObject(hPen0);
    int nQ = 0, H = 0;
    const bool bLevels = RefTrunc((vs.m_dContourMax - vs.m_dContourMin) / vs.m_dContourStep, nQ);
    RefTrunc(double(e.y1 - e.y0) * s, H);
    const long long n = bLevels ? static_cast<long long>(nQ) + 1 : 0;
    const int nMaxX = std::min(ctx.doc.m_nExtentX, 319), nMaxY = std::min(ctx.doc.m_nExtentY, 319);
    for (long long h = 0; h < n; ++h) {
        const double L = vs.m_dContourMin + double(h) * vs.m_dContourStep;
        for (int y = e.y0; y < e.y1; ++y) {
            for (int x = e.x0; x < e.x1; ++x) {
                if (x < 0 || y < 0 || x + 1 > nMaxX || y + 1 > nMaxY) continue;
                const double z00 = ctx.doc.m_grid.At(x, y), z10 = ctx.doc.m_grid.At(x + 1, y);
                const double z11 = ctx.doc.m_grid.At(x + 1, y + 1), z01 = ctx.doc.m_grid.At(x, y + 1);
                const double c = x - e.x0, r = y - e.y0;
                POINT pts[4];
                int np = 0;
                bool bOk = true;
                auto add = [&](double px, double py) {
                    int ix = 0, iy = 0;
                    bOk &= RefTrunc(px * s, ix) && RefTrunc(py * s, iy);
                    pts[np++] = {ix, RefClamp(static_cast<long long>(H) - iy)};
                };
                if ((L >= z00) != (L >= z10)) add(c + (L - z00) / (z10 - z00), r);
                if ((L >= z10) != (L >= z11)) add(c + 1, r + (L - z10) / (z11 - z10));
                if ((L >= z11) != (L >= z01)) add(c + 1 - (L - z11) / (z01 - z11), r + 1);
                if ((L >= z01) != (L >= z00)) add(c, r + 1 - (L - z01) / (z00 - z01));
                if (!bOk || np < 2) continue;
                if (!bSolid) {
                    dc.Polyline(pts, np);
                    continue;
                }
                for (int k = 0; k + 1 < np; ++k) {
                    const long long dx = static_cast<long long>(pts[k + 1].x) - pts[k].x;
                    const long long rise = static_cast<long long>(pts[k].y) - pts[k + 1].y;
                    dc.SelectObject((dx >= 0) == (rise >= 0) ? hPen1 : hPen0);
                    dc.MoveTo(pts[k].x, pts[k].y);
                    dc.LineTo(pts[k + 1].x, pts[k + 1].y);
                }
            }
        }
    }
    dc.SelectObject(hOldPen);
    dc.DeleteObject(hPen0);
    dc.DeleteObject(hPen1);
}

// A 320-point sheet with what contours find hard: hills and pits, saddles,
// plateaus exactly at level heights, steep cliffs, absent rows and holes of
// NO_DATA_ELEVATION, and a few heights that are not finite numbers.
std::unique_ptr<CTeskDoc> MakeTerrain() {
    auto pDoc = MakeGridDoc(320);
    for (int x = 0; x < 320; ++x) {
        for (int y = 0; y < 320; ++y) {
            const double dx = x - 160.0, dy = y - 140.0;
            double z = 1800.0 * std::exp(-(dx * dx + dy * dy) / 3000.0); // a big hill
            z += 300.0 * std::sin(x * 0.11) * std::sin(y * 0.13);        // saddles everywhere
            z -= 400.0 * std::exp(-((x - 60.0) * (x - 60.0) + (y - 250.0) * (y - 250.0)) / 400.0); // a pit
            if (x > 220 && x < 280 && y > 30 && y < 90) z = 500.0; // a plateau on a level
            if (x > 20 && x < 40 && y > 20 && y < 40) z = 100.0;   // another, on a level of every set
            if (x == 200) z += 900.0;                              // a cliff line
            pDoc->m_grid.At(x, y) = std::round(z * 10.0) * 0.1;    // tenths like the files
        }
    }
    for (int x = 0; x < 320; ++x)
        pDoc->m_grid.At(x, 300) = pDoc->m_grid.At(x, 301) = NO_DATA_ELEVATION;
    for (int x = 100; x < 110; ++x)
        for (int y = 180; y < 186; ++y)
            pDoc->m_grid.At(x, y) = NO_DATA_ELEVATION;
    pDoc->m_grid.At(10, 10) = kNaN;
    pDoc->m_grid.At(250, 250) = kInf;
    pDoc->m_grid.At(251, 260) = -kInf;
    pDoc->m_grid.At(150, 10) = 1e300;
    return pDoc;
}

} // namespace

TEST(Contours, LevelsFromMinimumByStep) {
    // West corners at 0, east corners at 10000: each level L crosses the
    // south and north edges at t = L / 10000.
    struct SCase {
        double dMin, dMax, dStep;
        std::vector<double> levels;
    };
    const SCase cases[] = {
        {0, 1000, 100, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
        {0, 1000, 300, {0, 300, 600, 900}},
        {0, 1050, 100, {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000}},
        {-50, 25, 25, {-50, -25, 0, 25}},
    };
    auto pDoc = MakeGridDoc(2);
    pDoc->m_grid.At(0, 0) = pDoc->m_grid.At(0, 1) = -100.0;
    pDoc->m_grid.At(1, 0) = pDoc->m_grid.At(1, 1) = 9900.0;
    const double s = 10000.0;
    for (const SCase& c : cases) {
        std::string strExpected;
        for (double L : c.levels) {
            const double t = (L + 100.0) / 10000.0;
            const int nSouth = static_cast<int>(t * s);
            const int nNorth = static_cast<int>((1.0 - (L - 9900.0) / (-100.0 - 9900.0)) * s);
            strExpected += "polyline 2 " + std::to_string(nSouth) + " 10000 " + std::to_string(nNorth) +
                           " 0 #0000FF/0\n";
        }
        EXPECT_EQ(Paint(*pDoc, Levels(VT_FULLCOLOR, c.dMin, c.dMax, c.dStep), {0, 0, 1, 1}, s), strExpected)
            << c.dMin << " " << c.dMax << " " << c.dStep;
    }
}

TEST(Contours, CornersAndEdgesOfOneCell) {
    // Level 100, s = 10. Corners: south-west, south-east, north-east, north-west.
    struct SCase {
        const char* pszName;
        double z00, z10, z11, z01;
        const char* pszTrace;
    };
    const SCase cases[] = {
        {"south and east midpoints", 0, 200, 0, 0, "polyline 2 5 10 10 5 #0000FF/0\n"},
        {"corner at the level and three higher: zero length", 100, 200, 200, 200,
         "polyline 2 0 10 0 10 #0000FF/0\n"},
        {"edge between two corners at the level yields nothing", 100, 100, 200, 200,
         "polyline 2 10 10 0 10 #0000FF/0\n"},
        {"all four at the level", 100, 100, 100, 100, ""},
        {"all below", 0, 50, 99.9, 0, ""},
        {"all above", 100.1, 200, 300, 400, ""},
        {"saddle: south, east, north, west", 200, 0, 200, 0, "polyline 4 5 10 10 5 5 0 0 5 #0000FF/0\n"},
        {"the other saddle", 0, 200, 0, 200, "polyline 4 5 10 10 5 5 0 0 5 #0000FF/0\n"},
        {"a corner that is not a number counts as high", 200, kNaN, 200, 0, "polyline 2 5 0 0 5 #0000FF/0\n"},
        {"no position along an edge to a not-a-number", kNaN, 0, 0, 0, ""},
        {"no position between the two infinities", -kInf, kInf, kInf, kInf, ""},
        {"an edge up to an infinite corner is crossed at its finite end", 0, kInf, 200, 0,
         "polyline 2 0 10 5 0 #0000FF/0\n"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(PaintCell(VT_GRAY, c.z00, c.z10, c.z11, c.z01), c.pszTrace) << c.pszName;
}

TEST(Contours, SolidPensFollowTheDirection) {
    const std::string strGround = "rect 0 0 10 10 #000000/1 #808080\n";
    struct SCase {
        const char* pszName;
        double z00, z10, z11, z01;
        const char* pszLines;
    };
    const SCase cases[] = {
        {"south to east rises right: white", 0, 200, 0, 0, "line 5 10 10 5 #FFFFFF/0\n"},
        {"south to west rises left: black", 200, 0, 0, 0, "line 5 10 0 5 #000000/0\n"},
        {"east to west is leftward: black", 0, 0, 200, 200, "line 10 5 0 5 #000000/0\n"},
        {"south to north is upward: white", 0, 200, 200, 0, "line 5 10 5 0 #FFFFFF/0\n"},
        {"saddle: three segments, each its own pen", 200, 0, 200, 0,
         "line 5 10 10 5 #FFFFFF/0\nline 10 5 5 0 #000000/0\nline 5 0 0 5 #FFFFFF/0\n"},
        {"nothing crossed: the ground alone", 0, 0, 0, 0, ""},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(PaintCell(VT_SOLID, c.z00, c.z10, c.z11, c.z01), strGround + c.pszLines) << c.pszName;
}

TEST(Contours, SweepMatchesThePlainScan) {
    struct SSheet {
        const char* pszName;
        std::unique_ptr<CTeskDoc> pDoc;
    };
    std::vector<SSheet> sheets;
    sheets.push_back({"synthetic terrain", MakeTerrain()});
    const std::string strSample = std::string(TESK_SAMPLES_DIR) + "/hokkaido-6342.sem";
    if (std::filesystem::exists(strSample)) {
        auto pDoc = std::make_unique<CTeskDoc>();
        CListReporter reporter;
        if (pDoc->OnOpenDocument(strSample, reporter) && IsGridType(pDoc->m_nFileType))
            sheets.push_back({"hokkaido-6342.sem", std::move(pDoc)});
    }
    struct SLevels {
        double dMin, dMax, dStep;
    };
    const SLevels levelSets[] = {
        {0, 1000, 100},
        {0, 4000, 10},
        {-1000, 2500, 17.3},
        {-999.9, 0, 333.3},
        {99.5, 100.5, 0.25},
        {0, 1e9, 1e7},
        // Levels so large that the differences of heights and levels might
        // not stay numbers: every cell takes the general way.
        {100.5, 1e301, 1e299},
    };
    struct SView {
        ShownExtent ext;
        double s;
    };
    // The last view's positions go beyond the int range, so every cell takes
    // the general way there too.
    const SView views[] = {{{0, 0, 319, 319}, 2.5077},
                           {{37, 50, 200, 133}, 5.0},
                           {{-3, 290, 40, 330}, 1.0},
                           {{0, 0, 319, 319}, 2e7}};
    for (const SSheet& sheet : sheets) {
        const ShownExtent whole{0, 0, sheet.pDoc->m_nExtentX, sheet.pDoc->m_nExtentY};
        for (const SLevels& lv : levelSets) {
            for (int nType : {VT_FULLCOLOR, VT_SOLID}) {
                for (const SView& view : views) {
                    const ShownExtent& ext = view.ext.x1 == 319 ? whole : view.ext;
                    const ViewSettings vs = Levels(nType, lv.dMin, lv.dMax, lv.dStep);
                    const MapViewport vp = Fit(ext, view.s);
                    CTraceSurface fast, plain;
                    DrawContours(fast, {*sheet.pDoc, vs, ext, vp});
                    ReferenceContours(plain, {*sheet.pDoc, vs, ext, vp});
                    EXPECT_TRUE(fast.CheckBalanced());
                    // Compared as a whole; a first differing line helps when not equal.
                    if (fast.GetTrace() != plain.GetTrace()) {
                        std::istringstream a(fast.GetTrace()), b(plain.GetTrace());
                        std::string la, lb;
                        int nLine = 0;
                        while (std::getline(a, la) && std::getline(b, lb) && la == lb)
                            ++nLine;
                        ADD_FAILURE() << sheet.pszName << " levels " << lv.dMin << ".." << lv.dMax << " by "
                                      << lv.dStep << " type " << nType << " extent " << ext.x0 << ","
                                      << ext.y0 << " line " << nLine << ": " << la << " vs " << lb;
                    }
                    if (lv.dStep == 10) {
                        EXPECT_GT(CountLines(plain.GetTrace()), 1000) << sheet.pszName;
                    }
                }
            }
        }
    }
}

// The raster surface takes the lines' pixels straight from the cells, one
// cell after another: its pictures must be those of the plain scan's calls,
// where "Solid"'s white and black segments overlap too, in a whole window, in
// a band of a paint split across threads, and under a clip with a moved
// origin; in the window the current position ends where the calls leave it.
TEST(Contours, RasterPixelsMatchThePlainScan) {
    const auto pDoc = MakeTerrain();
    const ShownExtent whole{0, 0, pDoc->m_nExtentX, pDoc->m_nExtentY};
    constexpr int W = 820, H = 820;
    struct SLevels {
        double dMin, dMax, dStep;
    };
    const SLevels levelSets[] = {{0, 4000, 10}, {-1000, 2500, 17.3}, {99.5, 100.5, 0.25}, {0, 1000, 100}};
    struct SView {
        ShownExtent ext;
        double s;
    };
    // Cells of 2.5, 5 and 1 pixels, cells narrower than a pixel, and cells
    // taller than Solid's usual window of levels.
    const SView views[] = {{whole, 2.5077},
                           {{37, 50, 200, 133}, 5.0},
                           {{-3, 290, 40, 330}, 1.0},
                           {whole, 0.7},
                           {{150, 140, 169, 158}, 41.0}};
    struct SFrame {
        const char* pszName;
        int nBandTop, nBandBottom;
        bool bClip;
        POINT org;
    };
    const SFrame frames[] = {{"window", 0, H, false, {0, 0}},
                             {"band", 123, 200, false, {0, 0}},
                             {"thin band", 301, 313, false, {0, 0}},
                             {"clip", 0, H, true, {7, -5}}};
    for (const SLevels& lv : levelSets) {
        for (int nType : {VT_FULLCOLOR, VT_SOLID}) {
            const ViewSettings vs = Levels(nType, lv.dMin, lv.dMax, lv.dStep);
            for (const SView& view : views) {
                const MapViewport vp = Fit(view.ext, view.s);
                for (const SFrame& frame : frames) {
                    std::vector<std::uint32_t> ours(static_cast<size_t>(W) * H, 0xFF336699u);
                    std::vector<std::uint32_t> plain = ours;
                    CRasterSurface dcOurs(ours.data(), W, H, W * 4), dcPlain(plain.data(), W, H, W * 4);
                    for (CRasterSurface* p : {&dcOurs, &dcPlain}) {
                        p->LimitRows(frame.nBandTop, frame.nBandBottom);
                        p->SetViewportOrg(frame.org.x, frame.org.y);
                        if (frame.bClip) p->IntersectClipRect(31, 40, 500, 377);
                        p->MoveTo(-1, -1);
                    }
                    DrawContours(dcOurs, {*pDoc, vs, view.ext, vp});
                    ReferenceContours(dcPlain, {*pDoc, vs, view.ext, vp});
                    const std::string strCase = std::string(frame.pszName) + " type " +
                                                std::to_string(nType) + " levels by " +
                                                std::to_string(lv.dStep) + " scale " + std::to_string(view.s);
                    EXPECT_TRUE(ours == plain) << strCase;
                    // A band leaves out the cells whose rows miss it, and
                    // their segments' calls with them.
                    if (frame.nBandTop == 0 && !frame.bClip) {
                        EXPECT_EQ(dcOurs.GetCurrentPosition().x, dcPlain.GetCurrentPosition().x) << strCase;
                        EXPECT_EQ(dcOurs.GetCurrentPosition().y, dcPlain.GetCurrentPosition().y) << strCase;
                    }
                    EXPECT_TRUE(dcOurs.CheckBalanced()) << strCase;
                    // Lines there are: of the foreground, or white and black.
                    if (lv.dStep == 10 && !frame.bClip && frame.nBandTop == 0) {
                        for (COLORREF cr : nType == VT_SOLID
                                               ? std::vector<COLORREF>{RGB(0, 0, 0), RGB(255, 255, 255)}
                                               : std::vector<COLORREF>{vs.m_crFore})
                            EXPECT_GT(std::count(plain.begin(), plain.end(), CRasterSurface::ToPixel(cr)),
                                      100)
                                << strCase;
                    }
                }
            }
        }
    }
}

TEST(Contours, HostileSettingsStaySound) {
    auto pDoc = MakeGridDoc(30);
    for (int x = 0; x < 30; ++x)
        for (int y = 0; y < 30; ++y)
            pDoc->m_grid.At(x, y) = 1.0 + x + y;
    const ShownExtent ext{0, 0, 29, 29};
    // A level count beyond the 32-bit range saturates; only the levels that
    // reach the heights (1 to 59 m) draw, the same as a range that stops there.
    EXPECT_EQ(Paint(*pDoc, Levels(VT_FULLCOLOR, 0, 1e300, 1.0), ext, 3.0),
              Paint(*pDoc, Levels(VT_FULLCOLOR, 0, 100, 1.0), ext, 3.0));
    // 2^31 levels all far below the lowest corner: nothing, and at once.
    EXPECT_EQ(Paint(*pDoc, Levels(VT_FULLCOLOR, 0, 1e300, 1e-300), ext, 3.0), "");
    // Settings that give no level that is a number.
    for (const ViewSettings& vs :
         {Levels(VT_FULLCOLOR, kNaN, 100, 1), Levels(VT_FULLCOLOR, 0, kNaN, 1),
          Levels(VT_FULLCOLOR, 0, 100, kNaN), Levels(VT_FULLCOLOR, 0, 100, kInf),
          Levels(VT_FULLCOLOR, 0, 100, 0), Levels(VT_FULLCOLOR, 0, 100, -5), Levels(VT_FULLCOLOR, 100, 0, 5)})
        EXPECT_EQ(Paint(*pDoc, vs, ext, 3.0), "");
    // Scales that are not numbers, or huge, and extents off the sheet.
    const ViewSettings vs = Levels(VT_SOLID, 0, 100, 10);
    EXPECT_EQ(Paint(*pDoc, vs, ext, kNaN), "");
    EXPECT_NE(Paint(*pDoc, vs, ext, kInf), "");
    EXPECT_NE(Paint(*pDoc, vs, ext, 1e300), "");
    EXPECT_NE(Paint(*pDoc, vs, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1e-9), "");
    EXPECT_EQ(Paint(*pDoc, Levels(VT_FULLCOLOR, 0, 100, 10), {50, 50, 60, 60}, 3.0), "");
}
