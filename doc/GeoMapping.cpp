#include "GeoMapping.h"

#include "TeskDoc.h"

SGeoMapping GeoMappingOf(const CTeskDoc& doc) {
    SGeoMapping map;
    map.dSouth = doc.m_bounds.dSouth;
    map.dWest = doc.m_bounds.dWest;
    map.dLatPerUnit = doc.m_nExtentY ? (doc.m_bounds.dNorth - doc.m_bounds.dSouth) / doc.m_nExtentY : 0.0;
    map.dLonPerUnit = doc.m_nExtentX ? (doc.m_bounds.dEast - doc.m_bounds.dWest) / doc.m_nExtentX : 0.0;
    return map;
}
