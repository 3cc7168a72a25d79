// The pixel runs one figure touches in NOT mode, merged so that every pixel
// is inverted exactly once: drawing the figure again restores the picture.
#pragma once

#include <algorithm>
#include <vector>

// Sorts the spans (any type with y, x0 and x1, x1 exclusive) by row and
// start, hands each merged run of overlapping or touching spans to fInvert,
// and empties the list.
template <typename TSpan, typename FInvert>
void InvertMergedRuns(std::vector<TSpan>& spans, FInvert fInvert) {
    if (spans.empty()) return;
    std::sort(spans.begin(), spans.end(),
              [](const TSpan& a, const TSpan& b) { return a.y != b.y ? a.y < b.y : a.x0 < b.x0; });
    TSpan run = spans.front();
    for (size_t i = 1; i < spans.size(); ++i) {
        const TSpan& s = spans[i];
        if (s.y == run.y && s.x0 <= run.x1) {
            run.x1 = std::max(run.x1, s.x1);
        } else {
            fInvert(run);
            run = s;
        }
    }
    fInvert(run);
    spans.clear();
}
