// The national DEM: every rule of one mesh's XML, the ZIP archive of meshes
// and its merge, the limits against hostile files, and the samples.
#include "DemTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

using namespace DemTest;

namespace {

// Loads elevation data built as text in memory, or sample archives from disk, and checks the
// resulting grid, georeference, description and messages. Most tests change one field of a
// well-formed mesh, turn it into XML or pack it into a ZIP archive, and pass it to Load, whose
// result holds both the document and its reporter. Heights are compared as flat lists from the
// north-west cell, with NaN standing for a cell without data. The archive tests place small
// numbered tiles side by side, so a height alone tells which mesh and cell it came from. One test
// bypasses the document and compares OpenDemZip directly with ReadDemZip followed by
// MergeDemMeshes.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The grid's rows from the north, as the file lists them.
std::vector<double> NorthFirst(const ElevationGrid& g) {
    // The grid counts y from the south while the file lists rows from the north, so y runs
    // downwards here. Cell (x, y) ends up at index (Height - 1 - y) * Width + x; in a grid 3 wide
    // and 2 high, At(0, 1) comes first and At(2, 0) is index 5.
    std::vector<double> v;
    for (int y = g.Height() - 1; y >= 0; --y)
        for (int x = 0; x < g.Width(); ++x)
            v.push_back(g.At(x, y));
    return v;
}

// Equal, NaN included.
::testing::AssertionResult SameHeights(const std::vector<double>& a, const std::vector<double>& b) {
    // The sizes must be settled first, because the loop below indexes b with a's range.
    if (a.size() != b.size())
        return ::testing::AssertionFailure() << a.size() << " vs " << b.size() << " cells";
    // NaN compares unequal to itself, so a pair of NaNs needs its own test. The == also takes -0.0
    // for 0.0, so a caller that cares about the sign of zero has to check it separately.
    for (size_t i = 0; i < a.size(); ++i)
        if (!(a[i] == b[i] || (std::isnan(a[i]) && std::isnan(b[i]))))
            return ::testing::AssertionFailure() << "cell " << i << ": " << a[i] << " vs " << b[i];
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(DemXml, CellsRowsFromTheNorthWestToEast) {
    // The default tuples are the heights 1 to 6, which just fill this grid. The high corner gives
    // the last index, not a count, so "2 1" means columns 0 to 2 and rows 0 to 1.
    SMeshXml m;
    m.strLower = "42.25 142.5";
    m.strUpper = "42.2625 142.515";
    m.strHigh = "2 1"; // 3 columns, 2 rows
    auto p = Load(m.Text());
    // A reference into the loaded result, so p has to outlive it.
    const CTeskDoc& doc = *p->pDoc;
    ASSERT_EQ(doc.m_nFileType, FT_DEM) << p->reporter.All();
    EXPECT_TRUE(p->reporter.m_messages.empty()) << p->reporter.All();
    EXPECT_EQ(std::string(MapFileTypeName(doc.m_nFileType)), "FT_DEM");
    // Cells tile the envelope: the extent counts cells.
    EXPECT_EQ(doc.m_grid.Width(), 3);
    EXPECT_EQ(doc.m_grid.Height(), 2);
    EXPECT_EQ(doc.m_nExtentX, 3);
    EXPECT_EQ(doc.m_nExtentY, 2);
    // Latitude first in both corners.
    EXPECT_EQ(doc.m_bounds.dSouth, 42.25);
    EXPECT_EQ(doc.m_bounds.dWest, 142.5);
    EXPECT_EQ(doc.m_bounds.dNorth, 42.2625);
    EXPECT_EQ(doc.m_bounds.dEast, 142.515);
    // The cell size is the envelope divided by the cell count: 0.015 / 3 = 0.005 degrees of
    // longitude and 0.0125 / 2 = 0.00625 of latitude. The subtraction of the corners rounds, hence
    // a tolerance here, while the corners themselves must match exactly.
    EXPECT_NEAR(doc.m_dem.dCellLon, 0.005, 1e-12);
    EXPECT_NEAR(doc.m_dem.dCellLat, 0.00625, 1e-12);
    // The first tuple is the north-west cell, the rows follow southwards.
    EXPECT_TRUE(SameHeights(NorthFirst(doc.m_grid), {1, 2, 3, 4, 5, 6}));
    // Asked of the grid directly, without NorthFirst, so that a wrong row order in both the reader
    // and the helper cannot cancel out. With two rows, y = 1 is the northern one.
    EXPECT_EQ(doc.m_grid.At(0, 1), 1.0);
    EXPECT_EQ(doc.m_grid.At(2, 0), 6.0);
    EXPECT_EQ(doc.m_dem.meshes, std::vector<std::string>{"63422400"});
    EXPECT_EQ(doc.m_dem.strType, "5mメッシュ（標高）");
    EXPECT_EQ(doc.m_dem.datum.nEpsg, 6668);
}

TEST(DemXml, StartPointAndShortListLeaveNoData) {
    struct SCase {
        const char* pszStart;
        std::string strTuples;
        std::vector<double> expected;
    };
    // The grid keeps its 3 x 2 cells. The first tuple goes to index y * 3 + x of the start point,
    // with y counted from the north, and the list runs on across the row end: "2 0" puts its two
    // heights at indexes 2 and 3, the end of the first row and the start of the second, and "1 1"
    // starts at index 4.
    const SCase cases[] = {
        {"0 0", "地表面,1\n地表面,2\n地表面,3\n地表面,4\n地表面,5\n地表面,6", {1, 2, 3, 4, 5, 6}},
        {"2 0", "地表面,1\n地表面,2", {kNaN, kNaN, 1, 2, kNaN, kNaN}},
        {"1 1", "地表面,7", {kNaN, kNaN, kNaN, kNaN, 7, kNaN}},
        {"", "地表面,7", {7, kNaN, kNaN, kNaN, kNaN, kNaN}}, // no start point: the first cell
        {"0 0", "", {kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}},   // an empty list
    };
    for (const SCase& c : cases) {
        SMeshXml m;
        m.strStart = c.pszStart;
        m.strTuples = c.strTuples;
        auto p = Load(m.Text());
        ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM) << c.pszStart << ": " << p->reporter.All();
        EXPECT_TRUE(SameHeights(NorthFirst(p->pDoc->m_grid), c.expected)) << c.pszStart;
    }
}

TEST(DemXml, TypesValuesAndNoData) {
    struct SCase {
        const char* pszTuple;
        double dExpected;
    };
    // No data is recognised by the number and not by its spelling, so -9999, -9999. and -9999.00
    // all give NaN while -9999.5 stays a height. The type for no data overrides even a plausible
    // height such as 15.0. Blanks around a tuple and a carriage return at its end are tolerated.
    const SCase cases[] = {
        {"地表面,12.34", 12.34},     {"表層面,0.5", 0.5},       {"海水面,0.00", 0.0}, // sea level is a height
        {"内水面,-1.25", -1.25},     {"その他,3", 3.0},         {"地表面,-9999", kNaN},
        {"地表面,-9999.", kNaN},     {"海水面,-9999.00", kNaN}, {"内水面,-9999.0", kNaN},
        {"データなし,-9999.", kNaN}, {"データなし,15.0", kNaN}, // no data whatever it says
        {"地表面,-9999.5", -9999.5}, {"地表面,+7.5", 7.5},      {"  地表面,8.25  ", 8.25},
        {"地表面,9.75\r", 9.75},     {"地表面,1e2", 100.0},
    };
    for (const SCase& c : cases) {
        SMeshXml m;
        // High indexes of 0 make a grid of one cell, so At(0, 0) is the whole result of a case.
        m.strHigh = "0 0";
        m.strTuples = c.pszTuple;
        auto p = Load(m.Text());
        ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM) << c.pszTuple << ": " << p->reporter.All();
        EXPECT_TRUE(p->reporter.m_messages.empty()) << c.pszTuple << ": " << p->reporter.All();
        EXPECT_TRUE(SameHeights({p->pDoc->m_grid.At(0, 0)}, {c.dExpected})) << c.pszTuple;
        if (c.dExpected == 0.0) {
            // SameHeights cannot tell -0.0 from 0.0, so the sign of a zero height is checked here.
            EXPECT_FALSE(std::signbit(p->pDoc->m_grid.At(0, 0)));
        }
    }
    // A type of no known name keeps its height and says so once, also one
    // that begins like a known one or holds one.
    SMeshXml m;
    m.strHigh = "3 0";
    // The third name shares its first characters with the type for no data, and the fourth is a
    // known name written twice, so a match by prefix or by substring would wrongly accept them.
    // The message counts cells and not distinct names: three names, but 4 cells.
    m.strTuples = "砂地,4.5\n砂地,5.5\nデータベース,6.5\n地表面地表面,7.5";
    auto p = Load(m.Text());
    ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM);
    EXPECT_TRUE(SameHeights(NorthFirst(p->pDoc->m_grid), {4.5, 5.5, 6.5, 7.5}));
    ASSERT_EQ(p->reporter.m_messages.size(), 1u);
    EXPECT_NE(p->reporter.m_messages[0].find("4 cells have an unknown type (the first: '砂地')"),
              std::string::npos)
        << p->reporter.All();
}

// Every height is the double nearest its text, as strtod (and Python's
// float) make it: the converters compared with this one agree bit for bit.
TEST(DemXml, HeightsAreTheNearestDoubles) {
    // The fixed seed makes the run repeatable. The library's distributions may still differ
    // between platforms, which does no harm because the expected values are parsed from the
    // generated texts and not written down.
    std::mt19937 rng(18);
    std::string strTuples;
    std::vector<std::string> texts;
    for (int i = 0; i < 2000; ++i) {
        char sz[64];
        // Four shapes of number take turns: two decimals, one decimal, 17 significant digits, and
        // an integer with a bare point at its end. The third is the hard one for rounding, and %g
        // turns to exponent form for values below 0.0001.
        switch (i % 4) {
        case 0:
            std::snprintf(sz, sizeof sz, "%.2f", std::uniform_real_distribution<double>(-50, 4000)(rng));
            break;
        case 1:
            std::snprintf(sz, sizeof sz, "%.1f", std::uniform_real_distribution<double>(-5, 50)(rng));
            break;
        case 2:
            std::snprintf(sz, sizeof sz, "%.17g", std::uniform_real_distribution<double>(0, 1)(rng));
            break;
        default:
            std::snprintf(sz, sizeof sz, "%d.", static_cast<int>(rng() % 4000));
            break;
        }
        texts.emplace_back(sz);
        // Every tuple ends in a newline, the last included. That final newline must not count as
        // another tuple, since the list would then be longer than the 2000 cells and the mesh
        // would be refused.
        strTuples += std::string("地表面,") + sz + "\n";
    }
    SMeshXml m;
    // One row of 2000 columns, so tuple i is simply cell (i, 0).
    m.strHigh = "1999 0";
    m.strTuples = strTuples;
    auto p = Load(m.Text());
    ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM) << p->reporter.All();
    for (int i = 0; i < 2000; ++i)
        ASSERT_EQ(p->pDoc->m_grid.At(i, 0), std::strtod(texts[static_cast<size_t>(i)].c_str(), nullptr))
            << texts[i];
}

TEST(DemXml, Datums) {
    struct SCase {
        const char* pszSrs;
        int nEpsg;
        bool bWarning;
    };
    // An unknown or empty reference system does not stop the load: the code becomes 0 and one
    // warning is given. Case does not matter, and both the short EPSG form and the URN form are
    // understood.
    const SCase cases[] = {
        {"fguuid:jgd2000.bl", 4612, false},
        {"fguuid:jgd2011.bl", 6668, false},
        {"FGUUID:JGD2011.BL", 6668, false},
        {"EPSG:6668", 6668, false},
        {"urn:ogc:def:crs:EPSG::4612", 4612, false},
        {"fguuid:jgd2099.bl", 0, true},
        {"", 0, true},
    };
    for (const SCase& c : cases) {
        SMeshXml m;
        m.strSrsName = c.pszSrs;
        auto p = Load(m.Text());
        ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM) << c.pszSrs << ": " << p->reporter.All();
        EXPECT_EQ(p->pDoc->m_dem.datum.nEpsg, c.nEpsg) << c.pszSrs;
        // The name is kept exactly as written, even where the datum was recognised from another
        // spelling or not at all.
        EXPECT_EQ(p->pDoc->m_dem.strSrsName, c.pszSrs);
        EXPECT_EQ(p->reporter.m_messages.size(), c.bWarning ? 1u : 0u)
            << c.pszSrs << ": " << p->reporter.All();
        if (c.bWarning) {
            EXPECT_NE(p->reporter.All().find("unknown datum"), std::string::npos);
        }
    }
}

// What a file can get wrong: it is refused with one message saying what,
// and leaves no grid behind.
TEST(DemXml, BrokenFilesAreRefusedWithAReason) {
    struct SCase {
        const char* pszName;
        SMeshXml mesh;
        const char* pszMessage;
    };
    // Each case starts from a fresh well-formed mesh and makes its own change, so the refusal can
    // be put down to that change. The mesh is returned by value and the cases share nothing.
    auto with = [](auto change) {
        SMeshXml m;
        change(m);
        return m;
    };
    // The default grid has 6 cells, so one tuple added to the default list is the seventh. From
    // start point "1 1" (index 1 * 3 + 1 = 4) only two cells remain, so three tuples are already
    // too many. Tuples are numbered from 1 in the messages.
    const std::vector<SCase> cases = {
        {"longer list than grid", with([](SMeshXml& m) { m.strTuples += "\n地表面,7"; }),
         "longer than the grid's 6 cells"},
        {"longer from start point", with([](SMeshXml& m) {
             // The start point alone would also make the default six tuples too long; the shorter
             // list shows that the limit is the room left after the start point and not the size
             // of the grid.
             m.strStart = "1 1";
             m.strTuples = "地表面,1\n地表面,2\n地表面,3";
         }),
         "longer than the grid"},
        {"no comma", with([](SMeshXml& m) { m.strTuples = "地表面 1.0"; }), "tuple 1 has no comma"},
        {"no height", with([](SMeshXml& m) { m.strTuples = "地表面,1\n地表面,"; }), "tuple 2 has no height"},
        {"word as height", with([](SMeshXml& m) { m.strTuples = "地表面,abc"; }), "tuple 1 has no height"},
        {"two points", with([](SMeshXml& m) { m.strTuples = "地表面,1.2.3"; }), "has no height"},
        {"nan", with([](SMeshXml& m) { m.strTuples = "地表面,nan"; }), "has no height"},
        {"infinity", with([](SMeshXml& m) { m.strTuples = "地表面,1e999"; }), "has no height"},
        {"three fields", with([](SMeshXml& m) { m.strTuples = "地表面,1.0 2.0"; }),
         "more than a type and a height"},
        {"entity in list", with([](SMeshXml& m) { m.strTuples = "地表面,1.0\n&#x5730;表面,2.0"; }),
         "the tuple list holds markup: tuple 2"},
        {"comment in list", with([](SMeshXml& m) { m.strTuples = "地表面,1.0\n<!-- x -->\n地表面,2.0"; }),
         "the tuple list holds markup"},
        {"element in list", with([](SMeshXml& m) { m.strTuples = "地表面,1.0\n<a/>地表面,2.0"; }),
         "holds markup"},
        {"columns first order", with([](SMeshXml& m) { m.strOrder = "+y-x"; }), "sequence rule"},
        {"rows from the south", with([](SMeshXml& m) { m.strOrder = "+x+y"; }), "sequence rule"},
        {"other rule", with([](SMeshXml& m) { m.strRule = "Spiral"; }), "sequence rule"},
        {"start point outside", with([](SMeshXml& m) { m.strStart = "3 0"; }),
         "start point 3 0 lies outside the grid"},
        {"start point negative", with([](SMeshXml& m) { m.strStart = "0 -1"; }), "lies outside the grid"},
        {"start point words", with([](SMeshXml& m) { m.strStart = "a b"; }),
         "start point is not two integers"},
        {"corners swapped", with([](SMeshXml& m) { std::swap(m.strLower, m.strUpper); }),
         "not a piece of the earth"},
        {"longitude first", with([](SMeshXml& m) {
             // Read as latitude first, 142.5 lies beyond the pole, which is how swapped axes are
             // noticed.
             m.strLower = "142.5 42.25";
             m.strUpper = "142.515 42.2625";
         }),
         "not a piece of the earth"},
        {"one number", with([](SMeshXml& m) { m.strLower = "42.25"; }), "corners are not two numbers"},
        {"high below low", with([](SMeshXml& m) { m.strHigh = "-1 1"; }), "holds no cells"},
        {"huge grid", with([](SMeshXml& m) { m.strHigh = "99999 99999"; }), "larger than any DEM mesh"},
        {"huge row", with([](SMeshXml& m) { m.strHigh = "999999999 0"; }), "larger than any DEM mesh"},
        {"grid words", with([](SMeshXml& m) { m.strHigh = "two one"; }), "grid envelope is not two integers"},
        {"document type",
         with([](SMeshXml& m) { m.strBeforeDem = "<!DOCTYPE Dataset [<!ENTITY a \"b\">]>\n"; }),
         "declares a document type"},
        {"two tuple lists",
         with([](SMeshXml& m) { m.strInCoverage = "<gml:tupleList>地表面,1</gml:tupleList>\n"; }),
         "more than one tuple list"},
        {"not well-formed", with([](SMeshXml& m) { m.strMesh = "<b>"; }), "not well-formed XML"},
    };
    for (const SCase& c : cases) {
        auto p = Load(c.mesh.Text());
        EXPECT_EQ(p->pDoc->m_nFileType, FT_UNKNOWN) << c.pszName;
        ASSERT_EQ(p->reporter.m_messages.size(), 1u) << c.pszName << ": " << p->reporter.All();
        const std::string& str = p->reporter.m_messages[0];
        // Searching backwards from position 0 can only match at the very beginning, so this tests
        // that the message starts with the prefix.
        EXPECT_EQ(str.rfind("DEM: ", 0), 0u) << c.pszName << ": " << str;
        EXPECT_NE(str.find(c.pszMessage), std::string::npos) << c.pszName << ": " << str;
        // A refused file must not leave a half-filled document: both the grid and the extent have
        // to be in their empty state.
        EXPECT_TRUE(p->pDoc->m_grid.IsEmpty()) << c.pszName;
        EXPECT_EQ(p->pDoc->m_nExtentX, 0) << c.pszName;
    }
    // A mesh without its envelope.
    std::string strNoEnvelope = SMeshXml().Text();
    // The index is assigned in the condition before it is used. Opening and closing tags both
    // contain the name, so both are renamed and the XML stays well-formed; the loop ends because
    // the replacement does not contain the searched text, whose length is the 12.
    for (size_t i; (i = strNoEnvelope.find("gml:Envelope")) != std::string::npos;)
        strNoEnvelope.replace(i, 12, "gml:Other");
    auto pNoEnvelope = Load(strNoEnvelope);
    EXPECT_EQ(pNoEnvelope->pDoc->m_nFileType, FT_UNKNOWN);
    EXPECT_NE(pNoEnvelope->reporter.All().find("no gml:Envelope"), std::string::npos)
        << pNoEnvelope->reporter.All();
    // Well-formed XML that holds no grid, and a file that is no XML at all.
    for (const char* pszText :
         {"<?xml version=\"1.0\"?><a><b>text</b></a>", "<html>", "\xEF\xBB\xBF  <a/>"}) {
        auto p = Load(pszText);
        EXPECT_EQ(p->pDoc->m_nFileType, FT_UNKNOWN) << pszText;
        ASSERT_EQ(p->reporter.m_messages.size(), 1u) << pszText;
        EXPECT_EQ(p->reporter.m_messages[0].rfind("DEM: ", 0), 0u) << p->reporter.m_messages[0];
    }
}

TEST(DemXml, FoundByContentWhateverItIsCalled) {
    SMeshXml m;
    const std::string strText = m.Text();
    // The same text without and with a UTF-8 byte order mark in front.
    for (const std::string& str : {strText, "\xEF\xBB\xBF" + strText}) {
        auto p = Load(str);
        EXPECT_EQ(p->pDoc->m_nFileType, FT_DEM) << p->reporter.All();
    }
    // Any prefix of a good file loads or is refused, never read past its end.
    for (size_t n = 1; n < strText.size(); n += 7) {
        // Steps of 7 bytes keep the number of loads down and still cut the text inside tags,
        // numbers and multi-byte characters.
        const std::string strPrefix = strText.substr(0, n);
        // The copy sits in a heap block of exactly n bytes, without the terminating zero a
        // std::string would add, so a memory checker can notice a read of even one byte past the
        // end.
        std::unique_ptr<char[]> pExact(new char[n]);
        std::copy(strPrefix.begin(), strPrefix.end(), pExact.get());
        CTeskDoc doc;
        CListReporter reporter;
        CMemorySource src(pExact.get(), n);
        doc.Serialize(src, reporter);
        // Each prefix tried has to be refused with exactly one message, wherever the cut falls.
        EXPECT_EQ(doc.m_nFileType, FT_UNKNOWN) << n;
        EXPECT_EQ(reporter.m_messages.size(), 1u) << n;
    }
}

// ---------------------------------------------------------------------------
// ZIP archives

namespace {

// Tertiary-mesh-like cells: 4 x 3 cells of 0.2" per mesh.
constexpr double kCell = 0.2 / 3600.0;

SMeshXml Tile(int nCol, int nRow, double dBase, int nW = 4, int nH = 3, double dCell = kCell) {
    // Tiles are placed by whole tiles of nW x nH cells from 42 N, 142 E, so neighbours touch
    // without gap or overlap. A height is dBase + x + 10 * y with y counted from the north: in the
    // default size a tile spans dBase to dBase + 23, and bases 100 apart never collide.
    SMeshXml m = MeshAt(42.0 + nRow * nH * kCell, 142.0 + nCol * nW * kCell, nW, nH, dCell, dCell,
                        [&](int x, int y) { return dBase + x + 10 * y; });
    // The name puts the row before the column, the reverse of the parameters: Tile(0, 1, ...) is
    // "mesh10".
    m.strMesh = "mesh" + std::to_string(nRow) + std::to_string(nCol);
    return m;
}

} // namespace

TEST(DemZip, MeshesMergeOnTheirLatticeWithGapsAsNoData) {
    // Three of the four meshes of a 2 x 2 block: the north-east one missing.
    // Entries are stored out of name order; the merge does not care.
    const std::string strZip = MakeZip({{"b-10.xml", Tile(0, 1, 100).Text()},
                                        {"a-00.xml", Tile(0, 0, 0).Text()},
                                        {"c-01.xml", Tile(1, 0, 200).Text()},
                                        {"readme.txt", "not a mesh"},
                                        {"folder/", ""}});
    auto p = Load(strZip);
    const CTeskDoc& doc = *p->pDoc;
    ASSERT_EQ(doc.m_nFileType, FT_DEM) << p->reporter.All();
    EXPECT_EQ(doc.m_grid.Width(), 8);
    EXPECT_EQ(doc.m_grid.Height(), 6);
    EXPECT_EQ(doc.m_nExtentX, 8);
    EXPECT_EQ(doc.m_nExtentY, 6);
    EXPECT_NEAR(doc.m_bounds.dSouth, 42.0, 1e-9);
    EXPECT_NEAR(doc.m_bounds.dWest, 142.0, 1e-9);
    EXPECT_NEAR(doc.m_bounds.dNorth, 42.0 + 6 * kCell, 1e-9);
    EXPECT_NEAR(doc.m_bounds.dEast, 142.0 + 8 * kCell, 1e-9);
    // Meshes are listed in the order of their entry names (a-00, b-10, c-01), which is neither the
    // order in the archive nor that of the mesh names.
    EXPECT_EQ(doc.m_dem.meshes, (std::vector<std::string>{"mesh00", "mesh10", "mesh01"}));
    // South-west mesh at the bottom left, north-west above it, south-east to
    // its right; the north-east quarter is no data.
    for (int y = 0; y < 6; ++y) {
        for (int x = 0; x < 8; ++x) {
            const double z = doc.m_grid.At(x, y);
            // The merged grid counts y from the south, the tile formula from the north, hence 2 -
            // y % 3. For example, At(1, 5) is the north row of the north-west tile, 100 + 1 + 0 =
            // 101, and At(5, 0) the south row of the south-east one, 200 + 1 + 20 = 221.
            const int mx = x % 4, my = 2 - y % 3; // within a mesh, y from its north
            if (x >= 4 && y >= 3)
                EXPECT_TRUE(std::isnan(z)) << x << "," << y;
            else
                EXPECT_EQ(z, (x >= 4 ? 200 : y >= 3 ? 100 : 0) + mx + 10 * my) << x << "," << y;
        }
    }
    // Only readme.txt is counted; the folder entry is passed over in silence, and the missing
    // fourth mesh brings no message either.
    ASSERT_EQ(p->reporter.m_messages.size(), 1u) << p->reporter.All();
    EXPECT_NE(p->reporter.m_messages[0].find("1 files in the ZIP archive are not DEM meshes"),
              std::string::npos);
}

TEST(DemZip, SameResultOnAnyNumberOfThreads) {
    // Thirty tiles in 5 rows and 6 columns give a grid of 6 * 4 = 24 by 5 * 3 = 15 cells. The
    // bases differ by at least 100, so a tile copied to the wrong place shows up in the heights.
    std::vector<std::pair<std::string, std::string>> entries;
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 6; ++c)
            entries.emplace_back("m" + std::to_string(r) + std::to_string(c) + ".xml",
                                 Tile(c, r, r * 1000 + c * 100).Text());
    const std::string strZip = MakeZip(entries);
    std::vector<double> first;
    // One thread is the reference. Seven does not divide the 30 meshes evenly, and 64 is more
    // threads than there are meshes.
    for (int nThreads : {1, 2, 7, 64}) {
        SDemLimits limits;
        limits.nThreads = nThreads;
        auto p = Load(strZip, &limits);
        ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM) << nThreads << ": " << p->reporter.All();
        EXPECT_EQ(p->pDoc->m_grid.Width(), 24);
        EXPECT_EQ(p->pDoc->m_grid.Height(), 15);
        const std::vector<double> v = NorthFirst(p->pDoc->m_grid);
        if (first.empty()) first = v;
        EXPECT_TRUE(SameHeights(v, first)) << nThreads;
    }
}

TEST(DemZip, OverlapsTheLaterNameWins) {
    SMeshXml a = Tile(0, 0, 0), b = Tile(0, 0, 500);
    b.strStart = "1 0"; // b leaves its first cell to a
    // The first tuple goes together with the first cell. Left in, twelve tuples from index 1 would
    // overrun the grid's 12 cells and the mesh would be refused instead of overlapping.
    b.strTuples = b.strTuples.substr(b.strTuples.find('\n') + 1);
    // The later name is stored first, so a merge in archive order would let the wrong mesh win.
    auto p = Load(MakeZip({{"2.xml", b.Text()}, {"1.xml", a.Text()}}));
    ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM) << p->reporter.All();
    // With three rows, y = 2 is the north row, so this is the north-west cell, the one b does not
    // cover. The other 12 - 1 = 11 cells are covered twice, which is the count in the message.
    EXPECT_EQ(p->pDoc->m_grid.At(0, 2), 0.0);   // only a has it
    EXPECT_EQ(p->pDoc->m_grid.At(1, 2), 501.0); // both: b, later in name order
    EXPECT_NE(p->reporter.All().find("meshes overlap in 11 cells"), std::string::npos) << p->reporter.All();
}

// The one pass (heads first, each mesh copied to its place from its thread)
// against reading every mesh whole and then merging: the same grid,
// description, warnings or message, for archives it takes and for those it
// leaves to the two steps.
TEST(DemZip, OnePassGivesWhatTheTwoStepsGive) {
    SMeshXml shortList = Tile(1, 1, 300);
    shortList.strStart = "2 1"; // the first six cells are no data
    // Index 1 * 4 + 2 = 6 leaves room for six of the twelve tuples, so the text is cut to half.
    // The heights 300 to 323 all have three digits, so half the text is half the tuples.
    shortList.strTuples = shortList.strTuples.substr(0, shortList.strTuples.size() / 2);
    // Both meshes carry the same unknown datum, so they can still merge, and each has one tuple of
    // an unknown type. Only the second has another product name, which makes the two files
    // disagree on that.
    auto odd = [](int nCol) {
        SMeshXml m = Tile(nCol, 0, 50);
        m.strSrsName = "local";
        m.strType = nCol ? "other product" : m.strType;
        m.strTuples.replace(0, m.strTuples.find(','), "謎");
        return m;
    };
    SMeshXml longHead = Tile(1, 0, 10), veryLongHead = Tile(1, 0, 20);
    // Blanks ahead of the heights push the tuple list far into the text without changing the mesh.
    // The longer variant further down does the same with ten times as many.
    longHead.strInCoverage = std::string(30000, ' ');
    SMeshXml nameFirst = Tile(1, 0, 30);
    // The text a search for the list would look for appears here in a comment, long before the
    // real tag.
    nameFirst.strBeforeDem = "<!-- the tupleList> comes later -->\n";
    veryLongHead.strInCoverage = std::string(300000, ' ');
    SMeshXml overlapping = Tile(0, 0, 500);
    overlapping.strStart = "1 0";
    overlapping.strTuples = overlapping.strTuples.substr(overlapping.strTuples.find('\n') + 1);
    SMeshXml broken = Tile(1, 0, 0);
    broken.strTuples = "地表面,x";
    const std::string strMesh = Tile(0, 0, 0).Text();
    // Good archives, refused ones and ones that bring warnings stand side by side, since all that
    // counts is that both ways agree. The case with bands of rows uses tiles 70 rows high set
    // diagonally, which leaves two opposite quarters of the 8 x 140 grid without data.
    const std::pair<const char*, std::string> cases[] = {
        {"gap and other files", MakeZip({{"b.xml", Tile(0, 1, 100).Text()},
                                         {"a.xml", strMesh},
                                         {"c.xml", Tile(1, 0, 200).Text()},
                                         {"readme.txt", "not a mesh"},
                                         {"folder/", ""}})},
        {"start point and short list", MakeZip({{"a.xml", strMesh}, {"b.xml", shortList.Text()}})},
        {"gaps across bands of rows",
         MakeZip({{"a.xml", Tile(0, 0, 0, 4, 70).Text()}, {"b.xml", Tile(1, 1, 7, 4, 70).Text()}})},
        {"unknown types, datum and products", MakeZip({{"a.xml", odd(0).Text()}, {"b.xml", odd(1).Text()}})},
        {"long head", MakeZip({{"a.xml", strMesh}, {"b.xml", longHead.Text()}})},
        {"the list's name before its tag", MakeZip({{"a.xml", strMesh}, {"b.xml", nameFirst.Text()}})},
        {"very long head", MakeZip({{"a.xml", strMesh}, {"b.xml", veryLongHead.Text()}})},
        {"overlap", MakeZip({{"a.xml", strMesh}, {"b.xml", overlapping.Text()}})},
        {"an XML that is no mesh", MakeZip({{"a.xml", strMesh}, {"b.xml", "<a/>"}})},
        {"stored", MakeZip({{"a.xml", strMesh}, {"b.xml", Tile(1, 0, 0).Text()}}, true)},
        {"broken mesh", MakeZip({{"a.xml", strMesh}, {"b.xml", broken.Text()}})},
        {"mixed resolutions", MakeZip({{"a.xml", strMesh},
                                       {"b.xml", MeshAt(42.0, 142.0 + 4 * kCell, 2, 2, 2 * kCell, 2 * kCell,
                                                        [](int, int) { return 1.0; })
                                                     .Text()}})},
    };
    for (const auto& [pszName, strZip] : cases) {
        for (int nThreads : {1, 3, 64}) {
            SDemLimits limits;
            limits.nThreads = nThreads;
            ElevationGrid grid1, grid2;
            GeoBounds bounds1, bounds2;
            SDemInfo info1, info2;
            std::vector<std::string> warnings1, warnings2;
            // The grid, bounds, description and warnings of each way go to objects of their own,
            // created anew for each thread count, so nothing carries over from one run to the
            // next.
            const SDemResult r1 =
                OpenDemZip(strZip.data(), strZip.size(), limits, grid1, bounds1, info1, warnings1);
            std::vector<SDemMesh> meshes;
            SDemResult r2 = ReadDemZip(strZip.data(), strZip.size(), limits, meshes, warnings2);
            // Merging only makes sense after a successful read, so a failed read keeps its own
            // message in r2. Both steps add to the same list of warnings, whose order is compared
            // as well.
            if (r2.bOk) r2 = MergeDemMeshes(meshes, limits, grid2, bounds2, info2, warnings2);
            const std::string strCase = std::string(pszName) + " on " + std::to_string(nThreads);
            EXPECT_EQ(r1.bOk, r2.bOk) << strCase;
            EXPECT_EQ(r1.strError, r2.strError) << strCase;
            EXPECT_EQ(warnings1, warnings2) << strCase;
            // After a refusal only the outcome, the message and the warnings are compared; the
            // outputs are left out.
            if (!r2.bOk) continue;
            EXPECT_EQ(grid1.Width(), grid2.Width()) << strCase;
            // The height of the grid needs no check of its own: equal widths and equal numbers of
            // cells imply it. Heights and, below, bounds are compared exactly, with no tolerance
            // between the two ways.
            EXPECT_TRUE(SameHeights(NorthFirst(grid1), NorthFirst(grid2))) << strCase;
            EXPECT_EQ(std::vector<double>({bounds1.dSouth, bounds1.dWest, bounds1.dNorth, bounds1.dEast}),
                      std::vector<double>({bounds2.dSouth, bounds2.dWest, bounds2.dNorth, bounds2.dEast}))
                << strCase;
            EXPECT_EQ(info1.strSrsName, info2.strSrsName) << strCase;
            EXPECT_EQ(info1.datum.nEpsg, info2.datum.nEpsg) << strCase;
            EXPECT_EQ(info1.strType, info2.strType) << strCase;
            EXPECT_EQ(info1.meshes, info2.meshes) << strCase;
            EXPECT_EQ(info1.dCellLon, info2.dCellLon) << strCase;
            EXPECT_EQ(info1.dCellLat, info2.dCellLat) << strCase;
        }
    }
}

TEST(DemZip, RefusedArchives) {
    SMeshXml jgd2000 = Tile(1, 0, 0);
    jgd2000.strSrsName = "fguuid:jgd2000.bl";
    // Cells of twice the size, placed directly east of the first tile, so the resolution is the
    // only thing that does not fit.
    SMeshXml coarse =
        MeshAt(42.0, 142.0 + 4 * kCell, 2, 2, 2 * kCell, 2 * kCell, [](int, int) { return 1.0; });
    // The same cell size, but 4.5 cells east of the first tile's west edge, so every cell lies
    // half a cell off the lattice.
    SMeshXml off = MeshAt(42.0, 142.0 + 4.5 * kCell, 4, 3, kCell, kCell, [](int, int) { return 1.0; });
    SMeshXml broken = Tile(1, 0, 0);
    broken.strTuples = "地表面,x";
    const std::string strMesh = Tile(0, 0, 0).Text();
    struct SCase {
        const char* pszName;
        std::string strZip;
        const char* pszMessage;
    };
    std::string strDamaged = MakeZip({{"a.xml", strMesh}});
    // XOR with a non-zero value is certain to change the byte. Which error the damage causes
    // depends on where decoding fails, so the case only expects the message to name the file.
    strDamaged[strDamaged.size() / 3] ^= 0x55; // inside the deflated data
    // Where two meshes disagree, the message names both. Cutting at 200 bytes loses the directory
    // a ZIP file keeps at its end, and the last case has only the opening signature of an archive.
    const SCase cases[] = {
        {"mixed resolutions", MakeZip({{"a.xml", strMesh}, {"b.xml", coarse.Text()}}),
         "a.xml has cells of 0.2\" x 0.2\", b.xml of 0.4\" x 0.4\""},
        {"mixed datums", MakeZip({{"a.xml", strMesh}, {"b.xml", jgd2000.Text()}}), "different datums"},
        {"off the lattice", MakeZip({{"a.xml", strMesh}, {"b.xml", off.Text()}}),
         "b.xml does not lie on the grid of a.xml"},
        {"nested by name", MakeZip({{"a.xml", strMesh}, {"inner.zip", MakeZip({{"b.xml", strMesh}})}}),
         "holds another archive, inner.zip"},
        {"nested by content", MakeZip({{"a.xml", strMesh}, {"b.xml", MakeZip({{"c.xml", strMesh}})}}),
         "b.xml: is itself a ZIP archive"},
        {"broken mesh", MakeZip({{"a.xml", strMesh}, {"b.xml", broken.Text()}}),
         "b.xml: tuple 1 has no height"},
        {"no XML", MakeZip({{"a.txt", "x"}}), "holds no XML file"},
        {"no DEM", MakeZip({{"a.xml", "<a/>"}}), "holds no DEM mesh"},
        {"damaged", strDamaged, "a.xml: "},
        {"cut short", MakeZip({{"a.xml", strMesh}}).substr(0, 200), "cannot be read"},
        {"not a ZIP after all", "PK\x03\x04 and nothing else", "cannot be read"},
    };
    for (const SCase& c : cases) {
        // An archive without any bytes would say nothing about the damage or conflict its case is
        // meant to show.
        ASSERT_FALSE(c.strZip.empty()) << c.pszName;
        auto p = Load(c.strZip);
        EXPECT_EQ(p->pDoc->m_nFileType, FT_UNKNOWN) << c.pszName;
        ASSERT_EQ(p->reporter.m_messages.size(), 1u) << c.pszName << ": " << p->reporter.All();
        EXPECT_NE(p->reporter.m_messages[0].find(c.pszMessage), std::string::npos)
            << c.pszName << ": " << p->reporter.m_messages[0];
        EXPECT_TRUE(p->pDoc->m_grid.IsEmpty()) << c.pszName;
    }
}

// The limits, made small here so that the files that pass them stay small;
// the same checks guard the real sizes.
TEST(DemZip, LimitsAgainstHostileArchives) {
    const std::string strMesh = Tile(0, 0, 0).Text();
    // A mesh padded with blanks inflates at a ratio no DEM reaches.
    SMeshXml padded = Tile(0, 0, 0);
    // Long runs of blanks deflate to almost nothing, which drives up the ratio of inflated to
    // packed size.
    padded.strInCoverage = std::string(400000, ' ');
    struct SCase {
        const char* pszName;
        std::string strZip;
        SDemLimits limits;
        const char* pszMessage;
    };
    // Starts from the default limits and tightens just one, so no other limit can be the cause of
    // the refusal.
    auto limits = [](auto change) {
        SDemLimits l;
        change(l);
        return l;
    };
    // The two byte limits use stored entries, where packed and inflated sizes are equal and the
    // ratio plays no part. The total allows the first mesh plus 10 bytes, so the second exceeds
    // it. Tiles at columns 0 and 3 and rows 0 and 2 span 16 x 9 = 144 cells, over the 100 allowed
    // although only 24 hold heights: the span counts, not the data. A mesh of 4 x 3 = 12 cells
    // just exceeds 11.
    const std::vector<SCase> cases = {
        {"too many entries", MakeZip({{"a.xml", strMesh}, {"b.xml", strMesh}, {"c.xml", strMesh}}),
         limits([](SDemLimits& l) { l.nMaxEntries = 2; }), "has 3 entries"},
        {"entry too large", MakeZip({{"a.xml", strMesh}}, true),
         limits([](SDemLimits& l) { l.nMaxEntryBytes = 1000; }), "larger than any DEM mesh"},
        {"total too large", MakeZip({{"a.xml", strMesh}, {"b.xml", Tile(1, 0, 0).Text()}}, true),
         limits([&](SDemLimits& l) { l.nMaxTotalBytes = strMesh.size() + 10; }), "inflates to more than"},
        {"ratio", MakeZip({{"a.xml", padded.Text()}}), limits([](SDemLimits& l) { l.dMaxRatio = 50; }),
         "far more than any DEM does"},
        {"merged grid too large", MakeZip({{"a.xml", strMesh}, {"b.xml", Tile(3, 2, 0).Text()}}),
         limits([](SDemLimits& l) { l.nMaxGridCells = 100; }),
         "span 16 x 9 cells, more than one document holds"},
        {"mesh too large", MakeZip({{"a.xml", strMesh}}), limits([](SDemLimits& l) { l.nMaxMeshCells = 11; }),
         "a.xml: the grid of 4 x 3 cells is larger than any DEM mesh"},
    };
    for (const SCase& c : cases) {
        auto p = Load(c.strZip, &c.limits);
        EXPECT_EQ(p->pDoc->m_nFileType, FT_UNKNOWN) << c.pszName;
        ASSERT_EQ(p->reporter.m_messages.size(), 1u) << c.pszName << ": " << p->reporter.All();
        EXPECT_NE(p->reporter.m_messages[0].find(c.pszMessage), std::string::npos)
            << c.pszName << ": " << p->reporter.m_messages[0];
    }
    // The same archives load under the real limits.
    auto p = Load(MakeZip({{"a.xml", padded.Text()}}));
    // Shows that the padded mesh was refused above because of the lowered ratio and not because of
    // the padding itself.
    EXPECT_EQ(p->pDoc->m_nFileType, FT_DEM) << p->reporter.All();
}

// ---------------------------------------------------------------------------
// The samples

TEST(DemSamples, Dem10bEdgeMesh) {
    const std::string strZip = SamplePath("hokkaido-634224-dem10b.zip");
    CTeskDoc doc;
    CListReporter reporter;
    ASSERT_TRUE(doc.OnOpenDocument(strZip, reporter));
    ASSERT_EQ(doc.m_nFileType, FT_DEM) << reporter.All();
    EXPECT_TRUE(reporter.m_messages.empty()) << reporter.All();
    EXPECT_EQ(doc.m_grid.Width(), 1125);
    EXPECT_EQ(doc.m_grid.Height(), 750);
    // The mesh covers 1/12 degree of latitude and 1/8 degree of longitude; over 750 rows and 1125
    // columns both come to cells of 0.4 seconds.
    EXPECT_NEAR(doc.m_bounds.dSouth, 42 + 2 / 12.0, 1e-8);
    EXPECT_NEAR(doc.m_bounds.dWest, 142.5, 1e-8);
    EXPECT_NEAR(doc.m_bounds.dNorth, 42.25, 1e-8);
    EXPECT_NEAR(doc.m_bounds.dEast, 142.625, 1e-8);
    EXPECT_EQ(doc.m_dem.datum.nEpsg, 6668);
    EXPECT_EQ(doc.m_dem.meshes, std::vector<std::string>{"634224"});

    // Unpacked, the one XML reads the same as the archive.
    std::string strName;
    const std::string strXml = UnpackOnly(strZip, &strName);
    EXPECT_EQ(strName, "FG-GML-6342-24-DEM10B-20161001.xml");
    auto p = Load(strXml);
    ASSERT_EQ(p->pDoc->m_nFileType, FT_DEM) << p->reporter.All();
    EXPECT_TRUE(SameHeights(NorthFirst(p->pDoc->m_grid), NorthFirst(doc.m_grid)));

    // An edge mesh: the list starts at its start point, on the north row,
    // and stops short of the last cell; the cells outside it are no data.
    const size_t nStart = strXml.find("<gml:startPoint>");
    ASSERT_NE(nStart, std::string::npos);
    int sx = -1, sy = -1;
    // The start point is read from the raw text with sscanf, so the expectation does not depend on
    // the reader being tested.
    ASSERT_EQ(std::sscanf(strXml.c_str() + nStart, "<gml:startPoint>%d %d", &sx, &sy), 2);
    // A start point in the first column would leave the loop below with nothing to check, and one
    // on a later row would make sx alone the wrong index into the list.
    EXPECT_GT(sx, 0);
    EXPECT_EQ(sy, 0);
    const std::vector<double> v = NorthFirst(doc.m_grid);
    for (int i = 0; i < sx; ++i)
        EXPECT_TRUE(std::isnan(v[static_cast<size_t>(i)])) << i;
    EXPECT_FALSE(std::isnan(v[static_cast<size_t>(sx)]));
    const size_t nList = strXml.find("<gml:tupleList>");
    double dFirst = 0;
    // The first comma after the opening tag separates the first tuple's type from its height, so
    // the number behind it is the height that belongs in the start cell.
    ASSERT_EQ(std::sscanf(strXml.c_str() + strXml.find(',', nList) + 1, "%lf", &dFirst), 1);
    EXPECT_EQ(v[static_cast<size_t>(sx)], dFirst);
    // The last entry is the south-east cell, the end of the file's order, so the list stopped
    // before it.
    EXPECT_TRUE(std::isnan(v.back()));
    EXPECT_TRUE(std::isnan(doc.m_grid.At(0, 0))); // sea in the south-west
}

TEST(DemSamples, Dem5aArchiveWithAGap) {
    CTeskDoc doc;
    CListReporter reporter;
    ASSERT_TRUE(doc.OnOpenDocument(SamplePath("hokkaido-634233-dem5a.zip"), reporter));
    ASSERT_EQ(doc.m_nFileType, FT_DEM) << reporter.All();
    EXPECT_TRUE(reporter.m_messages.empty()) << reporter.All();
    // Tertiary meshes 35 to 37 and 45 to 47 of secondary mesh 634233, 35 left out.
    EXPECT_EQ(doc.m_grid.Width(), 3 * 225);
    // The grid is three meshes of 225 columns wide and two of 150 rows high; the missing mesh does
    // not shrink it, because its neighbours still span its place.
    EXPECT_EQ(doc.m_grid.Height(), 2 * 150);
    EXPECT_EQ(doc.m_dem.meshes,
              (std::vector<std::string>{"63423336", "63423337", "63423345", "63423346", "63423347"}));
    // The corner is that of the missing mesh 35: its first digit counts rows of 1/120 degree from
    // the south, the second columns of 1/80 degree from the west, both added to the corner of the
    // secondary mesh. The bounds therefore come from the union of the meshes and not from any
    // single one.
    EXPECT_NEAR(doc.m_bounds.dSouth, 42 + 3 / 12.0 + 3 / 120.0, 1e-8);
    EXPECT_NEAR(doc.m_bounds.dWest, 142 + 3 / 8.0 + 5 / 80.0, 1e-8);
    EXPECT_NEAR(doc.m_dem.dCellLon * 3600, 0.2, 1e-9);
    EXPECT_NEAR(doc.m_dem.dCellLat * 3600, 0.2, 1e-6);
    // The gap (south-west mesh) is no data throughout; the north-east mesh
    // is all land.
    for (int y = 0; y < 150; ++y)
        for (int x = 0; x < 225; ++x)
            ASSERT_TRUE(std::isnan(doc.m_grid.At(x, y))) << x << "," << y;
    // Rows 150 to 299 and columns 450 to 674 are mesh 47. ASSERT stops at the first bad cell,
    // where EXPECT could report all 33750 of them.
    for (int y = 150; y < 300; ++y)
        for (int x = 450; x < 675; ++x)
            ASSERT_FALSE(std::isnan(doc.m_grid.At(x, y))) << x << "," << y;
}
