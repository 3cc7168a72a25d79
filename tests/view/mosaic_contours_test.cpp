// Contour lines of a grid mosaic drawn so small that several of its points
// fall on a pixel: found pixel by pixel (render/ContourRaster.h). The lines
// lie where the segments of the whole grid lie, bands paint the pixels of
// one thread, gaps draw nothing, and the surface call that takes the runs
// draws on the raster backend what its plain calls draw.
#include "BandedPaint.h"
#include "ContourRaster.h"
#include "LoadReporter.h"
#include "Mosaic.h"
#include "RasterSurface.h"
#include "Renderers.h"
#include "SettingsStore.h"
#include "TeskViewCore.h"
#include "TraceSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

// A folder of its own for each test.
class CTempFolder {
public:
    CTempFolder() {
        char sz[] = "/tmp/tesk-mcont-XXXXXX";
        m_strPath = ::mkdtemp(sz);
    }
    ~CTempFolder() { fs::remove_all(m_strPath); }
    void Put(const std::string& strName, const std::string& strBytes) const {
        std::ofstream(m_strPath + "/" + strName, std::ios::binary) << strBytes;
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// The 200-point sample of real terrain with other corners: its neighbours.
std::string MemAt(const char* pszCorners) {
    std::ifstream in(std::string(TESK_SAMPLES_DIR) + "/hokkaido-634255.mem", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string s = ss.str();
    s.replace(29, 28, pszCorners);
    return s;
}
const char* const MEM_SW = "0422500142373004230001424500";
const char* const MEM_SE = "0422500142450004230001425230";
const char* const MEM_NW = "0423000142373004235001424500";
const char* const MEM_NE = "0423000142450004235001425230";

// The sheets named open as one mosaic: 399 x 399 points for all four.
void OpenMosaicOf(CTeskDoc& doc, std::initializer_list<const char*> corners) {
    CTempFolder dir;
    char c = 'a';
    for (const char* psz : corners)
        dir.Put(std::string(1, c++) + ".mem", MemAt(psz));
    CListReporter r;
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    ASSERT_FALSE(doc.m_gridLevels.empty());
}

constexpr COLORREF kInk = RGB(0, 0, 0);
constexpr std::uint32_t kPaper = CRasterSurface::ToPixel(RGB(255, 255, 255));

ViewSettings Contours(int nViewType, double dStep) {
    ViewSettings vs;
    vs.m_nViewType = nViewType;
    vs.m_dContourMin = 0;
    vs.m_dContourMax = 3000;
    vs.m_dContourStep = dStep;
    vs.m_crFore = kInk;
    return vs;
}

struct SPicture {
    int nW = 0, nH = 0;
    std::vector<std::uint32_t> bits;
    std::uint32_t At(int x, int y) const { return bits[static_cast<size_t>(y) * nW + x]; }
};

// DrawContours alone, the whole grid at scale s, on white.
SPicture Draw(const CTeskDoc& doc, const ViewSettings& vs, double s, bool bShortcuts = true) {
    const ShownExtent ext{0, 0, doc.m_nExtentX, doc.m_nExtentY};
    SPicture pic;
    pic.nW = static_cast<int>(ext.x1 * s) + 2;
    pic.nH = static_cast<int>(ext.y1 * s) + 2;
    pic.bits.assign(static_cast<size_t>(pic.nW) * pic.nH, kPaper);
    CRasterSurface dc(pic.bits.data(), pic.nW, pic.nH, pic.nW * 4);
    dc.EnableShortcuts(bShortcuts);
    const MapViewport vp{s, 0, 0, pic.nW, pic.nH};
    DrawContours(dc, {doc, vs, ext, vp});
    std::string strWhy;
    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
    return pic;
}

// The share of a's ink pixels within one pixel (either way, diagonals
// too) of one of b's.
double ShareNear(const SPicture& a, const SPicture& b) {
    long long nInk = 0, nNear = 0;
    for (int y = 0; y < a.nH; ++y)
        for (int x = 0; x < a.nW; ++x) {
            if (a.At(x, y) == kPaper) continue;
            ++nInk;
            bool bNear = false;
            for (int dy = -1; dy <= 1 && !bNear; ++dy)
                for (int dx = -1; dx <= 1 && !bNear; ++dx) {
                    const int u = x + dx, v = y + dy;
                    bNear = u >= 0 && v >= 0 && u < b.nW && v < b.nH && b.At(u, v) != kPaper;
                }
            nNear += bNear;
        }
    return nInk > 0 ? static_cast<double>(nNear) / static_cast<double>(nInk) : 0.0;
}

long long Ink(const SPicture& pic) {
    return std::count_if(pic.bits.begin(), pic.bits.end(), [](std::uint32_t px) { return px != kPaper; });
}

// At every scale the mosaic's lines are found pixel by pixel, on whichever
// level the scale picks (level 2, 1 and the grid itself), they lie where
// the segments of the whole grid lie, and the other way round: almost every
// line pixel of either is within a pixel of one of the other's. "Solid"
// picks black and white as the segments do for most of them.
TEST(MosaicContours, PixelsLieOnTheSegmentsOfTheWholeGrid) {
    CTeskDoc doc, bare;
    OpenMosaicOf(doc, {MEM_SW, MEM_SE, MEM_NW, MEM_NE});
    OpenMosaicOf(bare, {MEM_SW, MEM_SE, MEM_NW, MEM_NE});
    bare.m_gridLevels.clear();
    for (const double s : {0.3, 0.45, 0.6, 0.8}) {
        SCOPED_TRACE(s);
        const ViewSettings plain = Contours(VT_GRAY, 200);
        ASSERT_TRUE(UseContourPixels({doc, plain, {0, 0, 398, 398}, {s, 0, 0, 0, 0}}));
        ASSERT_FALSE(UseContourPixels({bare, plain, {0, 0, 398, 398}, {s, 0, 0, 0, 0}}));
        const SPicture pixels = Draw(doc, plain, s), segments = Draw(bare, plain, s);
        EXPECT_GT(Ink(pixels), Ink(segments) / 2);
        EXPECT_GE(ShareNear(pixels, segments), 0.95);
        EXPECT_GE(ShareNear(segments, pixels), 0.95);

        // "Solid": of the line pixels of both, those of the same colour.
        const ViewSettings solid = Contours(VT_SOLID, 200);
        const SPicture a = Draw(doc, solid, s), b = Draw(bare, solid, s);
        const std::uint32_t kBlack = CRasterSurface::ToPixel(RGB(0, 0, 0));
        const std::uint32_t kWhite = CRasterSurface::ToPixel(RGB(255, 255, 255));
        long long nBoth = 0, nSame = 0;
        for (size_t i = 0; i < a.bits.size(); ++i) {
            const bool bA = a.bits[i] == kBlack || a.bits[i] == kWhite;
            const bool bB = b.bits[i] == kBlack || b.bits[i] == kWhite;
            nBoth += bA && bB;
            nSame += bA && bB && a.bits[i] == b.bits[i];
        }
        ASSERT_GT(nBoth, 1000);
        EXPECT_GE(static_cast<double>(nSame) / static_cast<double>(nBoth), 0.7);
    }
}

// Where a mosaic has no heights (a missing sheet, or no data inside a
// sheet) no line is drawn, not even along the gap's edge: a flat mosaic
// with a hole draws nothing at all, and the real terrain beside a missing
// sheet draws nothing in it.
TEST(MosaicContours, GapsDrawNothing) {
    for (const double dNoData : {NO_DATA_ELEVATION, std::nan("")}) {
        SCOPED_TRACE(dNoData);
        CTeskDoc doc;
        OpenMosaicOf(doc, {MEM_SW, MEM_SE, MEM_NW, MEM_NE});
        for (int y = 0; y < doc.m_grid.Height(); ++y)
            for (int x = 0; x < doc.m_grid.Width(); ++x)
                doc.m_grid.At(x, y) =
                    (x - 200) * (x - 200) + (y - 150) * (y - 150) < 80 * 80 ? dNoData : 120.0;
        BuildGridLevels(doc);
        for (const double s : {0.3, 0.6})
            for (const int nType : {VT_GRAY, VT_SOLID}) {
                const SPicture pic = Draw(doc, Contours(nType, 50), s);
                // "Solid" outlines its grey ground with the pen it found.
                const int nRight = static_cast<int>(398 * s), nBottom = nRight;
                long long nLine = 0;
                for (int y = 0; y < pic.nH; ++y)
                    for (int x = 0; x < pic.nW; ++x) {
                        const bool bInside = x > 0 && y > 0 && x < nRight - 1 && y < nBottom - 1;
                        const std::uint32_t px = pic.At(x, y);
                        nLine += bInside && px != kPaper && px != CRasterSurface::ToPixel(RGB(128, 128, 128));
                    }
                EXPECT_EQ(nLine, 0) << s << " " << nType;
            }
    }
    CTeskDoc doc;
    OpenMosaicOf(doc, {MEM_SW, MEM_SE, MEM_NW});
    const double s = 0.45;
    const SPicture pic = Draw(doc, Contours(VT_GRAY, 20), s);
    ASSERT_GT(Ink(pic), 1000);
    // The north-east sheet's points, x and y from 200 on, less a pixel.
    long long nInGap = 0;
    for (int y = 0; y < pic.nH; ++y)
        for (int x = 0; x < pic.nW; ++x) {
            const double gx = (x + 0.5) / s, gy = doc.m_nExtentY - (y - 0.5) / s;
            if (gx > 200 + 1 / s && gy > 200 + 1 / s) nInGap += pic.At(x, y) != kPaper;
        }
    EXPECT_EQ(nInGap, 0);
}

// A pixel's band counts the levels below its height, a height on a level
// counting as below it (the segments' rule): a line passes between two
// heights only where a level is at or above one and below the other. More
// than 65,534 levels below a height share the last band.
TEST(MosaicContours, LinesPassWhereALevelLiesBetweenTheHeights) {
    const struct {
        double dMin, dMax, dStep, zWest, zEast;
        bool bLine;
    } cases[] = {
        {0, 3000, 50, 100, 99.95, false}, // 100 lies on a level: below it, with 99.95
        {0, 3000, 50, 100, 100.05, true}, // level 100 between
        {0, 3000, 50, 100.05, 149.95, false}, {0, 3000, 50, 150, std::nextafter(150.0, 200.0), true},
        {0, 3000, 50, -20, 0, false},       // no level below either
        {0, 3000, 50, 3000.5, 3100, false}, // every level below both
        {0, 3000, 50, 3000, 3100, true},    // the last level, on which 3000 lies
        {0, 3000, 50, 2999, 3100, true},    // the last level between
        {0.1, 1, 0.1, 0.3, 0.31, true},     // levels that are not exact in binary
        {0, 3000, 0.001, 100, 101, false},  // bands past 65,534 are one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.dStep << " " << c.zWest << " " << c.zEast);
        CTeskDoc doc;
        OpenMosaicOf(doc, {MEM_SW, MEM_SE, MEM_NW, MEM_NE});
        for (int y = 0; y < doc.m_grid.Height(); ++y)
            for (int x = 0; x < doc.m_grid.Width(); ++x)
                doc.m_grid.At(x, y) = x < 200 ? c.zWest : c.zEast;
        BuildGridLevels(doc);
        ViewSettings vs = Contours(VT_GRAY, c.dStep);
        vs.m_dContourMin = c.dMin;
        vs.m_dContourMax = c.dMax;
        for (const double s : {0.3, 0.45, 0.8}) {
            const SPicture pic = Draw(doc, vs, s);
            EXPECT_EQ(Ink(pic) > 0, c.bLine) << s;
            // A line is a column a pixel wide, from top to bottom.
            if (c.bLine) {
                EXPECT_EQ(Ink(pic), static_cast<long long>(398 * s) + 1) << s;
            }
        }
    }
}

// Settings and extents as typed or pushed to their limits: every object
// made is deleted and the selection restored, whatever is drawn.
TEST(MosaicContours, HostileSettingsStaySound) {
    CTeskDoc doc;
    OpenMosaicOf(doc, {MEM_SW, MEM_SE, MEM_NW, MEM_NE});
    const double kInf = std::numeric_limits<double>::infinity(), kNaN = std::nan("");
    const struct {
        double dMin, dMax, dStep;
    } levels[] = {{0, 3000, 50},    {-1e308, 1e308, 1e300}, {0, 3000, 1e-9},
                  {kNaN, 3000, 50}, {0, kInf, 50},          {-kInf, 0, 50},
                  {0, 3000, kInf},  {1e300, 1e301, 1e299},  {-5e-324, 0, 5e-324}};
    const ShownExtent extents[] = {
        {0, 0, 398, 398}, {-500, -300, 100, 900}, {390, 390, 398, 398}, {0, 0, 2000000000, 3}};
    for (const auto& l : levels)
        for (const ShownExtent& e : extents)
            for (const double s : {0.999, 0.3, 1e-9})
                for (const int nType : {VT_GRAY, VT_SOLID}) {
                    ViewSettings vs = Contours(nType, l.dStep);
                    vs.m_dContourMin = l.dMin;
                    vs.m_dContourMax = l.dMax;
                    std::vector<std::uint32_t> bits(200u * 150u, kPaper);
                    CRasterSurface dc(bits.data(), 200, 150, 200 * 4);
                    DrawContours(dc, {doc, vs, e, {s, 0, 0, 200, 150}});
                    std::string strWhy;
                    EXPECT_TRUE(dc.CheckBalanced(&strWhy)) << strWhy;
                }
}

// The whole paint in bands on several threads gives the pixels of one
// thread, whether it is the first with its levels or not, and the plain
// calls of the surface (no shortcuts) the pixels of the raster backend's own
// runs, for plain lines and "Solid", the whole mosaic and a part of it.
TEST(MosaicContours, BandsAndPlainCallsPaintTheSamePixels) {
    CTeskDoc doc;
    OpenMosaicOf(doc, {MEM_SW, MEM_SE, MEM_NW, MEM_NE});
    const ShownExtent part{40, 30, 390, 260};
    size_t nCases = 0;
    int nPaints = 0;
    for (const int nType : {VT_FULLCOLOR, VT_SOLID})
        for (const ShownExtent* pExtent : {static_cast<const ShownExtent*>(nullptr), &part}) {
            CMemorySettingsStore store;
            CTeskViewCore view(doc, store);
            view.OnInitialUpdate();
            view.SetClientSize(170, 150);
            view.m_nViewType = nType;
            // New levels for each case, so that its first paint, on four
            // threads, makes the level's kept bands row by row in its bands.
            view.m_dContourStep = 20.0 + 5.0 * static_cast<double>(nPaints++);
            if (pExtent) view.m_extent = *pExtent;
            const auto paint = [&](int nThreads, bool bShortcuts) {
                std::vector<std::uint32_t> bits(170u * 150u, 0);
                CRasterSurface dc(bits.data(), 170, 150, 170 * 4);
                dc.EnableShortcuts(bShortcuts);
                SBandOptions options;
                options.nThreads = nThreads;
                options.nBands = nThreads > 1 ? 7 : 0;
                options.fBand = view.BandPaint(true);
                EXPECT_TRUE(PaintInBands(
                    dc, [&](CSurface& s) { view.OnPaint(s); }, options));
                return bits;
            };
            const std::vector<std::uint32_t> many = paint(4, true);
            const std::vector<std::uint32_t> one = paint(1, true);
            EXPECT_EQ(many, one) << nType;
            EXPECT_EQ(paint(4, true), one) << nType;
            EXPECT_EQ(paint(1, false), one) << nType;
            // Lines were drawn: the trace holds the runs as lines.
            CTraceSurface trace;
            view.OnPaint(trace);
            nCases += trace.GetTrace().find("line") != std::string::npos;
        }
    EXPECT_EQ(nCases, 4u);
}

// PixelRuns on the raster backend against the calls it stands for: the
// pixels, the pen left selected and the current position, for runs of every
// short and some long lengths, at the clip's edges and outside it, reversed
// and empty runs, with one-pixel pens and with a wide one (drawn call by
// call).
TEST(MosaicContours, PixelRunsDrawWhatTheirCallsDraw) {
    struct SRun {
        int l, r, style;
    };
    std::vector<SRun> runs;
    for (int n = 1; n <= 12; ++n)
        runs.push_back({3 * n * n % 50, 3 * n * n % 50 + n, n % 2});
    runs.push_back({-5, 3, 0});  // from outside the clip
    runs.push_back({55, 70, 1}); // past its right edge
    runs.push_back({20, 20, 0}); // empty
    runs.push_back({30, 25, 1}); // reversed: LineTo's pixels 30 down to 26
    runs.push_back({2, 60, 0});  // long
    std::vector<int> lefts, rights;
    std::vector<std::uint8_t> styles;
    for (const SRun& r : runs) {
        lefts.push_back(r.l);
        rights.push_back(r.r);
        styles.push_back(static_cast<std::uint8_t>(r.style));
    }
    for (const int nWidth : {0, 1, 3})
        for (const int y : {-1, 0, 4, 9, 10}) {
            SCOPED_TRACE(::testing::Message() << "width " << nWidth << " row " << y);
            const auto paint = [&](bool bBatch, POINT& ptEnd, COLORREF& crPen) {
                std::vector<std::uint32_t> bits(64u * 12u, kPaper);
                CRasterSurface dc(bits.data(), 64, 12, 64 * 4);
                dc.IntersectClipRect(1, 0, 58, 10);
                dc.SetViewportOrg(1, 0);
                const HGDIOBJ pens[2] = {dc.CreatePen(PS_SOLID, nWidth, RGB(200, 0, 0)),
                                         dc.CreatePen(PS_SOLID, nWidth, RGB(0, 0, 200))};
                const HGDIOBJ hOld = dc.SelectObject(pens[1]);
                if (bBatch) {
                    dc.PixelRuns(y, lefts.data(), rights.data(), styles.data(), static_cast<int>(runs.size()),
                                 pens);
                } else {
                    for (const SRun& r : runs) {
                        dc.SelectObject(pens[r.style]);
                        dc.MoveTo(r.l, y);
                        dc.LineTo(r.r, y);
                    }
                }
                ptEnd = dc.GetCurrentPosition();
                // The pen left selected draws one more pixel.
                dc.MoveTo(0, 11);
                dc.LineTo(1, 11);
                dc.SelectClipRgnNull();
                dc.MoveTo(0, 11);
                dc.LineTo(1, 11);
                crPen = CRasterSurface::FromPixel(bits[11u * 64u + 1u]);
                dc.SelectObject(hOld);
                dc.DeleteObject(pens[0]);
                dc.DeleteObject(pens[1]);
                return bits;
            };
            POINT ptA{}, ptB{};
            COLORREF crA = 0, crB = 0;
            EXPECT_EQ(paint(true, ptA, crA), paint(false, ptB, crB));
            EXPECT_EQ(ptA.x, ptB.x);
            EXPECT_EQ(ptA.y, ptB.y);
            EXPECT_EQ(crA, crB);
        }
    // The base class makes exactly those calls.
    CTraceSurface batch, calls;
    for (CTraceSurface* p : {&batch, &calls}) {
        const HGDIOBJ pens[2] = {p->CreatePen(PS_SOLID, 0, RGB(200, 0, 0)),
                                 p->CreatePen(PS_SOLID, 0, RGB(0, 0, 200))};
        const HGDIOBJ hOld = p->SelectObject(pens[0]);
        if (p == &batch) {
            p->PixelRuns(4, lefts.data(), rights.data(), styles.data(), static_cast<int>(runs.size()), pens);
        } else {
            HGDIOBJ hPen = pens[0];
            for (const SRun& r : runs) {
                if (hPen != pens[r.style]) p->SelectObject(hPen = pens[r.style]);
                p->MoveTo(r.l, 4);
                p->LineTo(r.r, 4);
            }
        }
        p->SelectObject(hOld);
        p->DeleteObject(pens[0]);
        p->DeleteObject(pens[1]);
    }
    EXPECT_EQ(batch.GetTrace(), calls.GetTrace());
}

// PixelBits on the raster backend against the calls it stands for (the
// runs of set bits of each style from the west, with its pen): the pixels,
// the pen left selected and the current position, for bits across whole and
// empty words, runs that go on into the next word, a pixel set in both
// styles, rows starting left of the clip and unaligned, with one-pixel pens
// and a wide one (drawn call by call).
TEST(MosaicContours, PixelBitsDrawWhatTheirCallsDraw) {
    constexpr int kWords = 3;
    std::vector<std::uint64_t> bits(2 * kWords);
    std::uint64_t nSeed = 12345;
    for (std::uint64_t& w : bits) {
        nSeed = nSeed * 6364136223846793005ULL + 1442695040888963407ULL;
        w = nSeed & (nSeed >> 7) & (nSeed >> 13); // sparse, in short runs
    }
    bits[1] = ~0ULL;             // style 0: a whole word, its runs going on both ways
    bits[0] |= 1ULL << 63;       // into the word before it
    bits[kWords + 2] = 0;        // style 1: an empty word
    bits[kWords + 0] |= 0xF0ULL; // and pixels that style 0 has too
    bits[0] |= 0x3C0ULL;
    // The runs of set bits of a style, read bit by bit.
    const auto runsOf = [&](int k) {
        std::vector<std::pair<int, int>> runs;
        for (int i = 0; i < 64 * kWords; ++i) {
            const bool b = (bits[static_cast<size_t>(k * kWords + i / 64)] >> (i % 64) & 1) != 0;
            const bool bBefore =
                i > 0 && (bits[static_cast<size_t>(k * kWords + (i - 1) / 64)] >> ((i - 1) % 64) & 1);
            if (b && !bBefore) runs.push_back({i, i + 1});
            if (b && bBefore) ++runs.back().second;
        }
        return runs;
    };
    for (const int nStyles : {1, 2})
        for (const int nWidth : {0, 1, 3})
            for (const int x0 : {-70, 0, 3})
                for (const int y : {-1, 0, 4, 9, 10}) {
                    SCOPED_TRACE(::testing::Message()
                                 << nStyles << " styles, width " << nWidth << ", x0 " << x0 << ", row " << y);
                    const auto paint = [&](bool bBatch, POINT& ptEnd, COLORREF& crPen) {
                        std::vector<std::uint32_t> pixels(220u * 12u, kPaper);
                        CRasterSurface dc(pixels.data(), 220, 12, 220 * 4);
                        dc.IntersectClipRect(5, 0, 150, 10);
                        dc.SetViewportOrg(1, 0);
                        const HGDIOBJ pens[2] = {dc.CreatePen(PS_SOLID, nWidth, RGB(200, 0, 0)),
                                                 dc.CreatePen(PS_SOLID, nWidth, RGB(0, 0, 200))};
                        const HGDIOBJ hOld = dc.SelectObject(pens[1]);
                        if (bBatch) {
                            dc.PixelBits(y, x0, bits.data(), kWords, nStyles, pens);
                        } else {
                            for (int k = 0; k < nStyles; ++k)
                                for (const auto& [l, r] : runsOf(k)) {
                                    dc.SelectObject(pens[k]);
                                    dc.MoveTo(x0 + l, y);
                                    dc.LineTo(x0 + r, y);
                                }
                        }
                        ptEnd = dc.GetCurrentPosition();
                        // The pen left selected draws one more pixel.
                        dc.SelectClipRgnNull();
                        dc.MoveTo(0, 11);
                        dc.LineTo(1, 11);
                        crPen = CRasterSurface::FromPixel(pixels[11u * 220u + 1u]);
                        dc.SelectObject(hOld);
                        dc.DeleteObject(pens[0]);
                        dc.DeleteObject(pens[1]);
                        return pixels;
                    };
                    POINT ptA{}, ptB{};
                    COLORREF crA = 0, crB = 0;
                    EXPECT_EQ(paint(true, ptA, crA), paint(false, ptB, crB));
                    EXPECT_EQ(ptA.x, ptB.x);
                    EXPECT_EQ(ptA.y, ptB.y);
                    EXPECT_EQ(crA, crB);
                }
    // The base class makes exactly those calls.
    CTraceSurface batch, calls;
    for (CTraceSurface* p : {&batch, &calls}) {
        const HGDIOBJ pens[2] = {p->CreatePen(PS_SOLID, 0, RGB(200, 0, 0)),
                                 p->CreatePen(PS_SOLID, 0, RGB(0, 0, 200))};
        const HGDIOBJ hOld = p->SelectObject(pens[0]);
        if (p == &batch) {
            p->PixelBits(4, 3, bits.data(), kWords, 2, pens);
        } else {
            HGDIOBJ hPen = pens[0];
            for (int k = 0; k < 2; ++k)
                for (const auto& [l, r] : runsOf(k)) {
                    if (hPen != pens[k]) p->SelectObject(hPen = pens[k]);
                    p->MoveTo(3 + l, 4);
                    p->LineTo(3 + r, 4);
                }
        }
        p->SelectObject(hOld);
        p->DeleteObject(pens[0]);
        p->DeleteObject(pens[1]);
    }
    EXPECT_EQ(batch.GetTrace(), calls.GetTrace());
    EXPECT_NE(batch.GetTrace().find("line"), std::string::npos);
}

} // namespace
