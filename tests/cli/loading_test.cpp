// What each kind of run loads: the headless commands that draw no PDF or
// SVG (a grid's GeoTIFF included) start without Qt, and without libzip (and the libcrypto under it)
// unless a ZIP is read; the window and the Qt pictures still work, through
// the Qt module. The dynamic loader says what it maps (LD_DEBUG=files).
#include "CliTestKit.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace clitest;

class Loading : public CFolderTest {
protected:
    // The run's exit status and the libraries the loader mapped, as its
    // "file=NAME" lines name them.
    SRun Traced(const std::string& strArgs) const {
        const std::string strErr = Path(".loader");
        const std::string strCommand = "cd " + Quote(m_dir.string()) +
                                       " && QT_QPA_PLATFORM=offscreen LD_DEBUG=files " + Quote(TESK_BINARY) +
                                       " " + strArgs + " >/dev/null 2>" + Quote(strErr);
        const int nWait = std::system(strCommand.c_str());
        SRun r;
        r.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
        r.strErr = ReadFile(strErr);
        return r;
    }
};

bool Maps(const std::string& strLoaderLog, const char* pszLibrary) {
    return strLoaderLog.find(std::string("file=") + pszLibrary) != std::string::npos ||
           strLoaderLog.find(std::string("/") + pszLibrary) != std::string::npos;
}

TEST_F(Loading, OnlyTheRunsThatNeedQtOrAZipLoadThem) {
    const std::string strGrid = Quote(Sample("hokkaido-634255.mem"));
    const std::string strBoundary = Quote(Sample("tokyo-bay-5339.mby"));
    const std::string strZip = Quote(Sample("hokkaido-634224-dem10b.zip"));
    struct SCase {
        std::string strArgs;
        bool bQt, bZip;
        const char* pszOutput; // written by the run, when not null
    } const cases[] = {
        {"--version", false, false, nullptr},
        {"--help", false, false, nullptr},
        {"info " + strGrid, false, false, nullptr},
        {"render " + strGrid + " -o grid.png", false, false, "grid.png"},
        {"render " + strBoundary + " --trace trace.txt", false, false, "trace.txt"},
        {"render --outdir png " + strGrid + " " + strBoundary, false, false, "png/tokyo-bay-5339.png"},
        {"convert " + strGrid + " grid.tif", false, false, "grid.tif"},
        {"info " + strZip, false, true, nullptr},
        {"render " + strGrid + " -o grid.svg", true, false, "grid.svg"},
        {"render " + strBoundary + " -o boundary.pdf", true, false, "boundary.pdf"},
        {"render --outdir pdf --format pdf " + strGrid + " " + strBoundary, true, false,
         "pdf/hokkaido-634255.pdf"},
        {"--print-to-pdf printed.pdf " + strBoundary, true, false, "printed.pdf"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strArgs);
        const SRun r = Traced(c.strArgs);
        EXPECT_EQ(r.nStatus, 0);
        EXPECT_EQ(Maps(r.strErr, "libQt6Core.so"), c.bQt);
        EXPECT_EQ(Maps(r.strErr, "libzip.so"), c.bZip);
        if (!c.bZip) {
            EXPECT_FALSE(Maps(r.strErr, "libcrypto.so"));
        }
        if (c.pszOutput) {
            EXPECT_GT(ReadFile(Path(c.pszOutput)).size(), 0u);
        }
    }
}

// The program alone, without its modules beside it: PNGs and `tesk info`
// work as ever; a PDF or the window says which part is missing.
TEST_F(Loading, WithoutTheQtModuleOnlyTheQtRunsFail) {
    fs::create_directories(Path("bin"));
    fs::copy_file(TESK_BINARY, Path("bin/tesk"));
    const std::string strTesk = Quote(Path("bin/tesk"));
    const std::string strGrid = Quote(Sample("hokkaido-634255.mem"));
    struct SCase {
        std::string strArgs;
        int nStatus;
    } const cases[] = {
        {"info " + strGrid, 0},
        {"render " + strGrid + " -o grid.png", 0},
        {"render " + strGrid + " -o grid.pdf", 2},
        {"--print-to-pdf printed.pdf " + strGrid, 2},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strArgs);
        const int nWait = std::system(("cd " + Quote(m_dir.string()) + " && QT_QPA_PLATFORM=offscreen " +
                                       strTesk + " " + c.strArgs + " >/dev/null 2>err.txt")
                                          .c_str());
        EXPECT_EQ(WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1, c.nStatus);
        const std::string strErr = ReadFile(Path("err.txt"));
        if (c.nStatus == 0) {
            EXPECT_EQ(strErr, "");
        } else {
            EXPECT_NE(strErr.find("libtesk_qt.so) is not installed beside"), std::string::npos) << strErr;
        }
    }
    EXPECT_FALSE(fs::exists(Path("grid.pdf")));
}

} // namespace
