// One DEM mesh's XML on arbitrary bytes: the header through expat, the tuple
// list through the scanner, then the merge of that one mesh. A size the
// limits allow but memory does not is the allocator's business, so the
// limits are small here; the checks are the same.
#include "DemFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    SDemLimits limits;
    limits.nMaxMeshCells = 1 << 20;
    limits.nMaxGridCells = 1 << 20;
    std::vector<SDemMesh> meshes(1);
    const SDemResult r = ParseDemXml(reinterpret_cast<const char*>(pData), nSize, limits, meshes[0]);
    if (!r.bOk) return 0;
    ElevationGrid grid;
    GeoBounds bounds;
    SDemInfo info;
    std::vector<std::string> warnings;
    MergeDemMeshes(meshes, limits, grid, bounds, info, warnings);
    return 0;
}
