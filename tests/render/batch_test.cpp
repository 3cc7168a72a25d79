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

} // namespace
