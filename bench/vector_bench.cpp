// Whole paints of the two vector sheet kinds through the raster backend,
// against references measured in the same run:
//
//   /ref-walk                  the same walk over the same bytes, decoding and
//                              mapping every point that would be drawn, and
//                              drawing nothing; checked to map the very
//                              segments our paint draws;
//   /ref-bresenham             the segments our paint draws (recorded once
//                              beforehand, with their pens) drawn by a plain
//                              Bresenham loop with a per-pixel clip test,
//                              after the same clear of the map area; checked
//                              pixel-identical to ours;
//   /ref-walk-plus-bresenham   both of them, one after the other, in each
//                              iteration: the cost of walking plus plain
//                              drawing, which a paint should stay within 2x of.
//
// Cases: a generated 1:10000 sheet of 1,000,000 points, and the bundled
// boundary sheet (a generated one when samples/ does not have it).
#include "BenchClient.h"
#include "BenchFloor.h"
#include "BoundarySheet.h"
#include "RasterSurface.h"
#include "Renderers.h"
#include "Sheet10000.h"
#include "VectorDraw.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Swallows the loader's messages so that they don't mix with the benchmark output.
class CQuietReporter : public CLoadReporter {
public:
    void ReportMessage(const char*) override {}
};

// ---------------------------------------------------------------------------
// Sheets

// Deterministic pseudo-random numbers (the sheets must be the same each run).
struct CRandom {
    std::uint64_t n = 0x9E3779B97F4A7C15ull;
    int Next(int nRange) {
        // The multiplication wraps modulo 2^64. Shifting by 33 keeps the top 31 bits, which fit a
        // non-negative int, so the result lies between 0 and nRange - 1 for a positive nRange.
        n = n * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>((n >> 33) % static_cast<std::uint64_t>(nRange));
    }
};

// One fixed-width text record, blank until fields are put in. The size given includes the line
// end: 86 means 84 characters of text plus the CR and LF that AppendTo adds.
class CFixedLine {
public:
    explicit CFixedLine(int nBytes) : m_str(static_cast<size_t>(nBytes - 2), ' ') {}
    // Overwrites characters in place and never lengthens the line, so the offset plus the text
    // length must stay within the record's size less 2. Returning the line itself allows chained
    // calls.
    CFixedLine& Put(int nOffset, const char* psz) {
        for (int i = 0; psz[i]; ++i)
            m_str[static_cast<size_t>(nOffset) + static_cast<size_t>(i)] = psz[i];
        return *this;
    }
    // Right-aligns the number with blanks: Num(2, 4, 1) puts three blanks and a 1 in columns 2 to
    // 5. The width is a minimum, so a longer number would run into the next field.
    CFixedLine& Num(int nOffset, int nWidth, int n) {
        char sz[32];
        std::snprintf(sz, sizeof sz, "%*d", nWidth, n);
        return Put(nOffset, sz);
    }
    void AppendTo(std::string& s) const {
        s += m_str;
        s += "\r\n";
    }

private:
    std::string m_str;
};

constexpr int SHEET_EAST = 100000, SHEET_NORTH = 75000;
// These give 10,000 items in 100 groups.
constexpr int SHEET_POINTS = 1000000, SHEET_POINTS_PER_ITEM = 100, SHEET_ITEMS_PER_GROUP = 100;
// Shared by the generator, which cycles through the list, and by CMappingWalk::OnLineFeature,
// which accepts just these codes. The generator's modulo of 14 is the length of this list and must
// change with it.
const int LINE_CODES[] = {1101, 1103, 1104, 1106, 1107, 2101, 2107, 2111, 2117, 2301, 2307, 2311, 2317, 5100};

// 10,000 line features of 100 points in groups of 100, each group of one
// code, the points wandering over the sheet in steps of one to two pixels of
// the fitted view.
std::string GenerateSheet10000() {
    std::string s;
    // Room for the point lines plus a tenth for headers, about 15.77 million bytes. The sheet
    // takes 3 + 100 + 10,000 * 18 = 180,103 lines of 86 bytes, about 15.49 million, so the string
    // does not reallocate while it grows.
    s.reserve(static_cast<size_t>(SHEET_POINTS) / 6 * 86 * 11 / 10);
    CFixedLine(86).Put(0, "M").Put(2, "5339452").Put(30, "10000").AppendTo(s);
    CFixedLine(86).Num(0, 7, 0).Num(7, 7, 0).Num(14, 7, SHEET_NORTH).Num(21, 7, SHEET_EAST).AppendTo(s);
    CFixedLine(86).AppendTo(s);
    CRandom rnd;
    const int nItems = SHEET_POINTS / SHEET_POINTS_PER_ITEM;
    // Rounds up: 100 points at six a line need 17 lines, the last holding four points.
    const int nLines = (SHEET_POINTS_PER_ITEM + 5) / 6;
    // Set once and not per item, so each feature goes on from where the previous one ended.
    int nNorth = SHEET_NORTH / 2, nEast = SHEET_EAST / 2;
    for (int nItem = 0; nItem < nItems; ++nItem) {
        if (nItem % SHEET_ITEMS_PER_GROUP == 0)
            CFixedLine(86).Num(2, 4, 1).Num(18, 5, SHEET_ITEMS_PER_GROUP).AppendTo(s);
        // Changes once per 100 items: items 0 to 99 get 1101, items 100 to 199 get 1103, and group
        // 14 starts the list again.
        const int nCode = LINE_CODES[(nItem / SHEET_ITEMS_PER_GROUP) % 14];
        CFixedLine(86)
            .Put(1, "2")
            .Num(2, 4, nCode)
            .Num(27, 4, SHEET_POINTS_PER_ITEM)
            .Num(31, 4, nLines)
            .AppendTo(s);
        for (int i = 0; i < nLines; ++i) {
            CFixedLine line(86);
            for (int k = 0; k < 6 && 6 * i + k < SHEET_POINTS_PER_ITEM; ++k) {
                // A step lies between -150 and 150. The absolute value folds a negative position
                // back, so 40 - 100 becomes 60, and the modulo wraps at the far edge, so 74,950 +
                // 100 becomes 50. Such a wrap makes one segment that crosses the sheet.
                nNorth = std::abs(nNorth + rnd.Next(301) - 150) % SHEET_NORTH;
                nEast = std::abs(nEast + rnd.Next(301) - 150) % SHEET_EAST;
                line.Num(14 * k, 7, nNorth).Num(14 * k + 7, 7, nEast);
            }
            line.AppendTo(s);
        }
    }
    return s;
}

// 64 cells of boundary lines of every drawn category, and names.
std::string GenerateBoundarySheet() {
    std::string s;
    CRandom rnd;
    CFixedLine(74).Put(0, "M").Put(2, "533900").AppendTo(s);
    // Category 6 is the one in this list that CMappingWalk::OnLine skips, so the sheet also holds
    // records that must be passed over without being drawn.
    const int categories[] = {1, 2, 3, 4, 5, 9, 6};
    for (int nCell = 0; nCell < 64; ++nCell) {
        // The cell number is split into two digits on an 8 by 8 grid: cell 13 gives 1 and 5.
        CFixedLine(74).Put(0, "M").Num(2, 4, 5339).Num(6, 1, nCell / 8).Num(7, 1, nCell % 8).AppendTo(s);
        for (int nRec = 0; nRec < 3; ++nRec) {
            const int n = 30 + rnd.Next(60);
            CFixedLine(74).Put(0, "L").Num(4, 2, categories[(nCell + nRec) % 7]).Num(49, 6, n).AppendTo(s);
            int x = rnd.Next(10000), y = rnd.Next(10000);
            // Seven points of ten columns each go on a line, 70 of its 72 characters. A record of
            // 30 points takes five lines, the last with two points. n runs from 30 to 89.
            for (int i = 0; i < n; i += 7) {
                CFixedLine line(74);
                for (int k = 0; k < 7 && i + k < n; ++k) {
                    x = std::abs(x + rnd.Next(401) - 200) % 10000;
                    y = std::abs(y + rnd.Next(401) - 200) % 10000;
                    line.Num(10 * k, 5, x).Num(10 * k + 5, 5, y);
                }
                line.AppendTo(s);
            }
        }
        CFixedLine(74).Put(0, "A").Num(14, 5, 5000).Num(19, 5, 5000).Put(32, "NAME    ").AppendTo(s);
        CFixedLine(74).AppendTo(s);
    }
    return s;
}

// Feeds the text to Serialize straight from memory, so a generated sheet needs no temporary file.
std::unique_ptr<CTeskDoc> LoadBytes(const std::string& bytes) {
    auto pDoc = std::make_unique<CTeskDoc>();
    CMemorySource src(bytes.data(), bytes.size());
    CQuietReporter reporter;
    pDoc->Serialize(src, reporter);
    return pDoc;
}

// Generated and loaded on the first call, which the benchmark lambdas make while passing
// arguments, before any timed loop starts. A run that filters these cases out never builds the
// sheet.
const CTeskDoc& Sheet10000Doc() {
    static std::unique_ptr<CTeskDoc> s_pDoc = LoadBytes(GenerateSheet10000());
    return *s_pDoc;
}

// The sample is used only if it opens and is recognised as a boundary sheet. Otherwise the message
// on stderr is the one sign that the figures belong to generated data, since the case name stays
// the same.
const CTeskDoc& BoundaryDoc() {
    static std::unique_ptr<CTeskDoc> s_pDoc = [] {
        auto pDoc = std::make_unique<CTeskDoc>();
        CQuietReporter reporter;
        if (pDoc->OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/tokyo-bay-5339.mby", reporter) &&
            pDoc->m_nFileType == FT_BOUNDARY)
            return pDoc;
        std::fprintf(stderr, "vector_bench: samples/tokyo-bay-5339.mby not found, using a generated sheet\n");
        return LoadBytes(GenerateBoundarySheet());
    }();
    return *s_pDoc;
}

// ---------------------------------------------------------------------------
// Paints, framed by the view's own fit (BenchClient.h)

using FRender = void (*)(CSurface&, const CDrawContext&);

// The surface is constructed and the frame prepared inside the loop because both are part of a
// whole paint. The client, with its buffer and fitted view, is set up once outside.
void PaintOurs(benchmark::State& state, const CTeskDoc& doc, FRender fRender) {
    SClient client(doc, 1000, 800);
    const ViewSettings vs;
    for (auto _ : state) {
        CRasterSurface dc(client.bits.data(), client.nW, client.nH, client.nW * 4);
        PrepareFrame(dc, client, vs);
        fRender(dc, CDrawContext{doc, vs, client.ext, client.vp});
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------------------
// References

struct SSegment {
    int x0, y0, x1, y1;
    std::uint32_t px;
};

// Maps the points of every record the default layers draw, folding them into
// a checksum and, when asked, collecting the device segments (device
// coordinates, the map area's origin added).
class CMappingWalk : public CBoundaryVisitor, public CSheetVisitor {
public:
    // Keeps the left edge and the top edge of the extent, since device y grows downwards while
    // sheet y grows upwards. With a null pSegments the walk only adds up the checksum, which is
    // how the timed loops use it.
    CMappingWalk(const SClient& client, std::vector<SSegment>* pSegments)
        : m_nX0(client.ext.x0), m_nY1(client.ext.y1), m_dScale(client.vp.dScale), m_nOrgX(client.vp.nOrgX),
          m_nOrgY(client.vp.nOrgY), m_pSegments(pSegments) {}

    // The categories let through here have to match those DrawBoundarySheet draws with default
    // settings; a difference shows up as a failure in CheckWalk.
    void OnLine(const CBoundaryLine& line) {
        const int c = line.GetCategory();
        if ((c < 1 || c > 5) && c != 9) return;
        Polyline(line, 0xFF000000u | static_cast<std::uint32_t>(c) * 0x203040u);
    }
    void OnLineFeature(const CSheetLineFeature& feature) {
        const int nCode = feature.GetCode();
        for (int k : LINE_CODES)
            if (k == nCode)
                return Polyline(feature, 0xFF000000u | static_cast<std::uint32_t>(nCode) * 0x10305u);
    }

    // Gives the timed loops a result that depends on every mapped point, so the compiler cannot
    // drop the decoding or the mapping.
    std::uint64_t m_nSum = 0;

private:
    template <class TRecord> void Polyline(const TRecord& rec, std::uint32_t px) {
        // 672 points is a multiple of both 6 and 7, the points per line that the two generators
        // write. A full batch therefore ends on a line boundary either way, after 112 or 96 lines.
        POINT pts[6 * 7 * 16];
        constexpr int BATCH = static_cast<int>(sizeof pts / sizeof pts[0]);
        int nFirst = 0;
        POINT ptPrev{0, 0};
        // A record may need several batches; nFirst moves on by the number decoded, and a return
        // of 0 ends the record.
        while (const int nGot = rec.DecodePoints(nFirst, pts, BATCH)) {
            for (int j = 0; j < nGot; ++j) {
                // The subtraction is done in long long, so coordinates far from the extent cannot
                // overflow an int before scaling.
                const POINT pt{
                    VectorSheet::ToDevice(static_cast<long long>(pts[j].x) - m_nX0, m_dScale) + m_nOrgX,
                    VectorSheet::ToDevice(static_cast<long long>(m_nY1) - pts[j].y, m_dScale) + m_nOrgY};
                m_nSum += static_cast<std::uint32_t>(pt.x) * 31u + static_cast<std::uint32_t>(pt.y);
                // Only the record's very first point starts no segment. Testing nFirst + j rather
                // than j joins point 672, the first of the second batch, to point 671, for which
                // ptPrev is kept across batches. A record of 100 points gives 99 segments.
                if (m_pSegments && nFirst + j > 0)
                    m_pSegments->push_back({ptPrev.x, ptPrev.y, pt.x, pt.y, px});
                ptPrev = pt;
            }
            nFirst += nGot;
        }
    }

    int m_nX0, m_nY1;
    double m_dScale;
    int m_nOrgX, m_nOrgY;
    std::vector<SSegment>* m_pSegments;
};

void Walk(const CTeskDoc& doc, CMappingWalk& walk) {
    if (doc.m_nFileType == FT_BOUNDARY)
        WalkBoundarySheet(doc.m_pData, doc.m_nFileSize, walk);
    else
        WalkSheet10000(doc.m_pData, doc.m_nFileSize, walk);
}

// The map area cleared with the background pixel, a value known only at run
// time as in a paint (a constant white would let the compiler turn the fill
// into a memset), then the recorded segments.
void PlainBresenham(const SClient& client, std::uint32_t* pBits,
                    const std::vector<CFigureRecorder::SFigure>& figures, std::uint32_t pxBack) {
    const MapViewport& vp = client.vp;
    // Half-open: the right and bottom edges lie just outside the map area, as the row loop below
    // expects. Pixels outside the area are left as they were.
    const SClip rc{vp.nOrgX, vp.nOrgY, vp.nOrgX + vp.nWidth, vp.nOrgY + vp.nHeight};
    for (int y = rc.nTop; y < rc.nBottom; ++y)
        std::fill_n(pBits + static_cast<size_t>(y) * client.nW + rc.nLeft, vp.nWidth, pxBack);
    DrawFigures(pBits, static_cast<size_t>(client.nW), rc, {vp.nOrgX, vp.nOrgY}, figures);
}

std::uint32_t BackgroundPixel() {
    // The volatile read happens on every call and hides the colour from the optimiser.
    static volatile COLORREF s_crBack = ViewSettings().m_crBack;
    return CRasterSurface::ToPixel(s_crBack);
}

[[noreturn]] void Fail(const std::string& strCase, const std::string& strWhy) {
    std::fprintf(stderr, "vector_bench: CHECK FAILED for %s: %s\n", strCase.c_str(), strWhy.c_str());
    std::fflush(stderr);
    std::exit(2);
}

// True on the first call for a name and false afterwards. The library may call a benchmark
// function several times while it settles the iteration count, and this keeps the costly checks to
// one run per case.
bool FirstTime(const std::string& strCase) {
    static std::set<std::string> s_checked;
    return s_checked.insert(strCase).second;
}

// The figures our paint draws, in the map area's coordinates.
std::vector<CFigureRecorder::SFigure> Recorded(const std::string& strCase, const CTeskDoc& doc,
                                               const SClient& client, FRender fRender) {
    // The paint runs against a recording surface instead of pixels. Anything DrawFigures could not
    // reproduce sets m_bOther and ends the run, so the reference never draws less than the paint
    // does.
    CFigureRecorder rec;
    const ViewSettings vs;
    fRender(rec, CDrawContext{doc, vs, client.ext, client.vp});
    if (rec.m_bOther) Fail(strCase, "the paint drew a figure or pen the plain loop does not draw");
    return rec.m_figures;
}

std::vector<SSegment> Segments(const CTeskDoc& doc, const SClient& client) {
    std::vector<SSegment> segments;
    CMappingWalk walk(client, &segments);
    Walk(doc, walk);
    return segments;
}

// The walk maps exactly the segments our paint draws, in the same order.
void CheckWalk(const std::string& strCase, const CTeskDoc& doc, const SClient& client, FRender fRender) {
    const std::vector<CFigureRecorder::SFigure> figures = Recorded(strCase, doc, client, fRender);
    const std::vector<SSegment> segments = Segments(doc, client);
    // Comparing the counts first also keeps the loop below within both vectors.
    if (figures.size() != segments.size())
        Fail(strCase, "the walk maps " + std::to_string(segments.size()) + " segments, the paint draws " +
                          std::to_string(figures.size()));
    for (size_t i = 0; i < figures.size(); ++i) {
        const SSegment& g = segments[i];
        const CFigureRecorder::SFigure& f = figures[i];
        // The recorder holds map-area coordinates while the walk has already added the origin, so
        // the offset is applied here before comparing.
        const int dx = client.vp.nOrgX, dy = client.vp.nOrgY;
        if (f.nPoints != 2 || f.pt[0].x + dx != g.x0 || f.pt[0].y + dy != g.y0 || f.pt[1].x + dx != g.x1 ||
            f.pt[1].y + dy != g.y1)
            Fail(strCase, "segment " + std::to_string(i) + " differs between the walk and the paint");
    }
}

void CheckBresenham(const std::string& strCase, const CTeskDoc& doc, const SClient& client, FRender fRender,
                    const std::vector<CFigureRecorder::SFigure>& figures) {
    SClient ours(doc, client.nW, client.nH);
    {
        CRasterSurface dc(ours.bits.data(), ours.nW, ours.nH, ours.nW * 4);
        const ViewSettings vs;
        PrepareFrame(dc, ours, vs);
        fRender(dc, CDrawContext{doc, vs, ours.ext, ours.vp});
    }
    // The comparison covers the whole buffer, but PlainBresenham writes only the map area. This
    // fill must therefore equal what the paint leaves in the pixels outside it.
    std::vector<std::uint32_t> floor(ours.bits.size(), 0xFFE0E0E0u);
    PlainBresenham(client, floor.data(), figures, BackgroundPixel());
    size_t nDiff = 0;
    for (size_t i = 0; i < floor.size(); ++i)
        nDiff += floor[i] != ours.bits[i];
    if (nDiff) Fail(strCase, std::to_string(nDiff) + " pixels differ between the plain loop and the paint");
}

void RefWalk(benchmark::State& state, const std::string& strCase, const CTeskDoc& doc, FRender fRender) {
    SClient client(doc, 1000, 800);
    if (FirstTime(strCase)) CheckWalk(strCase, doc, client, fRender);
    for (auto _ : state) {
        CMappingWalk walk(client, nullptr);
        Walk(doc, walk);
        benchmark::DoNotOptimize(walk.m_nSum);
    }
}

void RefBresenham(benchmark::State& state, const std::string& strCase, const CTeskDoc& doc, FRender fRender) {
    SClient client(doc, 1000, 800);
    // Recorded on every call, not just the first, because the timed loop draws these figures. It
    // stays outside the timing.
    const std::vector<CFigureRecorder::SFigure> figures = Recorded(strCase, doc, client, fRender);
    if (FirstTime(strCase)) CheckBresenham(strCase, doc, client, fRender, figures);
    for (auto _ : state) {
        PlainBresenham(client, client.bits.data(), figures, BackgroundPixel());
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
    state.counters["segments"] = static_cast<double>(figures.size());
}

void RefWalkPlusBresenham(benchmark::State& state, const std::string& strCase, const CTeskDoc& doc,
                          FRender fRender) {
    SClient client(doc, 1000, 800);
    const std::vector<CFigureRecorder::SFigure> figures = Recorded(strCase, doc, client, fRender);
    // One name covers both checks. It differs from the names the two separate references use, so
    // this case is verified even when it is run alone.
    if (FirstTime(strCase)) {
        CheckWalk(strCase, doc, client, fRender);
        CheckBresenham(strCase, doc, client, fRender, figures);
    }
    for (auto _ : state) {
        CMappingWalk walk(client, nullptr);
        Walk(doc, walk);
        benchmark::DoNotOptimize(walk.m_nSum);
        PlainBresenham(client, client.bits.data(), figures, BackgroundPixel());
        benchmark::DoNotOptimize(client.bits.data());
        benchmark::ClobberMemory();
    }
}

// ---------------------------------------------------------------------------

void Register(const std::string& strName, const std::function<void(benchmark::State&)>& fn) {
    // The lambda holds its own copy of fn, which outlives the caller's temporary. UseRealTime
    // reports and paces by wall clock instead of the main thread's processor time.
    benchmark::RegisterBenchmark(strName.c_str(), [fn](benchmark::State& state) { fn(state); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

int RegisterAll() {
    struct SCase {
        const char* pszName;
        // A function rather than a document, so registering a case loads nothing.
        const CTeskDoc& (*fDoc)();
        FRender fRender;
    };
    for (const SCase& c : {SCase{"sheet10000_1M_1000x800", Sheet10000Doc, DrawSheet10000},
                           SCase{"boundary_sample_1000x800", BoundaryDoc, DrawBoundarySheet}}) {
        // Copied out of c because the lambdas run long after the list being looped over is gone.
        const std::string strCase = c.pszName;
        const auto fDoc = c.fDoc;
        const FRender fRender = c.fRender;
        Register(strCase + "/ours",
                 [fDoc, fRender](benchmark::State& st) { PaintOurs(st, fDoc(), fRender); });
        Register(strCase + "/ref-walk", [strCase, fDoc, fRender](benchmark::State& st) {
            RefWalk(st, strCase + "/ref-walk", fDoc(), fRender);
        });
        Register(strCase + "/ref-bresenham", [strCase, fDoc, fRender](benchmark::State& st) {
            RefBresenham(st, strCase + "/ref-bresenham", fDoc(), fRender);
        });
        Register(strCase + "/ref-walk-plus-bresenham", [strCase, fDoc, fRender](benchmark::State& st) {
            RefWalkPlusBresenham(st, strCase + "/ref-walk-plus-bresenham", fDoc(), fRender);
        });
    }
    return 0;
}

// The initialiser runs before main, so the cases are registered by the time BENCHMARK_MAIN looks
// for them. RegisterAll returns an int just to make this possible.
const int s_nRegistered = RegisterAll();

} // namespace

BENCHMARK_MAIN();
