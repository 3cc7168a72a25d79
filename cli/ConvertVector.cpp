#include "ConvertVector.h"

#include <cpl_string.h>
#include <gdal_utils.h>

namespace {

// One GDALVectorTranslate into strPath (a new dataset) or into pTarget.
GDALDatasetH Translate(const std::string& strPath, GDALDatasetH hTarget, GDALDataset& source,
                       CPLStringList& args) {
    GDALVectorTranslateOptions* pOptions = GDALVectorTranslateOptionsNew(args.List(), nullptr);
    if (!pOptions) return nullptr;
    GDALDatasetH hSource = GDALDataset::ToHandle(&source);
    int bUsageError = FALSE;
    GDALDatasetH hResult = GDALVectorTranslate(hTarget ? nullptr : strPath.c_str(), hTarget, 1, &hSource,
                                               pOptions, &bUsageError);
    GDALVectorTranslateOptionsFree(pOptions);
    return hResult;
}

} // namespace

bool WriteVector(GDALDataset& source, const SOutputFormat& fmt, const std::string& strPath,
                 const std::string& strSheetName, CGdalMessages& messages, std::string& strWhy) {
    const std::string strDriver = fmt.pDriver->GetDescription();
    auto fail = [&](const std::string& str) {
        strWhy =
            "GDAL " + strDriver + ": " + str + (messages.HasFailure() ? ": " + messages.GetFailure() : "");
        return false;
    };
    // The driver's own items (mesh code, sheet kind) stay out of the file.
    CPLStringList args;
    args.AddString("-f");
    args.AddString(strDriver.c_str());
    args.AddString("-nomd");
    DatasetPtr pTarget;
    if (fmt.nKind == EOutput::GeoPackage) {
        pTarget.reset(GDALDataset::FromHandle(Translate(strPath, nullptr, source, args)));
        if (!pTarget) return fail("cannot write it");
    } else {
        // One FeatureCollection: the lines, then the labels with the fields
        // they add. The coordinates stay in the Tokyo datum, which the file
        // names in its "crs" member; RFC 7946 would ask for WGS 84, and
        // moving the points by a datum shift is not a converter's business.
        args.AddString("-nln");
        args.AddString(strSheetName.c_str());
        args.AddString("-lco");
        args.AddString("RFC7946=NO");
        CPLStringList lines(args);
        lines.AddString("lines");
        pTarget.reset(GDALDataset::FromHandle(Translate(strPath, nullptr, source, lines)));
        if (!pTarget) return fail("cannot write the lines");
        CPLStringList labels;
        for (const char* psz : {"-append", "-addfields", "-nomd", "-nln", strSheetName.c_str(), "labels"})
            labels.AddString(psz);
        if (!Translate(strPath, GDALDataset::ToHandle(pTarget.get()), source, labels))
            return fail("cannot write the labels");
    }
    // Closing writes what is left (GeoPackage commits, GeoJSON ends its
    // collection); its failures reach the messages.
    pTarget.reset();
    if (messages.HasFailure()) return fail("cannot finish the file");
    return true;
}
