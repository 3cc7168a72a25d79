// Batches draw what their parts drawn one call at a time draw, on the raster
// backend and through the trace. Lines: copy and NOT modes, one-pixel and
// wide pens, parts crossing the clip, the current position after. Rows of
// cells: blocks and other styles, cells in and out of order, clipped, off
// the surface, zero and one pixel wide, edges near the int limits, style
// arrays changing between rows, the selection after. Quadrilaterals: the 3D
// view's cells and any others, tall, crossed, across the clip, with and
// without styles, the selection after.
#include "RasterSurface.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::vector<POINT> kPoints = {{1, 1},  {9, 4},  {3, 12}, {-4, 6}, {14, 14}, {7, 2},
                                    {7, 11}, {0, 15}, {15, 0}, {5, 5},  {5, 5},   {12, 8}};
const std::vector<int> kCounts = {3, 2, 4, 1, 2}; // 12 points; a part of one point draws nothing

template <typename TSurface> void Prepare(TSurface& dc, int nRop, int nWidth) {
    dc.SetROP2(nRop);
    dc.SelectObject(dc.CreatePen(PS_SOLID, nWidth, RGB(200, 10, 10)));
    dc.IntersectClipRect(0, 0, 13, 16);
}

TEST(Batches, DrawWhatTheirPartsDrawOneAtATime) {
    for (int nRop : {R2_COPYPEN, R2_NOT})
        for (int nWidth : {0, 3}) {
            std::vector<std::uint32_t> one(16 * 16, 0xFF336699u), batch(one);
            CRasterSurface dcOne(one.data(), 16, 16, 64), dcBatch(batch.data(), 16, 16, 64);
            Prepare(dcOne, nRop, nWidth);
            Prepare(dcBatch, nRop, nWidth);
            CTraceSurface trOne, trBatch;
            Prepare(trOne, nRop, nWidth);
            Prepare(trBatch, nRop, nWidth);
            const POINT* p = kPoints.data();
            for (int n : kCounts) {
                dcOne.Polyline(p, n);
                trOne.Polyline(p, n);
                p += n;
            }
            dcBatch.PolyPolyline(kPoints.data(), kCounts.data(), static_cast<int>(kCounts.size()));
            trBatch.PolyPolyline(kPoints.data(), kCounts.data(), static_cast<int>(kCounts.size()));
            for (size_t i = 0; i + 1 < kPoints.size(); i += 2) {
                dcOne.MoveTo(kPoints[i].x, kPoints[i].y);
                dcOne.LineTo(kPoints[i + 1].x, kPoints[i + 1].y);
                trOne.MoveTo(kPoints[i].x, kPoints[i].y);
                trOne.LineTo(kPoints[i + 1].x, kPoints[i + 1].y);
            }
            dcBatch.LineSegments(kPoints.data(), static_cast<int>(kPoints.size() / 2));
            trBatch.LineSegments(kPoints.data(), static_cast<int>(kPoints.size() / 2));
            EXPECT_EQ(one, batch) << "rop " << nRop << " width " << nWidth;
            EXPECT_EQ(trOne.GetTrace(), trBatch.GetTrace());
            EXPECT_EQ(dcBatch.GetCurrentPosition().x, 12);
            EXPECT_EQ(dcBatch.GetCurrentPosition().y, 8);
        }
}

// Eight styles: four blocks (a one-pixel pen and a solid brush of one
// colour, widths 0 and 1), then a wide pen, a pen and a brush of two
// colours, a hollow brush, and a pen's handle where the brush should be.
struct SStyles {
    std::vector<HGDIOBJ> pens, brushes;
};
SStyles MakeStyles(CSurface& dc) {
    SStyles st;
    const COLORREF cr[4] = {RGB(200, 0, 0), RGB(0, 180, 0), RGB(0, 0, 160), RGB(220, 220, 0)};
    for (int i = 0; i < 4; ++i) {
        st.pens.push_back(dc.CreatePen(PS_SOLID, i & 1, cr[i]));
        st.brushes.push_back(dc.CreateSolidBrush(cr[i]));
    }
    st.pens.push_back(dc.CreatePen(PS_SOLID, 3, cr[0]));
    st.brushes.push_back(dc.CreateSolidBrush(cr[0]));
    st.pens.push_back(dc.CreatePen(PS_SOLID, 0, cr[1]));
    st.brushes.push_back(dc.CreateSolidBrush(cr[2]));
    st.pens.push_back(dc.CreatePen(PS_SOLID, 0, cr[3]));
    st.brushes.push_back(dc.GetStockObject(NULL_BRUSH));
    st.pens.push_back(dc.CreatePen(PS_SOLID, 0, cr[2]));
    st.brushes.push_back(st.pens[1]);
    return st;
}

struct SCellRow {
    int nTop, nBottom;
    std::vector<int> left, right;
    std::vector<std::uint8_t> styles;
    // The row's style k is the style (k + nRotate) mod 8 of MakeStyles: the
    // same style numbers with other pens and brushes than the rows before.
    int nRotate;
};

// The state a paint may leave: raster mode, clip, origin; rows limited on
// the raster surfaces.
struct SRowSetup {
    bool bNot, bClip;
    int cl, ct, cr, cb;
    POINT org;
    int nLimitTop, nLimitBottom; // no limit when equal
};

void Prepare(CSurface& dc, const SRowSetup& setup) {
    if (setup.bNot) dc.SetROP2(R2_NOT);
    if (setup.bClip) dc.IntersectClipRect(setup.cl, setup.ct, setup.cr, setup.cb);
    dc.SetViewportOrg(setup.org.x, setup.org.y);
}

void DrawRows(CSurface& dc, const SStyles& st, const std::vector<SCellRow>& rows, bool bBatch) {
    for (const SCellRow& row : rows) {
        const int n = static_cast<int>(row.left.size());
        SStyles rotated = st;
        std::rotate(rotated.pens.begin(), rotated.pens.begin() + row.nRotate, rotated.pens.end());
        std::rotate(rotated.brushes.begin(), rotated.brushes.begin() + row.nRotate, rotated.brushes.end());
        if (bBatch) {
            dc.RectangleRow(row.nTop, row.nBottom, row.left.data(), row.right.data(), row.styles.data(), n,
                            rotated.pens.data(), rotated.brushes.data());
            continue;
        }
        // Selecting what is selected already changes nothing.
        for (int i = 0; i < n; ++i) {
            dc.SelectObject(rotated.brushes[row.styles[i]]);
            dc.SelectObject(rotated.pens[row.styles[i]]);
            dc.Rectangle(row.left[i], row.nTop, row.right[i], row.nBottom);
        }
    }
}

TEST(Batches, RowsOfCellsDrawWhatTheirRectanglesDrawOneAtATime) {
    std::uint32_t nSeed = 2718;
    auto next = [&](int nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
    };
    constexpr int kW = 40, kH = 24;
    int nDrawn = 0;
    for (int nTrial = 0; nTrial < 3000; ++nTrial) {
        SRowSetup setup{};
        setup.bNot = next(6) == 0;
        setup.bClip = next(2) == 0;
        setup.cl = next(kW), setup.ct = next(kH), setup.cr = next(kW + 1), setup.cb = next(kH + 1);
        setup.org = {next(9) - 4, next(9) - 4};
        // Now and then an origin near the most negative int, with the cells
        // as far the other way: their edges near the largest int, the clip's
        // in their coordinates beyond it.
        const bool bFar = next(8) == 0;
        if (bFar) setup.org.x += std::numeric_limits<int>::min() + 8;
        if (next(4) == 0) setup.nLimitTop = next(kH), setup.nLimitBottom = setup.nLimitTop + next(kH);
        // Mostly blocks only, the colour map's case; else any style.
        const int nStyles = next(3) ? 4 : 8;
        std::vector<SCellRow> rows(static_cast<size_t>(1 + next(3)));
        for (SCellRow& row : rows) {
            // Either order of the edges, as the colour map passes its rows
            // (top below bottom); some rows empty or off the surface.
            row.nTop = next(kH + 12) - 6;
            row.nBottom = next(3) == 0 ? row.nTop : next(kH + 12) - 6;
            const int nCells = next(14);
            row.nRotate = next(3) == 0 ? next(8) : 0;
            const bool bColourMap = next(2) == 0;
            int x = next(12) - 8;
            for (int i = 0; i < nCells; ++i) {
                int l = 0, r = 0;
                if (bColourMap) {
                    // West to east, each a pixel over its neighbour, now
                    // and then a gap where a cell is left out; widths 0 to 11.
                    l = x + (next(5) == 0 ? next(4) : 0);
                    r = l + std::vector<int>{0, 1, 2, 3, 3, 4, 5, 9, 11}[next(9)];
                    x = r - 1;
                } else {
                    l = next(kW + 16) - 8;
                    r = next(3) == 0 ? l + next(3) : next(kW + 16) - 8;
                }
                const auto far = [&](int v) {
                    const long long d = bFar ? static_cast<long long>(v) - setup.org.x : v;
                    return static_cast<int>(std::min<long long>(d, std::numeric_limits<int>::max()));
                };
                row.left.push_back(far(l));
                row.right.push_back(far(r));
                row.styles.push_back(static_cast<std::uint8_t>(next(nStyles)));
            }
        }
        std::vector<std::uint32_t> one(static_cast<size_t>(kW) * kH, 0xFF336699u);
        std::vector<std::uint32_t> batch(one), general(one);
        CRasterSurface dcOne(one.data(), kW, kH, kW * 4), dcBatch(batch.data(), kW, kH, kW * 4),
            dcGeneral(general.data(), kW, kH, kW * 4);
        dcGeneral.EnableShortcuts(false);
        CTraceSurface trOne, trBatch;
        for (CRasterSurface* p : {&dcOne, &dcBatch, &dcGeneral})
            if (setup.nLimitBottom > setup.nLimitTop) p->LimitRows(setup.nLimitTop, setup.nLimitBottom);
        const std::vector<CSurface*> surfaces = {&dcOne, &dcBatch, &dcGeneral, &trOne, &trBatch};
        for (CSurface* p : surfaces) {
            Prepare(*p, setup);
            const SStyles st = MakeStyles(*p);
            DrawRows(*p, st, rows, p != &dcOne && p != &trOne);
        }
        const std::string strWhat = "trial " + std::to_string(nTrial);
        ASSERT_EQ(one, batch) << strWhat;
        ASSERT_EQ(one, general) << strWhat;
        ASSERT_EQ(trOne.GetTrace(), trBatch.GetTrace()) << strWhat;
        nDrawn += one != std::vector<std::uint32_t>(one.size(), 0xFF336699u);
        // A figure with the pen and brush the rows left selected.
        for (CSurface* p : surfaces)
            p->Rectangle(2, 3, 9, 8);
        ASSERT_EQ(one, batch) << strWhat << " after";
        ASSERT_EQ(trOne.GetTrace(), trBatch.GetTrace()) << strWhat << " after";
    }
    // Most trials must have drawn something for the comparison to mean much.
    EXPECT_GT(nDrawn, 1200) << nDrawn;
}

// Polylines as the line levels pass them: walks of one- and two-pixel steps
// with some longer ones (long rows among them), repeated points, parts of
// one point, wandering in and out of the clip and the rows of a band, near
// the int limits now and then. A batch draws the pixels of the general
// clipping code drawing each part with Polyline, and the calls of the parts
// one at a time; neither moves the current position. Copy and NOT modes,
// one-pixel and wide pens.
TEST(Batches, WalkingPolylinesDrawTheGeneralPixels) {
    std::uint32_t nSeed = 1414;
    auto next = [&](int nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
    };
    constexpr int kW = 48, kH = 32;
    int nDrawn = 0;
    for (int nTrial = 0; nTrial < 2000; ++nTrial) {
        SRowSetup setup{};
        setup.bNot = next(6) == 0;
        setup.bClip = next(3) != 0;
        setup.cl = next(kW), setup.ct = next(kH), setup.cr = next(kW + 1), setup.cb = next(kH + 1);
        setup.org = {next(9) - 4, next(9) - 4};
        const bool bFar = next(10) == 0;
        if (bFar) setup.org.y += std::numeric_limits<int>::min() + 8;
        if (next(3) == 0) setup.nLimitTop = next(kH), setup.nLimitBottom = setup.nLimitTop + next(kH);
        const int nWidth = std::vector<int>{0, 0, 0, 1, 2, 3}[next(6)];
        std::vector<POINT> points;
        std::vector<int> counts;
        for (int nParts = 1 + next(6), k = 0; k < nParts; ++k) {
            const int n = next(8) == 0 ? next(2) : 2 + next(40);
            long long x = next(kW + 8) - 4, y = next(kH + 8) - 4;
            for (int i = 0; i < n; ++i) {
                if (i > 0) {
                    const int nKind = next(12);
                    if (nKind < 7) {
                        x += next(5) - 2, y += next(5) - 2; // steps, repeats among them
                    } else if (nKind < 9) {
                        x += next(31) - 15; // a row, short or long
                    } else if (nKind < 10) {
                        y += next(31) - 15;
                    } else {
                        x += next(41) - 20, y += next(41) - 20;
                    }
                }
                const long long v = bFar ? y - setup.org.y : y;
                points.push_back({static_cast<int>(x),
                                  static_cast<int>(std::min<long long>(v, std::numeric_limits<int>::max()))});
            }
            counts.push_back(n);
        }
        std::vector<std::uint32_t> batch(static_cast<size_t>(kW) * kH, 0xFF336699u), general(batch);
        CRasterSurface dcBatch(batch.data(), kW, kH, kW * 4), dcGeneral(general.data(), kW, kH, kW * 4);
        dcGeneral.EnableShortcuts(false);
        CTraceSurface trOne, trBatch;
        for (CRasterSurface* p : {&dcBatch, &dcGeneral})
            if (setup.nLimitBottom > setup.nLimitTop) p->LimitRows(setup.nLimitTop, setup.nLimitBottom);
        const POINT ptStart = {next(20), next(20)};
        for (CSurface* p : std::initializer_list<CSurface*>{&dcBatch, &dcGeneral, &trOne, &trBatch}) {
            Prepare(*p, setup);
            p->SelectObject(p->CreatePen(PS_SOLID, nWidth, RGB(200, 10, 10)));
            p->MoveTo(ptStart.x, ptStart.y);
            if (p == &dcBatch || p == &trBatch) {
                p->PolyPolyline(points.data(), counts.data(), static_cast<int>(counts.size()));
                continue;
            }
            const POINT* pPart = points.data();
            for (int n : counts) {
                p->Polyline(pPart, n);
                pPart += n;
            }
        }
        const std::string strWhat = "trial " + std::to_string(nTrial);
        ASSERT_EQ(general, batch) << strWhat;
        ASSERT_EQ(trOne.GetTrace(), trBatch.GetTrace()) << strWhat;
        for (const CSurface* p : std::initializer_list<const CSurface*>{&dcBatch, &dcGeneral}) {
            ASSERT_EQ(p->GetCurrentPosition().x, ptStart.x) << strWhat;
            ASSERT_EQ(p->GetCurrentPosition().y, ptStart.y) << strWhat;
        }
        nDrawn += batch != std::vector<std::uint32_t>(batch.size(), 0xFF336699u);
    }
    // Most trials must have drawn something for the comparison to mean much.
    EXPECT_GT(nDrawn, 1000) << nDrawn;
}

// Every short line, in every direction and a little beyond the lengths the
// raster backend looks up, partly outside the clip too: one batch draws the
// pixels of the general clipping code drawing the lines one at a time.
TEST(Batches, ShortLinesInEveryDirectionDrawTheGeneralPixels) {
    constexpr int W = 40;
    for (const POINT start : {POINT{20, 20}, POINT{3, 36}}) {
        std::vector<POINT> points;
        std::vector<int> counts;
        for (int dy = -9; dy <= 9; ++dy)
            for (int dx = -9; dx <= 9; ++dx) {
                points.push_back(start);
                points.push_back({start.x + dx, start.y + dy});
                counts.push_back(2);
            }
        for (int nColours : {1, 2}) {
            std::vector<std::uint32_t> general(W * W, 0xFF000000u), batch(general), pens(general);
            CRasterSurface dcGeneral(general.data(), W, W, W * 4), dcBatch(batch.data(), W, W, W * 4),
                dcPens(pens.data(), W, W, W * 4);
            dcGeneral.EnableShortcuts(false);
            const COLORREF crs[2] = {RGB(250, 0, 0), RGB(0, 0, 250)};
            HGDIOBJ hPens[3][2];
            CRasterSurface* surfaces[3] = {&dcGeneral, &dcBatch, &dcPens};
            for (int d = 0; d < 3; ++d) {
                for (int c = 0; c < 2; ++c)
                    hPens[d][c] = surfaces[d]->CreatePen(PS_SOLID, 0, crs[c]);
                surfaces[d]->SelectObject(hPens[d][0]);
                surfaces[d]->IntersectClipRect(1, 2, 38, 37);
            }
            std::vector<HGDIOBJ> segmentPens;
            for (size_t i = 0; i < counts.size(); ++i) {
                const int c = nColours == 1 ? 0 : static_cast<int>(i * 7 / 5 % 2);
                segmentPens.push_back(hPens[2][c]);
                dcGeneral.SelectObject(hPens[0][c]);
                dcGeneral.MoveTo(points[2 * i].x, points[2 * i].y);
                dcGeneral.LineTo(points[2 * i + 1].x, points[2 * i + 1].y);
            }
            // One polyline per line, in the one colour.
            if (nColours == 1)
                dcBatch.PolyPolyline(points.data(), counts.data(), static_cast<int>(counts.size()));
            dcPens.LineSegmentsWithPens(points.data(), segmentPens.data(), static_cast<int>(counts.size()));
            EXPECT_EQ(general, pens) << "start " << start.x << "," << start.y << " colours " << nColours;
            if (nColours == 1) {
                EXPECT_EQ(general, batch) << "start " << start.x << "," << start.y;
            }
        }
    }
}

// Segments with their own pens make the calls and pixels of selecting each
// pen when it changes and drawing one segment at a time: raster and trace,
// copy and NOT modes, one-pixel and wide pens; the last pen stays selected.
TEST(Batches, SegmentsWithTheirPensDrawAsSelectingEachPen) {
    for (int nRop : {R2_COPYPEN, R2_NOT})
        for (int nWidth : {0, 3}) {
            std::vector<std::uint32_t> one(16 * 16, 0xFF336699u), batch(one);
            CRasterSurface dcOne(one.data(), 16, 16, 64), dcBatch(batch.data(), 16, 16, 64);
            CTraceSurface trOne, trBatch;
            CSurface* surfaces[4] = {&dcOne, &dcBatch, &trOne, &trBatch};
            HGDIOBJ hPens[4][2];
            for (int d = 0; d < 4; ++d) {
                Prepare(*surfaces[d], nRop, 0);
                hPens[d][0] = surfaces[d]->CreatePen(PS_SOLID, nWidth, RGB(0, 0, 0));
                hPens[d][1] = surfaces[d]->CreatePen(PS_SOLID, 0, RGB(255, 255, 255));
            }
            const int which[6] = {0, 0, 1, 0, 1, 1};
            for (int d : {0, 2})
                for (int i = 0; i < 6; ++i) {
                    surfaces[d]->SelectObject(hPens[d][which[i]]);
                    surfaces[d]->MoveTo(kPoints[2 * i].x, kPoints[2 * i].y);
                    surfaces[d]->LineTo(kPoints[2 * i + 1].x, kPoints[2 * i + 1].y);
                }
            for (int d : {1, 3}) {
                std::vector<HGDIOBJ> pens;
                for (int w : which)
                    pens.push_back(hPens[d][w]);
                surfaces[d]->LineSegmentsWithPens(kPoints.data(), pens.data(), 6);
            }
            EXPECT_EQ(one, batch) << "rop " << nRop << " width " << nWidth;
            EXPECT_EQ(trOne.GetTrace(), trBatch.GetTrace());
            EXPECT_EQ(dcBatch.GetCurrentPosition().x, 12);
            EXPECT_EQ(dcBatch.GetCurrentPosition().y, 8);
            // The last segment's pen is the one selected, and draws as such.
            EXPECT_EQ(dcBatch.SelectObject(hPens[1][1]), hPens[1][1]);
            dcOne.LineTo(0, 0);
            dcBatch.LineTo(0, 0);
            EXPECT_EQ(one, batch) << "rop " << nRop << " width " << nWidth;
        }
}

TEST(Batches, RowsOfCellsForgetStylesWhoseObjectsAreGone) {
    // What the raster backend learns of a style lasts from row to row; it
    // must follow a palette changed in place and handles that come back as
    // other objects after a delete.
    constexpr int kW = 24, kH = 6;
    std::vector<std::uint32_t> one(static_cast<size_t>(kW) * kH, 0xFF336699u), batch(one);
    CRasterSurface dcOne(one.data(), kW, kH, kW * 4), dcBatch(batch.data(), kW, kH, kW * 4);
    const SCellRow row{4, 1, {0, 3, 6, 9, 12, 15}, {4, 7, 10, 13, 16, 19}, {0, 1, 2, 3, 1, 0}, 0};
    for (CRasterSurface* p : {&dcOne, &dcBatch}) {
        SStyles st = MakeStyles(*p);
        DrawRows(*p, st, {row}, p == &dcBatch);
        // The palette changed in place: styles 0 and 1 swap their objects.
        std::swap(st.pens[0], st.pens[1]);
        std::swap(st.brushes[0], st.brushes[1]);
        DrawRows(*p, st, {SCellRow{row.nTop + 1, row.nBottom + 1, row.left, row.right, row.styles, 0}},
                 p == &dcBatch);
        // Style 0's pen and brush deleted and made again in another colour:
        // the same handles now name other objects.
        p->SelectObject(p->GetStockObject(NULL_BRUSH));
        p->SelectObject(st.pens[7]);
        const HGDIOBJ hPen = st.pens[0], hBrush = st.brushes[0];
        ASSERT_TRUE(p->DeleteObject(hBrush));
        ASSERT_TRUE(p->DeleteObject(hPen));
        st.pens[0] = p->CreatePen(PS_SOLID, 0, RGB(10, 99, 200));
        st.brushes[0] = p->CreateSolidBrush(RGB(10, 99, 200));
        ASSERT_EQ(st.pens[0], hPen);
        ASSERT_EQ(st.brushes[0], hBrush);
        DrawRows(*p, st, {SCellRow{row.nTop + 2, row.nBottom + 2, row.left, row.right, row.styles, 0}},
                 p == &dcBatch);
    }
    EXPECT_EQ(one, batch);
}

TEST(Batches, RampsOfObjectsAreTheObjectsMadeAndDeletedOneByOne) {
    // Each surface first makes and deletes some objects, a font among them,
    // so that the ramp takes handles that came back as well as new ones; or
    // the ramp comes on a new surface, all of it on new handles.
    const COLORREF crRamp[5] = {RGB(1, 2, 3), RGB(250, 0, 0), RGB(0, 250, 0), RGB(9, 9, 250),
                                RGB(77, 66, 55)};
    constexpr int kW = 24, kH = 4;
    for (bool bFresh : {false, true}) {
        std::vector<std::uint32_t> one(static_cast<size_t>(kW) * kH, 0xFF336699u), ramp(one);
        CRasterSurface dcOne(one.data(), kW, kH, kW * 4), dcRamp(ramp.data(), kW, kH, kW * 4);
        CTraceSurface trOne, trRamp;
        std::vector<HGDIOBJ> handles[4];
        int nSurface = 0;
        for (CSurface* p : {static_cast<CSurface*>(&dcOne), static_cast<CSurface*>(&dcRamp),
                            static_cast<CSurface*>(&trOne), static_cast<CSurface*>(&trRamp)}) {
            const bool bRamp = p == &dcRamp || p == &trRamp;
            HGDIOBJ hEarly[3] = {0, 0, 0};
            if (!bFresh) {
                hEarly[0] = p->CreatePen(PS_SOLID, 2, RGB(5, 5, 5));
                hEarly[1] = p->CreateFont(12, "Gothic");
                hEarly[2] = p->CreateSolidBrush(RGB(6, 6, 6));
            }
            const HGDIOBJ hKept = p->CreateFont(20, "Mincho");
            if (bFresh) {
            } else if (bRamp) {
                p->DeleteObjects(hEarly, 3);
            } else {
                for (HGDIOBJ h : hEarly)
                    p->DeleteObject(h);
            }
            HGDIOBJ hPens[5], hBrushes[5];
            if (bRamp) {
                p->CreateRamp(crRamp, 5, 0, hPens, hBrushes);
            } else {
                for (int i = 0; i < 5; ++i) {
                    hPens[i] = p->CreatePen(PS_SOLID, 0, crRamp[i]);
                    hBrushes[i] = p->CreateSolidBrush(crRamp[i]);
                }
            }
            handles[nSurface].assign(hPens, hPens + 5);
            handles[nSurface].insert(handles[nSurface].end(), hBrushes, hBrushes + 5);
            const int left[5] = {0, 4, 8, 12, 16}, right[5] = {4, 8, 12, 16, 24};
            const std::uint8_t styles[5] = {4, 0, 3, 1, 2};
            p->RectangleRow(0, kH, left, right, styles, 5, hPens, hBrushes);
            // A font made after the ramp and the one kept still have their faces.
            const HGDIOBJ hFont = p->CreateFont(14, "Gothic");
            p->SelectObject(hFont);
            p->TextOut(1, 1, "A", 1);
            p->SelectObject(hKept);
            p->TextOut(2, 2, "B", 1);
            p->SelectObject(p->GetStockObject(NULL_BRUSH));
            // Deleting: the selected pen, a stock object and a dead handle fail
            // as they do one by one, the others go.
            const HGDIOBJ hSelected = hPens[2];
            p->SelectObject(hSelected);
            const HGDIOBJ hDelete[8] = {hPens[0],    hBrushes[0], hSelected,   p->GetStockObject(NULL_BRUSH),
                                        hBrushes[1], hPens[1],    hBrushes[1], hFont};
            if (bRamp) {
                p->DeleteObjects(hDelete, 8);
            } else {
                for (HGDIOBJ h : hDelete)
                    p->DeleteObject(h);
            }
            std::string strWhy;
            EXPECT_FALSE(p->CheckBalanced(&strWhy));
            EXPECT_NE(strWhy.find("3 bad DeleteObject call(s)"), std::string::npos) << strWhy;
            EXPECT_NE(strWhy.find("7 object(s) not deleted"), std::string::npos) << strWhy;
            // What the deletes gave back comes back in the same order.
            EXPECT_EQ(p->CreatePen(PS_SOLID, 0, 0), hFont);
            EXPECT_EQ(p->CreatePen(PS_SOLID, 0, 0), hPens[1]);
            ++nSurface;
        }
        // The same handles as one call at a time: those deleted last first.
        if (!bFresh) {
            EXPECT_EQ(handles[0], handles[1]);
            EXPECT_EQ(handles[2], handles[3]);
        }
        EXPECT_EQ(one, ramp) << bFresh;
        EXPECT_EQ(trOne.GetTrace(), trRamp.GetTrace()) << bFresh;
    }
    // A ramp on a new surface, deleted brushes first, hands back the end of
    // the table; deleted pens first, its pens come back first.
    for (bool bBrushesFirst : {true, false}) {
        CTraceSurface dc;
        HGDIOBJ hPens[3], hBrushes[3];
        dc.CreateRamp(crRamp, 3, 0, hPens, hBrushes);
        dc.DeleteObjects(bBrushesFirst ? hBrushes : hPens, 3);
        dc.DeleteObjects(bBrushesFirst ? hPens : hBrushes, 3);
        std::string strWhy;
        EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
        EXPECT_EQ(dc.CreatePen(PS_SOLID, 0, 0), bBrushesFirst ? hPens[0] : hPens[2]);
    }
}

// Quadrilaterals of a batch, four points each, and their styles (none: the
// selected pen and brush).
struct SQuads {
    std::vector<POINT> points;
    std::vector<std::uint8_t> styles;
    bool bStyles;
};

void DrawQuads(CSurface& dc, const SStyles& st, const SQuads& quads, bool bBatch) {
    const int n = static_cast<int>(quads.points.size() / 4);
    const std::uint8_t* pStyles = quads.bStyles ? quads.styles.data() : nullptr;
    if (bBatch) {
        dc.PolygonQuads(quads.points.data(), n, pStyles, st.pens.data(), st.brushes.data());
        return;
    }
    int nSelected = -1;
    for (int i = 0; i < n; ++i) {
        if (pStyles && pStyles[i] != nSelected) {
            nSelected = pStyles[i];
            dc.SelectObject(st.pens[static_cast<size_t>(nSelected)]);
            dc.SelectObject(st.brushes[static_cast<size_t>(nSelected)]);
        }
        dc.Polygon(quads.points.data() + 4 * i, 4);
    }
}

TEST(Batches, QuadrilateralsDrawWhatTheirPolygonsDrawOneAtATime) {
    std::uint32_t nSeed = 1414;
    auto next = [&](int nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
    };
    // Taller than the rows the raster backend draws without clipping.
    constexpr int kW = 40, kH = 90;
    int nDrawn = 0;
    for (int nTrial = 0; nTrial < 2000; ++nTrial) {
        SRowSetup setup{};
        setup.bNot = next(6) == 0;
        setup.bClip = next(3) == 0;
        setup.cl = next(kW), setup.ct = next(kH), setup.cr = next(kW + 1), setup.cb = next(kH + 1);
        setup.org = {next(9) - 4, next(9) - 4};
        if (next(4) == 0) setup.nLimitTop = next(kH), setup.nLimitBottom = setup.nLimitTop + next(kH);
        // Mostly one-pixel pens and solid brushes, the 3D view's case; else
        // any style, a wide pen, a hollow brush and a pen for a brush among them.
        const int nStyles = next(3) ? 4 : 8;
        // Two batches; the selection the first leaves is the second's start.
        std::vector<SQuads> batches(2);
        for (SQuads& quads : batches) {
            quads.bStyles = next(4) != 0;
            const int nQuads = next(24);
            for (int i = 0; i < nQuads; ++i) {
                const int nKind = next(4);
                const int x = next(kW + 8) - 4, y = next(kH + 8) - 4;
                if (nKind == 0) {
                    // A cell of the 3D view: north-west, north-east,
                    // south-east, south-west, a few pixels each way.
                    const int w = next(5), h = next(5);
                    quads.points.push_back({x, y});
                    quads.points.push_back({x + w, y + next(5) - 2});
                    quads.points.push_back({x + w + next(3) - 1, y + h});
                    quads.points.push_back({x + next(3) - 1, y + h + next(3) - 1});
                } else if (nKind == 1) {
                    // Small, any order: crossed, flat, a point.
                    for (int k = 0; k < 4; ++k)
                        quads.points.push_back({x + next(9) - 4, y + next(9) - 4});
                } else if (nKind == 2) {
                    // Tall: more rows than the unclipped loop takes, or about as many.
                    const int h = 60 + next(10);
                    quads.points.push_back({x, y - h / 2});
                    quads.points.push_back({x + next(7) - 3, y});
                    quads.points.push_back({x + next(7) - 3, y + h - h / 2});
                    quads.points.push_back({x - next(5), y});
                } else {
                    for (int k = 0; k < 4; ++k)
                        quads.points.push_back({next(kW + 20) - 10, next(kH + 20) - 10});
                }
                quads.styles.push_back(static_cast<std::uint8_t>(next(nStyles)));
            }
        }
        const int nStartPen = next(nStyles);
        std::vector<std::uint32_t> one(static_cast<size_t>(kW) * kH, 0xFF336699u);
        std::vector<std::uint32_t> batch(one), general(one);
        CRasterSurface dcOne(one.data(), kW, kH, kW * 4), dcBatch(batch.data(), kW, kH, kW * 4),
            dcGeneral(general.data(), kW, kH, kW * 4);
        dcGeneral.EnableShortcuts(false);
        CTraceSurface trOne, trBatch;
        for (CRasterSurface* p : {&dcOne, &dcBatch, &dcGeneral})
            if (setup.nLimitBottom > setup.nLimitTop) p->LimitRows(setup.nLimitTop, setup.nLimitBottom);
        const std::vector<CSurface*> surfaces = {&dcOne, &dcBatch, &dcGeneral, &trOne, &trBatch};
        for (CSurface* p : surfaces) {
            Prepare(*p, setup);
            SStyles st = MakeStyles(*p);
            p->SelectObject(st.pens[static_cast<size_t>(nStartPen)]);
            const bool bBatch = p != &dcOne && p != &trOne;
            DrawQuads(*p, st, batches[0], bBatch);
            // The palette changed in place between the batches: what the
            // backend learnt of a style must follow.
            std::swap(st.pens[0], st.pens[1]);
            std::swap(st.brushes[0], st.brushes[1]);
            DrawQuads(*p, st, batches[1], bBatch);
        }
        const std::string strWhat = "trial " + std::to_string(nTrial);
        ASSERT_EQ(one, batch) << strWhat;
        ASSERT_EQ(one, general) << strWhat;
        ASSERT_EQ(trOne.GetTrace(), trBatch.GetTrace()) << strWhat;
        nDrawn += one != std::vector<std::uint32_t>(one.size(), 0xFF336699u);
        // A figure with the pen and brush the batches left selected.
        for (CSurface* p : surfaces)
            p->Polygon(batches[0].points.empty() ? kPoints.data() : batches[0].points.data(), 4);
        ASSERT_EQ(one, batch) << strWhat << " after";
        ASSERT_EQ(trOne.GetTrace(), trBatch.GetTrace()) << strWhat << " after";
    }
    EXPECT_GT(nDrawn, 1500) << nDrawn;
}

} // namespace
