// The record walks of both vector sheet kinds: what they yield, how they
// end, and that they never read past the data (the data sits right before
// an inaccessible page). The drawing of what they yield is tested in
// tests/render.
#include "BoundarySheet.h"
#include "Fields.h"
#include "LoadReporter.h"
#include "Sheet10000.h"
#include "TeskDoc.h"
#include "kit/SheetFixtures.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using VectorSheetTest::CGuardedBuffer;

namespace boundary {

using namespace BoundaryFixtures;

// ---------------------------------------------------------------------------
// The walk itself: what it yields, how it ends, and that it never reads past
// the data (the data sits right before an inaccessible page).

using VectorSheetTest::CGuardedBuffer;

// Reads everything the walk hands out.
struct CReadAll : CBoundaryVisitor {
    // Cells are logged as row and column within the sheet, so the log shows where each M record
    // fell among the lines and names.
    void OnCell(int nRow, int nCol) {
        m_strLog += "M " + std::to_string(nRow) + " " + std::to_string(nCol) + "\n";
    }
    // Logs category, declared count and the count actually available, which differ when a record
    // claims more points than the data holds.
    void OnLine(const CBoundaryLine& line) {
        m_strLog += "L " + std::to_string(line.GetCategory()) + " " +
                    std::to_string(line.GetDeclaredCount()) + " " + std::to_string(line.GetPointCount()) +
                    (line.IsCutOff() ? " cut" : "") + ":";
        // The extra element keeps the buffer non-empty for a line without points, so data() is a
        // usable pointer even then.
        std::vector<POINT> pts(static_cast<size_t>(line.GetPointCount()) + 1);
        // Decode in uneven batches, then check against the random access.
        int nFirst = 0;
        // DecodePoints returns how many points it wrote and 0 once none are left, which ends the
        // loop. Near the end fewer than 3 places may remain, so the call must write no more than
        // the points that are left: 8 points come as at most 3, 3 and 2.
        while (int nGot = line.DecodePoints(nFirst, pts.data() + nFirst, 3))
            nFirst += nGot;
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
        m_strLog += "A " + std::to_string(name.GetAnchor().x) + "," + std::to_string(name.GetAnchor().y) +
                    " " + std::to_string(name.ChooseField()) + "\n";
        // Touches every byte of all three fields, not just the chosen one, so a name handed out
        // with a field reaching past the data faults at the guard page.
        for (int k = 1; k <= 3; ++k)
            for (int i = 0; i < CBoundaryName::GetFieldWidth(k); ++i)
                m_nSum += static_cast<unsigned char>(name.GetField(k)[i]);
    }
    std::string m_strLog;
    // Holds the sum of the bytes read, which gives those reads a use; no test looks at its value.
    unsigned m_nSum = 0;
};

TEST(BoundaryWalkerTest, YieldsRecordsInFileOrder) {
    // The M record in the middle moves the origin for what follows it: the name at {7, 8} in cell
    // row 1, column 2 comes out as 2 * 10000 + 7, 1 * 10000 + 8. Its first and third fields are a
    // short text and blanks, and field 2 is the one chosen. The last line has no points, yet it is
    // still handed out.
    const std::string strSheet = Header() + LRecord(3, Row(8, 5)) + MRecord("533912") +
                                 ARecord({7, 8}, SHORT8, NAME_A, BLANK16) + LRecord(6, {});
    CGuardedBuffer buf(strSheet);
    CReadAll v;
    EXPECT_EQ(WalkBoundarySheet(buf.Data(), static_cast<int>(strSheet.size()), v),
              VectorSheet::EWalkEnd::EndOfData);
    EXPECT_EQ(v.m_strLog, "M 0 0\n"
                          "L 3 8 8: 0,5 10,5 20,5 30,5 40,5 50,5 60,5 70,5\n"
                          "M 1 2\n"
                          "A 20007,10008 2\n"
                          "L 6 0 0:\n");
}

TEST(BoundaryWalkerTest, TellsHowTheWalkEnded) {
    using VectorSheet::EWalkEnd;
    // One complete sheet serves as the base; each case appends to it or shortens it, so only the
    // tail decides the result.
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
        // The order matters for a maintainer of EWalkEnd: running out of data exactly at a line
        // end is a normal end, even for an empty sheet, while one missing byte makes it CutOff. A
        // line of zero bytes is EndMark, and a count of -3 stops the walk with BadCount.
        EXPECT_EQ(WalkBoundarySheet(c.strData.data(), static_cast<int>(c.strData.size()), v), c.nEnd);
    }
}

TEST(BoundaryWalkerTest, NeverReadsPastTheDataWhereverItIsCut) {
    // Every kind of record, an "L" record with a long count last; cut at
    // every length.
    const std::string strSheet = Header() + LRecord(1, Row(9, 5)) + ARecord({7, 8}, SHORT8, NAME_A, NAME_B) +
                                 Raw("H 01") + MRecord("533977") + LRecord(2, Row(15, 5)) +
                                 LRecord(2, Row(3, 5)).replace(49, 6, "999999");
    // Starts at 1 because the case without data is covered by the test above.
    for (size_t n = 1; n <= strSheet.size(); ++n) {
        CGuardedBuffer buf(strSheet.substr(0, n));
        CReadAll v;
        // The returned end is not checked here. An overrun shows itself as a memory fault at the
        // page behind the buffer, and the visitor's reads of points and names count as much as the
        // walk's own.
        WalkBoundarySheet(buf.Data(), static_cast<int>(n), v);
    }
}

// The bundled sample walks to its end.
TEST(BoundaryWalkerTest, BundledSampleWalksToItsEnd) {
    CTeskDoc doc;
    CListReporter reporter;
    // The sample is optional, so its absence skips the test instead of failing it.
    if (!doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-bay-5339.mby", reporter))
        GTEST_SKIP() << "samples/tokyo-bay-5339.mby not found";
    ASSERT_EQ(doc.m_nFileType, FT_BOUNDARY);
    CReadAll v;
    const VectorSheet::EWalkEnd nEnd = WalkBoundarySheet(doc.m_pData, doc.m_nFileSize, v);
    // Either a clean end of the data or an end mark will do; CutOff and BadCount would mean that
    // the walk lost its place in the records.
    EXPECT_TRUE(nEnd == VectorSheet::EWalkEnd::EndOfData || nEnd == VectorSheet::EWalkEnd::EndMark);
    // The visitor writes " cut" for each line whose points are incomplete, so its absence covers
    // all lines at once.
    EXPECT_EQ(v.m_strLog.find(" cut"), std::string::npos);
}

TEST(BoundaryWalkerTest, FieldValueReadsLikeAtoiOfACopy) {
    struct {
        const char* pszField;
        int n;
    } cases[] = {
        {"  123", 123}, {"12 34", 12}, {"     ", 0}, {"-0012", -12},   {"+0042", 42}, {"\t\t 07", 7},
        {"- 123", 0},   {"1a234", 1},  {"00000", 0}, {"99999", 99999}, {"--123", 0},  {"12-34", 12},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszField);
        EXPECT_EQ(VectorSheet::FieldValue(c.pszField, 5), c.n);
        // The table's numbers are checked against both readers, so the two cannot drift apart
        // while one of them still matches.
        EXPECT_EQ(VectorSheet::FieldValue(c.pszField, 5), FieldAtoi(c.pszField, 5, 0, 5));
    }
    // A zero byte ends the number as it would end the copied string.
    EXPECT_EQ(VectorSheet::FieldValue(std::string("12\0"
                                                  "34",
                                                  5)
                                          .data(),
                                      5),
              12);
    // Every field of 5 bytes over an alphabet that makes each shape: leading,
    // inner and trailing blanks, signs, other white space, other bytes.
    const char kAlphabet[] = {' ', '0', '9', '-', '+', '\t', 'x', '\0'};
    char szField[5];
    // Counts through all 8^5 = 32768 fields, taking n as a base-8 number whose lowest digit
    // selects the first byte.
    for (int n = 0; n < 8 * 8 * 8 * 8 * 8; ++n) {
        for (int i = 0, r = n; i < 5; ++i, r /= 8)
            szField[i] = kAlphabet[r % 8];
        // Compares with a plain condition so that the message is built only for a mismatch.
        // PrintToString shows tabs and zero bytes in the field as escapes.
        if (VectorSheet::FieldValue(szField, 5) != FieldAtoi(szField, 5, 0, 5))
            ADD_FAILURE() << "field " << testing::PrintToString(std::string(szField, 5));
    }
}

} // namespace boundary

namespace sheet10000 {

using namespace Sheet10000Fixtures;

// ---------------------------------------------------------------------------
// The walk itself: what it yields, how it ends, and that it never reads past
// the data (the data sits right before an inaccessible page).

using VectorSheetTest::CGuardedBuffer;

// Turns each feature and annotation into one line of text that a test can compare as a whole.
// Along the way it checks batch decoding against random access and reads every byte the walk
// offers, so the same visitor serves the guard-page test.
struct CReadAll : CSheetVisitor {
    void OnLineFeature(const CSheetLineFeature& f) {
        // The n is the declared number of points and m the number of data lines; the number after
        // them is what can really be read, which either of them may limit.
        m_strLog += "2 " + std::to_string(f.GetCode()) + " n" + std::to_string(f.GetDeclaredCount()) + " m" +
                    std::to_string(f.GetLineCount()) + " " + std::to_string(f.GetPointCount()) +
                    (f.IsCutOff() ? " cut" : "") + ":";
        std::vector<POINT> pts(static_cast<size_t>(f.GetPointCount()) + 1);
        int nFirst = 0;
        // Batches of 4 do not divide the 6 points of a data line, so a batch has to continue
        // across a line boundary.
        while (int nGot = f.DecodePoints(nFirst, pts.data() + nFirst, 4))
            nFirst += nGot;
        EXPECT_EQ(nFirst, f.GetPointCount());
        for (int k = 0; k < f.GetPointCount(); ++k) {
            const POINT pt = pts[static_cast<size_t>(k)];
            EXPECT_EQ(pt.x, f.GetPoint(k).x);
            EXPECT_EQ(pt.y, f.GetPoint(k).y);
            m_strLog += " " + std::to_string(pt.x) + "," + std::to_string(pt.y);
        }
        m_strLog += "\n";
    }
    void OnAnnotation(const CSheetAnnotation& a) {
        // Only the first 4 text bytes go into the log, to keep the expected strings short.
        m_strLog += "7 " + std::to_string(a.GetCode()) + " " + std::to_string(a.GetPoint().x) + "," +
                    std::to_string(a.GetPoint().y) + " " + std::string(a.GetText(), 4) + "\n";
        // Reads the text over its full fixed width, blanks included, because a drawing routine may
        // use all of it.
        for (int i = 0; i < SHEET_TEXT_BYTES; ++i)
            m_nSum += static_cast<unsigned char>(a.GetText()[i]);
    }
    std::string m_strLog;
    unsigned m_nSum = 0;
};

TEST(Sheet10000WalkerTest, YieldsItemsInFileOrder) {
    // Group(3) covers the feature, the '5' item and the annotation; the '5' item counts toward the
    // group and its line is stepped over, but the visitor hears nothing of it. The second feature
    // declares 9 points on a single line, which holds 6, so 6 are yielded, the unused places among
    // them as 999,999.
    const std::string strSheet = Header() + Group(3) + Feature(1101, Zigzag(7), 7, 3) + Item('5', 1) +
                                 Annotation(9999, {4, 5}, "abcd") + Group(1) + Feature(2101, Zigzag(2), 9, 1);
    CGuardedBuffer buf(strSheet);
    CReadAll v;
    EXPECT_EQ(WalkSheet10000(buf.Data(), static_cast<int>(strSheet.size()), v),
              VectorSheet::EWalkEnd::EndOfData);
    EXPECT_EQ(v.m_strLog, "2 1101 n7 m3 7: 1,500 11,501 21,500 31,501 41,500 51,501 61,500\n"
                          "7 9999 4,5 abcd\n"
                          "2 2101 n9 m1 6: 1,500 11,501 999,999 999,999 999,999 999,999\n");
}

TEST(Sheet10000WalkerTest, TellsHowTheWalkEnded) {
    using VectorSheet::EWalkEnd;
    const std::string strSheet = Header() + Group(1) + Feature(2101, Zigzag(8));
    struct {
        const char* pszWhat;
        std::string strData;
        EWalkEnd nEnd;
    } cases[] = {
        {"whole lines", strSheet, EWalkEnd::EndOfData},
        {"cut", strSheet.substr(0, strSheet.size() - 1), EWalkEnd::CutOff},
        {"more items than lines", Header() + Group(3) + Feature(2101, Zigzag(8)), EWalkEnd::CutOff},
        {"annotation text on a partial line",
         (Header() + Group(1) + Annotation(8101, {1, 1}, "a")).substr(0, 86 * 6 - 2), EWalkEnd::CutOff},
        {"negative count", Header() + Group(-5), EWalkEnd::BadCount},
        {"header only", Header(), EWalkEnd::EndOfData},
        {"no data", "", EWalkEnd::EndOfData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        CReadAll v;
        // A group that promises 3 items but is followed by one ends as CutOff, although the data
        // stops at a line end. So does an annotation whose last line lacks its final two bytes,
        // whereas a header with no groups is a normal end.
        EXPECT_EQ(WalkSheet10000(c.strData.data(), static_cast<int>(c.strData.size()), v), c.nEnd);
    }
}

// The bundled sample walks to its end.
TEST(Sheet10000WalkerTest, BundledSampleWalksToItsEnd) {
    CTeskDoc doc;
    CListReporter reporter;
    if (!doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-533945-2.rst", reporter))
        GTEST_SKIP() << "samples/tokyo-533945-2.rst not found";
    ASSERT_EQ(doc.m_nFileType, FT_SHEET10000);
    CReadAll v;
    // Unlike the boundary walk's sample, this one has to finish exactly at the end of the data.
    EXPECT_EQ(WalkSheet10000(doc.m_pData, doc.m_nFileSize, v), VectorSheet::EWalkEnd::EndOfData);
}

TEST(Sheet10000WalkerTest, NeverReadsPastTheDataWhereverItIsCut) {
    // The first feature of the second group claims 9999 points and has 9999 written at offset 31
    // as well, so the walk must be bounded by the bytes present and not by what the record says.
    // Placing it before another feature means that cuts fall both inside it and after it.
    const std::string strSheet =
        Header() + Group(3) + Feature(2101, Zigzag(8)) + Annotation(8101, {1, 2}, TOWN) + Item('5', 0) +
        Group(2) + Feature(1101, Zigzag(3), 9999, 1).replace(31, 4, "9999") + Feature(1101, Zigzag(3));
    for (size_t n = 1; n <= strSheet.size(); ++n) {
        CGuardedBuffer buf(strSheet.substr(0, n));
        CReadAll v;
        WalkSheet10000(buf.Data(), static_cast<int>(n), v);
    }
}

} // namespace sheet10000

} // namespace
