// Drawing of boundary sheets: the enabled categories of boundary lines as
// one-pixel polylines in their colours and, on request, the municipality
// names one text height below their anchors.
#include "BoundarySheet.h"

#include "Renderers.h"
#include "VectorDraw.h"

#include <cmath>
#include <vector>

namespace {

class CBoundaryPainter : public CBoundaryVisitor {
public:
    CBoundaryPainter(CSurface& dc, const CDrawContext& ctx, int nTextHeight, bool bSkipRepeats)
        : m_dc(dc), m_settings(ctx.settings), m_nX0(ctx.extent.x0), m_nY1(ctx.extent.y1),
          m_dScale(ctx.viewport.dScale), m_nTextHeight(nTextHeight), m_bSkipRepeats(bSkipRepeats) {}

    void OnLine(const CBoundaryLine& line) {
        const int nLayer = BoundaryLineLayerOf(line.GetCategory());
        if (nLayer < 0 || !m_settings.m_bBoundaryLayer[nLayer]) return;
        const HGDIOBJ hPen = m_dc.CreatePen(PS_SOLID, 0, BOUNDARY_LAYER_TABLE[nLayer].cr);
        const HGDIOBJ hOldPen = m_dc.SelectObject(hPen);
        VectorSheet::DrawMappedLine(m_dc, line, m_nX0, m_nY1, m_dScale, m_bSkipRepeats);
        m_dc.SelectObject(hOldPen);
        m_dc.DeleteObject(hPen);
    }

    void OnName(const CBoundaryName& name) {
        if (!m_settings.m_bBoundaryLayer[BOUNDARY_NAME_LAYER]) return;
        const int k = name.ChooseField();
        const POINT pt = name.GetAnchor();
        const int dx = VectorSheet::ToDevice(static_cast<long long>(pt.x) - m_nX0, m_dScale);
        const int dy = VectorSheet::ToDevice(static_cast<long long>(m_nY1) - pt.y, m_dScale);
        // The text hangs one text height below its anchor.
        m_dc.TextOut(dx, dy + m_nTextHeight, name.GetField(k), CBoundaryName::GetFieldWidth(k));
    }

private:
    CSurface& m_dc;
    const ViewSettings& m_settings;
    int m_nX0;
    int m_nY1;
    double m_dScale;
    int m_nTextHeight;
    bool m_bSkipRepeats;
};

void DrawOneSheet(CSurface& dc, const CDrawContext& ctx, bool bSkipRepeats,
                  const SMosaicPart* pPart = nullptr, const std::vector<char>* pKeep = nullptr) {
    // Without a finite scale no point has a position; the frame shows the
    // map area empty.
    if (!std::isfinite(ctx.viewport.dScale)) return;
    const ViewSettings& vs = ctx.settings;
    // A sheet of a mosaic drawn small: its lines from the level that suits
    // the scale, its names between them as the sheet has them.
    const SLineLevel* pLevel = VectorSheet::LineLevelFor(pPart, ctx.viewport.dScale);
    const bool bNames = vs.m_bBoundaryLayer[BOUNDARY_NAME_LAYER] != 0;
    if (pLevel && !bNames) {
        VectorSheet::DrawLineLevel(dc, ctx, *pLevel, BOUNDARY_LAYER_TABLE, vs.m_bBoundaryLayer);
        return;
    }
    const int nTextHeight =
        dc.IsPrinting() ? VectorSheet::LABEL_HEIGHT_PRINTING : VectorSheet::LABEL_HEIGHT_SCREEN;
    const HGDIOBJ hFont = dc.CreateFont(nTextHeight, VectorSheet::LABEL_FACE);
    const HGDIOBJ hOldFont = dc.SelectObject(hFont);
    if (pLevel) {
        const int nX0 = ctx.extent.x0, nY1 = ctx.extent.y1;
        const double dScale = ctx.viewport.dScale;
        VectorSheet::DrawLineLevel(
            dc, ctx, *pLevel, BOUNDARY_LAYER_TABLE, vs.m_bBoundaryLayer, true,
            [&](const SLineLevel::SLabel& label) {
                // As CBoundaryPainter::OnName: one text height below the anchor.
                const int dx = VectorSheet::ToDevice(static_cast<long long>(label.pt.x) - nX0, dScale);
                const int dy = VectorSheet::ToDevice(static_cast<long long>(nY1) - label.pt.y, dScale);
                dc.TextOut(dx, dy + nTextHeight, label.pText, label.nBytes);
            },
            [&](const SLineLevel::SLabel& label) {
                return !pKeep || (*pKeep)[static_cast<size_t>(&label - pLevel->labels.data())];
            });
    } else {
        CBoundaryPainter painter(dc, ctx, nTextHeight, bSkipRepeats);
        WalkBoundarySheet(ctx.doc.m_pData, ctx.doc.m_nFileSize, painter);
    }
    dc.SelectObject(hOldFont);
    dc.DeleteObject(hFont);
}

} // namespace

void DrawBoundarySheet(CSurface& dc, const CDrawContext& ctx) {
    if (const CMosaic* pMosaic = ctx.doc.GetMosaic()) {
        // The names hang one text height below their anchors.
        const int nTextHeight =
            dc.IsPrinting() ? VectorSheet::LABEL_HEIGHT_PRINTING : VectorSheet::LABEL_HEIGHT_SCREEN;
        VectorSheet::DrawMosaicParts(
            dc, ctx, *pMosaic, AnyLabelLayerOn(BOUNDARY_LAYER_TABLE, ctx.settings.m_bBoundaryLayer),
            nTextHeight, [](int) { return true; }, DrawOneSheet);
    } else {
        DrawOneSheet(dc, ctx, false);
    }
}
