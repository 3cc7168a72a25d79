// PNG encoding of our own pictures: the window paint of the samples in
// several view types at 1000x800 and 3840x2160, written by our encoder
// (cli/PngWriter: palette, no filter, libdeflate) against QImage::save,
// which `tesk render` used before (libpng trying every row filter, zlib
// level 6). Before anything is timed, both files of every picture are
// decoded and must give back its pixels exactly; the sizes are printed.
#include "PngWriter.h"
#include "RasterSurface.h"
#include "TeskDoc.h"
#include "TeskViewCore.h"

#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QGuiApplication>
#include <QImage>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Paints the sample pictures into memory once, then times two PNG encoders on those same pixels.
// main fills the list behind Pictures() through Paint, has CheckAndPrintSizes encode and compare
// each picture, and only then registers a pair of benchmarks per picture. The benchmarks hold
// references into that list, so it must be complete before the first registration and stay
// unchanged until the runs end. A picture that cannot be loaded, encoded or matched ends the
// program with status 1, so no timing is reported for wrong output.
class CQuietReporter : public CLoadReporter {
public:
    // Load messages are dropped, so Paint learns of a failed load from the return value of
    // OnOpenDocument alone.
    void ReportMessage(const char*) override {}
};

// Pixels lie row by row without padding, nW * nH entries: in a picture 1000 wide, x = 3, y = 2 is
// entry 2003.
struct SPicture {
    std::string strName;
    int nW = 0, nH = 0;
    std::vector<std::uint32_t> pixels;
};

// A negative nViewType keeps the view type that OnInitialUpdate leaves, and a dContourStep of 0
// keeps its contour settings. The document and view last only for this call; the pixels alone are
// kept.
SPicture Paint(const char* pszFile, const char* pszTag, int nViewType, double dContourStep, int nW, int nH) {
    SPicture pic;
    pic.strName = std::string(pszTag) + "_" + std::to_string(nW) + "x" + std::to_string(nH);
    pic.nW = nW;
    pic.nH = nH;
    pic.pixels.assign(static_cast<size_t>(nW) * static_cast<size_t>(nH), 0xFFFFFFFFu);
    CTeskDoc doc;
    CQuietReporter reporter;
    if (!doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/" + pszFile, reporter)) {
        std::fprintf(stderr, "png_bench: cannot open samples/%s\n", pszFile);
        std::exit(1);
    }
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.SetClientSize(nW, nH);
    view.OnInitialUpdate();
    // Set after OnInitialUpdate, so that nothing it initialises can replace these choices.
    if (nViewType >= 0) view.m_nViewType = nViewType;
    if (dContourStep > 0) {
        view.m_dContourMin = 0;
        view.m_dContourMax = 2000;
        view.m_dContourStep = dContourStep;
    }
    // The surface draws straight into pic.pixels. Its row stride is in bytes: 4000 for a width of
    // 1000.
    CRasterSurface dc(pic.pixels.data(), nW, nH, nW * 4);
    view.OnPaint(dc);
    return pic;
}

std::vector<SPicture>& Pictures() {
    static std::vector<SPicture> s_pictures;
    return s_pictures;
}

QByteArray SaveWithQt(const SPicture& pic) {
    // This QImage wraps the picture's pixels without copying them, so pic must outlive it. RGB32
    // ignores the top byte of each pixel.
    const QImage image(reinterpret_cast<const uchar*>(pic.pixels.data()), pic.nW, pic.nH, pic.nW * 4,
                       QImage::Format_RGB32);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The decoded file against the picture; the reason when they differ.
std::string Compare(const SPicture& pic, const char* pData, size_t nBytes) {
    // A palette PNG decodes to an indexed image with less than 32 bits per pixel; the conversion
    // makes it safe to read rows as 32-bit values below. Data that cannot be decoded gives a null
    // image of size 0 x 0, which the size test reports.
    const QImage decoded =
        QImage::fromData(reinterpret_cast<const uchar*>(pData), static_cast<int>(nBytes), "PNG")
            .convertToFormat(QImage::Format_RGB32);
    if (decoded.width() != pic.nW || decoded.height() != pic.nH) return "not a PNG of the picture's size";
    size_t nDiffs = 0;
    for (int y = 0; y < pic.nH; ++y) {
        // Rows are fetched one at a time through constScanLine, which leaves the row stride to
        // QImage. The mask compares only red, green and blue, since the top byte carries no colour
        // here.
        const auto* pRow = reinterpret_cast<const std::uint32_t*>(decoded.constScanLine(y));
        for (int x = 0; x < pic.nW; ++x)
            nDiffs += (pRow[x] & 0xFFFFFFu) != (pic.pixels[static_cast<size_t>(y) * pic.nW + x] & 0xFFFFFFu);
    }
    return nDiffs ? std::to_string(nDiffs) + " pixels differ" : std::string();
}

void CheckAndPrintSizes() {
    std::fprintf(stderr, "%-28s %12s %12s %7s\n", "picture", "ours bytes", "qimage bytes", "ratio");
    double dSumOurs = 0, dSumQt = 0;
    for (const SPicture& pic : Pictures()) {
        std::string strOurs;
        if (!EncodePng(strOurs, pic.pixels.data(), pic.nW, pic.nH, static_cast<size_t>(pic.nW))) {
            std::fprintf(stderr, "png_bench: CHECK FAILED for %s: our encoder failed\n", pic.strName.c_str());
            std::exit(1);
        }
        const QByteArray qt = SaveWithQt(pic);
        for (const auto& [pszWho, strWhy] :
             {std::pair{"ours", Compare(pic, strOurs.data(), strOurs.size())},
              std::pair{"qimage", Compare(pic, qt.constData(), static_cast<size_t>(qt.size()))}}) {
            if (!strWhy.empty()) {
                std::fprintf(stderr, "png_bench: CHECK FAILED for %s (%s): %s\n", pic.strName.c_str(), pszWho,
                             strWhy.c_str());
                std::exit(1);
            }
        }
        // A ratio below 1 means our file is the smaller: 50000 bytes against 100000 prints 0.50.
        std::fprintf(stderr, "%-28s %12zu %12lld %7.2f\n", pic.strName.c_str(), strOurs.size(),
                     static_cast<long long>(qt.size()), static_cast<double>(strOurs.size()) / qt.size());
        dSumOurs += static_cast<double>(strOurs.size());
        dSumQt += static_cast<double>(qt.size());
    }
    // The last ratio divides the sums, so large files weigh more: 10 against 20 and 300 against
    // 300 give 310 / 320 = 0.97, not the mean 0.75.
    std::fprintf(stderr, "%-28s %12.0f %12.0f %7.2f\n", "all", dSumOurs, dSumQt, dSumOurs / dSumQt);
}

} // namespace

int main(int argc, char** argv) {
    // Must precede QGuiApplication, which picks its platform plugin on construction. A value
    // already in the environment wins.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    struct {
        const char* pszFile;
        const char* pszTag;
        int nViewType;
        double dContourStep;
    } const kinds[] = {
        {"hokkaido-6342.sem", "colormap", 0, 0},     {"hokkaido-6342.sem", "colormap_contours", 0, 10},
        {"hokkaido-6342.sem", "3d_solid", 4, 0},     {"hokkaido-6342.sem", "3d_wireframe", 5, 0},
        {"hokkaido-6342.sem", "shading", 6, 0},      {"tokyo-bay-5339.mby", "boundary", -1, 0},
        {"tokyo-533945-2.rst", "sheet10000", -1, 0},
    };
    // Two sizes of seven kinds make 14 pictures, all held in memory until the program ends.
    for (const auto& [nW, nH] : {std::pair{1000, 800}, std::pair{3840, 2160}})
        for (const auto& k : kinds)
            Pictures().push_back(Paint(k.pszFile, k.pszTag, k.nViewType, k.dContourStep, nW, nH));
    CheckAndPrintSizes();

    for (const SPicture& pic : Pictures()) {
        benchmark::RegisterBenchmark(("png_" + pic.strName + "/ours").c_str(), [&pic](benchmark::State& s) {
            std::string str;
            for (auto _ : s) {
                EncodePng(str, pic.pixels.data(), pic.nW, pic.nH, static_cast<size_t>(pic.nW));
                benchmark::DoNotOptimize(str.data());
            }
            s.counters["bytes"] = static_cast<double>(str.size());
        })->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("png_" + pic.strName + "/ref-qimage").c_str(),
                                     [&pic](benchmark::State& s) {
                                         QByteArray bytes;
                                         for (auto _ : s) {
                                             bytes = SaveWithQt(pic);
                                             benchmark::DoNotOptimize(bytes.constData());
                                         }
                                         s.counters["bytes"] = static_cast<double>(bytes.size());
                                     })
            ->Unit(benchmark::kMillisecond);
    }
    // Initialised after the checks, so a benchmark filter narrows what is timed but not what is
    // painted and checked.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
