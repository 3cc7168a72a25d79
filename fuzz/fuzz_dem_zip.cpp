// A ZIP of DEM meshes on arbitrary bytes: the archive read in memory with its
// limits, every mesh parsed (on two threads, so that the sharing is
// exercised), the merge, and a paint of what loaded.
#include "FuzzView.h"

#include "DemFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    SDemLimits limits;
    limits.nMaxMeshCells = 1 << 18;
    limits.nMaxGridCells = 1 << 20;
    limits.nMaxEntries = 256;
    limits.nMaxEntryBytes = 16 << 20;
    limits.nMaxTotalBytes = 64 << 20;
    limits.nThreads = 2;
    CTeskDoc doc;
    doc.m_demLimits = limits;
    CQuietReporter reporter;
    // Whatever the bytes, they go to the archive reader.
    std::string strBytes(reinterpret_cast<const char*>(pData), nSize);
    if (strBytes.size() < 4 || strBytes.compare(0, 4, "PK\x03\x04") != 0) strBytes.insert(0, "PK\x03\x04");
    CMemorySource src(strBytes.data(), strBytes.size());
    doc.Serialize(src, reporter);
    if (doc.m_nFileType != FT_DEM) return 0;
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.OnInitialUpdate();
    CNullSurface dc;
    PaintOnce(view, dc, false, 64, 48);
    return 0;
}
