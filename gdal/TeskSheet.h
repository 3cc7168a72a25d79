// What the raster and vector datasets of the TESK driver share: the loaded
// document, its mapping from map units to degrees, the datum and the
// sheet's identity.
#pragma once

#include "TeskDoc.h"

#include <memory>
#include <string>

class GDALDataset;
class OGRSpatialReference;

namespace TeskGdal {

// The readout's mapping from map units to degrees, as a window's view sets
// it up at its initial update: lon = west + x * lon/unit, lat = south +
// y * lat/unit. `tesk convert` places every pixel and vertex by it.
struct SMapping {
    double dSouth = 0, dWest = 0, dLatPerUnit = 0, dLonPerUnit = 0;
    double Lon(double mx) const { return dWest + mx * dLonPerUnit; }
    double Lat(double my) const { return dSouth + my * dLatPerUnit; }
};

SMapping MappingOf(const CTeskDoc& doc);

// False, with the reason, when the header gives no usable position: no
// extent, or corners in the wrong order or off the globe. Such a sheet
// cannot be georeferenced, so it is not opened (`tesk convert` refuses it too).
bool CheckMapping(const CTeskDoc& doc, const SMapping& map, std::string& strWhy);

// The sheets' datum, Tokyo (EPSG:4301), longitude first as the geotransforms
// and geometries are written.
bool MakeTokyoDatum(OGRSpatialReference& srs);

// The mesh code the header names the sheet by ("634255", "5339"; a 1:10000
// sheet's with its quarter: "533945-2"), empty when there is none.
std::string MeshCodeOf(const CTeskDoc& doc);

// The datasets over a loaded document; they own it from then on.
GDALDataset* NewGridDataset(std::unique_ptr<CTeskDoc> pDoc, const SMapping& map);
GDALDataset* NewVectorDataset(std::unique_ptr<CTeskDoc> pDoc, const SMapping& map);

} // namespace TeskGdal
