// Numeric fields read as the C library's atoi and atof read them, whatever
// the program's locale.
#include "Fields.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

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
