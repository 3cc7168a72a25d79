// Shared types of the sheet documents: the kinds of file, the elevation grid
// and the geographic bounds of a sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Colours as 0x00BBGGRR and integer points, in map or device units.
using COLORREF = std::uint32_t; // 0x00BBGGRR

constexpr COLORREF RGB(int r, int g, int b) {
    return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int GetRValue(COLORREF cr) {
    return static_cast<int>(cr & 0xFF);
}
constexpr int GetGValue(COLORREF cr) {
    return static_cast<int>((cr >> 8) & 0xFF);
}
constexpr int GetBValue(COLORREF cr) {
    return static_cast<int>((cr >> 16) & 0xFF);
}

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
    // The national DEM (JPGIS GML): one mesh's XML or a ZIP of meshes.
    FT_DEM = 5,
};

const char* MapFileTypeName(MapFileType nType);
// The kinds drawn as elevation grids. The old sheets' N points span the
// sheet's bounds (extent N - 1); a DEM's W x H values are the centres of
// cells that tile its bounds (extent W x H), so its cell (x, y) covers map
// x to x + 1 and y to y + 1, as the colour map paints a point.
inline bool IsGridType(MapFileType nType) {
    return (nType >= FT_GRID200 && nType <= FT_GRID80) || nType == FT_DEM;
}

// Marks every point of a row that the file leaves out. It lies below every
// default height and contour range, so such points simply stay undrawn.
inline constexpr double NO_DATA_ELEVATION = -999.9;

// Points a side of the largest old sheet: the size of a freshly made grid.
inline constexpr int GRID_MAX_POINTS = 320;

// Heights in metres on a lattice of W columns by H rows. Element (x, y): x the
// column from west to east, y the row from south to north. The x of one row
// are adjacent in memory and the rows follow from the south, so every painter
// and writer walks the heights along rows.
//
// A freshly made grid is the largest old sheet, 320 x 320 zeros: a document
// filled by hand (a test, a fuzz target) needs no sizing for the old sheets.
// The loader sizes the grid to the file it reads.
class ElevationGrid {
public:
    ElevationGrid()
        : m_nWidth(GRID_MAX_POINTS), m_nHeight(GRID_MAX_POINTS),
          m_dHeights(GRID_MAX_POINTS * GRID_MAX_POINTS) {}

    // Makes the grid W x H, every height dFill. False, leaving the grid empty,
    // for a negative size or one whose points do not fit in memory.
    bool Resize(int nWidth, int nHeight, double dFill = 0.0);
    // No points at all: for documents that are not grids.
    void Clear();

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    bool IsEmpty() const { return m_nWidth == 0 || m_nHeight == 0; }
    bool Contains(long long x, long long y) const {
        return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight;
    }

    double At(int x, int y) const { return m_dHeights[Index(x, y)]; }
    double& At(int x, int y) { return m_dHeights[Index(x, y)]; }
    // Row y from the west: Width() heights.
    const double* Row(int y) const { return m_dHeights.data() + Index(0, y); }
    double* Row(int y) { return m_dHeights.data() + Index(0, y); }

private:
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x);
    }

    int m_nWidth;
    int m_nHeight;
    std::vector<double> m_dHeights;
};

// South, west, north and east edges of a sheet in decimal degrees.
struct GeoBounds {
    double dSouth = 0.0;
    double dWest = 0.0;
    double dNorth = 0.0;
    double dEast = 0.0;
};
