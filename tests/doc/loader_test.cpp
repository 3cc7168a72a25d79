// The loader: kinds from fixed bytes, extents, messages, grid decoding and
// bounds, and files cut short anywhere.
#include "Fields.h"
#include "LoadReporter.h"
#include "TeskDoc.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Bytes built in memory are pushed through CTeskDoc::Serialize, and each test then looks at the
// kind, extents, heights or bounds that the document ended up with and at the messages the
// reporter collected. Put lays fields at fixed offsets, MakeGrid uses it to assemble whole grid
// files, and Load runs one document over the result. The document and its reporter stay together
// in one heap object, so a test can examine both after the source is gone. Doubles are compared
// exactly, so the arithmetic of the loader is pinned as well as its parsing.
struct SLoaded {
    std::unique_ptr<CTeskDoc> pDoc = std::make_unique<CTeskDoc>();
    CListReporter reporter;
};

// The source lives only for the duration of this call, so what a test reads afterwards has to be
// held by the document itself. Failures show up as messages in the reporter, not as a return
// value.
std::unique_ptr<SLoaded> Load(const std::string& strBytes) {
    auto p = std::make_unique<SLoaded>();
    CMemorySource src(strBytes.data(), strBytes.size());
    p->pDoc->Serialize(src, p->reporter);
    return p;
}

// Overwrites bytes in place and never shifts what follows, so offsets stay valid whatever the
// order of calls. The string is taken by value, which lets many cases start from one shared base.
std::string Put(std::string s, size_t nAt, const std::string& strField) {
    // A field beyond the end first extends the string with blanks: putting 5 bytes at 30 into a
    // 1-byte string gives 35 bytes, 1 to 29 blank.
    if (s.size() < nAt + strField.size()) s.resize(nAt + strField.size(), ' ');
    s.replace(nAt, strField.size(), strField);
    return s;
}

// A grid file of N points a side: header with corners and flags, then the
// records of the present rows. Heights are given per file row (north first)
// as one value per point, in tenths of a metre.
std::string MakeGrid(int nPoints, const std::string& strFlags, int (*height)(int r, int k),
                     const std::string& strCorners = "0353000139451503540001400000") {
    // The count field is three characters wide, and to_string(80) would give two, leaving a blank
    // that the loader does not accept as a grid kind.
    const std::string strCount = nPoints == 80 ? "080" : std::to_string(nPoints);
    // The header takes 1011 bytes with its line end at 1009, so the first record starts at offset
    // 1011.
    std::string s(1011, ' ');
    s = Put(s, 0, "634255");
    s = Put(s, 11, "1997");
    s = Put(s, 15, "2001");
    s = Put(s, 19, "2001");
    s = Put(s, 23, strCount);
    s = Put(s, 26, strCount);
    s = Put(s, 29, strCorners);
    s = Put(s, 225, strFlags);
    s.replace(1009, 2, "\r\n");
    for (int r = 0; r < nPoints; ++r) {
        // A row without the flag '1' gets no record at all, not a blank one, so the records after
        // it move up.
        if (strFlags[static_cast<size_t>(r)] != '1') continue;
        char szLead[32];
        std::snprintf(szLead, sizeof szLead, "634255%03d", r + 1);
        std::string rec = szLead;
        for (int k = 0; k < nPoints; ++k) {
            char sz[16];
            // Each height takes exactly five characters and the lead nine, so a record of 80
            // points is 9 + 400 + 2 = 411 bytes, the stride the truncation tests count with.
            std::snprintf(sz, sizeof sz, "%5d", height(r, k));
            rec += sz;
        }
        s += rec + "\r\n";
    }
    return s;
}

// Distinct heights that fit the 5-character field, negatives included.
int RowColumn(int r, int k) {
    // The remainder lies in 0 to 18999, so heights run from -9000 to 9999. Both ends fit five
    // characters, and the lowest, -900.0 after scaling, cannot be mistaken for the -9999 field
    // tested below.
    return (r * 337 + k * 71) % 19000 - 9000;
}

} // namespace

TEST(LoaderKind, FromFixedBytesOnly) {
    struct SCase {
        const char* pszName;
        std::string strBytes;
        MapFileType nType;
        int nExtentX, nExtentY;
    };
    std::string strGrid(60, ' ');
    // Extents of a grid are intervals, so 200 points give 199. The sheet case shows the order of
    // its corner fields: x comes from the second and fourth, 800 - 200 = 600, and y from the first
    // and third, 900 - 100 = 800. A leading M wins over a point count at 23.
    const std::vector<SCase> cases = {
        {"grid 200", Put(strGrid, 23, "200"), FT_GRID200, 199, 199},
        {"grid 320", Put(strGrid, 23, "320"), FT_GRID320, 319, 319},
        {"grid 080", Put(strGrid, 23, "080"), FT_GRID80, 79, 79},
        {"80 and a blank", Put(strGrid, 23, "80 "), FT_UNKNOWN, 0, 0},
        {"a blank and 80", Put(strGrid, 23, " 80"), FT_UNKNOWN, 0, 0},
        {"M with 200 at 23", Put(Put(strGrid, 0, "M"), 23, "200"), FT_BOUNDARY, 80000, 80000},
        {"M alone", "M", FT_BOUNDARY, 80000, 80000},
        {"M with 10000 at 30",
         Put(Put(Put(std::string(120, ' '), 0, "M"), 30, "10000"), 86, "    100    200    900    800"),
         FT_SHEET10000, 600, 800},
        {"m lower case", Put(Put(strGrid, 0, "m"), 30, "10000"), FT_UNKNOWN, 0, 0},
        {"short file", "12345", FT_UNKNOWN, 0, 0},
    };
    for (const SCase& c : cases) {
        auto p = Load(c.strBytes);
        EXPECT_EQ(p->pDoc->m_nFileType, c.nType) << c.pszName;
        EXPECT_EQ(p->pDoc->m_nExtentX, c.nExtentX) << c.pszName;
        EXPECT_EQ(p->pDoc->m_nExtentY, c.nExtentY) << c.pszName;
        EXPECT_EQ(p->pDoc->m_nFileSize, static_cast<int>(c.strBytes.size())) << c.pszName;
        // The document keeps one zero byte after the file's bytes, outside m_nFileSize, so the
        // index equal to the size is readable.
        EXPECT_EQ(p->pDoc->m_pData[c.strBytes.size()], '\0') << c.pszName;
        if (c.nType == FT_UNKNOWN) {
            EXPECT_EQ(p->reporter.m_messages, std::vector<std::string>{"Unknown file format!"}) << c.pszName;
        } else {
            EXPECT_TRUE(p->reporter.m_messages.empty()) << c.pszName;
        }
    }
}

TEST(LoaderMessages, EmptyAndShortReads) {
    auto pEmpty = Load("");
    EXPECT_EQ(pEmpty->reporter.m_messages, std::vector<std::string>{"Data initial error (File Size)..."});
    EXPECT_EQ(pEmpty->pDoc->m_pData, nullptr);
    EXPECT_EQ(pEmpty->pDoc->m_nFileType, FT_UNKNOWN);
    EXPECT_EQ(pEmpty->pDoc->m_nExtentX, 0);

    // A source that claims more bytes than it delivers.
    class CShortSource : public CArchiveSource {
    public:
        // One byte 'M' would be enough for a boundary sheet if it were the whole file. Here 100
        // bytes were promised, so the kind must remain unknown and the size 0.
        unsigned long long GetLength() override { return 100; }
        size_t Read(void* p, size_t) override {
            static_cast<char*>(p)[0] = 'M';
            return 1;
        }
    } shortSrc;
    CTeskDoc doc;
    CListReporter reporter;
    doc.Serialize(shortSrc, reporter);
    EXPECT_EQ(reporter.m_messages, std::vector<std::string>{"Data initial error (File Read)..."});
    EXPECT_EQ(doc.m_nFileType, FT_UNKNOWN);
    EXPECT_EQ(doc.m_nFileSize, 0);

    // A size beyond the 32-bit file size is refused instead of overflowing.
    class CHugeSource : public CArchiveSource {
    public:
        // 3 << 30 is 3221225472, above the largest 32-bit int, 2147483647.
        unsigned long long GetLength() override { return 3ull << 30; }
        size_t Read(void*, size_t) override {
            // The refusal has to follow from the length alone, before any buffer is filled.
            ADD_FAILURE() << "must not read";
            return 0;
        }
    } hugeSrc;
    CTeskDoc docHuge;
    CListReporter reporterHuge;
    docHuge.Serialize(hugeSrc, reporterHuge);
    // This one asserts, because the next line indexes the first message and must not run on an
    // empty list.
    ASSERT_EQ(reporterHuge.m_messages.size(), 1u);
    EXPECT_EQ(reporterHuge.m_messages[0], MSG_FILE_TOO_LARGE);
    EXPECT_EQ(docHuge.m_pData, nullptr);
}

TEST(GridDecode, RowsNorthFirstAndPackedRecords) {
    struct SCase {
        const char* pszName;
        int nPoints;
        std::string strFlags;
    };
    // Flags other than '1' mean an absent row: in the mixed case the blank, the '2' and the '0'
    // all leave their rows without data. Absent rows at the start or in the middle reveal a
    // decoder that finds a record by row number instead of by counting the present rows before it.
    const std::vector<SCase> cases = {
        {"all present 200", 200, std::string(200, '1')},
        {"row 0 absent", 200, "0" + std::string(199, '1')},
        {"all absent", 200, std::string(200, '0')},
        {"80 points, mixed flags", 80, "1 2" + std::string(37, '1') + "0" + std::string(39, '1')},
        {"320 points", 320, std::string(300, '1') + std::string(20, '0')},
    };
    for (const SCase& c : cases) {
        auto p = Load(MakeGrid(c.nPoints, c.strFlags, RowColumn));
        const CTeskDoc& doc = *p->pDoc;
        ASSERT_EQ(doc.m_nExtentX, c.nPoints - 1) << c.pszName;
        for (int r = 0; r < c.nPoints; ++r) {
            // File rows run from north to south while y grows northward, so with 80 points row 0
            // is y 79 and row 79 is y 0.
            const int y = c.nPoints - 1 - r;
            for (int k : {0, 1, c.nPoints / 2, c.nPoints - 1}) {
                // The expected value uses the same multiplication by 0.1 as the decoder. Dividing
                // by 10 could differ in the last bit and fail the exact comparison.
                const double dExpected =
                    c.strFlags[static_cast<size_t>(r)] == '1' ? RowColumn(r, k) * 0.1 : NO_DATA_ELEVATION;
                ASSERT_EQ(doc.m_grid.At(k, y), dExpected) << c.pszName << " r=" << r << " k=" << k;
            }
        }
    }
}

TEST(GridDecode, FieldsByTheAtoiRule) {
    static const char* const kFields[] = {"  123", "-0045", "     ", "-9999", "12 34", "+0007"};
    static const int kExpected[] = {123, -45, 0, -9999, 12, 7};
    // Start from zero heights and overwrite the first six fields of the first record, at offsets
    // 1020, 1025 and so on. That record is the northernmost row, hence y 79 below.
    std::string strFile = MakeGrid(80, std::string(80, '1'), [](int, int) { return 0; });
    for (int k = 0; k < 6; ++k)
        strFile.replace(1011 + 9 + 5 * static_cast<size_t>(k), 5, kFields[k]);
    auto p = Load(strFile);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(p->pDoc->m_grid.At(k, 79), kExpected[k] * 0.1) << kFields[k];
    // -9999 is an ordinary value one step below the no-data mark.
    EXPECT_LT(p->pDoc->m_grid.At(3, 79), NO_DATA_ELEVATION);
}

TEST(GridDecode, TruncatedFileKeepsWhatItHolds) {
    const std::string strFull = MakeGrid(80, std::string(80, '1'), RowColumn);
    // Cut inside the third record's fifth field: earlier fields stay, the
    // rest of the sheet is no data.
    const size_t nCut = 1011 + 2 * 411 + 9 + 5 * 4 + 2;
    // The cut falls at 1011 + 822 + 9 + 20 + 2 = 1864, two bytes into field 4 of row 2, which is y
    // 77.
    auto p = Load(strFull.substr(0, nCut));
    const CTeskDoc& doc = *p->pDoc;
    EXPECT_EQ(doc.m_nFileType, FT_GRID80);
    EXPECT_EQ(doc.m_grid.At(79, 78), RowColumn(1, 79) * 0.1);
    EXPECT_EQ(doc.m_grid.At(3, 77), RowColumn(2, 3) * 0.1);
    EXPECT_EQ(doc.m_grid.At(4, 77), NO_DATA_ELEVATION);
    // The southwest corner belongs to the last record, which is wholly gone.
    EXPECT_EQ(doc.m_grid.At(0, 0), NO_DATA_ELEVATION);
}

// Every prefix of each kind loads without reading past its data (run under
// the sanitizers in CI) and ends in a defined state.
TEST(LoaderTruncation, EveryPrefixLoads) {
    std::string strSheet(4 * 86, ' ');
    strSheet = Put(Put(Put(strSheet, 0, "M 5339452"), 30, "10000"), 86, "      0      0   4630   5650");
    const std::vector<std::string> files = {
        MakeGrid(80, std::string(80, '1'), RowColumn).substr(0, 1011 + 3 * 411),
        Put(Put(std::string(148, ' '), 0, "M 533900"), 72, "\r\n"),
        strSheet,
    };
    for (const std::string& strFile : files) {
        // The upper bound is included, so the uncut file is loaded too, and n = 0 covers the empty
        // one.
        for (size_t n = 0; n <= strFile.size(); ++n) {
            // Copy into an exact-size heap block so a read past it is caught.
            std::unique_ptr<char[]> pExact(new char[n ? n : 1]);
            std::copy(strFile.begin(), strFile.begin() + static_cast<long>(n), pExact.get());
            CTeskDoc doc;
            CListReporter reporter;
            CMemorySource src(pExact.get(), n);
            doc.Serialize(src, reporter);
            // A prefix gives exactly one message when it is empty or too short to tell its kind,
            // as a grid file is before its point count at 23 is complete. A file starting with M
            // is already a known kind from its first byte, so its longer prefixes are silent.
            EXPECT_EQ(reporter.m_messages.size(), n == 0 || doc.m_nFileType == FT_UNKNOWN ? 1u : 0u) << n;
        }
    }
}

TEST(Bounds, FromMeshCodesAndCorners) {
    struct SCase {
        const char* pszName;
        std::string strBytes;
        double dSouth, dWest, dNorth, dEast;
    };
    std::string strSheet = Put(Put(std::string(120, ' '), 0, "M 53394"), 30, "10000");
    // Completes the mesh code to 533945 and sets the quarter digit after it.
    auto quarter = [&](const char* q) { return Put(Put(strSheet, 7, "5"), 8, q); };
    // Mesh 5339 starts at 53 / 1.5 = 35.333 north and 100 + 39 = 139 east. Digits 4 and 5 add 4 *
    // 5 minutes and 5 * 7.5 minutes, giving 35.667 and 139.625. Quarters 1 to 4 are southwest,
    // southeast, northeast and northwest, and any other digit reads as 1. Grid corners are
    // degrees, minutes and seconds: 1394515 is 139 + 45/60 + 15/3600 = 139.754.
    const std::vector<SCase> cases = {
        {"boundary 5339", Put(std::string(40, ' '), 0, "M 5339"), 35.33333333333333, 139, 35.99999999999999,
         140},
        {"quarter 2", quarter("2"), 35.666666666666664, 139.6875, 35.70833333333333, 139.75},
        {"quarter 3", quarter("3"), 35.70833333333333, 139.6875, 35.74999999999999, 139.75},
        {"quarter 4", quarter("4"), 35.70833333333333, 139.625, 35.74999999999999, 139.6875},
        {"quarter 1", quarter("1"), 35.666666666666664, 139.625, 35.70833333333333, 139.6875},
        {"quarter other", quarter("x"), 35.666666666666664, 139.625, 35.70833333333333, 139.6875},
        {"grid corners", MakeGrid(80, std::string(80, '0'), RowColumn, "0353000139451503540001400000"), 35.5,
         139.75416666666666, 35.666666666666664, 140},
        {"grid blank-led degrees",
         MakeGrid(80, std::string(80, '0'), RowColumn, " 3500001390000 36000014000 0"), 35, 139, 36, 140},
    };
    for (const SCase& c : cases) {
        auto p = Load(c.strBytes);
        const GeoBounds& b = p->pDoc->m_bounds;
        // Exact equality is intended: 35.99999999999999 instead of 36 is the result of a
        // particular order of operations, so rearranging the formula breaks the test.
        EXPECT_EQ(b.dSouth, c.dSouth) << c.pszName;
        EXPECT_EQ(b.dWest, c.dWest) << c.pszName;
        EXPECT_EQ(b.dNorth, c.dNorth) << c.pszName;
        EXPECT_EQ(b.dEast, c.dEast) << c.pszName;
    }
    EXPECT_EQ(FormatReal(35.33333333333333), "35.33333333333333");
    EXPECT_EQ(FormatReal(139.0), "139");
}

TEST(Fields, AtoiAndAtofRules) {
    struct SCase {
        const char* pszField;
        int nInt;
        double dReal;
    };
    // Integers stop at the first byte that is no digit and saturate at the int limits, while reals
    // also take fraction and exponent: "1e3" is 1 for the one and 1000 for the other.
    const std::vector<SCase> cases = {
        {"  123", 123, 123}, {"12 34", 12, 12},
        {"     ", 0, 0},     {"-0045", -45, -45},
        {" +7.5", 7, 7.5},   {"abc", 0, 0},
        {"", 0, 0},          {"99999999999", 2147483647, 99999999999.0},
        {"1e3", 1, 1000},    {"-2147483648", -2147483647 - 1, -2147483648.0},
    };
    for (const SCase& c : cases) {
        EXPECT_EQ(TeskAtoi(c.pszField), c.nInt) << c.pszField;
        EXPECT_EQ(TeskAtof(c.pszField), c.dReal) << c.pszField;
    }
    // A field never runs into the next one, nor past the data.
    const char data[] = {'1', '2', '3', '4', '5'};
    // The arguments are data, size, offset and width. The array has no terminator, so only width
    // and size can stop the reading.
    EXPECT_EQ(FieldAtoi(data, 5, 0, 2), 12);
    // A width of 7 from offset 3 is clipped to the two bytes left.
    EXPECT_EQ(FieldAtoi(data, 5, 3, 7), 45);
    // A field starting past the end reads as 0, like an empty one.
    EXPECT_EQ(FieldAtoi(data, 5, 9, 3), 0);
}
