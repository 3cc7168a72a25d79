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

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Whether EncodeGridTiff writes raster exactly as GDAL would.
bool CanEncodeGridTiff(const TeskGdal::SGridRaster& raster);

// The whole file for grid (south row first, as ElevationGrid keeps it) with
// raster's georeferencing, made in memory: its strips are compressed on up
// to nThreads threads (0: one per core). Needs CanEncodeGridTiff(raster).
class CGridTiff {
public:
    CGridTiff(const ElevationGrid& grid, const TeskGdal::SGridRaster& raster, int nThreads);
    ~CGridTiff();
    CGridTiff(const CGridTiff&) = delete;
    CGridTiff& operator=(const CGridTiff&) = delete;

    size_t GetSize() const;
    // Hands the file's bytes to write in order, in a few large pieces;
    // false as soon as write returns false.
    bool Write(const std::function<bool(const void*, size_t)>& write) const;
    // The file's bytes in one string.
    std::string GetBytes() const;

private:
    struct SBuffer;
    // Strips that follow each other in the file, in one worker's buffer.
    struct SRun {
        int nBuffer = 0;
        size_t nOffset = 0;
        size_t nBytes = 0;
    };

    void CompressStrips(const ElevationGrid& grid, const TeskGdal::SGridRaster& raster, int nThreads);

    int m_nRowsPerStrip;
    std::string m_strHead; // header, directory and the values of its tags
    std::vector<uint32_t> m_stripBytes;
    std::vector<SRun> m_runs;
    std::vector<SBuffer> m_buffers;
};
