#include "TeskSheet.h"

#include <cpl_error.h>
#include <gdal_priv.h>

namespace TeskGdal {

GDALDataset* NewVectorDataset(std::unique_ptr<CTeskDoc>, const SMapping&) {
    CPLError(CE_Failure, CPLE_NotSupported, "TESK: vector sheets are not read yet");
    return nullptr;
}

} // namespace TeskGdal
