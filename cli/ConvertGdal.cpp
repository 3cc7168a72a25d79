/*
 * Picks the GDAL driver for an output extension, checks that it suits the kind of sheet, and
 * carries what the driver writes from memory to the disk. An extension is resolved to a format
 * first, and the format is then matched against the sheet's type. Around a conversion, scoped
 * objects collect GDAL's messages and hold settings for the current thread, undoing both when they
 * go. The output object hands out a path in /vsimem, and its commit, called after the dataset is
 * closed, copies the results out in two passes, write then rename.
 */
#include "ConvertGdal.h"

#include "OutputWriter.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>

#include <atomic>
#include <cctype>
#include <unistd.h>
#include <vector>

namespace {

constexpr int TOKYO_EPSG = 4301;

std::string Lower(std::string s) {
    // The cast to unsigned char matters: tolower is undefined for negative values, which a plain
    // char above 127 can be.
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* KindText(MapFileType nType) {
    switch (nType) {
    case FT_GRID200:
    case FT_GRID320:
    case FT_GRID80:
        return "an elevation grid";
    case FT_BOUNDARY:
        return "a boundary sheet";
    case FT_SHEET10000:
        return "a 1:10000 sheet";
    case FT_DEM:
        return "a DEM";
    default:
        return "not a sheet file";
    }
}

bool IsVectorExtension(const std::string& strExt) {
    return strExt == "gpkg" || strExt == "geojson" || strExt == "json";
}

// Compares whole words, so the list "tif tiff" matches "tiff" but not "if". The list's words are
// lowered and strExt is not, so the caller must pass it in lower case.
bool ListsExtension(const char* pszList, const std::string& strExt) {
    if (!pszList) return false;
    // CPLStringList takes over the array that CSLTokenizeString2 allocates and frees it on every
    // return.
    const CPLStringList list(CSLTokenizeString2(pszList, " ", 0));
    for (int i = 0; i < list.size(); ++i)
        if (Lower(list[i]) == strExt) return true;
    return false;
}

// .tif goes to GTiff, which COG shares the extension with; .gpkg and
// .geojson always mean vector data here.
bool FindOutputFormat(const std::string& strExt, SOutputFormat& fmt) {
    GDALDriverManager* pManager = GetGDALDriverManager();
    // Clears whatever an earlier lookup left in fmt, so a failed one cannot leave an old driver
    // behind.
    fmt = SOutputFormat();
    fmt.strExt = strExt;
    if (strExt.empty()) return false;
    if (IsVectorExtension(strExt)) {
        fmt.nKind = strExt == "gpkg" ? EOutput::GeoPackage : EOutput::GeoJson;
        fmt.pDriver = pManager->GetDriverByName(strExt == "gpkg" ? "GPKG" : "GeoJSON");
        return fmt.pDriver != nullptr;
    }
    GDALDriver* pFirst = nullptr;
    for (int i = 0; i < pManager->GetDriverCount(); ++i) {
        GDALDriver* pDriver = pManager->GetDriver(i);
        if (!pDriver->GetMetadataItem(GDAL_DCAP_RASTER)) continue;
        // A VRT would only point at the heights in this process's memory.
        if (EQUAL(pDriver->GetDescription(), "VRT")) continue;
        if (!pDriver->GetMetadataItem(GDAL_DCAP_CREATECOPY) && !pDriver->GetMetadataItem(GDAL_DCAP_CREATE))
            continue;
        // The few drivers that write only to disk files themselves (FITS,
        // PCRaster) would bypass the output writer's checks.
        if (!pDriver->GetMetadataItem(GDAL_DCAP_VIRTUALIO)) continue;
        // A driver may fill in either item, the list or the single extension, so both are tried; a
        // missing one comes back null and counts as no match.
        if (!ListsExtension(pDriver->GetMetadataItem(GDAL_DMD_EXTENSIONS), strExt) &&
            !ListsExtension(pDriver->GetMetadataItem(GDAL_DMD_EXTENSION), strExt))
            continue;
        if (EQUAL(pDriver->GetDescription(), "GTiff")) {
            pFirst = pDriver;
            break;
        }
        // Remembers the first match in registration order but keeps looping, since GTiff may be
        // registered later and takes precedence.
        if (!pFirst) pFirst = pDriver;
    }
    fmt.nKind = EOutput::Raster;
    fmt.pDriver = pFirst;
    return pFirst != nullptr;
}

std::string NameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// Keeps the slash, so that prefix and name join without a separator: "out/a.tif" gives "out/", and
// a bare "a.tif" gives an empty prefix.
std::string PrefixOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? std::string() : strPath.substr(0, nSlash + 1);
}

} // namespace

bool ResolveFormat(const std::string& strExt, SOutputFormat& fmt, std::string& strWhy) {
    if (FindOutputFormat(strExt, fmt)) return true;
    strWhy = strExt.empty() ? std::string("the output has no extension to tell its format by")
                            : "unsupported output extension '." + strExt + "': no GDAL driver writes it";
    return false;
}

std::string Mismatch(MapFileType nType, const SOutputFormat& fmt) {
    const bool bGrid = IsGridType(nType);
    if (bGrid && fmt.nKind != EOutput::Raster)
        return std::string("an elevation grid converts to a raster (.tif), not to ." + fmt.strExt);
    if (!bGrid && fmt.nKind == EOutput::Raster)
        return std::string(KindText(nType)) + " converts to .gpkg or .geojson, not to ." + fmt.strExt;
    return std::string();
}

// ---------------------------------------------------------------- messages

CGdalMessages::CGdalMessages() {
    // The object itself is the handler's user data, so it must stay at one address. It must also
    // be destroyed on the thread that made it, in reverse order of nesting, because the destructor
    // pops whatever handler is on top.
    CPLPushErrorHandlerEx(&CGdalMessages::Handler, this);
}

CGdalMessages::~CGdalMessages() {
    CPLPopErrorHandler();
}

void CPL_STDCALL CGdalMessages::Handler(CPLErr eClass, CPLErrorNum, const char* pszMsg) {
    auto* pSelf = static_cast<CGdalMessages*>(CPLGetErrorHandlerUserData());
    if (!pSelf || eClass == CE_Debug || eClass == CE_None) return;
    std::string strText = pszMsg ? pszMsg : "";
    // Trailing line breaks are cut so that a warning ends in exactly the one newline added below.
    while (!strText.empty() && std::isspace(static_cast<unsigned char>(strText.back())))
        strText.pop_back();
    if (eClass == CE_Warning) {
        pSelf->m_strWarnings += "GDAL: " + strText + "\n";
    } else if (pSelf->m_strFailure.empty()) {
        // Only the first failure is kept, as later ones are often just its consequences.
        pSelf->m_strFailure = strText;
    }
}

CScopedThreadConfig::CScopedThreadConfig(const char* pszKey, const char* pszValue)
    : m_pszKey(pszKey), m_bSet(pszValue != nullptr) {
    if (!m_bSet) return;
    if (const char* pszOld = CPLGetThreadLocalConfigOption(pszKey, nullptr)) {
        // Copied before the new value is set, since setting it may free the string pszOld points
        // to.
        m_strOld = pszOld;
        m_bHadOld = true;
    }
    CPLSetThreadLocalConfigOption(pszKey, pszValue);
}

CScopedThreadConfig::~CScopedThreadConfig() {
    // With no earlier value, null removes the thread's own entry, and the process-wide setting
    // shows through again.
    if (m_bSet) CPLSetThreadLocalConfigOption(m_pszKey, m_bHadOld ? m_strOld.c_str() : nullptr);
}

// ---------------------------------------------------------------- datum

bool MakeTokyoDatum(OGRSpatialReference& srs, std::string& strWhy) {
    if (srs.importFromEPSG(TOKYO_EPSG) != OGRERR_NONE) {
        strWhy = "cannot set up the Tokyo datum (EPSG:4301): is PROJ's proj.db installed?";
        return false;
    }
    // Longitude first, as the geometries and geotransforms are written.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

// ---------------------------------------------------------------- output

CGdalOutput::CGdalOutput(const std::string& strTarget) : m_strTarget(strTarget) {
    // Shared by all threads and atomic, so parallel conversions to targets of the same name still
    // get separate folders, such as /vsimem/tesk-convert-1234-0 and /vsimem/tesk-convert-1234-1.
    static std::atomic<unsigned> s_nNext{0};
    m_strDir =
        "/vsimem/tesk-convert-" + std::to_string(::getpid()) + "-" + std::to_string(s_nNext.fetch_add(1));
    m_strPath = m_strDir + "/" + NameOf(strTarget);
}

CGdalOutput::~CGdalOutput() {
    VSIRmdirRecursive(m_strDir.c_str());
}

bool CGdalOutput::Commit(std::string& strWhy) {
    const std::string strName = NameOf(m_strTarget);
    const std::string strPrefix = PrefixOf(m_strTarget);
    std::vector<std::string> names;
    {
        // If the driver created nothing, the list is empty; the target's name is still added
        // below, and its missing buffer then gives the error.
        const CPLStringList list(VSIReadDir(m_strDir.c_str()));
        for (int i = 0; i < list.size(); ++i) {
            const std::string str = list[i];
            if (str != "." && str != ".." && str != strName) names.push_back(str);
        }
    }
    names.push_back(strName); // the file itself, last
    // Every file is written whole before any is renamed, so that a failure
    // leaves all the earlier files as they were.
    std::vector<std::unique_ptr<COutputFile>> files;
    for (const std::string& str : names) {
        vsi_l_offset nSize = 0;
        // FALSE leaves the buffer with the memory file system, so pData is only borrowed and is
        // released with the folder in the destructor.
        const GByte* pData = VSIGetMemFileBuffer((m_strDir + "/" + str).c_str(), &nSize, FALSE);
        if (!pData && str == strName) {
            strWhy = "cannot write '" + m_strTarget + "': the GDAL driver made no file";
            return false;
        }
        if (!pData) continue; // a folder, or a file the driver has removed
        auto pFile = std::make_unique<COutputFile>(strPrefix + str);
        if (!pFile->Open() || !pFile->Write(pData, static_cast<size_t>(nSize)) || !pFile->Finish()) {
            strWhy = pFile->GetError();
            return false;
        }
        files.push_back(std::move(pFile));
    }
    // Runs in the order of names, so a side file that cannot be renamed stops the loop before the
    // target itself is replaced.
    for (auto& pFile : files) {
        if (!pFile->Commit()) {
            strWhy = pFile->GetError();
            return false;
        }
    }
    return true;
}
