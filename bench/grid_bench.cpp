// Whole paints of a 320-point elevation grid through the raster backend:
// colour map, contour lines and the 3D view, each against a reference that
// does the same job the plainest or the best-known way, measured in the same
// run: writing the mosaic's pixels straight from a colour table, GDAL's
// colour relief and contour generation on the same grid, and a plain
// scanline fill of the same projected quadrilaterals.
#include "BenchClient.h"
#include "RasterSurface.h"
#include "Renderers.h"

#include <benchmark/benchmark.h>

#ifdef TESK_HAVE_GDAL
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
#include <functional>
#include <memory>
#include <string>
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
        for (int x = 0; x < 320; ++x)
            for (int y = 0; y < 320; ++y) {
                double z = 900.0 + 700.0 * std::sin(x * 0.037) * std::cos(y * 0.029) + 150.0 * std::sin(x * 0.21 + y * 0.17);
                if (x + y < 120) z = NO_DATA_ELEVATION;
                pDoc->m_grid.At(x, y) = std::round(z * 10.0) * 0.1;
            }
        std::fprintf(stderr, "grid_bench: samples/hokkaido-6342.sem not found, using a synthetic grid\n");
        return pDoc;
    }();
    return *s_pDoc;
}

using FRender = void (*)(CSurface&, const CDrawContext&);

void PaintOurs(benchmark::State& state, int w, int h, ViewSettings vs, std::vector<FRender> layers) {
    SClient client(Sheet(), w, h);
    const CTeskDoc& doc = Sheet();
    for (auto _ : state) {
        CRasterSurface dc(client.bits.data(), w, h, w * 4);
        PrepareFrame(dc, client, vs);
        const CDrawContext ctx{doc, vs, client.ext, client.vp};
        for (FRender f : layers) f(dc, ctx);
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
}

ViewSettings ColorMapSettings() {
    ViewSettings vs;
    vs.m_nViewType = VT_FULLCOLOR;
    return vs;
}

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
// Reference: the colour map's mosaic written pixel by pixel from a table.

void RefDirectMosaic(benchmark::State& state, int w, int h) {
    SClient client(Sheet(), w, h);
    const CTeskDoc& doc = Sheet();
    const ViewSettings vs = ColorMapSettings();
    std::uint32_t table[256];
    for (int i = 0; i < 256; ++i) {
        COLORREF cr = i < 64 ? RGB(0, 4 * i, 255) : i < 128 ? RGB(0, 255, 511 - 4 * i)
                    : i < 192 ? RGB(4 * i - 512, 255, 0) : RGB(255, 1023 - 4 * i, 0);
        table[i] = CRasterSurface::ToPixel(cr);
    }
    const MapViewport& vp = client.vp;
    const double s = vp.dScale;
    const double f = 1.0 / ((vs.m_dHeightMax - vs.m_dHeightMin) * 0.00392156862745098);
    const int nCols = client.ext.x1 - client.ext.x0, nRows = client.ext.y1 - client.ext.y0;
    for (auto _ : state) {
        // The map area cleared, then each cell's pixels, clipped to the area.
        const std::uint32_t back = CRasterSurface::ToPixel(vs.m_crBack);
        for (int y = 0; y < vp.nHeight; ++y)
            std::fill_n(client.bits.data() + static_cast<size_t>(vp.nOrgY + y) * w + vp.nOrgX, vp.nWidth, back);
        for (int r = 0; r < nRows; ++r) {
            const int k = nRows - r;
            const int yTop = std::max(static_cast<int>((k - 1) * s) - 1, 0);
            const int yEnd = std::min(static_cast<int>(k * s), vp.nHeight);
            for (int c = 0; c < nCols; ++c) {
                const double z = doc.m_grid.At(c, r);
                if (!(z >= vs.m_dHeightMin && z <= vs.m_dHeightMax)) continue;
                const std::uint32_t px = table[static_cast<int>((z - vs.m_dHeightMin) * f)];
                const int x0 = static_cast<int>(c * s);
                const int x1 = std::min(static_cast<int>((c + 1) * s) + 1, vp.nWidth);
                for (int y = yTop; y < yEnd; ++y)
                    std::fill(client.bits.data() + static_cast<size_t>(vp.nOrgY + y) * w + vp.nOrgX + x0,
                              client.bits.data() + static_cast<size_t>(vp.nOrgY + y) * w + vp.nOrgX + x1, px);
            }
        }
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------------------
// Reference: a scanline fill of the quadrilaterals our 3D view draws,
// recorded once from the renderer itself.

class CQuadRecorder : public CSurface {
public:
    struct SQuad {
        POINT pt[4];
        std::uint32_t px;
    };
    std::vector<SQuad> m_quads;

    void FillSolidRect(int, int, int, int, COLORREF) override {}
    void Polyline(const POINT*, int) override {}
    void Polygon(const POINT* pPoints, int nCount) override {
        if (nCount != 4) return;
        SQuad q{};
        std::copy(pPoints, pPoints + 4, q.pt);
        q.px = CRasterSurface::ToPixel(CurrentBrush().cr);
        m_quads.push_back(q);
    }
    void Rectangle(int, int, int, int) override {}
    void TextOut(int, int, const char*, int) override {}

protected:
    void DrawLine(int, int, int, int) override {}
};

void ScanlineQuad(std::uint32_t* pBits, int nStride, int nOrgX, int nOrgY, int nW, int nH, const CQuadRecorder::SQuad& q) {
    int yMin = q.pt[0].y, yMax = q.pt[0].y;
    for (const POINT& p : q.pt) yMin = std::min(yMin, p.y), yMax = std::max(yMax, p.y);
    yMin = std::max(yMin, 0);
    yMax = std::min(yMax, nH);
    for (int y = yMin; y < yMax; ++y) {
        double xs[4];
        int n = 0;
        for (int e = 0; e < 4; ++e) {
            const POINT& a = q.pt[e];
            const POINT& b = q.pt[(e + 1) & 3];
            if (a.y == b.y) continue;
            const bool bDown = a.y < b.y;
            const int y0 = bDown ? a.y : b.y, y1 = bDown ? b.y : a.y;
            if (y < y0 || y >= y1) continue;
            xs[n++] = a.x + static_cast<double>(y - a.y) * (b.x - a.x) / (b.y - a.y);
        }
        for (int i = 1; i < n; ++i)
            for (int j = i; j > 0 && xs[j - 1] > xs[j]; --j) std::swap(xs[j - 1], xs[j]);
        for (int i = 0; i + 1 < n; i += 2) {
            const int x0 = std::max(static_cast<int>(std::ceil(xs[i])), 0);
            const int x1 = std::min(static_cast<int>(std::ceil(xs[i + 1])), nW);
            if (x0 < x1) std::fill(pBits + static_cast<size_t>(nOrgY + y) * nStride + nOrgX + x0,
                                   pBits + static_cast<size_t>(nOrgY + y) * nStride + nOrgX + x1, q.px);
        }
    }
}

void RefScanlineQuads(benchmark::State& state, int w, int h, ViewSettings vs) {
    SClient client(Sheet(), w, h);
    const CTeskDoc& doc = Sheet();
    CQuadRecorder rec;
    Draw3DSurface(rec, {doc, vs, client.ext, client.vp});
    const MapViewport& vp = client.vp;
    const std::uint32_t back = CRasterSurface::ToPixel(vs.m_crBack);
    for (auto _ : state) {
        for (int y = 0; y < vp.nHeight; ++y)
            std::fill_n(client.bits.data() + static_cast<size_t>(vp.nOrgY + y) * w + vp.nOrgX, vp.nWidth, back);
        for (const CQuadRecorder::SQuad& q : rec.m_quads)
            ScanlineQuad(client.bits.data(), w, vp.nOrgX, vp.nOrgY, vp.nWidth, vp.nHeight, q);
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
    state.counters["quads"] = static_cast<double>(rec.m_quads.size());
}

#ifdef TESK_HAVE_GDAL
// ---------------------------------------------------------------------------
// References from GDAL on an in-memory copy of the same grid, north row
// first as rasters are stored.

GDALDatasetH GdalGrid() {
    static GDALDatasetH s_hDs = [] {
        GDALAllRegister();
        const CTeskDoc& doc = Sheet();
        const int n = doc.m_nExtentX + 1;
        GDALDatasetH hDs = GDALCreate(GDALGetDriverByName("MEM"), "", n, n, 1, GDT_Float64, nullptr);
        double gt[6] = {0.0, 1.0, 0.0, static_cast<double>(n), 0.0, -1.0};
        GDALSetGeoTransform(hDs, gt);
        std::vector<double> rows(static_cast<size_t>(n) * n);
        for (int r = 0; r < n; ++r)
            for (int x = 0; x < n; ++x) rows[static_cast<size_t>(r) * n + x] = doc.m_grid.At(x, n - 1 - r);
        GDALRasterBandH hBand = GDALGetRasterBand(hDs, 1);
        GDALSetRasterNoDataValue(hBand, NO_DATA_ELEVATION);
        if (GDALRasterIO(hBand, GF_Write, 0, 0, n, n, rows.data(), n, n, GDT_Float64, 0, 0) != CE_None)
            std::fprintf(stderr, "grid_bench: GDALRasterIO failed\n");
        // The colour table of the full-colour ramp: entry i at the middle of
        // its band, outside the range nothing, like the mosaic.
        std::string strTable;
        for (int i = 0; i < 256; ++i) {
            COLORREF cr = i < 64 ? RGB(0, 4 * i, 255) : i < 128 ? RGB(0, 255, 511 - 4 * i)
                        : i < 192 ? RGB(4 * i - 512, 255, 0) : RGB(255, 1023 - 4 * i, 0);
            char sz[64];
            std::snprintf(sz, sizeof sz, "%.6f %d %d %d\n", (i + 0.5) * 4000.0 / 256.0, GetRValue(cr), GetGValue(cr),
                          GetBValue(cr));
            strTable += sz;
        }
        strTable += "nv 0 0 0 0\n";
        VSILFILE* fp = VSIFOpenL("/vsimem/tesk_ramp.txt", "wb");
        VSIFWriteL(strTable.data(), 1, strTable.size(), fp);
        VSIFCloseL(fp);
        return hDs;
    }();
    return s_hDs;
}

void RefGdalColorRelief(benchmark::State& state) {
    GDALDatasetH hSrc = GdalGrid();
    char* argv[] = {const_cast<char*>("-of"), const_cast<char*>("MEM"), const_cast<char*>("-nearest_color_entry"), nullptr};
    GDALDEMProcessingOptions* pOptions = GDALDEMProcessingOptionsNew(argv, nullptr);
    for (auto _ : state) {
        int bUsageError = 0;
        GDALDatasetH hOut = GDALDEMProcessing("", hSrc, "color-relief", "/vsimem/tesk_ramp.txt", pOptions, &bUsageError);
        if (!hOut) {
            state.SkipWithError("GDALDEMProcessing failed");
            break;
        }
        GDALClose(hOut);
    }
    GDALDEMProcessingOptionsFree(pOptions);
}

void RefGdalContour(benchmark::State& state) {
    GDALDatasetH hSrc = GdalGrid();
    GDALRasterBandH hBand = GDALGetRasterBand(hSrc, 1);
    // The same 401 levels, 0 to 4000 m by 10, over every cell.
    std::vector<double> levels;
    for (int i = 0; i <= 400; ++i) levels.push_back(i * 10.0);
    GDALDriverH hMemory = GDALGetDriverByName("Memory");
    long long nFeatures = 0;
    for (auto _ : state) {
        GDALDatasetH hDs = GDALCreate(hMemory, "", 0, 0, 0, GDT_Unknown, nullptr);
        OGRLayerH hLayer = GDALDatasetCreateLayer(hDs, "contour", nullptr, wkbLineString, nullptr);
        OGRFieldDefnH hField = OGR_Fld_Create("ELEV", OFTReal);
        OGR_L_CreateField(hLayer, hField, FALSE);
        OGR_Fld_Destroy(hField);
        if (GDALContourGenerate(hBand, 10.0, 0.0, static_cast<int>(levels.size()), levels.data(), FALSE, 0.0, hLayer,
                                -1, 0, nullptr, nullptr) != CE_None) {
            state.SkipWithError("GDALContourGenerate failed");
            GDALClose(hDs);
            break;
        }
        nFeatures = OGR_L_GetFeatureCount(hLayer, TRUE);
        GDALClose(hDs);
    }
    state.counters["lines"] = static_cast<double>(nFeatures);
}
#endif

void Register(const std::string& strName, std::function<void(benchmark::State&)> fn) {
    benchmark::RegisterBenchmark(strName.c_str(), [fn](benchmark::State& state) { fn(state); })
        ->Unit(benchmark::kMillisecond);
}

int RegisterAll() {
    const int sizes[][2] = {{1000, 800}, {1920, 1080}, {3840, 2160}};
    for (const auto& size : sizes) {
        const int w = size[0], h = size[1];
        const std::string strSize = "_" + std::to_string(w) + "x" + std::to_string(h);

        std::string strCase = "colormap_fullcolor" + strSize;
        Register(strCase + "/ours", [w, h](benchmark::State& st) { PaintOurs(st, w, h, ColorMapSettings(), {DrawColorMap}); });
        Register(strCase + "/ref-direct", [w, h](benchmark::State& st) { RefDirectMosaic(st, w, h); });
#ifdef TESK_HAVE_GDAL
        Register(strCase + "/ref-gdal-color-relief", [](benchmark::State& st) { RefGdalColorRelief(st); });
#endif

        strCase = "colormap_contours10m" + strSize;
        Register(strCase + "/ours", [w, h](benchmark::State& st) {
            PaintOurs(st, w, h, ContourSettings(VT_FULLCOLOR), {DrawColorMap, DrawContours});
        });
#ifdef TESK_HAVE_GDAL
        Register(strCase + "/ref-gdal-contour", [](benchmark::State& st) { RefGdalContour(st); });
#endif
        strCase = "solid_contours10m" + strSize;
        Register(strCase + "/ours", [w, h](benchmark::State& st) { PaintOurs(st, w, h, ContourSettings(VT_SOLID), {DrawContours}); });
#ifdef TESK_HAVE_GDAL
        Register(strCase + "/ref-gdal-contour", [](benchmark::State& st) { RefGdalContour(st); });
#endif

        struct S3D {
            const char* pszName;
            int nType;
            bool bTurned;
        };
        for (const S3D& c : {S3D{"shading_default", VT_SHADING, false}, S3D{"shading_turned", VT_SHADING, true},
                             S3D{"wireframe_default", VT_WIREFRAME, false}, S3D{"wireframe_turned", VT_WIREFRAME, true}}) {
            const ViewSettings vs = Settings3D(c.nType, c.bTurned);
            strCase = c.pszName + strSize;
            Register(strCase + "/ours", [w, h, vs](benchmark::State& st) { PaintOurs(st, w, h, vs, {Draw3DSurface}); });
            Register(strCase + "/ref-scanline-quads", [w, h, vs](benchmark::State& st) { RefScanlineQuads(st, w, h, vs); });
        }
    }
    return 0;
}

const int s_nRegistered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
