// 1:10000 comprehensive sheets: the walk over groups and items of 86-byte
// lines and their drawing, checked on the trace backend.
#include "Renderers.h"
#include "Sheet10000.h"
#include "TeskDoc.h"
#include "TraceSurface.h"
#include "VectorSheetTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Fixtures: fixed-width 86-byte lines

using namespace Sheet10000Fixtures;

using VectorSheetTest::Hex;

// Device points of map points with x0 = 0, y1 = 1000 and a scale of 1.
std::vector<POINT> Dev(const std::vector<POINT>& pts) {
    // Map y grows northward and device y grows downward, so y is flipped about the top edge of the
    // extent: map {5, 600} becomes device {5, 400}. The 1000 here and in Text must equal the upper
    // y of SPaint's extent.
    std::vector<POINT> dev;
    for (POINT pt : pts)
        dev.push_back({pt.x, 1000 - pt.y});
    return dev;
}

// Expected trace of one polyline, given in map points. The kit's LineTraces wants device points,
// so they go through Dev first.
std::string Lines(const std::vector<POINT>& pts, const char* pszColor) {
    const std::vector<POINT> dev = Dev(pts);
    return VectorSheetTest::LineTraces(dev, pszColor);
}

// Expected trace of one annotation, with y flipped as in Dev: map {20, 30} gives "text 20 970".
// The colour is fixed because the tests expect it for every annotation code, and the text is
// compared as hex of its Text62 form.
std::string Text(POINT pt, int h, const std::string& strText) {
    return "text " + std::to_string(pt.x) + " " + std::to_string(1000 - pt.y) + " " + std::to_string(h) +
           " #0000FF " + Hex(Text62(strText)) + "\n";
}

const char* const ORANGE = "#FF8000";
const char* const RED = "#FF0000";
const char* const BLUE = "#0000FF";
// What Feature(2101, TAIL) draws. Tests put that feature behind the item under test as a marker:
// its line shows up only if the walk stepped over the right number of lines before it.
const std::string TAIL_LINE = "line 5 500 7 400 #0000FF/0\n"; // code 2101

// ---------------------------------------------------------------------------
// Painting on the trace backend

struct SPaint {
    // Left at its defaults unless a test sets layers; the 2101 line layer is on in them, while the
    // layers of 8101 and 8110 are off.
    ViewSettings settings;
    // The upper y of 1000 and the viewport scale of 1 are what Dev and Text assume; changing
    // either here alone breaks the expected traces.
    ShownExtent extent{0, 0, 1000, 1000};
    MapViewport viewport{1.0, 0, 0, 0, 0};
    bool bPrinting = false;
};

using VectorSheetTest::SResult;

SResult Paint(const std::string& bytes, const SPaint& p = {}) {
    return VectorSheetTest::PaintSheet(bytes, FT_SHEET10000, DrawSheet10000, p.settings, p.extent, p.viewport,
                                       p.bPrinting);
}

SPaint AllLayers() {
    SPaint p;
    // Bound by reference so that the switches in the settings are set, not copies of them.
    for (int& b : p.settings.m_bSheetLayer)
        b = 1;
    return p;
}

// ---------------------------------------------------------------------------
// The walk, seen through what is drawn

struct SWalkCase {
    // Becomes the suffix of the generated test name, so it must be unique and hold only letters,
    // digits or underscores, as GoogleTest requires.
    const char* pszName;
    std::string strBody; // after the three header lines
    std::string strExpected;
};

// Each body follows the three header lines. Where the walk should go on, TAIL_LINE closes the
// expected trace; where a negative count should stop it, the trace is empty although a valid TAIL
// feature follows. Six points fill one coordinate line, so Zigzag(6) and Zigzag(7) sit on either
// side of the step to a second line.
std::vector<SWalkCase> WalkCases() {
    // FieldsAndAxes shows the layout. In an item line the kind is at byte 1, the code at 2 to 5,
    // the point count n at 27 and the line count m at 31. A point takes 14 bytes, two fields of 7.
    // "    300" and "     40" are north 300 and east 40, drawn at 40, 700. A number ends at the
    // first blank behind its digits, so " 12 4  " reads as 12.
    return {
        {"HeaderOnly", "", ""},
        {"OneGroup", Group(1) + Feature(2101, TAIL), TAIL_LINE},
        {"SixPointsOneLine", Group(2) + Feature(2101, Zigzag(6)) + Feature(2101, TAIL),
         Lines(Zigzag(6), BLUE) + TAIL_LINE},
        {"SevenPointsTwoLines", Group(2) + Feature(2101, Zigzag(7)) + Feature(2101, TAIL),
         Lines(Zigzag(7), BLUE) + TAIL_LINE},
        {"MLargerThanNeededIsWalkedOver", Group(2) + Feature(2101, Zigzag(4), 4, 3) + Feature(2101, TAIL),
         Lines(Zigzag(4), BLUE) + TAIL_LINE},
        // n = 20 over two lines: only the 12 points the lines hold.
        {"NLargerThanSixMStopsAtTheLines", Group(2) + Feature(2101, Zigzag(12), 20, 2) + Feature(2101, TAIL),
         Lines(Zigzag(12), BLUE) + TAIL_LINE},
        {"NoPoints", Group(2) + Feature(2101, {}, 0, 0) + Feature(2101, TAIL), TAIL_LINE},
        {"OnePointDrawsNothing", Group(2) + Feature(2101, {{3, 3}}) + Feature(2101, TAIL), TAIL_LINE},
        {"ItemCountZero", Group(0) + Group(1) + Feature(2101, TAIL), TAIL_LINE},
        {"SeveralGroups",
         Group(1) + Feature(2101, Zigzag(3)) + Group(2) + Feature(2101, Zigzag(2, 100)) + Feature(2101, TAIL),
         Lines(Zigzag(3), BLUE) + Lines(Zigzag(2, 100), BLUE) + TAIL_LINE},
        {"Kind5IsOneLine", Group(2) + Item('5', 2101) + Feature(2101, TAIL), TAIL_LINE},
        {"OtherKindLastInGroup", Group(1) + Item('5', 2101) + Group(1) + Feature(2101, TAIL), TAIL_LINE},
        {"Kind7Code2101IsAnAnnotation", Group(2) + Annotation(2101, {1, 1}, "X") + Feature(2101, TAIL),
         TAIL_LINE},
        // A line feature's code counts only for kind "2": 8101 as a line
        // feature is nothing; its coordinate lines are still walked over.
        {"LineFeatureWithAnnotationCode", Group(2) + Feature(8101, Zigzag(7)) + Feature(2101, TAIL),
         TAIL_LINE},
        {"AnnotationOfUnknownCodeTakesTwoLines",
         Group(2) + Annotation(9999, {1, 1}, std::string(30, '7'), " 22101") + Feature(2101, TAIL),
         TAIL_LINE},
        {"Code2102NeverDrawn", Group(2) + Feature(2102, Zigzag(3)) + Feature(2101, TAIL), TAIL_LINE},
        {"NegativeItemCountEndsTheWalk", Group(-1) + Group(1) + Feature(2101, TAIL), ""},
        {"NegativePointCountEndsTheWalk", Group(2) + Feature(2101, Zigzag(2), -2, 1) + Feature(2101, TAIL),
         ""},
        {"NegativeLineCountEndsTheWalk", Group(2) + Feature(2101, {}, 2, -1) + Feature(2101, TAIL), ""},
        // Coordinates: X north first, Y east second, blanks skipped.
        {"FieldsAndAxes",
         Group(1) + CLine().Put(1, "2").Num(2, 4, 2101).Num(27, 4, 2).Num(31, 4, 1).Str() +
             CLine().Put(0, "    300     40").Put(14, "+000700 12 4  ").Str(),
         "line 40 700 12 300 #0000FF/0\n"},
    };
}

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of a dump
// of the struct's bytes.
void PrintTo(const SWalkCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class Sheet10000WalkTest : public ::testing::TestWithParam<SWalkCase> {};

TEST_P(Sheet10000WalkTest, DrawsWhatTheItemsHold) {
    const SWalkCase& c = GetParam();
    // Every layer on: what is not drawn is not drawn for its kind or code.
    EXPECT_EQ(Paint(Header() + c.strBody, AllLayers()).strTrace, c.strExpected);
}

INSTANTIATE_TEST_SUITE_P(Items, Sheet10000WalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(Sheet10000Test, EndOfTheData) {
    // Nine points take two coordinate lines, six on the first and three on the second, so the cuts
    // below can fall on either line.
    const std::string strFull = Header() + Group(2) + Feature(2101, TAIL) + Feature(2101, Zigzag(9));
    // Behind the header come the group line, the two lines of the TAIL feature and the item line
    // of the 9-point feature, four lines of 86 bytes in all. With 14 bytes a point, nCoords + 30
    // holds two whole points and 2 bytes of the third; nCoords + 86 + 20 holds 6 + 1 whole points.
    // Only whole points are drawn.
    const size_t nCoords = Header().size() + 86 * 3 + 86; // first coordinate line of the 9-point feature
    struct {
        const char* pszWhat;
        size_t nSize;
        std::string strExpected;
    } cases[] = {
        {"whole lines", strFull.size(), TAIL_LINE + Lines(Zigzag(9), BLUE)},
        {"last line without its line end", strFull.size() - 2, TAIL_LINE + Lines(Zigzag(9), BLUE)},
        {"cut inside the 8th point", nCoords + 86 + 20, TAIL_LINE + Lines(Zigzag(7), BLUE)},
        {"cut after the first coordinate line", nCoords + 86, TAIL_LINE + Lines(Zigzag(6), BLUE)},
        {"cut inside the 3rd point", nCoords + 30, TAIL_LINE + Lines(Zigzag(2), BLUE)},
        {"cut after the item header", nCoords, TAIL_LINE},
        {"item header on a partial line", nCoords - 10, TAIL_LINE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        EXPECT_EQ(Paint(strFull.substr(0, c.nSize)).strTrace, c.strExpected);
    }
}

TEST(Sheet10000Test, ShortFilesHaveNoGroupsButStillMakeTheirPen) {
    // Three lines or less, or a fourth line that is not whole.
    for (size_t n : {size_t{86 * 2 + 40}, size_t{86 * 3}, size_t{86 * 4 - 1}}) {
        SCOPED_TRACE(n);
        const SResult r = Paint((Header() + Group(1) + Feature(2101, TAIL)).substr(0, n));
        EXPECT_EQ(r.strTrace, "");
        // One selection for the initial pen and one to restore the old pen, even with nothing to
        // draw.
        EXPECT_EQ(r.nPenSelections, 2);
    }
}

TEST(Sheet10000Test, AnnotationCutOff) {
    SPaint p;
    // Switch 16 belongs to code 8101 and is off by default; without it no case would draw.
    p.settings.m_bSheetLayer[16] = 1;
    const std::string strFull = Header() + Group(1) + Annotation(8101, {20, 30}, TOWN);
    // Start of the annotation's second line, the one with the text. The annotation is drawn once
    // 82 bytes of that line are present, so the missing line end does no harm, while 81 bytes drop
    // it altogether.
    const size_t nText = strFull.size() - 86;
    struct {
        size_t nSize;
        bool bDrawn;
    } cases[] = {{strFull.size(), true},
                 {strFull.size() - 2, true},
                 {nText + 82, true},
                 {nText + 81, false},
                 {nText, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.nSize);
        EXPECT_EQ(Paint(strFull.substr(0, c.nSize), p).strTrace, c.bDrawn ? Text({20, 30}, 12, TOWN) : "");
    }
}

// ---------------------------------------------------------------------------
// Layers and pens

std::string ExpectedItems(const int* pbLayer, int nHeight = 12) {
    // Builds the trace for EverySheetItem from the 23 layer switches: 0 to 13 are the line layers
    // in LINE_LAYERS order, 14 to 22 the annotations. Lines come before texts because the trace
    // keeps the order of the items in the sheet.
    std::string s;
    for (int k = 0; k < 14; ++k)
        if (pbLayer[k]) s += Lines(Mark(k), LINE_LAYERS[k].pszColor);
    // Annotation k lies on map point {k, k} with the text "A" and k. Switch 16 alone thus gives k
    // = 2: "A2" at device 2, 998.
    for (int k = 0; k < 9; ++k)
        if (pbLayer[14 + k]) s += Text({k, k}, nHeight, "A" + std::to_string(k));
    return s;
}

TEST(Sheet10000Test, DefaultLayersDrawEveryLineFeatureAndNoAnnotation) {
    const SPaint p;
    EXPECT_EQ(Paint(EverySheetItem(), p).strTrace, ExpectedItems(p.settings.m_bSheetLayer));
}

TEST(Sheet10000Test, EachLayerAlone) {
    for (int k = 0; k < 23; ++k) {
        SCOPED_TRACE(k);
        SPaint p;
        // Cleared first because some layers are on by default and would draw beside layer k.
        for (int& b : p.settings.m_bSheetLayer)
            b = 0;
        p.settings.m_bSheetLayer[k] = 1;
        EXPECT_EQ(Paint(EverySheetItem(), p).strTrace, ExpectedItems(p.settings.m_bSheetLayer));
    }
}

TEST(Sheet10000Test, AllLayersWhenPrinting) {
    SPaint p = AllLayers();
    p.bPrinting = true;
    const SResult r = Paint(EverySheetItem(), p);
    // Printing makes the text height 48 where the screen has 12; lines and positions stay the
    // same.
    EXPECT_EQ(r.strTrace, ExpectedItems(p.settings.m_bSheetLayer, 48));
    EXPECT_EQ(r.strFace, "ＭＳ 明朝");
}

TEST(Sheet10000Test, AnnotationLayer16AloneDrawsPlaceNamesOnTheirPoints) {
    SPaint p;
    p.settings.m_bSheetLayer[16] = 1;
    // The 8110 annotation has a layer of its own that is off, so it is walked over without a
    // trace. The blanks behind the second TOWN do not change the text that is drawn.
    const std::string strSheet = Header() + Group(4) + Annotation(8101, {20, 30}, TOWN) +
                                 Annotation(8110, {1, 1}, "city") + Feature(2101, TAIL) +
                                 Annotation(8101, {300, 40}, TOWN + "  ");
    const SResult r = Paint(strSheet, p);
    EXPECT_EQ(r.strTrace, Text({20, 30}, 12, TOWN) + TAIL_LINE + Text({300, 40}, 12, TOWN));
    EXPECT_EQ(r.strFace, "ＭＳ 明朝");
}

// Pen selections: 1 for the initial pen, 2 for each change, 1 to restore.
struct SPenCase {
    const char* pszName;
    std::vector<int> codes;
    // The initial pen has index 0, the pen of 1101, so a sheet that starts with 1101 needs no
    // change.
    int nSelections;
    std::string strColors;
};

// The index decides, not the colour: 1103 and 1104 are both red, yet alternating them four times
// costs 2 + 2 * 4 = 10 selections. Codes that draw nothing leave the pen alone, so 2101, 2102,
// 9999, 2101 costs one change, 4 in all.
TEST(Sheet10000Test, PenChangesOnlyWhenItsIndexChanges) {
    const SPenCase cases[] = {
        {"header only", {}, 2, ""},
        {"1101 first uses the initial pen", {1101}, 2, "#FF8000"},
        {"1101 twice", {1101, 1101}, 2, "#FF8000 #FF8000"},
        {"alternating 1103 and 1104, same red",
         {1103, 1104, 1103, 1104},
         2 + 2 * 4,
         "#FF0000 #FF0000 #FF0000 #FF0000"},
        {"a run of 1103", {1103, 1103, 1103}, 2 + 2, "#FF0000 #FF0000 #FF0000"},
        {"undrawn codes between keep the pen", {2101, 2102, 9999, 2101}, 2 + 2, "#0000FF #0000FF"},
        {"back to index 0", {1101, 2101, 1101}, 2 + 2 * 2, "#FF8000 #0000FF #FF8000"},
    };
    for (const SPenCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        std::string strItems;
        for (int nCode : c.codes)
            strItems += Feature(nCode, Mark(1));
        // Without codes the group line is left out too, which leaves the bare header.
        const SResult r =
            Paint(Header() + (c.codes.empty() ? "" : Group(static_cast<int>(c.codes.size()))) + strItems);
        EXPECT_EQ(r.nPenSelections, c.nSelections);
        std::string strColors;
        // Collects the colours in drawing order. Each "#RRGGBB" is 7 characters, so the search
        // resumes right behind it and ends when no "#" is left.
        for (size_t i = 0; (i = r.strTrace.find('#', i)) != std::string::npos; i += 7)
            strColors += (strColors.empty() ? "" : " ") + r.strTrace.substr(i, 7);
        EXPECT_EQ(strColors, c.strColors);
    }
}

TEST(Sheet10000Test, PenChangesEvenForAFeatureWithoutPoints) {
    const SResult r = Paint(Header() + Group(2) + Feature(2101, {}, 0, 0) + Feature(2101, TAIL));
    EXPECT_EQ(r.strTrace, TAIL_LINE);
    EXPECT_EQ(r.nPenSelections, 4);
}

TEST(Sheet10000Test, OneFeatureIsOnePolylineAcrossItsCoordinateLines) {
    // Twenty points take four coordinate lines, 6 + 6 + 6 + 2; the expected trace runs through all
    // of them without a break where a line ends.
    const std::vector<POINT> pts = Zigzag(20);
    EXPECT_EQ(Paint(Header() + Group(1) + Feature(1101, pts)).strTrace, Lines(pts, ORANGE));
    EXPECT_EQ(Paint(Header() + Group(1) + Feature(1107, pts)).strTrace, Lines(pts, RED));
}

// With every layer on, each layer of the bundled sample shows up in the
// paint.
TEST(Sheet10000Test, BundledSampleDrawsEveryLayer) {
    CTeskDoc doc;
    CListReporter reporter;
    // A sample that cannot be opened skips the test and does not fail it.
    if (!doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-533945-2.rst", reporter))
        GTEST_SKIP() << "samples/tokyo-533945-2.rst not found";
    ASSERT_EQ(doc.m_nFileType, FT_SHEET10000);
    const SPaint p = AllLayers();
    // The sample has its own size, so the extent comes from the document and not from SPaint's
    // 1000 by 1000.
    const ShownExtent extent{0, 0, doc.m_nExtentX, doc.m_nExtentY};
    CTraceSurface dc;
    // Drawn directly and not through Paint, which builds its document from bytes; the balance of
    // the surface is therefore checked here.
    DrawSheet10000(dc, CDrawContext{doc, p.settings, extent, p.viewport});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    for (const SLineLayer& layer : LINE_LAYERS)
        EXPECT_NE(dc.GetTrace().find(std::string(layer.pszColor) + "/0\n"), std::string::npos) << layer.nCode;
    // The leading line break ties the match to the start of a trace line, behind at least one
    // earlier line.
    EXPECT_NE(dc.GetTrace().find("\ntext "), std::string::npos);
}

} // namespace
