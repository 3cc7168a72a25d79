/*
 * Supplies the datum and mesh code the datasets carry, reading the code from fixed header offsets
 * or a DEM's mesh list.
 */
#include "TeskSheet.h"

#include <ogr_spatialref.h>

#include <cmath>
#include <cstdio>

namespace TeskGdal {

bool MakeTokyoDatum(OGRSpatialReference& srs) {
    if (srs.importFromEPSG(4301) != OGRERR_NONE) return false;
    // EPSG defines 4301 latitude first; without this, x would be taken as latitude.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

namespace {

// Stops at the first non-digit, so the result may be shorter than nMax or empty.
std::string Digits(const char* p, int n, int nFrom, int nMax) {
    std::string str;
    for (int i = nFrom; i < n && i < nFrom + nMax && p[i] >= '0' && p[i] <= '9'; ++i)
        str += p[i];
    return str;
}

} // namespace

std::string MeshCodeOf(const CTeskDoc& doc) {
    const char* p = doc.m_pData;
    const int n = doc.m_nFileSize;
    if (!p) return std::string();
    if (doc.m_nFileType == FT_DEM) {
        std::string str;
        for (const std::string& strMesh : doc.m_dem.meshes)
            str += (str.empty() ? "" : " ") + strMesh;
        return str;
    }
    if (IsGridType(doc.m_nFileType)) return Digits(p, n, 0, 10);
    if (doc.m_nFileType == FT_BOUNDARY) return Digits(p, n, 2, 4);
    if (doc.m_nFileType == FT_SHEET10000) {
        std::string str = Digits(p, n, 2, 6);
        // Byte 8 follows the six digits at 2 to 7; only quarters 1 to 4 are appended.
        if (n > 8 && p[8] >= '1' && p[8] <= '4') str += std::string("-") + p[8];
        return str;
    }
    return std::string();
}

} // namespace TeskGdal
