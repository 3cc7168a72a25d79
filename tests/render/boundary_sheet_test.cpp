// Boundary sheets: the walk over 74-byte records and their drawing, checked
// on the trace backend.
#include "BoundarySheet.h"
#include "Fields.h"
#include "Renderers.h"
#include "TeskDoc.h"
#include "TraceSurface.h"
#include "VectorSheetTestKit.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Fixtures: fixed-width 74-byte lines

using CLine = VectorSheetTest::CFixedLine<72>;

std::string MRecord(const std::string& strCode6) { return CLine().Put(0, "M").Put(2, strCode6).Str(); }

// The file header: first-level mesh 5339, cell (0, 0).
std::string Header() { return MRecord("533900"); }

std::string LRecord(int nCategory, const std::vector<POINT>& pts, int nDeclared = -1) {
    const int n = nDeclared < 0 ? static_cast<int>(pts.size()) : nDeclared;
    std::string s = CLine().Put(0, "L").Num(2, 2, 1).Num(4, 2, nCategory).Num(49, 6, n).Str();
    for (size_t i = 0; i < pts.size(); i += 7) {
        CLine line;
        for (size_t k = 0; k < 7 && i + k < pts.size(); ++k) {
            line.Num(static_cast<int>(10 * k), 5, pts[i + k].x).Num(static_cast<int>(10 * k + 5), 5, pts[i + k].y);
        }
        s += line.Str();
    }
    return s;
}

std::string ARecord(POINT pt, const std::string& f1, const std::string& f2, const std::string& f3,
                    const std::string& strSecond = "") {
    return CLine().Put(0, "A").Num(14, 5, pt.x).Num(19, 5, pt.y).Put(32, f1).Put(40, f2).Put(56, f3).Str() +
           CLine().Put(0, strSecond).Str();
}

std::string Raw(const std::string& s) { return CLine().Put(0, s).Str(); }

// Full-width blank and two ordinary double-byte names (Shift-JIS).
const std::string BLANK8 = "\x81\x40\x81\x40\x81\x40\x81\x40";
const std::string BLANK16 = BLANK8 + BLANK8;
const std::string NAME_A = "\x8d\x60\x8b\xe6\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"; // 港区 + blanks
const std::string NAME_B = "\x90\x56\x8f\x68\x8b\xe6\x20\x20\x20\x20\x20\x20\x20\x20\x20\x20"; // 新宿区 + blanks
const std::string SHORT8 = "\x95\x6c\x20\x20\x20\x20\x20\x20";

using VectorSheetTest::Hex;

// Expected trace lines: one "line" per LineTo of a polyline.
std::string Lines(const std::vector<POINT>& dev, const char* pszColor) {
    return VectorSheetTest::LineTraces(dev, pszColor);
}

std::string Text(int x, int y, int h, const std::string& bytes) {
    return "text " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(h) + " #0000FF " +
           Hex(bytes) + "\n";
}

const char* const RED = "#FF0000";

// ---------------------------------------------------------------------------
// Painting on the trace backend

struct SPaint {
    ViewSettings settings;
    // With a scale of 1 and y1 = 1000 a map point (x, y) lands on (x, 1000 - y).
    ShownExtent extent{0, 0, 80000, 1000};
    MapViewport viewport{1.0, 0, 0, 0, 0};
    bool bPrinting = false;
};

using VectorSheetTest::SResult;

SResult Paint(const std::string& bytes, const SPaint& p = {}) {
    return VectorSheetTest::PaintSheet(bytes, FT_BOUNDARY, DrawBoundarySheet, p.settings, p.extent, p.viewport, p.bPrinting);
}

// ---------------------------------------------------------------------------
// The walk, seen through what is drawn

struct SWalkCase {
    const char* pszName;
    std::string strBody; // after the header line
    std::string strExpected;
};

std::vector<POINT> Row(int n, int y) {
    std::vector<POINT> pts;
    for (int i = 0; i < n; ++i) pts.push_back({10 * i, y});
    return pts;
}
std::vector<POINT> Dev(const std::vector<POINT>& pts, int nOffsetX = 0, int nOffsetY = 0) {
    std::vector<POINT> dev;
    for (POINT pt : pts) dev.push_back({pt.x + nOffsetX, 1000 - (pt.y + nOffsetY)});
    return dev;
}

const std::vector<POINT> TAIL = {{5, 500}, {7, 600}};
const std::string TAIL_LINE = "line 5 500 7 400 #FF0000/0\n";

std::vector<SWalkCase> WalkCases() {
    std::vector<POINT> pts9 = Row(9, 900);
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
         ARecord({1, 1}, SHORT8, NAME_A, NAME_B, CLine().Put(0, "L").Num(4, 2, 1).Num(49, 6, 2).Str().substr(0, 72)) +
             LRecord(1, TAIL),
         TAIL_LINE},
        {"CellShift", MRecord("533935") + LRecord(1, TAIL), Lines(Dev(TAIL, 50000, 30000), RED)},
        {"LaterCellOfOtherMeshStillMoves", MRecord("533935") + MRecord("123412") + LRecord(1, TAIL),
         Lines(Dev(TAIL, 20000, 10000), RED)},
        {"CellBackToOrigin", MRecord("533935") + MRecord("533900") + LRecord(1, TAIL), TAIL_LINE},
        {"OtherRecordsAreOneLine", Raw("B 12345") + Raw("H 01    1") + Raw("N 0101") + LRecord(1, TAIL), TAIL_LINE},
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

void PrintTo(const SWalkCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class BoundaryWalkTest : public ::testing::TestWithParam<SWalkCase> {};

TEST_P(BoundaryWalkTest, DrawsWhatTheRecordsHold) {
    const SWalkCase& c = GetParam();
    EXPECT_EQ(Paint(Header() + c.strBody).strTrace, c.strExpected);
}

INSTANTIATE_TEST_SUITE_P(Records, BoundaryWalkTest, ::testing::ValuesIn(WalkCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

// The end of the data: whole points of a cut record are drawn, the walk ends.
TEST(BoundarySheetTest, RecordCutOffByTheEndOfTheData) {
    const std::string strFull = Header() + LRecord(1, TAIL) + LRecord(1, Row(9, 900));
    const size_t nSecond = Header().size() + LRecord(1, TAIL).size();
    struct {
        const char* pszWhat;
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
    int nCategory;
    int nLayer; // -1: no layer
    const char* pszColor;
};
const SLayerCase LAYER_CASES[] = {
    {1, 0, "#FF0000"}, {2, 1, "#0000FF"}, {3, 2, "#00FFFF"}, {4, 3, "#00FF00"},
    {5, 4, "#0000FF"}, {9, 5, "#C0C0C0"}, {0, -1, ""},       {6, -1, ""},
    {7, -1, ""},       {8, -1, ""},       {10, -1, ""},
};

std::string AllCategories() {
    std::string s = Header();
    for (const SLayerCase& c : LAYER_CASES) s += LRecord(c.nCategory, {{c.nCategory, 0}, {c.nCategory, 10}});
    return s;
}

std::string ExpectedLayers(int nHidden) {
    std::string s;
    for (const SLayerCase& c : LAYER_CASES) {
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
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE(k);
        SPaint p;
        p.settings.m_bBoundaryLayer[k] = 0;
        const SResult r = Paint(AllCategories(), p);
        EXPECT_EQ(r.strTrace, ExpectedLayers(k));
        EXPECT_EQ(r.nPenSelections, 2 * 5);
    }
}

TEST(BoundarySheetTest, AllFlagsOffDrawNothing) {
    SPaint p;
    for (int& b : p.settings.m_bBoundaryLayer) b = 0;
    const SResult r = Paint(AllCategories() + ARecord({1, 1}, SHORT8, NAME_A, NAME_B), p);
    EXPECT_EQ(r.strTrace, "");
    EXPECT_EQ(r.nPenSelections, 0);
}

TEST(BoundarySheetTest, OneRecordIsOnePolylineAcrossItsCoordinateLines) {
    // 15 points over three coordinate lines: no gap at the line breaks.
    std::vector<POINT> pts;
    for (int i = 0; i < 15; ++i) pts.push_back({100 + i * 3, 200 + (i % 2) * 5});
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

void PrintTo(const SLabelCase& c, std::ostream* pOut) { *pOut << c.pszName; }

class BoundaryLabelTest : public ::testing::TestWithParam<SLabelCase> {};

TEST_P(BoundaryLabelTest, ChoosesTheFieldByItsFirstByte) {
    const SLabelCase& c = GetParam();
    SPaint p;
    p.settings.m_bBoundaryLayer[6] = 1;
    const SResult r = Paint(Header() + ARecord({300, 400}, c.f1, c.f2, c.f3), p);
    EXPECT_EQ(r.strTrace, Text(300, 600 + 12, 12, c.strDrawn));
}

INSTANTIATE_TEST_SUITE_P(Fields, BoundaryLabelTest, ::testing::ValuesIn(LabelCases()),
                         [](const auto& info) { return std::string(info.param.pszName); });

TEST(BoundarySheetTest, NamesHangOneTextHeightBelowTheirAnchors) {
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
    EXPECT_EQ(Paint(Header() + ARecord({300, 400}, SHORT8, NAME_A, NAME_B) + LRecord(1, TAIL)).strTrace, TAIL_LINE);
}

TEST(BoundarySheetTest, NameCutOffAfterItsFirstLineIsStillDrawn) {
    SPaint p;
    p.settings.m_bBoundaryLayer[6] = 1;
    const std::string strFull = Header() + ARecord({300, 400}, SHORT8, NAME_A, NAME_B);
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

// ---------------------------------------------------------------------------
// Mapping

struct SMapCase {
    const char* pszWhat;
    int x0, y1;
    double dScale;
    POINT pt; // map coordinates, cell (0, 0)
    POINT dev;
};

TEST(BoundarySheetTest, MappingTruncatesTowardZeroAndSaturates) {
    const SMapCase cases[] = {
        {"plain", 0, 1000, 1.0, {250, 300}, {250, 700}},
        {"just left of x0 truncates to 0", 10, 1000, 0.5, {9, 1000}, {0, 0}},
        {"one unit further is -1", 10, 1000, 0.5, {8, 1000}, {-1, 0}},
        {"just above y1 truncates to 0", 0, 99, 0.5, {0, 100}, {0, 0}},
        {"positive fractions truncate down", 10, 1000, 0.5, {13, 997}, {1, 1}},
        {"zoomed in far saturates", 50000, 50000, 1e9, {99999, 0}, {1 << 30, 1 << 30}},
        {"and to the negative side", 50000, 0, 1e9, {0, 99999}, {-(1 << 30), -(1 << 30)}},
        {"x0 at the int limit", -2147483647 - 1, 2147483647, 1e-9, {0, 0}, {2, 2}},
    };
    for (const SMapCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        SPaint p;
        p.extent = {c.x0, 0, c.x0 + 1, c.y1};
        p.viewport.dScale = c.dScale;
        const std::string strExpected = "line " + std::to_string(c.dev.x) + " " + std::to_string(c.dev.y) + " " +
                                        std::to_string(c.dev.x) + " " + std::to_string(c.dev.y) + " #FF0000/0\n";
        EXPECT_EQ(Paint(Header() + LRecord(1, {c.pt, c.pt}), p).strTrace, strExpected);
    }
}

TEST(BoundarySheetTest, NoFiniteScaleDrawsNothing) {
    for (double d : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        SPaint p;
        p.viewport.dScale = d;
        p.settings.m_bBoundaryLayer[6] = 1;
        EXPECT_EQ(Paint(Header() + LRecord(1, TAIL) + ARecord({1, 1}, SHORT8, NAME_A, NAME_B), p).strTrace, "");
    }
}

// ---------------------------------------------------------------------------
// The walk itself: what it yields, how it ends, and that it never reads past
// the data (the data sits right before an inaccessible page).

using VectorSheetTest::CGuardedBuffer;

// Reads everything the walk hands out.
struct CReadAll : CBoundaryVisitor {
    void OnCell(int nRow, int nCol) { m_strLog += "M " + std::to_string(nRow) + " " + std::to_string(nCol) + "\n"; }
    void OnLine(const CBoundaryLine& line) {
        m_strLog += "L " + std::to_string(line.GetCategory()) + " " + std::to_string(line.GetDeclaredCount()) + " " +
                    std::to_string(line.GetPointCount()) + (line.IsCutOff() ? " cut" : "") + ":";
        std::vector<POINT> pts(static_cast<size_t>(line.GetPointCount()) + 1);
        // Decode in uneven batches, then check against the random access.
        int nFirst = 0;
        while (int nGot = line.DecodePoints(nFirst, pts.data() + nFirst, 3)) nFirst += nGot;
        EXPECT_EQ(nFirst, line.GetPointCount());
        for (int k = 0; k < line.GetPointCount(); ++k) {
            EXPECT_EQ(pts[static_cast<size_t>(k)].x, line.GetPoint(k).x);
            EXPECT_EQ(pts[static_cast<size_t>(k)].y, line.GetPoint(k).y);
            m_strLog += " " + std::to_string(pts[static_cast<size_t>(k)].x) + "," +
                        std::to_string(pts[static_cast<size_t>(k)].y);
        }
        m_strLog += "\n";
    }
    void OnName(const CBoundaryName& name) {
        m_strLog += "A " + std::to_string(name.GetAnchor().x) + "," + std::to_string(name.GetAnchor().y) + " " +
                    std::to_string(name.ChooseField()) + "\n";
        for (int k = 1; k <= 3; ++k)
            for (int i = 0; i < CBoundaryName::GetFieldWidth(k); ++i) m_nSum += static_cast<unsigned char>(name.GetField(k)[i]);
    }
    std::string m_strLog;
    unsigned m_nSum = 0;
};

TEST(BoundaryWalkerTest, YieldsRecordsInFileOrder) {
    const std::string strSheet = Header() + LRecord(3, Row(8, 5)) + MRecord("533912") + ARecord({7, 8}, SHORT8, NAME_A, BLANK16) + LRecord(6, {});
    CGuardedBuffer buf(strSheet);
    CReadAll v;
    EXPECT_EQ(WalkBoundarySheet(buf.Data(), static_cast<int>(strSheet.size()), v), VectorSheet::EWalkEnd::EndOfData);
    EXPECT_EQ(v.m_strLog,
              "M 0 0\n"
              "L 3 8 8: 0,5 10,5 20,5 30,5 40,5 50,5 60,5 70,5\n"
              "M 1 2\n"
              "A 20007,10008 2\n"
              "L 6 0 0:\n");
}

TEST(BoundaryWalkerTest, TellsHowTheWalkEnded) {
    using VectorSheet::EWalkEnd;
    const std::string strLine = Header() + LRecord(1, Row(8, 5));
    struct {
        const char* pszWhat;
        std::string strData;
        EWalkEnd nEnd;
    } cases[] = {
        {"whole lines", strLine, EWalkEnd::EndOfData},
        {"zero byte", strLine + std::string(74, '\0'), EWalkEnd::EndMark},
        {"cut", strLine.substr(0, strLine.size() - 1), EWalkEnd::CutOff},
        {"negative count", Header() + LRecord(1, {}).replace(49, 6, "    -3"), EWalkEnd::BadCount},
        {"no data", "", EWalkEnd::EndOfData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CReadAll v;
        EXPECT_EQ(WalkBoundarySheet(c.strData.data(), static_cast<int>(c.strData.size()), v), c.nEnd);
    }
}

TEST(BoundaryWalkerTest, NeverReadsPastTheDataWhereverItIsCut) {
    // Every kind of record, an "L" record with a long count last; cut at
    // every length.
    const std::string strSheet = Header() + LRecord(1, Row(9, 5)) + ARecord({7, 8}, SHORT8, NAME_A, NAME_B) +
                                 Raw("H 01") + MRecord("533977") + LRecord(2, Row(15, 5)) +
                                 LRecord(2, Row(3, 5)).replace(49, 6, "999999");
    for (size_t n = 1; n <= strSheet.size(); ++n) {
        CGuardedBuffer buf(strSheet.substr(0, n));
        CReadAll v;
        WalkBoundarySheet(buf.Data(), static_cast<int>(n), v);
    }
}

// The bundled sample walks to its end, and with every layer on each kind of
// record shows up in the paint.
TEST(BoundaryWalkerTest, BundledSampleWalksToItsEnd) {
    CTeskDoc doc;
    CListReporter reporter;
    if (!doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-bay-5339.mby", reporter))
        GTEST_SKIP() << "samples/tokyo-bay-5339.mby not found";
    ASSERT_EQ(doc.m_nFileType, FT_BOUNDARY);
    CReadAll v;
    const VectorSheet::EWalkEnd nEnd = WalkBoundarySheet(doc.m_pData, doc.m_nFileSize, v);
    EXPECT_TRUE(nEnd == VectorSheet::EWalkEnd::EndOfData || nEnd == VectorSheet::EWalkEnd::EndMark);
    EXPECT_EQ(v.m_strLog.find(" cut"), std::string::npos);

    ViewSettings settings;
    for (int& b : settings.m_bBoundaryLayer) b = 1;
    const ShownExtent extent{0, 0, 80000, 80000};
    const MapViewport viewport{0.0095, 0, 0, 760, 760};
    CTraceSurface dc;
    DrawBoundarySheet(dc, CDrawContext{doc, settings, extent, viewport});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    for (const char* psz : {"#FF0000/0\n", "#0000FF/0\n", "#00FFFF/0\n", "#00FF00/0\n", "#C0C0C0/0\n", "\ntext "})
        EXPECT_NE(dc.GetTrace().find(psz), std::string::npos) << psz;
}

TEST(BoundaryWalkerTest, FieldValueReadsLikeAtoiOfACopy) {
    struct {
        const char* pszField;
        int n;
    } cases[] = {
        {"  123", 123}, {"12 34", 12}, {"     ", 0},   {"-0012", -12}, {"+0042", 42},  {"\t\t 07", 7},
        {"- 123", 0},   {"1a234", 1},  {"00000", 0},  {"99999", 99999}, {"--123", 0}, {"12-34", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszField);
        EXPECT_EQ(VectorSheet::FieldValue(c.pszField, 5), c.n);
        EXPECT_EQ(VectorSheet::FieldValue(c.pszField, 5), FieldAtoi(c.pszField, 5, 0, 5));
    }
    // A zero byte ends the number as it would end the copied string.
    EXPECT_EQ(VectorSheet::FieldValue(std::string("12\0" "34", 5).data(), 5), 12);
    // Every field of 5 bytes over an alphabet that makes each shape: leading,
    // inner and trailing blanks, signs, other white space, other bytes.
    const char kAlphabet[] = {' ', '0', '9', '-', '+', '\t', 'x', '\0'};
    char szField[5];
    for (int n = 0; n < 8 * 8 * 8 * 8 * 8; ++n) {
        for (int i = 0, r = n; i < 5; ++i, r /= 8) szField[i] = kAlphabet[r % 8];
        if (VectorSheet::FieldValue(szField, 5) != FieldAtoi(szField, 5, 0, 5))
            ADD_FAILURE() << "field " << testing::PrintToString(std::string(szField, 5));
    }
}

} // namespace
