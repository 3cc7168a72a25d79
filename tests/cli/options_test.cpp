// The option parser and the value rules every command shares: what each
// form accepts and refuses, and the messages of a refusal; the window's
// switches read through the same parser.
#include "CommandLine.h"
#include "Naming.h"
#include "Options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Holds ParseSize to its whole grammar: digits, a lower-case x, digits, and nothing before,
// between or after. The limit passed in, 32768, is inclusive and applies to a side by itself:
// "32768x32768" is accepted and "32769x1" is refused although its area is small. Leading zeros are
// plain decimal, so "007x8" reads as 7 by 8.
TEST(OptionValues, SizesAreTwoPositiveWholeNumbersAndASmallX) {
    const struct {
        const char* psz;
        bool bOk;
        int nW, nH;
    } cases[] = {
        {"800x600", true, 800, 600}, {"1x1", true, 1, 1},      {"32768x32768", true, 32768, 32768},
        {"007x8", true, 7, 8},       {"5x3junk", false, 0, 0}, {"5x", false, 0, 0},
        {"x3", false, 0, 0},         {"0x5", false, 0, 0},     {"5x0", false, 0, 0},
        {"-5x3", false, 0, 0},       {"+5x3", false, 0, 0},    {" 5x3", false, 0, 0},
        {"5 x3", false, 0, 0},       {"5X3", false, 0, 0},     {"5x3x2", false, 0, 0},
        {"1.5x2", false, 0, 0},      {"32769x1", false, 0, 0}, {"99999999999999999999x1", false, 0, 0},
        {"0x10x20", false, 0, 0},    {"", false, 0, 0},
    };
    for (const auto& c : cases) {
        // No accepted size is negative, so a -1 still there after a refusal shows that the parser
        // wrote to neither side, not even the one it could read, as in "5x".
        int nW = -1, nH = -1;
        EXPECT_EQ(ParseSize(c.psz, 32768, nW, nH), c.bOk) << "'" << c.psz << "'";
        if (c.bOk) {
            EXPECT_EQ(std::pair(nW, nH), std::pair(c.nW, c.nH)) << c.psz;
        }
        if (!c.bOk) {
            EXPECT_EQ(std::pair(nW, nH), std::pair(-1, -1)) << "left alone: " << c.psz;
        }
    }
}

// Several refused rows, such as "#-12345", "#0x1234" and "# 12345", are seven characters long,
// just like a valid colour. A length check followed by a lenient number conversion would let them
// through, so each of the six characters has to be a hex digit itself.
TEST(OptionValues, ColoursAreAHashAndSixHexDigits) {
    const struct {
        const char* psz;
        bool bOk;
        COLORREF cr;
    } cases[] = {
        {"#A0b1C2", true, RGB(0xA0, 0xB1, 0xC2)},
        {"#000000", true, RGB(0, 0, 0)},
        {"#ffffff", true, RGB(255, 255, 255)},
        {"#-12345", false, 0},
        {"#0x1234", false, 0},
        {"# 12345", false, 0},
        {"#12345", false, 0},
        {"#1234567", false, 0},
        {"A0B1C2", false, 0},
        {"#GGGGGG", false, 0},
        {"#+12345", false, 0},
        {"", false, 0},
    };
    for (const auto& c : cases) {
        // The start value has a non-zero top byte, which six hex digits cannot produce. Finding it
        // again after a refusal therefore proves that the variable was left alone.
        COLORREF cr = 0x12345678;
        EXPECT_EQ(ParseColor(c.psz, cr), c.bOk) << "'" << c.psz << "'";
        EXPECT_EQ(cr, c.bOk ? c.cr : 0x12345678u) << c.psz;
    }
}

// Covers the four value readers from the loosest range to the strictest: whole numbers within
// inclusive bounds, finite reals, fixed-length lists of reals, and single bits. Their rules differ
// on purpose-made rows: "+1" is a real but not a whole number, and "01" is a whole number but not
// a bit.
TEST(OptionValues, NumbersAreReadWhole) {
    const struct {
        const char* psz;
        long long nMin, nMax;
        bool bOk;
    } wholes[] = {
        {"0", 0, 1, true},
        {"1", 0, 1, true},
        {"2", 0, 1, false},
        {"-1", 0, 1, false},
        {"01", 0, 1, true},
        {" 1", 0, 1, false},
        {"1 ", 0, 1, false},
        {"+1", 0, 1, false},
        {"1.0", 0, 9, false},
        {"0x7", 0, 9, false},
        {"", 0, 9, false},
        {"-3", -5, 5, true},
        {"2147483647", 0, 2400, false},
        {"99999999999999999999999", 0, 2400, false},
        {"2400", 1, 2400, true},
    };
    for (const auto& c : wholes) {
        long long n = 0;
        EXPECT_EQ(ParseWholeNumber(c.psz, c.nMin, c.nMax, n), c.bOk) << "'" << c.psz << "'";
    }
    // Reals must be finite and decimal. "1e999" is too large for a double and is refused like
    // "inf", and "0x10" is refused although strtod would read it as 16.
    const struct {
        const char* psz;
        bool bOk;
        double d;
    } reals[] = {
        {"1.5", true, 1.5},  {"-2e3", true, -2000}, {".5", true, 0.5}, {"+1", true, 1},
        {"0", true, 0},      {"nan", false, 0},     {"inf", false, 0}, {"-inf", false, 0},
        {"1e999", false, 0}, {"1.5x", false, 0},    {"", false, 0},    {"0x10", false, 0},
        {" 1", false, 0},    {"1,5", false, 0},     {"+-1", false, 0},
    };
    for (const auto& c : reals) {
        // No row expects -7, so an accepted value that was never stored would fail the comparison,
        // including the row for 0.
        double d = -7;
        EXPECT_EQ(ParseReal(c.psz, d), c.bOk) << "'" << c.psz << "'";
        if (c.bOk) {
            EXPECT_EQ(d, c.d) << c.psz;
        }
    }
    // The vector is filled once and then passed to every refused list without being reset. The bad
    // lists have too few or too many numbers, an empty place in the middle, at the end or at the
    // front, or the wrong separator.
    std::vector<double> v;
    EXPECT_TRUE(ParseReals("0,2000,100", 3, v));
    EXPECT_EQ(v, (std::vector<double>{0, 2000, 100}));
    for (const char* psz : {"0,2000", "0,2000,100,5", "0,,100", "0,2000,", ",0,1", "0;2000;100"}) {
        EXPECT_FALSE(ParseReals(psz, 3, v)) << psz;
        EXPECT_EQ(v, (std::vector<double>{0, 2000, 100})) << "left alone: " << psz;
    }
    bool b = false;
    for (const char* psz : {"-1", "2", "2147483647", "01", " 1", "", "true"})
        EXPECT_FALSE(ParseBit(psz, b)) << psz;
    // The order matters: b is still false here, so reading "1" must turn it on, and only then does
    // reading "0" show that it is turned off again.
    EXPECT_TRUE(ParseBit("1", b) && b);
    EXPECT_TRUE(ParseBit("0", b) && !b);
}

TEST(OptionParser, ReadsSwitchesValuesAndOperandsByTheTable) {
    bool bFlag = false;
    std::string strOut;
    int nJobs = 0;
    // The -j row captures nJobs by reference, so the variable has to outlive the table. The second
    // field of a row is the hint that refusals quote in parentheses.
    const std::vector<SOptionSpec> table = {
        SwitchOption("--flag", bFlag),
        TextOption("-o", "OUT.png", strOut),
        {"-j", "1 to 1024",
         [&](const std::string& str, std::string&) { return ParseWholeNumber(str, 1, 1024, nJobs); }},
    };
    // A value may follow its short option as the next argument or be attached to it: "-j1025" is
    // split into -j and 1025, and the message names the two apart. A long option is not split at
    // "=", so "--flag=1" is unknown as a whole. A lone "-" is an operand, and after "--"
    // everything is.
    const struct {
        std::vector<const char*> args;
        const char* pszWhy; // nullptr: accepted
        std::vector<std::string> operands;
    } cases[] = {
        {{"a.sem", "--flag", "-o", "x.png", "b.sem"}, nullptr, {"a.sem", "b.sem"}},
        {{"-j4", "a"}, nullptr, {"a"}},
        {{"-j", "4", "-"}, nullptr, {"-"}},
        {{"--", "--flag", "-o"}, nullptr, {"--flag", "-o"}},
        {{"--flags"}, "unknown option '--flags'", {}},
        {{"-x"}, "unknown option '-x'", {}},
        {{"--flag=1"}, "unknown option '--flag=1'", {}},
        {{"-o"}, "-o needs a value (OUT.png)", {}},
        {{"-o", ""}, "bad -o '' (OUT.png)", {}},
        {{"-j", "0"}, "bad -j '0' (1 to 1024)", {}},
        {{"-j1025"}, "bad -j '1025' (1 to 1024)", {}},
        {{"-jx"}, "bad -j 'x' (1 to 1024)", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> operands;
        std::string strWhy;
        // The arguments start with the first real one; there is no program name in front, unlike
        // in the call to ParseCommandLine below.
        const bool bOk =
            ParseOptions(static_cast<int>(c.args.size()), c.args.data(), table, operands, strWhy);
        EXPECT_EQ(bOk, c.pszWhy == nullptr) << c.args.front() << ": " << strWhy;
        if (c.pszWhy) {
            EXPECT_EQ(strWhy, c.pszWhy);
        }
        // Operands are compared only for accepted lines; this test promises nothing about their
        // content after a refusal.
        if (!c.pszWhy) {
            EXPECT_EQ(operands, c.operands) << c.args.front();
        }
    }
}

TEST(OptionParser, EchoesAtMostEightyCharactersOfABadValue) {
    const std::string strLong(130000, 'a');
    std::vector<const char*> args = {"-j", strLong.c_str()};
    int n = 0;
    std::vector<std::string> operands;
    std::string strWhy;
    const std::vector<SOptionSpec> table = {
        {"-j", "N", [&](const std::string& str, std::string&) { return ParseWholeNumber(str, 1, 9, n); }}};
    EXPECT_FALSE(ParseOptions(2, args.data(), table, operands, strWhy));
    EXPECT_EQ(strWhy, "bad -j '" + std::string(80, 'a') + "...' (N)");

    // A cut never splits a character: 79 ASCII and then 3-byte characters.
    const std::string strUtf8 = std::string(79, 'a') + "\xE3\x81\x82\xE3\x81\x82";
    // The string is 79 + 3 + 3 = 85 bytes. A cut at byte 80 would fall inside the first 3-byte
    // character, so the cut moves back to 79. Exactly 80 bytes, as on the next line, come back
    // whole and without dots.
    EXPECT_EQ(EchoValue(strUtf8), std::string(79, 'a') + "...");
    EXPECT_EQ(EchoValue(std::string(80, 'b')), std::string(80, 'b'));
    // Clipping works on a finished message and shortens just the text between the quotes; the
    // words around it stay, and a short quoted value passes unchanged.
    EXPECT_EQ(ClipQuotedValues("unknown event '" + strLong + "'"),
              "unknown event '" + std::string(80, 'a') + "...'");
    EXPECT_EQ(ClipQuotedValues("bad key 'Lft' (Left, Up, Right, Down)"),
              "bad key 'Lft' (Left, Up, Right, Down)");
}

// The default output swaps the last extension only, so "x.tar.gz" becomes "x.tar.png". When the
// extension already matches, in either case, the new one is appended instead: "X.PNG" gives
// "X.PNG.png". A leading dot belongs to the name and a dot in a folder name does not count, while
// a trailing dot is dropped before the extension is added.
TEST(Naming, StemsExtensionsAndDefaultOutputs) {
    const struct {
        const char *pszPath, *pszName, *pszExt, *pszDefaultPng;
    } cases[] = {
        {"a/x.sem", "x.sem", "sem", "a/x.png"},
        {"x.png", "x.png", "png", "x.png.png"}, // never the input itself
        {"X.PNG", "X.PNG", "png", "X.PNG.png"},
        {"dir.d/x", "x", "", "dir.d/x.png"},
        {".hidden", ".hidden", "", ".hidden.png"},
        {"a/b.c/x.tar.gz", "x.tar.gz", "gz", "a/b.c/x.tar.png"},
        {"/abs/x.", "x.", "", "/abs/x.png"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileNameOf(c.pszPath), c.pszName) << c.pszPath;
        EXPECT_EQ(ExtensionOf(c.pszPath), c.pszExt) << c.pszPath;
        EXPECT_EQ(DefaultOutputPath(c.pszPath, "png"), c.pszDefaultPng) << c.pszPath;
        EXPECT_NE(DefaultOutputPath(c.pszPath, "png"), c.pszPath);
    }
    EXPECT_EQ(StemOf(".profile"), ".profile");
    EXPECT_EQ(StemOf("a.b.c"), "a.b");
}

// In the first row /pt takes the file and the printer, passes over "drv" and "port", and "b.mem"
// is a further file. After "--" even "/p" is a file name. In the rows with an error, the command,
// files and printer are placeholders that are not compared.
TEST(WindowSwitches, ClassicFormsReadAsTheLongOnes) {
    using C = SCommandLineInfo;
    const struct {
        std::vector<const char*> args;
        C::EShellCommand nCommand;
        std::vector<std::string> files;
        const char* pszPrinter;
        const char* pszError; // nullptr: accepted
    } cases[] = {
        {{"/pt", "a.mem", "Office", "drv", "port", "b.mem"},
         C::FilePrintTo,
         {"a.mem", "b.mem"},
         "Office",
         nullptr},
        {{"/pt", "a.mem", "Office", "-h"}, C::FilePrintTo, {"a.mem"}, "Office", nullptr},
        {{"/p", "a.mem", "--", "/p"}, C::FilePrint, {"a.mem", "/p"}, "", nullptr},
        {{"-", "x"}, C::FileOpen, {"-", "x"}, "", nullptr},
        {{"/pt", "a.mem"}, C::FileNothing, {}, "", "/pt needs a file and a printer name"},
        {{"--print", "--print-to", "X", "a"}, C::FileNothing, {}, "", "only one print switch may be given"},
        {{"--screenshot"}, C::FileNothing, {}, "", "--screenshot needs a value (an output file)"},
        {{"--print-to-pdf", "", "a"}, C::FileNothing, {}, "", "bad --print-to-pdf '' (an output file)"},
        {{"-hx"}, C::FileNothing, {}, "", "unknown option '-hx'"},
    };
    for (const auto& c : cases) {
        // ParseCommandLine expects the program name as its first argument, as main receives it, so
        // one is put before the case's own arguments.
        std::vector<const char*> argv{"tesk"};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const C info = ParseCommandLine(static_cast<int>(argv.size()), argv.data());
        SCOPED_TRACE(c.args.front());
        if (c.pszError) {
            // The expected text need only occur somewhere in the message, whereas an accepted line
            // must leave the error completely empty.
            EXPECT_NE(info.strError.find(c.pszError), std::string::npos) << info.strError;
            continue;
        }
        EXPECT_EQ(info.strError, "");
        EXPECT_EQ(info.nShellCommand, c.nCommand);
        EXPECT_EQ(info.files, c.files);
        EXPECT_EQ(info.strPrinterName, c.pszPrinter);
    }
}
