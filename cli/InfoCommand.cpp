#include "CommandLine.h"

#include "Fields.h"
#include "LoadReporter.h"
#include "Options.h"
#include "TeskDoc.h"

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
    bool bGrid = false;
    std::vector<std::string> files;
    std::string strWhy;
    if (!ParseOptions(argc, argv, {SwitchOption("--grid", bGrid)}, files, strWhy)) return Usage(strWhy);
    if (files.empty()) return Usage("no FILE");
    if (files.size() > 1) return Usage("one FILE only (got " + std::to_string(files.size()) + ")");
    const char* pszFile = files.front().c_str();
    auto pDoc = std::make_unique<CTeskDoc>();
    CListReporter reporter;
    if (!pDoc->OnOpenDocument(pszFile, reporter)) {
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
    for (const std::string& str : reporter.m_messages)
        std::printf("message: %s\n", str.c_str());
    if (bGrid && IsGridType(doc.m_nFileType)) {
        const ElevationGrid& grid = doc.m_grid;
        std::string strLine;
        for (int y = grid.Height() - 1; y >= 0; --y) {
            strLine.clear();
            for (int x = 0; x < grid.Width(); ++x) {
                char sz[32];
                std::snprintf(sz, sizeof sz, x ? " %.1f" : "%.1f", grid.At(x, y));
                strLine += sz;
            }
            std::puts(strLine.c_str());
        }
    }
    return 0;
}
