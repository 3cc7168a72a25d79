// Shared set-up of the render fuzzers: a view with settings, extent and
// client area taken from the input, painted on the trace surface.
#pragma once

#include "FuzzInput.h"
#include "TeskViewCore.h"
#include "TraceSurface.h"

#include <cmath>
#include <cstdlib>

inline void TakeViewSettings(CFuzzInput& in, CTeskViewCore& view) {
    view.m_nViewType = in.TakeByte() % 9 - 1; // -1 and 7 as well
    view.m_dHeightMin = in.TakeDouble();
    view.m_dHeightMax = in.TakeDouble();
    view.m_dContourMin = in.TakeDouble();
    view.m_dContourMax = in.TakeDouble();
    view.m_dContourStep = in.TakeDouble();
    // A step far below its range asks for millions of levels: slow by
    // nature, not a fault, so the fuzzer keeps the count of levels small.
    const double dRange = view.m_dContourMax - view.m_dContourMin;
    if (view.m_dContourStep > 0 && dRange > 0 && !(dRange / view.m_dContourStep <= 64)) {
        if (std::isfinite(dRange))
            view.m_dContourStep = dRange / 64;
        else
            view.m_dContourStep = 0;
    }
    view.m_dAngleX = in.TakeDouble();
    view.m_dAngleY = in.TakeDouble();
    view.m_dAngleZ = in.TakeDouble();
    view.m_dScale = in.TakeDouble();
    view.m_dZoom3D = in.TakeDouble();
    view.m_bBoundaryBox = in.TakeByte() % 3;
    const std::uint32_t nLayers = in.TakeRaw<std::uint32_t>();
    for (int i = 0; i < BOUNDARY_LAYERS; ++i) view.m_bBoundaryLayer[i] = (nLayers >> i) & 1;
    for (int i = 0; i < SHEET_LAYERS; ++i) view.m_bSheetLayer[i] = (nLayers >> (i % 32)) & 1;
}

// Extents zero, negative, reversed or huge, or a zoom into the sheet.
inline void TakeExtent(CFuzzInput& in, CTeskViewCore& view) {
    const std::uint8_t nMode = in.TakeByte();
    if (nMode < 64) return; // the whole sheet
    if (nMode < 128) {
        const ShownExtent& e = view.m_extent;
        const int nW = e.x1 - e.x0, nH = e.y1 - e.y0;
        const int x0 = nW > 0 ? e.x0 + in.TakeByte() % nW : e.x0;
        const int y0 = nH > 0 ? e.y0 + in.TakeByte() % nH : e.y0;
        view.ZoomToRect(x0, y0, x0 + in.TakeByte() + 1, y0 + in.TakeByte() + 1);
        return;
    }
    view.m_extent = {in.TakeInt(), in.TakeInt(), in.TakeInt(), in.TakeInt()};
}

// One window paint (or printed page) on the trace surface; the renderers
// must leave every object deleted and every selection restored.
inline void PaintOnce(CTeskViewCore& view, bool bPrinting, int nW, int nH) {
    CTraceSurface dc;
    if (bPrinting) dc.SetDeviceCaps(true, nW, nH, 72, 72);
    view.SetClientSize(nW, nH);
    view.OnPaint(dc);
    if (!dc.CheckBalanced()) std::abort();
}
