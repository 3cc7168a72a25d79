// The GeoTIFF of an elevation grid, written by the program itself.
//
// `tesk convert` gives GDAL every other format, but loading GDAL's hundred
// or so libraries takes longer than reading and writing a whole DEM mesh;
// for the one output nearly every conversion makes, a grid's .tif, it makes
// the file here, without GDAL. The file is the one GDAL's GTiff driver
// writes for the driver's raster (GDALTranslate -co COMPRESS=LZW, no .aux.xml
// beside it), byte for byte: the same tags in the same places, strips of
// the rows GDAL puts in one (8 KiB of heights, at least one row), each
// compressed as libtiff's LZW encoder does. Only the compressing differs: the
// strips are compressed on several threads at once.
// tests/gdal/geotiff_test.cpp holds the two writers to that.
//
// Rasters this writer does not reproduce exactly (a datum other than the
// three the sheets use, a raster too large for a classic TIFF) go to GDAL.
#pragma once

#include "TeskRaster.h"

#include <string>

// Whether EncodeGridTiff writes raster exactly as GDAL would.
bool CanEncodeGridTiff(const TeskGdal::SGridRaster& raster);

// The whole file for grid (south row first, as ElevationGrid keeps it) with
// raster's georeferencing, its strips compressed on up to nThreads threads
// (0: one per core). Needs CanEncodeGridTiff(raster).
std::string EncodeGridTiff(const ElevationGrid& grid, const TeskGdal::SGridRaster& raster, int nThreads);
