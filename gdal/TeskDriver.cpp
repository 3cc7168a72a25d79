#include "TeskDriver.h"

#include "DemFile.h"
#include "TeskSheet.h"

#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

class CQuietReporter : public CLoadReporter {
public:
    void ReportMessage(const char* pszText) override {
        if (!m_strMessages.empty()) m_strMessages += "; ";
        m_strMessages += pszText;
    }
    std::string m_strMessages;
};

// The file GDAL opened, read through its virtual file layer, so that
// /vsimem/, /vsizip/ and the other virtual paths open as well as plain files.
class CVsiSource : public CArchiveSource {
public:
    explicit CVsiSource(VSILFILE* fp) : m_fp(fp) {}
    unsigned long long GetLength() override {
        if (VSIFSeekL(m_fp, 0, SEEK_END) != 0) return 0;
        const vsi_l_offset nLength = VSIFTellL(m_fp);
        if (VSIFSeekL(m_fp, 0, SEEK_SET) != 0) return 0;
        return nLength;
    }
    size_t Read(void* pBuffer, size_t nCount) override {
        size_t nDone = 0;
        char* p = static_cast<char*>(pBuffer);
        while (nDone < nCount) {
            const size_t n = VSIFReadL(p + nDone, 1, nCount - nDone, m_fp);
            if (n == 0) break;
            nDone += n;
        }
        return nDone;
    }

private:
    VSILFILE* m_fp;
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// True when the nCount bytes from nFrom exist and each is a digit (or, with
// bBlank, a blank).
bool AreDigits(const char* p, int n, int nFrom, int nCount, bool bBlank) {
    if (nFrom + nCount > n) return false;
    for (int i = nFrom; i < nFrom + nCount; ++i)
        if (!IsDigit(p[i]) && !(bBlank && p[i] == ' ')) return false;
    return true;
}

// The loader tells the kind from a few fixed bytes; for the loader a file
// that begins with "M" is always a vector sheet. A driver that GDAL asks
// before its own drivers must not claim other formats' files that way (a
// big-endian TIFF begins with "MM"), so the fields the sheet's position
// comes from must hold numbers too: a grid's mesh code and corner
// coordinates, a vector sheet's mesh code.
bool HasSheetHeader(MapFileType nType, const char* p, int n) {
    if (IsGridType(nType)) return n > 0 && IsDigit(p[0]) && AreDigits(p, n, 29, 28, true);
    if (nType == FT_BOUNDARY) return AreDigits(p, n, 2, 4, false);
    if (nType == FT_SHEET10000) return AreDigits(p, n, 2, 6, false);
    return false;
}

bool Contains(const char* p, size_t n, const char* pszWhat) {
    const size_t nWhat = std::strlen(pszWhat);
    for (size_t i = 0; i + nWhat <= n; ++i)
        if (std::memcmp(p + i, pszWhat, nWhat) == 0) return true;
    return false;
}

bool EndsWithNoCase(const std::string& str, const char* pszEnd) {
    const size_t n = std::strlen(pszEnd);
    return str.size() >= n && EQUAL(str.c_str() + str.size() - n, pszEnd);
}

// The loader takes every ZIP and every XML document for the national DEM and
// finds out by reading it whole. Here the header must show it: a DEM mesh's
// XML names the base map schema and has its DEM element near the top, and
// the first entry of a DEM ZIP is such a mesh's XML (FG-GML-...-DEM10B-....xml).
bool IsDemZipHeader(const char* p, int n) {
    if (n < 30) return false;
    const int nName = static_cast<unsigned char>(p[26]) | (static_cast<unsigned char>(p[27]) << 8);
    if (nName <= 0 || 30 + nName > n) return false;
    CPLString strName(std::string(p + 30, static_cast<size_t>(nName)));
    return EndsWithNoCase(strName, ".xml") && strName.toupper().find("DEM") != std::string::npos;
}

bool IsDemXmlHeader(GDALOpenInfo* pOpenInfo) {
    // The DEM element follows the schema's name space and a description.
    pOpenInfo->TryToIngest(4096);
    const char* p = reinterpret_cast<const char*>(pOpenInfo->pabyHeader);
    const size_t n = static_cast<size_t>(pOpenInfo->nHeaderBytes);
    return Contains(p, n, "FGD_GMLSchema") && Contains(p, n, "<DEM");
}

// GDAL (and QGIS, which opens a .zip as /vsizip/FILE.zip) sees a ZIP of
// several files as a folder. When the folder is the whole of a DEM ZIP, the
// ZIP is the sheet: its path, else empty.
std::string DemZipOfFolder(const GDALOpenInfo* pOpenInfo) {
    if (!pOpenInfo->bIsDirectory || !STARTS_WITH_CI(pOpenInfo->pszFilename, "/vsizip/")) return std::string();
    std::string strZip = pOpenInfo->pszFilename + strlen("/vsizip/");
    while (!strZip.empty() && strZip.back() == '/')
        strZip.pop_back();
    if (!EndsWithNoCase(strZip, ".zip")) return std::string();
    VSILFILE* fp = VSIFOpenL(strZip.c_str(), "rb");
    if (!fp) return std::string();
    char header[1024];
    const int n = static_cast<int>(VSIFReadL(header, 1, sizeof header, fp));
    VSIFCloseL(fp);
    return LooksLikeZip(header, static_cast<size_t>(n)) && IsDemZipHeader(header, n) ? strZip : std::string();
}

// The kind of sheet the header bytes make, as the loader itself tells it
// (for the old sheets it looks at no byte past 113, the last of a 1:10000
// sheet's extents), or FT_UNKNOWN.
MapFileType KindOfHeader(GDALOpenInfo* pOpenInfo) {
    if (!DemZipOfFolder(pOpenInfo).empty()) return FT_DEM;
    if (!pOpenInfo->fpL || pOpenInfo->nHeaderBytes <= 0 || !pOpenInfo->pabyHeader) return FT_UNKNOWN;
    {
        const char* p = reinterpret_cast<const char*>(pOpenInfo->pabyHeader);
        const size_t n = static_cast<size_t>(pOpenInfo->nHeaderBytes);
        if (LooksLikeZip(p, n)) return IsDemZipHeader(p, pOpenInfo->nHeaderBytes) ? FT_DEM : FT_UNKNOWN;
        if (LooksLikeXml(p, n)) return IsDemXmlHeader(pOpenInfo) ? FT_DEM : FT_UNKNOWN;
    }
    const int nBytes = std::min(pOpenInfo->nHeaderBytes, 114);
    const char* p = reinterpret_cast<const char*>(pOpenInfo->pabyHeader);
    // The document holds a whole grid: one per thread, reused, keeps the
    // identification of every file GDAL is asked about cheap.
    thread_local std::unique_ptr<CTeskDoc> s_pProbe;
    if (!s_pProbe) s_pProbe = std::make_unique<CTeskDoc>();
    CMemorySource source(p, static_cast<size_t>(nBytes));
    CQuietReporter reporter;
    s_pProbe->m_nFileType = FT_UNKNOWN;
    s_pProbe->Serialize(source, reporter);
    const MapFileType nType = s_pProbe->m_nFileType;
    return HasSheetHeader(nType, p, nBytes) ? nType : FT_UNKNOWN;
}

bool Wants(const GDALOpenInfo* pOpenInfo, MapFileType nType) {
    const int nFlags = pOpenInfo->nOpenFlags;
    return IsGridType(nType) ? (nFlags & GDAL_OF_RASTER) != 0 : (nFlags & GDAL_OF_VECTOR) != 0;
}

int Identify(GDALOpenInfo* pOpenInfo) {
    return IdentifyTeskSheet(pOpenInfo);
}

GDALDataset* Open(GDALOpenInfo* pOpenInfo) {
    return OpenTeskSheet(pOpenInfo);
}

} // namespace

int IdentifyTeskSheet(GDALOpenInfo* pOpenInfo) {
    const MapFileType nType = KindOfHeader(pOpenInfo);
    return nType != FT_UNKNOWN && Wants(pOpenInfo, nType) ? TRUE : FALSE;
}

GDALDataset* OpenTeskSheet(GDALOpenInfo* pOpenInfo) {
    const MapFileType nType = KindOfHeader(pOpenInfo);
    if (nType == FT_UNKNOWN || !Wants(pOpenInfo, nType)) return nullptr;
    if (pOpenInfo->eAccess == GA_Update) {
        CPLError(
            CE_Failure, CPLE_NotSupported,
            "TESK: '%s' is a map sheet, and sheets are read-only: the TESK driver does not open them for "
            "update",
            pOpenInfo->pszFilename);
        return nullptr;
    }
    auto pDoc = std::make_unique<CTeskDoc>();
    CQuietReporter reporter;
    const std::string strZip = DemZipOfFolder(pOpenInfo);
    if (strZip.empty()) {
        CVsiSource source(pOpenInfo->fpL);
        pDoc->Serialize(source, reporter);
    } else if (VSILFILE* fp = VSIFOpenL(strZip.c_str(), "rb")) {
        CVsiSource source(fp);
        pDoc->Serialize(source, reporter);
        VSIFCloseL(fp);
    }
    if (pDoc->m_nFileType != nType) {
        // The file changed since GDAL read its header, or could not be read.
        CPLError(CE_Failure, CPLE_OpenFailed, "TESK: cannot read '%s'%s%s", pOpenInfo->pszFilename,
                 reporter.m_strMessages.empty() ? "" : ": ", reporter.m_strMessages.c_str());
        return nullptr;
    }
    const SGeoMapping map = GeoMappingOf(*pDoc);
    std::string strWhy;
    if (!CheckGeoMapping(*pDoc, map, strWhy)) {
        CPLError(CE_Failure, CPLE_OpenFailed, "TESK: '%s': %s", pOpenInfo->pszFilename, strWhy.c_str());
        return nullptr;
    }
    return IsGridType(nType) ? TeskGdal::NewGridDataset(std::move(pDoc), map)
                             : TeskGdal::NewVectorDataset(std::move(pDoc), map);
}

void RegisterTeskDriver() {
    GDALDriverManager* pManager = GetGDALDriverManager();
    if (pManager->GetDriverByName(TESK_DRIVER_NAME)) return;

    auto* pDriver = new GDALDriver();
    pDriver->SetDescription(TESK_DRIVER_NAME);
    pDriver->SetMetadataItem(GDAL_DCAP_RASTER, "YES");
    pDriver->SetMetadataItem(GDAL_DCAP_VECTOR, "YES");
    pDriver->SetMetadataItem(GDAL_DMD_LONGNAME, "Japanese national digital map sheets (Tesk)");
    pDriver->SetMetadataItem(GDAL_DMD_EXTENSIONS, "mem sem tem mby rst xml zip");
    pDriver->SetMetadataItem(GDAL_DCAP_VIRTUALIO, "YES");
    pDriver->SetMetadataItem(GDAL_DMD_SUPPORTED_SQL_DIALECTS, "OGRSQL SQLITE");
    pDriver->pfnIdentify = Identify;
    pDriver->pfnOpen = Open;
    pManager->RegisterDriver(pDriver);

    // JDEM claims the grid sheets too (by three dates in their header) and
    // reads them wrongly. GDALAllRegister() loads plugins before it registers
    // the built-in drivers, so JDEM normally comes after this driver anyway;
    // when an application registered the built-in drivers first and loads
    // plugins later, JDEM is taken out and registered again, which puts it
    // behind this driver.
    if (GDALDriver* pJdem = pManager->GetDriverByName("JDEM")) {
        pManager->DeregisterDriver(pJdem);
        pManager->RegisterDriver(pJdem);
    }
}
