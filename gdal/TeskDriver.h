// The TESK GDAL driver: the sheets as GDAL datasets, read-only.
//
// Elevation grids open as one-band Float32 rasters, boundary and 1:10000
// sheets as vector datasets with the layers "lines" and "labels". The
// datasets read the loaded document in place, with the georeferencing, no-data
// value, fields and layer names that `tesk convert` gives its outputs.
#pragma once

class GDALOpenInfo;
class GDALDataset;

// The driver's short name.
inline constexpr const char* TESK_DRIVER_NAME = "TESK";

// Registers the driver with GDAL's driver manager (once; later calls do
// nothing) and moves the JDEM driver behind it, so that grid sheets, which
// JDEM also claims, open through this driver.
void RegisterTeskDriver();

// Whether the bytes GDAL read from the start of a file make it a sheet of a
// kind the open flags ask for. Looks at the header bytes alone.
int IdentifyTeskSheet(GDALOpenInfo* pOpenInfo);

// Opens a sheet; null, with a CPLError, when it is not one or cannot be used.
GDALDataset* OpenTeskSheet(GDALOpenInfo* pOpenInfo);
