// The commands as a user runs them: outputs that would land on an input or
// on a sheet are refused with nothing written, writes to a full stdout fail
// the run, work that would not end or not fit in memory is refused or
// fails cleanly, and options are taken exactly in their forms.
#include "CliTestKit.h"
#include "ContourLimit.h"
#include "PageSetup.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace clitest;

namespace {

// The three samples stand for three kinds of file: an elevation grid, a boundary sheet and a
// 1:10000 sheet. The tests below copy them under misleading extensions such as .png and .tif, so a
// refusal there has to come from the contents, not from the name.
const char* const GRID = "hokkaido-6342.tem";
const char* const BOUNDARY = "tokyo-bay-5339.mby";
const char* const SHEET = "tokyo-533945-2.rst";

// rfind with position 0 can only match at the very start, so this is a prefix test that does not
// scan the rest of the picture. A missing or empty file reads as an empty string and gives false.
bool StartsWithPng(const std::string& str) {
    return str.rfind("\x89PNG", 0) == 0;
}

} // namespace

// ------------------------------------------------------------ inputs kept

class InputCollision : public CFolderTest {};

// Each case runs the program in the same folder, so damage done by one run would still show in the
// checks of the next. The aliases made first matter because comparing path strings would not
// reveal that two names lead to one file.
TEST_F(InputCollision, RenderNeverWritesOntoItsInputOrASheet) {
    // The reference bytes come from the sample itself, not from the copy in the folder, so they
    // stay right even if a run damages the copy.
    const std::string strSheet = ReadFile(Sample(GRID));
    const std::string strBoundary = ReadFile(Sample(BOUNDARY));
    Copy(GRID, "s.sem");
    Copy(GRID, "named.png"); // a sheet whose name looks like a picture
    Copy(BOUNDARY, "other.mby");
    // A hard link is a second name for the same data: writing to hard.png in place would change
    // s.sem. The links are asserted, not just expected, because without them the cases below would
    // test nothing.
    ASSERT_EQ(::link(Path("s.sem").c_str(), Path("hard.png").c_str()), 0);
    ASSERT_EQ(::symlink(Path("s.sem").c_str(), Path("soft.png").c_str()), 0);
    ASSERT_EQ(::symlink(Path("other.mby").c_str(), Path("to-other.svg").c_str()), 0);
    Copy("hokkaido-634224-dem10b.zip", "dem.zip"); // a DEM is known only from all of it
    const std::string strDem = ReadFile(Path("dem.zip"));

    // The arguments go to the shell unquoted, on purpose: $(basename $PWD) is expanded after the
    // cd into the test's folder, so ../NAME/hard.png leads back to the same file by a longer path.
    const struct {
        const char* pszArgs;
        const char* pszReason;
    } cases[] = {
        {"named.png -o named.png", "is the input"},
        {"s.sem -o hard.png", "is the input"},                       // a hard link to it
        {"s.sem -o soft.png", "is the input"},                       // a symbolic link to it
        {"./s.sem -o ../$(basename $PWD)/hard.png", "is the input"}, // any spelling of it
        {"s.sem --trace s.sem", "is the input"},                     // the trace, too
        {"s.sem --trace other.mby", "is a sheet file"},              // a sheet that is no input
        {"s.sem -o named.png", "is a sheet file"},
        {"s.sem -o to-other.svg", "is a sheet file"}, // through a link
        {"s.sem -o x.png --trace hard.png", "is the input"},
        {"s.sem --trace dem.zip", "is a sheet file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszArgs);
        const SRun r = Tesk(std::string("render ") + c.pszArgs);
        EXPECT_EQ(r.nStatus, 2);
        EXPECT_NE(r.strErr.find(c.pszReason), std::string::npos) << r.strErr;
        // The first newline must also be the last character, which allows exactly one line. With
        // an empty stderr both sides would be npos and compare equal, so it is the search for the
        // reason above that rules out a silent failure.
        EXPECT_EQ(r.strErr.find('\n'), r.strErr.size() - 1) << "one line: " << r.strErr;
        EXPECT_EQ(ReadFile(Path("s.sem")), strSheet);
        EXPECT_EQ(ReadFile(Path("named.png")), strSheet);
        EXPECT_EQ(ReadFile(Path("other.mby")), strBoundary);
        EXPECT_EQ(ReadFile(Path("dem.zip")), strDem);
        // In the case with both -o x.png and a colliding --trace, the picture's own name is free.
        // Its absence shows that the outputs are checked before the first one is written.
        EXPECT_FALSE(fs::exists(Path("x.png"))) << "nothing written";
    }
    // The window's outputs from the command line, too.
    for (const char* pszArgs :
         {"--print-to-pdf s.sem s.sem", "--print-to-pdf hard.png s.sem", "--screenshot named.png s.sem"}) {
        SCOPED_TRACE(pszArgs);
        const SRun r = Tesk(pszArgs);
        EXPECT_EQ(r.nStatus, 2);
        // Without the render subcommand the messages begin with "tesk: " and not "tesk render: ".
        // Only this prefix is compared, so the wording of the reason may differ between the
        // switches.
        EXPECT_EQ(r.strErr.rfind("tesk: ", 0), 0u) << r.strErr;
        EXPECT_EQ(ReadFile(Path("s.sem")), strSheet);
        EXPECT_EQ(ReadFile(Path("named.png")), strSheet);
    }
}

// Replacing the extension of s.png by .png would give the input's own name, so the default becomes
// s.png.png, while t.sem becomes t.png. The rule is tried with two files in one run and then with
// each file alone.
TEST_F(InputCollision, TheDefaultOutputNameIsNeverTheInput) {
    const std::string strSheet = ReadFile(Sample(GRID));
    Copy(GRID, "s.png");
    Copy(GRID, "t.sem");
    const SRun r = Tesk("render s.png t.sem");
    EXPECT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(ReadFile(Path("s.png")), strSheet);
    EXPECT_TRUE(StartsWithPng(ReadFile(Path("s.png.png"))));

    // A single FILE: its name with .png, or .png added when it has that.
    for (const auto& [pszIn, pszOut] : {std::pair("s.png", "s.png.png"), std::pair("t.sem", "t.png")}) {
        SCOPED_TRACE(pszIn);
        // The run with two files has already made this output. Removing it first means that the
        // check below can only be met by a picture from the single run.
        fs::remove(Path(pszOut));
        const SRun rSingle = Tesk(std::string("render ") + pszIn);
        EXPECT_EQ(rSingle.nStatus, 0) << rSingle.strErr;
        EXPECT_EQ(ReadFile(Path(pszIn)), strSheet);
        EXPECT_TRUE(StartsWithPng(ReadFile(Path(pszOut))));
    }
}

// One refused output must not stop the others, yet it must still show in the exit status. The
// refused file is given first, so the picture of b proves that the run went on after the failure.
TEST_F(InputCollision, ABatchFailsTheFileWhoseOutputIsASheetAndGoesOn) {
    const std::string strSheet = ReadFile(Sample(GRID));
    Copy(GRID, "in/a.sem");
    Copy(BOUNDARY, "in/b.mby");
    Copy(GRID, "out/a.png"); // a sheet where a's picture would go
    const SRun r = Tesk("render --outdir out in/a.sem in/b.mby");
    EXPECT_EQ(r.nStatus, 2);
    // The text fixes the count, the indented list and the paths as they were given, relative to
    // the folder. Scripts and tests that look for a failed file depend on this form.
    EXPECT_NE(r.strErr.find("1 of 2 files failed:\n  in/a.sem: 'out/a.png' is a sheet file"),
              std::string::npos)
        << r.strErr;
    EXPECT_EQ(ReadFile(Path("out/a.png")), strSheet);
    EXPECT_TRUE(StartsWithPng(ReadFile(Path("out/b.png"))));

    // An output that is another input of the run (here through the outdir
    // being the inputs' folder).
    Copy(GRID, "in/c.png");
    const SRun rSame = Tesk("render --outdir in in/c.png in/c.sem");
    EXPECT_EQ(rSame.nStatus, 2);
    EXPECT_EQ(ReadFile(Path("in/c.png")), strSheet);
}

// The same protection for convert, first with one input and an explicit output, then with a batch.
// The hard link has a .tif name, so neither its spelling nor its extension gives away that it is
// the input.
TEST_F(InputCollision, ConvertNeverWritesOntoAnInputOfTheRun) {
    const std::string strSheet = ReadFile(Sample(GRID));
    Copy(GRID, "a.sem");
    ASSERT_EQ(::link(Path("a.sem").c_str(), Path("a-link.tif").c_str()), 0);
    const SRun r = Tesk("convert a.sem a-link.tif");
    EXPECT_EQ(r.nStatus, 2);
    EXPECT_NE(r.strErr.find("is the input"), std::string::npos) << r.strErr;
    EXPECT_EQ(ReadFile(Path("a.sem")), strSheet);

    // A batch whose outdir holds a sheet where c's GeoTIFF would go: c
    // fails, d is converted.
    Copy(GRID, "in/c.sem");
    Copy(GRID, "in/d.sem");
    Copy(GRID, "out/c.tif");
    const SRun rBatch = Tesk("convert --outdir out --format tif in/c.sem in/d.sem");
    EXPECT_EQ(rBatch.nStatus, 2);
    EXPECT_NE(rBatch.strErr.find("1 of 2 files failed:\n  in/c.sem: 'out/c.tif' is a sheet file"),
              std::string::npos)
        << rBatch.strErr;
    EXPECT_EQ(ReadFile(Path("out/c.tif")), strSheet);
    // A little-endian TIFF starts with the bytes II, 42 (the character *) and 0. The zero is left
    // out because it would end the string literal.
    EXPECT_EQ(ReadFile(Path("out/d.tif")).rfind("II*", 0), 0u) << "a GeoTIFF";
}

// ------------------------------------------------------------ stdout

class FullStdout : public CFolderTest {};

// Writes to /dev/full fail with "no space left". Output held in a buffer may meet that error only
// when it is flushed, so a command that ignored the result of its last flush would report success
// here.
TEST_F(FullStdout, EveryCommandPrintingToAFullStdoutFails) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const std::string strGrid = Quote(Sample(GRID));
    const struct {
        std::string strArgs;
        const char* pszReason;
    } cases[] = {
        {"info --grid " + strGrid, "cannot write the standard output: No space left on device"},
        {"info " + strGrid, "cannot write the standard output: No space left on device"},
        {"render " + strGrid + " --trace -", "cannot write the trace to the standard output: No space left"},
        {"render " + strGrid + " --state", "cannot write the standard output: No space left on device"},
        {"render " + strGrid + " --status", "cannot write the standard output: No space left on device"},
        {"--help", "cannot write the standard output: No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strArgs);
        // Capturing is switched off because RunTesk would add its own redirection after this one,
        // and the shell lets the last one win: the output would land in a file and the run would
        // succeed. The second run, captured as usual, shows that the arguments themselves are
        // good.
        const SRun r = Tesk(c.strArgs + " >/dev/full", false);
        EXPECT_EQ(r.nStatus, 2);
        EXPECT_NE(r.strErr.find(c.pszReason), std::string::npos) << r.strErr;
        // The same command to a working stdout succeeds.
        EXPECT_EQ(Tesk(c.strArgs).nStatus, 0);
    }
}

// ------------------------------------------------------------ bounded work

class BoundedWork : public CFolderTest {};

// A page size in millimetres and a resolution can each be within their ranges while their product
// is far too large: 2000 / 25.4 * 2400 is about 188976 dots. The limit has to be applied to the
// computed dots, for a PDF as well as for a PNG.
TEST_F(BoundedWork, APrintedPageObeysThePixelLimitOfSize) {
    // 2000 mm at 2400 dpi is 188976 dots a side; the largest page that fits
    // is still drawn.
    const int nLimitMM = static_cast<int>(MAX_PICTURE_SIDE / (2400 / 25.4));
    // At 2400 dpi a millimetre is about 94.49 dots, so with a limit of 32768 the cast gives 346:
    // 346 mm is about 32693 dots and 347 mm about 32787. These two lines confirm with the
    // program's own function that the edge lies there before the runs rely on it.
    ASSERT_LE(PrintableWholeDots(nLimitMM, 2400), MAX_PICTURE_SIDE);
    ASSERT_GT(PrintableWholeDots(nLimitMM + 1, 2400), MAX_PICTURE_SIDE);
    const std::string strGrid = Quote(Sample(GRID));
    for (const char* pszOut : {"big.png", "big.pdf"}) {
        SCOPED_TRACE(pszOut);
        const SRun r = Tesk("render " + strGrid + " --printing --page-mm 2000x2000 --dpi 2400 -o " + pszOut);
        EXPECT_EQ(r.nStatus, 2);
        EXPECT_NE(r.strErr.find("is 188976x188976 pixels; at most 32768 on a side"), std::string::npos)
            << r.strErr;
        EXPECT_FALSE(fs::exists(Path(pszOut)));
    }
    // Only the width is near the limit. The height of 10 mm, about 945 dots, keeps the accepted
    // page at some 31 million pixels, so it can be drawn in a test.
    const SRun rWide = Tesk("render " + strGrid + " --printing --page-mm " + std::to_string(nLimitMM + 1) +
                            "x10 --dpi 2400 -o wide.png");
    EXPECT_EQ(rWide.nStatus, 2);
    const SRun rFits = Tesk("render " + strGrid + " --printing --page-mm " + std::to_string(nLimitMM) +
                            "x10 --dpi 2400 -o fits.png");
    EXPECT_EQ(rFits.nStatus, 0) << rFits.strErr;
    EXPECT_TRUE(StartsWithPng(ReadFile(Path("fits.png"))));
}

// The size asked for is exactly the largest allowed, so it passes the option check and the failure
// comes from the allocation. The program must turn that into its ordinary error status and
// message.
TEST_F(BoundedWork, APictureBeyondTheMemoryIsOutOfMemoryNotAnAbort) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer reports a failed allocation itself instead of throwing std::bad_alloc";
#else
    // 32768 x 32768 pixels are 4 GiB; the address space is held to 1 GiB.
    const std::string strCommand = "cd " + Quote(m_dir.string()) + " && ulimit -v 1048576 && " +
                                   Quote(TESK_BINARY) + " render " + Quote(Sample(GRID)) +
                                   " --size 32768x32768 -o huge.png 2>err.txt";
    // The command is built by hand because the limit must be set between the cd and the program.
    // ulimit -v counts in KiB, so 1048576 is 1 GiB, and it binds only this shell and what it
    // starts, not the test process.
    const int nWait = std::system(strCommand.c_str());
    ASSERT_TRUE(WIFEXITED(nWait)) << "killed by a signal: an abort";
    // A shell that waits for its child reports a signal as 128 plus the signal's number, so an
    // abort can also arrive here as 134. Comparing with 2 catches that form too.
    EXPECT_EQ(WEXITSTATUS(nWait), 2);
    EXPECT_EQ(ReadFile(Path("err.txt")), "tesk render: out of memory\n");
    EXPECT_FALSE(fs::exists(Path("huge.png")));
#endif
}

// The number of levels is the number of steps plus one: 4999.9 / 0.1 is 49999 steps, hence 50000
// levels, the last count allowed. For 1e308 / 1e-308 the quotient overflows a double to infinity,
// so the count must be judged before it is turned into an integer.
TEST_F(BoundedWork, ContourStepsBeyondTheLevelLimitAreRefused) {
    const std::string strGrid = Quote(Sample(GRID));
    const struct {
        const char* pszContour;
        bool bDrawn;
    } cases[] = {
        {"0,4000,0.1", true},      // 40,001 levels: as a user draws them
        {"0,4999.9,0.1", true},    // 50,000: the limit
        {"0,5000,0.1", false},     // 50,001
        {"0,10000,0.0001", false}, // 10^8: minutes of painting
        {"0,1e308,1e-308", false}, // a count beyond any integer: never ended
        {"4000,0,1e-300", true},   // an empty range draws no level
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszContour);
        const SRun r = Tesk("render " + strGrid + " --view-type 3 --size 200x150 --contour " + c.pszContour +
                            " -o c.png");
        EXPECT_EQ(r.nStatus, c.bDrawn ? 0 : 2) << r.strErr;
        // The message is built from MAX_CONTOUR_LEVELS, but the ranges in the table are written
        // around 50000. If the constant changes, the cases at the limit have to be changed with
        // it.
        if (!c.bDrawn) {
            EXPECT_NE(r.strErr.find("bad --contour '" + std::string(c.pszContour) + "' (more than " +
                                    std::to_string(MAX_CONTOUR_LEVELS) + " contour levels"),
                      std::string::npos)
                << r.strErr;
        }
        EXPECT_EQ(fs::exists(Path("c.png")), c.bDrawn);
        // The cases share one output name, so a picture left by a drawn case would make the next
        // refused case look as if it had written one. Removing a file that does not exist is no
        // error here.
        fs::remove(Path("c.png"));
    }
}

// ------------------------------------------------------------ strict options

class StrictOptions : public CFolderTest {};

// The bad values are ones a lenient number parser would take in whole or in part: a sign, a space
// or 0x inside a colour, trailing letters, an overflow to infinity, nan. The three bad colours
// each have six characters after the '#', so a check of the length alone would pass them.
TEST_F(StrictOptions, BadValuesNameTheOptionAndTheForm) {
    const std::string strGrid = Quote(Sample(GRID));
    const struct {
        std::string strArgs;
        const char* pszMessage;
    } cases[] = {
        {"--fore '#-12345'", "bad --fore '#-12345' (#RRGGBB: '#' and six hexadecimal digits)"},
        {"--back '#0x1234'", "bad --back '#0x1234' (#RRGGBB"},
        {"--background '# 12345'", "bad --background '# 12345' (#RRGGBB"},
        {"--size 5x3junk", "bad --size '5x3junk' (WxH: whole numbers of pixels from 1 to 32768)"},
        {"--size 0x5", "bad --size '0x5' (WxH"},
        {"--size 32769x5", "bad --size '32769x5' (WxH"},
        {"--page-mm 200.5x280", "bad --page-mm '200.5x280' (WxH: whole millimetres from 1 to 2000)"},
        {"--box -1", "bad --box '-1' (0 or 1)"},
        {"--box 2147483647", "bad --box '2147483647' (0 or 1)"},
        {"--dpi 300dpi", "bad --dpi '300dpi' (a whole number from 1 to 2400)"},
        {"--view-type 1.0", "bad --view-type '1.0' (a whole number from 0 to 6)"},
        {"--scale 1e999", "bad --scale '1e999' (a number)"},
        {"--zoom nan", "bad --zoom 'nan' (a number)"},
        {"--angles 1,2", "bad --angles '1,2' (X,Y,Z: three numbers)"},
        {"--height 0,100,5", "bad --height '0,100,5' (MIN,MAX: two numbers)"},
        {"--layers 01x", "bad --layers '01x' (BITS"},
        {"-j 0", "bad -j '0' (a number of workers from 1 to 1024)"},
        {"--format gif", "bad --format 'gif' (png, pdf or svg)"},
        {"--sise 5x5", "unknown option '--sise'"},
        {"--size", "--size needs a value (WxH"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.strArgs);
        // The tested option comes last because the case of --size without a value needs nothing to
        // follow it; the redirections that RunTesk adds are not arguments. The colours are quoted
        // in the table since an unquoted '#' would start a shell comment and drop the rest.
        const SRun r = Tesk("render " + strGrid + " -o x.png " + c.strArgs);
        EXPECT_EQ(r.nStatus, 2);
        // Only the beginning of stderr is compared, so a table entry may stop early, as "(WxH"
        // does, once another entry has checked the full description.
        EXPECT_EQ(r.strErr.rfind(std::string("tesk render: ") + c.pszMessage, 0), 0u) << r.strErr;
        EXPECT_FALSE(fs::exists(Path("x.png")));
    }
}

// The number of characters must equal the number of layers of the sheet's kind, which is known
// only once the file has been recognised. One too few is refused as well as one too many, so a
// short string is not quietly filled up.
TEST_F(StrictOptions, LayersNameEveryLayerOfTheSheetsKind) {
    const struct {
        const char* pszSample;
        const char* pszLayers;
        const char* pszMessage; // nullptr: drawn
    } cases[] = {
        {BOUNDARY, "1111111", nullptr},
        {BOUNDARY, "111111", "(a boundary sheet has 7 layers: 7 characters 0 or 1)"},
        {BOUNDARY, "11111111", "(a boundary sheet has 7 layers"},
        {SHEET, "11111111111111111111111", nullptr},
        {SHEET, "1111111111111111111111", "(a 1:10000 sheet has 23 layers: 23 characters 0 or 1)"},
        {GRID, "1", "(an elevation grid has no layers)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pszSample) + " " + c.pszLayers);
        const SRun r =
            Tesk("render " + Quote(Sample(c.pszSample)) + " --layers " + c.pszLayers + " -o x.png");
        EXPECT_EQ(r.nStatus, c.pszMessage ? 2 : 0) << r.strErr;
        if (c.pszMessage) {
            EXPECT_NE(r.strErr.find(c.pszMessage), std::string::npos) << r.strErr;
        }
        EXPECT_EQ(fs::exists(Path("x.png")), c.pszMessage == nullptr);
        fs::remove(Path("x.png"));
    }
    // Off and on: the layers asked for are the layers drawn.
    ASSERT_EQ(Tesk("render " + Quote(Sample(BOUNDARY)) + " --layers 0000000 --trace none.txt").nStatus, 0);
    ASSERT_EQ(Tesk("render " + Quote(Sample(BOUNDARY)) + " --layers 1111111 --trace all.txt").nStatus, 0);
    // The trace with all layers must be more than four times as long as the one with none: 1000
    // bytes against at least 4001. The comparison is strict, so two empty or missing traces fail
    // as well.
    EXPECT_LT(ReadFile(Path("none.txt")).size() * 4, ReadFile(Path("all.txt")).size());
}

TEST_F(StrictOptions, ABadEventScriptIsEchoedShortAndNothingIsWritten) {
    // system() hands the whole command to the shell as one argument, which Linux limits to 131072
    // bytes. 130000 characters leave about a thousand for the paths and the other options; a
    // longer script would fail before the program starts.
    const std::string strEvents(130000, 'a');
    const SRun r = Tesk("render " + Quote(Sample(GRID)) + " --events " + strEvents + " -o x.png");
    EXPECT_EQ(r.nStatus, 2);
    const std::string strFirst = r.strErr.substr(0, r.strErr.find('\n'));
    // The echo is cut to 80 characters and "..." marks the cut. Only the first line is compared,
    // so more lines may follow it.
    EXPECT_EQ(strFirst, "tesk render: bad --events: unknown event '" + std::string(80, 'a') + "...'");
    EXPECT_FALSE(fs::exists(Path("x.png")));
}

// An empty stderr lets scripts treat any text there as a sign of trouble. Each output format is
// run because notices from the libraries may depend on the format being drawn.
TEST_F(StrictOptions, ANormalRunPrintsNothingOnStderr) {
    // Qt's notice about XDG_RUNTIME_DIR included, which Qt prints when the
    // variable is not set (as under most service managers and containers).
    for (const char* pszOut : {"x.png", "x.pdf", "x.svg"}) {
        SCOPED_TRACE(pszOut);
        const SRun r = Tesk(std::string("render ") + Quote(Sample(BOUNDARY)) + " -o " + pszOut);
        EXPECT_EQ(r.nStatus, 0);
        EXPECT_EQ(r.strErr, "");
    }
    // env -u removes the variable for the program alone, leaving the test's own environment as it
    // is. The second run appends to err.txt so that the first run's messages are kept, and &&
    // makes a failure of either run show in the status.
    const std::string strCommand =
        "cd " + Quote(m_dir.string()) + " && env -u XDG_RUNTIME_DIR " + Quote(TESK_BINARY) + " render " +
        Quote(Sample(BOUNDARY)) + " -o y.pdf 2>err.txt && env -u XDG_RUNTIME_DIR " + Quote(TESK_BINARY) +
        " render --format svg --outdir svg " + Quote(Sample(BOUNDARY)) + " 2>>err.txt";
    EXPECT_EQ(std::system(strCommand.c_str()), 0);
    EXPECT_EQ(ReadFile(Path("err.txt")), "");
}

TEST(Help, DocumentsEverySwitchOfTheWindow) {
    const SRun r = RunTesk(fs::temp_directory_path().string(), "--help");
    EXPECT_EQ(r.nStatus, 0);
    // Each switch is searched for together with its argument: a bare --print would also be found
    // inside --print-to, and its own entry could then vanish from the help unnoticed.
    for (const char* psz : {"--print FILE", "--print-to PRINTER FILE", "--print-to-pdf OUT.pdf FILE",
                            "--screenshot OUT.png", "tesk info", "tesk render", "tesk convert"})
        EXPECT_NE(r.strOut.find(psz), std::string::npos) << psz;
}
