// The one output writer: a file appears complete or not at all, an earlier
// file stays byte for byte until a complete new one replaces it, nothing of
// a failed or killed run stays behind. Checked on the writer itself and on
// every command that writes, against a real full disk (a 1 MB tmpfs, when
// the tests run as root), real kills and real concurrent processes.
#include "OutputWriter.h"
#include "PngWriter.h"
#include "kit/TempFolderTest.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utime.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& strPath) {
    std::ifstream f(strPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

void WriteFile(const std::string& strPath, const std::string& strData) {
    std::ofstream f(strPath, std::ios::binary | std::ios::trunc);
    f << strData;
}

std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string Sample(const char* pszName) {
    return std::string(TESK_SAMPLES_DIR) + "/" + pszName;
}

struct SRun {
    int nStatus = -1;
    std::string strErr;
};

// Runs a shell command line, its stderr captured.
SRun RunShell(const std::string& strCommand) {
    char szErr[] = "/tmp/tesk-writer-err-XXXXXX";
    const int fd = ::mkstemp(szErr);
    if (fd < 0) return {};
    ::close(fd);
    const int nWait = std::system((strCommand + " 2>" + szErr).c_str());
    SRun r;
    r.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    r.strErr = ReadFile(szErr);
    ::unlink(szErr);
    return r;
}

std::string Tesk(const std::string& strArgs) {
    return Quote(TESK_BINARY) + " " + strArgs;
}

// A fresh folder per test.
class CFolderTest : public CTempFolderTest {
protected:
    CFolderTest() : CTempFolderTest("tesk-writer") {}
    std::set<std::string> Listing() const {
        std::set<std::string> names;
        for (const auto& e : fs::directory_iterator(m_dir))
            names.insert(e.path().filename().string());
        return names;
    }
};

// A 1 MB tmpfs, filled to the last block once the earlier outputs are on it.
class CFullDiskTest : public CFolderTest {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "a full disk needs a tmpfs mount: run the tests as root";
        CFolderTest::SetUp();
        if (::mount("tmpfs", m_dir.c_str(), "tmpfs", 0, "size=1m") != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        m_bMounted = true;
    }
    void TearDown() override {
        if (m_bMounted) ::umount2(m_dir.c_str(), MNT_DETACH);
        CFolderTest::TearDown();
    }
    // Fills what is left of the disk (again after a command freed some).
    void Fill() {
        const int fd = ::open(Path("filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        ASSERT_GE(fd, 0);
        std::vector<char> block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // The last bytes of a block that did not fit.
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }
    bool m_bMounted = false;
};

// ------------------------------------------------------------ the writer

using OutputWriter = CFolderTest;

TEST_F(OutputWriter, ReplacesTheTargetOnlyWhenCommittedAndLeavesNoTemporary) {
    const std::string strTarget = Path("out.txt");
    WriteFile(strTarget, "old");
    ::chmod(strTarget.c_str(), 0640);
    {
        COutputFile out(strTarget);
        ASSERT_TRUE(out.Open()) << out.GetError();
        ASSERT_TRUE(out.Write("new content"));
        // Until the commit, the old file is all there is.
        EXPECT_EQ(ReadFile(strTarget), "old");
        EXPECT_EQ(Listing(), std::set<std::string>{"out.txt"});
        ASSERT_TRUE(out.Commit()) << out.GetError();
    }
    EXPECT_EQ(ReadFile(strTarget), "new content");
    EXPECT_EQ(Listing(), std::set<std::string>{"out.txt"});
    struct stat st {};
    ASSERT_EQ(::stat(strTarget.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u) << "the replaced file's permissions are kept";

    // Large content, many small writes (the buffered path) and a few large.
    std::string strBig;
    {
        COutputFile out(strTarget);
        ASSERT_TRUE(out.Open());
        std::mt19937 rng(7);
        for (int i = 0; i < 3000; ++i) {
            std::string strPiece(rng() % (i % 100 == 0 ? 300000 : 50), static_cast<char>('a' + i % 26));
            strBig += strPiece;
            ASSERT_TRUE(out.Write(strPiece));
        }
        ASSERT_TRUE(out.Commit());
    }
    EXPECT_EQ(ReadFile(strTarget), strBig);

    // A new name gets the file at once; one that someone else made while
    // the file was written is replaced all the same, the last writer winning.
    for (const bool bMadeMeanwhile : {false, true}) {
        const std::string strNew = Path(bMadeMeanwhile ? "made-meanwhile.txt" : "new.txt");
        COutputFile out(strNew);
        ASSERT_TRUE(out.Open()) << out.GetError();
        ASSERT_TRUE(out.Write("ours"));
        if (bMadeMeanwhile) WriteFile(strNew, "theirs");
        ASSERT_TRUE(out.Commit()) << out.GetError();
        EXPECT_EQ(ReadFile(strNew), "ours") << strNew;
    }
    EXPECT_EQ(Listing(), (std::set<std::string>{"out.txt", "new.txt", "made-meanwhile.txt"}));
}

TEST_F(OutputWriter, AFailureOrAnAbandonLeavesTheOldTargetAndNoTemporary) {
    const std::string strTarget = Path("keep.png");
    WriteFile(strTarget, "earlier");
    struct {
        const char* pszWhat;
        bool bFail;
    } const cases[] = {{"producer failure", true}, {"dropped without commit", false}};
    for (const auto& c : cases) {
        {
            COutputFile out(strTarget);
            ASSERT_TRUE(out.Open());
            ASSERT_TRUE(out.Write(std::string(100000, 'z')));
            if (c.bFail) {
                out.Fail("the encoder gave up");
                EXPECT_FALSE(out.Write("more"));
                EXPECT_FALSE(out.Commit());
                EXPECT_EQ(out.GetError(), "cannot write '" + strTarget + "': the encoder gave up");
            }
        }
        EXPECT_EQ(ReadFile(strTarget), "earlier") << c.pszWhat;
        EXPECT_EQ(Listing(), std::set<std::string>{"keep.png"}) << c.pszWhat;
    }
    // A target in a folder that does not exist, and a folder as the target.
    std::string strWhy;
    EXPECT_FALSE(WriteOutputFile(Path("missing/x.png"), "x", strWhy));
    EXPECT_NE(strWhy.find("No such file or directory"), std::string::npos) << strWhy;
    fs::create_directory(Path("dir"));
    EXPECT_FALSE(WriteOutputFile(Path("dir"), "x", strWhy));
    EXPECT_NE(strWhy.find("Is a directory"), std::string::npos) << strWhy;
    EXPECT_TRUE(fs::is_directory(Path("dir")));
}

TEST_F(OutputWriter, ASymbolicLinkStaysALinkAndItsFileIsReplaced) {
    fs::create_directory(Path("real"));
    WriteFile(Path("real/picture.png"), "old");
    fs::create_symlink("real/picture.png", Path("link.png"));
    std::string strWhy;
    ASSERT_TRUE(WriteOutputFile(Path("link.png"), "new", strWhy)) << strWhy;
    EXPECT_TRUE(fs::is_symlink(Path("link.png")));
    EXPECT_EQ(ReadFile(Path("real/picture.png")), "new");
    EXPECT_EQ(fs::directory_iterator(Path("real"))->path().filename(), "picture.png");
}

// A device or pipe is written into, never renamed over: `--trace /dev/null`
// must not turn /dev/null into a file. Checked on device nodes of the
// test's own (null and full, made with mknod) and a FIFO.
TEST_F(OutputWriter, DevicesAndPipesAreWrittenIntoAndStayWhatTheyAre) {
    const std::string strNull = Path("null"), strFull = Path("full"), strFifo = Path("fifo");
    if (::mknod(strNull.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0 ||
        ::mknod(strFull.c_str(), S_IFCHR | 0666, makedev(1, 7)) != 0)
        GTEST_SKIP() << "cannot make device nodes here (needs root): " << std::strerror(errno);
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    std::string strRead;
    std::thread reader([&] { strRead = ReadFile(strFifo); });
    std::string strWhy;
    EXPECT_TRUE(WriteOutputFile(strNull, std::string(200000, 'n'), strWhy)) << strWhy;
    EXPECT_TRUE(WriteOutputFile(strFifo, "through the pipe", strWhy)) << strWhy;
    reader.join();
    EXPECT_EQ(strRead, "through the pipe");
    EXPECT_FALSE(WriteOutputFile(strFull, std::string(200000, 'f'), strWhy));
    EXPECT_NE(strWhy.find("No space left on device"), std::string::npos) << strWhy;
    // A link to a device is the device too.
    fs::create_symlink(strNull, Path("link"));
    EXPECT_TRUE(WriteOutputFile(Path("link"), "x", strWhy)) << strWhy;
    struct stat st {};
    for (const std::string& str : {strNull, strFull}) {
        ASSERT_EQ(::stat(str.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << str << " was replaced";
    }
    ASSERT_EQ(::lstat(strFifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(fs::is_symlink(Path("link")));
    EXPECT_EQ(Listing(), (std::set<std::string>{"fifo", "full", "link", "null"}));
}

TEST_F(OutputWriter, StaleTemporariesOfKilledRunsGoAndLiveOnesStay) {
    struct {
        const char* pszName;
        bool bTemporary;
    } const names[] = {
        {".map.tesk-AbC123.png", true},       {".map.tesk-x9Y8z7", true},
        {".s.tesk-QWERTY.tif.aux.xml", true}, {".tesk-AbC123.png", false},
        {"map.tesk-AbC123.png", false},       {".map.tesk-AbC12.png", false},
        {".map.tesk-AbC1234.png", false},     {".map.tesk-AbC_23.png", false},
        {".my.tesk-notes.tesk-AbC123", true}, {"plain.png", false},
    };
    for (const auto& n : names)
        EXPECT_EQ(IsTemporaryName(n.pszName), n.bTemporary) << n.pszName;

    // Old ones: stale unless locked; a young one is left to its writer.
    const std::time_t old = std::time(nullptr) - 3600;
    auto make = [&](const std::string& strName, std::time_t t) {
        WriteFile(Path(strName), "partial");
        struct utimbuf times {
            t, t
        };
        ::utime(Path(strName).c_str(), &times);
    };
    make(".a.tesk-AAAAAA.png", old);                // killed run: goes
    make(".b.tesk-BBBBBB.gpkg", old);               // earlier convert's: goes
    make(".c.tesk-CCCCCC.png", old);                // locked by a live writer: stays
    make(".d.tesk-DDDDDD.png", std::time(nullptr)); // just made: stays
    make(".keep.png", old);                         // not ours: stays
    fs::create_directory(Path(".e.tesk-EEEEEE.dir"));
    WriteFile(Path(".e.tesk-EEEEEE.dir/x.tif"), "x");
    struct utimbuf times {
        old, old
    };
    ::utime(Path(".e.tesk-EEEEEE.dir").c_str(), &times); // an abandoned folder: goes
    const int fdLock = ::open(Path(".c.tesk-CCCCCC.png").c_str(), O_RDONLY);
    ASSERT_GE(fdLock, 0);
    ASSERT_EQ(::flock(fdLock, LOCK_EX), 0);
    // The lock is held by another process, as a live writer would hold it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::sleep(30);
        ::_exit(0);
    }
    std::string strWhy;
    ASSERT_TRUE(WriteOutputFile(Path("new.png"), "x", strWhy)) << strWhy;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    ::close(fdLock);
    EXPECT_EQ(Listing(),
              (std::set<std::string>{".c.tesk-CCCCCC.png", ".d.tesk-DDDDDD.png", ".keep.png", "new.png"}));
}

// A batch's worker hands its finished files to the batch's committer: the
// writes are checked on the worker, nothing is in place until the taker
// commits, a failed file is never handed over, and the taker's commit keeps
// every guarantee (a rename that fails leaves the old target and no
// temporary).
TEST_F(OutputWriter, AHandedOverFileGetsItsNameOnlyWhenTheTakerCommitsIt) {
    struct CCollect : CCommitHandoff {
        void TakeCommit(std::unique_ptr<COutputFile> pFile) override { files.push_back(std::move(pFile)); }
        std::vector<std::unique_ptr<COutputFile>> files;
    } collect;
    WriteFile(Path("a.png"), "old a");
    {
        const CScopedCommitHandoff scope(&collect);
        struct {
            const char* pszName;
            bool bFail;
        } const cases[] = {{"a.png", false}, {"b.png", false}, {"failed.png", true}};
        for (const auto& c : cases) {
            COutputFile out(Path(c.pszName));
            ASSERT_TRUE(out.Open()) << out.GetError();
            ASSERT_TRUE(out.Write(std::string(200000, 'n')));
            ASSERT_TRUE(out.Write(std::string("new ") + c.pszName));
            if (c.bFail) out.Fail("the encoder gave up");
            EXPECT_EQ(out.Commit(), !c.bFail) << c.pszName;
            EXPECT_EQ(out.GetError(),
                      c.bFail ? "cannot write '" + Path(c.pszName) + "': the encoder gave up" : "");
        }
    }
    ASSERT_EQ(collect.files.size(), 2u);
    EXPECT_EQ(ReadFile(Path("a.png")), "old a");
    EXPECT_EQ(Listing(), std::set<std::string>{"a.png"});
    // Outside the scope, a file commits at once again.
    std::string strWhy;
    ASSERT_TRUE(WriteOutputFile(Path("c.png"), "c", strWhy)) << strWhy;
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.png", "c.png"}));

    // The taker commits on a thread of its own; b's name is taken by a
    // folder meanwhile, so its rename fails.
    fs::create_directory(Path("b.png"));
    bool bA = false, bB = true;
    std::string strErrorB;
    std::thread taker([&] {
        bA = collect.files[0]->Commit();
        bB = collect.files[1]->Commit();
        strErrorB = collect.files[1]->GetError();
        collect.files.clear();
    });
    taker.join();
    EXPECT_TRUE(bA);
    EXPECT_EQ(ReadFile(Path("a.png")), std::string(200000, 'n') + "new a.png");
    EXPECT_FALSE(bB);
    EXPECT_EQ(strErrorB.rfind("cannot replace '" + Path("b.png") + "': ", 0), 0u) << strErrorB;
    EXPECT_TRUE(fs::is_directory(Path("b.png")));
    EXPECT_EQ(Listing(), (std::set<std::string>{"a.png", "b.png", "c.png"}));
}

TEST_F(OutputWriter, ThreadsWritingOneNameEachLeaveACompleteFile) {
    const std::string strTarget = Path("same.bin");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                COutputFile out(strTarget);
                ASSERT_TRUE(out.Open());
                const std::string strPiece(1000, static_cast<char>('A' + t));
                for (int k = 0; k < 200; ++k)
                    ASSERT_TRUE(out.Write(strPiece));
                ASSERT_TRUE(out.Commit()) << out.GetError();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    const std::string str = ReadFile(strTarget);
    ASSERT_EQ(str.size(), 200000u);
    EXPECT_EQ(str.find_first_not_of(str[0]), std::string::npos) << "a mixed file";
    EXPECT_EQ(Listing(), std::set<std::string>{"same.bin"});
}

// ------------------------------------------------------------ PNG

struct SPngCase {
    const char* pszWhat;
    int nW, nH, nColors;
};

const SPngCase PNG_CASES[] = {
    {"one pixel", 1, 1, 1},
    {"one row", 300, 1, 7},
    {"a column", 1, 70, 40},
    {"256 colours", 64, 64, 256},
    {"257 colours: RGB", 64, 64, 257},
    {"many colours", 333, 211, 100000},
    {"large flat", 2500, 1700, 5},
};

// A picture of the case's size using every one of its colours, in runs of
// equal pixels as drawings have them, with a stride wider than the row
// whose padding is never to be read.
std::vector<std::uint32_t> MakePngPicture(const SPngCase& c, size_t& nStride) {
    std::mt19937 rng(3);
    std::vector<std::uint32_t> colors(static_cast<size_t>(c.nColors));
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = static_cast<std::uint32_t>(i * 2654435761u) & 0xFFFFFF;
    nStride = static_cast<size_t>(c.nW) + 3;
    std::vector<std::uint32_t> pixels(nStride * static_cast<size_t>(c.nH), 0xDEADBEEFu);
    for (int y = 0; y < c.nH; ++y)
        for (int x = 0; x < c.nW; ++x) {
            const size_t i = static_cast<size_t>(y) * nStride + static_cast<size_t>(x);
            pixels[i] =
                0xFF000000u |
                colors[(i < colors.size() ? i : (rng() % 17 == 0 ? rng() : y * 7 + x / 9)) % colors.size()];
        }
    return pixels;
}

TEST(PngWriter, DecodesToTheSamePixelsWithAndWithoutAPalette) {
    for (const auto& c : PNG_CASES) {
        size_t nStride = 0;
        const std::vector<std::uint32_t> pixels = MakePngPicture(c, nStride);
        std::string strPng;
        ASSERT_TRUE(EncodePng(strPng, pixels.data(), c.nW, c.nH, nStride)) << c.pszWhat;
        const QImage decoded = QImage::fromData(reinterpret_cast<const uchar*>(strPng.data()),
                                                static_cast<int>(strPng.size()), "PNG")
                                   .convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(decoded.width(), c.nW) << c.pszWhat;
        ASSERT_EQ(decoded.height(), c.nH) << c.pszWhat;
        int nDiffs = 0;
        for (int y = 0; y < c.nH; ++y) {
            const auto* pRow = reinterpret_cast<const std::uint32_t*>(decoded.constScanLine(y));
            for (int x = 0; x < c.nW; ++x)
                nDiffs += (pRow[x] & 0xFFFFFF) != (pixels[static_cast<size_t>(y) * nStride + x] & 0xFFFFFF);
        }
        EXPECT_EQ(nDiffs, 0) << c.pszWhat;
        EXPECT_EQ(static_cast<unsigned char>(strPng[25]), c.nColors <= 256 ? 3 : 2)
            << c.pszWhat << ": colour type";
    }
}

// A thread keeps the encoder's buffers for its next picture, as a batch
// worker writes file after file: whatever it encoded before (larger,
// smaller, with or without a palette), a picture gives the bytes it gives on
// a thread of its own.
TEST(PngWriter, APictureGivesTheSameBytesWhateverItsThreadEncodedBefore) {
    std::vector<std::string> alone;
    for (const auto& c : PNG_CASES) {
        std::string strPng;
        std::thread([&] {
            size_t nStride = 0;
            const std::vector<std::uint32_t> pixels = MakePngPicture(c, nStride);
            ASSERT_TRUE(EncodePng(strPng, pixels.data(), c.nW, c.nH, nStride)) << c.pszWhat;
        }).join();
        alone.push_back(strPng);
    }
    // Largest first, then from the smallest up, then largest first again.
    std::vector<size_t> order;
    for (size_t i = std::size(PNG_CASES); i-- > 0;)
        order.push_back(i);
    for (size_t i = 0; i < std::size(PNG_CASES); ++i)
        order.push_back(i);
    for (size_t i = std::size(PNG_CASES); i-- > 0;)
        order.push_back(i);
    std::thread([&] {
        for (size_t i : order) {
            const SPngCase& c = PNG_CASES[i];
            size_t nStride = 0;
            const std::vector<std::uint32_t> pixels = MakePngPicture(c, nStride);
            std::string strPng;
            ASSERT_TRUE(EncodePng(strPng, pixels.data(), c.nW, c.nH, nStride)) << c.pszWhat;
            EXPECT_TRUE(strPng == alone[i]) << c.pszWhat << " after other pictures";
        }
    }).join();
}

// ------------------------------------------------------------ the commands

bool HaveGdal() {
    return RunShell("command -v gdalinfo >/dev/null").nStatus == 0;
}

// Every command that writes, on a full disk: exit 2, one line saying why,
// the earlier output untouched, nothing else left on the disk.
using FullDisk = CFullDiskTest;

TEST_F(FullDisk, EveryOutputFailsWithItsReasonAndKeepsTheEarlierFile) {
    struct {
        const char* pszOut;
        std::string strEarlier; // the command making the earlier output, in the folder
        std::string strAgain;   // the same output, larger
        bool bGdal;
    } const cases[] = {
        {"x.png", "render " + Quote(Sample("hokkaido-6342.sem")) + " --size 120x90 -o x.png",
         "render " + Quote(Sample("hokkaido-6342.sem")) + " --size 1600x1200 -o x.png", false},
        {"x.svg", "render " + Quote(Sample("tokyo-533945-2.rst")) + " --size 60x40 -o x.svg",
         "render " + Quote(Sample("hokkaido-6342.sem")) + " --size 800x600 -o x.svg", false},
        {"x.pdf", "render " + Quote(Sample("tokyo-533945-2.rst")) + " --page-mm 20x20 --dpi 50 -o x.pdf",
         "render " + Quote(Sample("hokkaido-6342.sem")) + " --page-mm 200x200 --dpi 300 -o x.pdf", false},
        {"x.txt", "render " + Quote(Sample("tokyo-533945-2.rst")) + " --size 50x50 --trace x.txt",
         "render " + Quote(Sample("tokyo-bay-5339.mby")) + " --size 900x900 --trace x.txt", false},
        {"o.geojson", "convert " + Quote(Sample("tokyo-533945-2.rst")) + " o.geojson",
         "convert " + Quote(Sample("tokyo-bay-5339.mby")) + " o.geojson", true},
        {"o.tif", "convert " + Quote(Sample("hokkaido-634255.mem")) + " o.tif",
         "convert " + Quote(Sample("hokkaido-6342.sem")) + " o.tif", true},
        {"o.gpkg", "convert " + Quote(Sample("tokyo-533945-2.rst")) + " o.gpkg",
         "convert " + Quote(Sample("tokyo-bay-5339.mby")) + " o.gpkg", true},
    };
    const bool bGdal = HaveGdal();
    const std::string strCd = "cd " + Quote(m_dir.string()) + " && ";
    for (const auto& c : cases) {
        if (c.bGdal && !bGdal) continue;
        SRun r = RunShell(strCd + Tesk(c.strEarlier));
        ASSERT_EQ(r.nStatus, 0) << c.strEarlier << "\n" << r.strErr;
    }
    // And the window's --print-to-pdf.
    {
        SRun r = RunShell(strCd + Tesk("--print-to-pdf p.pdf " + Quote(Sample("tokyo-533945-2.rst"))));
        ASSERT_EQ(r.nStatus, 0) << r.strErr;
    }
    const std::string strEarlierPdf = ReadFile(Path("p.pdf"));
    ASSERT_EQ(strEarlierPdf.rfind("%PDF", 0), 0u);
    const std::set<std::string> before = Listing();
    std::vector<std::string> earlier;
    for (const auto& c : cases)
        earlier.push_back(ReadFile(Path(c.pszOut)));
    Fill();
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        if (c.bGdal && !bGdal) continue;
        Fill();
        const SRun r = RunShell(strCd + Tesk(c.strAgain));
        EXPECT_EQ(r.nStatus, 2) << c.strAgain;
        // One line naming the file and the system's reason (Qt's start-up
        // notes aside, which are not ours).
        std::string strOurs;
        std::istringstream lines(r.strErr);
        for (std::string strLine; std::getline(lines, strLine);)
            if (strLine.rfind("QStandardPaths", 0) != 0) strOurs += strLine + "\n";
        EXPECT_NE(strOurs.find("No space left on device"), std::string::npos) << c.strAgain << "\n"
                                                                              << r.strErr;
        EXPECT_NE(strOurs.find(c.pszOut), std::string::npos) << strOurs;
        EXPECT_EQ(std::count(strOurs.begin(), strOurs.end(), '\n'), 1) << strOurs;
        EXPECT_EQ(ReadFile(Path(c.pszOut)), earlier[i]) << c.pszOut << " changed";
    }
    // The window's --print-to-pdf, whose printer reports no failed write.
    Fill();
    {
        const SRun r = RunShell(strCd + Tesk("--print-to-pdf p.pdf " + Quote(Sample("hokkaido-6342.sem"))));
        EXPECT_NE(r.nStatus, 0);
        EXPECT_NE(r.strErr.find("cannot write 'p.pdf'"), std::string::npos) << r.strErr;
        EXPECT_EQ(ReadFile(Path("p.pdf")), strEarlierPdf) << "p.pdf changed";
    }
    std::set<std::string> after = Listing();
    after.erase("filler");
    EXPECT_EQ(after, before);

    // A batch counts each file that could not be written as failed.
    Fill();
    const SRun r = RunShell(strCd + Tesk("render --outdir pics " + Quote(Sample("hokkaido-6342.sem")) + " " +
                                         Quote(Sample("tokyo-bay-5339.mby"))));
    EXPECT_EQ(r.nStatus, 2) << r.strErr;
    EXPECT_NE(r.strErr.find("2 of 2 files failed"), std::string::npos) << r.strErr;
    EXPECT_NE(r.strErr.find("No space left on device"), std::string::npos) << r.strErr;
    EXPECT_TRUE(!fs::exists(Path("pics")) || fs::is_empty(Path("pics")));
}

// A batch on a disk with room for some of its files: the ones that fit are
// committed, the one that does not is reported with its reason and keeps
// its earlier picture, nothing else is left behind.
TEST_F(FullDisk, ABatchCommitsTheFilesThatFitAndReportsTheOneThatDoesNot) {
    // The sizes of the three pictures, drawn elsewhere first.
    std::string strRef = (fs::temp_directory_path() / "tesk-writer-ref-XXXXXX").string();
    ASSERT_NE(::mkdtemp(strRef.data()), nullptr);
    const std::string strFiles = Quote(Sample("tokyo-533945-2.rst")) + " " +
                                 Quote(Sample("hokkaido-6342.sem")) + " " +
                                 Quote(Sample("tokyo-bay-5339.mby"));
    const SRun ref = RunShell(Tesk("render -j 1 --size 800x600 --outdir " + Quote(strRef) + " " + strFiles));
    ASSERT_EQ(ref.nStatus, 0) << ref.strErr;
    const std::string strSmall1 = ReadFile(strRef + "/tokyo-533945-2.png");
    const std::string strBig = ReadFile(strRef + "/hokkaido-6342.png");
    const std::string strSmall2 = ReadFile(strRef + "/tokyo-bay-5339.png");
    fs::remove_all(strRef);
    auto pages = [](size_t n) { return (n + 4095) / 4096; };
    // Room for both small pictures and a little more, never for the big
    // one beside the first (the files are drawn in order on one worker).
    const size_t nRoom = pages(strSmall1.size()) + pages(strSmall2.size()) + 2;
    ASSERT_GT(pages(strBig.size()), nRoom - pages(strSmall1.size())) << "the samples no longer fit the test";

    fs::create_directory(Path("pics"));
    WriteFile(Path("pics/hokkaido-6342.png"), "earlier");
    Fill();
    const int fd = ::open(Path("filler").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    struct stat st {};
    ASSERT_EQ(::fstat(fd, &st), 0);
    ASSERT_EQ(::ftruncate(fd, st.st_size - static_cast<off_t>(nRoom * 4096)), 0);
    ::close(fd);

    const std::string strCd = "cd " + Quote(m_dir.string()) + " && ";
    const SRun r = RunShell(strCd + Tesk("render -j 1 --size 800x600 --outdir pics " + strFiles));
    EXPECT_EQ(r.nStatus, 2) << r.strErr;
    EXPECT_NE(r.strErr.find("1 of 3 files failed:\n  " + Sample("hokkaido-6342.sem") +
                            ": cannot write 'pics/hokkaido-6342.png': No space left on device\n"),
              std::string::npos)
        << r.strErr;
    EXPECT_EQ(ReadFile(Path("pics/tokyo-533945-2.png")), strSmall1);
    EXPECT_EQ(ReadFile(Path("pics/tokyo-bay-5339.png")), strSmall2);
    EXPECT_EQ(ReadFile(Path("pics/hokkaido-6342.png")), "earlier");
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(Path("pics")))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names,
              (std::set<std::string>{"hokkaido-6342.png", "tokyo-533945-2.png", "tokyo-bay-5339.png"}));
}

using Commands = CFolderTest;

// Killed part-way, a render leaves the previous picture as it was and no
// temporary, wherever the kill lands (painting, encoding, writing).
TEST_F(Commands, AKilledRenderLeavesThePreviousPictureAndNoTemporary) {
    const std::string strOut = Path("big.png");
    SRun r = RunShell(
        Tesk("render " + Quote(Sample("hokkaido-6342.sem")) + " --size 300x200 -o " + Quote(strOut)));
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    const std::string strEarlier = ReadFile(strOut);
    for (int nDelayMs : {20, 80, 200, 400, 700, 1000}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string strBinary = TESK_BINARY;
            const std::string strSample = Sample("hokkaido-6342.sem");
            ::execl(strBinary.c_str(), strBinary.c_str(), "render", strSample.c_str(), "--size", "9000x7000",
                    "--view-type", "4", "-o", strOut.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        // Either the previous picture, or (the kill came after the rename,
        // as the process was ending) the complete new one.
        if (ReadFile(strOut) != strEarlier) {
            QImageReader reader(QString::fromStdString(strOut));
            reader.setAllocationLimit(0);
            const QImage image = reader.read();
            EXPECT_EQ(image.width(), 9000)
                << "after " << nDelayMs << " ms: " << reader.errorString().toStdString();
        }
        EXPECT_EQ(Listing(), std::set<std::string>{"big.png"}) << "after " << nDelayMs << " ms";
    }
}

// A batch killed at any moment, its commits on their way: every picture in
// the folder is the earlier one or the new one, whole; what else is left is
// a temporary of ours, which the next batch into the folder removes.
TEST_F(Commands, AKilledBatchLeavesWholePicturesAndOnlyTemporariesTheNextRunRemoves) {
    const int nFiles = 40;
    std::string strFiles;
    fs::create_directory(Path("in"));
    for (int i = 0; i < nFiles; ++i) {
        const std::string strIn = Path("in/s" + std::to_string(i) + ".mem");
        fs::copy_file(Sample("hokkaido-634255.mem"), strIn);
        strFiles += " " + Quote(strIn);
    }
    for (const char* psz : {"earlier", "new"}) {
        const std::string strSize = std::string(psz) == "new" ? "300x200" : "200x100";
        const SRun r =
            RunShell(Tesk("render -j 4 --size " + strSize + " --outdir " + Quote(Path(psz)) + strFiles));
        ASSERT_EQ(r.nStatus, 0) << r.strErr;
    }
    const std::string strEarlier = ReadFile(Path("earlier/s0.png"));
    const std::string strNew = ReadFile(Path("new/s0.png"));
    ASSERT_NE(strEarlier, strNew);
    fs::create_directory(Path("out"));
    for (int i = 0; i < nFiles; ++i)
        WriteFile(Path("out/s" + std::to_string(i) + ".png"), strEarlier);

    auto check = [&](const std::string& strWhen) {
        int nTemporaries = 0;
        for (const auto& e : fs::directory_iterator(Path("out"))) {
            const std::string strName = e.path().filename().string();
            if (IsTemporaryName(strName)) {
                ++nTemporaries;
                continue;
            }
            const std::string str = ReadFile(e.path().string());
            EXPECT_TRUE(str == strEarlier || str == strNew) << strName << " " << strWhen << " is not whole";
        }
        return nTemporaries;
    };
    for (int nDelayMs : {5, 25, 45, 70, 100, 140, 200, 300}) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string strCommand =
                "exec " + Tesk("render -j 4 --size 300x200 --outdir " + Quote(Path("out")) + strFiles);
            ::execl("/bin/sh", "sh", "-c", strCommand.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(nDelayMs));
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        check("after a kill at " + std::to_string(nDelayMs) + " ms");
    }
    // Temporaries left by the kills are stale once old enough (made old
    // here) and no process holds them: the next batch removes them.
    const std::time_t old = std::time(nullptr) - 3600;
    for (const auto& e : fs::directory_iterator(Path("out"))) {
        struct utimbuf times {
            old, old
        };
        ::utime(e.path().c_str(), &times);
    }
    const SRun r = RunShell(Tesk("render -j 4 --size 300x200 --outdir " + Quote(Path("out")) + strFiles));
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    EXPECT_EQ(check("after a whole batch"), 0);
    for (int i = 0; i < nFiles; ++i)
        EXPECT_EQ(ReadFile(Path("out/s" + std::to_string(i) + ".png")),
                  ReadFile(Path("new/s" + std::to_string(i) + ".png")))
            << i;
}

// Several batches into one folder at once: every picture is whole.
TEST_F(Commands, ConcurrentBatchesIntoOneFolderLeaveOnlyCompleteFiles) {
    const std::string strFiles =
        Quote(Sample("hokkaido-6342.sem")) + " " + Quote(Sample("hokkaido-6342.tem")) + " " +
        Quote(Sample("hokkaido-634255.mem")) + " " + Quote(Sample("tokyo-bay-5339.mby")) + " " +
        Quote(Sample("tokyo-533945-2.rst"));
    // Each batch with its own size, so every file tells which batch wrote it.
    std::string strLine;
    const int nBatches = 4;
    for (int b = 0; b < nBatches; ++b)
        strLine += Tesk("render -j 2 --outdir " + Quote(m_dir.string()) + " --size " +
                        std::to_string(400 + 10 * b) + "x300 " + strFiles) +
                   " & ";
    const SRun r = RunShell("(" + strLine + "wait)");
    ASSERT_EQ(r.nStatus, 0) << r.strErr;
    const std::set<std::string> expected = {"hokkaido-6342.sem.png", "hokkaido-6342.tem.png",
                                            "hokkaido-634255.png", "tokyo-bay-5339.png",
                                            "tokyo-533945-2.png"};
    EXPECT_EQ(Listing(), expected);
    for (const std::string& strName : expected) {
        const QImage image(QString::fromStdString(Path(strName)));
        ASSERT_FALSE(image.isNull()) << strName;
        EXPECT_EQ(image.height(), 300) << strName;
        EXPECT_EQ((image.width() - 400) % 10, 0) << strName;
        // The file is exactly what the batch of its size writes alone.
        const std::string strAlone = Path("alone");
        fs::create_directory(strAlone);
        const SRun one = RunShell(Tesk("render --outdir " + Quote(strAlone) + " --size " +
                                       std::to_string(image.width()) + "x300 " + strFiles));
        ASSERT_EQ(one.nStatus, 0) << one.strErr;
        EXPECT_EQ(ReadFile(Path(strName)), ReadFile(strAlone + "/" + strName)) << strName;
        fs::remove_all(strAlone);
    }
}

} // namespace
