// `tesk convert`: sheets into files that GIS tools read, with GDAL doing the
// writing.
//
// - Elevation grids become a one-band Float32 raster (GeoTIFF by default, or
//   any raster format GDAL writes, chosen by the output's extension).
// - Boundary and 1:10000 sheets become vector data: a GeoPackage with the
//   layers "lines" and "labels", or one GeoJSON FeatureCollection holding
//   both kinds of feature.
//
// This part is the command: its options, the checks that an output never
// replaces its input or a sheet, and the batches. GDAL is reached only
// through the converter module (Converter.h), opened the first time a
// conversion needs it: a grid's GeoTIFF, the conversion nearly every run
// makes, is written here without GDAL (ConvertTiff.h), byte for byte the
// file GDAL would write, in less time than loading GDAL takes.
#include "CommandLine.h"
#include "Mosaic.h"

#include "Batch.h"
#include "ConvertTiff.h"
#include "Converter.h"
#include "GeoMapping.h"
#include "LoadReporter.h"
#include "Modules.h"
#include "Naming.h"
#include "Options.h"
#include "OutputGuard.h"
#include "OutputWriter.h"
#include "TeskDoc.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int Usage(const char* pszWhy) {
    std::fprintf(stderr,
                 "tesk convert: %s\n"
                 "usage: tesk convert FILE OUT.tif|OUT.gpkg|OUT.geojson|OUT.EXT\n"
                 "       tesk convert --mosaic FILE... OUT.EXT\n"
                 "       tesk convert [--outdir DIR] [--format EXT[,EXT...]] [-j N] FILE...\n",
                 pszWhy);
    return 2;
}

bool IsVectorExtension(const std::string& strExt) {
    return strExt == "gpkg" || strExt == "geojson" || strExt == "json";
}

bool IsTiffExtension(const std::string& strExt) {
    return strExt == "tif" || strExt == "tiff";
}

// The converter module with the command's output formats, opened the first
// time a conversion needs it.
class CGdalPart {
public:
    explicit CGdalPart(std::vector<std::string> exts) : m_exts(std::move(exts)) {}

    // Whether GDAL must be asked whether it writes the formats before any
    // conversion: every GDAL writes GeoTIFF, GeoPackage and GeoJSON.
    bool NeedsCheck() const {
        return std::any_of(m_exts.begin(), m_exts.end(), [](const std::string& str) {
            return !IsTiffExtension(str) && !IsVectorExtension(str);
        });
    }
    // The extension a grid converts to: the first raster format's.
    std::string GridExtension() const {
        for (const std::string& str : m_exts)
            if (!IsVectorExtension(str)) return str;
        return std::string();
    }
    // The converter, loaded once; null with the reason. Safe to call from
    // several threads at once.
    const IConverter* Get(std::string& strWhy) {
        std::call_once(m_once, [this] {
            m_pConverter = LoadConverter(m_strWhy);
            m_bMissing = !m_pConverter;
            if (m_pConverter && !m_pConverter->SetFormats(m_exts, m_strWhy)) m_pConverter.reset();
        });
        if (!m_pConverter) strWhy = m_strWhy;
        return m_pConverter.get();
    }
    // After Get failed: whether the module itself could not be loaded,
    // rather than not writing one of the formats.
    bool IsMissing() const { return m_bMissing; }

private:
    std::vector<std::string> m_exts;
    std::once_flag m_once;
    std::unique_ptr<IConverter> m_pConverter;
    std::string m_strWhy;
    bool m_bMissing = false;
};

// A grid's GeoTIFF, when this program writes it exactly as GDAL would:
// true with bDone when it was written (or failed, with the reason),
// false to leave it to GDAL.
bool ConvertGridTiff(const CTeskDoc& doc, const COutputGuard& guard, const std::string& strExt,
                     const std::string& strOutBase, bool bAddExtension, int nThreads, bool& bDone,
                     std::string& strWhy) {
    bDone = false;
    if (!IsGridType(doc.m_nFileType) || !IsTiffExtension(strExt)) return false;
    const SGeoMapping map = GeoMappingOf(doc);
    const TeskGdal::SGridRaster raster = TeskGdal::GridRasterOf(doc, map);
    if (!CanEncodeGridTiff(raster)) return false;
    const std::string strOut = bAddExtension ? strOutBase + "." + strExt : strOutBase;
    if (!guard.Check(strOut, strWhy)) {
        if (!bAddExtension) strWhy += " (to convert several files: --outdir DIR)";
        return true;
    }
    if (!CheckGeoMapping(doc, map, strWhy)) return true;
    const CGridTiff tiff(doc.m_grid, raster, nThreads);
    COutputFile file(strOut);
    if (!file.Open() || !tiff.Write([&file](const void* p, size_t n) { return file.Write(p, n); }) ||
        !file.Commit()) {
        strWhy = file.GetError();
        return true;
    }
    bDone = true;
    return true;
}

// Converts strIn to strOut with the first of the formats that suits the
// kind of sheet (a single format in `tesk convert FILE OUT`). With
// bAddExtension strOut is a stem and gets that format's extension. A grid's
// GeoTIFF is compressed on up to nThreads threads (0: every core).
bool ConvertFile(CGdalPart& gdal, const COutputGuard& guard, const std::string& strIn,
                 const std::string& strOutBase, bool bAddExtension, int nThreads, std::string& strWhy,
                 std::string& strLog, const std::vector<std::string>* pMosaicFiles = nullptr) {
    auto pDoc = std::make_unique<CTeskDoc>();
    pDoc->m_bGridLevels = false;
    CListReporter reporter;
    if (!(pMosaicFiles ? OpenMosaic(*pMosaicFiles, strIn, *pDoc, reporter)
                       : pDoc->OnOpenDocument(strIn, reporter))) {
        strWhy = DescribeOpenFailure(strIn);
        return false;
    }
    const CTeskDoc& doc = *pDoc;
    if (doc.m_nFileType == FT_UNKNOWN) {
        strWhy = "not a sheet file" + (reporter.IsEmpty() ? "" : " (" + reporter.Joined() + ")");
        return false;
    }
    if (!reporter.IsEmpty()) strLog += "message: " + reporter.Joined() + "\n";

    bool bDone = false;
    if (ConvertGridTiff(doc, guard, gdal.GridExtension(), strOutBase, bAddExtension, nThreads, bDone, strWhy))
        return bDone;

    const IConverter* pConverter = gdal.Get(strWhy);
    if (!pConverter) return false;
    const std::string strExt = pConverter->ChooseFormat(doc, strWhy);
    if (strExt.empty()) return false;
    const std::string strOut = bAddExtension ? strOutBase + "." + strExt : strOutBase;
    if (!guard.Check(strOut, strWhy)) {
        if (!bAddExtension) strWhy += " (to convert several files: --outdir DIR)";
        return false;
    }
    return pConverter->Convert(std::move(pDoc), strIn, strExt, strOut, strWhy, strLog);
}

void PrintLog(const std::string& strFile, const std::string& strLog) {
    size_t nStart = 0;
    while (nStart < strLog.size()) {
        size_t nEnd = strLog.find('\n', nStart);
        if (nEnd == std::string::npos) nEnd = strLog.size();
        std::fprintf(stderr, "tesk convert: %s: %.*s\n", strFile.c_str(), static_cast<int>(nEnd - nStart),
                     strLog.c_str() + nStart);
        nStart = nEnd + 1;
    }
}

} // namespace

std::unique_ptr<IConverter> LoadConverter(std::string& strWhy) {
    std::unique_ptr<IConverter> pConverter;
    const bool bLoaded = OpenProgramModule(
        TESK_CONVERTER_MODULE,
        [&pConverter](void* pModule) {
            auto pfnCreate = reinterpret_cast<FCreateConverter>(::dlsym(pModule, TESK_CONVERTER_ENTRY));
            pConverter.reset(pfnCreate ? pfnCreate(TESK_CONVERTER_VERSION) : nullptr);
            return pConverter != nullptr;
        },
        strWhy);
    if (!bLoaded) strWhy = std::string("the GDAL part of tesk (") + TESK_CONVERTER_MODULE + ") " + strWhy;
    return pConverter;
}

int RunConvertCommand(int argc, char** argv) {
    std::vector<std::string> files;
    std::string strOutDir, strFormats;
    bool bOutDir = false, bFormat = false, bMosaic = false;
    int nWorkers = DefaultWorkerCount();
    const std::vector<SOptionSpec> table = {
        SwitchOption("--mosaic", bMosaic),
        {"--outdir", "DIR",
         [&](const std::string& str, std::string&) {
             strOutDir = str;
             return bOutDir = !str.empty();
         }},
        {"--format", "EXT[,EXT...]: tif, gpkg, geojson, ...",
         [&](const std::string& str, std::string&) {
             strFormats = str;
             return bFormat = !str.empty();
         }},
        {"-j", "a number of workers from 1 to 1024",
         [&](const std::string& str, std::string&) { return ParseWorkerCount(str.c_str(), nWorkers); }},
    };
    std::string strOptionWhy;
    if (!ParseOptions(argc, argv, table, files, strOptionWhy)) return Usage(strOptionWhy.c_str());
    if (files.empty()) return Usage("no FILE");
    // --mosaic FILE... OUT: every FILE one document, written as one file.
    if (bMosaic) {
        if (bOutDir || bFormat || files.size() < 2)
            return Usage("--mosaic writes one file: tesk convert --mosaic FILE... OUT");
        const std::string strOut = files.back();
        files.pop_back();
        COutputGuard guard;
        guard.AddInputs(files);
        std::string strWhy, strLog;
        CGdalPart gdal({ExtensionOf(strOut)});
        if (gdal.NeedsCheck() && !gdal.Get(strWhy)) {
            std::fprintf(stderr, "tesk convert: %s\n", strWhy.c_str());
            return 2;
        }
        const bool bOk = ConvertFile(gdal, guard, "mosaic", strOut, false, 0, strWhy, strLog, &files);
        PrintLog("mosaic", strLog);
        if (!bOk) {
            std::fprintf(stderr, "tesk convert: mosaic: %s\n", strWhy.c_str());
            return 2;
        }
        return 0;
    }
    // FILE OUT names one input and its output; otherwise every FILE is an
    // input, which no output of the run may be.
    const bool bSingle = !bOutDir && !bFormat && files.size() == 2;
    COutputGuard guard;
    if (bSingle)
        guard.AddInput(files[0]);
    else
        guard.AddInputs(files);

    // FILE OUT: one conversion, its failure reported as it is.
    if (bSingle) {
        const std::string& strIn = files[0];
        const std::string& strOut = files[1];
        std::string strWhy, strLog;
        CGdalPart gdal({ExtensionOf(strOut)});
        if (gdal.NeedsCheck() && !gdal.Get(strWhy)) {
            // Perhaps two inputs were meant.
            std::fprintf(stderr,
                         "tesk convert: %s\nto convert several files: tesk convert --outdir DIR FILE...\n",
                         strWhy.c_str());
            return 2;
        }
        const bool bOk = ConvertFile(gdal, guard, strIn, strOut, false, 0, strWhy, strLog);
        PrintLog(strIn, strLog);
        if (!bOk) {
            std::fprintf(stderr, "tesk convert: %s: %s\n", strIn.c_str(), strWhy.c_str());
            return 2;
        }
        return 0;
    }

    // Several files: each gets the first format of the list that suits its
    // kind; by default grids become GeoTIFF and vector sheets GeoPackage.
    std::vector<std::string> exts;
    {
        const std::string strList = bFormat ? strFormats : std::string("tif,gpkg");
        for (size_t nStart = 0; nStart <= strList.size();) {
            size_t nComma = strList.find(',', nStart);
            if (nComma == std::string::npos) nComma = strList.size();
            std::string strExt = strList.substr(nStart, nComma - nStart);
            for (char& c : strExt)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (!strExt.empty() && strExt[0] == '.') strExt.erase(0, 1);
            if (!strExt.empty()) exts.push_back(strExt);
            nStart = nComma + 1;
        }
        if (exts.empty()) return Usage("--format needs an extension (tif, gpkg, geojson, ...)");
    }
    CGdalPart gdal(exts);
    if (gdal.NeedsCheck()) {
        std::string strWhy;
        if (!gdal.Get(strWhy)) {
            // A module that cannot be loaded is no usage error.
            if (gdal.IsMissing()) {
                std::fprintf(stderr, "tesk convert: %s\n", strWhy.c_str());
                return 2;
            }
            return Usage(strWhy.c_str());
        }
    }
    if (!bOutDir) strOutDir = ".";
    std::string strWhy;
    if (!PrepareOutputDir(strOutDir, strWhy)) {
        std::fprintf(stderr, "tesk convert: %s\n", strWhy.c_str());
        return 2;
    }
    std::vector<SBatchItem> items;
    if (!MakeBatchItems(strOutDir, files, items, strWhy)) {
        std::fprintf(stderr, "tesk convert: %s\n", strWhy.c_str());
        return 2;
    }
    // The workers share the cores: each file's strips are compressed on
    // its worker's share of them (no more workers than files).
    const int nCores = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int nBusy =
        static_cast<int>(std::min<size_t>(static_cast<size_t>(std::max(1, nWorkers)), items.size()));
    const int nThreads = std::max(1, nCores / std::max(1, nBusy));
    return RunBatch(
        "tesk convert", items, nWorkers,
        [&gdal, &guard, nThreads](const SBatchItem& item, std::string& strError, std::string& strLog) {
            return ConvertFile(gdal, guard, item.strInput, item.strOutputStem, true, nThreads, strError,
                               strLog);
        });
}
