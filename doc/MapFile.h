// Shared types of the sheet documents: the kinds of file, the elevation grid
// and the geographic bounds of a sheet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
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
// The loader sizes the grid to the file it reads. Zeros come from the
// system's zeroed pages, so a grid that is resized before use costs no pass
// over memory.
// What a grid is made with when a loader sizes it before anything reads it.
struct SUnsizedGrid {};

class ElevationGrid {
public:
    ElevationGrid() { Resize(GRID_MAX_POINTS, GRID_MAX_POINTS); }
    // No points yet, and no memory: for a document that a load fills at once.
    explicit ElevationGrid(SUnsizedGrid) {}
    ElevationGrid(const ElevationGrid& other);
    ElevationGrid(ElevationGrid&& other) noexcept { Swap(other); }
    ElevationGrid& operator=(const ElevationGrid& other);
    ElevationGrid& operator=(ElevationGrid&& other) noexcept {
        if (this != &other) {
            Clear();
            Swap(other);
        }
        return *this;
    }
    ~ElevationGrid() { Clear(); }

    // Makes the grid W x H, every height dFill. False, leaving the grid empty,
    // for a negative size or one whose points do not fit in memory.
    bool Resize(int nWidth, int nHeight, double dFill = 0.0);
    // The same with the heights left unset: for a loader that writes every
    // point itself.
    bool Allocate(int nWidth, int nHeight);
    // No points at all: for documents that are not grids.
    void Clear();

    int Width() const { return m_nWidth; }
    int Height() const { return m_nHeight; }
    bool IsEmpty() const { return m_nWidth == 0 || m_nHeight == 0; }
    bool Contains(long long x, long long y) const {
        return x >= 0 && y >= 0 && x < m_nWidth && y < m_nHeight;
    }

    double At(int x, int y) const { return m_pHeights[Index(x, y)]; }
    double& At(int x, int y) { return m_pHeights[Index(x, y)]; }
    // Row y from the west: Width() heights.
    const double* Row(int y) const { return m_pHeights + Index(0, y); }
    double* Row(int y) { return m_pHeights + Index(0, y); }

private:
    size_t Index(int x, int y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(m_nWidth) + static_cast<size_t>(x);
    }
    size_t Count() const { return static_cast<size_t>(m_nWidth) * static_cast<size_t>(m_nHeight); }
    bool Make(int nWidth, int nHeight, bool bZero);
    void Swap(ElevationGrid& other) noexcept {
        std::swap(m_nWidth, other.m_nWidth);
        std::swap(m_nHeight, other.m_nHeight);
        std::swap(m_pHeights, other.m_pHeights);
    }

    int m_nWidth = 0;
    int m_nHeight = 0;
    double* m_pHeights = nullptr; // malloc'ed, Count() heights
};

// The layout of an old grid sheet's file: a header with a flag for every
// row ('1' present), then the records of the rows that are present, north
// to south and packed, each a lead, a 5-byte field for every point and a
// line end.
inline constexpr int GRID_ROW_FLAGS = 225;
inline constexpr long long GRID_FIRST_ROW = 1011;
inline constexpr long long GRID_ROW_LEAD = 9;
inline constexpr long long GRID_ROW_TAIL = 2;
inline constexpr long long GridRowFields(int nPoints) {
    return 5LL * nPoints;
}
// Whether the file's row r (from the north) has a record, from its nSize bytes.
inline bool GridRowPresent(const char* pData, long long nSize, int r) {
    return GRID_ROW_FLAGS + r < nSize && pData[GRID_ROW_FLAGS + r] == '1';
}

// Decodes the heights of an old grid sheet of nPoints x nPoints from the
// file's nSize bytes (8 more readable past them) into pOut, row-major from
// the south, every point written. A file that ends early leaves every point
// whose field is not wholly inside the data at NO_DATA_ELEVATION, so a
// truncated download shows what it holds and nothing is read past the data.
void DecodeGridSheet(const char* pData, int nSize, int nPoints, double* pOut);
// One row of it: the nPoints fields at pFields, of which nLeft bytes exist
// (none, or fewer than all: the rest is no data). The bytes of its whole
// fields and 8 more must be readable.
void DecodeGridRow(const char* pFields, long long nLeft, int nPoints, double* pRow);

// South, west, north and east edges of a sheet in decimal degrees.
struct GeoBounds {
    double dSouth = 0.0;
    double dWest = 0.0;
    double dNorth = 0.0;
    double dEast = 0.0;
};
