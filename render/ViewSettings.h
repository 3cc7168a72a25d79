// The per-view display settings and the fit of the shown part of a sheet.
// Plain structs: the view owns them and hands them to the renderers.
#pragma once

#include "Layers.h"
#include "Surface.h"

enum : int {
    VT_FULLCOLOR = 0,
    VT_YELLOW = 1,
    VT_GREEN = 2,
    VT_GRAY = 3,
    VT_SOLID = 4,
    VT_WIREFRAME = 5,
    VT_SHADING = 6,
};
using ViewType = int;

inline constexpr COLORREF DEFAULT_FORE_RGB = 0xFF0000;   // pure blue
inline constexpr COLORREF DEFAULT_BACK_RGB = 0xFFFFFF;   // white
inline constexpr COLORREF DEFAULT_BACKGROUND = 0xE0E0E0; // light grey

struct ViewSettings {
    // The layer flags start as the layer catalogue says.
    ViewSettings() {
        DefaultLayerFlags(BOUNDARY_LAYER_TABLE, m_bBoundaryLayer);
        DefaultLayerFlags(SHEET_LAYER_TABLE, m_bSheetLayer);
    }

    ViewType m_nViewType = VT_FULLCOLOR;
    COLORREF m_crBack = DEFAULT_BACK_RGB;
    COLORREF m_crFore = DEFAULT_FORE_RGB;
    double m_dHeightMin = 0.0;
    double m_dHeightMax = 4000.0;
    double m_dContourMin = 0.0;
    double m_dContourMax = 1000.0;
    double m_dContourStep = 0.0; // 0: no contour lines
    double m_dAngleX = 22.5;
    double m_dAngleY = 45.0;
    double m_dAngleZ = 0.0;
    double m_dScale = 0.02;
    double m_dZoom3D = 1.0;
    int m_bBoundaryBox = 1;
    int m_bBoundaryLayer[BOUNDARY_LAYERS];
    int m_bSheetLayer[SHEET_LAYERS];
};

// West, south, east and north edges of the shown part, in map units.
struct ShownExtent {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
};

// The fit of the last paint: device units per map unit and the map area.
struct MapViewport {
    double dScale = 0.0;
    int nOrgX = 0;
    int nOrgY = 0;
    int nWidth = 0;
    int nHeight = 0;
};
