// Shared types of the sheet documents: the kinds of file, the elevation grid
// and the geographic bounds of a sheet.
#pragma once

#include <cstdint>

// Colours as 0x00BBGGRR and integer points, in map or device units.
using COLORREF = std::uint32_t; // 0x00BBGGRR

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF cr) { return static_cast<int>(cr & 0xFF); }
constexpr int GetGValue(COLORREF cr) { return static_cast<int>((cr >> 8) & 0xFF); }
constexpr int GetBValue(COLORREF cr) { return static_cast<int>((cr >> 16) & 0xFF); }

struct POINT {
    int x;
    int y;
};

// Kind of a loaded sheet file, told from its bytes alone.
using MapFileType = int;
enum : int {
    FT_UNKNOWN = -1,
    FT_GRID200 = 0,
    FT_GRID320 = 1,
    FT_GRID80 = 2,
    FT_BOUNDARY = 3,
    FT_SHEET10000 = 4,
};

const char* MapFileTypeName(MapFileType nType);
inline bool IsGridType(MapFileType nType) { return nType >= FT_GRID200 && nType <= FT_GRID80; }

// Marks every point of a row that the file leaves out. It lies below every
// default height and contour range, so such points simply stay undrawn.
inline constexpr double NO_DATA_ELEVATION = -999.9;

inline constexpr int GRID_MAX_POINTS = 320;

// Heights in metres. Element (x, y): x the column from west to east, y the
// row from south to north. The y of one column are adjacent in memory and the
// columns follow at a stride of 320, whatever the size of the sheet.
struct ElevationGrid {
    double m_dHeight[GRID_MAX_POINTS][GRID_MAX_POINTS] = {};

    double At(int x, int y) const { return m_dHeight[x][y]; }
    double& At(int x, int y) { return m_dHeight[x][y]; }
};

// South, west, north and east edges of a sheet in decimal degrees.
struct GeoBounds {
    double dSouth = 0.0;
    double dWest = 0.0;
    double dNorth = 0.0;
    double dEast = 0.0;
};
