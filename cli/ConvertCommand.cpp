// `tesk convert`: sheets into files that GIS tools read, with GDAL doing the
// writing.
//
// - Elevation grids become a one-band Float32 raster (GeoTIFF by default,
//   LZW compressed, or any raster format GDAL writes, chosen by the output's
//   extension), no-data -999.9, north up: row 0 is the north row.
// - Boundary and 1:10000 sheets become vector data: a GeoPackage with the
//   layers "lines" and "labels", or one GeoJSON FeatureCollection holding
//   both kinds of feature.
//
// Georeferencing is the sheets' own datum, Tokyo (EPSG:4301), longitude and
// latitude in degrees, and every position is where the viewer's pointer
// readout puts it: the view's m_dWest + x * m_dLonPerUnit and m_dSouth +
// y * m_dLatPerUnit, taken from a view core set up as a window would be.
//
// Grid points are point samples, and the sheet's corners lie on its corner
// points (point (0, 0) at the south-west corner, point (N-1, N-1) at the
// north-east corner). In GDAL's terms the raster's pixels are centred on the
// points: the geotransform starts half a step west of and above the corner
// points, one pixel per grid step. The raster also carries AREA_OR_POINT =
// Point, so a GeoTIFF records its tie point on the corner point itself
// (RasterPixelIsPoint) and GDAL reads back the same geotransform. Asking
// gdallocationinfo at a grid point's latitude and longitude gives that
// point's height. (The viewer's Z readout shows the point at or south-west of
// the pointer, so between points the two can differ by one point.)
//
// The driver writes into GDAL's memory file system, and the output writer
// takes the file (and any side file) from there to the disk: checked, and
// renamed over OUT only once it is complete (ConvertGdal.h).
#include "CommandLine.h"

#include "Batch.h"
#include "ConvertGdal.h"
#include "BoundarySheet.h"
#include "Cp932.h"
#include "GeoMapping.h"
#include "Layers.h"
#include "Sheet10000.h"
#include "TeskDoc.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#ifdef TESK_HAVE_GDAL
#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>
#ifdef TESK_HAVE_SQLITE3
#include <sqlite3.h>
#endif
#endif

namespace {

int Usage(const char* pszWhy) {
    std::fprintf(stderr,
                 "tesk convert: %s\n"
                 "usage: tesk convert FILE OUT.tif|OUT.gpkg|OUT.geojson|OUT.EXT\n"
                 "       tesk convert [--outdir DIR] [--format EXT[,EXT...]] [-j N] FILE...\n",
                 pszWhy);
    return 2;
}

} // namespace

#ifndef TESK_HAVE_GDAL

int RunConvertCommand(int argc, char** argv) {
    (void)argc;
    (void)argv;
    std::fprintf(stderr, "tesk convert: this tesk was built without GDAL\n");
    return 2;
}

#else

namespace {

constexpr int TOKYO_EPSG = 4301;

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The extension of a path's file name, lower case, without the dot; empty
// when there is none.
std::string ExtensionOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    const size_t nDot = strPath.find_last_of('.');
    if (nDot == std::string::npos || (nSlash != std::string::npos && nDot < nSlash)) return std::string();
    if (nDot == (nSlash == std::string::npos ? 0 : nSlash + 1)) return std::string(); // ".name"
    return Lower(strPath.substr(nDot + 1));
}

const char* KindText(MapFileType nType) {
    switch (nType) {
    case FT_GRID200:
    case FT_GRID320:
    case FT_GRID80: return "an elevation grid";
    case FT_BOUNDARY: return "a boundary sheet";
    case FT_SHEET10000: return "a 1:10000 sheet";
    default: return "not a sheet file";
    }
}

// ---------------------------------------------------------------------------
// Output formats

enum class EOutput { Raster, GeoPackage, GeoJson };

struct SOutputFormat {
    EOutput nKind = EOutput::Raster;
    GDALDriver* pDriver = nullptr;
    std::string strExt; // lower case, no dot
};

bool IsVectorExtension(const std::string& strExt) {
    return strExt == "gpkg" || strExt == "geojson" || strExt == "json";
}

bool ListsExtension(const char* pszList, const std::string& strExt) {
    if (!pszList) return false;
    const CPLStringList list(CSLTokenizeString2(pszList, " ", 0));
    for (int i = 0; i < list.size(); ++i)
        if (Lower(list[i]) == strExt) return true;
    return false;
}

// The driver for an extension, found as GDAL itself advertises its drivers:
// DMD_EXTENSIONS (or DMD_EXTENSION). .tif goes to GTiff, which COG shares the
// extension with; .gpkg and .geojson always mean vector data here. Looked up
// on the main thread only, before any worker starts.
bool FindOutputFormat(const std::string& strExt, SOutputFormat& fmt) {
    GDALDriverManager* pManager = GetGDALDriverManager();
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
        if (!pDriver->GetMetadataItem(GDAL_DCAP_CREATECOPY) && !pDriver->GetMetadataItem(GDAL_DCAP_CREATE)) continue;
        // The few drivers that write only to disk files themselves (FITS,
        // PCRaster) would bypass the output writer's checks.
        if (!pDriver->GetMetadataItem(GDAL_DCAP_VIRTUALIO)) continue;
        if (!ListsExtension(pDriver->GetMetadataItem(GDAL_DMD_EXTENSIONS), strExt) &&
            !ListsExtension(pDriver->GetMetadataItem(GDAL_DMD_EXTENSION), strExt))
            continue;
        if (EQUAL(pDriver->GetDescription(), "GTiff")) {
            pFirst = pDriver;
            break;
        }
        if (!pFirst) pFirst = pDriver;
    }
    fmt.nKind = EOutput::Raster;
    fmt.pDriver = pFirst;
    return pFirst != nullptr;
}

// Why a format does not suit a kind of sheet; empty when it does.
std::string Mismatch(MapFileType nType, const SOutputFormat& fmt) {
    const bool bGrid = IsGridType(nType);
    if (bGrid && fmt.nKind != EOutput::Raster)
        return std::string("an elevation grid converts to a raster (.tif), not to ." + fmt.strExt);
    if (!bGrid && fmt.nKind == EOutput::Raster)
        return std::string(KindText(nType)) + " converts to .gpkg or .geojson, not to ." + fmt.strExt;
    return std::string();
}

// ---------------------------------------------------------------------------
// GDAL's messages, collected per conversion (the handler stack is per thread)

class CGdalMessages {
public:
    CGdalMessages() { CPLPushErrorHandlerEx(&CGdalMessages::Handler, this); }
    ~CGdalMessages() { CPLPopErrorHandler(); }
    CGdalMessages(const CGdalMessages&) = delete;
    CGdalMessages& operator=(const CGdalMessages&) = delete;

    bool HasFailure() const { return !m_strFailure.empty(); }
    const std::string& GetFailure() const { return m_strFailure; }
    const std::string& GetWarnings() const { return m_strWarnings; }

private:
    static void CPL_STDCALL Handler(CPLErr eClass, CPLErrorNum, const char* pszMsg) {
        auto* pSelf = static_cast<CGdalMessages*>(CPLGetErrorHandlerUserData());
        if (!pSelf || eClass == CE_Debug || eClass == CE_None) return;
        const char* str = pszMsg ? pszMsg : "";
        std::string strText = str;
        while (!strText.empty() && std::isspace(static_cast<unsigned char>(strText.back()))) strText.pop_back();
        if (eClass == CE_Warning) {
            pSelf->m_strWarnings += "GDAL: " + strText + "\n";
        } else if (pSelf->m_strFailure.empty()) {
            pSelf->m_strFailure = strText;
        }
    }

    std::string m_strFailure;
    std::string m_strWarnings;
};

// A GDAL setting for this thread only, restored when the scope ends; a null
// value leaves the setting alone.
class CScopedThreadConfig {
public:
    CScopedThreadConfig(const char* pszKey, const char* pszValue) : m_pszKey(pszKey), m_bSet(pszValue != nullptr) {
        if (!m_bSet) return;
        if (const char* pszOld = CPLGetThreadLocalConfigOption(pszKey, nullptr)) {
            m_strOld = pszOld;
            m_bHadOld = true;
        }
        CPLSetThreadLocalConfigOption(pszKey, pszValue);
    }
    ~CScopedThreadConfig() {
        if (m_bSet) CPLSetThreadLocalConfigOption(m_pszKey, m_bHadOld ? m_strOld.c_str() : nullptr);
    }
    CScopedThreadConfig(const CScopedThreadConfig&) = delete;
    CScopedThreadConfig& operator=(const CScopedThreadConfig&) = delete;

private:
    const char* m_pszKey;
    bool m_bSet;
    bool m_bHadOld = false;
    std::string m_strOld;
};

struct SDatasetCloser {
    void operator()(GDALDataset* p) const { GDALClose(GDALDataset::ToHandle(p)); }
};
using DatasetPtr = std::unique_ptr<GDALDataset, SDatasetCloser>;

bool MakeTokyoDatum(OGRSpatialReference& srs, std::string& strWhy) {
    if (srs.importFromEPSG(TOKYO_EPSG) != OGRERR_NONE) {
        strWhy = "cannot set up the Tokyo datum (EPSG:4301): is PROJ's proj.db installed?";
        return false;
    }
    // Longitude first, as the geometries and geotransforms are written.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

// ---------------------------------------------------------------------------
// Positions

// A georeferenced file needs a sheet that covers some ground: a damaged
// header can give no extent, or corners in the wrong order.
bool CheckMapping(const CTeskDoc& doc, const SGeoMapping& map, std::string& strWhy) {
    const GeoBounds& b = doc.m_bounds;
    const bool bOk = std::isfinite(map.dSouth) && std::isfinite(map.dWest) && std::isfinite(map.dLatPerUnit) &&
                     std::isfinite(map.dLonPerUnit) && map.dLatPerUnit > 0 && map.dLonPerUnit > 0 &&
                     std::fabs(map.dSouth) <= 90 && std::fabs(map.dWest) <= 360 && b.dNorth <= 90.0 + 1e-9;
    if (bOk) return true;
    char sz[256];
    std::snprintf(sz, sizeof sz,
                  "the sheet's header gives no usable position (extent %d x %d, bounds %.9g %.9g %.9g %.9g)",
                  doc.m_nExtentX, doc.m_nExtentY, b.dSouth, b.dWest, b.dNorth, b.dEast);
    strWhy = sz;
    return false;
}

// ---------------------------------------------------------------------------
// Grids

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
    return pBand->RasterIO(GF_Write, 0, 0, nPoints, nPoints, const_cast<float*>(heights.data()), nPoints, nPoints,
                           GDT_Float32, 0, 0, nullptr) == CE_None;
}

bool WriteGrid(const CTeskDoc& doc, const SGeoMapping& map, const SOutputFormat& fmt, const std::string& strPath,
               CGdalMessages& messages, std::string& strWhy) {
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
    double adfTransform[6] = {map.Lon(0) - 0.5 * map.dLonPerUnit, map.dLonPerUnit, 0.0,
                              dNorthRow + 0.5 * map.dLatPerUnit, 0.0, -map.dLatPerUnit};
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
        DatasetPtr pDst(fmt.pDriver->Create(strPath.c_str(), nPoints, nPoints, 1, GDT_Float32, options.List()));
        if (!pDst) return fail("cannot create the file");
        if (!DescribeGrid(*pDst, heights, nPoints, adfTransform, srs)) return fail("cannot write the heights");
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

// ---------------------------------------------------------------------------
// Vector sheets

// Where the features go: two layers of a GeoPackage, or the one layer of a
// GeoJSON file twice.
struct SVectorTarget {
    OGRLayer* pLines = nullptr;
    OGRLayer* pLabels = nullptr;
    std::string strFailure;
    int nLines = 0;
    int nLabels = 0;
    int nShortLines = 0;
};

bool AddField(OGRLayer* pLayer, const char* pszName, OGRFieldType eType) {
    if (pLayer->GetLayerDefn()->GetFieldIndex(pszName) >= 0) return true;
    OGRFieldDefn field(pszName, eType);
    return pLayer->CreateField(&field) == OGRERR_NONE;
}

void SetText(OGRFeature& feature, const char* pszField, const std::string& str) {
    if (!str.empty()) feature.SetField(pszField, str.c_str());
}

// Lines with their points in degrees, one feature per record. A line of
// fewer than two points has no line geometry and draws nothing; it is left
// out and counted.
template <class TLine>
bool AddLine(SVectorTarget& target, const SGeoMapping& map, const TLine& line, const char* pszCodeField, int nCode,
             const char* pszLayer) {
    const int nPoints = line.GetPointCount();
    if (nPoints < 2) {
        ++target.nShortLines;
        return true;
    }
    OGRFeature feature(target.pLines->GetLayerDefn());
    feature.SetField(pszCodeField, nCode);
    if (pszLayer) feature.SetField("layer", pszLayer);
    auto* pGeometry = new OGRLineString();
    pGeometry->setNumPoints(nPoints, FALSE);
    for (int k = 0; k < nPoints; ++k) {
        const POINT pt = line.GetPoint(k);
        pGeometry->setPoint(k, map.Lon(pt.x), map.Lat(pt.y));
    }
    feature.SetGeometryDirectly(pGeometry);
    if (target.pLines->CreateFeature(&feature) != OGRERR_NONE) return false;
    ++target.nLines;
    return true;
}

bool AddLabel(SVectorTarget& target, const SGeoMapping& map, POINT pt, OGRFeature& feature) {
    feature.SetGeometryDirectly(new OGRPoint(map.Lon(pt.x), map.Lat(pt.y)));
    if (target.pLabels->CreateFeature(&feature) != OGRERR_NONE) return false;
    ++target.nLabels;
    return true;
}

class CBoundaryWriter : public CBoundaryVisitor {
public:
    CBoundaryWriter(SVectorTarget& target, const SGeoMapping& map) : m_target(target), m_map(map) {}

    void OnLine(const CBoundaryLine& line) {
        if (m_bFailed) return;
        const int nCategory = line.GetCategory();
        if (!AddLine(m_target, m_map, line, "category", nCategory, LayerNameOf(BOUNDARY_LAYER_TABLE, ELayerKind::Line, nCategory)))
            m_bFailed = true;
    }

    // The label is the field the viewer draws; all three fields are kept.
    void OnName(const CBoundaryName& name) {
        if (m_bFailed) return;
        OGRFeature feature(m_target.pLabels->GetLayerDefn());
        feature.SetField("layer", BOUNDARY_LAYER_TABLE[BOUNDARY_NAME_LAYER].pszName);
        const int nChosen = name.ChooseField();
        SetText(feature, "text", LabelText(name.GetField(nChosen), CBoundaryName::GetFieldWidth(nChosen)));
        static const char* const s_apszFields[3] = {"field1", "field2", "field3"};
        for (int k = 1; k <= 3; ++k)
            SetText(feature, s_apszFields[k - 1], LabelText(name.GetField(k), CBoundaryName::GetFieldWidth(k)));
        if (!AddLabel(m_target, m_map, name.GetAnchor(), feature)) m_bFailed = true;
    }

    bool m_bFailed = false;

private:
    SVectorTarget& m_target;
    const SGeoMapping& m_map;
};

class CSheetWriter : public CSheetVisitor {
public:
    CSheetWriter(SVectorTarget& target, const SGeoMapping& map) : m_target(target), m_map(map) {}

    void OnLineFeature(const CSheetLineFeature& feature) {
        if (m_bFailed) return;
        const int nCode = feature.GetCode();
        if (!AddLine(m_target, m_map, feature, "code", nCode, LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Line, nCode)))
            m_bFailed = true;
    }

    void OnAnnotation(const CSheetAnnotation& annotation) {
        if (m_bFailed) return;
        OGRFeature feature(m_target.pLabels->GetLayerDefn());
        const int nCode = annotation.GetCode();
        feature.SetField("code", nCode);
        if (const char* pszLayer = LayerNameOf(SHEET_LAYER_TABLE, ELayerKind::Label, nCode)) feature.SetField("layer", pszLayer);
        SetText(feature, "text", LabelText(annotation.GetText(), SHEET_TEXT_BYTES));
        if (!AddLabel(m_target, m_map, annotation.GetPoint(), feature)) m_bFailed = true;
    }

    bool m_bFailed = false;

private:
    SVectorTarget& m_target;
    const SGeoMapping& m_map;
};

bool WriteVector(const CTeskDoc& doc, const SGeoMapping& map, const SOutputFormat& fmt, const std::string& strPath,
                 const std::string& strSheetName, CGdalMessages& messages, std::string& strWhy, std::string& strLog) {
    const std::string strDriver = fmt.pDriver->GetDescription();
    auto fail = [&](const std::string& str) {
        strWhy = "GDAL " + strDriver + ": " + str + (messages.HasFailure() ? ": " + messages.GetFailure() : "");
        return false;
    };
    OGRSpatialReference srs;
    if (!MakeTokyoDatum(srs, strWhy)) return false;
    DatasetPtr pDS(fmt.pDriver->Create(strPath.c_str(), 0, 0, 0, GDT_Unknown, nullptr));
    if (!pDS) return fail("cannot create the file");

    const bool bBoundary = doc.m_nFileType == FT_BOUNDARY;
    const char* pszCodeField = bBoundary ? "category" : "code";
    SVectorTarget target;
    if (fmt.nKind == EOutput::GeoPackage) {
        target.pLines = pDS->CreateLayer("lines", &srs, wkbLineString, nullptr);
        target.pLabels = pDS->CreateLayer("labels", &srs, wkbPoint, nullptr);
    } else {
        // One FeatureCollection of lines and points. The coordinates stay in
        // the Tokyo datum, which the file names in its "crs" member; RFC 7946
        // would ask for WGS 84, and moving the points by a datum shift is not
        // a converter's business.
        CPLStringList options;
        options.SetNameValue("RFC7946", "NO");
        target.pLines = target.pLabels = pDS->CreateLayer(strSheetName.c_str(), &srs, wkbUnknown, options.List());
    }
    if (!target.pLines || !target.pLabels) return fail("cannot create the layers");
    bool bFields = AddField(target.pLines, pszCodeField, OFTInteger) && AddField(target.pLines, "layer", OFTString);
    if (!bBoundary) bFields = bFields && AddField(target.pLabels, "code", OFTInteger);
    bFields = bFields && AddField(target.pLabels, "layer", OFTString) && AddField(target.pLabels, "text", OFTString);
    if (bBoundary) {
        bFields = bFields && AddField(target.pLabels, "field1", OFTString) &&
                  AddField(target.pLabels, "field2", OFTString) && AddField(target.pLabels, "field3", OFTString);
    }
    if (!bFields) return fail("cannot create the fields");

    // One transaction where the format has them (GeoPackage): far faster
    // than one per feature.
    const bool bTransaction = pDS->StartTransaction(FALSE) == OGRERR_NONE;
    VectorSheet::EWalkEnd nEnd;
    bool bFailed;
    if (bBoundary) {
        CBoundaryWriter writer(target, map);
        nEnd = WalkBoundarySheet(doc.m_pData, doc.m_nFileSize, writer);
        bFailed = writer.m_bFailed;
    } else {
        CSheetWriter writer(target, map);
        nEnd = WalkSheet10000(doc.m_pData, doc.m_nFileSize, writer);
        bFailed = writer.m_bFailed;
    }
    if (bFailed) return fail("cannot write a feature");
    if (bTransaction && pDS->CommitTransaction() != OGRERR_NONE) return fail("cannot commit the features");
    pDS.reset();
    if (messages.HasFailure()) return fail("cannot finish the file");

    if (nEnd == VectorSheet::EWalkEnd::CutOff || nEnd == VectorSheet::EWalkEnd::BadCount)
        strLog += "the sheet ends inside a record; converted what comes before\n";
    if (target.nShortLines) {
        strLog += "left out " + std::to_string(target.nShortLines) + " line" +
                  (target.nShortLines == 1 ? "" : "s") + " of fewer than two points\n";
    }
    return true;
}

// ---------------------------------------------------------------------------
// One file

class CCollectReporter : public CLoadReporter {
public:
    void ReportMessage(const char* pszText) override {
        if (!m_strMessages.empty()) m_strMessages += "; ";
        m_strMessages += pszText;
    }
    std::string m_strMessages;
};

// True when the file at strPath is itself a sheet: an output never replaces
// one, so a slip of the arguments cannot destroy a sheet. The kind is told
// from the first 114 bytes alone, as the loader tells it, so a large existing
// output is not read whole.
bool IsSheetFile(const std::string& strPath) {
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    FILE* f = std::fopen(strPath.c_str(), "rb");
    if (!f) return false;
    char head[114];
    const size_t nRead = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
    if (nRead == 0) return false;
    auto pDoc = std::make_unique<CTeskDoc>();
    CMemorySource source(head, nRead);
    CCollectReporter reporter;
    pDoc->Serialize(source, reporter);
    return pDoc->m_nFileType != FT_UNKNOWN;
}

bool SameFile(const std::string& a, const std::string& b) {
    std::error_code ec;
    return std::filesystem::equivalent(a, b, ec);
}

std::string SheetNameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    std::string str = nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
    const size_t nDot = str.find_last_of('.');
    if (nDot != std::string::npos && nDot > 0) str.resize(nDot);
    return str;
}

// Converts strIn to strOut with the first of the formats that suits the kind
// of sheet (a single format in `tesk convert FILE OUT`). With bAddExtension
// strOut is a stem and gets that format's extension.
bool ConvertFile(const std::string& strIn, const std::string& strOutBase, bool bAddExtension,
                 const std::vector<SOutputFormat>& formats, std::string& strWhy, std::string& strLog) {
    auto pDoc = std::make_unique<CTeskDoc>();
    CCollectReporter reporter;
    if (!pDoc->OnOpenDocument(strIn, reporter)) {
        strWhy = DescribeOpenFailure(strIn);
        return false;
    }
    const CTeskDoc& doc = *pDoc;
    if (doc.m_nFileType == FT_UNKNOWN) {
        strWhy = "not a sheet file" + (reporter.m_strMessages.empty() ? "" : " (" + reporter.m_strMessages + ")");
        return false;
    }
    if (!reporter.m_strMessages.empty()) strLog += "message: " + reporter.m_strMessages + "\n";

    const SOutputFormat* pFormat = nullptr;
    std::string strMismatch;
    for (const SOutputFormat& fmt : formats) {
        const std::string str = Mismatch(doc.m_nFileType, fmt);
        if (str.empty()) {
            pFormat = &fmt;
            break;
        }
        if (strMismatch.empty()) strMismatch = str;
    }
    if (!pFormat) {
        strWhy = strMismatch;
        return false;
    }
    const std::string strOut = bAddExtension ? strOutBase + "." + pFormat->strExt : strOutBase;
    if (SameFile(strIn, strOut)) {
        strWhy = "the output '" + strOut + "' is the input itself";
        return false;
    }
    if (IsSheetFile(strOut)) {
        strWhy = "'" + strOut + "' is a sheet file; it is never replaced (to convert several files: --outdir DIR)";
        return false;
    }

    const SGeoMapping map = GeoMappingOf(doc);
    if (!CheckMapping(doc, map, strWhy)) return false;

    CGdalOutput out(strOut);
    CGdalMessages messages;
    const bool bOk = IsGridType(doc.m_nFileType)
                         ? WriteGrid(doc, map, *pFormat, out.GetPath(), messages, strWhy)
                         : WriteVector(doc, map, *pFormat, out.GetPath(), SheetNameOf(strIn), messages, strWhy,
                                       strLog);
    strLog += messages.GetWarnings();
    if (!bOk) return false; // the files in memory go with `out`
    return out.Commit(strWhy);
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

bool ResolveFormat(const std::string& strExt, SOutputFormat& fmt, std::string& strWhy) {
    if (FindOutputFormat(strExt, fmt)) return true;
    strWhy = strExt.empty() ? std::string("the output has no extension to tell its format by")
                            : "unsupported output extension '." + strExt + "': no GDAL driver writes it";
    return false;
}

} // namespace

int RunConvertCommand(int argc, char** argv) {
    std::vector<std::string> files;
    std::string strOutDir, strFormats;
    bool bOutDir = false, bFormat = false;
    int nWorkers = DefaultWorkerCount();
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (a == "--outdir") {
            const char* v = value();
            if (!v || !*v) return Usage("--outdir needs a directory");
            strOutDir = v;
            bOutDir = true;
        } else if (a == "--format") {
            const char* v = value();
            if (!v || !*v) return Usage("--format needs an extension (tif, gpkg, geojson, ...)");
            strFormats = v;
            bFormat = true;
        } else if (a == "-j") {
            const char* v = value();
            if (!ParseWorkerCount(v, nWorkers)) return Usage("-j needs a number of workers from 1 to 1024");
        } else if (a.size() > 2 && a.compare(0, 2, "-j") == 0) {
            if (!ParseWorkerCount(a.c_str() + 2, nWorkers)) return Usage("-j needs a number of workers from 1 to 1024");
        } else if (a == "--") {
            for (++i; i < argc; ++i) files.emplace_back(argv[i]);
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            return Usage(("unknown option '" + a + "'").c_str());
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return Usage("no FILE");

#ifdef TESK_HAVE_SQLITE3
    // GeoPackage writing and the datum lookups of PROJ both run on SQLite,
    // whose memory statistics take one process-wide lock at every
    // allocation: with it, workers converting in parallel are slower than
    // one alone. Nothing here reads the statistics. This must come before
    // SQLite's first use, which GDAL and PROJ make only later.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
#endif
    GDALAllRegister();

    // FILE OUT: one conversion, its failure reported as it is.
    if (!bOutDir && !bFormat && files.size() == 2) {
        const std::string& strIn = files[0];
        const std::string& strOut = files[1];
        SOutputFormat fmt;
        std::string strWhy, strLog;
        if (!ResolveFormat(ExtensionOf(strOut), fmt, strWhy)) {
            // Perhaps two inputs were meant.
            std::fprintf(stderr, "tesk convert: %s\nto convert several files: tesk convert --outdir DIR FILE...\n",
                         strWhy.c_str());
            return 2;
        }
        const bool bOk = ConvertFile(strIn, strOut, false, {fmt}, strWhy, strLog);
        PrintLog(strIn, strLog);
        if (!bOk) {
            std::fprintf(stderr, "tesk convert: %s: %s\n", strIn.c_str(), strWhy.c_str());
            return 2;
        }
        return 0;
    }

    // Several files: each gets the first format of the list that suits its
    // kind; by default grids become GeoTIFF and vector sheets GeoPackage.
    std::vector<SOutputFormat> formats;
    {
        const CPLStringList list(CSLTokenizeString2(bFormat ? strFormats.c_str() : "tif,gpkg", ",", 0));
        for (int i = 0; i < list.size(); ++i) {
            std::string strExt = Lower(list[i]);
            if (!strExt.empty() && strExt[0] == '.') strExt.erase(0, 1);
            SOutputFormat fmt;
            std::string strWhy;
            if (!ResolveFormat(strExt, fmt, strWhy)) return Usage(strWhy.c_str());
            formats.push_back(fmt);
        }
        if (formats.empty()) return Usage("--format needs an extension (tif, gpkg, geojson, ...)");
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
    return RunBatch("tesk convert", items, nWorkers,
                    [&formats](const SBatchItem& item, std::string& strError, std::string& strLog) {
                        return ConvertFile(item.strInput, item.strOutputStem, true, formats, strError, strLog);
                    });
}

#endif // TESK_HAVE_GDAL
