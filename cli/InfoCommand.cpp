/*
 * Opens one document, or several files as one mosaic, and prints its properties to stdout as "key:
 * value" lines, followed on request by the grid's values. Options are parsed first, then the
 * document is opened with a reporter that collects messages, and what gets printed depends on the
 * document's type. Usage errors and a failed open go to stderr and return 2; otherwise the result
 * is 0.
 */
#include "CommandLine.h"
#include "Mosaic.h"

#include "Fields.h"
#include "LoadReporter.h"
#include "Options.h"
#include "TeskDoc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

int Usage(const std::string& strWhy) {
    std::fprintf(stderr, "tesk info: %s\nusage: tesk info FILE [--grid]\n", strWhy.c_str());
    return 2;
}

} // namespace

int RunInfoCommand(int argc, char** argv) {
    bool bGrid = false, bMosaic = false;
    std::vector<std::string> files;
    std::string strWhy;
    if (!ParseOptions(argc, argv, {SwitchOption("--grid", bGrid), SwitchOption("--mosaic", bMosaic)}, files,
                      strWhy))
        return Usage(strWhy);
    if (files.empty()) return Usage("no FILE");
    // With --mosaic even a single file goes through OpenMosaic.
    if (files.size() > 1 && !bMosaic)
        return Usage("one FILE only (got " + std::to_string(files.size()) + "; --mosaic opens them as one)");
    // Points into the first string of files, so files must not change while pszFile is in use.
    const char* pszFile = bMosaic ? "mosaic" : files.front().c_str();
    auto pDoc = std::make_unique<CTeskDoc>();
    CListReporter reporter;
    if (!(bMosaic ? OpenMosaic(files, pszFile, *pDoc, reporter) : pDoc->OnOpenDocument(pszFile, reporter))) {
        std::fprintf(stderr, "tesk info: %s: %s\n", pszFile, MSG_OPEN_FAILED);
        return 2;
    }
    const CTeskDoc& doc = *pDoc;
    std::printf("kind: %s\n", MapFileTypeName(doc.m_nFileType));
    std::printf("size: %d\n", doc.m_nFileSize);
    std::printf("extent: %d %d\n", doc.m_nExtentX, doc.m_nExtentY);
    std::printf("bounds: %s %s %s %s\n", FormatReal(doc.m_bounds.dSouth).c_str(),
                FormatReal(doc.m_bounds.dWest).c_str(), FormatReal(doc.m_bounds.dNorth).c_str(),
                FormatReal(doc.m_bounds.dEast).c_str());
    if (doc.m_nFileType == FT_DEM) {
        const SDemInfo& dem = doc.m_dem;
        std::printf("grid: %d %d\n", doc.m_grid.Width(), doc.m_grid.Height());
        std::printf("cell: %s %s\n", FormatReal(dem.dCellLat).c_str(), FormatReal(dem.dCellLon).c_str());
        // An EPSG code of 0 marks a datum that was not recognised; the file's own SRS name is
        // printed either way.
        if (dem.datum.nEpsg)
            std::printf("datum: %s EPSG:%d %s\n", dem.datum.pszName, dem.datum.nEpsg, dem.strSrsName.c_str());
        else
            std::printf("datum: unknown %s\n", dem.strSrsName.c_str());
        std::printf("product: %s\n", dem.strType.c_str());
        std::string strMeshes;
        for (const std::string& str : dem.meshes)
            strMeshes += (strMeshes.empty() ? "" : " ") + str;
        std::printf("meshes: %zu %s\n", dem.meshes.size(), strMeshes.c_str());
    }
    // A mosaic: its sheets at their offsets, and the sheets that lie over
    // others (later in name order, they win where they have data).
    if (const CMosaic* pMosaic = doc.GetMosaic()) {
        for (const std::string& str : pMosaic->m_sheets)
            std::printf("sheet: %s\n", str.c_str());
        for (const std::string& str : pMosaic->m_overlaps)
            std::printf("overlap: %s\n", str.c_str());
    }
    // One line per line of a message: a DEM's warnings come as one message.
    for (const std::string& str : reporter.m_messages) {
        // The <= makes an empty message still print one line. For "a\nb" (size 3) the first
        // newline is at 1, so "a" is printed and nFrom becomes 2; the next search finds none, min
        // gives 3, "b" is printed and nFrom becomes 4, which ends the loop.
        for (size_t nFrom = 0; nFrom <= str.size();) {
            const size_t nEnd = std::min(str.find('\n', nFrom), str.size());
            std::printf("message: %s\n", str.substr(nFrom, nEnd - nFrom).c_str());
            nFrom = nEnd + 1;
        }
    }
    if (bGrid && IsGridType(doc.m_nFileType)) {
        // A DEM's heights have two decimals; its gaps are no data.
        const bool bDem = doc.m_nFileType == FT_DEM;
        const ElevationGrid& grid = doc.m_grid;
        std::string strLine;
        // Row 0 is the southernmost, so counting down prints north at the top, as on a map.
        for (int y = grid.Height() - 1; y >= 0; --y) {
            strLine.clear();
            for (int x = 0; x < grid.Width(); ++x) {
                char sz[32];
                const double z = grid.At(x, y);
                // Only a DEM's gaps are spelled out as nan here; the other grid types print each
                // value with one decimal. Every value but the first in a row brings its own
                // leading space, so lines have no trailing blank.
                if (bDem && std::isnan(z))
                    std::snprintf(sz, sizeof sz, x ? " nan" : "nan");
                else
                    std::snprintf(sz, sizeof sz, bDem ? (x ? " %.2f" : "%.2f") : (x ? " %.1f" : "%.1f"), z);
                strLine += sz;
            }
            std::puts(strLine.c_str());
        }
    }
    return 0;
}
