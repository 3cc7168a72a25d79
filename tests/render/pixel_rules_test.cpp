// The shared pixel rules against their definitions, worked out pixel by
// pixel in the plainest way: the round frame against the distance to its four
// edge lines and against the round pen along them, lines and fills clipped
// against the unclipped figure, 64-bit against 128-bit arithmetic.
#include "PixelRules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace {

using pixel_rules::i64;
using pixel_rules::SPoint;
using pixel_rules::SRect;
using TPixels = std::map<std::pair<i64, i64>, int>; // (x, y) -> times covered

// Covers the half-open run xa <= x < xb, so a run with xb <= xa adds no key. Pixels never covered
// stay out of the map, and comparing two maps therefore checks both which pixels are covered and
// how many times.
void AddRow(TPixels& px, i64 y, i64 xa, i64 xb) {
    for (i64 x = xa; x < xb; ++x)
        ++px[{x, y}];
}

// Right and bottom are left out, as in the runs. The counts are kept, so a pixel covered twice
// must still be covered twice after clipping; an empty or reversed rectangle matches no pixel.
TPixels Clipped(const TPixels& px, const SRect& rc) {
    TPixels out;
    for (const auto& [pt, n] : px)
        if (pt.first >= rc.nLeft && pt.first < rc.nRight && pt.second >= rc.nTop && pt.second < rc.nBottom)
            out[pt] = n;
    return out;
}

// Counts are not flattened here: a pixel handed out in two spans shows as 2 and fails against the
// plain 1s of FrameByDistance.
TPixels Frame(i64 l, i64 t, i64 r, i64 b, i64 w, const SRect& rc) {
    TPixels px;
    pixel_rules::RoundFrameSpans(l, t, r, b, w, rc, [&](i64 y, i64 xa, i64 xb) { AddRow(px, y, xa, xb); });
    return px;
}

// Pixel centres closer than w / 2 to one of the edge lines, in doubled
// coordinates where an even width's line sits on the odd half-pixels.
TPixels FrameByDistance(i64 l, i64 t, i64 r, i64 b, i64 w) {
    // An even width has no middle pixel, so its lines move half a pixel left and up, which is 1 in
    // doubled coordinates.
    const i64 s = w % 2 == 0 ? 1 : 0;
    // r and b lie just past the frame, so the last edge lines run through r - 1 and b - 1.
    const i64 x0 = 2 * l - s, x1 = 2 * (r - 1) - s, y0 = 2 * t - s, y1 = 2 * (b - 1) - s;
    // Clamping each coordinate on its own finds the nearest point only because every edge is
    // horizontal or vertical; a slanted edge would need a projection.
    auto dist2 = [](i64 px, i64 py, i64 ax, i64 ay, i64 bx, i64 by) {
        const i64 cx = std::clamp(px, std::min(ax, bx), std::max(ax, bx));
        const i64 cy = std::clamp(py, std::min(ay, by), std::max(ay, by));
        return (px - cx) * (px - cx) + (py - cy) * (py - cy);
    };
    TPixels px;
    // The pen reaches only about w / 2 past the edges, so this margin cannot cut off a pixel that
    // belongs to the frame.
    for (i64 y = t - w - 1; y <= b + w + 1; ++y)
        for (i64 x = l - w - 1; x <= r + w + 1; ++x) {
            const i64 X = 2 * x, Y = 2 * y;
            const i64 d = std::min({dist2(X, Y, x0, y0, x1, y0), dist2(X, Y, x1, y0, x1, y1),
                                    dist2(X, Y, x0, y1, x1, y1), dist2(X, Y, x0, y0, x0, y1)});
            // Doubling turns "closer than w / 2" into d < w * w, all in integers. With l = 3 and w
            // = 3, x0 is 6: beside the left edge, column 2 gives 4 < 9 and is in, column 1 gives
            // 16 and is out. With w = 2, x0 is 5 and columns 2 and 3 are in.
            if (d < w * w) px[{x, y}] = 1;
        }
    return px;
}

TEST(PixelRules, RoundFrameIsThePenAlongTheEdgeLinesEachPixelOnce) {
    // Large enough to hold the widest pen around the largest frame, so nothing is clipped in the
    // reference pictures.
    const SRect rcAll{-100, -100, 100, 100};
    for (i64 w = 2; w <= 9; ++w)
        for (i64 cx = 1; cx <= 7; ++cx)
            for (i64 cy = 1; cy <= 6; ++cy) {
                // The negative top makes the taller frames straddle y = 0, where rounding towards
                // zero would show.
                const i64 l = 3, t = -2, r = l + cx, b = t + cy;
                const TPixels frame = Frame(l, t, r, b, w, rcAll);
                EXPECT_EQ(frame, FrameByDistance(l, t, r, b, w)) << "w " << w << " size " << cx << "x" << cy;
                // The same pixels as the round pen along the four edge lines,
                // which covers the corners twice.
                TPixels pen;
                const SPoint corners[4] = {{l, t}, {r - 1, t}, {r - 1, b - 1}, {l, b - 1}};
                // A one-pixel frame has all four corners on the same point, so the path has no
                // length; a single zero-length segment stands for the pen set down once.
                if (cx == 1 && cy == 1) {
                    // The same half-pixel shift as s in FrameByDistance, here in whole-pixel
                    // units.
                    const double d = w % 2 == 0 ? -0.5 : 0.0;
                    pixel_rules::RoundSegmentSpans(l + d, t + d, l + d, t + d, w / 2.0, rcAll,
                                                   [&](i64 y, i64 xa, i64 xb) { AddRow(pen, y, xa, xb); });
                } else {
                    pixel_rules::RoundPathSpans(corners, 4, true, static_cast<int>(w), rcAll,
                                                [&](i64 y, i64 xa, i64 xb) { AddRow(pen, y, xa, xb); });
                }
                // Only the set of pixels is compared, since the pen overlaps itself where edges
                // meet.
                for (auto& [pt, n] : pen)
                    n = 1;
                EXPECT_EQ(frame, pen) << "w " << w << " size " << cx << "x" << cy;
                // Every clip draws the clipped frame.
                for (const SRect& rc :
                     {SRect{4, -3, 6, 20}, SRect{-50, 0, 50, 1}, SRect{l + 1, t + 1, r - 1, b - 1}})
                    EXPECT_EQ(Frame(l, t, r, b, w, rc), Clipped(frame, rc)) << "w " << w;
            }
}

TEST(PixelRules, ClippedLinesAndFillsDrawTheClippedFigure) {
    const SRect rcAll{-1000, -1000, 1000, 1000};
    // Among these are a single column, a single row and a rectangle of no width, which must draw
    // nothing.
    const std::vector<SRect> clips = {
        {0, 0, 7, 5}, {-3, 2, 2, 9}, {5, -4, 6, 30}, {-20, 3, 20, 4}, {2, 2, 2, 9}};
    // The last figure repeats its first point, giving an edge of zero length.
    const std::vector<std::vector<SPoint>> figures = {{{0, 0}, {9, 4}, {3, 8}},
                                                      {{-5, 7}, {11, -3}, {6, 12}, {-2, 1}},
                                                      {{1, 1}, {8, 1}, {8, 6}, {1, 6}},
                                                      {{4, -6}, {5, 14}, {-7, 3}, {13, 2}, {0, 11}},
                                                      {{2, 3}, {2, 3}, {9, 3}, {2, 10}}};
    for (const auto& fig : figures) {
        const int n = static_cast<int>(fig.size());
        // Each setting is checked against its own unclipped figure; the two are not compared with
        // each other here.
        for (bool bNarrow : {true, false}) {
            TPixels line, fill;
            // Shared by the unclipped fill and all the clipped ones after it, so anything left
            // over from one call must not change the next.
            pixel_rules::SFillScratch scratch;
            for (int i = 0; i < n; ++i) {
                const SPoint& a = fig[i];
                // The modulo joins the last point back to the first, closing the outline as the
                // fill does.
                const SPoint& b = fig[(i + 1) % n];
                pixel_rules::ThinLineRuns(
                    a.x, a.y, b.x, b.y, rcAll, bNarrow,
                    [&](i64 y, i64 xa, i64 xb) { AddRow(line, y, xa, xb); },
                    [&](i64 x, i64 ya, i64 yb) {
                        for (i64 y = ya; y < yb; ++y)
                            ++line[{x, y}];
                    });
            }
            pixel_rules::AlternateFillSpans(fig.data(), n, rcAll, scratch, bNarrow,
                                            [&](i64 y, i64 xa, i64 xb) { AddRow(fill, y, xa, xb); });
            for (const SRect& rc : clips) {
                TPixels lineClipped, fillClipped;
                for (int i = 0; i < n; ++i) {
                    const SPoint& a = fig[i];
                    const SPoint& b = fig[(i + 1) % n];
                    pixel_rules::ThinLineRuns(
                        a.x, a.y, b.x, b.y, rc, bNarrow,
                        [&](i64 y, i64 xa, i64 xb) { AddRow(lineClipped, y, xa, xb); },
                        [&](i64 x, i64 ya, i64 yb) {
                            for (i64 y = ya; y < yb; ++y)
                                ++lineClipped[{x, y}];
                        });
                }
                pixel_rules::AlternateFillSpans(
                    fig.data(), n, rc, scratch, bNarrow,
                    [&](i64 y, i64 xa, i64 xb) { AddRow(fillClipped, y, xa, xb); });
                // Counts are compared as well: where two edges share a pixel, clipping must keep
                // both visits.
                EXPECT_EQ(lineClipped, Clipped(line, rc));
                EXPECT_EQ(fillClipped, Clipped(fill, rc));
            }
            // A fill covers each pixel once.
            for (const auto& [pt, c] : fill)
                EXPECT_EQ(c, 1);
        }
    }
}

TEST(PixelRules, LineRunsFollowTheMajorAxisAndCoverEachPixelOnce) {
    // x-major lines come as row runs, y-major ones as column runs; each
    // step of the line is one pixel of one run.
    for (i64 dx = -9; dx <= 9; ++dx)
        for (i64 dy = -9; dy <= 9; ++dy) {
            // A zero-length line has no major axis and no start pixel to expect.
            if (dx == 0 && dy == 0) continue;
            // Strict, so exact diagonals count as y-major: 3,3 must arrive as column runs.
            const bool bXMajor = std::llabs(dx) > std::llabs(dy);
            // The set drops repeats while nPixels counts every visit, so equal totals mean no
            // pixel came twice.
            std::set<std::pair<i64, i64>> seen;
            i64 nPixels = 0;
            bool bWrongAxis = false;
            auto add = [&](i64 x, i64 y) {
                ++nPixels;
                seen.insert({x, y});
            };
            // The clip holds every line of up to 9 steps either way, so a short count cannot come
            // from clipping.
            pixel_rules::ThinLineRuns(
                0, 0, dx, dy, SRect{-20, -20, 20, 20}, true,
                [&](i64 y, i64 xa, i64 xb) {
                    // Set on the call itself, so even an empty run on the wrong axis fails.
                    bWrongAxis |= !bXMajor;
                    for (i64 x = xa; x < xb; ++x)
                        add(x, y);
                },
                [&](i64 x, i64 ya, i64 yb) {
                    bWrongAxis |= bXMajor;
                    for (i64 y = ya; y < yb; ++y)
                        add(x, y);
                });
            EXPECT_FALSE(bWrongAxis) << dx << "," << dy;
            // One pixel for each step along the longer axis: -9,4 gives 9, not 10, because the end
            // point is left out.
            EXPECT_EQ(nPixels, std::max(std::llabs(dx), std::llabs(dy))) << dx << "," << dy;
            EXPECT_EQ(static_cast<i64>(seen.size()), nPixels) << dx << "," << dy;
            // Start drawn and end left out, whichever way the line runs, lets connected lines
            // share a corner without drawing it twice.
            EXPECT_TRUE(seen.count({0, 0})) << dx << "," << dy;
            EXPECT_FALSE(seen.count({dx, dy})) << dx << "," << dy;
        }
}

} // namespace
