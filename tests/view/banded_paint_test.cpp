// Paints split into bands on several threads give the pixels of one paint on
// one thread: every sample, every view type, screen sizes and a printed
// page, splits from two bands to one band per row and beyond, both ways of
// painting the bands (the painters in every band, leaving out what misses
// it, and a recording replayed), and the surface left in the state a
// one-thread paint leaves (the drag band drawn afterwards lands on the same
// pixels).
#include "BandedPaint.h"
#include "LoadReporter.h"
#include "TeskViewCore.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SPicture {
    std::vector<std::uint32_t> bits;
    std::string strBalance;
};

struct SPaintCase {
    int nWidth, nHeight;
    bool bPrinting;
};

// One paint of the view into a new buffer, with the band of a drag drawn
// afterwards through the same surface; nThreads 1 draws directly. With
// bPainters the grid views run their painters in every band.
SPicture Paint(CTeskViewCore& view, const SPaintCase& c, SBandOptions options, bool bPainters = false) {
    if (bPainters) options.fBand = view.BandPaint(!c.bPrinting);
    SPicture pic;
    pic.bits.assign(static_cast<size_t>(c.nWidth) * c.nHeight, 0xFF123456u);
    CRasterSurface dc(pic.bits.data(), c.nWidth, c.nHeight, c.nWidth * 4);
    if (c.bPrinting) dc.SetDeviceCaps(true, 200, 280, 100, 100);
    view.SetClientSize(c.nWidth, c.nHeight);
    const bool bDone = PaintInBands(
        dc,
        [&](CSurface& s) {
            if (c.bPrinting) {
                view.OnDraw(s);
            } else {
                view.OnPaint(s);
            }
        },
        options);
    EXPECT_TRUE(bDone);
    dc.CheckBalanced(&pic.strBalance);
    dc.SetROP2(R2_NOT);
    dc.Rectangle(c.nWidth / 5, c.nHeight / 4, c.nWidth - 3, c.nHeight / 2 + 1);
    return pic;
}

int CountDifferences(const SPicture& a, const SPicture& b) {
    int n = 0;
    for (size_t i = 0; i < a.bits.size(); ++i)
        n += a.bits[i] != b.bits[i];
    return n;
}

TEST(BandedPaint, EverySampleAndViewTypeMatchesTheOneThreadPaint) {
    const SPaintCase cases[] = {{333, 217, false}, {97, 61, false}, {800, 600, false}, {787, 1102, true}};
    int nSamples = 0;
    for (const auto& entry : fs::directory_iterator(TESK_SAMPLES_DIR)) {
        CTeskDoc doc;
        CListReporter reporter;
        if (!entry.is_regular_file() || !doc.OnOpenDocument(entry.path().string(), reporter)) continue;
        ++nSamples;
        const bool bGrid =
            doc.m_nFileType == FT_GRID200 || doc.m_nFileType == FT_GRID320 || doc.m_nFileType == FT_GRID80;
        for (int nType = 0; nType < (bGrid ? 7 : 1); ++nType) {
            // The whole sheet; for the grids also a part zoomed into (cells
            // of many pixels, cut at the map area's edges) and, in 3D, a
            // turned, rolled and magnified view whose rows of cells run
            // across the bands.
            for (int nView = 0; nView < (bGrid ? 2 : 1); ++nView) {
                for (const SPaintCase& c : cases) {
                    if (nView == 1 && c.bPrinting) continue;
                    CMemorySettingsStore store;
                    CTeskViewCore view(doc, store);
                    view.SetClientSize(c.nWidth, c.nHeight);
                    view.OnInitialUpdate();
                    view.m_nViewType = nType;
                    // Contour lines every 10 m over the colour maps and on the
                    // grey of "Solid".
                    view.m_dContourMin = 0.0;
                    view.m_dContourMax = 4000.0;
                    view.m_dContourStep = 10.0;
                    if (nView == 1) {
                        const ShownExtent e = view.m_extent;
                        view.ZoomToRect(e.x0 + (e.x1 - e.x0) / 3, e.y0 + (e.y1 - e.y0) / 4,
                                        e.x0 + (e.x1 - e.x0) / 2, e.y0 + (e.y1 - e.y0) / 2);
                        view.m_nViewType = nType;
                        view.m_dAngleX = 60.0;
                        view.m_dAngleY = 157.5;
                        view.m_dAngleZ = 33.0;
                        view.m_dZoom3D = 2.5;
                        view.m_dScale = 0.2;
                    }
                    SBandOptions one;
                    one.nThreads = 1;
                    const SPicture ref = Paint(view, c, one);
                    const std::string strWhat = entry.path().filename().string() + " type " +
                                                std::to_string(nType) + " view " + std::to_string(nView) +
                                                " " + std::to_string(c.nWidth) + "x" +
                                                std::to_string(c.nHeight);
                    auto check = [&](const SBandOptions& bands, const std::string& strSplit) {
                        for (const bool bPainters : {false, true}) {
                            if (bPainters && !bGrid) continue;
                            const SPicture pic = Paint(view, c, bands, bPainters);
                            EXPECT_EQ(CountDifferences(pic, ref), 0)
                                << strWhat << " in " << strSplit << (bPainters ? " by the painters" : "");
                            EXPECT_EQ(pic.strBalance, ref.strBalance) << strWhat;
                        }
                    };
                    // Odd splits, one band per row and more bands than rows.
                    for (int nBands : {2, 3, 7, 16, c.nHeight - 1, c.nHeight, c.nHeight + 5}) {
                        if (c.nWidth > 400 && nBands > 16) continue;
                        SBandOptions bands;
                        bands.nThreads = nBands % 2 == 0 ? 8 : 3;
                        bands.nBands = nBands;
                        // Lists handed to the bands while the paint is
                        // recorded, down to a few calls each.
                        const bool bSmall = c.nWidth < 100 && nBands <= 16;
                        bands.nCallsPerList = nBands % 3 == 0 ? (bSmall ? 5 : 500) : nBands % 3 == 1 ? 97 : 0;
                        check(bands, std::to_string(nBands) + " bands");
                    }
                    // Bands of uneven heights, as the cuts by the work of
                    // the paints before make them: rows alone, a band of
                    // nearly all rows, a last row alone.
                    const int h = c.nHeight;
                    for (const std::vector<int>& tops : std::vector<std::vector<int>>{
                             {0, 1, 2, h / 3, h / 3 + 1}, {0, h - 1}, {0, 5, h / 2 + 3, h - 2}}) {
                        SBandOptions bands;
                        bands.nThreads = 3;
                        bands.nBands = static_cast<int>(tops.size());
                        bands.bandTops = tops;
                        std::string strSplit = "bands from rows";
                        for (int nTop : tops)
                            strSplit += " " + std::to_string(nTop);
                        check(bands, strSplit);
                    }
                }
            }
        }
    }
    EXPECT_GE(nSamples, 5);
}

TEST(BandedPaint, BandsCutByTheWorkOfThePaintsBeforeMatchTheOneThreadPaint) {
    // Paints one after another, each cut where the ones before took equal
    // time: the 3D views, whose figures lie in some rows, a colour map with
    // contour lines, and a change of size between them.
    CTeskDoc doc;
    CListReporter reporter;
    ASSERT_TRUE(doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/hokkaido-6342.sem", reporter));
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.SetClientSize(333, 217);
    view.OnInitialUpdate();
    view.m_dContourMin = 0.0;
    view.m_dContourMax = 4000.0;
    view.m_dContourStep = 10.0;
    for (const SPaintCase& c : {SPaintCase{333, 217, false}, SPaintCase{640, 360, false}}) {
        for (const int nType : {VT_SHADING, VT_WIREFRAME, VT_FULLCOLOR}) {
            view.m_nViewType = nType;
            SBandOptions one;
            one.nThreads = 1;
            const SPicture ref = Paint(view, c, one);
            SBandOptions bands;
            bands.nThreads = 5;
            bands.bCutByWork = true;
            for (int i = 0; i < 4; ++i) {
                const SPicture pic = Paint(view, c, bands, true);
                EXPECT_EQ(CountDifferences(pic, ref), 0)
                    << "type " << nType << " paint " << i << " at " << c.nWidth << "x" << c.nHeight;
                EXPECT_EQ(pic.strBalance, ref.strBalance);
            }
        }
    }
}

TEST(BandedPaint, ACancelledPaintStopsAndSaysSo) {
    CTeskDoc doc;
    CListReporter reporter;
    ASSERT_TRUE(doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/hokkaido-634255.mem", reporter));
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.SetClientSize(640, 480);
    view.OnInitialUpdate();
    std::vector<std::uint32_t> bits(640 * 480, 0);
    CRasterSurface dc(bits.data(), 640, 480, 640 * 4);
    CDisplayList list;
    RecordPaint(
        dc, [&](CSurface& s) { view.OnPaint(s); }, list);
    EXPECT_GT(list.GetFigureCount(), 1000);
    std::atomic<bool> bCancel{true};
    SBandOptions options;
    options.pCancel = &bCancel;
    EXPECT_FALSE(DrawInBands(list, dc, options));
    bCancel = false;
    std::atomic<int> nDone{0};
    std::atomic<int> nBands{0};
    options.pBandsDone = &nDone;
    options.pBandCount = &nBands;
    EXPECT_TRUE(DrawInBands(list, dc, options));
    EXPECT_EQ(nDone.load(), nBands.load());

    // The same with the painters in every band.
    auto paint = [&](CSurface& s) { view.OnPaint(s); };
    SBandOptions painters;
    painters.nThreads = 4;
    painters.fBand = view.BandPaint(true);
    ASSERT_TRUE(painters.fBand);
    bCancel = true;
    painters.pCancel = &bCancel;
    EXPECT_FALSE(PaintInBands(dc, paint, painters));
    bCancel = false;
    nDone = 0;
    painters.pBandsDone = &nDone;
    painters.pBandCount = &nBands;
    EXPECT_TRUE(PaintInBands(dc, paint, painters));
    EXPECT_GT(nBands.load(), 1);
    EXPECT_EQ(nDone.load(), nBands.load());
}

} // namespace
