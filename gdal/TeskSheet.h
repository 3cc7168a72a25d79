// What the raster and vector datasets of the TESK driver share: the loaded
// document, its mapping from map units to degrees, the datum and the
// sheet's identity.
#pragma once

#include "GeoMapping.h"
#include "TeskDoc.h"

#include <memory>
#include <string>

class GDALDataset;
class OGRSpatialReference;

namespace TeskGdal {

// The sheets' datum, Tokyo (EPSG:4301), longitude first as the geotransforms
// and geometries are written.
bool MakeTokyoDatum(OGRSpatialReference& srs);

// The mesh code the header names the sheet by ("634255", "5339"; a 1:10000
// sheet's with its quarter: "533945-2"; a DEM's meshes, "63423336 63423337"),
// empty when there is none.
std::string MeshCodeOf(const CTeskDoc& doc);

// The datasets over a loaded document; they own it from then on.
GDALDataset* NewGridDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map);
GDALDataset* NewVectorDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map);

} // namespace TeskGdal
