// Small DEM files for the tests: one mesh's XML from its parts, and ZIP
// archives of such meshes written with libzip.
#pragma once

#include "TeskDoc.h"

#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace DemTest {

// The parts of one mesh's XML; every part can be changed or left out.
struct SMeshXml {
    std::string strSrsName = "fguuid:jgd2011.bl";
    std::string strLower = "42.25 142.5";     // latitude first
    std::string strUpper = "42.2625 142.515"; // 3 x 2 cells of 0.005 x 0.00625 degrees
    std::string strLow = "0 0";
    // Index of the last cell on each axis, counted from strLow and inclusive, so "0 0" to "2 1"
    // spans 3 x 2 cells. It has to agree with the corners and the tuple count unless a test wants
    // a mismatch.
    std::string strHigh = "2 1";
    std::string strOrder = "+x-y";
    std::string strRule = "Linear";
    std::string strStart = "0 0"; // empty: no startPoint element
    std::string strMesh = "63422400";
    std::string strType = "5mメッシュ（標高）";
    // One tuple per cell, west to east and then southwards under "+x-y": 1.00 to 3.00 form the
    // northern row, 4.00 to 6.00 the southern one.
    std::string strTuples = "地表面,1.00\n地表面,2.00\n地表面,3.00\n地表面,4.00\n地表面,5.00\n地表面,6.00";
    std::string strBeforeDem;  // inserted after the XML declaration
    std::string strInCoverage; // inserted inside coverage, before the range set

    // Joins the parts verbatim, with no escaping or checking, so a field may carry extra markup or
    // contradictory values straight into the XML.
    std::string Text() const {
        std::string s = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n" + strBeforeDem +
                        "<Dataset xmlns:gml=\"http://www.opengis.net/gml/3.2\" gml:id=\"Dataset1\">\n"
                        "<DEM gml:id=\"DEM001\">\n<type>" +
                        strType + "</type>\n<mesh>" + strMesh +
                        "</mesh>\n<coverage gml:id=\"DEM001-3\">\n<gml:boundedBy>\n<gml:Envelope srsName=\"" +
                        strSrsName + "\">\n<gml:lowerCorner>" + strLower +
                        "</gml:lowerCorner>\n<gml:upperCorner>" + strUpper +
                        "</gml:upperCorner>\n</gml:Envelope>\n</gml:boundedBy>\n<gml:gridDomain>\n<gml:Grid "
                        "dimension=\"2\">\n<gml:limits>\n<gml:GridEnvelope>\n<gml:low>" +
                        strLow + "</gml:low>\n<gml:high>" + strHigh +
                        "</gml:high>\n</gml:GridEnvelope>\n</gml:limits>\n</gml:Grid>\n</gml:gridDomain>\n" +
                        strInCoverage +
                        "<gml:rangeSet>\n<gml:DataBlock>\n<gml:rangeParameters><gml:QuantityList "
                        "uom=\"DEM構成点\"/></gml:rangeParameters>\n<gml:tupleList>\n" +
                        strTuples +
                        "\n</gml:tupleList>\n</gml:DataBlock>\n</gml:rangeSet>\n<gml:coverageFunction>\n"
                        "<gml:GridFunction>\n<gml:sequenceRule order=\"" +
                        strOrder + "\">" + strRule + "</gml:sequenceRule>\n";
        if (!strStart.empty()) s += "<gml:startPoint>" + strStart + "</gml:startPoint>\n";
        s += "</gml:GridFunction>\n</gml:coverageFunction>\n</coverage>\n</DEM>\n</Dataset>\n";
        return s;
    }
};

// A mesh of W x H cells of dLon x dLat degrees at (dSouth, dWest), heights
// from a function of the cell (x from the west, y from the north).
template <class FHeight>
SMeshXml MeshAt(double dSouth, double dWest, int nW, int nH, double dLon, double dLat, FHeight height) {
    // Parts not assigned below keep their defaults. That includes strMesh, so meshes made for
    // different places share one mesh code until the caller changes it.
    SMeshXml m;
    char sz[128];
    std::snprintf(sz, sizeof sz, "%.9f %.9f", dSouth, dWest);
    m.strLower = sz;
    // The upper corner is the north-east one, latitude first, so nH goes with dLat and nW with
    // dLon. From (42.25, 142.5), 3 x 2 cells of 0.005 x 0.00625 give "42.262500000 142.515000000".
    std::snprintf(sz, sizeof sz, "%.9f %.9f", dSouth + nH * dLat, dWest + nW * dLon);
    m.strUpper = sz;
    m.strHigh = std::to_string(nW - 1) + " " + std::to_string(nH - 1);
    m.strTuples.clear();
    // Rows run from the north and x varies fastest, matching the default order "+x-y" and start "0
    // 0". Swapping the loops would transpose the heights.
    for (int y = 0; y < nH; ++y)
        for (int x = 0; x < nW; ++x) {
            // The height passes through a variadic call to %.2f, so the function must return a
            // floating-point type, not an integer. Values are rounded to two decimals.
            std::snprintf(sz, sizeof sz, "地表面,%.2f\n", height(x, y));
            m.strTuples += sz;
        }
    return m;
}

class CListReporter : public CLoadReporter {
public:
    // Stores its own copy of the text, so pszText need only last for the call.
    void ReportMessage(const char* pszText) override { m_messages.emplace_back(pszText); }
    std::string All() const {
        std::string s;
        for (const std::string& str : m_messages)
            s += str + "\n";
        return s;
    }
    std::vector<std::string> m_messages;
};

struct SLoaded {
    std::unique_ptr<CTeskDoc> pDoc = std::make_unique<CTeskDoc>();
    CListReporter reporter;
};

// The result is non-null however the load went; callers judge it by the document's state and the
// reporter's messages.
inline std::unique_ptr<SLoaded> Load(const std::string& strBytes, const SDemLimits* pLimits = nullptr) {
    auto p = std::make_unique<SLoaded>();
    // Limits must be in place before Serialize runs; a null pointer leaves the document's own
    // values.
    if (pLimits) p->pDoc->m_demLimits = *pLimits;
    CMemorySource src(strBytes.data(), strBytes.size());
    p->pDoc->Serialize(src, p->reporter);
    return p;
}

// Binary mode keeps archive bytes unchanged. A file that can't be opened gives an empty string,
// just as an empty file does.
inline std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A ZIP of (name, bytes) entries, deflated unless bStore, in the order given.
inline std::string MakeZip(const std::vector<std::pair<std::string, std::string>>& entries,
                           bool bStore = false) {
    // The process id keeps test programs running side by side apart, but calls within one process
    // share this path and must not overlap.
    const std::string strPath =
        (std::filesystem::temp_directory_path() / ("tesk-dem-test-" + std::to_string(::getpid()) + ".zip"))
            .string();
    std::filesystem::remove(strPath);
    int nErr = 0;
    zip_t* pZip = zip_open(strPath.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &nErr);
    if (!pZip) return std::string();
    for (const auto& [strName, strData] : entries) {
        // The final 0 leaves ownership with the caller. libzip reads the bytes only in zip_close,
        // so entries must stay alive and unchanged until then.
        zip_source_t* pSrc = zip_source_buffer(pZip, strData.data(), strData.size(), 0);
        const zip_int64_t i = zip_file_add(pZip, strName.c_str(), pSrc, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(pZip, static_cast<zip_uint64_t>(i), bStore ? ZIP_CM_STORE : ZIP_CM_DEFLATE,
                                 9);
    }
    // The archive is written here, so reading it back has to come afterwards. With no entries
    // libzip leaves no file, and the result is an empty string.
    zip_close(pZip);
    std::string strZip = ReadFile(strPath);
    std::filesystem::remove(strPath);
    return strZip;
}

inline std::string SamplePath(const char* pszName) {
    return std::string(TESK_SAMPLES_DIR) + "/" + pszName;
}

// The one entry of a sample ZIP, unpacked.
inline std::string UnpackOnly(const std::string& strZipPath, std::string* pName = nullptr) {
    int nErr = 0;
    zip_t* pZip = zip_open(strZipPath.c_str(), ZIP_RDONLY, &nErr);
    // On this early return *pName is left untouched.
    if (!pZip) return std::string();
    zip_stat_t st;
    zip_stat_index(pZip, 0, 0, &st);
    // The name belongs to the open archive, so it is copied before zip_close.
    if (pName) *pName = st.name;
    // st.size is the uncompressed size, which lets one read fill the whole buffer.
    std::string strData(st.size, '\0');
    zip_file_t* pFile = zip_fopen_index(pZip, 0, 0);
    zip_fread(pFile, strData.data(), st.size);
    zip_fclose(pFile);
    zip_close(pZip);
    return strData;
}

} // namespace DemTest
