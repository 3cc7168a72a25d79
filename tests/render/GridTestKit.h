// What the elevation grid renderer tests share: a grid document built in
// memory and the trace split into its lines.
#pragma once

#include "TeskDoc.h"

#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace GridTest {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double kInf = std::numeric_limits<double>::infinity();

// A grid document of nPoints a side, every height dFill.
inline std::unique_ptr<CTeskDoc> MakeGridDoc(int nPoints, double dFill = 0.0) {
    auto pDoc = std::make_unique<CTeskDoc>();
    pDoc->m_nFileType = FT_GRID320;
    pDoc->m_nExtentX = pDoc->m_nExtentY = nPoints - 1;
    for (int x = 0; x < nPoints; ++x)
        for (int y = 0; y < nPoints; ++y)
            pDoc->m_grid.At(x, y) = dFill;
    return pDoc;
}

// The lines of a trace, only those beginning with pszPrefix if one is given.
inline std::vector<std::string> Lines(const std::string& strTrace, const char* pszPrefix = "") {
    std::vector<std::string> lines;
    std::istringstream in(strTrace);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(pszPrefix, 0) == 0) lines.push_back(line);
    return lines;
}

} // namespace GridTest
