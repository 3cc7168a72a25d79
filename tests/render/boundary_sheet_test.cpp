// Boundary sheets: the walk over 74-byte records and their drawing, checked
// on the trace backend.
#include "BoundarySheet.h"
#include "Fields.h"
#include "RasterSurface.h"
#include "Renderers.h"
#include "TeskDoc.h"
#include "TraceSurface.h"
#include "VectorDraw.h"
#include "VectorSheetTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Fixtures: fixed-width 74-byte lines

using namespace BoundaryFixtures;

using VectorSheetTest::Hex;

// Expected trace lines: one "line" per LineTo of a polyline.
std::string Lines(const std::vector<POINT>& dev, const char* pszColor) {
    return VectorSheetTest::LineTraces(dev, pszColor);
}

// The bytes are compared as hex, so a wrongly chosen or shortened name shows up byte for byte
// whatever its character encoding. The colour is fixed because names are expected in this one
// colour; x and y are device coordinates, with y already moved down by the text height.
std::string Text(int x, int y, int h, const std::string& bytes) {
    return "text " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(h) + " #0000FF " +
           Hex(bytes) + "\n";
}

const char* const RED = "#FF0000";

// ---------------------------------------------------------------------------
// Painting on the trace backend

struct SPaint {
    // As constructed, layers 0 to 5 are on and the name layer 6 is off. Tests of names must
    // therefore set flag 6 themselves.
    ViewSettings settings;
    // With a scale of 1 and y1 = 1000 a map point (x, y) lands on (x, 1000 - y).
    ShownExtent extent{0, 0, 80000, 1000};
    MapViewport viewport{1.0, 0, 0, 0, 0};
    bool bPrinting = false;
};

using VectorSheetTest::SResult;

// Without a second argument this paints with the default settings, extent and viewport. The result
// holds the trace, the number of pen selections and the font face, so one paint can be checked for
// all three.
SResult Paint(const std::string& bytes, const SPaint& p = {}) {
    return VectorSheetTest::PaintSheet(bytes, FT_BOUNDARY, DrawBoundarySheet, p.settings, p.extent,
                                       p.viewport, p.bPrinting);
}

// ---------------------------------------------------------------------------
// The walk, seen through what is drawn

struct SWalkCase {
    // Also becomes the test's name through the lambda at the instantiation, so it must be unique
    // within its table and made of characters that are valid in a test name.
    const char* pszName;
    std::string strBody; // after the header line
    std::string strExpected;
};

// Turns map points into expected device points. The cell offset is added before y is flipped, so a
// cell further up gives a smaller device y: (5, 500) with offsets 10000 and 20000 becomes (10005,
// -19500).
std::vector<POINT> Dev(const std::vector<POINT>& pts, int nOffsetX = 0, int nOffsetY = 0) {
    std::vector<POINT> dev;
    for (POINT pt : pts)
        dev.push_back({pt.x + nOffsetX, 1000 - (pt.y + nOffsetY)});
    return dev;
}

// Expected drawing of the TAIL record, which most walk cases put behind the record under test. It
// appears unmoved only if the walk stepped over exactly the right number of lines and no cell
// offset is in force. It is written out rather than computed, so an error in Dev can't hide in it.
const std::string TAIL_LINE = "line 5 500 7 400 #FF0000/0\n";

std::vector<SWalkCase> WalkCases() {
    std::vector<POINT> pts9 = Row(9, 900);
    // A coordinate line holds seven points of ten bytes, five for x and five for y, so 7 points
    // need one line and 8 or 9 need two. The last two digits of a cell code give row and column in
    // steps of 10000: "533935" moves what follows by x 50000 and y 30000, and a later cell
    // replaces that offset instead of adding to it. Where a negative count ends the walk, even the
    // TAIL record stays undrawn.
    return {
        {"HeaderOnly", "", ""},
        {"SevenPointsTakeOneCoordinateLine", LRecord(1, Row(7, 900)) + LRecord(1, TAIL),
         Lines(Dev(Row(7, 900)), RED) + TAIL_LINE},
        {"EightPointsTakeTwoCoordinateLines", LRecord(1, Row(8, 900)) + LRecord(1, TAIL),
         Lines(Dev(Row(8, 900)), RED) + TAIL_LINE},
        {"ZeroPointsIsOneLine", LRecord(1, {}) + LRecord(1, TAIL), TAIL_LINE},
        {"OnePointDrawsNothing", LRecord(1, {{3, 3}}) + LRecord(1, TAIL), TAIL_LINE},
        {"Category6WalkedOver", LRecord(6, pts9) + LRecord(1, TAIL), TAIL_LINE},
        {"Category7WalkedOver", LRecord(7, pts9) + LRecord(1, TAIL), TAIL_LINE},
        // The second line of a name looks like a boundary line header whose
        // count would swallow the real record after it.
        {"NameSecondLineIsNotALine",
         ARecord({1, 1}, SHORT8, NAME_A, NAME_B,
                 CLine().Put(0, "L").Num(4, 2, 1).Num(49, 6, 2).Str().substr(0, 72)) +
             LRecord(1, TAIL),
         TAIL_LINE},
        {"CellShift", MRecord("533935") + LRecord(1, TAIL), Lines(Dev(TAIL, 50000, 30000), RED)},
        {"LaterCellOfOtherMeshStillMoves", MRecord("533935") + MRecord("123412") + LRecord(1, TAIL),
         Lines(Dev(TAIL, 20000, 10000), RED)},
        {"CellBackToOrigin", MRecord("533935") + MRecord("533900") + LRecord(1, TAIL), TAIL_LINE},
        {"OtherRecordsAreOneLine", Raw("B 12345") + Raw("H 01    1") + Raw("N 0101") + LRecord(1, TAIL),
         TAIL_LINE},
        {"ZeroByteEndsTheRecords", LRecord(1, TAIL) + Raw(std::string(1, '\0')) + LRecord(1, Row(3, 0)),
         TAIL_LINE},
        {"NegativeCountEndsTheWalk", LRecord(1, {}, 0).replace(49, 6, "    -1") + LRecord(1, TAIL), ""},
        {"MinusEightEndsTheWalk", LRecord(1, {}, 0).replace(49, 6, "-00008") + LRecord(1, TAIL), ""},
        // Fields: leading blanks skipped, conversion stops at a blank, blanks read 0.
        {"FieldConversion",
         CLine().Put(0, "L").Num(4, 2, 1).Num(49, 6, 3).Str() +
             CLine().Put(0, "  123   45").Put(10, "12 34  -7 ").Put(20, "          ").Str(),
         "line 123 955 12 1007 #FF0000/0\nline 12 1007 0 1000 #FF0000/0\n"},
    };
}

// GoogleTest finds this overload through the type's namespace and prints the case name in place of
// the raw bytes of the struct.
void PrintTo(const SWalkCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class BoundaryWalkTest : public ::testing::TestWithParam<SWalkCase> {};

// The header line is added here, so each case body starts directly with its first record.
TEST_P(BoundaryWalkTest, DrawsWhatTheRecordsHold) {
    const SWalkCase& c = GetParam();
    EXPECT_EQ(Paint(Header() + c.strBody).strTrace, c.strExpected);
}

INSTANTIATE_TEST_SUITE_P(Records, BoundaryWalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The end of the data: whole points of a cut record are drawn, the walk ends.
TEST(BoundarySheetTest, RecordCutOffByTheEndOfTheData) {
    // The second record has nine points, so it covers three lines of 74 bytes: its header line,
    // seven points, then two points.
    const std::string strFull = Header() + LRecord(1, TAIL) + LRecord(1, Row(9, 900));
    // Offset of the second record's first byte. The cut sizes below count from here, and the
    // record before it must be drawn in full every time.
    const size_t nSecond = Header().size() + LRecord(1, TAIL).size();
    struct {
        const char* pszWhat;
        // Number of bytes kept. The cut cases number points from 0: 74 + 35 bytes leave 35 bytes
        // of the first coordinate line, which is three whole points and half of the next, so three
        // are drawn. The count sits in columns 49 to 54, so a cut at 52 splits it and one at 60
        // leaves it whole but without points.
        size_t nSize;
        std::string strExpected;
    } cases[] = {
        {"last line without its line end", strFull.size() - 2, TAIL_LINE + Lines(Dev(Row(9, 900)), RED)},
        {"cut inside point 8", nSecond + 2 * 74 + 15, TAIL_LINE + Lines(Dev(Row(8, 900)), RED)},
        {"cut after the first coordinate line", nSecond + 2 * 74, TAIL_LINE + Lines(Dev(Row(7, 900)), RED)},
        {"cut inside point 3", nSecond + 74 + 35, TAIL_LINE + Lines(Dev(Row(3, 900)), RED)},
        {"cut after the header line", nSecond + 74, TAIL_LINE},
        {"cut inside the count", nSecond + 52, TAIL_LINE},
        {"cut after the count", nSecond + 60, TAIL_LINE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(Paint(strFull.substr(0, c.nSize)).strTrace, c.strExpected);
    }
}

// ---------------------------------------------------------------------------
// Layers and pens

struct SLayerCase {
    // Category as stored in the record. It isn't the layer index plus one throughout: category 9
    // belongs to layer 5, and 6, 7 and 8 have no layer.
    int nCategory;
    int nLayer; // -1: no layer
    const char* pszColor;
};
const SLayerCase LAYER_CASES[] = {
    {1, 0, "#FF0000"}, {2, 1, "#0000FF"}, {3, 2, "#00FFFF"}, {4, 3, "#00FF00"},
    {5, 4, "#0000FF"}, {9, 5, "#C0C0C0"}, {0, -1, ""},       {6, -1, ""},
    {7, -1, ""},       {8, -1, ""},       {10, -1, ""},
};

// Each category draws a short vertical line at x equal to its own number. That tells categories 2
// and 5 apart in the trace, although they share a colour.
std::string AllCategories() {
    std::string s = Header();
    for (const SLayerCase& c : LAYER_CASES)
        s += LRecord(c.nCategory, {{c.nCategory, 0}, {c.nCategory, 10}});
    return s;
}

// Pass -1 to hide nothing. The map line from y 0 to y 10 is expected from device y 1000 to 990.
std::string ExpectedLayers(int nHidden) {
    std::string s;
    for (const SLayerCase& c : LAYER_CASES) {
        // Categories without a layer must be skipped by a test of their own, since their -1
        // doesn't match a hidden layer of 0 or more.
        if (c.nLayer < 0 || c.nLayer == nHidden) continue;
        s += Lines({{c.nCategory, 1000}, {c.nCategory, 990}}, c.pszColor);
    }
    return s;
}

TEST(BoundarySheetTest, DefaultLayersDrawEveryLineCategoryInItsColour) {
    const SResult r = Paint(AllCategories());
    EXPECT_EQ(r.strTrace, ExpectedLayers(-1));
    // One pen of its own for each of the six drawn records.
    EXPECT_EQ(r.nPenSelections, 2 * 6);
}

TEST(BoundarySheetTest, EachFlagHidesItsCategoryAlone) {
    // Stops before index 6, which switches the names and not a line category.
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        // Fresh settings in each round, so that exactly one line flag is off at a time.
        SPaint p;
        p.settings.m_bBoundaryLayer[k] = 0;
        const SResult r = Paint(AllCategories(), p);
        EXPECT_EQ(r.strTrace, ExpectedLayers(k));
        // A hidden record must not select a pen either, which leaves 10 selections instead of 12.
        EXPECT_EQ(r.nPenSelections, 2 * 5);
    }
}

TEST(BoundarySheetTest, AllFlagsOffDrawNothing) {
    SPaint p;
    // The loop takes a reference, so it clears the flags in the settings themselves, the one for
    // names included.
    for (int& b : p.settings.m_bBoundaryLayer)
        b = 0;
    const SResult r = Paint(AllCategories() + ARecord({1, 1}, SHORT8, NAME_A, NAME_B), p);
    EXPECT_EQ(r.strTrace, "");
    EXPECT_EQ(r.nPenSelections, 0);
}

TEST(BoundarySheetTest, OneRecordIsOnePolylineAcrossItsCoordinateLines) {
    // 15 points over three coordinate lines: no gap at the line breaks.
    std::vector<POINT> pts;
    // 15 points fill two coordinate lines of seven and put one on a third. The alternating y bends
    // the line at each inner point, so a point lost at a line break changes the trace.
    for (int i = 0; i < 15; ++i)
        pts.push_back({100 + i * 3, 200 + (i % 2) * 5});
    const SResult r = Paint(Header() + LRecord(1, pts));
    EXPECT_EQ(r.strTrace, Lines(Dev(pts), RED));
    EXPECT_EQ(r.nPenSelections, 2);
}

// ---------------------------------------------------------------------------
// Names

struct SLabelCase {
    const char* pszName;
    std::string f1, f2, f3;
    std::string strDrawn;
};

// Field 3 is drawn unless its first byte is 0x81, then field 2 under the same test, and otherwise
// field 1 with no test at all. In the last case field 3 is a real name behind a leading 0x81, and
// field 2 still wins.
std::vector<SLabelCase> LabelCases() {
    return {
        {"Field3", SHORT8, NAME_A, NAME_B, NAME_B},
        {"Field2WhenField3Blank", SHORT8, NAME_A, BLANK16, NAME_A},
        {"Field1WhenBothBlank", SHORT8, BLANK16, BLANK16, SHORT8},
        {"Field1EvenWhenItIsBlankToo", BLANK8, BLANK16, BLANK16, BLANK8},
        // Only 0x81 counts as empty; other lead bytes, high or low, do not.
        {"LeadByte0x82IsAName", SHORT8, NAME_A, "\x82\xa0" + NAME_B.substr(2), "\x82\xa0" + NAME_B.substr(2)},
        {"LeadByte0x80IsAName", SHORT8, NAME_A, "\x80" + NAME_B.substr(1), "\x80" + NAME_B.substr(1)},
        {"AsciiBlankIsAName", SHORT8, NAME_A, std::string(16, ' '), std::string(16, ' ')},
        {"OnlyTheFirstByteCounts", SHORT8, NAME_A, "\x81" + NAME_B.substr(1), NAME_A},
    };
}

void PrintTo(const SLabelCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class BoundaryLabelTest : public ::testing::TestWithParam<SLabelCase> {};

TEST_P(BoundaryLabelTest, ChoosesTheFieldByItsFirstByte) {
    const SLabelCase& c = GetParam();
    SPaint p;
    p.settings.m_bBoundaryLayer[6] = 1;
    // The anchor (300, 400) maps to device y 600, and the text height of 12 brings the expected y
    // to 612.
    const SResult r = Paint(Header() + ARecord({300, 400}, c.f1, c.f2, c.f3), p);
    EXPECT_EQ(r.strTrace, Text(300, 600 + 12, 12, c.strDrawn));
}

INSTANTIATE_TEST_SUITE_P(Fields, BoundaryLabelTest, ::testing::ValuesIn(LabelCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(BoundarySheetTest, NamesHangOneTextHeightBelowTheirAnchors) {
    // The cell record comes first because its offset has to move the names as well as the line:
    // anchor y 400 becomes 20400, which gives device y -19400 plus the text height.
    const std::string strSheet = Header() + MRecord("533921") + ARecord({300, 400}, SHORT8, NAME_A, NAME_B) +
                                 LRecord(1, TAIL) + ARecord({5, 6}, SHORT8, NAME_A, BLANK16);
    struct {
        bool bPrinting;
        int h;
    } cases[] = {{false, 12}, {true, 48}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.h);
        SPaint p;
        p.bPrinting = c.bPrinting;
        p.settings.m_bBoundaryLayer[6] = 1;
        const SResult r = Paint(strSheet, p);
        // Cell row 2, column 1; lines and names in file order.
        EXPECT_EQ(r.strTrace, Text(10300, 1000 - 20400 + c.h, c.h, NAME_B) +
                                  Lines(Dev(TAIL, 10000, 20000), RED) +
                                  Text(10005, 1000 - 20006 + c.h, c.h, NAME_A));
        EXPECT_EQ(r.strFace, "ＭＳ 明朝");
    }
}

TEST(BoundarySheetTest, NamesAreOffByDefault) {
    // A name that is switched off must still be stepped over with both its lines, or the TAIL
    // record behind it would not be found.
    EXPECT_EQ(Paint(Header() + ARecord({300, 400}, SHORT8, NAME_A, NAME_B) + LRecord(1, TAIL)).strTrace,
              TAIL_LINE);
}

TEST(BoundarySheetTest, NameCutOffAfterItsFirstLineIsStillDrawn) {
    SPaint p;
    p.settings.m_bBoundaryLayer[6] = 1;
    const std::string strFull = Header() + ARecord({300, 400}, SHORT8, NAME_A, NAME_B);
    // A line is 72 bytes of data and a two-byte line end. With all 72 the name is drawn even if
    // the line end or the second line is gone; with 71 it is dropped.
    const size_t nName = Header().size();
    struct {
        size_t nSize;
        std::string strExpected;
    } cases[] = {
        {nName + 74, Text(300, 612, 12, NAME_B)},
        {nName + 72, Text(300, 612, 12, NAME_B)},
        {nName + 71, ""},
        {strFull.size() - 2, Text(300, 612, 12, NAME_B)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSize);
        EXPECT_EQ(Paint(strFull.substr(0, c.nSize), p).strTrace, c.strExpected);
    }
}

// With every layer on, each kind of record of the bundled sample shows up in
// the paint.
TEST(BoundarySheetTest, BundledSampleDrawsEveryKindOfRecord) {
    CTeskDoc doc;
    CListReporter reporter;
    if (!doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-bay-5339.mby", reporter))
        GTEST_SKIP() << "samples/tokyo-bay-5339.mby not found";
    ASSERT_EQ(doc.m_nFileType, FT_BOUNDARY);
    ViewSettings settings;
    for (int& b : settings.m_bBoundaryLayer)
        b = 1;
    const ShownExtent extent{0, 0, 80000, 80000};
    // The scale fits the extent to the view: 80000 * 0.0095 = 760.
    const MapViewport viewport{0.0095, 0, 0, 760, 760};
    CTraceSurface dc;
    DrawBoundarySheet(dc, CDrawContext{doc, settings, extent, viewport});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    // The ending "/0" and the newline match line traces alone, as the blue of a text trace is
    // followed by a blank. The newline before "text" ties that match to the start of a trace line.
    for (const char* psz :
         {"#FF0000/0\n", "#0000FF/0\n", "#00FFFF/0\n", "#00FF00/0\n", "#C0C0C0/0\n", "\ntext "})
        EXPECT_NE(dc.GetTrace().find(psz), std::string::npos) << psz;
}

// A level's lines of thousands of points, many of them on one device
// point, run through several batches of the line drawing: the pixels of
// one Polyline per line through the mapped points, each kept when it moved.
TEST(BoundarySheetTest, LongLinesAcrossBatchesDrawTheirMappedPoints) {
    SLineLevel level;
    std::uint32_t nSeed = 99;
    // A fixed seed makes each run draw the same lines. The unsigned product wraps by definition,
    // and the low eight bits are dropped because they repeat quickly in this kind of generator.
    // Results run from 0 to nRange - 1.
    auto next = [&](int nRange) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
    };
    // Each line sweeps rows of its own, left to right, so that no pixel of
    // a segment left out could be drawn by another.
    int nLine = 0;
    // The counts mix very short lines with long ones, among them 2047 and 2049 on either side of
    // 2048, and 4100 just above twice that.
    for (int nCount : {5000, 1, 2047, 2, 4100, 3, 2049}) {
        // The first index is the size of the shared point array, so the line must be added before
        // its points are.
        level.lines.push_back({1 + next(3), static_cast<int>(level.points.size()), nCount});
        POINT pt{0, 230 * nLine++};
        for (int i = 0; i < nCount; ++i) {
            // Steps of 0 to 4 map units are at most 2 pixels at scale 0.5, so neighbouring points
            // often fall on the same pixel.
            pt.x += next(5);
            pt.y += next(3) - 1;
            if (pt.x >= 1600) pt = {0, pt.y + 20};
            level.points.push_back(pt);
        }
    }
    CTeskDoc doc;
    ViewSettings settings;
    const ShownExtent extent{0, 0, 1600, 1600};
    const MapViewport viewport{0.5, 0, 0, 800, 800};
    const CDrawContext ctx{doc, settings, extent, viewport};
    const int flags[BOUNDARY_LAYERS] = {1, 1, 1, 1, 1, 1, 1};
    // Both images start from the same pixel value, so any difference between them at the end comes
    // from the drawing.
    std::vector<std::uint32_t> drawn(800 * 800, 0xFF000000u), expected(drawn);
    CRasterSurface dcDrawn(drawn.data(), 800, 800, 800 * 4), dcExpected(expected.data(), 800, 800, 800 * 4);
    VectorSheet::DrawLineLevel(dcDrawn, ctx, level, BOUNDARY_LAYER_TABLE, flags);
    const VectorSheet::CLevelMapping map(extent.x0, extent.y1, viewport.dScale);
    for (const SLineLevel::SLine& line : level.lines) {
        std::vector<POINT> pts;
        for (int i = 0; i < line.nCount; ++i) {
            const POINT pt = map(level.points[static_cast<size_t>(line.nFirst + i)]);
            // Drops a point that maps to the same pixel as the one kept before it; the first point
            // is always kept.
            if (pts.empty() || pt.x != pts.back().x || pt.y != pts.back().y) pts.push_back(pt);
        }
        // Codes start at 1 and the table at 0. The return value is the object selected before,
        // which is kept so it can be put back.
        const HGDIOBJ hPen = dcExpected.SelectObject(
            dcExpected.CreatePen(PS_SOLID, 0, BOUNDARY_LAYER_TABLE[line.nCode - 1].cr));
        dcExpected.Polyline(pts.data(), static_cast<int>(pts.size()));
        // The inner call puts the former object back and returns the pen made for this line, which
        // is then deleted. The pen has to be out of the surface before it is deleted.
        dcExpected.DeleteObject(dcExpected.SelectObject(hPen));
    }
    EXPECT_EQ(drawn, expected);
    // Guards against a comparison that passes because both images stayed empty.
    EXPECT_NE(drawn, std::vector<std::uint32_t>(drawn.size(), 0xFF000000u));
}

} // namespace
