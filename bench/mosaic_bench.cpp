// Mosaics of many sheets against one sheet: a 10 x 10 mosaic of 200-point
// grid sheets of real terrain (about 4 million points) and 4 x 4 mosaics of
// boundary sheets and of 1:10000 quarter sheets, made by tools/make_mosaic.py
// into the build folder the first time.
//
//   whole_1920x1080/VIEW      the whole mosaic in a 1920 x 1080 window, against
//                             one of its sheets filling the same window (the
//                             sheet in the middle); the contour lines also
//                             against the sheet whose contour lines filling
//                             the window are the median of the 100 sheets'
//                             (ref-median-sheet): their cost is the segments
//                             drawn, and the middle sheet is among the
//                             flattest. The segment counts of both sheets,
//                             of the 100 and of the whole mosaic are printed
//                             (the whole mosaic's lines are found pixel by
//                             pixel: its count is of the runs of pixels its
//                             calls draw, its ground's included).
//   one_sheet_1920x1080/VIEW  the mosaic zoomed to one sheet, against that sheet
//   whole_1920x1080_colour_new_range  the whole colour map with the height range
//                             changed before every paint, against the sheet
//                             painted so
//   whole_1920x1080_contours50_new_levels  the whole contour view with its
//                             lowest level moved before every paint, against
//                             the sheet painted so
//   boundary_whole_names      the whole boundary mosaic with its names on, against
//                             one sheet with its names
//   sheet10000_whole_labels   the whole 1:10000 mosaic with every annotation layer
//                             on, against one sheet with them
//   open_100                  opening the 100 grid files as one mosaic (on every
//                             core, or TESK_BENCH_THREADS), against reading
//                             their bytes on one thread
// Every paint is a whole window paint (erase, frame, sheet, border) on the
// raster backend in one thread, ours and the reference alike. The memory the
// grid mosaic keeps, against the size of its heights, is printed once. A
// vector mosaic zoomed to one sheet must paint that sheet's pixels exactly:
// checked before anything is timed.
#include "BenchFloor.h"
#include "Mosaic.h"
#include "RasterSurface.h"
#include "SettingsStore.h"
#include "TaskPool.h"
#include "TeskViewCore.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

class CQuiet : public CLoadReporter {
public:
    void ReportMessage(const char*) override {}
};

std::string Folder(const char* pszKind, int n) {
    const std::string strDir = std::string(TESK_BINARY_DIR) + "/bench-data/" + pszKind + std::to_string(n);
    struct stat st {};
    if (::stat(strDir.c_str(), &st) != 0) {
        const std::string strCmd = "python3 '" + std::string(TESK_SOURCE_DIR) + "/tools/make_mosaic.py' " +
                                   pszKind + " '" + strDir + ".tmp' " + std::to_string(n) + " && mv '" +
                                   strDir + ".tmp' '" + strDir + "'";
        if (std::system(strCmd.c_str()) != 0) {
            std::fprintf(stderr, "mosaic_bench: cannot make %s\n", strDir.c_str());
            std::exit(1);
        }
    }
    return strDir;
}

std::vector<std::string> Files(const std::string& strDir) {
    std::vector<std::string> files;
    std::string strWhy;
    ListFolderFiles(strDir, files, strWhy);
    return files;
}

struct SDocs {
    CTeskDoc gridMosaic, gridSheet, gridMedianSheet, mbyMosaic, mbySheet, rstMosaic, rstSheet;
    std::vector<std::string> gridFiles;
    ShownExtent gridOne{}, mbyOne{}, rstOne{};
};

long long ContourSegments(const CTeskDoc& doc);

const SDocs& Docs() {
    static SDocs* s_pDocs = [] {
        auto* p = new SDocs;
        CQuiet quiet;
        const std::string strGrid = Folder("grid", 10), strMby = Folder("boundary", 4),
                          strRst = Folder("sheet10000", 4);
        p->gridFiles = Files(strGrid);
        const size_t nBefore = (mallinfo2().uordblks + mallinfo2().hblkhd);
        OpenMosaic(p->gridFiles, strGrid, p->gridMosaic, quiet);
        const size_t nKept = (mallinfo2().uordblks + mallinfo2().hblkhd) - nBefore;
        const double dHeights =
            static_cast<double>(p->gridMosaic.m_grid.Width()) * p->gridMosaic.m_grid.Height() * 8.0;
        std::fprintf(stderr, "mosaic memory: %.1f MB kept for %.1f MB of heights (%.2fx)\n", nKept / 1e6,
                     dHeights / 1e6, nKept / dHeights);
        // A sheet in the middle of the mosaic, and the mosaic zoomed to it.
        const std::string strMiddle = p->gridFiles[55];
        p->gridSheet.OnOpenDocument(strMiddle, quiet);
        const CMosaic* pMosaic = p->gridMosaic.GetMosaic();
        for (const std::string& str : pMosaic->m_sheets) {
            int x = 0, y = 0;
            if (str.rfind(strMiddle.substr(strMiddle.rfind('/') + 1) + " at ", 0) == 0 &&
                std::sscanf(str.c_str() + str.find(" at ") + 4, "%d %d", &x, &y) == 2)
                p->gridOne = {x, y, x + 199, y + 199};
        }
        // The sheet of the median contour work, each sheet filling the window.
        std::vector<std::pair<long long, size_t>> work;
        for (size_t i = 0; i < p->gridFiles.size(); ++i) {
            CTeskDoc doc;
            if (doc.OnOpenDocument(p->gridFiles[i], quiet)) work.emplace_back(ContourSegments(doc), i);
        }
        std::sort(work.begin(), work.end());
        if (!work.empty()) {
            const auto& median = work[work.size() / 2];
            p->gridMedianSheet.OnOpenDocument(p->gridFiles[median.second], quiet);
            const auto name = [](const std::string& str) { return str.substr(str.rfind('/') + 1); };
            std::fprintf(
                stderr,
                "contours50 segments: middle sheet %s %lld, median sheet %s %lld, sheets %lld to %lld, "
                "whole mosaic %lld\n",
                name(strMiddle).c_str(), ContourSegments(p->gridSheet),
                name(p->gridFiles[median.second]).c_str(), median.first, work.front().first,
                work.back().first, ContourSegments(p->gridMosaic));
        }
        OpenMosaic(Files(strMby), strMby, p->mbyMosaic, quiet);
        p->mbySheet.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-bay-5339.mby", quiet);
        p->mbyOne = {0, 0, 80000, 80000};
        // The bundled quarter sheet is 5339452 of the mosaic, at 16950 0.
        OpenMosaic(Files(strRst), strRst, p->rstMosaic, quiet);
        p->rstSheet.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-533945-2.rst", quiet);
        p->rstOne = {16950, 0, 16950 + 5650, 4630};
        return p;
    }();
    return *s_pDocs;
}

constexpr int W = 1920, H = 1080;

void SetUp(CTeskViewCore& view, int nViewType, const ShownExtent* pExtent, bool bNames = false) {
    view.SetClientSize(W, H);
    view.OnInitialUpdate();
    view.m_nViewType = nViewType;
    view.m_dContourStep = nViewType == VT_SOLID ? 50.0 : 0.0;
    if (pExtent) view.m_extent = *pExtent;
    view.m_bBoundaryLayer[BOUNDARY_NAME_LAYER] = bNames;
    // The annotation layers of the 1:10000 sheets, with the names.
    for (int i = 0; i < SHEET_LAYERS; ++i)
        if (SHEET_LAYER_TABLE[i].nKind == ELayerKind::Label) view.m_bSheetLayer[i] = bNames;
}

// The segments of the contour view at 50 m, the document filling the window.
long long ContourSegments(const CTeskDoc& doc) {
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    SetUp(view, VT_SOLID, nullptr);
    CSegmentCounter counter;
    view.OnPaint(counter);
    return counter.m_nSegments;
}

void Paint(benchmark::State& state, const CTeskDoc& doc, int nViewType, const ShownExtent* pExtent,
           bool bNames = false) {
    std::vector<std::uint32_t> bits(static_cast<size_t>(W) * H);
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    SetUp(view, nViewType, pExtent, bNames);
    for (auto _ : state) {
        CRasterSurface dc(bits.data(), W, H, W * 4);
        view.OnPaint(dc);
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
}

// The same with the height range changed before every paint, between the
// view's own and one a metre higher: what a paint costs the first time it
// meets a range.
void PaintNewRanges(benchmark::State& state, const CTeskDoc& doc) {
    std::vector<std::uint32_t> bits(static_cast<size_t>(W) * H);
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    SetUp(view, VT_FULLCOLOR, nullptr);
    const double dMax = view.m_dHeightMax;
    bool bHigher = false;
    for (auto _ : state) {
        bHigher = !bHigher;
        view.m_dHeightMax = bHigher ? dMax + 1.0 : dMax;
        CRasterSurface dc(bits.data(), W, H, W * 4);
        view.OnPaint(dc);
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
}

// The contour view with its lowest level moved a step down and back
// before every paint: what a paint costs the first time it meets a set of
// levels (a coarser level keeps its points' bands for the last one).
void PaintNewLevels(benchmark::State& state, const CTeskDoc& doc) {
    std::vector<std::uint32_t> bits(static_cast<size_t>(W) * H);
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    SetUp(view, VT_SOLID, nullptr);
    const double dMin = view.m_dContourMin;
    bool bLower = false;
    for (auto _ : state) {
        bLower = !bLower;
        view.m_dContourMin = bLower ? dMin - view.m_dContourStep : dMin;
        CRasterSurface dc(bits.data(), W, H, W * 4);
        view.OnPaint(dc);
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
}

std::vector<std::uint32_t> Pixels(const CTeskDoc& doc, const ShownExtent* pExtent) {
    std::vector<std::uint32_t> bits(static_cast<size_t>(W) * H);
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    SetUp(view, 0, pExtent);
    CRasterSurface dc(bits.data(), W, H, W * 4);
    view.OnPaint(dc);
    return bits;
}

// The vector mosaics zoomed to one sheet against that sheet alone.
void CheckOneSheetPixels() {
    const SDocs& d = Docs();
    const struct {
        const char* pszName;
        const CTeskDoc& mosaic;
        const ShownExtent& one;
        const CTeskDoc& sheet;
    } cases[] = {{"boundary", d.mbyMosaic, d.mbyOne, d.mbySheet},
                 {"sheet10000", d.rstMosaic, d.rstOne, d.rstSheet}};
    for (const auto& c : cases)
        if (Pixels(c.mosaic, &c.one) != Pixels(c.sheet, nullptr)) {
            std::fprintf(stderr, "mosaic_bench: the %s mosaic zoomed to one sheet paints other pixels\n",
                         c.pszName);
            std::exit(1);
        }
}

// The documents, for the vector cases: checked the first time.
const SDocs& VectorDocs() {
    static const bool s_bChecked = (CheckOneSheetPixels(), true);
    (void)s_bChecked;
    return Docs();
}

void Register(const std::string& strName, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(strName.c_str(), [fn](benchmark::State& state) { fn(state); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

int RegisterAll() {
    struct SView {
        const char* pszName;
        int nType;
    };
    const SView views[] = {{"colour", VT_FULLCOLOR},
                           {"contours50", VT_SOLID},
                           {"wireframe", VT_WIREFRAME},
                           {"shading", VT_SHADING}};
    for (const SView& v : views) {
        const int t = v.nType;
        const std::string strWhole = std::string("grid_whole_1920x1080_") + v.pszName;
        Register(strWhole + "/ours", [t](benchmark::State& st) { Paint(st, Docs().gridMosaic, t, nullptr); });
        Register(strWhole + "/ref-one-sheet",
                 [t](benchmark::State& st) { Paint(st, Docs().gridSheet, t, nullptr); });
        if (t == VT_SOLID)
            Register(strWhole + "/ref-median-sheet",
                     [t](benchmark::State& st) { Paint(st, Docs().gridMedianSheet, t, nullptr); });
        const std::string strOne = std::string("grid_one_sheet_1920x1080_") + v.pszName;
        Register(strOne + "/ours",
                 [t](benchmark::State& st) { Paint(st, Docs().gridMosaic, t, &Docs().gridOne); });
        Register(strOne + "/ref-one-sheet",
                 [t](benchmark::State& st) { Paint(st, Docs().gridSheet, t, nullptr); });
    }
    Register("grid_whole_1920x1080_colour_new_range/ours",
             [](benchmark::State& st) { PaintNewRanges(st, Docs().gridMosaic); });
    Register("grid_whole_1920x1080_colour_new_range/ref-one-sheet",
             [](benchmark::State& st) { PaintNewRanges(st, Docs().gridSheet); });
    Register("grid_whole_1920x1080_contours50_new_levels/ours",
             [](benchmark::State& st) { PaintNewLevels(st, Docs().gridMosaic); });
    Register("grid_whole_1920x1080_contours50_new_levels/ref-one-sheet",
             [](benchmark::State& st) { PaintNewLevels(st, Docs().gridSheet); });
    Register("boundary_whole_1920x1080/ours",
             [](benchmark::State& st) { Paint(st, VectorDocs().mbyMosaic, 0, nullptr); });
    Register("boundary_whole_1920x1080/ref-one-sheet",
             [](benchmark::State& st) { Paint(st, VectorDocs().mbySheet, 0, nullptr); });
    Register("boundary_one_sheet_1920x1080/ours",
             [](benchmark::State& st) { Paint(st, VectorDocs().mbyMosaic, 0, &VectorDocs().mbyOne); });
    Register("boundary_one_sheet_1920x1080/ref-one-sheet",
             [](benchmark::State& st) { Paint(st, VectorDocs().mbySheet, 0, nullptr); });
    // With the municipality names on: 16 times the names of one sheet.
    Register("boundary_whole_names_1920x1080/ours",
             [](benchmark::State& st) { Paint(st, VectorDocs().mbyMosaic, 0, nullptr, true); });
    Register("boundary_whole_names_1920x1080/ref-one-sheet",
             [](benchmark::State& st) { Paint(st, VectorDocs().mbySheet, 0, nullptr, true); });
    Register("sheet10000_whole_1920x1080/ours",
             [](benchmark::State& st) { Paint(st, VectorDocs().rstMosaic, 0, nullptr); });
    Register("sheet10000_whole_1920x1080/ref-one-sheet",
             [](benchmark::State& st) { Paint(st, VectorDocs().rstSheet, 0, nullptr); });
    // With every annotation layer on: 16 times the annotations of one sheet.
    Register("sheet10000_whole_labels_1920x1080/ours",
             [](benchmark::State& st) { Paint(st, VectorDocs().rstMosaic, 0, nullptr, true); });
    Register("sheet10000_whole_labels_1920x1080/ref-one-sheet",
             [](benchmark::State& st) { Paint(st, VectorDocs().rstSheet, 0, nullptr, true); });
    Register("sheet10000_one_sheet_1920x1080/ours",
             [](benchmark::State& st) { Paint(st, VectorDocs().rstMosaic, 0, &VectorDocs().rstOne); });
    Register("sheet10000_one_sheet_1920x1080/ref-one-sheet",
             [](benchmark::State& st) { Paint(st, VectorDocs().rstSheet, 0, nullptr); });
    Register("open_100_grid_sheets/ours", [](benchmark::State& st) {
        const std::vector<std::string>& files = Docs().gridFiles;
        // Every core, unless TESK_BENCH_THREADS asks for another count.
        const char* pszThreads = std::getenv("TESK_BENCH_THREADS");
        CTaskPool::SetThreadLimit(pszThreads ? std::atoi(pszThreads) : 0);
        for (auto _ : st) {
            CTeskDoc doc;
            CQuiet quiet;
            OpenMosaic(files, "mosaic", doc, quiet);
            benchmark::DoNotOptimize(doc.m_grid.Row(0));
        }
        CTaskPool::SetThreadLimit(0);
    });
    Register("open_100_grid_sheets/ref-read-bytes", [](benchmark::State& st) {
        const std::vector<std::string>& files = Docs().gridFiles;
        std::vector<char> buf(1 << 20);
        for (auto _ : st) {
            size_t nSum = 0;
            for (const std::string& f : files) {
                FILE* p = std::fopen(f.c_str(), "rb");
                if (!p) continue;
                while (const size_t n = std::fread(buf.data(), 1, buf.size(), p))
                    nSum += n + static_cast<unsigned char>(buf[n - 1]);
                std::fclose(p);
            }
            benchmark::DoNotOptimize(nSum);
        }
    });
    return 0;
}

const int s_nRegistered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
