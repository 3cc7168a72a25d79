// The converter the module libtesk_convert.so gives the program: the output
// formats by GDAL's drivers, and one conversion of a loaded sheet.
//
// Georeferencing is the sheets' own datum, Tokyo (EPSG:4301), longitude and
// latitude in degrees, and every position is where the viewer's pointer
// readout puts it (GeoMappingOf), as the TESK GDAL driver (gdal/) gives the
// sheets to every GIS: a conversion opens the sheet through that driver and
// lets GDAL translate it. GDAL writes into its memory file system, and the
// output writer takes the file (and any side file) from
// there to the disk: checked, and renamed over OUT only once it is complete.
#include "ConvertGrid.h"
#include "ConvertVector.h"
#include "Converter.h"
#include "GeoMapping.h"
#include "TeskDoc.h"
#include "TeskDriver.h"
#include "TeskSheet.h"

#include <gdal.h>
#ifdef TESK_HAVE_SQLITE3
#include <sqlite3.h>
#endif

#include <cmath>
#include <cstdio>
#include <mutex>

namespace {

std::string SheetNameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    std::string str = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    const size_t nDot = str.find_last_of('.');
    if (nDot != std::string::npos && nDot > 0) str.resize(nDot);
    return str;
}

class CConverter : public IConverter {
public:
    bool SetFormats(const std::vector<std::string>& exts, std::string& strWhy) override {
        m_formats.clear();
        for (const std::string& strExt : exts) {
            SOutputFormat fmt;
            if (!ResolveFormat(strExt, fmt, strWhy)) return false;
            m_formats.push_back(fmt);
        }
        return true;
    }

    std::string ChooseFormat(const CTeskDoc& doc, std::string& strWhy) const override {
        std::string strMismatch;
        for (const SOutputFormat& fmt : m_formats) {
            const std::string str = Mismatch(doc.m_nFileType, fmt);
            if (str.empty()) return fmt.strExt;
            if (strMismatch.empty()) strMismatch = str;
        }
        strWhy = strMismatch;
        return std::string();
    }

    bool Convert(std::unique_ptr<CTeskDoc> pDoc, const std::string& strInput, const std::string& strExt,
                 const std::string& strOut, std::string& strWhy, std::string& strLog) const override {
        const CTeskDoc& doc = *pDoc;
        const SOutputFormat* pFormat = nullptr;
        for (const SOutputFormat& fmt : m_formats)
            if (fmt.strExt == strExt) pFormat = &fmt;
        if (!pFormat) {
            strWhy = "no output format ." + strExt;
            return false;
        }
        const SGeoMapping map = GeoMappingOf(doc);
        if (!CheckGeoMapping(doc, map, strWhy)) return false;

        // The sheet as the TESK driver gives it to any GIS, then GDAL's own
        // translation into the output format.
        CGdalMessages messages;
        const bool bGrid = IsGridType(doc.m_nFileType);
        const char* const apszDrivers[] = {TESK_DRIVER_NAME, nullptr};
        // A mosaic has no file of its own to open: the driver's dataset is
        // made over the mosaic already loaded. (A "mosaic" of one sheet is
        // that sheet, opened from its own file.) So is a DEM's, which the
        // driver would only read and merge a second time, the same way.
        DatasetPtr pSource(
            doc.GetMosaic() || doc.m_nFileType == FT_DEM
                ? (bGrid ? TeskGdal::NewGridDataset(std::move(pDoc), map)
                         : TeskGdal::NewVectorDataset(std::move(pDoc), map))
                : GDALDataset::Open(doc.GetPathName().c_str(),
                                    (bGrid ? GDAL_OF_RASTER : GDAL_OF_VECTOR) | GDAL_OF_READONLY, apszDrivers,
                                    nullptr, nullptr));
        if (!pSource) {
            strWhy = "GDAL TESK: cannot open the sheet" +
                     (messages.HasFailure() ? ": " + messages.GetFailure() : std::string());
            return false;
        }
        CGdalOutput out(strOut);
        const bool bOk =
            bGrid ? WriteGrid(*pSource, *pFormat, out.GetPath(), messages, strWhy)
                  : WriteVector(*pSource, *pFormat, out.GetPath(), SheetNameOf(strInput), messages, strWhy);
        pSource.reset();
        strLog += messages.GetWarnings();
        if (!bOk) return false; // the files in memory go with `out`
        return out.Commit(strWhy);
    }

private:
    std::vector<SOutputFormat> m_formats;
};

} // namespace

extern "C" __attribute__((visibility("default"))) IConverter* TeskCreateConverter(int nVersion) {
    if (nVersion != TESK_CONVERTER_VERSION) return nullptr;
    static std::once_flag s_once;
    std::call_once(s_once, [] {
#ifdef TESK_HAVE_SQLITE3
        // GeoPackage writing and the datum lookups of PROJ both run on
        // SQLite, whose memory statistics take one process-wide lock at
        // every allocation: with it, workers converting in parallel are
        // slower than one alone. Nothing here reads the statistics. This
        // must come before SQLite's first use, which GDAL and PROJ make
        // only later.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
#endif
        GDALAllRegister();
        // The sheets' own driver, unless GDAL has just loaded it as a plugin.
        RegisterTeskDriver();
    });
    return new CConverter;
}
