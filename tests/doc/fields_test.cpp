// Numeric fields read as the C library's atoi and atof read them, whatever
// the program's locale.
#include "Fields.h"
#include "MapFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

TEST(Fields, AtofReadsWhatAtofReads) {
    // The test program runs in the C locale, where atof is the reference.
    ASSERT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    const char* const apszFields[] = {
        // Hexadecimal, with fraction, exponent and sign, and what is not.
        "0x1",
        "0X1F",
        " -0x1.8p1",
        "+0x.8",
        "0x1P-2",
        "0x10p",
        "0x",
        "-0x",
        "0xg",
        "0x-1",
        "0x+1",
        "0x1.",
        "0x.p1",
        "0xinf",
        "0x1p99999",
        "-0x1p-99999",
        "0x00000000000000000000001",
        "0x1e3",
        // Two signs are no number, one is.
        "+-1",
        "--1",
        "-+1",
        "++1",
        "- 1",
        "-.5",
        "+.5e1",
        // Special values and limits.
        "inf",
        "-Infinity",
        "nan",
        "nan(123)",
        "1e999",
        "-1e999",
        "1e-999",
        "4.9e-324",
        "1.7976931348623157e308",
        // Decimal fields as the sheets hold them.
        "  139.75",
        "35.",
        ".25",
        "1e",
        "1e+",
        "1,5",
        "\t\n-7.5x",
        "",
    };
    for (const char* psz : apszFields) {
        const double dExpected = std::atof(psz);
        const double dGot = TeskAtof(psz);
        if (std::isnan(dExpected)) {
            EXPECT_TRUE(std::isnan(dGot)) << '"' << psz << '"';
        } else {
            EXPECT_EQ(dGot, dExpected) << '"' << psz << '"';
            EXPECT_EQ(std::signbit(dGot), std::signbit(dExpected)) << '"' << psz << '"';
        }
    }
    // A hexadecimal field is cut at its width like any other.
    const char data[] = {'0', 'x', '1', '0', '0'};
    EXPECT_EQ(FieldAtof(data, 5, 0, 4), 16.0);
}

// The grid decoder's five-byte reading is WholeFieldAtoi's: every field of
// spaces, signs, digits, other white space, other bytes and zero bytes, with
// any bytes after it.
TEST(Fields, GridFieldReadsAsWholeField) {
    const char acBytes[] = {' ',  '-', '+',  '0', '1', '5',    '9',    '\t',
                            '\r', 'a', '\0', '/', ':', '\x80', '\xB9', '\xF0'};
    const int nBytes = sizeof acBytes;
    size_t nDiffer = 0;
    for (int nCode = 0; nCode < nBytes * nBytes * nBytes * nBytes * nBytes; ++nCode) {
        char sz[8];
        for (int i = 0, n = nCode; i < 5; ++i, n /= nBytes)
            sz[i] = acBytes[n % nBytes];
        for (const char* pszAfter : {"   ", "123", "-9\0"}) {
            std::memcpy(sz + 5, pszAfter, 3);
            nDiffer += GridFieldAtoi(sz) != WholeFieldAtoi(sz, 5);
        }
    }
    EXPECT_EQ(nDiffer, 0u);
}

// A grid row reads each field as WholeFieldAtoi does, times 0.1, whichever
// field is next to it: rows of every field of the bytes above, read from
// two starts so that each field is read in both places of a pair.
TEST(Fields, GridRowReadsEveryFieldAsWholeField) {
    const char acBytes[] = {' ', '-', '+', '0', '1', '5', '9', '\t', 'a', '\0', ':', '\xB9'};
    const int nBytes = sizeof acBytes;
    std::string strFields;
    for (int nCode = 0; nCode < nBytes * nBytes * nBytes * nBytes * nBytes; ++nCode)
        for (int i = 0, n = nCode; i < 5; ++i, n /= nBytes)
            strFields += acBytes[n % nBytes];
    strFields += std::string(8, '\0');
    const int nFields = static_cast<int>(strFields.size() / 5) - 2;
    size_t nDiffer = 0;
    double adRow[GRID_MAX_POINTS];
    for (int nStart : {0, 1})
        for (int k0 = nStart; k0 < nFields; k0 += GRID_MAX_POINTS) {
            const int nPoints = std::min(GRID_MAX_POINTS, nFields - k0);
            const char* p = strFields.data() + 5 * static_cast<size_t>(k0);
            DecodeGridRow(p, 5LL * nPoints, nPoints, adRow);
            for (int k = 0; k < nPoints; ++k)
                nDiffer += adRow[k] != WholeFieldAtoi(p + 5 * k, 5) * 0.1;
        }
    EXPECT_EQ(nDiffer, 0u);
}
