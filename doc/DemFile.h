// The national DEM in its JPGIS (GML) form: one XML file per mesh, or a ZIP
// of them merged into one grid.
//
// A mesh's XML is almost all tuple list, one "TYPE,VALUE" line per cell. The
// small header around it (envelope, grid size, sequence rule, start point,
// mesh code) goes through expat; the tuple list itself is cut out of what
// expat sees and scanned here directly, which is where the time goes.
#pragma once

#include "MapFile.h"

#include <cstddef>
#include <string>
#include <vector>

// Limits against hostile files. A real mesh is at most about 1125 x 750
// cells (DEM10 per secondary mesh, DEM1A per tertiary mesh); a real ZIP holds
// at most the meshes of one primary mesh.
struct SDemLimits {
    long long nMaxMeshCells = 16LL << 20;             // cells of one mesh (W x H)
    long long nMaxGridCells = 64LL << 20;             // cells of the merged grid
    long long nMaxEntries = 65536;                    // entries of one ZIP
    unsigned long long nMaxEntryBytes = 512ULL << 20; // one entry, uncompressed
    unsigned long long nMaxTotalBytes = 4ULL << 30;   // all entries, uncompressed
    double dMaxRatio = 1100.0;                        // uncompressed / compressed, per entry and overall
    int nThreads = 0;                                 // meshes read at once; 0: one per core
};

// Datum of a mesh by its envelope's srsName; nEpsg 0 when it is not known.
struct SDemDatum {
    int nEpsg = 0;
    const char* pszName = "unknown";
};
SDemDatum DemDatumOf(const std::string& strSrsName);

// One mesh as read from its XML. Heights are W x H, row-major from the
// north-west cell, in metres; no data is NaN.
struct SDemMesh {
    std::string strEntry;   // name inside the ZIP; empty for a single file
    std::string strMesh;    // <mesh>
    std::string strType;    // <type>, the product name
    std::string strSrsName; // <gml:Envelope srsName>
    double dSouth = 0, dWest = 0, dNorth = 0, dEast = 0;
    int nWidth = 0, nHeight = 0;
    long long nStart = 0; // cell index of the first tuple
    long long nTuples = 0;
    long long nUnknownTypes = 0;
    std::string strUnknownType; // the first unknown cell type met
    std::vector<double> heights;
};

// What a merged DEM document keeps besides its grid.
struct SDemInfo {
    std::string strSrsName;
    SDemDatum datum;
    std::string strType;               // product names, " / " between different ones
    std::vector<std::string> meshes;   // mesh codes in name order
    double dCellLon = 0, dCellLat = 0; // degrees per cell
};

// The outcome of reading: false with one message that says what is wrong.
struct SDemResult {
    bool bOk = false;
    bool bNotDem = false; // well-formed XML without a DEM grid in it
    std::string strError;
};

// True when the bytes look like an XML document (after an optional UTF-8
// byte order mark and blanks, a '<').
bool LooksLikeXml(const char* p, size_t n);
// True when the bytes begin as a ZIP archive does.
bool LooksLikeZip(const char* p, size_t n);

// Reads one mesh's XML.
SDemResult ParseDemXml(const char* p, size_t n, const SDemLimits& limits, SDemMesh& mesh);

// The place of a mesh (envelope, datum, grid size) from the head of its XML,
// the text up to its tuple list or any longer part of the file: what
// ParseDemXml would find there, if it accepts the whole. False when the head
// does not hold it all before the tuple list.
bool ReadDemHead(const char* p, size_t n, const SDemLimits& limits, SDemMesh& mesh);

// The tuple list scanner: the cells of [p, pEnd) from cell nFirst on, into
// pHeights of nCells. Exposed for the benchmarks and tests.
struct STupleScan {
    long long nTuples = 0;
    long long nUnknownTypes = 0;
    std::string strUnknownType;
    std::string strError; // empty when the list was read
};
STupleScan ScanTupleList(const char* p, const char* pEnd, long long nFirst, double* pHeights,
                         long long nCells);

// Reads every DEM XML of a ZIP held in memory and merges them. Meshes are
// read on nThreads threads at once; the result does not depend on it.
SDemResult ReadDemZip(const char* p, size_t n, const SDemLimits& limits, std::vector<SDemMesh>& meshes,
                      std::vector<std::string>& warnings);

// ReadDemZip and then MergeDemMeshes, with the same grid, messages and
// warnings, but without holding every mesh's heights on the way: each mesh
// is placed into the grid straight from its thread (meshes that overlap, or
// anything amiss, take the two steps).
SDemResult OpenDemZip(const char* p, size_t n, const SDemLimits& limits, ElevationGrid& grid,
                      GeoBounds& bounds, SDemInfo& info, std::vector<std::string>& warnings);

// Merges meshes (in name order) into one grid on their common spacing: gaps
// are no data; meshes of different spacing or datum are refused. Frees each
// mesh's heights once placed. The grid is south-first (ElevationGrid's own
// order); bounds are the outer edges of all cells.
SDemResult MergeDemMeshes(std::vector<SDemMesh>& meshes, const SDemLimits& limits, ElevationGrid& grid,
                          GeoBounds& bounds, SDemInfo& info, std::vector<std::string>& warnings);
