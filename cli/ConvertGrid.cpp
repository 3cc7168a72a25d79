#include "ConvertGrid.h"

#include <cpl_string.h>
#include <gdal_utils.h>

bool WriteGrid(GDALDataset& source, const SOutputFormat& fmt, const std::string& strPath,
               CGdalMessages& messages, std::string& strWhy) {
    const std::string strDriver = fmt.pDriver->GetDescription();
    auto fail = [&](const char* pszWhat) {
        strWhy = "GDAL " + strDriver + ": " + pszWhat +
                 (messages.HasFailure() ? ": " + messages.GetFailure() : std::string());
        return false;
    };
    // The driver's own items (mesh code, sheet kind) stay out of the file,
    // which carries what `tesk convert` has always written: whether the
    // heights are point samples (the old sheets) or cells (a DEM), as the
    // driver says, and nothing else.
    const char* pszArea = source.GetMetadataItem(GDALMD_AREA_OR_POINT);
    const std::string strArea = pszArea ? pszArea : GDALMD_AOP_POINT;
    source.SetMetadata(nullptr);
    source.SetMetadataItem(GDALMD_AREA_OR_POINT, strArea.c_str());

    const bool bTiff = strDriver == "GTiff" || strDriver == "COG";
    // A GeoTIFF holds the no-data value, the unit and the band's name
    // itself; without this GDAL adds a .aux.xml beside it saying it again.
    // Formats that cannot hold them keep their side file.
    CScopedThreadConfig noPam("GDAL_PAM_ENABLED", bTiff ? "NO" : nullptr);
    // Strict: a format that cannot hold Float32 heights fails rather than
    // writing something else.
    CPLStringList args;
    args.AddString("-of");
    args.AddString(strDriver.c_str());
    args.AddString("-strict");
    if (bTiff) {
        args.AddString("-co");
        args.AddString("COMPRESS=LZW");
    }
    GDALTranslateOptions* pOptions = GDALTranslateOptionsNew(args.List(), nullptr);
    if (!pOptions) return fail("cannot set up the translation");
    int bUsageError = FALSE;
    DatasetPtr pTarget(GDALDataset::FromHandle(
        GDALTranslate(strPath.c_str(), GDALDataset::ToHandle(&source), pOptions, &bUsageError)));
    GDALTranslateOptionsFree(pOptions);
    if (!pTarget) return fail("cannot write it");
    // Closing writes what is left; its failures reach the messages.
    pTarget.reset();
    if (messages.HasFailure()) return fail("cannot finish the file");
    return true;
}
