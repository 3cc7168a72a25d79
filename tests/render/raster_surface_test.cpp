// The raster surface, pixel by pixel on small buffers: the GDI rules of each
// figure, wide pens, clipping and origin, R2_NOT, huge coordinates, text.
#include "Cp932.h"
#include "FontCache.h"
#include "RasterSurface.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr COLORREF kBack = RGB(255, 255, 255);
constexpr COLORREF kPen = RGB(255, 0, 0);
constexpr COLORREF kBrush = RGB(0, 0, 255);

// A buffer with its surface. Pictures show one character per pixel: '.' the
// background, 'P' the pen colour, 'B' the brush colour, '?' anything else.
struct CCanvas {
    CCanvas(int nWidth, int nHeight, COLORREF crBack = kBack)
        : nW(nWidth), nH(nHeight),
          bits(static_cast<std::size_t>(nWidth) * nHeight, CRasterSurface::ToPixel(crBack)),
          dc(bits.data(), nWidth, nHeight, nWidth * 4) {}

    std::uint32_t At(int x, int y) const { return bits[static_cast<std::size_t>(y) * nW + x]; }

    std::string Picture() const {
        std::string str;
        for (int y = 0; y < nH; ++y) {
            for (int x = 0; x < nW; ++x) {
                const COLORREF cr = CRasterSurface::FromPixel(At(x, y));
                str += cr == kBack ? '.' : cr == kPen ? 'P' : cr == kBrush ? 'B' : '?';
            }
            str += '\n';
        }
        return str;
    }

    // Selects a pen of the width in kPen and a brush (kBrush, or the stock
    // hollow one); the surface owns them until it goes.
    void Select(int nPenWidth, bool bHollow = false) {
        dc.SelectObject(dc.CreatePen(PS_SOLID, nPenWidth, kPen));
        dc.SelectObject(bHollow ? dc.GetStockObject(NULL_BRUSH) : dc.CreateSolidBrush(kBrush));
    }

    int nW, nH;
    std::vector<std::uint32_t> bits;
    CRasterSurface dc;
};

std::string Rows(std::initializer_list<const char*> rows) {
    std::string str;
    for (const char* psz : rows)
        str += std::string(psz) + '\n';
    return str;
}

// ---------------------------------------------------------------------------
// Rectangle

struct SRectCase {
    const char* pszName;
    int l, t, r, b;
    int nPenWidth;
    bool bHollow;
    int nSize;
    std::string strPicture;
};
// Named by its case, not by its raw bytes.
void PrintTo(const SRectCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class RectangleTest : public testing::TestWithParam<SRectCase> {};

TEST_P(RectangleTest, DrawsTheGdiPixels) {
    const SRectCase& c = GetParam();
    CCanvas canvas(c.nSize, c.nSize);
    canvas.Select(c.nPenWidth, c.bHollow);
    canvas.dc.Rectangle(c.l, c.t, c.r, c.b);
    EXPECT_EQ(canvas.Picture(), c.strPicture);
}

const std::string kRect1154 =
    Rows({"........", ".PPPP...", ".PBBP...", ".PPPP...", "........", "........", "........", "........"});

INSTANTIATE_TEST_SUITE_P(
    Figures, RectangleTest,
    testing::Values(
        // Right and bottom edges left out: x 1..4, y 1..3.
        SRectCase{"Width0", 1, 1, 5, 4, 0, false, 8, kRect1154},
        SRectCase{"Width1", 1, 1, 5, 4, 1, false, 8, kRect1154},
        SRectCase{"CornersReversed", 5, 4, 1, 1, 0, false, 8, kRect1154},
        SRectCase{"CornersMixed", 5, 1, 1, 4, 0, false, 8, kRect1154},
        SRectCase{"Hollow", 1, 1, 5, 4, 0, true, 8,
                  Rows({"........", ".PPPP...", ".P..P...", ".PPPP...", "........", "........", "........",
                        "........"})},
        SRectCase{"NoWidth", 2, 2, 2, 6, 0, false, 8,
                  Rows({"........", "........", "........", "........", "........", "........", "........",
                        "........"})},
        SRectCase{"OnePixel", 2, 2, 3, 3, 0, false, 8,
                  Rows({"........", "........", "..P.....", "........", "........", "........", "........",
                        "........"})},
        SRectCase{"NoInteriorColumns", 2, 1, 4, 5, 0, false, 8,
                  Rows({"........", "..PP....", "..PP....", "..PP....", "..PP....", "........", "........",
                        "........"})},
        // Width 3: one pixel either side of the edge lines x = 3, 8 and y = 3, 8.
        SRectCase{"Width3Centred", 3, 3, 9, 9, 3, false, 12,
                  Rows({"............", "............", "..PPPPPPPP..", "..PPPPPPPP..", "..PPPPPPPP..",
                        "..PPPBBPPP..", "..PPPBBPPP..", "..PPPPPPPP..", "..PPPPPPPP..", "..PPPPPPPP..",
                        "............", "............"})},
        // Width 2: one pixel before each edge line, none after it.
        SRectCase{"Width2", 3, 3, 9, 9, 2, false, 12,
                  Rows({"............", "............", "..PPPPPPP...", "..PPPPPPP...", "..PPBBBPP...",
                        "..PPBBBPP...", "..PPBBBPP...", "..PPPPPPP...", "..PPPPPPP...", "............",
                        "............", "............"})},
        // Width 5: two pixels either side, the round join takes the outermost corner pixels.
        SRectCase{
            "Width5RoundCorners", 3, 3, 11, 11, 5, false, 14,
            Rows({"..............", "..PPPPPPPPPP..", ".PPPPPPPPPPPP.", ".PPPPPPPPPPPP.", ".PPPPPPPPPPPP.",
                  ".PPPPPPPPPPPP.", ".PPPPPBBPPPPP.", ".PPPPPBBPPPPP.", ".PPPPPPPPPPPP.", ".PPPPPPPPPPPP.",
                  ".PPPPPPPPPPPP.", ".PPPPPPPPPPPP.", "..PPPPPPPPPP..", ".............."})},
        SRectCase{"Width3Hollow", 3, 3, 9, 9, 3, true, 12,
                  Rows({"............", "............", "..PPPPPPPP..", "..PPPPPPPP..", "..PPPPPPPP..",
                        "..PPP..PPP..", "..PPP..PPP..", "..PPPPPPPP..", "..PPPPPPPP..", "..PPPPPPPP..",
                        "............", "............"})}),
    [](const testing::TestParamInfo<SRectCase>& info) { return std::string(info.param.pszName); });

// ---------------------------------------------------------------------------
// Lines

struct SLineCase {
    const char* pszName;
    POINT from, to;
    std::vector<POINT> pixels; // in drawing order
};
// Named by its case, not by its raw bytes.
void PrintTo(const SLineCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class LineToTest : public testing::TestWithParam<SLineCase> {};

TEST_P(LineToTest, StartDrawnEndLeftOut) {
    const SLineCase& c = GetParam();
    for (int nWidth : {0, 1}) {
        CCanvas canvas(8, 8);
        canvas.Select(nWidth);
        canvas.dc.MoveTo(c.from.x, c.from.y);
        canvas.dc.LineTo(c.to.x, c.to.y);
        CCanvas expected(8, 8);
        for (POINT pt : c.pixels)
            expected.bits[pt.y * 8 + pt.x] = CRasterSurface::ToPixel(kPen);
        EXPECT_EQ(canvas.Picture(), expected.Picture()) << "pen width " << nWidth;
        EXPECT_EQ(canvas.dc.GetCurrentPosition().x, c.to.x);
        EXPECT_EQ(canvas.dc.GetCurrentPosition().y, c.to.y);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Directions, LineToTest,
    testing::Values(SLineCase{"Right", {1, 1}, {5, 1}, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
                    SLineCase{"Left", {5, 1}, {1, 1}, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
                    SLineCase{"Down", {2, 1}, {2, 5}, {{2, 1}, {2, 2}, {2, 3}, {2, 4}}},
                    SLineCase{"Up", {2, 5}, {2, 1}, {{2, 5}, {2, 4}, {2, 3}, {2, 2}}},
                    SLineCase{"Diagonal", {1, 1}, {5, 5}, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
                    SLineCase{"DiagonalUpLeft", {5, 5}, {1, 1}, {{5, 5}, {4, 4}, {3, 3}, {2, 2}}},
                    SLineCase{"Steep", {0, 0}, {2, 6}, {{0, 0}, {0, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 5}}},
                    SLineCase{
                        "Shallow", {0, 1}, {7, 3}, {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 3}}},
                    // Halfway points go to the smaller y whichever way the line runs.
                    SLineCase{"TieDown", {0, 0}, {4, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 1}}},
                    SLineCase{"TieUp", {4, 1}, {0, 0}, {{4, 1}, {3, 1}, {2, 0}, {1, 0}}},
                    SLineCase{"TieUpRight", {0, 1}, {4, 0}, {{0, 1}, {1, 1}, {2, 0}, {3, 0}}},
                    SLineCase{"TieSteepLeft", {1, 0}, {0, 4}, {{1, 0}, {1, 1}, {0, 2}, {0, 3}}},
                    SLineCase{"ZeroLength", {3, 3}, {3, 3}, {}}),
    [](const testing::TestParamInfo<SLineCase>& info) { return std::string(info.param.pszName); });

TEST(RasterSurfaceLine, ConnectedLineToDrawsEveryCornerOnce) {
    CCanvas canvas(8, 8);
    canvas.Select(0);
    canvas.dc.MoveTo(1, 1);
    canvas.dc.LineTo(4, 1);
    canvas.dc.LineTo(4, 4);
    EXPECT_EQ(canvas.Picture(), Rows({"........", ".PPPP...", "....P...", "....P...", "........", "........",
                                      "........", "........"}));
    EXPECT_EQ(canvas.dc.GetCurrentPosition().x, 4);
    EXPECT_EQ(canvas.dc.GetCurrentPosition().y, 4);
}

TEST(RasterSurfaceLine, WidePensHaveRoundCapsAndTheRectangleBand) {
    CCanvas canvas3(12, 10);
    canvas3.Select(3);
    canvas3.dc.MoveTo(2, 5);
    canvas3.dc.LineTo(8, 5);
    EXPECT_EQ(canvas3.Picture(),
              Rows({"............", "............", "............", "............", ".PPPPPPPPP..",
                    ".PPPPPPPPP..", ".PPPPPPPPP..", "............", "............", "............"}));
    CCanvas canvas2(12, 10);
    canvas2.Select(2);
    canvas2.dc.MoveTo(2, 5);
    canvas2.dc.LineTo(8, 5);
    EXPECT_EQ(canvas2.Picture(),
              Rows({"............", "............", "............", "............", ".PPPPPPPP...",
                    ".PPPPPPPP...", "............", "............", "............", "............"}));
}

TEST(RasterSurfaceLine, PolylineLeavesOutOnlyItsLastPoint) {
    CCanvas canvas(8, 8);
    canvas.Select(0);
    const POINT pts[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    canvas.dc.MoveTo(7, 7);
    canvas.dc.Polyline(pts, 4);
    EXPECT_EQ(canvas.Picture(), Rows({"........", ".PPPPP..", ".....P..", ".....P..", ".....P..", "..PPPP..",
                                      "........", "........"}));
    // Polyline neither uses nor moves the current position.
    EXPECT_EQ(canvas.dc.GetCurrentPosition().x, 7);
    EXPECT_EQ(canvas.dc.GetCurrentPosition().y, 7);
}

// ---------------------------------------------------------------------------
// Polygon

TEST(RasterSurfacePolygon, SquareFilledInsideItsOutline) {
    CCanvas canvas(8, 8);
    canvas.Select(0);
    const POINT pts[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
    canvas.dc.Polygon(pts, 4);
    // Unlike Rectangle, the closed outline runs through all four corners.
    EXPECT_EQ(canvas.Picture(), Rows({"........", ".PPPP...", ".PBBP...", ".PBBP...", ".PPPP...", "........",
                                      "........", "........"}));

    CCanvas hollow(8, 8);
    hollow.Select(0, true);
    hollow.dc.Polygon(pts, 4);
    EXPECT_EQ(hollow.Picture(), Rows({"........", ".PPPP...", ".P..P...", ".P..P...", ".PPPP...", "........",
                                      "........", "........"}));
}

TEST(RasterSurfacePolygon, TriangleEdgesOnPixelCentres) {
    // The hypotenuse x + y = 6 passes through pixel centres: the fill stops
    // before it and the outline covers it exactly.
    CCanvas canvas(8, 8);
    canvas.Select(0, false);
    const POINT pts[] = {{0, 0}, {6, 0}, {0, 6}};
    canvas.dc.Polygon(pts, 3);
    EXPECT_EQ(canvas.Picture(), Rows({"PPPPPPP.", "PBBBBP..", "PBBBP...", "PBBP....", "PBP.....", "PP......",
                                      "P.......", "........"}));
}

TEST(RasterSurfacePolygon, PentagramKeepsItsCentreOpen) {
    CCanvas canvas(21, 20);
    canvas.Select(0);
    const POINT pts[] = {{10, 1}, {15, 17}, {1, 7}, {19, 7}, {5, 17}};
    canvas.dc.Polygon(pts, 5);
    auto color = [&](int x, int y) { return CRasterSurface::FromPixel(canvas.At(x, y)); };
    for (POINT pt : std::vector<POINT>{{10, 10}, {9, 10}, {11, 10}, {10, 9}, {10, 11}, {9, 11}, {11, 11}})
        EXPECT_EQ(color(pt.x, pt.y), kBack) << pt.x << "," << pt.y;
    // The five points are filled.
    for (POINT pt : std::vector<POINT>{{10, 4}, {4, 8}, {16, 8}, {7, 14}, {12, 14}})
        EXPECT_EQ(color(pt.x, pt.y), kBrush) << pt.x << "," << pt.y;
    EXPECT_EQ(color(0, 0), kBack);
}

TEST(RasterSurfacePolygon, FillMatchesAlternateRuleAtPixelCentres) {
    // Pixel (x, y) is inside when an odd number of edges cross its row at or
    // left of x; an edge counts on rows yTop <= y < yBottom. The outline may
    // cover fill pixels, so: brush only inside, background only outside.
    std::uint32_t nSeed = 777;
    auto next = [&](int nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
    };
    for (int nTrial = 0; nTrial < 200; ++nTrial) {
        std::vector<POINT> pts;
        const int nCount = 3 + next(5);
        for (int i = 0; i < nCount; ++i)
            pts.push_back({next(32) - 4, next(32) - 4});
        CCanvas canvas(24, 24);
        canvas.Select(0);
        canvas.dc.Polygon(pts.data(), nCount);
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                int nCrossings = 0;
                for (int i = 0; i < nCount; ++i) {
                    POINT a = pts[i], b = pts[(i + 1) % nCount];
                    if (a.y == b.y) continue;
                    if (a.y > b.y) std::swap(a, b);
                    if (y < a.y || y >= b.y) continue;
                    // crossing a.x + (y - a.y) * dx / dy <= x, all in integers
                    const long long dy = b.y - a.y, dx = b.x - a.x;
                    nCrossings += a.x * dy + (y - a.y) * dx <= static_cast<long long>(x) * dy;
                }
                const bool bInside = nCrossings % 2 == 1;
                const COLORREF cr = CRasterSurface::FromPixel(canvas.At(x, y));
                if (cr == kBrush) {
                    ASSERT_TRUE(bInside) << "trial " << nTrial << " at " << x << "," << y;
                }
                if (cr == kBack) {
                    ASSERT_FALSE(bInside) << "trial " << nTrial << " at " << x << "," << y;
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------
// Fill, clip, origin

TEST(RasterSurfaceState, FillSolidRectHasNoOutline) {
    CCanvas canvas(8, 8);
    canvas.dc.FillSolidRect(1, 2, 3, 2, kBrush);
    canvas.dc.FillSolidRect(7, 5, -2, -1, kPen); // negative sizes run left and up
    EXPECT_EQ(canvas.Picture(), Rows({"........", "........", ".BBB....", ".BBB....", ".....PP.", "........",
                                      "........", "........"}));
}

TEST(RasterSurfaceState, ClipIntersectsAndIsRemoved) {
    CCanvas canvas(8, 8);
    canvas.dc.IntersectClipRect(6, 6, 1, 1); // corners in either order
    canvas.dc.IntersectClipRect(2, 0, 8, 4);
    canvas.dc.FillSolidRect(0, 0, 8, 8, kBrush);
    EXPECT_EQ(canvas.Picture(), Rows({"........", "..BBBB..", "..BBBB..", "..BBBB..", "........", "........",
                                      "........", "........"}));
    canvas.dc.SelectClipRgnNull();
    canvas.Select(0);
    canvas.dc.Rectangle(-5, 7, 50, 50);
    EXPECT_EQ(canvas.Picture(), Rows({"........", "..BBBB..", "..BBBB..", "..BBBB..", "........", "........",
                                      "........", "PPPPPPPP"}));
}

TEST(RasterSurfaceState, ClipIsInLogicalUnitsAndStaysPutWhenTheOriginMoves) {
    CCanvas canvas(8, 8);
    canvas.dc.SetViewportOrg(1, 2);
    canvas.dc.IntersectClipRect(0, 0, 3, 2); // device (1,2)-(4,4)
    canvas.dc.SetViewportOrg(0, 0);
    canvas.dc.FillSolidRect(0, 0, 8, 8, kBrush);
    EXPECT_EQ(canvas.Picture(), Rows({"........", "........", ".BBB....", ".BBB....", "........", "........",
                                      "........", "........"}));
    const CRasterSurface::SRect rc = canvas.dc.GetDeviceClip();
    EXPECT_EQ(rc.nLeft, 1);
    EXPECT_EQ(rc.nTop, 2);
    EXPECT_EQ(rc.nRight, 4);
    EXPECT_EQ(rc.nBottom, 4);
}

TEST(RasterSurfaceState, EmptyClipDrawsNothing) {
    CCanvas canvas(8, 8);
    canvas.Select(3);
    canvas.dc.IntersectClipRect(2, 2, 4, 4);
    canvas.dc.IntersectClipRect(5, 5, 7, 7);
    canvas.dc.FillSolidRect(0, 0, 8, 8, kBrush);
    canvas.dc.Rectangle(0, 0, 8, 8);
    const POINT pts[] = {{0, 0}, {7, 0}, {0, 7}};
    canvas.dc.Polygon(pts, 3);
    canvas.dc.MoveTo(0, 0);
    canvas.dc.LineTo(7, 7);
    EXPECT_EQ(canvas.Picture(), CCanvas(8, 8).Picture());
}

TEST(RasterSurfaceState, OriginMovesEveryFigure) {
    CCanvas canvas(8, 8);
    canvas.Select(0);
    canvas.dc.SetViewportOrg(2, 3);
    canvas.dc.Rectangle(0, 0, 3, 3);
    canvas.dc.MoveTo(-2, -3);
    canvas.dc.LineTo(2, -3);
    const POINT pts[] = {{4, -1}, {5, -1}, {5, 0}};
    canvas.dc.Polyline(pts, 3);
    canvas.dc.FillSolidRect(-2, 1, 1, 2, kBrush);
    EXPECT_EQ(canvas.Picture(), Rows({"PPPP....", "........", "......PP", "..PPP...", "B.PBP...", "B.PPP...",
                                      "........", "........"}));
}

TEST(RasterSurfaceState, BadBufferDrawsNothing) {
    std::vector<std::uint32_t> bits(16, 0xFF123456u);
    for (auto args : std::vector<std::vector<int>>{{4, 4, 15}, {4, 4, 8}, {0, 4, 16}, {4, -1, 16}}) {
        CRasterSurface dc(bits.data(), args[0], args[1], args[2]);
        dc.FillSolidRect(0, 0, 4, 4, kPen);
        dc.Rectangle(0, 0, 4, 4);
        dc.LineTo(3, 3);
    }
    CRasterSurface none(nullptr, 4, 4, 16);
    none.FillSolidRect(0, 0, 4, 4, kPen);
    none.TextOut(0, 0, "A", 1);
    for (std::uint32_t px : bits)
        EXPECT_EQ(px, 0xFF123456u);
}

// ---------------------------------------------------------------------------
// R2_NOT

struct SNotCase {
    const char* pszName;
    std::function<void(CCanvas&)> draw;
};
// Named by its case, not by its raw bytes.
void PrintTo(const SNotCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class NotModeTest : public testing::TestWithParam<SNotCase> {};

// Under R2_NOT exactly the pixels the figure paints in copy mode are
// inverted, each once (a pixel touched twice would come back unchanged),
// and drawing the figure again restores the picture.
TEST_P(NotModeTest, InvertsEachPaintedPixelOnceAndRestores) {
    constexpr COLORREF kGrey = RGB(0x80, 0x70, 0x60);
    CCanvas painted(16, 16, kGrey);
    GetParam().draw(painted);

    CCanvas inverted(16, 16, kGrey);
    // A pattern, so restoring cannot pass by accident.
    for (std::size_t i = 0; i < inverted.bits.size(); ++i)
        inverted.bits[i] ^= static_cast<std::uint32_t>(i * 0x010305) & 0x00FFFFFFu;
    const std::vector<std::uint32_t> original = inverted.bits;
    inverted.dc.SetROP2(R2_NOT);
    GetParam().draw(inverted);
    int nPainted = 0;
    for (std::size_t i = 0; i < original.size(); ++i) {
        const bool bPainted = painted.bits[i] != CRasterSurface::ToPixel(kGrey);
        nPainted += bPainted;
        const std::uint32_t want = bPainted ? (original[i] ^ 0x00FFFFFFu) : original[i];
        EXPECT_EQ(inverted.bits[i], want) << "pixel " << i % 16 << "," << i / 16;
    }
    EXPECT_GT(nPainted, 0);
    GetParam().draw(inverted);
    EXPECT_EQ(inverted.bits, original);
}

INSTANTIATE_TEST_SUITE_P(
    Figures, NotModeTest,
    testing::Values(
        // The rubber band: default pen and brush.
        SNotCase{"RectangleDefaultObjects", [](CCanvas& c) { c.dc.Rectangle(2, 3, 12, 9); }},
        SNotCase{"RectangleReversed", [](CCanvas& c) { c.dc.Rectangle(12, 9, 2, 3); }},
        SNotCase{"RectangleNarrow", [](CCanvas& c) { c.dc.Rectangle(2, 3, 3, 9); }},
        SNotCase{"RectangleWide3",
                 [](CCanvas& c) {
                     c.Select(3);
                     c.dc.Rectangle(2, 3, 12, 9);
                 }},
        SNotCase{"RectangleWide5Hollow",
                 [](CCanvas& c) {
                     c.Select(5, true);
                     c.dc.Rectangle(3, 3, 6, 12);
                 }},
        SNotCase{"LineTo",
                 [](CCanvas& c) {
                     c.dc.MoveTo(1, 14);
                     c.dc.LineTo(14, 2);
                 }},
        SNotCase{"PolylineRetracing",
                 [](CCanvas& c) {
                     const POINT pts[] = {{1, 1}, {10, 1}, {10, 8}, {1, 1}, {14, 14}, {5, 14}, {10, 1}};
                     c.dc.Polyline(pts, 7);
                 }},
        SNotCase{"PolylineWide",
                 [](CCanvas& c) {
                     c.Select(3);
                     const POINT pts[] = {{2, 2}, {12, 3}, {4, 12}, {13, 13}};
                     c.dc.Polyline(pts, 4);
                 }},
        SNotCase{"PolygonPentagram",
                 [](CCanvas& c) {
                     c.Select(0);
                     const POINT pts[] = {{8, 0}, {12, 14}, {0, 5}, {15, 5}, {3, 14}};
                     c.dc.Polygon(pts, 5);
                 }},
        SNotCase{"PolygonWideOutline",
                 [](CCanvas& c) {
                     c.Select(2);
                     const POINT pts[] = {{2, 2}, {13, 4}, {7, 13}};
                     c.dc.Polygon(pts, 3);
                 }},
        SNotCase{"PolygonTwoPoints",
                 [](CCanvas& c) {
                     const POINT pts[] = {{2, 2}, {13, 9}};
                     c.dc.Polygon(pts, 2);
                 }}),
    [](const testing::TestParamInfo<SNotCase>& info) { return std::string(info.param.pszName); });

TEST(RasterSurfaceNot, FillSolidRectIsNotPenOrBrushDrawing) {
    CCanvas canvas(4, 4);
    canvas.dc.SetROP2(R2_NOT);
    canvas.dc.FillSolidRect(0, 0, 2, 2, kBrush);
    canvas.dc.FillSolidRect(0, 0, 2, 2, kBrush);
    EXPECT_EQ(canvas.Picture(), Rows({"BB..", "BB..", "....", "...."}));
}

// ---------------------------------------------------------------------------
// Huge coordinates and clipping consistency

TEST(RasterSurfaceHuge, WholeRangeFiguresAreClippedExactly) {
    CCanvas canvas(8, 8);
    canvas.Select(0);
    canvas.dc.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    std::string strAllBrush;
    for (int i = 0; i < 8; ++i)
        strAllBrush += "BBBBBBBB\n";
    EXPECT_EQ(canvas.Picture(), strAllBrush);

    // The diagonal through the whole range crosses the buffer on x == y, and
    // the steep line from x 0 to x 1 steps over exactly at y = 0.
    CCanvas lines(8, 8);
    lines.Select(0);
    lines.dc.MoveTo(INT_MIN, INT_MIN);
    lines.dc.LineTo(INT_MAX, INT_MAX);
    lines.dc.MoveTo(6, INT_MIN);
    lines.dc.LineTo(7, INT_MAX);
    EXPECT_EQ(lines.Picture(), Rows({"P......P", ".P.....P", "..P....P", "...P...P", "....P..P", ".....P.P",
                                     "......PP", ".......P"}));

    // The same with the origin pushing the figures past the 32-bit range.
    CCanvas moved(8, 8);
    moved.Select(5);
    moved.dc.SetViewportOrg(INT_MAX, INT_MIN);
    moved.dc.Rectangle(INT_MIN, INT_MAX, INT_MAX, INT_MIN);
    const POINT pts[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
    moved.dc.Polygon(pts, 3);
    moved.dc.Polyline(pts, 3);
    moved.dc.MoveTo(INT_MIN, INT_MAX);
    moved.dc.LineTo(INT_MAX, INT_MIN);
    moved.dc.FillSolidRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX, kBrush);
    moved.dc.IntersectClipRect(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    SUCCEED();
}

TEST(RasterSurfaceHuge, LongLinesPassingBesideTheClipDrawNothing) {
    // Lines 2^32 pixels long and one pixel across, billions of pixels
    // beside the clip: the step where each would reach the clip's minor
    // range is past the 64-bit range, and must end the line rather than
    // wrap round into it (a write outside the buffer, or stray pixels).
    struct SCase {
        POINT org, from, to;
    };
    for (const SCase& c : {SCase{{4, -2}, {INT_MIN + 1, INT_MIN + 3}, {INT_MIN + 2, INT_MAX}},
                           SCase{{INT_MAX, 0}, {INT_MAX, INT_MIN}, {INT_MAX - 1, INT_MAX}},
                           SCase{{0, 0}, {INT_MIN, INT_MIN + 3}, {INT_MAX, INT_MIN + 4}}}) {
        for (bool bNot : {false, true}) {
            CCanvas canvas(48, 48);
            canvas.Select(0);
            if (bNot) canvas.dc.SetROP2(R2_NOT);
            canvas.dc.IntersectClipRect(34, 13, 42, 16);
            canvas.dc.SetViewportOrg(c.org.x, c.org.y);
            canvas.dc.MoveTo(c.from.x, c.from.y);
            canvas.dc.LineTo(c.to.x, c.to.y);
            EXPECT_EQ(canvas.Picture(), CCanvas(48, 48).Picture()) << c.from.x << "," << c.from.y;
        }
    }
}

TEST(RasterSurfaceHuge, PolygonCoveringTheRangeFillsTheBuffer) {
    CCanvas canvas(8, 8);
    canvas.Select(0);
    const POINT pts[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
    canvas.dc.Polygon(pts, 4);
    for (std::uint32_t px : canvas.bits)
        EXPECT_EQ(CRasterSurface::FromPixel(px), kBrush);
}

// A figure clipped by a small buffer must show exactly the pixels it has on
// a big buffer, wherever the window falls: clipping never moves a pixel.
TEST(RasterSurfaceHuge, ClippingMatchesTheUnclippedPicture) {
    std::uint32_t nSeed = 12345;
    auto next = [&](int nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
    };
    constexpr int kBig = 400, kSmall = 24, kWindow = 180;
    for (int nTrial = 0; nTrial < 300; ++nTrial) {
        std::vector<POINT> pts;
        const int nCount = 2 + next(4);
        for (int i = 0; i < nCount; ++i)
            pts.push_back({next(kBig) - 50, next(kBig) - 50});
        const int nWidth = std::vector<int>{0, 1, 2, 3, 5}[next(5)];
        const int nFigure = next(4);
        auto draw = [&](CCanvas& c) {
            c.Select(nWidth);
            switch (nFigure) {
            case 0:
                c.dc.Polygon(pts.data(), nCount);
                break;
            case 1:
                c.dc.Polyline(pts.data(), nCount);
                break;
            case 2:
                c.dc.Rectangle(pts[0].x, pts[0].y, pts[1].x, pts[1].y);
                break;
            default:
                c.dc.MoveTo(pts[0].x, pts[0].y);
                c.dc.LineTo(pts[1].x, pts[1].y);
                break;
            }
        };
        CCanvas big(kBig, kBig);
        big.dc.SetViewportOrg(50, 50);
        draw(big);
        const int x0 = next(kWindow), y0 = next(kWindow);
        CCanvas small(kSmall, kSmall);
        small.dc.SetViewportOrg(50 - x0, 50 - y0);
        draw(small);
        for (int y = 0; y < kSmall; ++y)
            for (int x = 0; x < kSmall; ++x)
                ASSERT_EQ(small.At(x, y), big.At(x0 + x, y0 + y))
                    << "trial " << nTrial << " figure " << nFigure << " width " << nWidth << " at " << x
                    << "," << y;
    }
}

// The shortcuts (lines and small polygons inside the clip, 64-bit
// arithmetic for coordinates below 2^30) against the general 128-bit code,
// on random figures that lie inside, straddle or miss a random clip, some
// with coordinates near the 32-bit limits, in both raster modes.
TEST(RasterSurfaceShortcuts, DrawTheSamePixelsAsTheGeneralCode) {
    std::uint32_t nSeed = 4242;
    auto next = [&](int nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
    };
    constexpr int kSize = 48;
    auto coordinate = [&] {
        switch (next(8)) {
        case 0:
            return next(2) ? INT_MAX - next(4) : INT_MIN + next(4);
        case 1:
            return next(2) ? (1 << 30) + next(8) - 4 : -(1 << 30) - next(8) + 4;
        case 2:
            return next(2000) - 1000;
        default:
            return next(kSize + 16) - 8;
        }
    };
    int nDrawn = 0;
    for (int nTrial = 0; nTrial < 3000; ++nTrial) {
        const int nFigure = next(4);
        const int nCount = nFigure == 0 ? 2 : 2 + next(11); // polygons of up to 12 points: small and general
        std::vector<POINT> pts;
        for (int i = 0; i < nCount; ++i)
            pts.push_back({coordinate(), coordinate()});
        // Short segments inside the clip, the common case, in every direction.
        if (next(3) == 0)
            for (int i = 1; i < nCount; ++i) {
                auto step = [&](int n) {
                    return static_cast<int>(std::clamp<long long>(n - 4LL + next(9), INT_MIN, INT_MAX));
                };
                pts[i] = {step(pts[i - 1].x), step(pts[i - 1].y)};
            }
        const int nWidth = std::vector<int>{0, 1, 1, 1, 3}[next(5)];
        const bool bHollow = next(4) == 0, bNot = next(4) == 0;
        // Half the trials clipped to a random rectangle, the others by the buffer alone.
        const bool bClip = next(2) == 0;
        const int cl = next(kSize), ct = next(kSize), cr = next(kSize + 1), cb = next(kSize + 1);
        const POINT org = {next(9) - 4, next(9) - 4};
        auto draw = [&](CCanvas& c, bool bShortcuts) {
            c.dc.EnableShortcuts(bShortcuts);
            c.Select(nWidth, bHollow);
            if (bNot) c.dc.SetROP2(R2_NOT);
            if (bClip) c.dc.IntersectClipRect(cl, ct, cr, cb);
            c.dc.SetViewportOrg(org.x, org.y);
            switch (nFigure) {
            case 0:
                c.dc.MoveTo(pts[0].x, pts[0].y);
                c.dc.LineTo(pts[1].x, pts[1].y);
                break;
            case 1:
                c.dc.Polyline(pts.data(), nCount);
                break;
            default:
                c.dc.Polygon(pts.data(), nCount);
                break;
            }
        };
        CCanvas fast(kSize, kSize), general(kSize, kSize);
        draw(fast, true);
        draw(general, false);
        ASSERT_EQ(fast.bits, general.bits) << "trial " << nTrial << " figure " << nFigure << " points "
                                           << nCount << " width " << nWidth << (bNot ? " R2_NOT" : "") << "\n"
                                           << fast.Picture() << "\n"
                                           << general.Picture();
        nDrawn += fast.bits != CCanvas(kSize, kSize).bits;
    }
    // Most trials must have drawn something for the comparison to mean much.
    EXPECT_GT(nDrawn, 1200) << nDrawn;
}

// ---------------------------------------------------------------------------
// Text

constexpr char kTokyo[] = "\x93\x8C\x8B\x9E"; // 東京

bool HaveFont() {
    return !FontFileOfFamily(EFontFamily::Mincho).empty();
}

TEST(RasterSurfaceText, FaceNamesMapToTheIpaFamilies) {
    EXPECT_EQ(FontFamilyOfFace("ＭＳ 明朝"), EFontFamily::Mincho);
    EXPECT_EQ(FontFamilyOfFace("ＭＳ Ｐ明朝"), EFontFamily::PMincho);
    EXPECT_EQ(FontFamilyOfFace("ＭＳ ゴシック"), EFontFamily::Gothic);
    EXPECT_EQ(FontFamilyOfFace("ＭＳ Ｐゴシック"), EFontFamily::PGothic);
    EXPECT_EQ(FontFamilyOfFace("MS PGothic"), EFontFamily::PGothic);
    EXPECT_EQ(FontFamilyOfFace("System"), EFontFamily::Mincho);
}

TEST(RasterSurfaceText, TokyoSitsInItsCellBelowThePoint) {
    if (!HaveFont()) GTEST_SKIP() << "no Japanese font installed";
    constexpr COLORREF kText = RGB(0, 0x80, 0);
    CCanvas canvas(40, 30);
    canvas.dc.SetTextColor(kText);
    canvas.dc.SetBkMode(TRANSPARENT);
    const HGDIOBJ hFont = canvas.dc.CreateFont(12, "ＭＳ 明朝");
    const HGDIOBJ hOld = canvas.dc.SelectObject(hFont);
    canvas.dc.TextOut(5, 8, kTokyo, 4);
    canvas.dc.SelectObject(hOld);
    EXPECT_TRUE(canvas.dc.DeleteObject(hFont));

    int nInk = 0, nFull = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 40; ++x) {
            if (canvas.At(x, y) == CRasterSurface::ToPixel(kBack)) continue;
            ++nInk;
            nFull += canvas.At(x, y) == CRasterSurface::ToPixel(kText);
            EXPECT_TRUE(x >= 5 && x < 5 + 25 && y >= 8 && y < 8 + 12) << "ink at " << x << "," << y;
        }
    }
    EXPECT_GT(nInk, 20);
    EXPECT_GT(nFull, 5);
    // Both characters drew: ink in each half of the two-character cell.
    int nLeft = 0, nRight = 0;
    for (int y = 8; y < 20; ++y)
        for (int x = 5; x < 29; ++x)
            if (canvas.At(x, y) != CRasterSurface::ToPixel(kBack)) ++(x < 17 ? nLeft : nRight);
    EXPECT_GT(nLeft, 5);
    EXPECT_GT(nRight, 5);
}

TEST(RasterSurfaceText, OpaqueModeFillsTheCell) {
    if (!HaveFont()) GTEST_SKIP() << "no Japanese font installed";
    // Not a neutral grey, so no blend of black text over white can match it.
    constexpr COLORREF kGrey = RGB(0x40, 0x80, 0x20);
    CCanvas canvas(40, 30, kGrey);
    canvas.dc.SetTextColor(RGB(0, 0, 0));
    canvas.dc.SetBkMode(OPAQUE);
    const HGDIOBJ hOld = canvas.dc.SelectObject(canvas.dc.CreateFont(12, "ＭＳ 明朝"));
    canvas.dc.TextOut(3, 4, kTokyo, 4);
    canvas.dc.SelectObject(hOld);
    // Two full-width characters of a 12-pixel cell: 24 x 12 at (3, 4).
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            EXPECT_EQ(canvas.At(x, y) != CRasterSurface::ToPixel(kGrey), x >= 3 && x < 27 && y >= 4 && y < 16)
                << x << "," << y;
}

TEST(RasterSurfaceText, ClippedCutAndEmptyTextIsSafe) {
    if (!HaveFont()) GTEST_SKIP() << "no Japanese font installed";
    CCanvas canvas(40, 30);
    canvas.dc.SetBkMode(OPAQUE);
    const HGDIOBJ hOld = canvas.dc.SelectObject(canvas.dc.CreateFont(48, "ＭＳ ゴシック"));
    canvas.dc.IntersectClipRect(10, 10, 20, 20);
    canvas.dc.SetTextColor(kPen);
    canvas.dc.TextOut(0, 0, kTokyo, 3); // the second character's lead byte is cut off
    canvas.dc.TextOut(INT_MAX, INT_MIN, kTokyo, 4);
    canvas.dc.TextOut(-5, -5, kTokyo, 0);
    canvas.dc.TextOut(-5, -5, nullptr, 4);
    canvas.dc.SelectObject(hOld);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            if (x < 10 || x >= 20 || y < 10 || y >= 20) {
                EXPECT_EQ(canvas.At(x, y), CRasterSurface::ToPixel(kBack)) << x << "," << y;
            }
}

TEST(RasterSurfaceText, SurfacesOnSeveralThreadsDrawTheSame) {
    if (!HaveFont()) GTEST_SKIP() << "no Japanese font installed";
    // Each thread asks for sizes and characters the others ask for too, so
    // the shared glyph cache is filled concurrently.
    auto paint = [](std::vector<std::uint32_t>& bits) {
        bits.assign(64 * 64, 0xFFFFFFFFu);
        CRasterSurface dc(bits.data(), 64, 64, 64 * 4);
        dc.SetBkMode(TRANSPARENT);
        for (int nHeight : {11, 12, 13, 14, 20, 12}) {
            const HGDIOBJ hOld =
                dc.SelectObject(dc.CreateFont(nHeight, nHeight % 2 ? "ＭＳ Ｐ明朝" : "ＭＳ 明朝"));
            dc.TextOut(2, nHeight, "\x88\xA4\x92\x6D\x8C\xA7\x87\x40 A1", 11);
            dc.SelectObject(hOld);
        }
    };
    std::vector<std::vector<std::uint32_t>> results(4);
    std::vector<std::thread> threads;
    for (auto& bits : results)
        threads.emplace_back(paint, std::ref(bits));
    for (auto& t : threads)
        t.join();
    for (const auto& bits : results)
        EXPECT_EQ(bits, results.front());
}

// What drawing a text means: each glyph of its run blended over the pixels
// in turn, from the pen at the text cell's corner, the baseline nAscent
// below it, within the clip.
void BlendGlyphByGlyph(std::vector<std::uint32_t>& bits, int nW, int nH, int x, int y, const SGlyphRun& run,
                       std::uint32_t pxText, int l, int t, int r, int b) {
    const auto blend = [](std::uint32_t dst, std::uint32_t src, unsigned a) -> std::uint32_t {
        if (a == 0) return dst;
        if (a >= 255) return src;
        std::uint32_t out = 0xFF000000u;
        for (int nShift : {16, 8, 0}) {
            const unsigned s = src >> nShift & 0xFF, d = dst >> nShift & 0xFF;
            out |= ((s * a + d * (255 - a) + 127) / 255) << nShift;
        }
        return out;
    };
    int nPen = x;
    for (const auto& pGlyph : run.glyphs) {
        const SGlyph& g = *pGlyph;
        const int gx = nPen + g.nLeft, gy = y + run.nAscent - g.nTop;
        nPen += g.nAdvance;
        for (int py = std::max({gy, t, 0}); py < std::min({gy + g.nHeight, b, nH}); ++py)
            for (int px = std::max({gx, l, 0}); px < std::min({gx + g.nWidth, r, nW}); ++px) {
                std::uint32_t& d = bits[static_cast<std::size_t>(py) * nW + px];
                d = blend(d, pxText, g.coverage[static_cast<std::size_t>(py - gy) * g.nWidth + (px - gx)]);
            }
    }
}

// Texts are drawn from images made once (one mask where no two glyphs share a
// pixel): every pixel must be what blending the glyphs one by one gives, over
// a background of many colours, cut by clips and the buffer's edges, the
// first time and again.
TEST(RasterSurfaceText, TextImagesBlendAsTheirGlyphsOneByOne) {
    if (!HaveFont()) GTEST_SKIP() << "no Japanese font installed";
    const struct {
        const char* pszFace;
        int nHeight;
        const char* pText;
        int x, y;
        int l, t, r, b; // clip
    } cases[] = {
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x73\x81\x40 ", 5, 3, 0, 0, 80, 40},
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x73", -7, -4, 0, 0, 80, 40},
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x73", 60, 30, 0, 0, 80, 40},
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x73", 5, 3, 9, 6, 20, 11},
        {"ＭＳ Ｐ明朝", 23, "jfjVAWAy\x8C\xA7", 1, 2, 0, 0, 80, 40},
        {"ＭＳ Ｐゴシック", 31, "fj//Tyj", 0, 0, 0, 13, 80, 29},
        {"ＭＳ ゴシック", 48, "\x88\xA4\x92\x6D", -10, -20, 0, 0, 80, 40},
        {"ＭＳ 明朝", 12, "   ", 5, 3, 0, 0, 80, 40},
    };
    constexpr int W = 80, H = 40;
    constexpr COLORREF kText = RGB(0x20, 0x40, 0xC0);
    int nMasks = 0, nGlyphByGlyph = 0; // both ways must have been tried
    for (const auto& c : cases) {
        const int nBytes = static_cast<int>(std::strlen(c.pText));
        std::u32string str;
        DecodeCp932(c.pText, nBytes, str);
        SGlyphRun run;
        ASSERT_TRUE(GetGlyphRun(c.pszFace, c.nHeight, str, run));
        std::vector<std::uint32_t> want(static_cast<std::size_t>(W) * H);
        // Mostly white, as maps are, with runs of other colours.
        for (std::size_t i = 0; i < want.size(); ++i) {
            const auto nHash = static_cast<std::uint32_t>(i / 3 * 2654435761u);
            want[i] = nHash >> 30 ? 0xFFFFFFFFu : 0xFF000000u | (nHash >> 4 & 0xFFFFFF);
        }
        const std::vector<std::uint32_t> back = want;
        BlendGlyphByGlyph(want, W, H, c.x, c.y, run, CRasterSurface::ToPixel(kText), c.l, c.t, c.r, c.b);
        for (int nTime = 0; nTime < 2; ++nTime) {
            std::vector<std::uint32_t> got = back;
            CRasterSurface dc(got.data(), W, H, W * 4);
            dc.SetBkMode(TRANSPARENT);
            dc.SetTextColor(kText);
            dc.IntersectClipRect(c.l, c.t, c.r, c.b);
            const HGDIOBJ hOld = dc.SelectObject(dc.CreateFont(c.nHeight, c.pszFace));
            dc.TextOut(c.x, c.y, c.pText, nBytes);
            dc.DeleteObject(dc.SelectObject(hOld));
            EXPECT_EQ(got, want) << c.pText << " at " << c.nHeight << ", time " << nTime;
        }
        // The ink box holds every glyph's bitmap.
        const auto pImage = GetTextImage(c.pszFace, c.nHeight, c.pText, nBytes);
        ASSERT_TRUE(pImage);
        nMasks += pImage->bMask;
        nGlyphByGlyph += !pImage->bMask && pImage->nInkLeft < pImage->nInkRight;
        int nPen = 0;
        for (const auto& pGlyph : pImage->run.glyphs) {
            if (pGlyph->nWidth > 0 && pGlyph->nHeight > 0) {
                EXPECT_GE(nPen + pGlyph->nLeft, pImage->nInkLeft);
                EXPECT_LE(nPen + pGlyph->nLeft + pGlyph->nWidth, pImage->nInkRight);
                EXPECT_GE(pImage->run.nAscent - pGlyph->nTop, pImage->nInkTop);
                EXPECT_LE(pImage->run.nAscent - pGlyph->nTop + pGlyph->nHeight, pImage->nInkBottom);
            }
            nPen += pGlyph->nAdvance;
        }
    }
    EXPECT_GT(nMasks, 0);
    EXPECT_GT(nGlyphByGlyph, 0);
    EXPECT_FALSE(GetTextImage("ＭＳ 明朝", 12, "", 0));
}

// A thread finds the texts it met before by comparing the few after the
// last one found: looked up in order, backwards, with some left out, and
// mixed with texts that differ in one thing only (a byte, the length, the
// height, the face, the blend's colours, a text too long to compare in
// place), each gets the image of its own key, the one a thread that never
// looked anything up gets.
TEST(RasterSurfaceText, TextImagesFoundInAnyOrderAreThoseOfTheirOwnKeys) {
    if (!HaveFont()) GTEST_SKIP() << "no Japanese font installed";
    const auto blend = [](std::uint32_t dst, std::uint32_t src, unsigned a) {
        return a ? (dst & 0xFF000000u) | ((src & 0xFFFFFFu) ^ a) : dst;
    };
    const STextBlend blue{0xFF2040C0u, 0xFFFFFFFFu, blend}, red{0xFFC02020u, 0xFFFFFFFFu, blend};
    const std::string strLong(70, 'A');
    const struct SKeyCase {
        const char* pszFace;
        int nHeight;
        std::string strText;
        const STextBlend* pBlend;
    } keys[] = {
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x73", &blue},
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x74", &blue},
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E", &blue},
        {"ＭＳ 明朝", 13, "\x93\x8C\x8B\x9E\x93\x73", &blue},
        {"ＭＳ ゴシック", 12, "\x93\x8C\x8B\x9E\x93\x73", &blue},
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x73", &red},
        {"ＭＳ 明朝", 12, "\x93\x8C\x8B\x9E\x93\x73", nullptr},
        {"ＭＳ 明朝", 12, strLong, &blue},
        {"ＭＳ 明朝", 12, strLong + "B", &blue},
        {"ＭＳ 明朝", 12, "jfjVAWAy", &blue},
    };
    constexpr int N = static_cast<int>(std::size(keys));
    const auto look = [&keys](int i) {
        const SKeyCase& k = keys[i];
        return GetTextImage(k.pszFace, k.nHeight, k.strText.data(), static_cast<int>(k.strText.size()),
                            k.pBlend);
    };
    std::vector<int> order;
    for (int i = 0; i < N; ++i)
        order.push_back(i);
    for (int i = N; i-- > 0;)
        order.push_back(i);
    for (int nRound = 0; nRound < 3; ++nRound)
        for (int i = 0; i < N; i += 1 + (i + nRound) % 3)
            order.push_back(i);
    for (int i = 0; i < 4 * N; ++i)
        order.push_back(i * 7 % N);
    std::vector<const STextImage*> got;
    for (const int i : order)
        got.push_back(look(i));
    std::vector<const STextImage*> want(N);
    std::thread([&] {
        for (int i = N; i-- > 0;)
            want[static_cast<size_t>(i)] = look(i);
    }).join();
    for (int i = 0; i < N; ++i) {
        ASSERT_TRUE(want[static_cast<size_t>(i)]) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(want[static_cast<size_t>(i)], want[static_cast<size_t>(j)]) << i << " and " << j;
    }
    for (size_t n = 0; n < order.size(); ++n)
        EXPECT_EQ(got[n], want[static_cast<size_t>(order[n])]) << "lookup " << n << " of key " << order[n];
}

// Past their size the shared text images start afresh while other threads
// keep drawing from copies of their own: every thread still draws every text
// as every other does, before, during and after.
TEST(RasterSurfaceText, TextImagesStartingAfreshDrawTheSameOnEveryThread) {
    if (!HaveFont()) GTEST_SKIP() << "no Japanese font installed";
    // Large glyphs, many texts: the images pass their limit several times.
    constexpr int kTexts = 2000;
    auto paint = [](std::vector<std::uint64_t>& hashes) {
        std::vector<std::uint32_t> bits(360 * 72);
        for (int nRound = 0; nRound < 2; ++nRound)
            for (int k = 0; k < kTexts; ++k) {
                std::fill(bits.begin(), bits.end(), 0xFFFFFFFFu);
                CRasterSurface dc(bits.data(), 360, 72, 360 * 4);
                dc.SetBkMode(TRANSPARENT);
                const HGDIOBJ hOld = dc.SelectObject(dc.CreateFont(64, "ＭＳ 明朝"));
                const std::string strText = std::to_string(1000000000LL + k * 7919LL % 900000);
                dc.TextOut(1, 2, strText.data(), static_cast<int>(strText.size()));
                dc.DeleteObject(dc.SelectObject(hOld));
                std::uint64_t nHash = 1469598103934665603ull;
                for (std::uint32_t px : bits)
                    nHash = (nHash ^ px) * 1099511628211ull;
                hashes.push_back(nHash);
            }
    };
    std::vector<std::vector<std::uint64_t>> results(3);
    std::vector<std::thread> threads;
    for (auto& hashes : results)
        threads.emplace_back(paint, std::ref(hashes));
    for (auto& t : threads)
        t.join();
    ASSERT_EQ(results.front().size(), 2u * kTexts);
    // The second round, drawn from what the first left, as the first.
    for (int k = 0; k < kTexts; ++k)
        EXPECT_EQ(results.front()[k], results.front()[kTexts + k]) << k;
    for (const auto& hashes : results)
        EXPECT_TRUE(hashes == results.front());
}

} // namespace
