// Whole paints of the 320-point elevation grid through the raster backend,
// each against references measured in the same run:
//
//   colormap_*/ref-write-once        the colour map's pixels, each written
//                                    exactly once (rows composed from the
//                                    cells that end up on top, repeated rows
//                                    copied); checked pixel-identical to ours
//                                    before it is timed;
//   colormap_*/ref-gdal-color-relief GDAL in-process: the grid resampled to
//                                    the map area (GDALTranslate -outsize,
//                                    nearest), then GDALDEMProcessing
//                                    color-relief, both in memory; checked to
//                                    give a picture of the map area's size;
//   3d_*/ref-fill-and-outline        the quadrilaterals and lines our 3D view
//                                    draws, recorded once, filled and
//                                    outlined by a plain scanline fill and
//                                    Bresenham loop after the same clear;
//                                    checked pixel-identical to ours;
//   contours10m_*/ref-gdal-contour   GDALContourGenerateEx on the same grid
//                                    and the same 401 fixed levels into an
//                                    in-memory layer (geometry and the
//                                    level only); checked to find nearly
//                                    the same number of segments;
//   view_*/ref-one-thread            every view type painted as the window
//                                    paints it, and on one thread; checked
//                                    pixel-identical;
//   machine_split_work/ref-one-thread
//                                    pure arithmetic on every core against
//                                    one: the best many-core ratio the
//                                    machine allows in this run.
//
// bench/run.sh runs every case several times in random order and prints the
// ratios of the medians. A check that fails stops the program with an error
// before anything is timed.
#include "BandedPaint.h"
#include "BenchClient.h"
#include "BenchFloor.h"
#include "RasterSurface.h"
#include "Renderers.h"

#include <benchmark/benchmark.h>

#ifdef TESK_HAVE_GDAL
#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_api.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

class CQuietReporter : public CLoadReporter {
public:
    void ReportMessage(const char*) override {}
};

// The sample sheet, or when it is missing a synthetic 320-point sheet of
// hills, valleys and a sea of absent points.
const CTeskDoc& Sheet() {
    static std::unique_ptr<CTeskDoc> s_pDoc = [] {
        auto pDoc = std::make_unique<CTeskDoc>();
        CQuietReporter reporter;
        if (pDoc->OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/hokkaido-6342.sem", reporter) &&
            pDoc->m_nFileType == FT_GRID320)
            return pDoc;
        pDoc = std::make_unique<CTeskDoc>();
        pDoc->m_nFileType = FT_GRID320;
        pDoc->m_nExtentX = pDoc->m_nExtentY = 319;
        pDoc->m_grid.Resize(320, 320);
        for (int x = 0; x < 320; ++x)
            for (int y = 0; y < 320; ++y) {
                double z = 900.0 + 700.0 * std::sin(x * 0.037) * std::cos(y * 0.029) +
                           150.0 * std::sin(x * 0.21 + y * 0.17);
                if (x + y < 120) z = NO_DATA_ELEVATION;
                pDoc->m_grid.At(x, y) = std::round(z * 10.0) * 0.1;
            }
        std::fprintf(stderr, "grid_bench: samples/hokkaido-6342.sem not found, using a synthetic grid\n");
        return pDoc;
    }();
    return *s_pDoc;
}

// ---------------------------------------------------------------------------
// Checks, each made once per case before its first timed run.

[[noreturn]] void Fail(const std::string& strCase, const std::string& strWhy) {
    std::fprintf(stderr, "grid_bench: CHECK FAILED for %s: %s\n", strCase.c_str(), strWhy.c_str());
    std::fflush(stderr);
    std::exit(2);
}

bool FirstTime(const std::string& strCase) {
    static std::set<std::string> s_checked;
    return s_checked.insert(strCase).second;
}

void RequireSamePixels(const std::string& strCase, const std::vector<std::uint32_t>& ours,
                       const std::vector<std::uint32_t>& ref, int nWidth) {
    if (ours.size() != ref.size()) Fail(strCase, "buffers of different sizes");
    size_t nDiff = 0, nFirst = 0;
    for (size_t i = 0; i < ours.size(); ++i)
        if (ours[i] != ref[i] && nDiff++ == 0) nFirst = i;
    if (nDiff == 0) return;
    char sz[200];
    std::snprintf(sz, sizeof sz, "%zu pixels differ; first at (%zu, %zu): ours %08X, reference %08X", nDiff,
                  nFirst % static_cast<size_t>(nWidth), nFirst / static_cast<size_t>(nWidth), ours[nFirst],
                  ref[nFirst]);
    Fail(strCase, sz);
}

// ---------------------------------------------------------------------------
// Settings

ViewSettings ColorMapSettings() {
    ViewSettings vs;
    vs.m_nViewType = VT_FULLCOLOR;
    return vs;
}

// Contour lines from 0 to 4000 m every 10 m: 401 levels over the whole range.
ViewSettings ContourSettings(int nViewType) {
    ViewSettings vs;
    vs.m_nViewType = nViewType;
    vs.m_dContourMin = 0.0;
    vs.m_dContourMax = 4000.0;
    vs.m_dContourStep = 10.0;
    return vs;
}

ViewSettings Settings3D(int nViewType, bool bTurned) {
    ViewSettings vs;
    vs.m_nViewType = nViewType;
    if (bTurned) {
        // A view the keys reach: tilted further, turned past the north and rolled.
        vs.m_dAngleX = 45.0;
        vs.m_dAngleY = 157.5;
        vs.m_dAngleZ = 22.5;
    }
    return vs;
}

// ---------------------------------------------------------------------------
// Ours: the frame (fit, clip, map area fill) and the given layers.

using FRender = void (*)(CSurface&, const CDrawContext&);

void PaintLayers(SClient& client, const ViewSettings& vs, const std::vector<FRender>& layers) {
    CRasterSurface dc(client.bits.data(), client.nW, client.nH, client.nW * 4);
    PrepareFrame(dc, client, vs);
    const CDrawContext ctx{Sheet(), vs, client.ext, client.vp};
    for (FRender f : layers)
        f(dc, ctx);
}

void Ours(benchmark::State& state, int w, int h, const ViewSettings& vs, const std::vector<FRender>& layers) {
    SClient client(Sheet(), w, h);
    for (auto _ : state) {
        PaintLayers(client, vs, layers);
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------------------
// Colour map floor: every pixel of the map area written once.
//
// Our painter draws one Rectangle per grid point, rows from the south, points
// from the west, each a pixel wider and taller than its step so neighbours
// overlap by one pixel; the last one drawn wins the shared pixels, and a point
// outside the height range leaves what was under it. The floor computes, for
// each device column and row, the one or two cells that cover it (latest
// first), builds the column runs once, and composes each distinct device row
// from the runs, copying a row that is the same as the one above.

std::uint32_t FullColorPixel(int i) {
    const COLORREF cr = i < 64    ? RGB(0, 4 * i, 255)
                        : i < 128 ? RGB(0, 255, 511 - 4 * i)
                        : i < 192 ? RGB(4 * i - 512, 255, 0)
                                  : RGB(255, 1023 - 4 * i, 0);
    return CRasterSurface::ToPixel(cr);
}

class CColorMapFloor {
public:
    CColorMapFloor(const SClient& client, const ViewSettings& vs) : m_client(client), m_vs(vs) {
        for (int i = 0; i < 256; ++i)
            m_table[i] = FullColorPixel(i);
    }

    // False when the frame is one the floor does not handle (cells narrower
    // than a pixel, a shown part other than the whole sheet's corner).
    bool Handles() const { return m_client.vp.dScale >= 1.0 && m_client.ext.x0 == 0 && m_client.ext.y0 == 0; }

    void Paint(std::uint32_t* pBits) {
        const CTeskDoc& doc = Sheet();
        const MapViewport& vp = m_client.vp;
        const ShownExtent& ext = m_client.ext;
        const int W = vp.nWidth, H = vp.nHeight;
        const double s = vp.dScale;
        const int nCols = std::min(ext.x1 - 1, doc.m_nExtentX) + 1;
        const int nRows = std::min(ext.y1 - 1, doc.m_nExtentY) + 1;
        const std::uint32_t back = CRasterSurface::ToPixel(m_vs.m_crBack);

        // Columns: cell j covers trunc(j s) .. trunc((j + 1) s).
        m_colA.assign(static_cast<size_t>(W), -1);
        m_colB.assign(static_cast<size_t>(W), -1);
        for (int j = 0; j < nCols; ++j) {
            const int x0 = std::max(static_cast<int>(j * s), 0),
                      x1 = std::min(static_cast<int>((j + 1) * s), W - 1);
            for (int x = x0; x <= x1; ++x)
                m_colB[x] = m_colA[x], m_colA[x] = j;
        }
        m_runs.clear();
        for (int x = 0; x < W; ++x) {
            if (!m_runs.empty() && m_runs.back().a == m_colA[x] && m_runs.back().b == m_colB[x])
                ++m_runs.back().n;
            else
                m_runs.push_back({m_colA[x], m_colB[x], 1});
        }
        // Rows: grid row r (k = y1 - r) covers trunc((k - 1) s) - 1 .. trunc(k s) - 1.
        m_rowA.assign(static_cast<size_t>(H), -1);
        m_rowB.assign(static_cast<size_t>(H), -1);
        for (int r = 0; r < nRows; ++r) {
            const int k = ext.y1 - r;
            const int y0 = std::max(static_cast<int>((k - 1) * s) - 1, 0);
            const int y1 = std::min(static_cast<int>(k * s) - 1, H - 1);
            for (int y = y0; y <= y1; ++y)
                m_rowB[y] = m_rowA[y], m_rowA[y] = r;
        }
        // The pixel of every cell, 0 where the cell is not drawn.
        const double dMin = m_vs.m_dHeightMin, dMax = m_vs.m_dHeightMax;
        const double f = 1.0 / ((dMax - dMin) * 0.00392156862745098);
        m_cells.resize(static_cast<size_t>(nRows) * nCols);
        for (int r = 0; r < nRows; ++r)
            for (int j = 0; j < nCols; ++j) {
                const double z = doc.m_grid.At(j, r);
                std::uint32_t px = 0;
                if (z >= dMin && z <= dMax) {
                    const double dBand = (z - dMin) * f;
                    px = m_table[dBand >= 255.0 ? 255 : dBand > 0.0 ? static_cast<int>(dBand) : 0];
                }
                m_cells[static_cast<size_t>(r) * nCols + j] = px;
            }

        const size_t nStride = static_cast<size_t>(m_client.nW);
        std::uint32_t* pMap = pBits + static_cast<size_t>(vp.nOrgY) * nStride + vp.nOrgX;
        for (int y = 0; y < H; ++y) {
            std::uint32_t* pRow = pMap + static_cast<size_t>(y) * nStride;
            const int a = m_rowA[y], b = m_rowB[y];
            if (y > 0 && a == m_rowA[y - 1] && b == m_rowB[y - 1]) {
                std::memcpy(pRow, pRow - nStride, static_cast<size_t>(W) * 4);
                continue;
            }
            if (a < 0) {
                std::fill_n(pRow, W, back);
                continue;
            }
            const std::uint32_t* pA = m_cells.data() + static_cast<size_t>(a) * nCols;
            const std::uint32_t* pB = b >= 0 ? m_cells.data() + static_cast<size_t>(b) * nCols : nullptr;
            for (const SRun& run : m_runs) {
                // The latest drawn of the cells under the run that was drawn.
                std::uint32_t px = run.a >= 0 ? pA[run.a] : 0;
                if (!px && run.b >= 0) px = pA[run.b];
                if (!px && pB && run.a >= 0) px = pB[run.a];
                if (!px && pB && run.b >= 0) px = pB[run.b];
                if (!px) px = back;
                pRow = std::fill_n(pRow, run.n, px);
            }
        }
    }

private:
    struct SRun {
        int a, b, n;
    };
    const SClient& m_client;
    ViewSettings m_vs;
    std::uint32_t m_table[256];
    std::vector<int> m_colA, m_colB, m_rowA, m_rowB;
    std::vector<SRun> m_runs;
    std::vector<std::uint32_t> m_cells;
};

void RefWriteOnce(benchmark::State& state, const std::string& strCase, int w, int h) {
    const ViewSettings vs = ColorMapSettings();
    SClient client(Sheet(), w, h);
    CColorMapFloor floor(client, vs);
    if (!floor.Handles()) Fail(strCase, "the write-once floor needs cells of a pixel or more");
    if (FirstTime(strCase)) {
        SClient ours(Sheet(), w, h);
        PaintLayers(ours, vs, {DrawColorMap});
        floor.Paint(client.bits.data());
        RequireSamePixels(strCase, ours.bits, client.bits, w);
    }
    for (auto _ : state) {
        floor.Paint(client.bits.data());
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------------------
// 3D floor: the figures our 3D view draws, recorded once from the renderer,
// then filled and outlined by plain loops.

void Floor3D(const SClient& client, const std::vector<CFigureRecorder::SFigure>& figures,
             std::uint32_t pxBack, std::uint32_t* pBits) {
    const MapViewport& vp = client.vp;
    const size_t nStride = static_cast<size_t>(client.nW);
    const SClip rc{vp.nOrgX, vp.nOrgY, vp.nOrgX + vp.nWidth, vp.nOrgY + vp.nHeight};
    for (int y = rc.nTop; y < rc.nBottom; ++y)
        std::fill_n(pBits + static_cast<size_t>(y) * nStride + rc.nLeft, vp.nWidth, pxBack);
    DrawFigures(pBits, nStride, rc, {vp.nOrgX, vp.nOrgY}, figures);
}

void RefFillAndOutline(benchmark::State& state, const std::string& strCase, int w, int h, ViewSettings vs) {
    SClient client(Sheet(), w, h);
    CFigureRecorder rec;
    Draw3DSurface(rec, {Sheet(), vs, client.ext, client.vp});
    if (rec.m_bOther) Fail(strCase, "the 3D view drew a figure the floor does not draw");
    const std::uint32_t pxBack = CRasterSurface::ToPixel(vs.m_crBack);
    if (FirstTime(strCase)) {
        SClient ours(Sheet(), w, h);
        PaintLayers(ours, vs, {Draw3DSurface});
        Floor3D(client, rec.m_figures, pxBack, client.bits.data());
        RequireSamePixels(strCase, ours.bits, client.bits, w);
    }
    for (auto _ : state) {
        Floor3D(client, rec.m_figures, pxBack, client.bits.data());
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
    state.counters["figures"] = static_cast<double>(rec.m_figures.size());
}

// ---------------------------------------------------------------------------
// Contours: the segments our contour painter draws, counted.

long long OurContourSegments(int w, int h) {
    SClient client(Sheet(), w, h);
    CSegmentCounter counter;
    const ViewSettings vs = ContourSettings(VT_FULLCOLOR);
    DrawContours(counter, {Sheet(), vs, client.ext, client.vp});
    return counter.m_nSegments;
}

#ifdef TESK_HAVE_GDAL
// ---------------------------------------------------------------------------
// References from GDAL on an in-memory copy of the same grid, north row
// first as rasters are stored, absent points marked as no data.

std::string ColorTable() {
    // Entry i at the middle of its band, absent points transparent, like the
    // points our colour map leaves out.
    std::string strTable;
    for (int i = 0; i < 256; ++i) {
        const std::uint32_t px = FullColorPixel(i);
        char sz[64];
        std::snprintf(sz, sizeof sz, "%.6f %u %u %u\n", (i + 0.5) * 4000.0 / 256.0, px >> 16 & 0xFF,
                      px >> 8 & 0xFF, px & 0xFF);
        strTable += sz;
    }
    return strTable + "nv 0 0 0 0\n";
}

GDALDatasetH GdalGrid(bool bNoData) {
    auto make = [](bool bWithNoData) {
        GDALAllRegister();
        const CTeskDoc& doc = Sheet();
        const int nW = doc.m_nExtentX + 1, nH = doc.m_nExtentY + 1;
        GDALDatasetH hDs = GDALCreate(GDALGetDriverByName("MEM"), "", nW, nH, 1, GDT_Float64, nullptr);
        double gt[6] = {0.0, 1.0, 0.0, static_cast<double>(nH), 0.0, -1.0};
        GDALSetGeoTransform(hDs, gt);
        std::vector<double> rows(static_cast<size_t>(nW) * nH);
        for (int r = 0; r < nH; ++r)
            for (int x = 0; x < nW; ++x)
                rows[static_cast<size_t>(r) * nW + x] = doc.m_grid.At(x, nH - 1 - r);
        GDALRasterBandH hBand = GDALGetRasterBand(hDs, 1);
        if (bWithNoData) GDALSetRasterNoDataValue(hBand, NO_DATA_ELEVATION);
        if (GDALRasterIO(hBand, GF_Write, 0, 0, nW, nH, rows.data(), nW, nH, GDT_Float64, 0, 0) != CE_None)
            Fail("gdal grid", "GDALRasterIO failed");
        const std::string strTable = ColorTable();
        VSILFILE* fp = VSIFOpenL("/vsimem/tesk_ramp.txt", "wb");
        VSIFWriteL(strTable.data(), 1, strTable.size(), fp);
        VSIFCloseL(fp);
        return hDs;
    };
    static GDALDatasetH s_hWith = make(true);
    static GDALDatasetH s_hWithout = make(false);
    return bNoData ? s_hWith : s_hWithout;
}

// The grid resampled to the map area (nearest point), then coloured, both
// in memory, as gdal_translate -outsize and gdaldem color-relief would.
class CGdalColorRelief {
public:
    CGdalColorRelief(int nWidth, int nHeight) {
        const std::string strW = std::to_string(nWidth), strH = std::to_string(nHeight);
        const char* translateArgs[] = {"-of",        "MEM", "-outsize", strW.c_str(),
                                       strH.c_str(), "-r",  "nearest",  nullptr};
        const char* demArgs[] = {"-of", "MEM", "-nearest_color_entry", nullptr};
        m_pTranslate = GDALTranslateOptionsNew(const_cast<char**>(translateArgs), nullptr);
        m_pDem = GDALDEMProcessingOptionsNew(const_cast<char**>(demArgs), nullptr);
    }
    ~CGdalColorRelief() {
        GDALTranslateOptionsFree(m_pTranslate);
        GDALDEMProcessingOptionsFree(m_pDem);
    }
    GDALDatasetH Run() const {
        int bUsageError = 0;
        GDALDatasetH hSized = GDALTranslate("", GdalGrid(true), m_pTranslate, &bUsageError);
        if (!hSized) return nullptr;
        GDALDatasetH hOut =
            GDALDEMProcessing("", hSized, "color-relief", "/vsimem/tesk_ramp.txt", m_pDem, &bUsageError);
        GDALClose(hSized);
        return hOut;
    }

private:
    GDALTranslateOptions* m_pTranslate;
    GDALDEMProcessingOptions* m_pDem;
};

void RefGdalColorRelief(benchmark::State& state, const std::string& strCase, int w, int h) {
    SClient client(Sheet(), w, h);
    const int nW = client.vp.nWidth, nH = client.vp.nHeight;
    const CGdalColorRelief relief(nW, nH);
    if (FirstTime(strCase)) {
        GDALDatasetH hOut = relief.Run();
        if (!hOut) Fail(strCase, "GDAL colour relief failed");
        if (GDALGetRasterXSize(hOut) != nW || GDALGetRasterYSize(hOut) != nH)
            Fail(strCase, "GDAL's picture is not the size of the map area");
        GDALClose(hOut);
    }
    for (auto _ : state) {
        GDALDatasetH hOut = relief.Run();
        if (!hOut) {
            state.SkipWithError("GDAL colour relief failed");
            break;
        }
        GDALClose(hOut);
    }
    state.counters["pixels"] = static_cast<double>(nW) * nH;
}

// GDAL's contour lines of the same 401 levels, absent points taken as the
// height they carry like our painter does, into an in-memory layer. The
// number of segments found (vertices less one per line) when bCount, else 0;
// -1 when GDAL fails.
long long GdalContours(bool bCount = false) {
    static const std::string s_strLevels = [] {
        std::string str = "FIXED_LEVELS=";
        for (int i = 0; i <= 400; ++i)
            str += (i ? "," : "") + std::to_string(i * 10);
        return str;
    }();
    GDALRasterBandH hBand = GDALGetRasterBand(GdalGrid(false), 1); // registers the drivers first
    GDALDatasetH hDs = GDALCreate(GDALGetDriverByName("Memory"), "", 0, 0, 0, GDT_Unknown, nullptr);
    OGRLayerH hLayer = GDALDatasetCreateLayer(hDs, "contour", nullptr, wkbLineString, nullptr);
    OGRFieldDefnH hField = OGR_Fld_Create("ELEV", OFTReal);
    OGR_L_CreateField(hLayer, hField, FALSE);
    OGR_Fld_Destroy(hField);
    const char* options[] = {s_strLevels.c_str(), "ELEV_FIELD=0", nullptr};
    long long nSegments = -1;
    if (GDALContourGenerateEx(hBand, hLayer, const_cast<char**>(options), nullptr, nullptr) == CE_None) {
        nSegments = 0;
        if (bCount) {
            OGR_L_ResetReading(hLayer);
            while (OGRFeatureH hFeature = OGR_L_GetNextFeature(hLayer)) {
                nSegments += std::max(OGR_G_GetPointCount(OGR_F_GetGeometryRef(hFeature)) - 1, 0);
                OGR_F_Destroy(hFeature);
            }
        }
    }
    GDALClose(hDs);
    return nSegments;
}

void RefGdalContour(benchmark::State& state, const std::string& strCase, int w, int h) {
    static long long s_nGdal = 0, s_nOurs = 0;
    if (FirstTime(strCase)) {
        s_nGdal = GdalContours(true);
        const long long nOurs = s_nOurs = OurContourSegments(w, h);
        if (s_nGdal <= 0) Fail(strCase, "GDAL found no contour lines");
        // Both cut the same cells at the same levels; they differ only at
        // saddles and where a level meets a point's height exactly.
        if (std::abs(static_cast<double>(nOurs - s_nGdal)) > 0.02 * static_cast<double>(s_nGdal))
            Fail(strCase,
                 "ours draws " + std::to_string(nOurs) + " segments, GDAL finds " + std::to_string(s_nGdal));
    }
    for (auto _ : state) {
        if (GdalContours() < 0) {
            state.SkipWithError("GDALContourGenerateEx failed");
            break;
        }
    }
    state.counters["segments"] = static_cast<double>(s_nGdal);
    state.counters["segments_ours"] = static_cast<double>(s_nOurs);
}
#endif

// ---------------------------------------------------------------------------
// Every view type as the window paints it: erase, frame, sheet, border.

struct SViewCase {
    const char* pszName;
    ViewSettings vs;
};

std::vector<SViewCase> ViewCases() {
    std::vector<SViewCase> cases;
    const struct {
        const char* pszName;
        int nType;
    } types[] = {{"fullcolor", VT_FULLCOLOR}, {"yellow", VT_YELLOW},           {"green", VT_GREEN},
                 {"gray", VT_GRAY},           {"solid_contours10m", VT_SOLID}, {"wireframe", VT_WIREFRAME},
                 {"shading", VT_SHADING}};
    for (const auto& t : types) {
        ViewSettings vs;
        vs.m_nViewType = t.nType;
        // "Solid" shows only contour lines; without any it is an empty grey.
        if (t.nType == VT_SOLID) vs = ContourSettings(VT_SOLID);
        cases.push_back({t.pszName, vs});
    }
    return cases;
}

// Threads of the many-core view cases: 0, every core as the window paints,
// unless TESK_BENCH_THREADS asks for another count (to see how a paint scales
// on a busy machine).
int ViewThreads() {
    const char* psz = std::getenv("TESK_BENCH_THREADS");
    return psz ? std::max(0, std::atoi(psz)) : 0;
}

// One window paint on nThreads threads (0: as many as the window uses).
void PaintView(CTeskViewCore& view, std::vector<std::uint32_t>& bits, int w, int h, int nThreads) {
    CRasterSurface dc(bits.data(), w, h, w * 4);
    SBandOptions options;
    options.nThreads = nThreads;
    options.fBand = view.BandPaint(true);
    PaintInBands(
        dc, [&](CSurface& s) { view.OnPaint(s); }, options);
}

void ViewPaint(benchmark::State& state, const std::string& strCase, int w, int h, const ViewSettings& vs,
               int nThreads) {
    SClient client(Sheet(), w, h);
    static_cast<ViewSettings&>(*client.pView) = vs;
    if (nThreads != 1 && FirstTime(strCase)) {
        // The many-thread picture is the one-thread picture.
        std::vector<std::uint32_t> one(client.bits.size());
        PaintView(*client.pView, one, w, h, 1);
        PaintView(*client.pView, client.bits, w, h, nThreads);
        RequireSamePixels(strCase, client.bits, one, w);
    }
    for (auto _ : state) {
        PaintView(*client.pView, client.bits, w, h, nThreads);
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------------------
// What the machine gives a paint on all cores right now: a fixed amount of
// pure arithmetic split over as many threads as there are cores, against the
// same on one thread. Other work on the machine shows here first; a paint's
// many-core ratio cannot beat this one.

std::uint64_t Spin(std::uint64_t nSteps, std::uint64_t nSeed) {
    std::uint64_t x = nSeed | 1;
    for (std::uint64_t i = 0; i < nSteps; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
    }
    return x;
}

void SplitWork(benchmark::State& state, int nThreads) {
    constexpr std::uint64_t kSteps = 15'000'000; // some 25 ms on one core
    const int n =
        nThreads > 0 ? nThreads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    for (auto _ : state) {
        std::vector<std::uint64_t> out(static_cast<size_t>(n));
        std::vector<std::thread> threads;
        for (int t = 1; t < n; ++t)
            threads.emplace_back([&out, t, n] { out[t] = Spin(kSteps / n, t); });
        out[0] = Spin(kSteps / n, 0);
        for (std::thread& t : threads)
            t.join();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["threads"] = n;
}

// ---------------------------------------------------------------------------

void Register(const std::string& strName, const std::function<void(benchmark::State&)>& fn) {
    benchmark::RegisterBenchmark(strName.c_str(), [fn](benchmark::State& state) { fn(state); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

std::string SizeName(int w, int h) {
    return "_" + std::to_string(w) + "x" + std::to_string(h);
}

int RegisterAll() {
    // Colour map against its write-once floor and GDAL's colour relief of
    // the same size.
    for (const auto& size : {std::pair{1000, 800}, std::pair{3840, 2160}}) {
        const int w = size.first, h = size.second;
        const std::string strCase = "colormap" + SizeName(w, h);
        Register(strCase + "/ours",
                 [w, h](benchmark::State& st) { Ours(st, w, h, ColorMapSettings(), {DrawColorMap}); });
        Register(strCase + "/ref-write-once", [strCase, w, h](benchmark::State& st) {
            RefWriteOnce(st, strCase + "/ref-write-once", w, h);
        });
#ifdef TESK_HAVE_GDAL
        Register(strCase + "/ref-gdal-color-relief", [strCase, w, h](benchmark::State& st) {
            RefGdalColorRelief(st, strCase + "/ref-gdal-color-relief", w, h);
        });
#endif
    }

    // Contour lines at 10 m, drawn, against GDAL's contour generation on the
    // same levels (geometry only, nothing drawn).
    {
        const int w = 1000, h = 800;
        const std::string strCase = "contours10m" + SizeName(w, h);
        Register(strCase + "/ours", [w, h](benchmark::State& st) {
            Ours(st, w, h, ContourSettings(VT_FULLCOLOR), {DrawContours});
        });
#ifdef TESK_HAVE_GDAL
        Register(strCase + "/ref-gdal-contour", [strCase, w, h](benchmark::State& st) {
            RefGdalContour(st, strCase + "/ref-gdal-contour", w, h);
        });
#endif
        const std::string strSolid = "contours10m_solid" + SizeName(w, h);
        Register(strSolid + "/ours",
                 [w, h](benchmark::State& st) { Ours(st, w, h, ContourSettings(VT_SOLID), {DrawContours}); });
#ifdef TESK_HAVE_GDAL
        Register(strSolid + "/ref-gdal-contour", [strSolid, w, h](benchmark::State& st) {
            RefGdalContour(st, strSolid + "/ref-gdal-contour", w, h);
        });
#endif
    }

    // The 3D view against its fill-and-outline floor.
    for (const auto& size : {std::pair{1000, 800}, std::pair{1920, 1080}}) {
        const int w = size.first, h = size.second;
        struct S3D {
            const char* pszName;
            int nType;
            bool bTurned;
        };
        for (const S3D& c :
             {S3D{"3d_shading", VT_SHADING, false}, S3D{"3d_shading_turned", VT_SHADING, true},
              S3D{"3d_wireframe", VT_WIREFRAME, false}, S3D{"3d_wireframe_turned", VT_WIREFRAME, true}}) {
            const ViewSettings vs = Settings3D(c.nType, c.bTurned);
            const std::string strCase = c.pszName + SizeName(w, h);
            Register(strCase + "/ours",
                     [w, h, vs](benchmark::State& st) { Ours(st, w, h, vs, {Draw3DSurface}); });
            Register(strCase + "/ref-fill-and-outline", [strCase, w, h, vs](benchmark::State& st) {
                RefFillAndOutline(st, strCase + "/ref-fill-and-outline", w, h, vs);
            });
        }
    }

    Register("machine_split_work/ours", [](benchmark::State& st) { SplitWork(st, 0); });
    Register("machine_split_work/ref-one-thread", [](benchmark::State& st) { SplitWork(st, 1); });

    // Every view type, the window's paint against the same paint on one thread.
    for (const auto& size : {std::pair{3840, 2160}, std::pair{1920, 1080}}) {
        const int w = size.first, h = size.second;
        for (const SViewCase& c : ViewCases()) {
            const std::string strCase = std::string("view_") + c.pszName + SizeName(w, h);
            const ViewSettings vs = c.vs;
            Register(strCase + "/ours", [strCase, w, h, vs](benchmark::State& st) {
                ViewPaint(st, strCase + "/ours", w, h, vs, ViewThreads());
            });
            Register(strCase + "/ref-one-thread", [strCase, w, h, vs](benchmark::State& st) {
                ViewPaint(st, strCase + "/ref-one-thread", w, h, vs, 1);
            });
        }
    }
    return 0;
}

const int s_nRegistered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
