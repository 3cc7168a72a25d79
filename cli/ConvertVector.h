// The vector writer of `tesk convert`: the TESK driver's layers "lines" and
// "labels" of a boundary or 1:10000 sheet, translated by GDAL into a
// GeoPackage with those two layers, or into one GeoJSON FeatureCollection
// holding both kinds of feature (the lines, then the labels). The driver
// gives the features, their fields and their positions in degrees
// (gdal/TeskVector.cpp), so there is one feature model in the product.
#pragma once

#include "ConvertGdal.h"

#include <string>

// Translates the driver's dataset into strPath (a path of GDAL's, see
// CGdalOutput) in the format fmt; a GeoJSON layer is named strSheetName.
bool WriteVector(GDALDataset& source, const SOutputFormat& fmt, const std::string& strPath,
                 const std::string& strSheetName, CGdalMessages& messages, std::string& strWhy);
