// Code page 932 decoding: the Microsoft extensions and mappings that plain
// Shift_JIS lacks, half-width katakana, and damaged byte strings.
#include "Cp932.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct SDecodeCase {
    const char* pszName;
    std::string strBytes;
    std::u32string strWant;
    bool bClean;
};

// Test names carry the case's name; this keeps gtest from printing the
// struct's raw bytes (pointers included) after them.
void PrintTo(const SDecodeCase& c, std::ostream* pOut) {
    *pOut << c.pszName;
}

class Cp932DecodeTest : public testing::TestWithParam<SDecodeCase> {};

TEST_P(Cp932DecodeTest, Decodes) {
    const SDecodeCase& c = GetParam();
    std::u32string str = U"<";
    EXPECT_EQ(DecodeCp932(c.strBytes.data(), static_cast<int>(c.strBytes.size()), str), c.bClean);
    EXPECT_EQ(str, U"<" + c.strWant); // appended to what was there
}

INSTANTIATE_TEST_SUITE_P(
    Table, Cp932DecodeTest,
    testing::Values(SDecodeCase{"Ascii", "A\\~ 1", U"A\\~ 1", true},
                    SDecodeCase{"Kanji", "\x93\x8C\x8B\x9E", U"\u6771\u4EAC", true}, // 東京
                    SDecodeCase{"IdeographicSpace", "\x81\x40", U"\u3000", true},
                    SDecodeCase{"HalfWidthKatakana", "\xB1\xDF\xA1", U"\uFF71\uFF9F\uFF61", true},
                    // NEC row 13 and the IBM extensions, both in NEC's and IBM's rows.
                    SDecodeCase{"NecCircledOne", "\x87\x40", U"\u2460", true},
                    SDecodeCase{"NecRomanOne", "\x87\x54", U"\u2160", true},
                    SDecodeCase{"IbmSmallRoman", "\xFA\x40", U"\u2170", true},
                    SDecodeCase{"NecSelectedIbm", "\xED\x40", U"\u7E8A", true},
                    // Microsoft's mappings of JIS symbols.
                    SDecodeCase{"WaveDashIsFullWidthTilde", "\x81\x60", U"\uFF5E", true},
                    SDecodeCase{"MinusIsFullWidthHyphenMinus", "\x81\x7C", U"\uFF0D", true},
                    SDecodeCase{"BackslashIsFullWidth", "\x81\x5F", U"\uFF3C", true},
                    SDecodeCase{"PrefectureName", "\x88\xA4\x92\x6D\x8C\xA7", U"\u611B\u77E5\u770C",
                                true}, // 愛知県
                    // Damage: a cut-off lead byte, a lead byte before a byte that cannot
                    // trail (read again alone), an unassigned pair (both bytes used).
                    SDecodeCase{"LeadByteCutOff", "A\x93", U"A\uFFFD", false},
                    SDecodeCase{"LeadBeforeSpace", "\x81 A", U"\uFFFD A", false},
                    SDecodeCase{"UnassignedPair", "\x85\x40Z", U"\uFFFDZ", false}),
    [](const testing::TestParamInfo<SDecodeCase>& info) { return std::string(info.param.pszName); });

TEST(Cp932, NeverReadsPastTheCount) {
    // The byte after the count would complete the character.
    const char bytes[] = "\x93\x8C";
    std::u32string str;
    EXPECT_FALSE(DecodeCp932(bytes, 1, str));
    EXPECT_EQ(str, U"\uFFFD");
    str.clear();
    EXPECT_TRUE(DecodeCp932(bytes, 0, str));
    EXPECT_TRUE(DecodeCp932(nullptr, 5, str));
    EXPECT_TRUE(DecodeCp932(bytes, -3, str));
    EXPECT_TRUE(str.empty());
}

TEST(Cp932, EveryByteStringDecodesToAtMostOneCharacterPerByte) {
    // All 65536 two-byte strings: no crash, never more characters than bytes,
    // and a lead byte followed by a trail byte is one character.
    int nPairs = 0;
    for (int a = 0; a < 256; ++a) {
        for (int b = 0; b < 256; ++b) {
            const char bytes[2] = {static_cast<char>(a), static_cast<char>(b)};
            std::u32string str;
            DecodeCp932(bytes, 2, str);
            ASSERT_GE(str.size(), 1u);
            ASSERT_LE(str.size(), 2u);
            nPairs += str.size() == 1;
        }
    }
    // 0x81-0x9F and 0xE0-0xFC lead 60 rows of 188 trail bytes each.
    EXPECT_EQ(nPairs, 60 * 188);
}

TEST(Cp932, Utf8) {
    EXPECT_EQ(Cp932ToUtf8("\x87\x40", 2), "\xE2\x91\xA0"); // ①
    EXPECT_EQ(Cp932ToUtf8("\x93\x8C\x8B\x9E", 4), "東京");
    EXPECT_EQ(Cp932ToUtf8("\xB1", 1), "ｱ");
    EXPECT_EQ(Cp932ToUtf8("abc", 3), "abc");
    EXPECT_EQ(Cp932ToUtf8("\x93", 1), "\xEF\xBF\xBD");
    EXPECT_EQ(Cp932ToUtf8(nullptr, 3), "");
}

} // namespace
