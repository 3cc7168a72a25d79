// The grid writer of `tesk convert`: the TESK driver's raster of an
// elevation grid, translated by GDAL into a one-band Float32 raster (GeoTIFF
// by default, LZW compressed, or any raster format GDAL writes). The driver
// gives the georeferencing: the sheets' own datum, pixels centred on the
// grid points, AREA_OR_POINT=Point, no-data -999.9, north row first
// (gdal/TeskGrid.cpp); a GIS asked for a grid point's height gets that point.
// A national DEM's pixels are its cells (AREA_OR_POINT=Area), in its own
// datum, no-data NaN.
#pragma once

#include "ConvertGdal.h"

#include <string>

// Translates the driver's dataset into strPath (a path of GDAL's, see
// CGdalOutput) in the format fmt.
bool WriteGrid(GDALDataset& source, const SOutputFormat& fmt, const std::string& strPath,
               CGdalMessages& messages, std::string& strWhy);
