// Elevation grids as one-band Float32 rasters. Row 0 is the north row.
//
// The old grid sheets' points are point samples, and the sheet's corners lie
// on its corner points: point (0, 0) at the south-west corner, point
// (N-1, N-1) at the north-east one. The pixels are centred on the points, so
// the geotransform starts half a step west of and above the corner points,
// one pixel per grid step, and the dataset says AREA_OR_POINT=Point. This is
// exactly what `tesk convert` writes into its GeoTIFFs. Their datum is Tokyo
// and their no-data the absent rows' NO_DATA_ELEVATION.
//
// A national DEM's values are the heights of cells that tile its bounds: cell
// (x, y) covers map units x to x + 1 and y to y + 1, so the raster's pixels
// are the cells (AREA_OR_POINT=Area) and its corners the bounds. Its datum is
// the data's own (JGD2000 or JGD2011), its no-data NaN, as the loader keeps
// the cells the data leaves out. (TeskRaster.h holds these rules, which the
// GeoTIFFs `tesk convert` writes without GDAL share.)
//
// The band reads its blocks, one raster row each, straight from the
// document's decoded grid: the heights are never copied into a second
// raster.
#include "TeskRaster.h"
#include "TeskSheet.h"

#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <cmath>

namespace TeskGdal {

namespace {

class CTeskGridDataset;

class CTeskGridBand : public GDALRasterBand {
public:
    CTeskGridBand(CTeskGridDataset* pDS, const CTeskDoc& doc, double dNoData);

    // The old grids: the Float32 nearest to NO_DATA_ELEVATION, the value the
    // absent points hold in the band, exactly, so that a reader comparing in
    // double precision (a VRT mosaic reading into a double buffer) still
    // finds them; it is also what GDAL reads back from `tesk convert`'s
    // GeoTIFFs. A DEM: NaN.
    double GetNoDataValue(int* pbSuccess) override {
        if (pbSuccess) *pbSuccess = TRUE;
        return m_dNoData;
    }
    const char* GetUnitType() override { return "m"; }

protected:
    CPLErr IReadBlock(int nBlockXOff, int nBlockYOff, void* pImage) override;

private:
    const CTeskDoc& m_doc;
    double m_dNoData;
};

class CTeskGridDataset : public GDALDataset {
public:
    CTeskGridDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map) : m_pDoc(std::move(pDoc)) {
        const CTeskDoc& doc = *m_pDoc;
        const SGridRaster raster = GridRasterOf(doc, map);
        nRasterXSize = raster.nWidth;
        nRasterYSize = raster.nHeight;
        eAccess = GA_ReadOnly;
        for (int i = 0; i < 6; ++i)
            m_adfTransform[i] = raster.adfTransform[i];
        if (raster.bArea) {
            const SDemInfo& dem = doc.m_dem;
            m_bHaveSrs = raster.nEpsg != 0 && m_srs.importFromEPSG(raster.nEpsg) == OGRERR_NONE;
            if (m_bHaveSrs)
                m_srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
            else
                CPLError(CE_Warning, CPLE_AppDefined,
                         "TESK: the DEM's datum '%s' is not known; no CRS is given", dem.strSrsName.c_str());
            GDALDataset::SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_AREA);
            if (!dem.strType.empty()) GDALDataset::SetMetadataItem("DEM_PRODUCT", dem.strType.c_str());
        } else {
            m_bHaveSrs = MakeTokyoDatum(m_srs);
            GDALDataset::SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
        }
        const std::string strMesh = MeshCodeOf(doc);
        if (!strMesh.empty()) GDALDataset::SetMetadataItem("MESH_CODE", strMesh.c_str());
        GDALDataset::SetMetadataItem("SHEET_KIND", MapFileTypeName(doc.m_nFileType));
        SetBand(1, new CTeskGridBand(this, doc, raster.NoDataValue()));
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

CTeskGridBand::CTeskGridBand(CTeskGridDataset* pDS, const CTeskDoc& doc, double dNoData)
    : m_doc(doc), m_dNoData(dNoData) {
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
    // Raster row r is grid row H - 1 - r.
    const double* pHeights = m_doc.m_grid.Row(nRasterYSize - 1 - nBlockYOff);
    float* pRow = static_cast<float*>(pImage);
    for (int x = 0; x < nRasterXSize; ++x)
        pRow[x] = ToFloat(pHeights[x]);
    return CE_None;
}

} // namespace

GDALDataset* NewGridDataset(std::unique_ptr<CTeskDoc> pDoc, const SGeoMapping& map) {
    return new CTeskGridDataset(std::move(pDoc), map);
}

} // namespace TeskGdal
