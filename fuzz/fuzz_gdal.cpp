// Arbitrary bytes opened through the TESK GDAL driver, as a GIS would open a
// file: from /vsimem/, every band block and every feature read, with and
// without a spatial filter, and update access tried (it must be refused).
#include "TeskDriver.h"

#include <cpl_error.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

const char* const FUZZ_PATH = "/vsimem/fuzz_gdal.sheet";

void ReadRaster(GDALDataset& ds) {
    GDALRasterBand* pBand = ds.GetRasterBand(1);
    if (!pBand) return;
    const int nX = ds.GetRasterXSize(), nY = ds.GetRasterYSize();
    std::vector<float> row(static_cast<size_t>(nX));
    for (int y = 0; y < nY; ++y)
        if (pBand->RasterIO(GF_Read, 0, y, nX, 1, row.data(), nX, 1, GDT_Float32, 0, 0, nullptr) != CE_None)
            std::abort(); // the document is in memory: a read cannot fail
    double adfTransform[6];
    ds.GetGeoTransform(adfTransform);
    int bHasNoData = FALSE;
    pBand->GetNoDataValue(&bHasNoData);
    // A window and a decimated read, through GDAL's own resampling.
    float aSmall[16];
    if (pBand->RasterIO(GF_Read, nX / 3, nY / 3, nX - nX / 3, nY - nY / 3, aSmall, 4, 4, GDT_Float32, 0, 0,
                        nullptr) != CE_None)
        std::abort();
}

void ReadLayer(OGRLayer& layer) {
    const GIntBig nCount = layer.GetFeatureCount(TRUE);
    OGREnvelope extent;
    const bool bExtent = layer.GetExtent(&extent, TRUE) == OGRERR_NONE;
    GIntBig nRead = 0;
    layer.ResetReading();
    while (OGRFeature* pFeature = layer.GetNextFeature()) {
        const OGRGeometry* pGeometry = pFeature->GetGeometryRef();
        OGREnvelope env;
        if (!pGeometry) std::abort();
        pGeometry->getEnvelope(&env);
        // Every feature lies inside the layer's extent.
        if (!bExtent || !extent.Contains(env)) std::abort();
        for (int i = 0; i < pFeature->GetFieldCount(); ++i)
            (void)pFeature->GetFieldAsString(i);
        OGRFeature::DestroyFeature(pFeature);
        ++nRead;
    }
    if (nRead != nCount) std::abort();
    // The south-west quarter of the extent: no feature outside it is read.
    if (bExtent) {
        const double dMidX = (extent.MinX + extent.MaxX) / 2, dMidY = (extent.MinY + extent.MaxY) / 2;
        layer.SetSpatialFilterRect(extent.MinX, extent.MinY, dMidX, dMidY);
        while (OGRFeature* pFeature = layer.GetNextFeature()) {
            OGREnvelope env;
            pFeature->GetGeometryRef()->getEnvelope(&env);
            if (env.MinX > dMidX || env.MinY > dMidY) std::abort();
            OGRFeature::DestroyFeature(pFeature);
        }
        layer.SetSpatialFilter(nullptr);
    }
    for (GIntBig nFID : {GIntBig(0), GIntBig(1), nCount, nCount + 1}) {
        OGRFeature* pFeature = layer.GetFeature(nFID);
        if ((pFeature != nullptr) != (nFID >= 1 && nFID <= nCount)) std::abort();
        OGRFeature::DestroyFeature(pFeature);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, size_t nSize) {
    static const bool s_bReady = [] {
        CPLPushErrorHandler(CPLQuietErrorHandler);
        RegisterTeskDriver();
        return true;
    }();
    (void)s_bReady;
    VSILFILE* fp =
        VSIFileFromMemBuffer(FUZZ_PATH, const_cast<GByte*>(pData), static_cast<vsi_l_offset>(nSize), FALSE);
    if (!fp) return 0;
    VSIFCloseL(fp);
    const char* const apszDrivers[] = {TESK_DRIVER_NAME, nullptr};
    if (GDALDatasetH hUpdate = GDALOpenEx(FUZZ_PATH, GDAL_OF_RASTER | GDAL_OF_VECTOR | GDAL_OF_UPDATE,
                                          apszDrivers, nullptr, nullptr)) {
        (void)hUpdate;
        std::abort(); // sheets are read-only
    }
    GDALDataset* pDS = GDALDataset::FromHandle(GDALOpenEx(
        FUZZ_PATH, GDAL_OF_RASTER | GDAL_OF_VECTOR | GDAL_OF_READONLY, apszDrivers, nullptr, nullptr));
    if (pDS) {
        ReadRaster(*pDS);
        for (int i = 0; i < pDS->GetLayerCount(); ++i)
            ReadLayer(*pDS->GetLayer(i));
        GDALClose(GDALDataset::ToHandle(pDS));
    }
    VSIUnlink(FUZZ_PATH);
    return 0;
}
