// Elevation grids as one-band Float32 rasters.
//
// Grid points are point samples, and the sheet's corners lie on its corner
// points: point (0, 0) at the south-west corner, point (N-1, N-1) at the
// north-east one. The pixels are centred on the points, so the geotransform
// starts half a step west of and above the corner points, one pixel per grid
// step, and the dataset says AREA_OR_POINT=Point. Row 0 is the north row.
// This is exactly what `tesk convert` writes into its GeoTIFFs.
//
// The band reads its blocks, one raster row each, straight from the
// document's decoded grid: the heights are never copied into a second
// raster.
#include "TeskSheet.h"

#include <gdal_priv.h>
#include <ogr_spatialref.h>

namespace TeskGdal {

namespace {

class CTeskGridDataset;

class CTeskGridBand : public GDALRasterBand {
public:
    CTeskGridBand(CTeskGridDataset* pDS, const CTeskDoc& doc);

    // The Float32 nearest to NO_DATA_ELEVATION, the value the absent
    // points hold in the band, exactly: a reader that compares in double
    // precision (a VRT mosaic reading into a double buffer) then still finds
    // them. It is also what GDAL reads back from `tesk convert`'s GeoTIFFs.
    double GetNoDataValue(int* pbSuccess) override {
        if (pbSuccess) *pbSuccess = TRUE;
        return static_cast<double>(static_cast<float>(NO_DATA_ELEVATION));
    }
    const char* GetUnitType() override { return "m"; }

protected:
    CPLErr IReadBlock(int nBlockXOff, int nBlockYOff, void* pImage) override;

private:
    const CTeskDoc& m_doc;
};

class CTeskGridDataset : public GDALDataset {
public:
    CTeskGridDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map) : m_pDoc(std::move(pDoc)) {
        const CTeskDoc& doc = *m_pDoc;
        nRasterXSize = doc.m_nExtentX + 1;
        nRasterYSize = doc.m_nExtentY + 1;
        eAccess = GA_ReadOnly;
        // Pixel centres on the grid points, as the readout places them.
        const double dNorthRow = map.Lat(nRasterYSize - 1);
        m_adfTransform[0] = map.Lon(0) - 0.5 * map.dLonPerUnit;
        m_adfTransform[1] = map.dLonPerUnit;
        m_adfTransform[2] = 0.0;
        m_adfTransform[3] = dNorthRow + 0.5 * map.dLatPerUnit;
        m_adfTransform[4] = 0.0;
        m_adfTransform[5] = -map.dLatPerUnit;
        m_bHaveSrs = MakeTokyoDatum(m_srs);
        GDALDataset::SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
        const std::string strMesh = MeshCodeOf(doc);
        if (!strMesh.empty()) GDALDataset::SetMetadataItem("MESH_CODE", strMesh.c_str());
        GDALDataset::SetMetadataItem("SHEET_KIND", MapFileTypeName(doc.m_nFileType));
        SetBand(1, new CTeskGridBand(this, doc));
    }

    CPLErr GetGeoTransform(double* padfTransform) override {
        for (int i = 0; i < 6; ++i)
            padfTransform[i] = m_adfTransform[i];
        return CE_None;
    }
    const OGRSpatialReference* GetSpatialRef() const override { return m_bHaveSrs ? &m_srs : nullptr; }

private:
    std::unique_ptr<CTeskDoc> m_pDoc;
    double m_adfTransform[6] = {};
    OGRSpatialReference m_srs;
    bool m_bHaveSrs = false;
};

CTeskGridBand::CTeskGridBand(CTeskGridDataset* pDS, const CTeskDoc& doc) : m_doc(doc) {
    poDS = pDS;
    nBand = 1;
    eDataType = GDT_Float32;
    eAccess = GA_ReadOnly;
    nRasterXSize = pDS->GetRasterXSize();
    nRasterYSize = pDS->GetRasterYSize();
    nBlockXSize = nRasterXSize;
    nBlockYSize = 1;
    GDALRasterBand::SetDescription("height");
}

CPLErr CTeskGridBand::IReadBlock(int /*nBlockXOff*/, int nBlockYOff, void* pImage) {
    // Raster row r is grid row N - 1 - r.
    const int y = nRasterYSize - 1 - nBlockYOff;
    float* pRow = static_cast<float*>(pImage);
    for (int x = 0; x < nRasterXSize; ++x)
        pRow[x] = static_cast<float>(m_doc.m_grid.At(x, y));
    return CE_None;
}

} // namespace

GDALDataset* NewGridDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map) {
    return new CTeskGridDataset(std::move(pDoc), map);
}

} // namespace TeskGdal
