// The label rooms of vector mosaics (SLabelRoom): made once per scale and
// text height, kept with the mosaic.
#include "VectorDraw.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace VectorSheet {

namespace {

// The difference of two labels' device positions lies within two pixels of
// the difference of their scaled map positions (each is cut toward zero,
// and the rounding of the products is far below a pixel): each box is
// widened by as much, so boxes that may meet in a view overlap here.
constexpr double ROOM_SLACK = 2.0;
// The rooms kept per mosaic: a zoom that goes back and forth, the printed
// page's text height beside the window's.
constexpr size_t MAX_ROOMS = 4;

std::shared_ptr<const SLabelRoom> MakeLabelRoom(const CMosaic& mosaic, double dScale, int nTextHeight) {
    auto pRoom = std::make_shared<SLabelRoom>();
    SLabelRoom& room = *pRoom;
    room.dScale = dScale;
    room.nTextHeight = nTextHeight;
    // Each label's ink box at its scaled map position, widened by the slack
    // (y grows downward, as on the device).
    struct SBox {
        double l, t, r, b;
    };
    std::vector<SBox> boxes;
    bool bAnyLevel = false;
    for (const SMosaicPart& part : mosaic.m_parts) {
        room.partFirst.push_back(static_cast<int>(room.labels.size()));
        const SLineLevel* pLevel = LineLevelFor(&part, dScale);
        if (!pLevel) continue;
        bAnyLevel = true;
        for (size_t k = 0; k < pLevel->labels.size(); ++k) {
            const SLineLevel::SLabel& label = pLevel->labels[k];
            const STextImage* pImage = GetTextImage(LABEL_FACE, nTextHeight, label.pText, label.nBytes);
            if (!pImage || pImage->nInkLeft >= pImage->nInkRight) continue;
            room.labels.push_back({static_cast<int>(k), pImage->nInkLeft, pImage->nInkTop, pImage->nInkRight,
                                   pImage->nInkBottom});
            const double x = static_cast<double>(static_cast<long long>(label.pt.x) + part.nOffsetX) * dScale;
            const double y =
                -static_cast<double>(static_cast<long long>(label.pt.y) + part.nOffsetY) * dScale;
            boxes.push_back({x + pImage->nInkLeft - ROOM_SLACK, y + pImage->nInkTop - ROOM_SLACK,
                             x + pImage->nInkRight + ROOM_SLACK, y + pImage->nInkBottom + ROOM_SLACK});
        }
    }
    room.partFirst.push_back(static_cast<int>(room.labels.size()));
    if (!bAnyLevel) return nullptr;
    const size_t n = boxes.size();
    room.nearFirst.assign(n + 1, 0);
    if (n < 2) return pRoom;
    double dMinX = boxes[0].l, dMinY = boxes[0].t, dMaxX = boxes[0].r, dMaxY = boxes[0].b;
    for (const SBox& b : boxes) {
        dMinX = std::min(dMinX, b.l), dMinY = std::min(dMinY, b.t);
        dMaxX = std::max(dMaxX, b.r), dMaxY = std::max(dMaxY, b.b);
    }
    // Every box listed in each cell of a coarse grid it meets, at most
    // 128 x 128 cells: a label looks for its neighbours in its own cells.
    const double dCellW = std::max(64.0, (dMaxX - dMinX) / 128.0),
                 dCellH = std::max(32.0, (dMaxY - dMinY) / 128.0);
    const int nCols = std::min(128, static_cast<int>((dMaxX - dMinX) / dCellW) + 1);
    const int nRows = std::min(128, static_cast<int>((dMaxY - dMinY) / dCellH) + 1);
    const auto col = [&](double x) {
        return std::clamp(static_cast<int>((x - dMinX) / dCellW), 0, nCols - 1);
    };
    const auto row = [&](double y) {
        return std::clamp(static_cast<int>((y - dMinY) / dCellH), 0, nRows - 1);
    };
    std::vector<int> head(static_cast<size_t>(nCols) * static_cast<size_t>(nRows), -1);
    struct SNode {
        int nBox, nNext;
    };
    std::vector<SNode> nodes;
    std::vector<size_t> seen(n, n); // the label whose neighbours last listed it
    const size_t nMaxNear = 32 * n + 65536;
    for (size_t i = 0; i < n; ++i) {
        const SBox& a = boxes[i];
        const int cx0 = col(a.l), cx1 = col(a.r), cy0 = row(a.t), cy1 = row(a.b);
        const size_t nFirst = room.near.size();
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx)
                for (int j = head[static_cast<size_t>(cy) * nCols + cx]; j >= 0;
                     j = nodes[static_cast<size_t>(j)].nNext) {
                    const size_t nOther = static_cast<size_t>(nodes[static_cast<size_t>(j)].nBox);
                    const SBox& b = boxes[nOther];
                    if (seen[nOther] == i || !(a.l < b.r && b.l < a.r && a.t < b.b && b.t < a.b)) continue;
                    seen[nOther] = i;
                    room.near.push_back(static_cast<int>(nOther));
                }
        // Earlier labels first, as they were placed.
        std::sort(room.near.begin() + static_cast<std::ptrdiff_t>(nFirst), room.near.end());
        room.nearFirst[i + 1] = static_cast<int>(room.near.size());
        if (room.near.size() > nMaxNear) {
            room.bUsable = false;
            room.labels.clear(), room.near.clear(), room.nearFirst.clear();
            return pRoom;
        }
        for (int cy = cy0; cy <= cy1; ++cy)
            for (int cx = cx0; cx <= cx1; ++cx) {
                int& nHead = head[static_cast<size_t>(cy) * nCols + cx];
                nodes.push_back({static_cast<int>(i), nHead});
                nHead = static_cast<int>(nodes.size()) - 1;
            }
    }
    return pRoom;
}

} // namespace

std::shared_ptr<const SLabelRoom> LabelRoomOf(const CMosaic& mosaic, double dScale, int nTextHeight) {
    {
        std::lock_guard<std::mutex> lock(mosaic.m_labelRoomMutex);
        for (const auto& pRoom : mosaic.m_labelRooms)
            if (pRoom->dScale == dScale && pRoom->nTextHeight == nTextHeight) return pRoom;
    }
    // Made outside the lock: a paint at another scale need not wait for it.
    // Two threads that both make one make the same room.
    auto pRoom = MakeLabelRoom(mosaic, dScale, nTextHeight);
    if (!pRoom) return nullptr;
    std::lock_guard<std::mutex> lock(mosaic.m_labelRoomMutex);
    auto& rooms = mosaic.m_labelRooms;
    rooms.insert(rooms.begin(), pRoom);
    if (rooms.size() > MAX_ROOMS) rooms.pop_back();
    return pRoom;
}

} // namespace VectorSheet
