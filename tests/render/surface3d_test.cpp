// The 3D view on the trace surface: projection, drawing scale, traversal
// order, range test, shades and the bounding box; and the bands of a paint
// sharing one frame's rows of cells.
#include "FrameShare.h"
#include "GridTestKit.h"
#include "RasterSurface.h"
#include "Renderers.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

using GridTest::kInf;
using GridTest::kNaN;

using GridTest::MakeGridDoc;

ViewSettings View3D(int nViewType, double ax, double ay, double az, int bBox = 0) {
    ViewSettings vs;
    vs.m_nViewType = nViewType;
    vs.m_dHeightMin = -100.0;
    vs.m_dHeightMax = 100.0; // centre 0
    vs.m_dAngleX = ax;
    vs.m_dAngleY = ay;
    vs.m_dAngleZ = az;
    vs.m_bBoundaryBox = bBox;
    return vs;
}

std::string Paint(const CTeskDoc& doc, const ViewSettings& vs, const ShownExtent& ext, double s,
                  bool bPrinting = false) {
    MapViewport vp;
    vp.dScale = s;
    // The map area the frame would give, saturated for hostile scales.
    auto size = [s](long long n) {
        const double v = static_cast<double>(n) * s;
        return v >= 0 && v < 1e9 ? static_cast<int>(v) : 0;
    };
    vp.nWidth = size(static_cast<long long>(ext.x1) - ext.x0);
    vp.nHeight = size(static_cast<long long>(ext.y1) - ext.y0);
    CTraceSurface dc;
    if (bPrinting) dc.SetDeviceCaps(true, 200, 280, 600, 600);
    Draw3DSurface(dc, {doc, vs, ext, vp});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    return dc.GetTrace();
}

using GridTest::Lines;

// The eight box corners through an independent projection: the rotation
// matrices multiplied out here, applied to (east, up, south).
std::array<POINT, 8> BoxCorners(const ViewSettings& vs, const ShownExtent& e, double s, int W, int H) {
    const double r = std::numbers::pi / 180.0;
    auto rx = [](double a) {
        return std::array<double, 9>{1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a)};
    };
    auto ry = [](double a) {
        return std::array<double, 9>{std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a)};
    };
    auto rz = [](double a) {
        return std::array<double, 9>{std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1};
    };
    auto mul = [](const std::array<double, 9>& a, const std::array<double, 9>& b) {
        std::array<double, 9> m{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k)
                    m[i * 3 + j] += a[i * 3 + k] * b[k * 3 + j];
        return m;
    };
    const auto m = mul(rz(vs.m_dAngleZ * r), mul(rx(vs.m_dAngleX * r), ry(vs.m_dAngleY * r)));
    const bool bTurned = vs.m_dAngleX != 0 || vs.m_dAngleY != 0 || vs.m_dAngleZ != 0;
    const double k = vs.m_dZoom3D * s / (bTurned ? std::sqrt(2.0) : 1.0);
    const double xc = (e.x0 + e.x1) / 2.0, yc = (e.y0 + e.y1) / 2.0;
    const double zc = (vs.m_dHeightMin + vs.m_dHeightMax) / 2.0;
    const int gx[8] = {e.x0, e.x1, e.x1, e.x0, e.x0, e.x1, e.x1, e.x0};
    const int gy[8] = {e.y0, e.y0, e.y0, e.y0, e.y1, e.y1, e.y1, e.y1};
    const double gz[8] = {vs.m_dHeightMin, vs.m_dHeightMin, vs.m_dHeightMax, vs.m_dHeightMax,
                          vs.m_dHeightMin, vs.m_dHeightMin, vs.m_dHeightMax, vs.m_dHeightMax};
    std::array<POINT, 8> pts{};
    for (int c = 0; c < 8; ++c) {
        const double v[3] = {gx[c] - xc, (gz[c] - zc) * vs.m_dScale, yc - gy[c]};
        const double X = m[0] * v[0] + m[1] * v[1] + m[2] * v[2];
        const double Y = m[3] * v[0] + m[4] * v[1] + m[5] * v[2];
        pts[c] = {static_cast<int>(std::lround(X * k)) + W / 2, H / 2 - static_cast<int>(std::lround(Y * k))};
    }
    return pts;
}

} // namespace

TEST(Surface3D, ShadeOfAFlatCell) {
    // The brightness of a flat cell is the sine of the tilt: 22.5 degrees
    // gives trunc(0.38268 x 127 + 128) = 176, edge-on 128, plan view 255.
    struct SCase {
        double ax, ay, az;
        int nShade;
    };
    const SCase cases[] = {{22.5, 45, 0, 176}, {22.5, 0, 0, 176}, {0, 0, 0, 128},       {90, 0, 0, 255},
                           {90, 0, 22.5, 255}, {-90, 0, 0, 1},    {22.5, 45, 22.5, 176}};
    auto pDoc = MakeGridDoc(2, 37.0);
    for (const SCase& c : cases) {
        char sz[32];
        std::snprintf(sz, sizeof sz, "#00%02X80/0 #00%02X80", c.nShade, c.nShade);
        const std::vector<std::string> polys =
            Lines(Paint(*pDoc, View3D(VT_SHADING, c.ax, c.ay, c.az), {0, 0, 1, 1}, 100.0));
        ASSERT_EQ(polys.size(), 1u) << c.ax;
        EXPECT_NE(polys[0].find(sz), std::string::npos)
            << c.ax << " " << c.ay << " " << c.az << ": " << polys[0];
    }
}

TEST(Surface3D, PlanViewOrderAndCorners) {
    // Angle X 90: seen from above, north up, at 1/sqrt2 of the map's size
    // (k = 15 / sqrt2 = 10.6, so one grid step is 10 device units). Cells
    // from the north row down, west to east, each P1 (x, y), P2 (x + 1, y),
    // P3 (x + 1, y - 1), P4 (x, y - 1).
    auto pDoc = MakeGridDoc(3, 0.0);
    EXPECT_EQ(Paint(*pDoc, View3D(VT_WIREFRAME, 90, 0, 0), {0, 0, 2, 2}, 15.0),
              "polygon 4 5 5 15 5 15 15 5 15 #0000FF/0 #FFFFFF\n"
              "polygon 4 15 5 25 5 25 15 15 15 #0000FF/0 #FFFFFF\n"
              "polygon 4 5 15 15 15 15 25 5 25 #0000FF/0 #FFFFFF\n"
              "polygon 4 15 15 25 15 25 25 15 25 #0000FF/0 #FFFFFF\n");
    // All angles zero: seen edge-on from the south at k = s, so a sheet at
    // the middle of the height range collapses onto the centre line.
    EXPECT_EQ(Paint(*pDoc, View3D(VT_WIREFRAME, 0, 0, 0), {0, 0, 2, 2}, 15.0),
              "polygon 4 0 15 15 15 15 15 0 15 #0000FF/0 #FFFFFF\n"
              "polygon 4 15 15 30 15 30 15 15 15 #0000FF/0 #FFFFFF\n"
              "polygon 4 0 15 15 15 15 15 0 15 #0000FF/0 #FFFFFF\n"
              "polygon 4 15 15 30 15 30 15 15 15 #0000FF/0 #FFFFFF\n");
}

TEST(Surface3D, DrawingScaleAndTheSquareRootOfTwo) {
    // Box corner 1 (x1, y0, min) of the extent 0..10 at s = 10 in a
    // 100 x 100 area; heights scaled to nothing so only the plan position
    // counts. Unturned, k = s and the corner lies 50 right of the centre;
    // any non-zero angle, 360 included, divides k by sqrt2 (35 right, or
    // 32 when rolled by 22.5 degrees).
    struct SCase {
        double ax, ay, az, dZoom;
        int nX;
    };
    const SCase cases[] = {{0, 0, 0, 1, 100},  {0, 0, 22.5, 1, 82}, {360, 0, 0, 1, 85}, {0, 360, 0, 1, 85},
                           {0, 0, 360, 1, 85}, {0, 0, 0, 2, 150},   {0, 0, 0, 0.5, 75}};
    auto pDoc = MakeGridDoc(11);
    for (const SCase& c : cases) {
        ViewSettings vs = View3D(VT_WIREFRAME, c.ax, c.ay, c.az, 1);
        vs.m_dHeightMin = 0.0; // a box of (almost) no height
        vs.m_dHeightMax = 1e-9;
        vs.m_dZoom3D = c.dZoom;
        std::vector<std::string> lines = Lines(Paint(*pDoc, vs, {0, 0, 10, 10}, 10.0), "line");
        ASSERT_EQ(lines.size(), 16u);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        ASSERT_EQ(std::sscanf(lines[0].c_str(), "line %d %d %d %d", &x0, &y0, &x1, &y1), 4);
        EXPECT_EQ(x1, c.nX) << c.ax << " " << c.ay << " " << c.az << " zoom " << c.dZoom;
    }
}

TEST(Surface3D, RangeTestLeavesHoles) {
    // 5 x 5 points, 16 cells; a point out of range removes every cell that
    // has it as a corner.
    struct SCase {
        const char* pszName;
        int x, y;
        double z;
        size_t nCells;
    };
    const SCase cases[] = {
        {"all in range", 2, 2, 0.0, 16},
        {"NO_DATA_ELEVATION inside", 2, 2, NO_DATA_ELEVATION, 12},
        {"NO_DATA_ELEVATION on the edge", 0, 2, NO_DATA_ELEVATION, 14},
        {"NO_DATA_ELEVATION in a corner", 4, 4, NO_DATA_ELEVATION, 15},
        {"exactly at the top of the range", 2, 2, 100.0, 16},
        {"exactly at the bottom", 2, 2, -100.0, 16},
        {"just above", 2, 2, 100.1, 12},
        {"not a number", 2, 2, kNaN, 12},
        {"infinite", 1, 1, kInf, 12},
    };
    for (int nType : {VT_WIREFRAME, VT_SHADING}) {
        for (const SCase& c : cases) {
            auto pDoc = MakeGridDoc(5);
            pDoc->m_grid.At(c.x, c.y) = c.z;
            const std::string strTrace = Paint(*pDoc, View3D(nType, 22.5, 45, 0, 1), {0, 0, 4, 4}, 20.0);
            EXPECT_EQ(Lines(strTrace, "polygon").size(), c.nCells) << c.pszName;
            EXPECT_EQ(Lines(strTrace, "line").size(), 16u) << c.pszName; // the box is still drawn
        }
    }
    // A range upside down draws no cell, only the box.
    auto pDoc = MakeGridDoc(5);
    ViewSettings vs = View3D(VT_SHADING, 22.5, 45, 0, 1);
    std::swap(vs.m_dHeightMin, vs.m_dHeightMax);
    EXPECT_EQ(Lines(Paint(*pDoc, vs, {0, 0, 4, 4}, 20.0), "polygon").size(), 0u);
}

TEST(Surface3D, BoundaryBox) {
    auto pDoc = MakeGridDoc(11, 30.0);
    const ShownExtent ext{0, 0, 10, 10};
    for (int bBox : {0, 2, -1})
        EXPECT_TRUE(Lines(Paint(*pDoc, View3D(VT_WIREFRAME, 22.5, 45, 0, bBox), ext, 20.0), "line").empty())
            << bBox;
    // Four loops 0-1-2-3-0, 4-0-3-7-4, 1-5-6-2-1, 5-4-7-6-5 over corners that
    // match an independent projection within the one unit of rounding.
    struct SAngles {
        double ax, ay, az, dScale;
    };
    for (const SAngles& a :
         {SAngles{22.5, 45, 0, 0.02}, SAngles{67.5, 202.5, 22.5, 0.1}, SAngles{0, 0, 0, 0.05}}) {
        ViewSettings vs = View3D(VT_SHADING, a.ax, a.ay, a.az, 1);
        vs.m_dScale = a.dScale;
        const std::vector<std::string> lines = Lines(Paint(*pDoc, vs, ext, 20.0), "line");
        ASSERT_EQ(lines.size(), 16u);
        const std::array<POINT, 8> expected = BoxCorners(vs, ext, 20.0, 200, 200);
        const int loops[4][5] = {{0, 1, 2, 3, 0}, {4, 0, 3, 7, 4}, {1, 5, 6, 2, 1}, {5, 4, 7, 6, 5}};
        for (int l = 0; l < 4; ++l) {
            for (int e = 0; e < 4; ++e) {
                const std::string& line = lines[static_cast<size_t>(l * 4 + e)];
                int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                char szPen[16] = {};
                ASSERT_EQ(std::sscanf(line.c_str(), "line %d %d %d %d %15s", &x0, &y0, &x1, &y1, szPen), 5);
                const POINT& from = expected[static_cast<size_t>(loops[l][e])];
                const POINT& to = expected[static_cast<size_t>(loops[l][e + 1])];
                EXPECT_LE(std::abs(x0 - from.x) + std::abs(y0 - from.y), 2) << line;
                EXPECT_LE(std::abs(x1 - to.x) + std::abs(y1 - to.y), 2) << line;
                EXPECT_STREQ(szPen, "#0000FF/1");
            }
        }
    }
    // Printing widens the box to 3 units; the surface lines stay one pixel.
    const std::string strPrinted = Paint(*pDoc, View3D(VT_WIREFRAME, 22.5, 45, 0, 1), ext, 20.0, true);
    for (const std::string& line : Lines(strPrinted, "line"))
        EXPECT_NE(line.find("#0000FF/3"), std::string::npos) << line;
    for (const std::string& line : Lines(strPrinted, "polygon"))
        EXPECT_NE(line.find("#0000FF/0 #FFFFFF"), std::string::npos) << line;
}

TEST(Surface3D, WireframeColours) {
    auto pDoc = MakeGridDoc(3, 10.0);
    ViewSettings vs = View3D(VT_WIREFRAME, 22.5, 45, 0);
    vs.m_crFore = RGB(1, 2, 3);
    vs.m_crBack = RGB(200, 100, 50);
    const std::vector<std::string> polys = Lines(Paint(*pDoc, vs, {0, 0, 2, 2}, 30.0), "polygon");
    ASSERT_EQ(polys.size(), 4u);
    for (const std::string& line : polys)
        EXPECT_NE(line.find("#010203/0 #C86432"), std::string::npos) << line;
}

TEST(Surface3D, HostileSettingsStaySound) {
    // None of these may convert a non-number or an out-of-range real to int;
    // figures whose points are not numbers are left out.
    auto pDoc = MakeGridDoc(6);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            pDoc->m_grid.At(x, y) = x * 10.0 - y * 7.0;
    struct SCase {
        const char* pszName;
        double ax, ay, az, dScale, dZoom, s;
        bool bSomething;
    };
    const SCase cases[] = {
        {"huge angles", 1e300, -1e300, 1e18, 0.02, 1, 20, true},
        {"angle not a number", kNaN, 45, 0, 0.02, 1, 20, false},
        {"infinite angle", 22.5, kInf, 0, 0.02, 1, 20, false},
        {"infinite height scale", 22.5, 45, 0, kInf, 1, 20, false},
        {"huge height scale", 22.5, 45, 0, 1e300, 1, 20, true},
        {"height scale not a number", 22.5, 45, 0, kNaN, 1, 20, false},
        {"zoom not a number", 22.5, 45, 0, 0.02, kNaN, 20, false},
        {"huge zoom", 22.5, 45, 0, 0.02, 1e300, 20, true},
        {"zero zoom", 22.5, 45, 0, 0.02, 0, 20, true},
        {"infinite map scale", 22.5, 45, 0, 0.02, 1, kInf, true},
        {"map scale not a number", 22.5, 45, 0, 0.02, 1, kNaN, false},
    };
    for (int nType : {VT_WIREFRAME, VT_SHADING}) {
        for (const SCase& c : cases) {
            ViewSettings vs = View3D(nType, c.ax, c.ay, c.az, 1);
            vs.m_dScale = c.dScale;
            vs.m_dZoom3D = c.dZoom;
            EXPECT_EQ(!Paint(*pDoc, vs, {0, 0, 5, 5}, c.s).empty(), c.bSomething) << c.pszName;
        }
    }
    // Extents off the sheet or at the ends of the int range draw only the
    // cells that exist; a one-unit extent draws one cell.
    ViewSettings vs = View3D(VT_SHADING, 22.5, 45, 0, 1);
    EXPECT_EQ(Lines(Paint(*pDoc, vs, {-3, -3, 2, 2}, 10.0), "polygon").size(), 4u);
    EXPECT_EQ(Lines(Paint(*pDoc, vs, {INT_MIN, INT_MIN, INT_MAX, INT_MAX}, 1e-9), "polygon").size(), 25u);
    EXPECT_EQ(Lines(Paint(*pDoc, vs, {2, 2, 3, 3}, 500.0), "polygon").size(), 1u);
}

TEST(Surface3D, BandsSharingAFrameDrawTheWholePictureWhicheverBandMakesARow) {
    // The rows of cells a band makes for the others (CFrameShare) hold every
    // cell of the row, whatever the rows of the band that made them: bands
    // drawn one after another, top down, bottom up and in a scattered order,
    // each give the rows of the paint in one piece. Heights outside the range
    // and absent leave holes; the grid is wider than tall, so a row of cells
    // holds several blocks, and its last block is short.
    constexpr int kW = 240, kH = 180;
    auto pDoc = MakeGridDoc(29);
    for (int x = 0; x < 29; ++x)
        for (int y = 0; y < 29; ++y)
            pDoc->m_grid.At(x, y) = 60.0 * std::sin(x * 0.4) * std::cos(y * 0.3) + 3.0 * (x % 4);
    pDoc->m_grid.At(7, 5) = 500.0;
    pDoc->m_grid.At(20, 11) = std::numeric_limits<double>::quiet_NaN();
    pDoc->m_grid.At(3, 20) = -500.0;
    const ShownExtent ext{0, 0, 28, 20};
    MapViewport vp;
    vp.dScale = 6.0;
    vp.nWidth = kW;
    vp.nHeight = kH;
    CFrameShare share;
    for (int nType : {VT_WIREFRAME, VT_SHADING}) {
        for (const std::array<double, 3>& angles :
             {std::array<double, 3>{22.5, 45.0, 0.0}, std::array<double, 3>{60.0, 157.5, 33.0},
              std::array<double, 3>{0.0, 0.0, 90.0}}) {
            ViewSettings vs = View3D(nType, angles[0], angles[1], angles[2], 1);
            vs.m_dScale = 0.5;
            const CDrawContext ctx{*pDoc, vs, ext, vp};
            std::vector<std::uint32_t> one(static_cast<size_t>(kW) * kH, 0xFF102030u);
            {
                CRasterSurface dc(one.data(), kW, kH, kW * 4);
                Draw3DSurface(dc, ctx);
            }
            for (int nBands : {2, 7, 23}) {
                std::vector<int> order(static_cast<size_t>(nBands));
                for (int i = 0; i < nBands; ++i)
                    order[static_cast<size_t>(i)] = i;
                for (int nOrder = 0; nOrder < 3; ++nOrder) {
                    if (nOrder == 1) std::reverse(order.begin(), order.end());
                    if (nOrder == 2)
                        for (int i = 0; i < nBands; ++i)
                            order[static_cast<size_t>(i)] = (i * 5 + 3) % nBands;
                    std::vector<std::uint32_t> bands(one.size(), 0xFF102030u);
                    share.Reset();
                    for (int i : order) {
                        CRasterSurface dc(bands.data(), kW, kH, kW * 4);
                        dc.SetFrameShare(&share);
                        dc.LimitRows(kH * i / nBands, kH * (i + 1) / nBands);
                        Draw3DSurface(dc, ctx);
                    }
                    int nDiff = 0;
                    for (size_t k = 0; k < one.size(); ++k)
                        nDiff += one[k] != bands[k];
                    EXPECT_EQ(nDiff, 0) << "type " << nType << " angles " << angles[0] << " " << angles[1]
                                        << " " << angles[2] << ", " << nBands << " bands, order " << nOrder;
                }
            }
            EXPECT_NE(std::count(one.begin(), one.end(), 0xFF102030u), static_cast<long>(one.size()));
        }
    }
}

TEST(Surface3D, AFrameShareRowBeingMadeIsNeverHandedOut) {
    // A band asking for a row another band is making gets a copy of its own
    // (the shared row is not complete yet) and cannot start the row again; a
    // made row is handed out as it is, its fill not run again. Each
    // paint starts with every row unmade, in the memory of the last one.
    CFrameShare share;
    for (int nPaint = 0; nPaint < 2; ++nPaint) {
        CFrameShare::CRows<int>& rows = share.Rows<int>("key", 3, 2);
        int nFills = 0;
        const auto fill = [&](int nValue) {
            return [&nFills, nValue](int* p) {
                ++nFills;
                p[0] = p[1] = nValue;
            };
        };
        int scratch[2] = {0, 0};
        const int* pInner = nullptr;
        EXPECT_TRUE(rows.TryFill(1, [&](int* p) {
            EXPECT_TRUE(rows.IsBusy(1));
            EXPECT_FALSE(rows.TryFill(1, fill(9)));
            pInner = rows.Row(1, scratch, fill(7));
            p[0] = p[1] = 5;
        }));
        EXPECT_EQ(pInner, scratch);
        EXPECT_EQ(scratch[0], 7);
        EXPECT_FALSE(rows.IsBusy(1));
        EXPECT_FALSE(rows.TryFill(1, fill(9)));
        const int* pShared = rows.Row(1, scratch, fill(8));
        EXPECT_NE(pShared, scratch);
        EXPECT_EQ(pShared[0], 5);
        EXPECT_EQ(pShared[1], 5);
        EXPECT_EQ(nFills, 1);
        EXPECT_EQ(rows.Row(0, scratch, fill(3))[1], 3);
        EXPECT_EQ(rows.Row(0, scratch, fill(4))[1], 3);
        share.Reset();
    }
}
