// What users throw at the viewer: cut-off downloads, files of other kinds,
// odd paths, damaged headers, and long sessions of painting.
#include "LoadReporter.h"
#include "RasterSurface.h"
#include "TeskViewCore.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

const char* const kSamples[] = {"hokkaido-634255.mem", "hokkaido-6342.sem", "hokkaido-6342.tem",
                                "tokyo-bay-5339.mby", "tokyo-533945-2.rst"};

std::string SamplePath(const char* pszName) {
    return std::string(TESK_SAMPLES_DIR) + "/" + pszName;
}

// Paints a document the way a window does, in every view type for grids,
// and checks the renderers gave back every object.
void PaintAllWays(const CTeskDoc& doc, int nW, int nH) {
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.SetClientSize(nW, nH);
    view.OnInitialUpdate();
    view.m_dContourStep = 100;
    const int nTypes = IsGridType(doc.m_nFileType) ? 7 : 1;
    for (int t = 0; t < nTypes; ++t) {
        view.m_nViewType = t;
        CTraceSurface dc;
        view.OnPaint(dc);
        std::string strWhy;
        ASSERT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    }
}

// A fresh heap block of exactly the prefix, so a read past it is caught by
// the sanitizers.
std::unique_ptr<CTeskDoc> LoadPrefix(const std::string& strBytes, size_t n) {
    std::unique_ptr<char[]> pExact(new char[n ? n : 1]);
    std::copy(strBytes.begin(), strBytes.begin() + static_cast<long>(n), pExact.get());
    auto pDoc = std::make_unique<CTeskDoc>();
    CListReporter reporter;
    CMemorySource src(pExact.get(), n);
    pDoc->Serialize(src, reporter);
    return pDoc;
}

} // namespace

TEST(Truncation, EverySampleCutAnywhereLoadsAndPaints) {
    for (const char* pszName : kSamples) {
        const std::string strBytes = ReadFile(SamplePath(pszName));
        ASSERT_FALSE(strBytes.empty()) << pszName;
        // Every cut in the header and the first records, then cuts spread
        // over the rest of the file at a stride prime to every line length.
        std::vector<size_t> cuts;
        for (size_t n = 0; n < std::min<size_t>(strBytes.size(), 1400); ++n)
            cuts.push_back(n);
        const size_t nStride = std::max<size_t>(2003, strBytes.size() / 50) | 1;
        for (size_t n = 1400; n < strBytes.size(); n += nStride)
            cuts.push_back(n);
        cuts.push_back(strBytes.size() - 1);
        for (size_t n : cuts) {
            auto pDoc = LoadPrefix(strBytes, n);
            // Every cut is loaded; painting a sheet that is mostly header
            // takes the same paths cut after cut, so a sample of them does.
            if (n % 61 == 0 || n >= 1400) PaintAllWays(*pDoc, 40, 30);
            if (HasFatalFailure()) FAIL() << pszName << " cut at " << n;
        }
    }
}

TEST(Files, RefusedCleanlyWhenNotARegularReadableFile) {
    const fs::path dir = fs::temp_directory_path() / ("tesk-files-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string strFifo = (dir / "pipe.mem").string();
    ASSERT_EQ(::mkfifo(strFifo.c_str(), 0600), 0);
    struct SCase {
        const char* pszName;
        std::string strPath;
    };
    const SCase refused[] = {
        {"directory", dir.string()},
        {"fifo", strFifo},
        {"missing", (dir / "missing.mem").string()},
    };
    for (const SCase& c : refused) {
        CTeskDoc doc;
        CListReporter reporter;
        EXPECT_FALSE(doc.OnOpenDocument(c.strPath, reporter)) << c.pszName;
        EXPECT_TRUE(reporter.m_messages.empty()) << c.pszName;
    }

    // A sparse file past 2 GB: refused with its message, nothing allocated.
    const std::string strHuge = (dir / "huge.sem").string();
    {
        std::ofstream out(strHuge, std::ios::binary);
        out << "M";
    }
    fs::resize_file(strHuge, 3ull << 30);
    CTeskDoc hugeDoc;
    CListReporter hugeReporter;
    EXPECT_TRUE(hugeDoc.OnOpenDocument(strHuge, hugeReporter));
    ASSERT_EQ(hugeReporter.m_messages.size(), 1u);
    EXPECT_EQ(hugeReporter.m_messages[0], MSG_FILE_TOO_LARGE);
    EXPECT_EQ(hugeDoc.m_pData, nullptr);
    PaintAllWays(hugeDoc, 80, 60);

    // Japanese names and spaces in the path open like any other.
    const fs::path jp = dir / "東京 湾" / "境界 シート.mby";
    fs::create_directories(jp.parent_path());
    fs::copy_file(SamplePath("tokyo-bay-5339.mby"), jp);
    CTeskDoc jpDoc;
    CListReporter jpReporter;
    EXPECT_TRUE(jpDoc.OnOpenDocument(jp.string(), jpReporter));
    EXPECT_EQ(jpDoc.m_nFileType, FT_BOUNDARY);
    EXPECT_TRUE(jpReporter.m_messages.empty());
    fs::remove_all(dir);
}

TEST(Damaged, NoDataGridsAndEmptySheetHeadersDraw) {
    // Every height absent, in every view type, and with extended ranges.
    CTeskDoc grid;
    grid.m_nFileType = FT_GRID200;
    grid.m_nExtentX = grid.m_nExtentY = 199;
    for (int x = 0; x < 200; ++x)
        for (int y = 0; y < 200; ++y)
            grid.m_grid.At(x, y) = NO_DATA_ELEVATION;
    PaintAllWays(grid, 300, 200);

    // 1:10000 headers whose corners give a zero or negative extent.
    for (const char* pszCorners : {"    100    200    100    200", "    900    800    100    200"}) {
        std::string strSheet(4 * 86, ' ');
        strSheet.replace(0, 9, "M 5339452");
        strSheet.replace(30, 5, "10000");
        strSheet.replace(86, 28, pszCorners);
        auto pDoc = LoadPrefix(strSheet, strSheet.size());
        EXPECT_EQ(pDoc->m_nFileType, FT_SHEET10000);
        CMemorySettingsStore store;
        CTeskViewCore view(*pDoc, store);
        view.SetClientSize(300, 200);
        view.OnInitialUpdate();
        CTraceSurface dc;
        view.OnPaint(dc);
        EXPECT_FALSE(view.HasMapArea()) << pszCorners;
        view.OnMouseMove({150, 100});
        view.OnKeyDown(VK_LEFT);
        view.OnPaint(dc);
    }
}

TEST(Damaged, ZoomToOneUnitThenKeys) {
    CTeskDoc sheet;
    CListReporter reporter;
    ASSERT_TRUE(sheet.OnOpenDocument(SamplePath("tokyo-bay-5339.mby"), reporter));
    CMemorySettingsStore store;
    CTeskViewCore view(sheet, store);
    view.SetClientSize(400, 300);
    view.OnInitialUpdate();
    view.ZoomToRect(40000, 40000, 40001, 40001);
    for (int nKey : {VK_LEFT, VK_UP, VK_RIGHT, VK_DOWN}) {
        view.OnKeyDown(nKey);
        CTraceSurface dc;
        view.OnPaint(dc);
        EXPECT_TRUE(view.HasMapArea());
        EXPECT_TRUE(dc.CheckBalanced());
    }
    EXPECT_EQ(view.m_extent.x1 - view.m_extent.x0, 1);
}

// Opening, painting and every command of the view leave the sheet files as
// they were, bytes and modification times alike.
TEST(Files, SheetsAreNeverWritten) {
    const fs::path dir = fs::temp_directory_path() / ("tesk-ro-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (const char* pszName : kSamples) {
        const fs::path copy = dir / pszName;
        fs::copy_file(SamplePath(pszName), copy);
        const std::string strBefore = ReadFile(copy.string());
        const auto timeBefore = fs::last_write_time(copy);
        {
            CTeskDoc doc;
            CListReporter reporter;
            ASSERT_TRUE(doc.OnOpenDocument(copy.string(), reporter));
            CMemorySettingsStore store;
            CTeskViewCore view(doc, store);
            view.SetClientSize(200, 150);
            view.OnInitialUpdate();
            for (int t = 0; t < 7; ++t) {
                view.m_nViewType = t;
                CTraceSurface dc;
                view.OnPaint(dc);
                view.OnMouseMove({100, 75});
                view.OnLButtonDown({50, 50});
                view.OnLButtonUp({150, 100});
                view.OnKeyDown(VK_LEFT);
                view.OnChar('x');
                view.OnLButtonDblClk({1, 1});
                view.SetMapColors(RGB(1, 2, 3), RGB(4, 5, 6));
            }
        }
        EXPECT_EQ(ReadFile(copy.string()), strBefore) << pszName;
        EXPECT_EQ(fs::last_write_time(copy), timeBefore) << pszName;
    }
    fs::remove_all(dir);
}

namespace {

long ResidentKiB() {
    std::ifstream in("/proc/self/statm");
    long nPages = 0, nResident = 0;
    in >> nPages >> nResident;
    return nResident * (::sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace

// Paints hold nothing from one to the next: a thousand paints of each
// sample leave the resident size where the first ones put it.
TEST(Memory, RepeatedPaintsStayFlat) {
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer holds freed blocks in quarantine, so the resident
    // size grows by design there; LeakSanitizer checks the same at exit.
    GTEST_SKIP() << "resident size is not meaningful under AddressSanitizer";
#endif
    std::vector<std::uint32_t> pixels(400 * 300);
    for (const char* pszName : kSamples) {
        CTeskDoc doc;
        CListReporter reporter;
        ASSERT_TRUE(doc.OnOpenDocument(SamplePath(pszName), reporter));
        CMemorySettingsStore store;
        CTeskViewCore view(doc, store);
        view.SetClientSize(400, 300);
        view.OnInitialUpdate();
        view.m_dContourStep = 200;
        for (int& n : view.m_bSheetLayer)
            n = 1;
        for (int& n : view.m_bBoundaryLayer)
            n = 1;
        auto paint = [&](int nTimes) {
            for (int i = 0; i < nTimes; ++i) {
                view.m_nViewType = IsGridType(doc.m_nFileType) ? i % 7 : 0;
                CRasterSurface dc(pixels.data(), 400, 300, 400 * 4);
                view.OnPaint(dc);
            }
        };
        paint(50); // fonts, glyph caches and the allocator settle first
        const long nBefore = ResidentKiB();
        paint(1000);
        const long nAfter = ResidentKiB();
        EXPECT_LT(nAfter - nBefore, 4096) << pszName << ": " << nBefore << " KiB -> " << nAfter << " KiB";
    }
}
