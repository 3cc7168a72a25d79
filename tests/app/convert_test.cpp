// `tesk convert` and the batch forms of `tesk convert` and `tesk render`,
// checked against readers written by others: GDAL's command-line tools read
// every file back, and the expected values come from `tesk info` and from
// walking the sample sheets record by record.
#include "BoundarySheet.h"
#include "Cp932.h"
#include "LoadReporter.h"
#include "RunCommand.h"
#include "Sheet10000.h"
#include "TeskDoc.h"
#include "kit/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The shell's command -v looks each tool up without running it. The lookups are joined with &&, so
// one missing tool gives a non-zero status and the answer is false.
bool HaveGdalTools() {
    return RunCommand("command -v gdalinfo >/dev/null 2>&1 && command -v ogr2ogr >/dev/null 2>&1 && "
                      "command -v gdallocationinfo >/dev/null 2>&1")
               .nStatus == 0;
}

// A fresh directory per test, removed afterwards.
class CConvertTest : public CTempFolderTest {
protected:
    CConvertTest() : CTempFolderTest("tesk-convert") {}
    void SetUp() override {
        // GTEST_SKIP returns from SetUp at once: the base SetUp and the test body do not run,
        // while TearDown still does.
        if (!HaveGdalTools()) GTEST_SKIP() << "gdal-bin is not installed";
        CTempFolderTest::SetUp();
    }
    // Gives bare names, not paths, of files and directories directly inside the test folder or the
    // given subfolder. The set makes comparisons independent of the order in which the directory
    // is read. A folder that does not exist makes the iterator throw.
    std::set<std::string> Listing(const std::string& strSub = std::string()) const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(strSub.empty() ? m_dir : m_dir / strSub))
            names.insert(e.path().filename().string());
        return names;
    }
};
using ConvertCommand = CConvertTest;
using BatchCommand = CConvertTest;

// Keeps the bytes as they are, so results can be compared byte for byte. A file that cannot be
// opened reads as an empty string.
std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The stream closes on return, so a command started afterwards finds the whole text in the file.
void WriteFile(const std::string& strPath, const std::string& strData) {
    std::ofstream out(strPath, std::ios::binary | std::ios::trunc);
    out << strData;
}

// Stops at the first token that is not a number: "1 2 x 3" gives 1 and 2. JsonArray and WktNumbers
// therefore turn punctuation into blanks before they call it.
std::vector<double> Numbers(const std::string& str) {
    std::vector<double> v;
    std::istringstream in(str);
    double d;
    while (in >> d)
        v.push_back(d);
    return v;
}

// The numbers of a JSON array after "key": as gdalinfo -json writes it.
std::vector<double> JsonArray(const std::string& strJson, const std::string& strKey) {
    // The opening quote is part of the search, so "size" does not match inside a longer key such
    // as "blockSize". The first match wins, and the array ends at the first closing bracket, so
    // this suits flat arrays only.
    const size_t nKey = strJson.find("\"" + strKey + "\":[");
    if (nKey == std::string::npos) return {};
    const size_t nOpen = strJson.find('[', nKey);
    const size_t nClose = strJson.find(']', nOpen);
    std::string strBody = strJson.substr(nOpen + 1, nClose - nOpen - 1);
    for (char& c : strBody)
        if (c == ',') c = ' ';
    return Numbers(strBody);
}

// The extent counts map units along each side and the bounds are degrees. Dividing the span of the
// bounds by the extent gives the degrees per unit that the tests use to place points.
struct SInfo {
    int nExtentX = 0, nExtentY = 0;
    double dSouth = 0, dWest = 0, dNorth = 0, dEast = 0;
};

// Both prefixes are eight characters long, hence substr(8). "bounds: 35 139 36 140" sets south to
// 35, west to 139, north to 36 and east to 140. Other lines are passed over, and a missing line
// leaves its fields at zero.
SInfo TeskInfo(const std::string& strFile) {
    SInfo info;
    const SCommandResult r = RunCommand(TeskBinary() + " info " + Quote(strFile));
    std::istringstream in(r.strOut);
    std::string strLine;
    while (std::getline(in, strLine)) {
        if (strLine.rfind("extent: ", 0) == 0) {
            std::istringstream(strLine.substr(8)) >> info.nExtentX >> info.nExtentY;
        } else if (strLine.rfind("bounds: ", 0) == 0) {
            std::istringstream(strLine.substr(8)) >> info.dSouth >> info.dWest >> info.dNorth >> info.dEast;
        }
    }
    return info;
}

// One CSV file as ogr2ogr writes it: a header row, fields quoted when they
// hold commas or quotes.
std::vector<std::vector<std::string>> ParseCsv(const std::string& str) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    // bAny records that the row has had some content, even if the field is empty. A blank line
    // thus gives no row, a line holding just "" gives one empty field, and "a," gives two fields.
    bool bQuoted = false, bAny = false;
    for (size_t i = 0; i < str.size(); ++i) {
        const char c = str[i];
        if (bQuoted) {
            // A doubled quote inside a quoted field stands for one quote, and the extra step of i
            // passes over the second: "a""b" reads as a"b. This has to be tested before the
            // closing quote.
            if (c == '"' && i + 1 < str.size() && str[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                bQuoted = false;
            } else {
                // Commas and line breaks land here while the field is quoted, so they stay part of
                // the text.
                field += c;
            }
        } else if (c == '"') {
            bQuoted = true;
            bAny = true;
        } else if (c == ',') {
            row.push_back(field);
            field.clear();
            bAny = true;
        } else if (c == '\n' || c == '\r') {
            // A CR LF pair counts as one line end.
            if (c == '\r' && i + 1 < str.size() && str[i + 1] == '\n') ++i;
            if (bAny || !field.empty()) row.push_back(field);
            if (!row.empty()) rows.push_back(row);
            row.clear();
            field.clear();
            bAny = false;
        } else {
            field += c;
            bAny = true;
        }
    }
    // The last row may end without a line break and would otherwise be lost.
    if (bAny || !field.empty()) row.push_back(field);
    if (!row.empty()) rows.push_back(row);
    return rows;
}

// A layer as rows of named fields, the geometry as WKT under "WKT".
struct STable {
    // The header and the rows run in parallel: a column's position in the header is its position
    // in each row, which is what Column and At rely on.
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    int Column(const std::string& strName) const {
        for (size_t i = 0; i < header.size(); ++i)
            if (header[i] == strName) return static_cast<int>(i);
        return -1;
    }
    std::string At(size_t nRow, const std::string& strName) const {
        // An unknown column and a row shorter than the header both read as empty text. nRow is not
        // checked, so callers compare the row count first or loop over the rows.
        const int c = Column(strName);
        return c >= 0 && static_cast<size_t>(c) < rows[nRow].size() ? rows[nRow][static_cast<size_t>(c)] : "";
    }
};

STable ReadLayer(const std::string& strFile, const std::string& strLayer) {
    // The layer name goes in unquoted, so an empty one adds no argument and ogr2ogr picks the
    // layer itself, as the GeoJSON reads need. AS_WKT puts the geometry into a column named WKT,
    // and /vsistdout/ sends the CSV to the pipe.
    const SCommandResult r = RunCommand("ogr2ogr -f CSV /vsistdout/ " + Quote(strFile) + " " + strLayer +
                                        " -lco GEOMETRY=AS_WKT 2>/dev/null");
    STable t;
    auto rows = ParseCsv(r.strOut);
    // No output, as after a failed run, gives an empty table. Without this check front() would be
    // called on an empty vector.
    if (rows.empty()) return t;
    t.header = rows.front();
    t.rows.assign(rows.begin() + 1, rows.end());
    return t;
}

// The coordinates of "LINESTRING (x y,x y)" or "POINT (x y)".
std::vector<double> WktNumbers(const std::string& strWkt) {
    // Cutting at the first parenthesis drops the geometry's type name, at which Numbers would
    // stop. "LINESTRING (1 2,3 4)" gives 1, 2, 3, 4, and text without a parenthesis gives nothing.
    const size_t nOpen = strWkt.find('(');
    std::string strBody = nOpen == std::string::npos ? std::string() : strWkt.substr(nOpen + 1);
    for (char& c : strBody)
        if (c == ',' || c == '(' || c == ')') c = ' ';
    return Numbers(strBody);
}

std::unique_ptr<CTeskDoc> LoadSample(const char* pszName) {
    CListReporter quiet;
    auto pDoc = std::make_unique<CTeskDoc>();
    // EXPECT records a failed load but does not stop, so the document is returned either way and
    // is not null.
    EXPECT_TRUE(pDoc->OnOpenDocument(Sample(pszName), quiet));
    return pDoc;
}

// What the walks of a vector sheet yield, in file order: each line's code
// and points, each label's code, point and the text a converter should give.
struct SWalked {
    struct SLine {
        int nCode;
        std::vector<POINT> points;
    };
    struct SLabel {
        int nCode;
        POINT pt;
        std::string strText;
    };
    std::vector<SLine> lines;
    std::vector<SLabel> labels;
};

// Trailing ASCII and full-width blanks go; the decoder is the viewer's.
std::string Trimmed(std::string str) {
    // Each pass takes one blank off the end, so mixed runs go too: for a name followed by a
    // full-width blank and a space, first the space goes, then the full-width blank. The latter is
    // three bytes in UTF-8, so the text has to be decoded before it comes here.
    for (;;) {
        if (!str.empty() && (str.back() == ' ' || str.back() == '\0'))
            str.pop_back();
        else if (str.size() >= 3 && str.compare(str.size() - 3, 3, "\xE3\x80\x80") == 0)
            str.resize(str.size() - 3);
        else
            return str;
    }
}

// The two line types share GetPointCount and GetPoint but name their code differently, so the
// caller reads the code and passes it in.
template <class TLine> SWalked::SLine CollectLine(const TLine& line, int nCode) {
    SWalked::SLine l{nCode, {}};
    for (int k = 0; k < line.GetPointCount(); ++k)
        l.points.push_back(line.GetPoint(k));
    return l;
}

// One collector serves both kinds of sheet, so WalkSample can hand it to either walk. Lines and
// labels are appended as they are met, and that order is what the tests match against the rows of
// the converted file.
struct CCollect : CBoundaryVisitor, CSheetVisitor {
    SWalked w;
    // Cells hold nothing that is compared with the output.
    void OnCell(int, int) {}
    void OnLine(const CBoundaryLine& line) { w.lines.push_back(CollectLine(line, line.GetCategory())); }
    void OnLineFeature(const CSheetLineFeature& f) { w.lines.push_back(CollectLine(f, f.GetCode())); }
    void OnName(const CBoundaryName& name) {
        // Field 3, else 2, else 1: the first not starting with 0x81.
        int k = 3;
        // 0x81 is the first byte of the full-width blank in Shift-JIS, so a field starting with
        // such a blank is passed over. With fields 2 and 3 blank, k goes 3, 2, 1 and stops there,
        // whatever field 1 starts with.
        while (k > 1 && static_cast<unsigned char>(*name.GetField(k)) == 0x81)
            --k;
        // Field 1 is read as 8 bytes and the other two as 16. The code is stored as 0 because a
        // boundary name has none here, and the test does not compare it for this kind.
        w.labels.push_back({0, name.GetAnchor(), Trimmed(Cp932ToUtf8(name.GetField(k), k == 1 ? 8 : 16))});
    }
    void OnAnnotation(const CSheetAnnotation& a) {
        w.labels.push_back({a.GetCode(), a.GetPoint(), Trimmed(Cp932ToUtf8(a.GetText(), SHEET_TEXT_BYTES))});
    }
};

// Whatever is not FT_BOUNDARY is walked as a 1:10000 sheet, so pass vector sheets only. The result
// is a copy and does not depend on the document afterwards.
SWalked WalkSample(const CTeskDoc& doc) {
    CCollect collect;
    if (doc.m_nFileType == FT_BOUNDARY)
        WalkBoundarySheet(doc.m_pData, doc.m_nFileSize, collect);
    else
        WalkSheet10000(doc.m_pData, doc.m_nFileSize, collect);
    return collect.w;
}

// hokkaido-6342.sem and hokkaido-6342.tem share a stem, which the batch tests need in order to see
// the extensions kept apart. FillInputs copies both lists, so a sample added to either one changes
// the listings and file counts expected there.
const char* const GRID_SAMPLES[] = {"hokkaido-634255.mem", "hokkaido-6342.sem", "hokkaido-6342.tem"};
const char* const VECTOR_SAMPLES[] = {"tokyo-bay-5339.mby", "tokyo-533945-2.rst"};

} // namespace

// ---------------------------------------------------------------------------
// Grids

TEST_F(ConvertCommand, GridBecomesGeoTiffWithPointsWhereTheReadoutPutsThem) {
    for (const char* pszSample : GRID_SAMPLES) {
        SCOPED_TRACE(pszSample);
        const std::string strOut = Path("grid.tif");
        const SCommandResult r =
            RunCommand(TeskBinary() + " convert " + Quote(Sample(pszSample)) + " " + Quote(strOut) + " 2>&1");
        ASSERT_EQ(r.nStatus, 0) << r.strOut;
        // Standard error is merged into the output, so this also demands that a successful
        // conversion prints no message.
        EXPECT_EQ(r.strOut, "");

        const SInfo info = TeskInfo(Sample(pszSample));
        // A side of n steps has n + 1 points: an extent of 200 means 201 points. The grid is taken
        // as square, so this one number serves for rows and columns.
        const int nPoints = info.nExtentX + 1;
        const double dLon = (info.dEast - info.dWest) / info.nExtentX;
        const double dLat = (info.dNorth - info.dSouth) / info.nExtentY;

        const std::string strJson = RunCommand("gdalinfo -json " + Quote(strOut)).strOut;
        const std::vector<double> size = JsonArray(strJson, "size");
        ASSERT_EQ(size.size(), 2u);
        EXPECT_EQ(size[0], nPoints);
        EXPECT_EQ(size[1], nPoints);
        // Pixel centres on the grid points: the edges half a step outside.
        const std::vector<double> gt = JsonArray(strJson, "geoTransform");
        // GDAL's order is west edge, step east, rotation, north edge, rotation, step per row. Rows
        // run southwards, so the last is negative. With the west at 141 and a step of 0.01, the
        // first value is 140.995.
        ASSERT_EQ(gt.size(), 6u);
        EXPECT_NEAR(gt[0], info.dWest - 0.5 * dLon, 1e-12);
        EXPECT_NEAR(gt[1], dLon, 1e-15);
        EXPECT_EQ(gt[2], 0.0);
        EXPECT_NEAR(gt[3], info.dNorth + 0.5 * dLat, 1e-12);
        EXPECT_EQ(gt[4], 0.0);
        EXPECT_NEAR(gt[5], -dLat, 1e-15);
        // The corners depend on the raster's size as well as on its geoTransform, so a wrong
        // origin, step or point count shows in them.
        const std::vector<double> ul = JsonArray(strJson, "upperLeft");
        const std::vector<double> lr = JsonArray(strJson, "lowerRight");
        ASSERT_EQ(ul.size(), 2u);
        ASSERT_EQ(lr.size(), 2u);
        EXPECT_NEAR(ul[0], info.dWest - 0.5 * dLon, 1e-7);
        EXPECT_NEAR(ul[1], info.dNorth + 0.5 * dLat, 1e-7);
        EXPECT_NEAR(lr[0], info.dEast + 0.5 * dLon, 1e-7);
        EXPECT_NEAR(lr[1], info.dSouth - 0.5 * dLat, 1e-7);
        EXPECT_NE(strJson.find("\"AREA_OR_POINT\":\"Point\""), std::string::npos);
        EXPECT_NE(strJson.find("\"type\":\"Float32\""), std::string::npos);
        EXPECT_NE(strJson.find("\"noDataValue\":-999.9"), std::string::npos);
        EXPECT_NE(strJson.find("\"COMPRESSION\":\"LZW\""), std::string::npos);
        // The coordinate system is WKT inside a JSON string, so its quotes arrive escaped and the
        // searched text has to contain the backslashes.
        EXPECT_NE(strJson.find("ID[\\\"EPSG\\\",4301]"), std::string::npos) << "Tokyo datum";
        // The file's own tie point (RasterPixelIsPoint) is the corner point.
        const std::string strRaw =
            RunCommand("gdalinfo -json --config GTIFF_POINT_GEO_IGNORE TRUE " + Quote(strOut)).strOut;
        const std::vector<double> gtRaw = JsonArray(strRaw, "geoTransform");
        ASSERT_EQ(gtRaw.size(), 6u);
        // With that option GDAL leaves out the half-pixel shift for point rasters, so the origin
        // is the corner point itself and not half a step outside as above.
        EXPECT_NEAR(gtRaw[0], info.dWest, 1e-12);
        EXPECT_NEAR(gtRaw[3], info.dNorth, 1e-12);

        // Every height, north row first, against `tesk info --grid`; the
        // XYZ export names each point's position too.
        const std::vector<double> ours = Numbers(
            RunCommand(TeskBinary() + " info --grid " + Quote(Sample(pszSample)) + " | tail -n +5").strOut);
        // The tail command starts at the fifth line, past the report's heading. Words left in
        // front would stop Numbers early, and this count would catch it.
        ASSERT_EQ(ours.size(), static_cast<size_t>(nPoints) * nPoints);
        const std::vector<double> xyz =
            Numbers(RunCommand("gdal_translate -q -of XYZ " + Quote(strOut) + " /vsistdout/").strOut);
        // XYZ holds longitude, latitude and height for each point, hence the indices 3 * i, 3 * i
        // + 1 and 3 * i + 2 below.
        ASSERT_EQ(xyz.size(), 3 * ours.size());
        for (size_t i = 0; i < ours.size(); ++i) {
            // Both lists start in the north-west and run east along each row. With 201 points a
            // side, i = 402 is row 2, column 0, and its latitude lies 201 - 1 - 2 = 198 steps
            // north of dSouth.
            const int nRow = static_cast<int>(i) / nPoints, nCol = static_cast<int>(i) % nPoints;
            ASSERT_NEAR(xyz[3 * i + 2], ours[i], 1e-3) << "row " << nRow << " column " << nCol;
            ASSERT_NEAR(xyz[3 * i], info.dWest + nCol * dLon, 1e-9) << "row " << nRow << " column " << nCol;
            ASSERT_NEAR(xyz[3 * i + 1], info.dSouth + (nPoints - 1 - nRow) * dLat, 1e-9)
                << "row " << nRow << " column " << nCol;
        }

        // A GIS asked for the height at a grid point's latitude and longitude
        // gets that point: here grid point (x 5, y 7), 7 rows from the south.
        const int x = 5, y = 7;
        char szLonLat[128];
        // Longitude comes first, as gdallocationinfo takes x before y. The leading blank separates
        // the numbers from the quoted file name.
        std::snprintf(szLonLat, sizeof szLonLat, " %.12f %.12f", info.dWest + x * dLon,
                      info.dSouth + y * dLat);
        const std::vector<double> at =
            Numbers(RunCommand("gdallocationinfo -valonly -geoloc " + Quote(strOut) + szLonLat).strOut);
        ASSERT_EQ(at.size(), 1u);
        // y counts from the south but the rows from the north. With 201 points a side, y = 7 is
        // row 193, so the index is 193 * 201 + 5 = 38798.
        EXPECT_NEAR(at[0], ours[static_cast<size_t>(nPoints - 1 - y) * nPoints + x], 1e-3);
    }
}

// ---------------------------------------------------------------------------
// Vector sheets

TEST_F(ConvertCommand, VectorSheetsBecomeLinesAndLabelsInDegrees) {
    for (const char* pszSample : VECTOR_SAMPLES) {
        for (const char* pszExt : {"gpkg", "geojson"}) {
            SCOPED_TRACE(std::string(pszSample) + " to ." + pszExt);
            const std::string strOut = Path(std::string("sheet.") + pszExt);
            const SCommandResult r = RunCommand(TeskBinary() + " convert " + Quote(Sample(pszSample)) + " " +
                                                Quote(strOut) + " 2>&1");
            ASSERT_EQ(r.nStatus, 0) << r.strOut;
            EXPECT_EQ(r.strOut, "");

            // The expected values come from walking the same sample here, so no coordinates or
            // texts are stored in the test.
            const auto pDoc = LoadSample(pszSample);
            const bool bBoundary = pDoc->m_nFileType == FT_BOUNDARY;
            const SWalked walked = WalkSample(*pDoc);
            // Without lines or labels in the walk, the loops below would pass without comparing
            // anything.
            ASSERT_FALSE(walked.lines.empty());
            ASSERT_FALSE(walked.labels.empty());
            const SInfo info = TeskInfo(Sample(pszSample));
            const double dLon = (info.dEast - info.dWest) / info.nExtentX;
            const double dLat = (info.dNorth - info.dSouth) / info.nExtentY;

            // GeoPackage: two layers. GeoJSON: one collection in file order,
            // split here by geometry; it names its datum in "crs".
            STable lines, labels;
            if (std::string(pszExt) == "gpkg") {
                lines = ReadLayer(strOut, "lines");
                labels = ReadLayer(strOut, "labels");
            } else {
                const std::string strText = ReadFile(strOut);
                EXPECT_NE(strText.find("\"urn:ogc:def:crs:EPSG::4301\""), std::string::npos) << "crs member";
                STable all = ReadLayer(strOut, "");
                // Both tables get the whole header, since the one GeoJSON layer has a single set
                // of columns for lines and labels alike.
                lines.header = labels.header = all.header;
                // A row whose WKT does not start with LINESTRING is taken as a label, so a
                // geometry of another type would upset the label count. The order within each kind
                // is kept.
                for (size_t i = 0; i < all.rows.size(); ++i)
                    (all.At(i, "WKT").rfind("LINESTRING", 0) == 0 ? lines : labels)
                        .rows.push_back(all.rows[i]);
            }
            const std::string strCodeField = bBoundary ? "category" : "code";

            // A line of fewer than two points cannot be drawn and is expected to be missing from
            // the output, so it must not count here.
            size_t nDrawable = 0;
            for (const SWalked::SLine& l : walked.lines)
                nDrawable += l.points.size() >= 2 ? 1 : 0;
            ASSERT_EQ(lines.rows.size(), nDrawable);
            // Counts exported rows, not walked lines: it moves on only after a line that is kept.
            // If the second of three lines has one point, the third line is compared with row 1.
            size_t nRow = 0;
            for (const SWalked::SLine& l : walked.lines) {
                if (l.points.size() < 2) continue;
                SCOPED_TRACE("line " + std::to_string(nRow));
                EXPECT_EQ(lines.At(nRow, strCodeField), std::to_string(l.nCode));
                const std::vector<double> xy = WktNumbers(lines.At(nRow, "WKT"));
                // ASSERT, not EXPECT, because the loop below indexes xy by the number of walked
                // points.
                ASSERT_EQ(xy.size(), 2 * l.points.size());
                for (size_t k = 0; k < l.points.size(); ++k) {
                    // Sheet coordinates count from the south-west corner: x = 0 gives dWest and x
                    // = nExtentX gives dEast. Latitude is worked out the same way from dSouth.
                    ASSERT_NEAR(xy[2 * k], info.dWest + l.points[k].x * dLon, 1e-9) << "point " << k;
                    ASSERT_NEAR(xy[2 * k + 1], info.dSouth + l.points[k].y * dLat, 1e-9) << "point " << k;
                }
                ++nRow;
            }

            ASSERT_EQ(labels.rows.size(), walked.labels.size());
            for (size_t i = 0; i < walked.labels.size(); ++i) {
                SCOPED_TRACE("label " + std::to_string(i));
                const SWalked::SLabel& w = walked.labels[i];
                EXPECT_EQ(labels.At(i, "text"), w.strText);
                // Boundary names have no code to compare; the collector stored a plain 0 for them.
                if (!bBoundary) {
                    EXPECT_EQ(labels.At(i, "code"), std::to_string(w.nCode));
                }
                const std::vector<double> xy = WktNumbers(labels.At(i, "WKT"));
                ASSERT_EQ(xy.size(), 2u);
                EXPECT_NEAR(xy[0], info.dWest + w.pt.x * dLon, 1e-9);
                EXPECT_NEAR(xy[1], info.dSouth + w.pt.y * dLat, 1e-9);
            }
        }
    }
}

// Names read as people write them, from the Shift-JIS bytes of the sheets:
// the layer names of the layer dialogs and the decoded label texts,
// extension characters included.
TEST_F(ConvertCommand, LayerNamesAndLabelTextsAreUtf8) {
    const std::string strGpkg = Path("bay.gpkg");
    ASSERT_EQ(
        RunCommand(TeskBinary() + " convert " + Quote(Sample("tokyo-bay-5339.mby")) + " " + Quote(strGpkg))
            .nStatus,
        0);
    // The sheet holds Tokyo as the Shift-JIS bytes of 東京都.
    ASSERT_NE(ReadFile(Sample("tokyo-bay-5339.mby")).find("\x93\x8C\x8B\x9E\x93\x73"), std::string::npos);
    const STable labels = ReadLayer(strGpkg, "labels");
    // Set when the row for the prefecture itself is found, so that the check inside the loop
    // cannot be missed because no such row exists.
    bool bTokyo = false;
    for (size_t i = 0; i < labels.rows.size(); ++i) {
        EXPECT_EQ(labels.At(i, "layer"), "市町村名");
        // The prefecture itself: fields 2 and 3 full-width blanks, so the
        // label is field 1. Its cities and wards carry it in field 1 and
        // show field 2 or 3.
        if (labels.At(i, "field1") == "東京都") {
            if (labels.At(i, "field2").empty() && labels.At(i, "field3").empty()) {
                bTokyo = true;
                EXPECT_EQ(labels.At(i, "text"), "東京都");
            } else {
                // The same preference as in the collector's OnName: field 3 if it has text, else
                // field 2. The converted fields are compared as empty here, not by their first
                // byte.
                const std::string strShown =
                    labels.At(i, "field3").empty() ? labels.At(i, "field2") : labels.At(i, "field3");
                EXPECT_EQ(labels.At(i, "text"), strShown);
            }
        }
    }
    EXPECT_TRUE(bTokyo);
    const STable lines = ReadLayer(strGpkg, "lines");
    // Number and name are joined into one string, so a correct name attached to the wrong category
    // does not count as found.
    std::set<std::string> seen;
    for (size_t i = 0; i < lines.rows.size(); ++i)
        seen.insert(lines.At(i, "category") + " " + lines.At(i, "layer"));
    EXPECT_TRUE(seen.count("1 都府県界"));
    EXPECT_TRUE(seen.count("5 海岸線"));
    EXPECT_TRUE(seen.count("9 図郭線"));

    const std::string strJson = Path("shinjuku.geojson");
    ASSERT_EQ(
        RunCommand(TeskBinary() + " convert " + Quote(Sample("tokyo-533945-2.rst")) + " " + Quote(strJson))
            .nStatus,
        0);
    const STable all = ReadLayer(strJson, "");
    // Lines and labels share this one layer. Sets are enough, as the checks ask only whether a
    // text occurs, not where or how often.
    std::set<std::string> texts, layers;
    for (size_t i = 0; i < all.rows.size(); ++i) {
        texts.insert(all.At(i, "text"));
        layers.insert(all.At(i, "code") + " " + all.At(i, "layer"));
    }
    EXPECT_TRUE(texts.count("新宿通り（国道⑳号）")) << "NEC extension character";
    EXPECT_TRUE(texts.count("東京ﾒﾄﾛ丸ﾉ内線")) << "half-width katakana";
    EXPECT_TRUE(texts.count("新宿区"));
    EXPECT_TRUE(layers.count("2301 本線（地上）"));
    EXPECT_TRUE(layers.count("8124 駅名"));
    EXPECT_TRUE(layers.count("5100 水涯線"));
}

// ---------------------------------------------------------------------------
// Failures and replacing an existing output

TEST_F(ConvertCommand, BadInputFailsClearlyAndLeavesTheOldOutputAlone) {
    // This file and the subdirectory stay for the whole loop and are therefore the two entries
    // each listing expects. missing.mem is not created, since its case needs an absent file.
    const std::string strBroken = Path("broken.mem");
    WriteFile(strBroken, "not a sheet at all\n");
    fs::create_directory(m_dir / "subdir");
    struct SCase {
        std::string strInput;
        const char* pszOutput;
        const char* pszMessage;
    };
    const SCase cases[] = {
        {strBroken, "out.tif", "not a sheet file (Unknown file format!)"},
        {Sample("README.md"), "out.tif", "not a sheet file"},
        {Path("missing.mem"), "out.tif", "No such file or directory"},
        {Path("subdir"), "out.tif", "not a regular file"},
        {Sample("hokkaido-634255.mem"), "out.xyzq", "unsupported output extension '.xyzq'"},
        {Sample("hokkaido-634255.mem"), "out", "no extension"},
        {Sample("hokkaido-634255.mem"), "out.gpkg", "an elevation grid converts to a raster"},
        {Sample("hokkaido-634255.mem"), "out.geojson", "an elevation grid converts to a raster"},
        {Sample("tokyo-bay-5339.mby"), "out.tif", "a boundary sheet converts to .gpkg or .geojson"},
        {Sample("tokyo-533945-2.rst"), "out.tif", "a 1:10000 sheet converts to .gpkg or .geojson"},
        // PNG cannot hold Float32 heights: GDAL's reason is passed on.
        {Sample("hokkaido-634255.mem"), "out.png", "Float32"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strInput + " -> " + c.pszOutput);
        const std::string strOut = Path(c.pszOutput);
        // The old content is put there anew for each case, so a run that truncated, replaced or
        // removed the output before failing would show in the comparison below.
        WriteFile(strOut, "OLD");
        const SCommandResult r =
            RunCommand(TeskBinary() + " convert " + Quote(c.strInput) + " " + Quote(strOut) + " 2>&1");
        EXPECT_EQ(r.nStatus, 2);
        // The message is looked for as a part of the output, so the program may put file names or
        // other text around it.
        EXPECT_NE(r.strOut.find(c.pszMessage), std::string::npos) << r.strOut;
        EXPECT_EQ(ReadFile(strOut), "OLD");
        // The old output is removed before the listing, which leaves the two inputs, and whatever
        // else appears is a leftover of the failed run.
        fs::remove(strOut);
        // No temporary file is left behind.
        EXPECT_EQ(Listing(), (std::set<std::string>{"broken.mem", "subdir"}));
    }
    // A sheet is never overwritten, whatever its name says.
    fs::copy_file(Sample("hokkaido-6342.tem"), Path("sheet.tif"));
    // The extension .tif suits a grid, so the name alone gives no ground for refusal; the content
    // of the existing file has to be looked at.
    const SCommandResult r = RunCommand(TeskBinary() + " convert " + Quote(Sample("hokkaido-634255.mem")) +
                                        " " + Quote(Path("sheet.tif")) + " 2>&1");
    EXPECT_EQ(r.nStatus, 2);
    EXPECT_NE(r.strOut.find("is a sheet file"), std::string::npos) << r.strOut;
    EXPECT_EQ(ReadFile(Path("sheet.tif")), ReadFile(Sample("hokkaido-6342.tem")));
}

// Takes the inode number of an old output, converts over it and compares the numbers. Then it
// checks that a GDAL tool can open the result and that nothing else was left in the folder. The
// last part repeats the listing for a format that writes more than one file.
TEST_F(ConvertCommand, ExistingOutputIsReplacedByRenameWhenComplete) {
    for (const char* pszName : {"out.tif", "out.gpkg", "out.geojson"}) {
        SCOPED_TRACE(pszName);
        const bool bTif = std::string(pszName) == "out.tif";
        const std::string strOut = Path(pszName);
        WriteFile(strOut, "OLD");
        struct stat stOld {};
        ASSERT_EQ(::stat(strOut.c_str(), &stOld), 0);
        // The input has to suit the output's extension: a grid for .tif, a boundary sheet for the
        // two vector formats.
        const std::string strIn = Sample(bTif ? "hokkaido-6342.tem" : "tokyo-bay-5339.mby");
        const SCommandResult r =
            RunCommand(TeskBinary() + " convert " + Quote(strIn) + " " + Quote(strOut) + " 2>&1");
        ASSERT_EQ(r.nStatus, 0) << r.strOut;
        struct stat stNew {};
        ASSERT_EQ(::stat(strOut.c_str(), &stNew), 0);
        // A new file took the name; the old one was never written into.
        EXPECT_NE(stNew.st_ino, stOld.st_ino);
        EXPECT_EQ(RunCommand((bTif ? "gdalinfo " : "ogrinfo -so -al ") + Quote(strOut) + " >/dev/null 2>&1")
                      .nStatus,
                  0);
        EXPECT_EQ(Listing(), std::set<std::string>{pszName});
        // Each round expects a listing of just its own output, so the folder has to be empty
        // again.
        fs::remove(strOut);
    }
    // Side files a format writes with its file arrive under the final name.
    const SCommandResult r = RunCommand(TeskBinary() + " convert " + Quote(Sample("hokkaido-6342.tem")) +
                                        " " + Quote(Path("heights.asc")) + " 2>/dev/null");
    ASSERT_EQ(r.nStatus, 0);
    // The .asc grid has no place for a coordinate system, so GDAL writes it to a .prj file
    // alongside. The name is built from the output's name, and a temporary name left on either
    // file would fail the prefix check.
    const std::set<std::string> names = Listing();
    EXPECT_TRUE(names.count("heights.asc"));
    EXPECT_TRUE(names.count("heights.prj"));
    for (const std::string& str : names)
        EXPECT_EQ(str.rfind("heights.", 0), 0u) << str;
}

// ---------------------------------------------------------------------------
// Batches

namespace {

// The five samples and one broken file in DIR/in.
void FillInputs(const fs::path& dir, bool bBroken) {
    // The copies throw if a target already exists, so call this once per test folder.
    fs::create_directories(dir / "in");
    for (const char* psz : GRID_SAMPLES)
        fs::copy_file(Sample(psz), dir / "in" / psz);
    for (const char* psz : VECTOR_SAMPLES)
        fs::copy_file(Sample(psz), dir / "in" / psz);
    if (bBroken) {
        std::ofstream(dir / "in" / "broken.mem") << "no sheet here";
    }
}

// Each path gets a leading blank, so the result can be appended straight to a command. The folder
// is read at the time of the call, so files added later are included, and their order is
// unspecified.
std::string Inputs(const fs::path& dir) {
    std::string str;
    for (const auto& e : fs::directory_iterator(dir / "in"))
        str += " " + Quote(e.path().string());
    return str;
}

} // namespace

// Runs a batch with a broken file in it, then checks in turn the report, the output names, that
// the outputs open, and that one equals a single conversion. Two further batches cover the choice
// by --format and the refusal of clashing names.
TEST_F(BatchCommand, ConvertsTheGoodFilesAndNamesTheBrokenOne) {
    FillInputs(m_dir, true);
    const SCommandResult r =
        RunCommand(TeskBinary() + " convert -j 3 --outdir " + Quote(Path("out")) + Inputs(m_dir) + " 2>&1");
    // The one broken file makes the status 2 although the other five are converted. The total of 6
    // in the message is the five samples plus broken.mem.
    EXPECT_EQ(r.nStatus, 2);
    EXPECT_NE(r.strOut.find("1 of 6 files failed:\n  " + Path("in/broken.mem") + ": not a sheet file"),
              std::string::npos)
        << r.strOut;
    // Grids become GeoTIFF and vector sheets GeoPackage; the two sheets that
    // share a name keep their own extensions apart.
    EXPECT_EQ(Listing("out"),
              (std::set<std::string>{"hokkaido-634255.tif", "hokkaido-6342.sem.tif", "hokkaido-6342.tem.tif",
                                     "tokyo-bay-5339.gpkg", "tokyo-533945-2.gpkg"}));
    for (const std::string& str : Listing("out")) {
        // The length is tested first, since size() - 4 would wrap around for a shorter name.
        const bool bTif = str.size() > 4 && str.compare(str.size() - 4, 4, ".tif") == 0;
        EXPECT_EQ(RunCommand((bTif ? "gdalinfo " : "ogrinfo -so -al ") + Quote(Path("out/" + str)) +
                             " >/dev/null 2>&1")
                      .nStatus,
                  0)
            << str;
    }
    // Each batch output equals the single conversion of its file.
    ASSERT_EQ(RunCommand(TeskBinary() + " convert " + Quote(Sample("hokkaido-6342.tem")) + " " +
                         Quote(Path("single.tif")))
                  .nStatus,
              0);
    // The comparison is byte for byte, so the output may not contain anything that differs between
    // runs, such as a time or the output's own name.
    EXPECT_EQ(ReadFile(Path("single.tif")), ReadFile(Path("out/hokkaido-6342.tem.tif")));

    // --format picks the first extension that suits each kind.
    const SCommandResult rJson = RunCommand(TeskBinary() + " convert --format tif,geojson --outdir " +
                                            Quote(Path("json")) + " " + Quote(Sample("tokyo-533945-2.rst")) +
                                            " " + Quote(Sample("hokkaido-634255.mem")) + " 2>&1");
    // The list is tried in order for each file: the grid takes tif, while the 1:10000 sheet cannot
    // become a raster and goes on to geojson.
    EXPECT_EQ(rJson.nStatus, 0) << rJson.strOut;
    EXPECT_EQ(Listing("json"), (std::set<std::string>{"tokyo-533945-2.geojson", "hokkaido-634255.tif"}));

    // Two inputs of one name would overwrite each other: nothing starts.
    fs::create_directories(m_dir / "other");
    // Stem and extension are both the same here, so keeping the extension in the output name, as
    // for .sem and .tem, cannot tell the two apart.
    fs::copy_file(Sample("hokkaido-6342.tem"), m_dir / "other" / "hokkaido-6342.tem");
    const SCommandResult rSame = RunCommand(TeskBinary() + " convert --outdir " + Quote(Path("same")) + " " +
                                            Quote(Path("in/hokkaido-6342.tem")) + " " +
                                            Quote(Path("other/hokkaido-6342.tem")) + " 2>&1");
    EXPECT_EQ(rSame.nStatus, 2);
    EXPECT_NE(rSame.strOut.find("would write the same output"), std::string::npos) << rSame.strOut;
    // It does not matter whether the output folder was created before the clash was noticed, as
    // long as nothing was written into it.
    EXPECT_TRUE(!fs::exists(m_dir / "same") || fs::is_empty(m_dir / "same"));
}

// Renders the same inputs with one worker and with four, then compares chosen outputs of both with
// single renders, so neither the number of workers nor the order of the jobs may affect the
// picture.
TEST_F(BatchCommand, RenderMatchesSingleRendersOnAnyNumberOfWorkers) {
    FillInputs(m_dir, false);
    // --layers names the layers of one kind, so a batch of mixed kinds takes none.
    const std::string strOptions = " --size 320x240";
    for (const char* pszJobs : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + pszJobs);
        const std::string strOutDir = Path(std::string("png") + pszJobs);
        const SCommandResult r = RunCommand(TeskBinary() + " render -j " + pszJobs + strOptions +
                                            " --outdir " + Quote(strOutDir) + Inputs(m_dir) + " 2>&1");
        EXPECT_EQ(r.nStatus, 0) << r.strOut;
        EXPECT_EQ(
            Listing(std::string("png") + pszJobs),
            (std::set<std::string>{"hokkaido-634255.png", "hokkaido-6342.sem.png", "hokkaido-6342.tem.png",
                                   "tokyo-bay-5339.png", "tokyo-533945-2.png"}));
    }
    // These three cover one of the two files that share a stem and both kinds of vector sheet.
    for (const char* psz : {"hokkaido-6342.sem", "tokyo-bay-5339.mby", "tokyo-533945-2.rst"}) {
        SCOPED_TRACE(psz);
        const std::string strSingle = Path(std::string("single-") + psz + ".png");
        ASSERT_EQ(RunCommand(TeskBinary() + " render " + Quote(Sample(psz)) + strOptions + " -o " +
                             Quote(strSingle))
                      .nStatus,
                  0);
        std::string strName = psz;
        // The .sem file keeps its extension because a .tem of the same stem is in the batch. The
        // others lose theirs: tokyo-533945-2.rst becomes tokyo-533945-2.png.
        strName = strName == "hokkaido-6342.sem" ? "hokkaido-6342.sem.png"
                                                 : strName.substr(0, strName.find_last_of('.')) + ".png";
        EXPECT_EQ(ReadFile(Path("png1/" + strName)), ReadFile(strSingle));
        EXPECT_EQ(ReadFile(Path("png4/" + strName)), ReadFile(strSingle));
    }

    // PDF pages in parallel, and a broken file among them.
    std::ofstream(m_dir / "in" / "broken.rst") << "";
    // The broken file is added only now because the PNG batches above expect status 0. Inputs
    // reads the folder again and so passes six files.
    const SCommandResult r = RunCommand(TeskBinary() + " render --format pdf --dpi 72 --outdir " +
                                        Quote(Path("pdf")) + Inputs(m_dir) + " 2>&1");
    EXPECT_EQ(r.nStatus, 2) << r.strOut;
    EXPECT_NE(r.strOut.find("1 of 6 files failed:\n  " + Path("in/broken.rst") +
                            ": not a sheet file (Data initial error (File Size)...)"),
              std::string::npos)
        << r.strOut;
    const std::set<std::string> pdfs = Listing("pdf");
    // The five samples each give a PDF, and the broken file leaves none behind.
    EXPECT_EQ(pdfs.size(), 5u);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // file begins with the PDF signature.
    for (const std::string& str : pdfs)
        EXPECT_EQ(ReadFile(Path("pdf/" + str)).rfind("%PDF", 0), 0u) << str;

    // Options that name one output belong to a single FILE.
    for (const char* pszOption : {" -o x.png", " --trace -", " --status"}) {
        SCOPED_TRACE(pszOption);
        // Two files are given each time, since these options are refused only in a batch.
        const SCommandResult rBad =
            RunCommand(TeskBinary() + " render" + pszOption + " " + Quote(Sample("tokyo-bay-5339.mby")) +
                       " " + Quote(Sample("tokyo-533945-2.rst")) + " 2>&1");
        EXPECT_EQ(rBad.nStatus, 2);
        // A failed file also gives status 2, so the usage text is what shows that the command line
        // itself was refused.
        EXPECT_NE(rBad.strOut.find("usage:"), std::string::npos);
    }
}
