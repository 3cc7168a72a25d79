// Batches of lines draw what their parts drawn one call at a time draw, on
// the raster backend and through the trace: copy and NOT modes, one-pixel
// and wide pens, parts crossing the clip, the current position after.
#include "RasterSurface.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace
