// `tesk info` against its line format, and the 200-point sample against a
// reader written by others: GDAL's JDEM driver.
#include "RunCommand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <vector>

TEST(InfoCommand, PrintsKindSizeExtentAndBounds) {
    struct SCase {
        const char* pszSample;
        const char* pszExpected;
    };
    const SCase cases[] = {
        {"tokyo-bay-5339.mby", "kind: FT_BOUNDARY\nsize: 62012\nextent: 80000 80000\nbounds: "
                               "35.33333333333333 139 35.99999999999999 140\n"},
        {"tokyo-533945-2.rst", "kind: FT_SHEET10000\nsize: 22962\nextent: 5650 4630\n"
                               "bounds: 35.666666666666664 139.6875 35.70833333333333 139.75\n"},
        {"hokkaido-634255.mem",
         "kind: FT_GRID200\nsize: 203211\nextent: 199 199\nbounds: 42.416666666666664 142.625 42.5 142.75\n"},
    };
    for (const SCase& c : cases) {
        SCommandResult r = RunCommand(TeskBinary() + " info " + Quote(Sample(c.pszSample)));
        EXPECT_EQ(r.nStatus, 0) << c.pszSample;
        EXPECT_EQ(r.strOut, c.pszExpected) << c.pszSample;
    }
    // The loader's message is part of the output; a missing file is an error.
    SCommandResult rReadme = RunCommand(TeskBinary() + " info " + Quote(Sample("README.md")));
    EXPECT_NE(rReadme.strOut.find("kind: FT_UNKNOWN\n"), std::string::npos);
    EXPECT_NE(rReadme.strOut.find("message: Unknown file format!\n"), std::string::npos);
    EXPECT_EQ(RunCommand(TeskBinary() + " info /nonexistent/x.mem 2>/dev/null").nStatus, 2);
}

namespace {

std::vector<double> Numbers(const std::string& str) {
    std::vector<double> v;
    std::istringstream in(str);
    double d;
    while (in >> d)
        v.push_back(d);
    return v;
}

bool HaveGdal() {
    return RunCommand("command -v gdal_translate >/dev/null 2>&1").nStatus == 0;
}

} // namespace

TEST(GdalOracle, SameHeightsAndCornersAsJdemReader) {
    if (!HaveGdal()) GTEST_SKIP() << "gdal-bin is not installed";
    const std::string strSample = Sample("hokkaido-634255.mem");
    SCommandResult rOurs = RunCommand(TeskBinary() + " info --grid " + Quote(strSample) + " | tail -n +5");
    ASSERT_EQ(rOurs.nStatus, 0);
    const std::vector<double> ours = Numbers(rOurs.strOut);
    ASSERT_EQ(ours.size(), 200u * 200u);

    // GDAL's own JDEM reader is the oracle, even where the TESK plugin is
    // installed and would come first. XYZ lists the points row by row from
    // the north, as x y z.
    SCommandResult rGdal =
        RunCommand("GDAL_SKIP=TESK gdal_translate -q -of XYZ " + Quote(strSample) + " /vsistdout/");
    ASSERT_EQ(rGdal.nStatus, 0);
    const std::vector<double> xyz = Numbers(rGdal.strOut);
    ASSERT_EQ(xyz.size(), 3u * 200u * 200u);
    for (size_t i = 0; i < ours.size(); ++i) {
        // GDAL keeps heights as float32; ours are printed to 0.1 m.
        ASSERT_NEAR(xyz[3 * i + 2], ours[i], 0.051) << "point " << i;
    }

    SCommandResult rInfo = RunCommand("GDAL_SKIP=TESK gdalinfo " + Quote(strSample));
    ASSERT_EQ(rInfo.nStatus, 0);
    // Both read the same corner fields of the header.
    EXPECT_NE(rInfo.strOut.find("Size is 200, 200"), std::string::npos);
    EXPECT_NE(rInfo.strOut.find("Lower Left  ( 142.6250000,  42.4166667)"), std::string::npos)
        << rInfo.strOut;
    EXPECT_NE(rInfo.strOut.find("Upper Right ( 142.7500000,  42.5000000)"), std::string::npos)
        << rInfo.strOut;
}
