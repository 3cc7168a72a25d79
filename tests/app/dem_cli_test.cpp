// The national DEM samples through the command line: info, render,
// convert (read back with GDAL's own tools) and a batch.
#include "RunCommand.h"
#include "kit/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The two samples differ in size: 1125 by 750 cells here against 675 by 300 in the 5a one. The
// batch test expects the same stems with .tif in place of .zip.
const char* const kDem10b = "hokkaido-634224-dem10b.zip";
const char* const kDem5a = "hokkaido-634233-dem5a.zip";

class CDemCliTest : public CTempFolderTest {
protected:
    CDemCliTest() : CTempFolderTest("tesk-dem-cli") {}
};
using DemCli = CDemCliTest;

// A newline at the end of the text adds no empty line, so sizes count printed lines. Empty text
// gives an empty vector.
std::vector<std::string> Lines(const std::string& str) {
    std::vector<std::string> lines;
    std::istringstream in(str);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Splits at white space, line ends included, so one grid row and a whole XYZ dump are read alike.
// A token that is not a number turns into 0 without an error, so the tests check how many values
// came back as well as the values.
std::vector<double> Numbers(const std::string& str) {
    std::vector<double> v;
    std::istringstream in(str);
    for (std::string tok; in >> tok;)
        v.push_back(tok == "nan" ? std::nan("") : std::strtod(tok.c_str(), nullptr));
    return v;
}

// Takes the first place where the key is followed directly by a colon and a bracket, and reads to
// the next closing bracket, so it suits flat arrays only. "size":[675, 300] gives 675 and 300; a
// key that is not found gives an empty vector.
std::vector<double> JsonArray(const std::string& strJson, const std::string& strKey) {
    const size_t nKey = strJson.find("\"" + strKey + "\":[");
    if (nKey == std::string::npos) return {};
    const size_t nOpen = strJson.find('[', nKey);
    std::string strBody = strJson.substr(nOpen + 1, strJson.find(']', nOpen) - nOpen - 1);
    for (char& c : strBody)
        if (c == ',') c = ' ';
    return Numbers(strBody);
}

// gdalinfo stands for the whole gdal-bin package, which brings gdal_translate too.
bool HaveGdalTools() {
    return RunCommand("command -v gdalinfo >/dev/null 2>&1").nStatus == 0;
}

} // namespace

TEST_F(DemCli, InfoTellsKindSizeBoundsAndDatum) {
    const SCommandResult r = RunCommand(TeskBinary() + " info " + Quote(Sample(kDem5a)));
    ASSERT_EQ(r.nStatus, 0) << r.strOut;
    const std::vector<std::string> lines = Lines(r.strOut);
    // Must be an ASSERT: the lines are indexed up to 8 below, and a shorter output would be read
    // past its end.
    ASSERT_EQ(lines.size(), 9u) << r.strOut;
    EXPECT_EQ(lines[0], "kind: FT_DEM");
    // rfind from position 0 can match only at the start, so this tests a prefix; the size itself
    // is left open.
    EXPECT_EQ(lines[1].rfind("size: ", 0), 0u);
    EXPECT_EQ(lines[2], "extent: 675 300");
    EXPECT_EQ(lines[3], "bounds: 42.275 142.4375 42.291666667 142.475");
    EXPECT_EQ(lines[4], "grid: 675 300");
    // The bounds run south, west, north, east, and the cell follows from them: (142.475 -
    // 142.4375) / 675 and (42.291666667 - 42.275) / 300 both come to about 5.5555e-5 degrees.
    EXPECT_EQ(lines[5].rfind("cell: 5.5555", 0), 0u) << lines[5];
    EXPECT_EQ(lines[6], "datum: JGD2011 EPSG:6668 fguuid:jgd2011.bl");
    EXPECT_EQ(lines[7], "product: 5mメッシュ（標高）");
    // The last two digits of a mesh code are its row and column, so these five fill a block of two
    // rows by three columns except for 63423335 in the south-west. The render test points into
    // that gap.
    EXPECT_EQ(lines[8], "meshes: 5 63423336 63423337 63423345 63423346 63423347");

    // --grid: rows from the north, two decimals, no data as nan.
    const SCommandResult g = RunCommand(TeskBinary() + " info --grid " + Quote(Sample(kDem10b)));
    ASSERT_EQ(g.nStatus, 0);
    const std::vector<std::string> rows = Lines(g.strOut);
    // The grid follows the nine lines of plain info, one line for each row of cells, so rows[9] is
    // the northernmost.
    ASSERT_EQ(rows.size(), 9u + 750u);
    const std::vector<double> north = Numbers(rows[9]);
    ASSERT_EQ(north.size(), 1125u);
    EXPECT_TRUE(std::isnan(north[0])); // before the start point
    EXPECT_NE(rows[9].find(" nan"), std::string::npos);
    EXPECT_NE(rows[9].find('.'), std::string::npos);
    // The nine info lines are in this loop too; bounds, cell and datum are left out because their
    // dots are not those of heights. In "65.08" the dot is at 2, and 2 + 3 is the end of the text.
    for (const std::string& row : rows)
        for (size_t i = row.find('.'); i != std::string::npos; i = row.find('.', i + 1))
            if (row.rfind("bounds", 0) != 0 && row.rfind("cell", 0) != 0 && row.rfind("datum", 0) != 0) {
                ASSERT_TRUE(i + 3 == row.size() || row[i + 3] == ' ') << "two decimals: " << row.substr(i, 8);
            }
}

TEST_F(DemCli, RenderEveryViewAndReadout) {
    for (int nView = 0; nView <= 6; ++nView) {
        const std::string strOut = Path("v" + std::to_string(nView) + ".png");
        const SCommandResult r =
            RunCommand(TeskBinary() + " render " + Quote(Sample(kDem5a)) + " --size 400x300 --height 0,100" +
                       " --contour 0,100,10 --view-type " + std::to_string(nView) + " -o " + Quote(strOut) +
                       " --trace -");
        EXPECT_EQ(r.nStatus, 0) << nView << ": " << r.strOut;
        EXPECT_TRUE(fs::exists(strOut)) << nView;
        // Cells, contour segments or polygons in their hundreds.
        size_t nDrawn = 0;
        // "--trace -" puts the drawing calls on standard output, one to a line, and each line that
        // starts with a shape's name adds 1.
        for (const std::string& line : Lines(r.strOut))
            nDrawn += line.rfind("rect ", 0) == 0 || line.rfind("line ", 0) == 0 ||
                      line.rfind("polyline ", 0) == 0 || line.rfind("polygon ", 0) == 0;
        EXPECT_GT(nDrawn, 500u) << nView;
    }
    // Printed as a PDF page.
    const SCommandResult pdf =
        RunCommand(TeskBinary() + " render " + Quote(Sample(kDem10b)) + " -o " + Quote(Path("p.pdf")));
    EXPECT_EQ(pdf.nStatus, 0) << pdf.strOut;
    EXPECT_GT(fs::file_size(Path("p.pdf")), 1000u);
    // The readout over the north-east mesh (all land) and over the gap; a
    // drag zooms in; the settings show the grid's.
    const SCommandResult r = RunCommand(TeskBinary() + " render " + Quote(Sample(kDem5a)) +
                                        " --size 700x320 --trace /dev/null --events 'move 680,30' --status");
    ASSERT_EQ(r.nStatus, 0) << r.strOut;
    // Near the north-east corner: 42.291666667 is 42:17:30 and 142.475 is 142:28:30, so the
    // minutes are fixed while the seconds stay open.
    EXPECT_NE(r.strOut.find("N 42:17:"), std::string::npos) << r.strOut;
    EXPECT_NE(r.strOut.find("E 142:28:"), std::string::npos) << r.strOut;
    const size_t nZ = r.strOut.find("Z ");
    ASSERT_NE(nZ, std::string::npos) << r.strOut;
    const std::string strZ = r.strOut.substr(nZ, r.strOut.find('\n', nZ) - nZ);
    // Keeps size() - 4 below from wrapping round on a short text.
    ASSERT_GT(strZ.size(), 5u);
    EXPECT_EQ(strZ.substr(strZ.size() - 4, 1), ".") << strZ; // "Z 65.08m"
    const SCommandResult gap =
        RunCommand(TeskBinary() + " render " + Quote(Sample(kDem5a)) +
                   " --size 700x320 --trace /dev/null --events 'move 30,300' --status");
    EXPECT_NE(gap.strOut.find("Z no data"), std::string::npos) << gap.strOut;
    const SCommandResult zoom = RunCommand(
        TeskBinary() + " render " + Quote(Sample(kDem5a)) +
        " --size 700x320 --trace /dev/null --events 'press 400,40; move 600,200; release 600,200' --state");
    // The status counts here: a run that failed without output would pass the next check, which
    // only looks for the absence of the full extent.
    EXPECT_EQ(zoom.nStatus, 0);
    EXPECT_EQ(zoom.strOut.find("extent: 0 0 675 300"), std::string::npos) << zoom.strOut;
}

TEST_F(DemCli, ConvertWritesTheCellsInTheirDatum) {
    if (!HaveGdalTools()) GTEST_SKIP() << "gdal-bin is not installed";
    for (const char* pszSample : {kDem10b, kDem5a}) {
        SCOPED_TRACE(pszSample);
        const std::string strOut = Path("out.tif");
        // Both samples write to the same name; without this the second pass could read the first
        // one's file.
        fs::remove(strOut);
        const SCommandResult r =
            RunCommand(TeskBinary() + " convert " + Quote(Sample(pszSample)) + " " + Quote(strOut));
        ASSERT_EQ(r.nStatus, 0) << r.strOut;
        const std::string strJson = RunCommand("gdalinfo -json " + Quote(strOut)).strOut;
        const std::vector<std::string> info =
            Lines(RunCommand(TeskBinary() + " info " + Quote(Sample(pszSample))).strOut);
        // Cuts off the labels: "grid: " has 6 characters and "bounds: " has 8.
        const std::vector<double> grid = Numbers(info[4].substr(6));
        const std::vector<double> bounds = Numbers(info[3].substr(8));
        ASSERT_EQ(grid.size(), 2u);
        ASSERT_EQ(bounds.size(), 4u);
        EXPECT_EQ(JsonArray(strJson, "size"), grid);
        // The pixels are the cells: the north-west corner and one cell each way.
        const std::vector<double> gt = JsonArray(strJson, "geoTransform");
        ASSERT_EQ(gt.size(), 6u) << strJson;
        // (gdalinfo -json writes some 12 significant digits.)
        EXPECT_NEAR(gt[0], bounds[1], 1e-12);
        EXPECT_NEAR(gt[3], bounds[2], 1e-12);
        // Cell width and height; the height is negative because rows run south from the northern
        // edge.
        EXPECT_NEAR(gt[1], (bounds[3] - bounds[1]) / grid[0], 1e-15);
        EXPECT_NEAR(gt[5], -(bounds[2] - bounds[0]) / grid[1], 1e-15);
        EXPECT_EQ(gt[2], 0.0);
        EXPECT_EQ(gt[4], 0.0);
        EXPECT_NE(strJson.find("\"AREA_OR_POINT\":\"Area\""), std::string::npos);
        EXPECT_NE(strJson.find("\"noDataValue\":\"NaN\""), std::string::npos) << strJson;
        // The coordinate system is text inside a JSON string, so its quotes arrive with a
        // backslash before them. 6668 is the code that info prints in its datum line.
        EXPECT_NE(strJson.find("ID[\\\"EPSG\\\",6668]"), std::string::npos);
        // Every height, as info --grid gives it; no data is the no-data NaN.
        const std::vector<double> xyz =
            Numbers(RunCommand("gdal_translate -q -of XYZ " + Quote(strOut) + " /vsistdout/").strOut);
        const std::vector<std::string> rows =
            Lines(RunCommand(TeskBinary() + " info --grid " + Quote(Sample(pszSample))).strOut);
        const size_t nW = static_cast<size_t>(grid[0]), nH = static_cast<size_t>(grid[1]);
        // XYZ has x, y and z for each pixel, row by row from the north. The height of column i in
        // row j is therefore at 3 * (j * nW + i) + 2: for i = 7, j = 1 and a width of 675 that is
        // 2048.
        ASSERT_EQ(xyz.size(), 3 * nW * nH);
        for (size_t j = 0; j < nH; ++j) {
            const std::vector<double> row = Numbers(rows[9 + j]);
            ASSERT_EQ(row.size(), nW);
            // Every row is compared, but only one column in seven: 97 of 675.
            for (size_t i = 0; i < nW; i += 7) {
                const double z = xyz[3 * (j * nW + i) + 2];
                // NaN is not equal even to itself, so cells without data need a check of their
                // own.
                if (std::isnan(row[i]))
                    ASSERT_TRUE(std::isnan(z)) << i << "," << j << ": " << z;
                else
                    ASSERT_EQ(static_cast<float>(z), static_cast<float>(row[i])) << i << "," << j;
            }
        }
    }
}

TEST_F(DemCli, BatchConvertsOldSheetsAndDems) {
    if (!HaveGdalTools()) GTEST_SKIP() << "gdal-bin is not installed";
    const SCommandResult r =
        RunCommand(TeskBinary() + " convert --outdir " + Quote(Path("out")) + " " + Quote(Sample(kDem10b)) +
                   " " + Quote(Sample(kDem5a)) + " " + Quote(Sample("hokkaido-634255.mem")) + " 2>&1");
    ASSERT_EQ(r.nStatus, 0) << r.strOut;
    // Each output takes its input's stem, whether that was a .zip or a .mem. gdalinfo fails on a
    // file that is absent or that it cannot open, so its status covers both.
    for (const char* pszName :
         {"hokkaido-634224-dem10b.tif", "hokkaido-634233-dem5a.tif", "hokkaido-634255.tif"})
        EXPECT_EQ(
            RunCommand("gdalinfo " + Quote(Path(std::string("out/") + pszName)) + " >/dev/null").nStatus, 0)
            << pszName;
}
