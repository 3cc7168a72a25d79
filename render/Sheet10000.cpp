// Drawing of 1:10000 comprehensive sheets: the enabled line features as
// one-pixel polylines in their layers' colours and the enabled annotations as
// text whose top-left corner lies on the point.
#include "Sheet10000.h"

#include "Renderers.h"

#include <cmath>

namespace {

// Layers 0 to 13: line features, pen index = layer index.
struct SLineLayer {
    int nCode;
    COLORREF cr;
};
constexpr SLineLayer LINE_LAYER_TABLE[] = {
    {1101, RGB(255, 128, 0)}, {1103, RGB(255, 0, 0)},  {1104, RGB(255, 0, 0)},  {1106, RGB(255, 0, 0)},
    {1107, RGB(255, 0, 0)},   {2101, RGB(0, 0, 255)},  {2107, RGB(255, 255, 0)}, {2111, RGB(0, 0, 255)},
    {2117, RGB(255, 255, 0)}, {2301, RGB(0, 255, 0)},  {2307, RGB(0, 255, 64)}, {2311, RGB(0, 255, 0)},
    {2317, RGB(0, 255, 64)},  {5100, RGB(0, 255, 255)},
};
constexpr int LINE_LAYERS = static_cast<int>(sizeof LINE_LAYER_TABLE / sizeof LINE_LAYER_TABLE[0]);

// Layers 14 to 22: annotations, in the text colour of the surface.
constexpr int ANNOTATION_CODES[] = {8110, 8111, 8101, 8151, 8121, 8123, 8124, 8102, 8103};
constexpr int ANNOTATION_LAYERS = static_cast<int>(sizeof ANNOTATION_CODES / sizeof ANNOTATION_CODES[0]);

int LineLayerOf(int nCode) {
    for (int k = 0; k < LINE_LAYERS; ++k)
        if (LINE_LAYER_TABLE[k].nCode == nCode) return k;
    return -1;
}

int AnnotationLayerOf(int nCode) {
    for (int k = 0; k < ANNOTATION_LAYERS; ++k)
        if (ANNOTATION_CODES[k] == nCode) return LINE_LAYERS + k;
    return -1;
}

class CSheetPainter : public CSheetVisitor {
public:
    // Selects the pen of index 0 at once: it is there even when nothing is
    // drawn, and a first feature of that index uses it.
    CSheetPainter(CSurface& dc, const CDrawContext& ctx)
        : m_dc(dc), m_settings(ctx.settings), m_nX0(ctx.extent.x0), m_nY1(ctx.extent.y1),
          m_dScale(ctx.viewport.dScale) {
        m_hPen = m_dc.CreatePen(PS_SOLID, 0, LINE_LAYER_TABLE[0].cr);
        m_hOldPen = m_dc.SelectObject(m_hPen);
    }
    ~CSheetPainter() {
        m_dc.SelectObject(m_hOldPen);
        m_dc.DeleteObject(m_hPen);
    }
    CSheetPainter(const CSheetPainter&) = delete;
    CSheetPainter& operator=(const CSheetPainter&) = delete;

    void OnLineFeature(const CSheetLineFeature& feature) {
        const int nLayer = LineLayerOf(feature.GetCode());
        if (nLayer < 0 || !m_settings.m_bSheetLayer[nLayer]) return;
        // A pen lasts until another index is needed; layers of one colour
        // still have pens of their own.
        if (nLayer != m_nPenIndex) {
            m_dc.SelectObject(m_hOldPen);
            m_dc.DeleteObject(m_hPen);
            m_hPen = m_dc.CreatePen(PS_SOLID, 0, LINE_LAYER_TABLE[nLayer].cr);
            m_dc.SelectObject(m_hPen);
            m_nPenIndex = nLayer;
        }
        VectorSheet::DrawMappedLine(m_dc, feature, m_nX0, m_nY1, m_dScale);
    }

    void OnAnnotation(const CSheetAnnotation& annotation) {
        const int nLayer = AnnotationLayerOf(annotation.GetCode());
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
    HGDIOBJ m_hPen = 0;
    HGDIOBJ m_hOldPen = 0;
    int m_nPenIndex = 0;
};

} // namespace

void DrawSheet10000(CSurface& dc, const CDrawContext& ctx) {
    // Without a finite scale no point has a position; the frame shows the
    // map area empty.
    if (!std::isfinite(ctx.viewport.dScale)) return;
    const int nTextHeight = dc.IsPrinting() ? VectorSheet::LABEL_HEIGHT_PRINTING : VectorSheet::LABEL_HEIGHT_SCREEN;
    const HGDIOBJ hFont = dc.CreateFont(nTextHeight, VectorSheet::LABEL_FACE);
    const HGDIOBJ hOldFont = dc.SelectObject(hFont);
    {
        CSheetPainter painter(dc, ctx);
        WalkSheet10000(ctx.doc.m_pData, ctx.doc.m_nFileSize, painter);
    }
    dc.SelectObject(hOldFont);
    dc.DeleteObject(hFont);
}
