// The grid writer of `tesk convert`: an elevation grid as a one-band Float32
// raster (GeoTIFF by default, LZW compressed, or any raster format GDAL
// writes), no-data -999.9, north up: row 0 is the north row.
//
// Grid points are point samples, and the sheet's corners lie on its corner
// points (point (0, 0) at the south-west corner, point (N-1, N-1) at the
// north-east corner). In GDAL's terms the raster's pixels are centred on the
// points: the geotransform starts half a step west of and above the corner
// points, one pixel per grid step. The raster also carries AREA_OR_POINT =
// Point, so a GeoTIFF records its tie point on the corner point itself
// (RasterPixelIsPoint) and GDAL reads back the same geotransform. Asking
// gdallocationinfo at a grid point's latitude and longitude gives that
// point's height. (The viewer's Z readout shows the point at or south-west of
// the pointer, so between points the two can differ by one point.)
//
// A national DEM's W x H values are cells that tile its bounds: the raster
// is W x H pixels from its north-west corner, AREA_OR_POINT = Area, in the
// DEM's own datum (JGD2000, EPSG:4612, or JGD2011, EPSG:6668), gaps
// -9999.
#pragma once

#include "ConvertGdal.h"
#include "GeoMapping.h"
#include "TeskDoc.h"

#include <string>

// Writes the grid to strPath (a path of GDAL's, see CGdalOutput).
bool WriteGrid(const CTeskDoc& doc, const SGeoMapping& map, const SOutputFormat& fmt,
               const std::string& strPath, CGdalMessages& messages, std::string& strWhy);
