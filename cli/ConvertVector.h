// The vector writer of `tesk convert`: boundary and 1:10000 sheets as a
// GeoPackage with the layers "lines" and "labels", or as one GeoJSON
// FeatureCollection holding both kinds of feature. One feature per record,
// positions in degrees where the viewer's readout puts them, the fields
// named after the sheet's own (category or code, layer, text).
#pragma once

#include "ConvertGdal.h"
#include "GeoMapping.h"
#include "TeskDoc.h"

#include <string>

// Writes the sheet to strPath (a path of GDAL's, see CGdalOutput); a GeoJSON
// layer is named strSheetName. What was left out goes to strLog.
bool WriteVector(const CTeskDoc& doc, const SGeoMapping& map, const SOutputFormat& fmt,
                 const std::string& strPath, const std::string& strSheetName, CGdalMessages& messages,
                 std::string& strWhy, std::string& strLog);
