// Mosaics: adjacent sheets of one family opened as one document, placed by
// their bounds, drawn by each sheet's own rules, with the sheets that cannot
// join refused by name.
#include "BandedPaint.h"
#include "FontCache.h"
#include "LoadReporter.h"
#include "Mosaic.h"
#include "RasterSurface.h"
#include "SettingsStore.h"
#include "TeskViewCore.h"
#include "TraceSurface.h"
#include "VectorDraw.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string Sample(const char* pszName) {
    return ReadFile(std::string(TESK_SAMPLES_DIR) + "/" + pszName);
}

// A folder of its own for each test.
class CTempFolder {
public:
    CTempFolder() {
        char sz[] = "/tmp/tesk-mosaic-XXXXXX";
        m_strPath = ::mkdtemp(sz);
    }
    ~CTempFolder() { fs::remove_all(m_strPath); }
    std::string Put(const std::string& strName, const std::string& strBytes) const {
        const std::string strPath = m_strPath + "/" + strName;
        std::ofstream(strPath, std::ios::binary) << strBytes;
        return strPath;
    }
    const std::string& Path() const { return m_strPath; }

private:
    std::string m_strPath;
};

// The 200-point sample spans 5' of latitude and 7'30" of longitude from
// 42°25' N 142°37'30" E; a copy with other corners is its neighbour.
std::string MemAt(const std::string& strCorners) {
    std::string s = Sample("hokkaido-634255.mem");
    s.replace(29, 28, strCorners);
    return s;
}
const char* const MEM_SW = "0422500142373004230001424500";
const char* const MEM_SE = "0422500142450004230001425230";
const char* const MEM_NW = "0423000142373004235001424500";
const char* const MEM_NE = "0423000142450004235001425230";

// The boundary sample is primary mesh 5339; "5340" is the mesh east of it.
std::string MbyOf(const char* pszMesh) {
    std::string s = Sample("tokyo-bay-5339.mby");
    s.replace(2, 4, pszMesh);
    return s;
}

std::string Trace(const CTeskDoc& doc, int nW, int nH, const ShownExtent* pExtent = nullptr,
                  int nViewType = VT_FULLCOLOR) {
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.OnInitialUpdate();
    view.m_nViewType = nViewType;
    view.m_dContourStep = 100;
    view.SetClientSize(nW, nH);
    if (pExtent) view.m_extent = *pExtent;
    view.m_bBoundaryLayer[BOUNDARY_NAME_LAYER] = 1;
    CTraceSurface dc;
    view.OnPaint(dc);
    return dc.GetTrace();
}

std::vector<uint32_t> Pixels(const CTeskDoc& doc, int nW, int nH, const ShownExtent* pExtent = nullptr) {
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.OnInitialUpdate();
    view.SetClientSize(nW, nH);
    if (pExtent) view.m_extent = *pExtent;
    std::vector<uint32_t> bits(static_cast<size_t>(nW) * static_cast<size_t>(nH));
    CRasterSurface dc(bits.data(), nW, nH, nW * 4);
    view.OnPaint(dc);
    return bits;
}

// Traces are long: report the first line that differs, not a diff of both.
void ExpectSameTrace(const std::string& a, const std::string& b) {
    std::istringstream sa(a), sb(b);
    std::string la, lb;
    for (int n = 1;; ++n) {
        const bool bA = static_cast<bool>(std::getline(sa, la)), bB = static_cast<bool>(std::getline(sb, lb));
        if (!bA && !bB) return;
        if (bA != bB || la != lb) {
            ADD_FAILURE() << "line " << n << ": \"" << (bA ? la : "<end>") << "\" vs \""
                          << (bB ? lb : "<end>") << "\"";
            return;
        }
    }
}

TEST(Mosaic, GridSheetsShareTheirEdgePointsOnOneLattice) {
    CTempFolder dir;
    // Name order is not position order: placement comes from the bounds.
    dir.Put("a-ne.mem", MemAt(MEM_NE));
    dir.Put("b-sw.mem", MemAt(MEM_SW));
    dir.Put("c-se.mem", MemAt(MEM_SE));
    dir.Put("d-nw.mem", MemAt(MEM_NW));
    CTeskDoc sheet;
    CListReporter r0;
    ASSERT_TRUE(sheet.OnOpenDocument(dir.Path() + "/b-sw.mem", r0));

    CTeskDoc doc;
    CListReporter reporter;
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), reporter));
    EXPECT_TRUE(reporter.m_messages.empty());
    ASSERT_NE(doc.GetMosaic(), nullptr);
    EXPECT_EQ(doc.m_nFileType, FT_GRID200);
    EXPECT_EQ(doc.m_nExtentX, 398);
    EXPECT_EQ(doc.m_nExtentY, 398);
    EXPECT_EQ(doc.m_grid.Width(), 399);
    EXPECT_EQ(doc.m_grid.Height(), 399);
    EXPECT_DOUBLE_EQ(doc.m_bounds.dSouth, 42.416666666666664);
    EXPECT_DOUBLE_EQ(doc.m_bounds.dWest, 142.625);
    EXPECT_NEAR(doc.m_bounds.dNorth, 42.583333333333336, 1e-12);
    EXPECT_NEAR(doc.m_bounds.dEast, 142.875, 1e-12);
    EXPECT_TRUE(doc.GetMosaic()->m_overlaps.empty()) << "neighbours only share their edges";
    // Every sheet's points sit at its offset; a shared edge point holds the
    // height of the sheet later in name order (c-se over b-sw on their edge).
    for (int y = 1; y < 199; y += 7)
        for (int x = 1; x < 199; x += 3)
            for (const auto& [ox, oy] : {std::pair{0, 0}, {199, 0}, {0, 199}, {199, 199}})
                ASSERT_EQ(doc.m_grid.At(x + ox, y + oy), sheet.m_grid.At(x, y)) << x << "," << y;
    for (int y = 1; y < 199; y += 5)
        EXPECT_EQ(doc.m_grid.At(199, y), sheet.m_grid.At(0, y));
}

TEST(Mosaic, ZoomedToOneGridSheetPaintsExactlyAsThatSheet) {
    CTempFolder dir;
    // The east sheet comes later in name order, so its shared edge is its own.
    dir.Put("a-sw.mem", MemAt(MEM_SW));
    dir.Put("b-se.mem", MemAt(MEM_SE));
    CTeskDoc sheet, doc;
    CListReporter r;
    ASSERT_TRUE(sheet.OnOpenDocument(dir.Path() + "/b-se.mem", r));
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    const ShownExtent east{199, 0, 398, 199};
    for (int nType : {VT_FULLCOLOR, VT_SOLID, VT_WIREFRAME, VT_SHADING}) {
        SCOPED_TRACE(nType);
        ExpectSameTrace(Trace(doc, 640, 480, &east, nType), Trace(sheet, 640, 480, nullptr, nType));
    }
}

TEST(Mosaic, OneSheetIsThatSheet) {
    CTempFolder dir;
    for (const char* psz : {"hokkaido-6342.sem", "tokyo-bay-5339.mby", "tokyo-533945-2.rst"}) {
        SCOPED_TRACE(psz);
        CTempFolder one;
        const std::string strPath = one.Put(psz, Sample(psz));
        CTeskDoc sheet, doc;
        CListReporter r;
        ASSERT_TRUE(sheet.OnOpenDocument(strPath, r));
        ASSERT_TRUE(doc.OnOpenDocument(one.Path(), r));
        ExpectSameTrace(Trace(doc, 500, 400), Trace(sheet, 500, 400));
    }
}

TEST(Mosaic, VectorSheetsKeepTheirOwnDrawingRules) {
    CTempFolder dir;
    dir.Put("5339.mby", MbyOf("5339"));
    dir.Put("5340.mby", MbyOf("5340"));
    CTeskDoc west, east, doc;
    CListReporter r;
    ASSERT_TRUE(west.OnOpenDocument(dir.Path() + "/5339.mby", r));
    ASSERT_TRUE(east.OnOpenDocument(dir.Path() + "/5340.mby", r));
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    EXPECT_EQ(doc.m_nFileType, FT_BOUNDARY);
    EXPECT_EQ(doc.m_nExtentX, 160000);
    EXPECT_EQ(doc.m_nExtentY, 80000);
    EXPECT_DOUBLE_EQ(doc.m_bounds.dEast, 141.0);
    // Each sheet lands at its offset by its own rules: the mosaic's picture is
    // the west sheet's, with the east sheet's drawn over it where it draws.
    // (Large enough that no point is left out for being under a pixel.)
    const ShownExtent whole{0, 0, 160000, 80000}, shifted{-80000, 0, 80000, 80000};
    const int W = 4400, H = 2200;
    const std::vector<uint32_t> mosaic = Pixels(doc, W, H), w = Pixels(west, W, H, &whole),
                                e = Pixels(east, W, H, &shifted);
    const uint32_t white = 0xFFFFFFFF;
    size_t nEast = 0, nBad = 0;
    for (size_t i = 0; i < mosaic.size(); ++i) {
        const uint32_t want = e[i] != white && e[i] != w[i] ? e[i] : w[i];
        nEast += e[i] != white && e[i] != w[i];
        nBad += mosaic[i] != want;
    }
    EXPECT_GT(nEast, 1000u);
    EXPECT_EQ(nBad, 0u);
    // Drawn small, the mosaic leaves out points under a pixel: fewer calls,
    // and the picture of the exact paint but for a few pixels.
    const std::string strSmall = Trace(doc, 800, 400),
                      strExact = Trace(west, 800, 400, &whole) + Trace(east, 800, 400, &shifted);
    EXPECT_LT(std::count(strSmall.begin(), strSmall.end(), '\n'),
              std::count(strExact.begin(), strExact.end(), '\n'));
    const std::vector<uint32_t> small = Pixels(doc, 800, 400), ws = Pixels(west, 800, 400, &whole),
                                es = Pixels(east, 800, 400, &shifted);
    size_t nDiffer = 0, nDrawn = 0;
    for (size_t i = 0; i < small.size(); ++i) {
        const uint32_t want = es[i] != white && es[i] != ws[i] ? es[i] : ws[i];
        nDrawn += want != white;
        nDiffer += small[i] != want;
    }
    EXPECT_LT(nDiffer * 10, nDrawn) << nDiffer << " of " << nDrawn;
}

TEST(Mosaic, LevelsDrawTheirLinesAndLabelsPointByPointPixels) {
    // A frame of 3 x 3 cells, each a closed square drawn anticlockwise as
    // the sheets draw theirs, so every inner edge is drawn twice, the other
    // way round; lines of other layers cross the edges between the two.
    // Then a segment drawn again in the same direction, and a slanted one
    // drawn again the other way round (kept: such a line may not take the
    // same pixels back).
    SLineLevel level;
    const auto add = [&level](int nCode, std::vector<POINT> pts) {
        level.lines.push_back({nCode, static_cast<int>(level.points.size()), static_cast<int>(pts.size())});
        level.points.insert(level.points.end(), pts.begin(), pts.end());
    };
    constexpr int S = 1000;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const int x = i * S, y = j * S;
            add(9, {{x, y}, {x + S, y}, {x + S, y + S}, {x, y + S}, {x, y}});
            if (i == 0 && j == 0) {
                add(5, {{-100, 400}, {3100, 2300}, {1500, 3200}});
                add(9, {{500, 2500}, {500, 2800}}); // drawn back at the end
            }
            if (i == 1 && j == 1) add(1, {{1000, 2600}, {2000, 1700}, {2000, 1000}, {2700, 300}});
        }
    add(2, {{300, 300}, {2400, 2900}});
    add(9, {{1000, 1000}, {2000, 1000}});
    add(2, {{2400, 2900}, {300, 300}});
    add(9, {{500, 2800}, {500, 2500}});
    // Labels between the lines, over the ones before and under the ones
    // after, wherever the lines they sit between are cut.
    const char* const pszText = "TESK";
    for (const int nBefore : {0, 4, 11, static_cast<int>(level.lines.size())})
        level.labels.push_back({0, {900 + 50 * nBefore, 1100 + 40 * nBefore}, pszText, 4, nBefore});
    SLineLevel reduced = level;
    DropRedrawnSegments(reduced);
    const auto segments = [](const SLineLevel& l) {
        size_t n = 0;
        for (const SLineLevel::SLine& line : l.lines)
            n += line.bFirstPixel ? 0 : static_cast<size_t>(line.nCount - 1);
        return n;
    };
    // Of the 12 inner edges and the segment drawn back at the end each
    // first drawing keeps only its first pixel; the segment repeated in the
    // same direction goes.
    EXPECT_EQ(segments(level), 36u + 2 + 1 + 3 + 1 + 1 + 1 + 1);
    EXPECT_EQ(segments(reduced), segments(level) - 13 - 1);
    // Against the level's lines drawn point by point (a move-to and a
    // line-to for every point), at scales where a cell is many pixels down
    // to many cells a pixel, and where points saturate far off the map.
    CTeskDoc doc;
    ViewSettings vs;
    constexpr int W = 160, H = 150;
    std::vector<uint32_t> want(W * H), got(W * H);
    size_t nDrawn = 0;
    for (const double dScale : {0.0004, 0.0031, 0.0097, 0.031, 0.047, 0.1, 0.173, 3e5, 1e7})
        for (const ShownExtent& e : {ShownExtent{0, 0, 3000, 3000}, ShownExtent{-37, 13, 2963, 3013},
                                     ShownExtent{501, -250, 3501, 2750}}) {
            const MapViewport vp{dScale, 0, 0, W, H};
            CRasterSurface ref(want.data(), W, H, W * 4);
            ref.FillSolidRect(0, 0, W, H, RGB(255, 255, 255));
            const auto label = [&e, dScale](CSurface& dc, const SLineLevel::SLabel& l) {
                dc.TextOut(VectorSheet::ToDevice(static_cast<long long>(l.pt.x) - e.x0, dScale),
                           VectorSheet::ToDevice(static_cast<long long>(e.y1) - l.pt.y, dScale), l.pText,
                           l.nBytes);
            };
            const HGDIOBJ hRefFont = ref.CreateFont(12, VectorSheet::LABEL_FACE);
            const HGDIOBJ hRefOldFont = ref.SelectObject(hRefFont);
            size_t nLabel = 0;
            for (const SLineLevel::SLine& line : level.lines) {
                for (; nLabel < level.labels.size() &&
                       level.labels[nLabel].nBeforeLine == &line - level.lines.data();
                     ++nLabel)
                    label(ref, level.labels[nLabel]);
                const HGDIOBJ hPen =
                    ref.CreatePen(PS_SOLID, 0, BOUNDARY_LAYER_TABLE[BoundaryLineLayerOf(line.nCode)].cr);
                const HGDIOBJ hOld = ref.SelectObject(hPen);
                for (int k = 0; k < line.nCount; ++k) {
                    const POINT p = level.points[static_cast<size_t>(line.nFirst + k)];
                    const int x = VectorSheet::ToDevice(static_cast<long long>(p.x) - e.x0, dScale);
                    const int y = VectorSheet::ToDevice(static_cast<long long>(e.y1) - p.y, dScale);
                    k ? ref.LineTo(x, y) : (void)ref.MoveTo(x, y);
                }
                ref.SelectObject(hOld);
                ref.DeleteObject(hPen);
            }
            for (; nLabel < level.labels.size(); ++nLabel)
                label(ref, level.labels[nLabel]);
            ref.SelectObject(hRefOldFont);
            ref.DeleteObject(hRefFont);
            CRasterSurface dc(got.data(), W, H, W * 4);
            dc.FillSolidRect(0, 0, W, H, RGB(255, 255, 255));
            const HGDIOBJ hFont = dc.CreateFont(12, VectorSheet::LABEL_FACE);
            const HGDIOBJ hOldFont = dc.SelectObject(hFont);
            VectorSheet::DrawLineLevel(dc, CDrawContext{doc, vs, e, vp}, reduced, BOUNDARY_LAYER_TABLE,
                                       vs.m_bBoundaryLayer, true,
                                       [&](const SLineLevel::SLabel& l) { label(dc, l); });
            dc.SelectObject(hOldFont);
            dc.DeleteObject(hFont);
            EXPECT_EQ(got, want) << dScale << " at " << e.x0 << " " << e.y0;
            nDrawn += want != std::vector<uint32_t>(W * H, want[0]);
        }
    EXPECT_GT(nDrawn, 20u); // most of them drew something
}

TEST(Mosaic, SheetsThatCannotJoinAreRefusedByName) {
    CTempFolder dir;
    dir.Put("a.mem", MemAt(MEM_SW));
    dir.Put("b.mem", MemAt(MEM_SE));
    dir.Put("c.mby", Sample("tokyo-bay-5339.mby"));          // another family
    dir.Put("d.mem", MemAt("0422500142373004230001424600")); // other spacing
    dir.Put("e.mem", MemAt("0422500142373104230001424501")); // off the lattice
    dir.Put("f.txt", "just some notes\n");                   // not a sheet
    dir.Put("g.tem", Sample("hokkaido-6342.tem"));           // another grid size
    CTeskDoc doc;
    CListReporter reporter;
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), reporter));
    ASSERT_NE(doc.GetMosaic(), nullptr);
    EXPECT_EQ(doc.GetMosaic()->m_sheets.size(), 2u);
    const std::vector<std::string> expected = {
        "c.mby: a sheet of another family (boundary sheets, the mosaic is of elevation grids of 200 points)",
        "d.mem: its spacing does not fit the mosaic's lattice",
        "e.mem: it does not lie on the mosaic's lattice",
        "f.txt: not a sheet file",
        "g.tem: a sheet of another family (elevation grids of 80 points, the mosaic is of elevation grids of "
        "200 "
        "points)",
    };
    ASSERT_EQ(reporter.m_messages.size(), 1u) << "one message for the whole folder";
    std::vector<std::string> got;
    std::istringstream lines(reporter.m_messages[0]);
    for (std::string str; std::getline(lines, str);)
        got.push_back(str);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected);
}

TEST(Mosaic, LaterSheetWinsAnOverlapWhereItHasData) {
    CTempFolder dir;
    // b covers a whole (grid sheets can only overlap by whole sheets: their
    // corners are whole seconds), with another height at its north-west point.
    std::string strB = MemAt(MEM_SW);
    const size_t nRow = strB.find("634255001", 1011);
    ASSERT_NE(nRow, std::string::npos);
    strB.replace(nRow + 9, 5, "99999");
    dir.Put("a.mem", MemAt(MEM_SW));
    dir.Put("b.mem", strB);
    dir.Put("c.mem", MemAt(MEM_SE));
    CTeskDoc a, doc;
    CListReporter r;
    ASSERT_TRUE(a.OnOpenDocument(dir.Path() + "/a.mem", r));
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    ASSERT_NE(doc.GetMosaic(), nullptr);
    EXPECT_EQ(doc.GetMosaic()->m_overlaps, std::vector<std::string>{"b.mem over a.mem"});
    EXPECT_DOUBLE_EQ(doc.m_grid.At(0, 199), 9999.9);
    EXPECT_EQ(doc.m_grid.At(1, 199), a.m_grid.At(1, 199));
}

// Every point of a grid mosaic is what its sheets opened alone give there,
// laid in name order with a later height over an earlier one and any height
// over no data; the gaps are no data; each coarser level takes the first
// height of each 2 x 2 block, north-east first. The sheets here: absent
// rows, a cut-off file, an overlap, a gap.
TEST(Mosaic, EveryPointIsWhatItsSheetsGiveAlone) {
    CTempFolder dir;
    std::string strOver = MemAt(MEM_SW);
    for (int r : {0, 3, 100, 199})
        strOver[225 + static_cast<size_t>(r)] = '0';
    const std::string strCut = MemAt(MEM_SE);
    const struct {
        const char* pszName;
        std::string strBytes;
        int nX, nY;
    } sheets[] = {
        {"a.mem", MemAt(MEM_SW), 0, 0},
        {"b.mem", strOver, 0, 0},
        {"c.mem", strCut.substr(0, strCut.size() / 2 + 7), 199, 0},
        {"d.mem", MemAt(MEM_NE), 199, 199},
    };
    std::vector<std::unique_ptr<CTeskDoc>> alone;
    for (const auto& sheet : sheets) {
        alone.push_back(std::make_unique<CTeskDoc>());
        CListReporter r;
        ASSERT_TRUE(alone.back()->OnOpenDocument(dir.Put(sheet.pszName, sheet.strBytes), r));
    }
    CTeskDoc doc;
    CListReporter r;
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    ASSERT_EQ(doc.m_grid.Width(), 399);
    ASSERT_EQ(doc.m_grid.Height(), 399);
    const auto isHeight = [](double z) { return z == z && z != NO_DATA_ELEVATION; };
    size_t nDiffer = 0;
    for (int y = 0; y < 399; ++y)
        for (int x = 0; x < 399; ++x) {
            double z = NO_DATA_ELEVATION;
            for (size_t i = 0; i < alone.size(); ++i) {
                const int sx = x - sheets[i].nX, sy = y - sheets[i].nY;
                if (sx < 0 || sy < 0 || sx >= 200 || sy >= 200) continue;
                const double d = alone[i]->m_grid.At(sx, sy);
                if (isHeight(d) || !isHeight(z)) z = d;
            }
            nDiffer += doc.m_grid.At(x, y) != z;
        }
    EXPECT_EQ(nDiffer, 0u);
    // The same grid without the coarser levels (a conversion's).
    CTeskDoc bare;
    bare.m_bGridLevels = false;
    ASSERT_TRUE(bare.OnOpenDocument(dir.Path(), r));
    EXPECT_TRUE(bare.m_gridLevels.empty());
    ASSERT_EQ(bare.m_grid.Width(), 399);
    ASSERT_EQ(bare.m_grid.Height(), 399);
    EXPECT_TRUE(std::equal(bare.m_grid.Row(0), bare.m_grid.Row(0) + 399 * 399, doc.m_grid.Row(0)));
    ASSERT_FALSE(doc.m_gridLevels.empty());
    const ElevationGrid* pFine = &doc.m_grid;
    for (const auto& pLevel : doc.m_gridLevels) {
        const ElevationGrid& g = pLevel->m_grid;
        ASSERT_EQ(g.Width(), (pFine->Width() + 1) / 2);
        ASSERT_EQ(g.Height(), (pFine->Height() + 1) / 2);
        size_t nLevelDiffer = 0;
        for (int y = 0; y < g.Height(); ++y)
            for (int x = 0; x < g.Width(); ++x) {
                const int x1 = std::min(2 * x + 1, pFine->Width() - 1),
                          y1 = std::min(2 * y + 1, pFine->Height() - 1);
                double z = NO_DATA_ELEVATION;
                for (const auto& [bx, by] : {std::pair(x1, y1), {2 * x, y1}, {x1, 2 * y}, {2 * x, 2 * y}})
                    if (isHeight(pFine->At(bx, by))) {
                        z = pFine->At(bx, by);
                        break;
                    }
                nLevelDiffer += g.At(x, y) != z;
            }
        EXPECT_EQ(nLevelDiffer, 0u);
        pFine = &g;
    }
}

// A folder of the meshes a DEM ZIP holds is the grid the ZIP makes of them.
TEST(Mosaic, DemMeshesOfAFolderMergeAsTheirZipDoes) {
    const std::string strZip = std::string(TESK_SAMPLES_DIR) + "/hokkaido-634233-dem5a.zip";
    CTempFolder dir;
    int nErr = 0;
    zip_t* pZip = zip_open(strZip.c_str(), ZIP_RDONLY, &nErr);
    ASSERT_NE(pZip, nullptr);
    for (zip_int64_t i = 0; i < zip_get_num_entries(pZip, 0); ++i) {
        zip_stat_t st;
        ASSERT_EQ(zip_stat_index(pZip, static_cast<zip_uint64_t>(i), 0, &st), 0);
        std::string strBytes(static_cast<size_t>(st.size), '\0');
        zip_file_t* pFile = zip_fopen_index(pZip, static_cast<zip_uint64_t>(i), 0);
        ASSERT_EQ(zip_fread(pFile, strBytes.data(), st.size), static_cast<zip_int64_t>(st.size));
        zip_fclose(pFile);
        dir.Put(st.name, strBytes);
    }
    zip_close(pZip);
    CTeskDoc zipped, doc;
    CListReporter r;
    ASSERT_TRUE(zipped.OnOpenDocument(strZip, r));
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    ASSERT_EQ(doc.m_nFileType, FT_DEM);
    EXPECT_EQ(doc.m_nExtentX, zipped.m_nExtentX);
    EXPECT_EQ(doc.m_nExtentY, zipped.m_nExtentY);
    EXPECT_NEAR(doc.m_bounds.dSouth, zipped.m_bounds.dSouth, 1e-9);
    EXPECT_NEAR(doc.m_bounds.dWest, zipped.m_bounds.dWest, 1e-9);
    EXPECT_NEAR(doc.m_bounds.dNorth, zipped.m_bounds.dNorth, 1e-9);
    EXPECT_NEAR(doc.m_bounds.dEast, zipped.m_bounds.dEast, 1e-9);
    EXPECT_EQ(doc.m_dem.meshes.size(), zipped.m_dem.meshes.size());
    ASSERT_EQ(doc.m_grid.Width(), zipped.m_grid.Width());
    ASSERT_EQ(doc.m_grid.Height(), zipped.m_grid.Height());
    size_t nDiffer = 0;
    for (int y = 0; y < doc.m_grid.Height(); ++y)
        for (int x = 0; x < doc.m_grid.Width(); ++x) {
            const double a = doc.m_grid.At(x, y), b = zipped.m_grid.At(x, y);
            nDiffer += !(a == b || (std::isnan(a) && std::isnan(b)));
        }
    EXPECT_EQ(nDiffer, 0u);
}

TEST(Mosaic, EmptyOrSheetlessFolderOpensNothing) {
    CTempFolder dir;
    CTeskDoc doc;
    CListReporter r;
    EXPECT_FALSE(doc.OnOpenDocument(dir.Path(), r));
    dir.Put("notes.txt", "x");
    CTeskDoc doc2;
    EXPECT_FALSE(doc2.OnOpenDocument(dir.Path(), r));
}

TEST(Mosaic, ZoomedOutPaintsDrawFromACoarserLevel) {
    CTempFolder dir;
    dir.Put("a.mem", MemAt(MEM_SW));
    dir.Put("b.mem", MemAt(MEM_SE));
    dir.Put("c.mem", MemAt(MEM_NW));
    dir.Put("d.mem", MemAt(MEM_NE));
    CTeskDoc doc;
    CListReporter r;
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    ASSERT_FALSE(doc.m_gridLevels.empty());
    // 399 points across 200 pixels: two points a pixel, so the colour map
    // draws each 2 x 2 block once.
    const std::string strSmall = Trace(doc, 210, 210);
    const size_t nRects = static_cast<size_t>(std::count(strSmall.begin(), strSmall.end(), '\n'));
    EXPECT_LT(nRects, 399u * 399u / 2);
    // Every view type still draws something.
    for (int nType = VT_FULLCOLOR; nType <= VT_SHADING; ++nType) {
        CMemorySettingsStore store;
        CTeskViewCore view(doc, store);
        view.OnInitialUpdate();
        view.SetClientSize(210, 210);
        view.m_nViewType = nType;
        view.m_dContourStep = 100;
        CTraceSurface dc;
        view.OnPaint(dc);
        EXPECT_GT(dc.GetTrace().size(), 1000u) << nType;
    }
}

// A level keeps the colour map's steps for the height range it last painted
// with: the calls and pixels are those of the level's heights, for every
// range in turn (one that leaves parts of rows out, the first again), the
// whole grid and a part of it shown, on one thread and in bands.
TEST(Mosaic, ColourMapOfALevelDrawsItsHeightsForEveryRangeInTurn) {
    CTempFolder dir;
    dir.Put("a.mem", MemAt(MEM_SW));
    dir.Put("b.mem", MemAt(MEM_SE));
    dir.Put("c.mem", MemAt(MEM_NW));
    CTeskDoc doc, bare;
    CListReporter r;
    ASSERT_TRUE(doc.OnOpenDocument(dir.Path(), r));
    ASSERT_TRUE(bare.OnOpenDocument(dir.Path(), r));
    ASSERT_FALSE(bare.m_gridLevels.empty());
    for (const auto& pLevel : bare.m_gridLevels) {
        ASSERT_TRUE(pLevel->m_pColorSteps);
        pLevel->m_pColorSteps.reset();
    }
    const auto paint = [](const CTeskDoc& d, double dMin, double dMax, const ShownExtent* pExtent,
                          bool bBands, std::vector<uint32_t>& bits) {
        CMemorySettingsStore store;
        CTeskViewCore view(d, store);
        view.OnInitialUpdate();
        view.SetClientSize(150, 130);
        view.m_nViewType = VT_FULLCOLOR;
        if (pExtent) view.m_extent = *pExtent;
        view.m_dHeightMin = dMin;
        view.m_dHeightMax = dMax;
        CTraceSurface trace;
        view.OnPaint(trace);
        bits.assign(150u * 130u, 0);
        CRasterSurface dc(bits.data(), 150, 130, 150 * 4);
        SBandOptions options;
        options.nThreads = bBands ? 4 : 1;
        options.nBands = 7;
        options.fBand = view.BandPaint(true);
        EXPECT_TRUE(PaintInBands(
            dc, [&](CSurface& s) { view.OnPaint(s); }, options));
        return trace.GetTrace();
    };
    double dLow = 1e300, dHigh = -1e300;
    for (int y = 0; y < doc.m_grid.Height(); ++y)
        for (int x = 0; x < doc.m_grid.Width(); ++x)
            if (const double z = doc.m_grid.At(x, y); z > -9000)
                dLow = std::min(dLow, z), dHigh = std::max(dHigh, z);
    ASSERT_LT(dLow, dHigh);
    const double dMid = (dLow + dHigh) / 2;
    const ShownExtent part{40, 30, 300, 260};
    size_t nCases = 0;
    for (const ShownExtent* pExtent : {static_cast<const ShownExtent*>(nullptr), &part})
        for (const auto& [dMin, dMax] : {std::pair(dLow, dHigh), {dLow, dMid}, {dMid, dHigh}, {dLow, dHigh}})
            for (const bool bBands : {false, true}) {
                std::vector<uint32_t> kept, plain;
                const std::string strKept = paint(doc, dMin, dMax, pExtent, bBands, kept);
                EXPECT_EQ(strKept, paint(bare, dMin, dMax, pExtent, bBands, plain)) << dMin << " " << dMax;
                EXPECT_EQ(kept, plain) << dMin << " " << dMax << " bands " << bBands;
                nCases += strKept.find("rect") != std::string::npos;
            }
    EXPECT_EQ(nCases, 16u);
}

// The text calls of a paint with every layer on, the labels' layers too.
struct STextCall {
    int x, y;
    std::string strBytes;
    bool operator==(const STextCall&) const = default;
};

// With bSomeLabelsOff the 1:10000 label layers of odd index are off.
void AllLayersOn(CTeskViewCore& view, bool bSomeLabelsOff = false) {
    std::fill(std::begin(view.m_bBoundaryLayer), std::end(view.m_bBoundaryLayer), 1);
    std::fill(std::begin(view.m_bSheetLayer), std::end(view.m_bSheetLayer), 1);
    for (int i = 0; i < SHEET_LAYERS; ++i)
        if (bSomeLabelsOff && SHEET_LAYER_TABLE[i].nKind == ELayerKind::Label && i % 2 == 1)
            view.m_bSheetLayer[i] = 0;
}

std::vector<STextCall> TextCalls(const CTeskDoc& doc, int nW, int nH, const ShownExtent& e,
                                 bool bSomeLabelsOff = false) {
    CMemorySettingsStore store;
    CTeskViewCore view(doc, store);
    view.OnInitialUpdate();
    view.SetClientSize(nW, nH);
    view.m_extent = e;
    AllLayersOn(view, bSomeLabelsOff);
    CTraceSurface dc;
    view.OnPaint(dc);
    std::vector<STextCall> calls;
    std::istringstream in(dc.GetTrace());
    for (std::string strLine; std::getline(in, strLine);) {
        std::istringstream words(strLine);
        std::string strOp, strColor, strHex;
        STextCall call{};
        int nHeight = 0;
        if (!(words >> strOp) || strOp != "text") continue;
        words >> call.x >> call.y >> nHeight >> strColor >> strHex;
        EXPECT_EQ(nHeight, VectorSheet::LABEL_HEIGHT_SCREEN);
        for (size_t i = 0; i + 1 < strHex.size(); i += 2)
            call.strBytes += static_cast<char>(std::stoi(strHex.substr(i, 2), nullptr, 16));
        calls.push_back(call);
    }
    return calls;
}

// The labels of the mosaic's sheets each drawn alone in the view (the
// sheets in name order) and, with bThinned, thinned one by one by their ink
// boxes: a label whose box shares a pixel with one kept before it is left
// out. What the mosaic must draw.
std::vector<STextCall> ThinnedAlone(const CMosaic& mosaic, int nW, int nH, const ShownExtent& e,
                                    bool bThinned, bool bSomeLabelsOff = false) {
    std::vector<STextCall> all;
    for (const SMosaicPart& part : mosaic.m_parts) {
        const ShownExtent shifted{e.x0 - part.nOffsetX, e.y0 - part.nOffsetY, e.x1 - part.nOffsetX,
                                  e.y1 - part.nOffsetY};
        const std::vector<STextCall> one = TextCalls(*part.pDoc, nW, nH, shifted, bSomeLabelsOff);
        all.insert(all.end(), one.begin(), one.end());
    }
    if (!bThinned) return all;
    std::vector<STextCall> want;
    std::vector<std::array<int, 4>> placed;
    for (const STextCall& call : all) {
        const auto pImage = GetTextImage(VectorSheet::LABEL_FACE, VectorSheet::LABEL_HEIGHT_SCREEN,
                                         call.strBytes.data(), static_cast<int>(call.strBytes.size()));
        EXPECT_TRUE(pImage);
        if (!pImage) continue;
        const std::array<int, 4> box{call.x + pImage->nInkLeft, call.y + pImage->nInkTop,
                                     call.x + pImage->nInkRight, call.y + pImage->nInkBottom};
        const bool bCovers = std::any_of(placed.begin(), placed.end(), [&box](const auto& b) {
            return box[0] < b[2] && b[0] < box[2] && box[1] < b[3] && b[1] < box[3];
        });
        if (bCovers) continue;
        if (box[0] < box[2]) placed.push_back(box);
        want.push_back(call);
    }
    return want;
}

// Two mosaics of four sheets with labels: boundary sheets and 1:10000
// quarter sheets.
struct SLabelledMosaics {
    CTempFolder boundary, sheet10000;
    SLabelledMosaics() {
        for (const char* psz : {"5339", "5340", "5439", "5440"})
            boundary.Put(std::string(psz) + ".mby", MbyOf(psz));
        // The quarters of secondary mesh 533945: 1 south-west, 2 south-east,
        // 3 north-east, 4 north-west.
        for (const char* psz : {"5339451", "5339452", "5339453", "5339454"}) {
            std::string s = Sample("tokyo-533945-2.rst");
            s.replace(2, 7, psz);
            sheet10000.Put(std::string(psz) + ".rst", s);
        }
    }
};

// Sheets of a mosaic drawn small leave out each label whose ink would share
// a pixel with a label drawn before it; zoomed in, every label is drawn as by
// the sheets alone. Against the labels of each sheet drawn alone at the same
// scale (the sheets in name order), thinned one by one by their ink boxes.
// Painted in bands the thinned mosaic gives the pixels of one thread.
TEST(Mosaic, SheetsDrawnSmallLeaveOutLabelsThatWouldCoverLabelsDrawnBefore) {
    if (FontFileOfFamily(EFontFamily::Mincho).empty()) GTEST_SKIP() << "no Japanese font installed";
    const SLabelledMosaics folders;
    for (const CTempFolder* pDir : {&folders.boundary, &folders.sheet10000}) {
        CTeskDoc doc;
        CListReporter r;
        ASSERT_TRUE(doc.OnOpenDocument(pDir->Path(), r));
        const CMosaic* pMosaic = doc.GetMosaic();
        ASSERT_TRUE(pMosaic);
        ASSERT_EQ(pMosaic->m_parts.size(), 4u);
        const ShownExtent whole{0, 0, doc.m_nExtentX, doc.m_nExtentY};
        const ShownExtent middle{doc.m_nExtentX / 3, doc.m_nExtentY / 3, doc.m_nExtentX * 2 / 3,
                                 doc.m_nExtentY * 2 / 3};
        const struct {
            int nW, nH;
            ShownExtent e;
            bool bThinned;
        } cases[] = {{800, 600, whole, true},
                     {333, 217, whole, true},
                     {1500, 1000, middle, true},
                     {9000, 9000, middle, false}};
        for (const auto& c : cases) {
            SCOPED_TRACE(pDir->Path() + " at " + std::to_string(c.nW));
            const std::vector<STextCall> want = ThinnedAlone(*pMosaic, c.nW, c.nH, c.e, c.bThinned);
            if (c.bThinned) {
                EXPECT_LT(want.size(), ThinnedAlone(*pMosaic, c.nW, c.nH, c.e, false).size())
                    << "no label left out";
            }
            const std::vector<STextCall> got = TextCalls(doc, c.nW, c.nH, c.e);
            EXPECT_EQ(got.size(), want.size());
            EXPECT_TRUE(got == want);
            if (c.nW > 2000) continue;
            // The same labels in every band.
            CMemorySettingsStore store;
            CTeskViewCore view(doc, store);
            view.OnInitialUpdate();
            view.SetClientSize(c.nW, c.nH);
            view.m_extent = c.e;
            AllLayersOn(view);
            std::vector<std::vector<std::uint32_t>> pictures;
            for (const int nBands : {1, 3, 16, c.nH}) {
                std::vector<std::uint32_t>& bits = pictures.emplace_back(static_cast<size_t>(c.nW) * c.nH);
                CRasterSurface dc(bits.data(), c.nW, c.nH, c.nW * 4);
                SBandOptions options;
                options.nThreads = nBands == 1 ? 1 : 4;
                options.nBands = nBands;
                EXPECT_TRUE(PaintInBands(
                    dc, [&view](CSurface& s) { view.OnPaint(s); }, options));
                EXPECT_TRUE(bits == pictures.front()) << nBands << " bands";
            }
        }
    }
}

// The labels a mosaic leaves out are decided per view from a room kept per
// scale (SLabelRoom): panned by less than a pixel or across sheets, at
// other scales and text heights, with layers off, and for an extent so wide
// that the sheets' own extents are cut to int, they are those placing every
// label afresh leaves out. Pans of less than a pixel do change which labels
// are left out: the view's own positions decide, not the scale alone.
TEST(Mosaic, LabelRoomOfAScaleLeavesOutWhatPlacingEveryLabelAfreshLeavesOut) {
    if (FontFileOfFamily(EFontFamily::Mincho).empty()) GTEST_SKIP() << "no Japanese font installed";
    const SLabelledMosaics folders;
    int nDropped = 0, nScalesPanDecides = 0, nViews = 0;
    for (const CTempFolder* pDir : {&folders.boundary, &folders.sheet10000}) {
        CTeskDoc doc;
        CListReporter r;
        ASSERT_TRUE(doc.OnOpenDocument(pDir->Path(), r));
        const CMosaic& mosaic = *doc.GetMosaic();
        const bool bBoundary = doc.m_nFileType == FT_BOUNDARY;
        const auto allOn = [](int) { return true; };
        const auto oddLayersOn = [](int nCode) {
            const int nLayer = SheetLabelLayerOf(nCode);
            return nLayer >= 0 && nLayer % 2 == 1;
        };
        const int nW = doc.m_nExtentX, nH = doc.m_nExtentY;
        for (const int nWindow : {150, 333, 800, 1111, 1920, 4000}) {
            const double dScale = nWindow / static_cast<double>(nW);
            for (const int nHeight : {VectorSheet::LABEL_HEIGHT_SCREEN, VectorSheet::LABEL_HEIGHT_PRINTING}) {
                const int nLabelDy = bBoundary ? nHeight : 0;
                std::vector<std::vector<std::vector<char>>> keeps;
                for (const int nPan : {0, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, -7, -144, 777, nW / 3}) {
                    for (const bool bAllOn : {true, false}) {
                        const ShownExtent e{nPan, nPan / 2 - nH / 7, nPan + nW, nPan / 2 - nH / 7 + nH};
                        const std::vector<VectorSheet::SPartView> parts =
                            VectorSheet::ShownParts(mosaic, e, dScale, true);
                        VectorSheet::CLabelThinning room, afresh;
                        if (bAllOn || bBoundary) {
                            room.Place(mosaic, parts, e, dScale, nHeight, nLabelDy, allOn);
                            afresh.PlaceEach(parts, dScale, nHeight, nLabelDy, allOn);
                        } else {
                            room.Place(mosaic, parts, e, dScale, nHeight, nLabelDy, oddLayersOn);
                            afresh.PlaceEach(parts, dScale, nHeight, nLabelDy, oddLayersOn);
                        }
                        ++nViews;
                        std::vector<std::vector<char>> keep;
                        for (size_t i = 0; i < parts.size(); ++i) {
                            const std::vector<char>* pRoom = room.KeepOf(i);
                            const std::vector<char>* pAfresh = afresh.KeepOf(i);
                            ASSERT_EQ(pRoom == nullptr, pAfresh == nullptr) << nWindow << " pan " << nPan;
                            if (!pRoom) continue;
                            EXPECT_TRUE(*pRoom == *pAfresh) << nWindow << " pan " << nPan << " part " << i;
                            nDropped += static_cast<int>(std::count(pRoom->begin(), pRoom->end(), 0));
                            keep.push_back(*pRoom);
                        }
                        // Pans of less than a pixel at this scale, all sheets shown.
                        if (bAllOn && nPan >= 0 && nPan < 100 && nPan * dScale < 1 && parts.size() == 4)
                            keeps.push_back(keep);
                    }
                }
                nScalesPanDecides += std::any_of(keeps.begin(), keeps.end(),
                                                 [&keeps](const auto& k) { return k != keeps.front(); });
            }
        }
        // Wider than any sheet's extent fits in int once shifted.
        const ShownExtent wide{INT32_MIN + 10, INT32_MIN + 10, INT32_MAX - 10, INT32_MAX - 10};
        const double dScale = 1000.0 / (static_cast<double>(INT32_MAX) * 2);
        const std::vector<VectorSheet::SPartView> parts = VectorSheet::ShownParts(mosaic, wide, dScale, true);
        ASSERT_EQ(parts.size(), 4u);
        VectorSheet::CLabelThinning room, afresh;
        room.Place(mosaic, parts, wide, dScale, VectorSheet::LABEL_HEIGHT_SCREEN, 0, allOn);
        afresh.PlaceEach(parts, dScale, VectorSheet::LABEL_HEIGHT_SCREEN, 0, allOn);
        for (size_t i = 0; i < parts.size(); ++i) {
            ASSERT_EQ(room.KeepOf(i) == nullptr, afresh.KeepOf(i) == nullptr);
            if (room.KeepOf(i)) {
                EXPECT_TRUE(*room.KeepOf(i) == *afresh.KeepOf(i)) << "wide, part " << i;
            }
        }
    }
    EXPECT_GT(nViews, 500);
    EXPECT_GT(nDropped, 1000);
    EXPECT_GT(nScalesPanDecides, 0) << "no pan of less than a pixel changed the labels left out";
}

// One document painted through a run of views (repainted, panned by less
// than a pixel and by more, zoomed out and in, some label layers turned off
// and on again, back to the first) draws in
// each the labels of that view, its sheets each drawn alone and thinned; the
// pixels are those of a document opened afresh for the view alone, painted
// on one thread, in bands, and by several threads at once painting views
// at other scales.
TEST(Mosaic, LabelsLeftOutFollowTheViewThroughPansZoomsAndRepaints) {
    if (FontFileOfFamily(EFontFamily::Mincho).empty()) GTEST_SKIP() << "no Japanese font installed";
    const SLabelledMosaics folders;
    for (const CTempFolder* pDir : {&folders.boundary, &folders.sheet10000}) {
        SCOPED_TRACE(pDir->Path());
        CTeskDoc doc;
        CListReporter r;
        ASSERT_TRUE(doc.OnOpenDocument(pDir->Path(), r));
        const int nX = doc.m_nExtentX, nY = doc.m_nExtentY;
        const ShownExtent whole{0, 0, nX, nY};
        const auto moved = [](ShownExtent e, int dx, int dy) {
            return ShownExtent{e.x0 + dx, e.y0 + dy, e.x1 + dx, e.y1 + dy};
        };
        struct SView {
            int nW, nH;
            ShownExtent e;
            bool bSomeLabelsOff = false;
        };
        const SView views[] = {{400, 300, whole},
                               {400, 300, whole},
                               {400, 300, moved(whole, 1, 0)},
                               {400, 300, moved(whole, 37, -23)},
                               {400, 300, moved(whole, nX / 5, nY / 7)},
                               {400, 300, moved(whole, nX / 5, nY / 7), true},
                               {400, 300, moved(whole, 3, 1), true},
                               {250, 200, whole},
                               {640, 480, moved(whole, -nX / 9, 5)},
                               {400, 300, whole}};
        const auto paint = [](const CTeskDoc& d, const SView& v, int nThreads) {
            CMemorySettingsStore store;
            CTeskViewCore view(d, store);
            view.OnInitialUpdate();
            view.SetClientSize(v.nW, v.nH);
            view.m_extent = v.e;
            AllLayersOn(view, v.bSomeLabelsOff);
            std::vector<std::uint32_t> bits(static_cast<size_t>(v.nW) * v.nH);
            CRasterSurface dc(bits.data(), v.nW, v.nH, v.nW * 4);
            SBandOptions options;
            options.nThreads = nThreads;
            options.nBands = nThreads == 1 ? 0 : 7;
            EXPECT_TRUE(PaintInBands(
                dc, [&view](CSurface& s) { view.OnPaint(s); }, options));
            return bits;
        };
        std::vector<std::vector<std::uint32_t>> fresh;
        for (const SView& v : views) {
            SCOPED_TRACE(std::to_string(v.nW) + " at " + std::to_string(v.e.x0) + " " +
                         std::to_string(v.e.y0));
            EXPECT_TRUE(TextCalls(doc, v.nW, v.nH, v.e, v.bSomeLabelsOff) ==
                        ThinnedAlone(*doc.GetMosaic(), v.nW, v.nH, v.e, true, v.bSomeLabelsOff));
            CTeskDoc alone;
            ASSERT_TRUE(alone.OnOpenDocument(pDir->Path(), r));
            fresh.push_back(paint(alone, v, 1));
            EXPECT_TRUE(paint(doc, v, 1) == fresh.back()) << "one thread";
            EXPECT_TRUE(paint(doc, v, 4) == fresh.back()) << "in bands";
        }
        // Four threads at once, each going through the views from another one.
        std::vector<std::thread> threads;
        std::atomic<int> nWrong{0};
        for (size_t t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                for (size_t k = 0; k < std::size(views); ++k) {
                    const size_t i = (k + t * 2) % std::size(views);
                    nWrong += paint(doc, views[i], 1) != fresh[i];
                }
            });
        for (std::thread& th : threads)
            th.join();
        EXPECT_EQ(nWrong.load(), 0);
    }
}

} // namespace
