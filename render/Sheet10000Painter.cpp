// Drawing of 1:10000 comprehensive sheets: the enabled line features as
// one-pixel polylines in their layers' colours and the enabled annotations as
// text whose top-left corner lies on the point.
#include "Sheet10000.h"

#include "Renderers.h"
#include "VectorDraw.h"

#include <array>
#include <cmath>
#include <vector>

namespace {

// The label layer of each annotation code from 8100 to 8199 (every label
// layer's code is among them), as SheetLabelLayerOf gives it: the labels of
// a mosaic ask for theirs hundreds of times a paint.
constexpr int LABEL_CODE_FIRST = 8100, LABEL_CODES = 100;
constexpr std::array<int, LABEL_CODES> LABEL_LAYER_OF_CODE = [] {
    std::array<int, LABEL_CODES> layers{};
    for (int i = 0; i < LABEL_CODES; ++i)
        layers[static_cast<size_t>(i)] = SheetLabelLayerOf(LABEL_CODE_FIRST + i);
    return layers;
}();
static_assert([] {
    for (const SLayerInfo& info : SHEET_LAYER_TABLE)
        if (info.nKind == ELayerKind::Label &&
            (info.nCode < LABEL_CODE_FIRST || info.nCode >= LABEL_CODE_FIRST + LABEL_CODES))
            return false;
    return true;
}());
int LabelLayerOf(int nCode) {
    const unsigned nAt = static_cast<unsigned>(nCode) - static_cast<unsigned>(LABEL_CODE_FIRST);
    return nAt < static_cast<unsigned>(LABEL_CODES) ? LABEL_LAYER_OF_CODE[nAt] : -1;
}

class CSheetPainter : public CSheetVisitor {
public:
    // Selects the pen of index 0 at once: it is there even when nothing is
    // drawn, and a first feature of that index uses it.
    CSheetPainter(CSurface& dc, const CDrawContext& ctx, bool bSkipRepeats)
        : m_dc(dc), m_settings(ctx.settings), m_nX0(ctx.extent.x0), m_nY1(ctx.extent.y1),
          m_dScale(ctx.viewport.dScale), m_bSkipRepeats(bSkipRepeats) {
        m_hPen = m_dc.CreatePen(PS_SOLID, 0, SHEET_LAYER_TABLE[0].cr);
        m_hOldPen = m_dc.SelectObject(m_hPen);
    }
    ~CSheetPainter() {
        m_dc.SelectObject(m_hOldPen);
        m_dc.DeleteObject(m_hPen);
    }
    CSheetPainter(const CSheetPainter&) = delete;
    CSheetPainter& operator=(const CSheetPainter&) = delete;

    void OnLineFeature(const CSheetLineFeature& feature) {
        const int nLayer = SheetLineLayerOf(feature.GetCode());
        if (nLayer < 0 || !m_settings.m_bSheetLayer[nLayer]) return;
        // A pen lasts until another index is needed; layers of one colour
        // still have pens of their own.
        if (nLayer != m_nPenIndex) {
            m_dc.SelectObject(m_hOldPen);
            m_dc.DeleteObject(m_hPen);
            m_hPen = m_dc.CreatePen(PS_SOLID, 0, SHEET_LAYER_TABLE[nLayer].cr);
            m_dc.SelectObject(m_hPen);
            m_nPenIndex = nLayer;
        }
        VectorSheet::DrawMappedLine(m_dc, feature, m_nX0, m_nY1, m_dScale, m_bSkipRepeats);
    }

    void OnAnnotation(const CSheetAnnotation& annotation) {
        const int nLayer = SheetLabelLayerOf(annotation.GetCode());
        if (nLayer < 0 || !m_settings.m_bSheetLayer[nLayer]) return;
        const POINT pt = annotation.GetPoint();
        const int dx = VectorSheet::ToDevice(static_cast<long long>(pt.x) - m_nX0, m_dScale);
        const int dy = VectorSheet::ToDevice(static_cast<long long>(m_nY1) - pt.y, m_dScale);
        m_dc.TextOut(dx, dy, annotation.GetText(), SHEET_TEXT_BYTES);
    }

private:
    CSurface& m_dc;
    const ViewSettings& m_settings;
    int m_nX0;
    int m_nY1;
    double m_dScale;
    bool m_bSkipRepeats;
    HGDIOBJ m_hPen = 0;
    HGDIOBJ m_hOldPen = 0;
    int m_nPenIndex = 0;
};

void DrawOneSheet(CSurface& dc, const CDrawContext& ctx, bool bSkipRepeats,
                  const SMosaicPart* pPart = nullptr, const std::vector<char>* pKeep = nullptr) {
    // Without a finite scale no point has a position; the frame shows the
    // map area empty.
    if (!std::isfinite(ctx.viewport.dScale)) return;
    const ViewSettings& vs = ctx.settings;
    // A sheet of a mosaic drawn small: its lines from the level that suits
    // the scale, its annotations between them as the sheet has them.
    const SLineLevel* pLevel = VectorSheet::LineLevelFor(pPart, ctx.viewport.dScale);
    const bool bLabels = AnyLabelLayerOn(SHEET_LAYER_TABLE, vs.m_bSheetLayer);
    if (pLevel && !bLabels) {
        VectorSheet::DrawLineLevel(dc, ctx, *pLevel, SHEET_LAYER_TABLE, vs.m_bSheetLayer);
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
            dc, ctx, *pLevel, SHEET_LAYER_TABLE, vs.m_bSheetLayer, true,
            [&](const SLineLevel::SLabel& label) {
                // As CSheetPainter::OnAnnotation: the text's corner on the point.
                const int dx = VectorSheet::ToDevice(static_cast<long long>(label.pt.x) - nX0, dScale);
                const int dy = VectorSheet::ToDevice(static_cast<long long>(nY1) - label.pt.y, dScale);
                dc.TextOut(dx, dy, label.pText, label.nBytes);
            },
            [&](const SLineLevel::SLabel& label) {
                const int nLayer = LabelLayerOf(label.nCode);
                return nLayer >= 0 && vs.m_bSheetLayer[nLayer] &&
                       (!pKeep || (*pKeep)[static_cast<size_t>(&label - pLevel->labels.data())]);
            });
    } else {
        CSheetPainter painter(dc, ctx, bSkipRepeats);
        WalkSheet10000(ctx.doc.m_pData, ctx.doc.m_nFileSize, painter);
    }
    dc.SelectObject(hOldFont);
    dc.DeleteObject(hFont);
}

} // namespace

void DrawSheet10000(CSurface& dc, const CDrawContext& ctx) {
    if (const CMosaic* pMosaic = ctx.doc.GetMosaic()) {
        // An annotation's text has its top-left corner on the point.
        const ViewSettings& vs = ctx.settings;
        VectorSheet::DrawMosaicParts(
            dc, ctx, *pMosaic, AnyLabelLayerOn(SHEET_LAYER_TABLE, vs.m_bSheetLayer), 0,
            [&vs](int nCode) {
                const int nLayer = LabelLayerOf(nCode);
                return nLayer >= 0 && vs.m_bSheetLayer[nLayer] != 0;
            },
            DrawOneSheet);
    } else {
        DrawOneSheet(dc, ctx, false);
    }
}
