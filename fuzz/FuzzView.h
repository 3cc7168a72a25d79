// Shared set-up of the render fuzzers: settings, client size, extent and
// grid heights each from bytes of their own, one document reused for every
// input, a surface that records nothing for the walks, and a guarded pixel
// buffer for the raster backend.
#pragma once

#include "FuzzInput.h"
#include "TeskViewCore.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

// Fontconfig and FreeType keep their configuration and faces for the life
// of the process, by design; the leak check at exit is not to count them.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libfreetype.so\n";
}

class CQuietReporter : public CLoadReporter {
public:
    void ReportMessage(const char*) override {}
};

// Takes every call and draws nothing: the walks and painters run in full,
// with no text formatted and no pixel written.
class CNullSurface : public CSurface {
public:
    void FillSolidRect(int, int, int, int, COLORREF) override {}
    void Polyline(const POINT*, int) override {}
    void Polygon(const POINT*, int) override {}
    void Rectangle(int, int, int, int) override {}
    void TextOut(int, int, const char*, int) override {}

protected:
    void DrawLine(int, int, int, int) override {}
};

inline void TakeViewSettings(CFuzzInput& in, ViewSettings& s) {
    s.m_nViewType = in.TakeByte() % 9 - 1; // -1 and 7 as well
    s.m_dHeightMin = in.TakeDouble();
    s.m_dHeightMax = in.TakeDouble();
    s.m_dContourMin = in.TakeDouble();
    s.m_dContourMax = in.TakeDouble();
    s.m_dContourStep = in.TakeDouble();
    // A step far below its range asks for millions of levels: slow by
    // nature, not a fault, so the fuzzer keeps the count of levels small
    // (over noisy heights every level crosses nearly every cell).
    const double dRange = s.m_dContourMax - s.m_dContourMin;
    if (s.m_dContourStep > 0 && dRange > 0 && !(dRange / s.m_dContourStep <= 16)) {
        if (std::isfinite(dRange))
            s.m_dContourStep = dRange / 16;
        else
            s.m_dContourStep = 0;
    }
    s.m_dAngleX = in.TakeDouble();
    s.m_dAngleY = in.TakeDouble();
    s.m_dAngleZ = in.TakeDouble();
    s.m_dScale = in.TakeDouble();
    s.m_dZoom3D = in.TakeDouble();
    s.m_bBoundaryBox = in.TakeByte() % 3;
    const std::uint32_t nLayers = in.TakeRaw<std::uint32_t>();
    for (int i = 0; i < BOUNDARY_LAYERS; ++i)
        s.m_bBoundaryLayer[i] = (nLayers >> i) & 1;
    for (int i = 0; i < SHEET_LAYERS; ++i)
        s.m_bSheetLayer[i] = (nLayers >> (i % 32)) & 1;
    const std::uint8_t nColours = in.TakeByte();
    s.m_crFore = nColours & 1 ? RGB(255, 255, 255) : RGB(0, 0, 255);
    s.m_crBack = nColours & 2 ? RGB(0, 0, 0) : RGB(255, 255, 255);
}

// The client area: mostly a small window (a paint costs what its cells and
// pixels cost), now and then a real one, an empty one or a very wide one.
inline void TakeClientSize(CFuzzInput& in, int nSmall, int& nW, int& nH) {
    const std::uint8_t nMode = in.TakeByte();
    const int a = in.TakeByte(), b = in.TakeByte();
    if (nMode < 224) {
        nW = 1 + a % nSmall;
        nH = 1 + b % nSmall;
    } else if (nMode < 248) {
        nW = a * 4;
        nH = b * 4;
    } else {
        const int aSizes[] = {0, 1, 2, 800, 32768};
        nW = aSizes[a % 5];
        nH = aSizes[b % 5];
    }
}

// The shown extent, from 17 bytes of its own, applied once the sheet's size
// is known: mostly a window inside the sheet at zoom levels from the whole
// sheet down to one unit, sometimes the whole sheet, an extent reaching past
// the sheet, or four raw ints (negative, reversed, empty, huge).
struct SExtentBytes {
    std::uint8_t nMode = 0, nShiftX = 0, nShiftY = 0;
    std::uint16_t nX = 0, nY = 0, nW = 0, nH = 0;
    int anRaw[4] = {0, 0, 0, 0};
};

inline SExtentBytes TakeExtentBytes(CFuzzInput& in) {
    SExtentBytes b;
    b.nMode = in.TakeByte();
    b.nShiftX = in.TakeByte();
    b.nShiftY = b.nShiftX >> 4;
    b.nX = in.TakeRaw<std::uint16_t>();
    b.nY = in.TakeRaw<std::uint16_t>();
    b.nW = in.TakeRaw<std::uint16_t>();
    b.nH = in.TakeRaw<std::uint16_t>();
    if (b.nMode >= 224)
        for (int& n : b.anRaw)
            n = in.TakeInt();
    return b;
}

inline ShownExtent MakeExtent(const SExtentBytes& b, int nSheetX, int nSheetY) {
    const long long nSX = std::max(nSheetX, 1), nSY = std::max(nSheetY, 1);
    if (b.nMode >= 224) return {b.anRaw[0], b.anRaw[1], b.anRaw[2], b.anRaw[3]};
    if (b.nMode >= 192) return {0, 0, nSheetX, nSheetY};
    // Sizes spread over the zoom levels: up to the sheet's size halved k times.
    const long long nMaxW = std::max(1LL, nSX >> (b.nShiftX % 16)),
                    nMaxH = std::max(1LL, nSY >> (b.nShiftY % 16));
    const long long nW = 1 + b.nW % nMaxW, nH = 1 + b.nH % nMaxH;
    long long x0 = b.nX % (nSX + 1), y0 = b.nY % (nSY + 1);
    if (b.nMode < 160) {
        // Inside the sheet.
        x0 = std::min(x0, std::max(0LL, nSX - nW));
        y0 = std::min(y0, std::max(0LL, nSY - nH));
    } else {
        // Reaching past an edge, as the keys leave vector sheets.
        x0 -= nW / 2;
        y0 -= nH / 2;
    }
    return {static_cast<int>(x0), static_cast<int>(y0), static_cast<int>(x0 + nW), static_cast<int>(y0 + nH)};
}

// Heights for the part of the grid a paint can read (the shown extent and
// two points around it), from the input's bytes repeated: two bytes a
// point, with no data, NaN and infinities mixed in. The document is reused,
// so the rest of its grid keeps whatever it held; no painter reads there.
inline void FillGridAround(CTeskDoc& doc, const ShownExtent& e, const std::string& strBytes) {
    const long long nMaxX = doc.m_grid.Width() - 1, nMaxY = doc.m_grid.Height() - 1;
    if (nMaxX < 0 || nMaxY < 0) return;
    const auto clampX = [nMaxX](long long n) { return static_cast<int>(std::clamp(n, 0LL, nMaxX)); };
    const auto clampY = [nMaxY](long long n) { return static_cast<int>(std::clamp(n, 0LL, nMaxY)); };
    const int x0 = clampX(std::min<long long>(e.x0, e.x1) - 2),
              x1 = clampX(std::max<long long>(e.x0, e.x1) + 2);
    const int y0 = clampY(std::min<long long>(e.y0, e.y1) - 2),
              y1 = clampY(std::max<long long>(e.y0, e.y1) + 2);
    const size_t nValues = strBytes.size() / 2;
    size_t i = 0;
    for (int x = x0; x <= x1; ++x)
        for (int y = y0; y <= y1; ++y) {
            double d = 0;
            if (nValues) {
                std::int16_t v;
                std::memcpy(&v, strBytes.data() + 2 * (i++ % nValues), 2);
                d = v * 0.1;
                if (v == INT16_MIN) d = NO_DATA_ELEVATION;
                if (v == INT16_MIN + 1) d = std::nan("");
                if (v == INT16_MAX) d = HUGE_VAL;
                if (v == INT16_MAX - 1) d = -HUGE_VAL;
            }
            doc.m_grid.At(x, y) = d;
        }
}

// A grid document: one of the three old sizes, mostly the small one, or
// now and then a national DEM grid of W x H points, flat ones and single
// points included (its extent is its point count).
inline void MakeGridDoc(CTeskDoc& doc, std::uint8_t nSizeByte) {
    int nW = 0, nH = 0;
    if (nSizeByte >= 248) {
        static const int s_anSizes[8][2] = {{1, 1},  {2, 300},   {300, 2}, {150, 225},
                                            {37, 5}, {450, 300}, {7, 7},   {225, 150}};
        doc.m_nFileType = FT_DEM;
        nW = s_anSizes[nSizeByte - 248][0];
        nH = s_anSizes[nSizeByte - 248][1];
        doc.m_nExtentX = nW;
        doc.m_nExtentY = nH;
    } else {
        doc.m_nFileType = nSizeByte < 208 ? FT_GRID80 : nSizeByte < 232 ? FT_GRID200 : FT_GRID320;
        nW = nH = doc.m_nFileType == FT_GRID200 ? 200 : doc.m_nFileType == FT_GRID320 ? 320 : 80;
        doc.m_nExtentX = doc.m_nExtentY = nW - 1;
    }
    doc.m_bounds = {42, 142, 42.5, 142.75};
    // Sized only when the size changes (a vector sheet leaves no grid).
    if (doc.m_grid.Width() != nW || doc.m_grid.Height() != nH) doc.m_grid.Resize(nW, nH);
}

// A vector sheet of the kind asked for, from the input's bytes (its first
// bytes fixed so the loader tells that kind).
inline void MakeVectorDoc(CTeskDoc& doc, bool bSheet10000, std::string strBytes) {
    if (strBytes.size() < 35) strBytes.resize(35, ' ');
    strBytes[0] = 'M';
    if (bSheet10000)
        strBytes.replace(30, 5, "10000");
    else if (strBytes.compare(30, 5, "10000") == 0)
        strBytes[30] = ' ';
    doc.m_nFileType = FT_UNKNOWN;
    doc.m_nExtentX = doc.m_nExtentY = 0;
    doc.m_bounds = {};
    CQuietReporter reporter;
    CMemorySource src(strBytes.data(), strBytes.size());
    doc.Serialize(src, reporter);
}

// One window paint (or printed page) on dc; the renderers must leave every
// object deleted and every selection restored.
inline void PaintOnce(CTeskViewCore& view, CSurface& dc, bool bPrinting, int nW, int nH) {
    if (bPrinting) dc.SetDeviceCaps(true, nW, nH, 72, 72);
    view.SetClientSize(nW, nH);
    view.OnPaint(dc);
    if (!dc.CheckBalanced()) std::abort();
}

// A pixel buffer for the raster surface that makes stray writes fault or
// show: it ends at an inaccessible page, a page lies inaccessible before it,
// every row is followed by canary pixels and canary rows lie above the
// first, so a write past any edge hits a guard page or a canary, which
// Check() finds changed.
class CGuardedPixels {
public:
    static constexpr int MAX_SIDE = 512;
    static constexpr int CANARY_COLUMNS = 4, CANARY_ROWS = 2;
    static constexpr std::uint32_t CANARY = 0x5A17C3E9u;

    CGuardedPixels() {
        m_nPage = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
        const size_t nBytes = static_cast<size_t>(MAX_SIDE + CANARY_COLUMNS) * (MAX_SIDE + CANARY_ROWS) * 4;
        m_nData = (nBytes + m_nPage - 1) / m_nPage * m_nPage;
        m_nMapped = m_nData + 2 * m_nPage;
        void* p = ::mmap(nullptr, m_nMapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) std::abort();
        m_pBase = static_cast<char*>(p);
        if (::mprotect(m_pBase, m_nPage, PROT_NONE) != 0) std::abort();
        if (::mprotect(m_pBase + m_nPage + m_nData, m_nPage, PROT_NONE) != 0) std::abort();
    }
    ~CGuardedPixels() { ::munmap(m_pBase, m_nMapped); }
    CGuardedPixels(const CGuardedPixels&) = delete;
    CGuardedPixels& operator=(const CGuardedPixels&) = delete;

    // The buffer of nW x nH pixels (each side 1 to MAX_SIDE), placed so its
    // last canary ends at the trailing guard page, filled with nFill.
    std::uint32_t* Prepare(int nW, int nH, std::uint32_t nFill) {
        m_nW = std::clamp(nW, 1, MAX_SIDE);
        m_nH = std::clamp(nH, 1, MAX_SIDE);
        m_nStride = m_nW + CANARY_COLUMNS;
        const size_t nWords = static_cast<size_t>(m_nStride) * (m_nH + CANARY_ROWS);
        m_pStart = reinterpret_cast<std::uint32_t*>(m_pBase + m_nPage + m_nData) - nWords;
        for (size_t i = 0; i < nWords; ++i)
            m_pStart[i] = CANARY;
        std::uint32_t* pBits = Bits();
        for (int y = 0; y < m_nH; ++y)
            std::fill(pBits + y * m_nStride, pBits + y * m_nStride + m_nW, nFill);
        return pBits;
    }
    std::uint32_t* Bits() const { return m_pStart + CANARY_ROWS * m_nStride; }
    int GetWidth() const { return m_nW; }
    int GetHeight() const { return m_nH; }
    int GetStrideBytes() const { return m_nStride * 4; }

    // Aborts when a canary was written.
    void Check() const {
        for (int i = 0; i < CANARY_ROWS * m_nStride; ++i)
            if (m_pStart[i] != CANARY) std::abort();
        const std::uint32_t* pBits = Bits();
        for (int y = 0; y < m_nH; ++y)
            for (int x = m_nW; x < m_nStride; ++x)
                if (pBits[y * m_nStride + x] != CANARY) std::abort();
    }

private:
    size_t m_nPage = 0, m_nData = 0, m_nMapped = 0;
    char* m_pBase = nullptr;
    std::uint32_t* m_pStart = nullptr;
    int m_nW = 0, m_nH = 0, m_nStride = 0;
};
