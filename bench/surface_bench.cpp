// The raster surface on the figure that dominates a repaint: the height map's
// 100,000 small cells, each a Rectangle with a one-pixel pen and a solid
// brush. References measured in the same run: the same pixels written
// directly in a plain loop, QPainter::fillRect on a QImage, and the QPainter
// backend doing the same Rectangle calls.
#include "RasterSurface.h"

#include <benchmark/benchmark.h>

#ifdef TESK_HAVE_QT
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#if __has_include(<QtSurface.h>)
#include <QtSurface.h>
// Set only when Qt is enabled and the QtSurface.h header is found. It gates both QPainterBackend
// and its registration in main, so the two have to stay under the same condition.
#define TESK_HAVE_QT_SURFACE 1
#endif
#endif

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// With kCell at 3 and a one-pixel pen, a cell has 8 outline pixels and a single interior one. The
// cells make 900,000 pixel writes on 800,000 pixels, so some overlap and the drawing order shows
// in the outlined case.
constexpr int kWidth = 1000, kHeight = 800, kCells = 100000, kCell = 3;
constexpr COLORREF kCellColor = RGB(0, 180, 255);
constexpr COLORREF kOutlineColor = RGB(40, 40, 40);

// Top-left corners spread over the whole buffer, the same for every case.
const std::vector<POINT>& Cells() {
    // Built on the first call and shared afterwards. CheckSame makes that call before any
    // benchmark runs, so generating the points never falls inside a timed loop.
    static const std::vector<POINT> s_cells = [] {
        std::vector<POINT> cells;
        cells.reserve(kCells);
        std::uint32_t nSeed = 2024;
        // A linear congruential step that wraps modulo 2^32. The low 8 bits are shifted out
        // because the low bits of such a generator repeat with short periods. nRange must be
        // positive, and results run from 0 to nRange - 1.
        auto next = [&](int nRange) {
            nSeed = nSeed * 1664525u + 1013904223u;
            return static_cast<int>((nSeed >> 8) % static_cast<std::uint32_t>(nRange));
        };
        // The x range is 1000 - 3 + 1 = 998, so x is at most 997 and the cell ends at column 999.
        // DirectPass and Direct write without a clip test and depend on this. Braces evaluate left
        // to right, so x is drawn before y.
        for (int i = 0; i < kCells; ++i)
            cells.push_back({next(kWidth - kCell + 1), next(kHeight - kCell + 1)});
        return cells;
    }();
    return s_cells;
}

// Pen and brush of one colour (the colour map selects them in pairs), or a
// dark outline round the cell colour.
void Ours(benchmark::State& state, bool bTwoTone);
void DirectPass(std::vector<std::uint32_t>& bits, bool bTwoTone);
void OursPass(std::vector<std::uint32_t>& bits, bool bTwoTone);

// Before anything is timed: ours and the plain loop give the same pixels.
void CheckSame(bool bTwoTone) {
    // Both buffers start from the same opaque white, so a pixel that neither pass touches compares
    // equal and a stray write by either one counts as a difference.
    std::vector<std::uint32_t> ours(static_cast<std::size_t>(kWidth) * kHeight, 0xFFFFFFFFu), direct(ours);
    OursPass(ours, bTwoTone);
    DirectPass(direct, bTwoTone);
    std::size_t nDiff = 0;
    for (std::size_t i = 0; i < ours.size(); ++i)
        nDiff += ours[i] != direct[i];
    if (nDiff) {
        std::fprintf(stderr,
                     "surface_bench: CHECK FAILED: %zu pixels differ between ours and the plain loop%s\n",
                     nDiff, bTwoTone ? " (outlined)" : "");
        // Status 2 tells a pixel mismatch apart from the 1 that main returns for unrecognized
        // arguments.
        std::exit(2);
    }
}

void OursPass(std::vector<std::uint32_t>& bits, bool bTwoTone) {
    // The last argument is the row stride in bytes: 1000 pixels of 4 bytes make 4000.
    CRasterSurface dc(bits.data(), kWidth, kHeight, kWidth * 4);
    const HGDIOBJ hPen = dc.CreatePen(PS_SOLID, 0, bTwoTone ? kOutlineColor : kCellColor);
    const HGDIOBJ hBrush = dc.CreateSolidBrush(kCellColor);
    const HGDIOBJ hOldPen = dc.SelectObject(hPen);
    const HGDIOBJ hOldBrush = dc.SelectObject(hBrush);
    for (const POINT& pt : Cells())
        dc.Rectangle(pt.x, pt.y, pt.x + kCell, pt.y + kCell);
    // The previous pen and brush go back in first, so that neither object is still selected when
    // it is deleted.
    dc.SelectObject(hOldPen);
    dc.SelectObject(hOldBrush);
    dc.DeleteObject(hPen);
    dc.DeleteObject(hBrush);
}

void DirectPass(std::vector<std::uint32_t>& bits, bool bTwoTone) {
    const std::uint32_t pxCell = CRasterSurface::ToPixel(kCellColor);
    const std::uint32_t pxOutline = CRasterSurface::ToPixel(bTwoTone ? kOutlineColor : kCellColor);
    for (const POINT& pt : Cells()) {
        // Index of the cell's top-left pixel: a cell at (10, 2) starts at 2 * 1000 + 10 = 2010.
        // The cast widens the product before it is formed.
        std::uint32_t* p = bits.data() + static_cast<std::size_t>(pt.y) * kWidth + pt.x;
        // The outline test holds for the first and last row and column. At a cell size of 3 that
        // leaves p[1] of the middle row for the cell colour.
        for (int y = 0; y < kCell; ++y, p += kWidth)
            for (int x = 0; x < kCell; ++x)
                p[x] = (y == 0 || y == kCell - 1 || x == 0 || x == kCell - 1) ? pxOutline : pxCell;
    }
}

void Ours(benchmark::State& state, bool bTwoTone) {
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(kWidth) * kHeight, 0xFFFFFFFFu);
    // Surface, pen and brush are made once outside the timed loop, so an iteration measures the
    // Rectangle calls alone. Later iterations repaint the same pixels with the same values, which
    // keeps the work per iteration equal.
    CRasterSurface dc(bits.data(), kWidth, kHeight, kWidth * 4);
    const HGDIOBJ hPen = dc.CreatePen(PS_SOLID, 0, bTwoTone ? kOutlineColor : kCellColor);
    const HGDIOBJ hBrush = dc.CreateSolidBrush(kCellColor);
    const HGDIOBJ hOldPen = dc.SelectObject(hPen);
    const HGDIOBJ hOldBrush = dc.SelectObject(hBrush);
    const std::vector<POINT>& cells = Cells();
    for (auto _ : state) {
        for (const POINT& pt : cells)
            dc.Rectangle(pt.x, pt.y, pt.x + kCell, pt.y + kCell);
        // Nothing reads the buffer afterwards. These two calls make its contents count as
        // observed, so the compiler has to keep the pixel writes.
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
    dc.SelectObject(hOldPen);
    dc.SelectObject(hOldBrush);
    dc.DeleteObject(hPen);
    dc.DeleteObject(hBrush);
}

// The same loop as DirectPass, with the colour conversion and the cell lookup moved out of the
// timed part. A change to the pixel rule belongs in both, since CheckSame compares DirectPass and
// not this function.
void Direct(benchmark::State& state, bool bTwoTone) {
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(kWidth) * kHeight, 0xFFFFFFFFu);
    const std::uint32_t pxCell = CRasterSurface::ToPixel(kCellColor);
    const std::uint32_t pxOutline = CRasterSurface::ToPixel(bTwoTone ? kOutlineColor : kCellColor);
    const std::vector<POINT>& cells = Cells();
    for (auto _ : state) {
        for (const POINT& pt : cells) {
            std::uint32_t* p = bits.data() + static_cast<std::size_t>(pt.y) * kWidth + pt.x;
            for (int y = 0; y < kCell; ++y, p += kWidth)
                for (int x = 0; x < kCell; ++x)
                    p[x] = (y == 0 || y == kCell - 1 || x == 0 || x == kCell - 1) ? pxOutline : pxCell;
        }
        benchmark::DoNotOptimize(bits.data());
        benchmark::ClobberMemory();
    }
}

#ifdef TESK_HAVE_QT
void QPainterFillRect(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    const QColor color(GetRValue(kCellColor), GetGValue(kCellColor), GetBValue(kCellColor));
    const std::vector<POINT>& cells = Cells();
    // Declared after the image, so it is destroyed first; a QPainter must end before its paint
    // device goes away.
    QPainter painter(&image);
    for (auto _ : state) {
        for (const POINT& pt : cells)
            painter.fillRect(pt.x, pt.y, kCell, kCell, color);
        // constBits gives the pixel pointer without the detach that the non-const bits may
        // perform.
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
}

#ifdef TESK_HAVE_QT_SURFACE
void QPainterBackend(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    const std::vector<POINT>& cells = Cells();
    QPainter painter(&image);
    CQtSurface dc(painter);
    const HGDIOBJ hPen = dc.CreatePen(PS_SOLID, 0, kCellColor);
    const HGDIOBJ hBrush = dc.CreateSolidBrush(kCellColor);
    const HGDIOBJ hOldPen = dc.SelectObject(hPen);
    const HGDIOBJ hOldBrush = dc.SelectObject(hBrush);
    for (auto _ : state) {
        for (const POINT& pt : cells)
            dc.Rectangle(pt.x, pt.y, pt.x + kCell, pt.y + kCell);
        benchmark::DoNotOptimize(image.constBits());
        benchmark::ClobberMemory();
    }
    dc.SelectObject(hOldPen);
    dc.SelectObject(hOldBrush);
    dc.DeleteObject(hPen);
    dc.DeleteObject(hBrush);
}
#endif
#endif

} // namespace

int main(int argc, char** argv) {
#ifdef TESK_HAVE_QT
    // Has to come before QGuiApplication is constructed, which is when the platform plugin is
    // chosen. A value already in the environment is kept; otherwise the offscreen plugin lets the
    // benchmark run without a display.
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
#endif
    benchmark::RegisterBenchmark("rects_100k_3x3/ours", [](benchmark::State& s) {
        Ours(s, false);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("rects_100k_3x3/ref-direct", [](benchmark::State& s) {
        Direct(s, false);
    })->Unit(benchmark::kMillisecond);
#ifdef TESK_HAVE_QT
    benchmark::RegisterBenchmark("rects_100k_3x3/ref-qpainter-fillrect", QPainterFillRect)
        ->Unit(benchmark::kMillisecond);
#ifdef TESK_HAVE_QT_SURFACE
    benchmark::RegisterBenchmark("rects_100k_3x3/ref-qpainter-backend", QPainterBackend)
        ->Unit(benchmark::kMillisecond);
#endif
#endif
    // Outline and interior in different colours: the general row path.
    benchmark::RegisterBenchmark("rects_100k_3x3_outlined/ours", [](benchmark::State& s) {
        Ours(s, true);
    })->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("rects_100k_3x3_outlined/ref-direct", [](benchmark::State& s) {
        Direct(s, true);
    })->Unit(benchmark::kMillisecond);

    // Runs before Initialize, so the checks take place whatever benchmark filter is given, and a
    // mismatch ends the process before anything is timed.
    CheckSame(false);
    CheckSame(true);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
