#include "ConvertGrid.h"

#include <cpl_string.h>

#include <vector>

namespace {

// Gives a one-band dataset the heights, their position and datum, no-data
// value and unit.
bool DescribeGrid(GDALDataset& ds, const std::vector<float>& heights, int nPoints, double* pTransform,
                  const OGRSpatialReference& srs) {
    ds.SetMetadataItem(GDALMD_AREA_OR_POINT, GDALMD_AOP_POINT);
    ds.SetGeoTransform(pTransform);
    ds.SetSpatialRef(&srs);
    GDALRasterBand* pBand = ds.GetRasterBand(1);
    pBand->SetNoDataValue(NO_DATA_ELEVATION);
    pBand->SetUnitType("m");
    pBand->SetDescription("height");
    return pBand->RasterIO(GF_Write, 0, 0, nPoints, nPoints, const_cast<float*>(heights.data()), nPoints,
                           nPoints, GDT_Float32, 0, 0, nullptr) == CE_None;
}

} // namespace

bool WriteGrid(const CTeskDoc& doc, const SGeoMapping& map, const SOutputFormat& fmt,
               const std::string& strPath, CGdalMessages& messages, std::string& strWhy) {
    const int nPoints = doc.m_nExtentX + 1;
    // Row 0 of the raster is the north row, grid row N - 1.
    std::vector<float> heights(static_cast<size_t>(nPoints) * static_cast<size_t>(nPoints));
    for (int r = 0; r < nPoints; ++r) {
        const int y = nPoints - 1 - r;
        for (int x = 0; x < nPoints; ++x)
            heights[static_cast<size_t>(r) * static_cast<size_t>(nPoints) + static_cast<size_t>(x)] =
                static_cast<float>(doc.m_grid.At(x, y));
    }
    // Pixel centres on the grid points, as the readout places them.
    const double dNorthRow = map.Lat(nPoints - 1);
    double adfTransform[6] = {map.Lon(0) - 0.5 * map.dLonPerUnit,
                              map.dLonPerUnit,
                              0.0,
                              dNorthRow + 0.5 * map.dLatPerUnit,
                              0.0,
                              -map.dLatPerUnit};
    OGRSpatialReference srs;
    if (!MakeTokyoDatum(srs, strWhy)) return false;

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
            fmt.pDriver->Create(strPath.c_str(), nPoints, nPoints, 1, GDT_Float32, options.List()));
        if (!pDst) return fail("cannot create the file");
        if (!DescribeGrid(*pDst, heights, nPoints, adfTransform, srs))
            return fail("cannot write the heights");
        pDst.reset();
    } else {
        GDALDriver* pMem = GetGDALDriverManager()->GetDriverByName("MEM");
        if (!pMem) return fail("no MEM driver");
        DatasetPtr pSrc(pMem->Create("", nPoints, nPoints, 1, GDT_Float32, nullptr));
        if (!pSrc) return fail("cannot make the raster in memory");
        if (!DescribeGrid(*pSrc, heights, nPoints, adfTransform, srs)) return fail("cannot fill the raster");
        // Strict: a format that cannot hold Float32 heights fails rather than
        // writing something else.
        DatasetPtr pDst(
            fmt.pDriver->CreateCopy(strPath.c_str(), pSrc.get(), TRUE, options.List(), nullptr, nullptr));
        if (!pDst) return fail("cannot write it");
    }
    if (messages.HasFailure()) return fail("cannot finish the file");
    return true;
}
