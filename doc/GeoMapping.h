// Where a sheet's map units lie on the ground: the south-west corner of the
// sheet and the degrees of one map unit each way, from its bounds and its
// extent. The view's readout and every georeferenced output use this one
// mapping, so a height read in the window and a pixel of a converted file
// sit at the same latitude and longitude.
#pragma once

#include <string>

class CTeskDoc;

struct SGeoMapping {
    double dSouth = 0.0;
    double dWest = 0.0;
    double dLatPerUnit = 0.0;
    double dLonPerUnit = 0.0;

    double Lon(double mx) const { return dWest + mx * dLonPerUnit; }
    double Lat(double my) const { return dSouth + my * dLatPerUnit; }
};

// A document that never got its extents (an empty or unknown file) has no
// scale to give: its degrees per unit are zero, which keeps a readout finite.
SGeoMapping GeoMappingOf(const CTeskDoc& doc);

// A georeferenced file needs a sheet that covers some ground: a damaged
// header can give no extent, or corners in the wrong order. False with the
// reason when the mapping places the sheet nowhere on the earth.
bool CheckGeoMapping(const CTeskDoc& doc, const SGeoMapping& map, std::string& strWhy);
