/*
 * Turns a sheet's bounds and extent into a corner plus degrees per map unit, and tests whether
 * that mapping can georeference output.
 */
#include "GeoMapping.h"

#include "TeskDoc.h"

#include <cmath>
#include <cstdio>

SGeoMapping GeoMappingOf(const CTeskDoc& doc) {
    SGeoMapping map;
    map.dSouth = doc.m_bounds.dSouth;
    map.dWest = doc.m_bounds.dWest;
    // A zero extent gives scale 0 instead of dividing by zero; 1 degree over 200 units gives
    // 0.005.
    map.dLatPerUnit = doc.m_nExtentY ? (doc.m_bounds.dNorth - doc.m_bounds.dSouth) / doc.m_nExtentY : 0.0;
    map.dLonPerUnit = doc.m_nExtentX ? (doc.m_bounds.dEast - doc.m_bounds.dWest) / doc.m_nExtentX : 0.0;
    return map;
}

bool CheckGeoMapping(const CTeskDoc& doc, const SGeoMapping& map, std::string& strWhy) {
    const GeoBounds& b = doc.m_bounds;
    // A positive latitude step already puts north above south, so north needs only its upper
    // limit, with 1e-9 of slack for rounding.
    const bool bOk = std::isfinite(map.dSouth) && std::isfinite(map.dWest) &&
                     std::isfinite(map.dLatPerUnit) && std::isfinite(map.dLonPerUnit) &&
                     map.dLatPerUnit > 0 && map.dLonPerUnit > 0 && std::fabs(map.dSouth) <= 90 &&
                     std::fabs(map.dWest) <= 360 && b.dNorth <= 90.0 + 1e-9;
    // On success strWhy keeps whatever it held.
    if (bOk) return true;
    char sz[256];
    std::snprintf(sz, sizeof sz,
                  "the sheet's header gives no usable position (extent %d x %d, bounds %.9g %.9g %.9g %.9g)",
                  doc.m_nExtentX, doc.m_nExtentY, b.dSouth, b.dWest, b.dNorth, b.dEast);
    strWhy = sz;
    return false;
}
