#include "OutputGuard.h"

#include "DemFile.h"
#include "LoadReporter.h"
#include "TeskDoc.h"

#include <cstdio>
#include <memory>
#include <sys/stat.h>

bool IsSheetFile(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(strPath.c_str(), "rb");
    if (!f) return false;
    // The fixed-format kinds are told by bytes within the first 114 (the
    // 1:10000 sheet's extent fields end there), so a large existing output
    // is not read whole.
    char head[114];
    const size_t nRead = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (nRead == 0) return false;
    // A DEM (an XML mesh or a ZIP of them) is told only by reading it all;
    // only files that begin as XML or ZIP are read so (an SVG output, say).
    // The other kinds are told by their header alone, as the loader tells
    // them, without a document (whose grid alone is 800 KB to make).
    if (!LooksLikeZip(head, nRead) && !LooksLikeXml(head, nRead)) {
        MapFileType nType = FT_UNKNOWN;
        int nExtentX = 0, nExtentY = 0;
        GeoBounds bounds;
        CTeskDoc::ReadSheetHeader(head, static_cast<int>(nRead), nType, nExtentX, nExtentY, bounds);
        return nType != FT_UNKNOWN;
    }
    auto pDoc = std::make_unique<CTeskDoc>();
    CListReporter reporter;
    return pDoc->OnOpenDocument(strPath, reporter) && pDoc->m_nFileType != FT_UNKNOWN;
}

bool IsSameFile(const std::string& strA, const std::string& strB) {
    struct stat a {
    }, b{};
    return ::stat(strA.c_str(), &a) == 0 && ::stat(strB.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

void COutputGuard::AddInput(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0) return;
    m_inputs.push_back({st.st_dev, st.st_ino, strPath});
}

bool COutputGuard::Check(const std::string& strOutput, std::string& strWhy) const {
    struct stat st {};
    // A name that does not exist yet (or a link to nothing) is no input.
    if (::stat(strOutput.c_str(), &st) != 0) return true;
    for (const SInput& in : m_inputs) {
        if (in.nDevice == st.st_dev && in.nInode == st.st_ino) {
            strWhy =
                "the output '" + strOutput + "' is the input '" + in.strPath + "'; an input is never written";
            return false;
        }
    }
    if (IsSheetFile(strOutput)) {
        strWhy = "'" + strOutput + "' is a sheet file; a sheet is never written over";
        return false;
    }
    return true;
}
