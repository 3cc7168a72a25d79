#include "ConvertGrid.h"

#include <cpl_string.h>

#include <cmath>
#include <vector>

namespace {

// A DEM in its own datum (JGD2000 or JGD2011); one of no known datum is not
// written, since its heights would sit nowhere.
bool MakeDemDatum(const CTeskDoc& doc, OGRSpatialReference& srs, std::string& strWhy) {
    const SDemDatum& datum = doc.m_dem.datum;
    if (datum.nEpsg == 0) {
        strWhy = "the DEM's datum '" + doc.m_dem.strSrsName + "' is not known, so its position cannot be written";
        return false;
    }
    if (srs.importFromEPSG(datum.nEpsg) != OGRERR_NONE) {
        strWhy = "cannot set up the datum " + std::string(datum.pszName) + " (EPSG:" + std::to_string(datum.nEpsg) +
                 "): is PROJ's proj.db installed?";
        return false;
    }
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

// The no-data value written for a DEM's gaps, as the agency's files and the
// converters users run write it.
constexpr double DEM_NO_DATA = -9999.0;

// Gives a one-band dataset the heights, their position and datum, no-data
// value and unit. A DEM's values are cells (pixel is area), an old sheet's
// are points.
bool DescribeGrid(GDALDataset& ds, const std::vector<float>& heights, int nW, int nH, bool bArea,
                  double* pTransform, const OGRSpatialReference& srs) {
    ds.SetMetadataItem(GDALMD_AREA_OR_POINT, bArea ? GDALMD_AOP_AREA : GDALMD_AOP_POINT);
    ds.SetGeoTransform(pTransform);
    ds.SetSpatialRef(&srs);
    GDALRasterBand* pBand = ds.GetRasterBand(1);
    pBand->SetNoDataValue(bArea ? DEM_NO_DATA : NO_DATA_ELEVATION);
    pBand->SetUnitType("m");
    pBand->SetDescription("height");
    return pBand->RasterIO(GF_Write, 0, 0, nW, nH, const_cast<float*>(heights.data()), nW, nH, GDT_Float32, 0,
                           0, nullptr) == CE_None;
}

} // namespace

bool WriteGrid(const CTeskDoc& doc, const SGeoMapping& map, const SOutputFormat& fmt,
               const std::string& strPath, CGdalMessages& messages, std::string& strWhy) {
    const bool bDem = doc.m_nFileType == FT_DEM;
    const int nW = bDem ? doc.m_grid.Width() : doc.m_nExtentX + 1;
    const int nH = bDem ? doc.m_grid.Height() : nW;
    // Row 0 of the raster is the north row, grid row H - 1.
    std::vector<float> heights(static_cast<size_t>(nW) * static_cast<size_t>(nH));
    for (int r = 0; r < nH; ++r) {
        const int y = nH - 1 - r;
        for (int x = 0; x < nW; ++x) {
            const double z = doc.m_grid.At(x, y);
            heights[static_cast<size_t>(r) * static_cast<size_t>(nW) + static_cast<size_t>(x)] =
                static_cast<float>(bDem && std::isnan(z) ? DEM_NO_DATA : z);
        }
    }
    // Old sheets: pixel centres on the grid points, as the readout places
    // them. A DEM: pixels are its cells, which tile its bounds.
    double adfTransform[6] = {map.Lon(0) - 0.5 * map.dLonPerUnit,
                              map.dLonPerUnit,
                              0.0,
                              map.Lat(nH - 1) + 0.5 * map.dLatPerUnit,
                              0.0,
                              -map.dLatPerUnit};
    if (bDem) {
        adfTransform[0] = map.Lon(0);
        adfTransform[3] = map.Lat(nH);
    }
    OGRSpatialReference srs;
    if (!bDem) {
        if (!MakeTokyoDatum(srs, strWhy)) return false;
    } else if (!MakeDemDatum(doc, srs, strWhy)) {
        return false;
    }

    const std::string strDriver = fmt.pDriver->GetDescription();
    auto fail = [&](const char* pszWhat) {
        strWhy = "GDAL " + strDriver + ": " + pszWhat +
                 (messages.HasFailure() ? ": " + messages.GetFailure() : std::string());
        return false;
    };
    const bool bTiff = strDriver == "GTiff" || strDriver == "COG";
    CPLStringList options;
    if (bTiff) options.SetNameValue("COMPRESS", "LZW");
    // A GeoTIFF holds the no-data value, the unit and the band's name
    // itself; without this GDAL adds a .aux.xml beside it saying it again.
    // Formats that cannot hold them keep their side file.
    CScopedThreadConfig noPam("GDAL_PAM_ENABLED", bTiff ? "NO" : nullptr);

    if (strDriver == "GTiff") {
        // Written in place: CreateCopy would open the new file again and
        // compare its datum with the source's, PROJ database work that costs
        // more than the rest of the conversion and serialises the workers
        // of a batch.
        DatasetPtr pDst(
            fmt.pDriver->Create(strPath.c_str(), nW, nH, 1, GDT_Float32, options.List()));
        if (!pDst) return fail("cannot create the file");
        if (!DescribeGrid(*pDst, heights, nW, nH, bDem, adfTransform, srs))
            return fail("cannot write the heights");
        pDst.reset();
    } else {
        GDALDriver* pMem = GetGDALDriverManager()->GetDriverByName("MEM");
        if (!pMem) return fail("no MEM driver");
        DatasetPtr pSrc(pMem->Create("", nW, nH, 1, GDT_Float32, nullptr));
        if (!pSrc) return fail("cannot make the raster in memory");
        if (!DescribeGrid(*pSrc, heights, nW, nH, bDem, adfTransform, srs)) return fail("cannot fill the raster");
        // Strict: a format that cannot hold Float32 heights fails rather than
        // writing something else.
        DatasetPtr pDst(
            fmt.pDriver->CreateCopy(strPath.c_str(), pSrc.get(), TRUE, options.List(), nullptr, nullptr));
        if (!pDst) return fail("cannot write it");
    }
    if (messages.HasFailure()) return fail("cannot finish the file");
    return true;
}
