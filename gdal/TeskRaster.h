// The raster an elevation grid makes: its size, geotransform, datum, pixel
// kind and no-data value, as the TESK driver gives them to every GIS
// (TeskGrid.cpp) and as `tesk convert` writes them into a GeoTIFF without
// GDAL (cli/ConvertTiff.h). One definition, so that the two never disagree.
//
// Header only and free of GDAL: the program includes it without loading
// GDAL's libraries.
#pragma once

#include "GeoMapping.h"
#include "TeskDoc.h"

#include <cfloat>
#include <limits>

namespace TeskGdal {

// The sheets' own datum, Tokyo.
inline constexpr int TOKYO_EPSG = 4301;

struct SGridRaster {
    int nWidth = 0;
    int nHeight = 0;
    double adfTransform[6] = {};
    // The EPSG code of the datum; 0 when the data names none that is known.
    int nEpsg = 0;
    // Pixels are cells (a national DEM, AREA_OR_POINT=Area) rather than
    // point samples centred on the grid points (the old grids, Point).
    bool bArea = false;
    // No data: NaN (a DEM) or the Float32 nearest to NO_DATA_ELEVATION.
    bool bNanNoData = false;

    double NoDataValue() const {
        return bNanNoData ? std::numeric_limits<double>::quiet_NaN()
                          : static_cast<double>(static_cast<float>(NO_DATA_ELEVATION));
    }
};

// The old grid sheets' points are point samples, and the sheet's corners lie
// on its corner points: point (0, 0) at the south-west corner, point
// (N-1, N-1) at the north-east one. The pixels are centred on the points, so
// the geotransform starts half a step west of and above the corner points,
// one pixel per grid step. A national DEM's values are the heights of cells
// that tile its bounds: its raster's corners are the bounds. Row 0 is the
// north row.
inline SGridRaster GridRasterOf(const CTeskDoc& doc, const SGeoMapping& map) {
    SGridRaster raster;
    const bool bDem = doc.m_nFileType == FT_DEM;
    raster.nWidth = doc.m_grid.Width();
    raster.nHeight = doc.m_grid.Height();
    double* t = raster.adfTransform;
    if (bDem) {
        // The cells' outer edges.
        t[0] = map.Lon(0);
        t[3] = map.Lat(raster.nHeight);
    } else {
        // Pixel centres on the grid points, as the readout places them.
        t[0] = map.Lon(0) - 0.5 * map.dLonPerUnit;
        t[3] = map.Lat(raster.nHeight - 1) + 0.5 * map.dLatPerUnit;
    }
    t[1] = map.dLonPerUnit;
    t[5] = -map.dLatPerUnit;
    raster.nEpsg = bDem ? doc.m_dem.datum.nEpsg : TOKYO_EPSG;
    raster.bArea = bDem;
    raster.bNanNoData = bDem;
    return raster;
}

// A height as a Float32; beyond the float range (a DEM's text can hold any
// number) an infinity rather than an undefined conversion.
inline float ToFloat(double d) {
    if (d > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (d < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(d);
}

} // namespace TeskGdal
