#include "CommandLine.h"

#include "Fields.h"
#include "TeskDoc.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

class CCollectReporter : public CLoadReporter {
public:
    void ReportMessage(const char* pszText) override { m_messages.emplace_back(pszText); }
    std::vector<std::string> m_messages;
};

} // namespace

int RunInfoCommand(int argc, char** argv) {
    const char* pszFile = nullptr;
    bool bGrid = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--grid") == 0)
            bGrid = true;
        else if (!pszFile && argv[i][0] != '-')
            pszFile = argv[i];
        else {
            std::fprintf(stderr, "tesk info: unknown option '%s'\nusage: tesk info FILE [--grid]\n", argv[i]);
            return 2;
        }
    }
    if (!pszFile) {
        std::fprintf(stderr, "usage: tesk info FILE [--grid]\n");
        return 2;
    }
    auto pDoc = std::make_unique<CTeskDoc>();
    CCollectReporter reporter;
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
    for (const std::string& str : reporter.m_messages) std::printf("message: %s\n", str.c_str());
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
