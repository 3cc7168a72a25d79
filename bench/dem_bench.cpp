// The national DEM reader.
//
// tuplescan_dem10b: the tuple list of a DEM10B mesh (1125 x 750 cells of
// real terrain) read by our scanner, against its floor: memchr finding the
// same line ends and commas over the same bytes, nothing parsed or stored.
//
// zip100_dem5a: opening a ZIP of 100 DEM5A meshes (inflate, parse, merge into
// one grid) on every core, against the same on one thread. zip100_machine:
// fixed arithmetic in 100 pieces the same two ways, the best ratio the
// machine allows in this run (it is shared).
//
// The inputs come from tools/make_dem_samples.py --bench (written once into
// BUILD/bench/dem-inputs, which takes a minute or so). Before anything is
// timed: the scanner reads as many tuples as the floor finds lines, every
// height equals strtod's, and both ZIP openings give the grid that reading
// every mesh whole and then merging gives.
#include "DemFile.h"

#include <benchmark/benchmark.h>

#include <atomic>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string& InputDir() {
    static const std::string s_str = std::string(TESK_BINARY_DIR) + "/bench/dem-inputs";
    return s_str;
}
const char* const kDem10b = "FG-GML-6342-34-DEM10B-20161001.xml";
const char* const kZip = "dem5a-100.zip";

std::string ReadAll(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Fail(const std::string& str) {
    std::fprintf(stderr, "dem_bench: CHECK FAILED: %s\n", str.c_str());
    std::exit(1);
}

struct SInputs {
    std::string strXml, strZip;
    size_t nListFrom = 0, nListTo = 0; // the tuple list's text
    long long nCells = 0;
};

SInputs& Inputs() {
    static SInputs s;
    return s;
}

void LoadInputs() {
    SInputs& in = Inputs();
    in.strXml = ReadAll(InputDir() + "/" + kDem10b);
    in.strZip = ReadAll(InputDir() + "/" + kZip);
    if (in.strXml.empty() || in.strZip.empty()) {
        std::fprintf(stderr, "dem_bench: writing the inputs into %s (once)\n", InputDir().c_str());
        const std::string strCmd = "python3 '" + std::string(TESK_SOURCE_DIR) +
                                   "/tools/make_dem_samples.py' --bench '" + InputDir() +
                                   "' --meshes 100 >&2";
        if (std::system(strCmd.c_str()) != 0) Fail("cannot write the inputs");
        in.strXml = ReadAll(InputDir() + "/" + kDem10b);
        in.strZip = ReadAll(InputDir() + "/" + kZip);
    }
    const size_t nOpen = in.strXml.find("<gml:tupleList>");
    const size_t nClose = in.strXml.find("</gml:tupleList>");
    if (nOpen == std::string::npos || nClose == std::string::npos)
        Fail("no tuple list in " + std::string(kDem10b));
    in.nListFrom = nOpen + std::strlen("<gml:tupleList>");
    in.nListTo = nClose;
    in.nCells = 1125LL * 750LL;
}

// The floor: every line end and every comma, found with memchr.
long long MemchrFloor(const char* p, const char* pEnd) {
    long long nFound = 0;
    while (p < pEnd) {
        const char* pComma = static_cast<const char*>(std::memchr(p, ',', static_cast<size_t>(pEnd - p)));
        if (!pComma) break;
        const char* pLine =
            static_cast<const char*>(std::memchr(pComma, '\n', static_cast<size_t>(pEnd - pComma)));
        nFound += 2;
        if (!pLine) break;
        p = pLine + 1;
    }
    return nFound;
}

SDemResult OpenZip(int nThreads, ElevationGrid& grid) {
    SDemLimits limits;
    limits.nThreads = nThreads;
    std::vector<std::string> warnings;
    const std::string& strZip = Inputs().strZip;
    GeoBounds bounds;
    SDemInfo info;
    return OpenDemZip(strZip.data(), strZip.size(), limits, grid, bounds, info, warnings);
}

// The same through its two steps, every mesh held whole before the merge.
SDemResult OpenZipInTwoSteps(ElevationGrid& grid) {
    SDemLimits limits;
    std::vector<SDemMesh> meshes;
    std::vector<std::string> warnings;
    const std::string& strZip = Inputs().strZip;
    SDemResult r = ReadDemZip(strZip.data(), strZip.size(), limits, meshes, warnings);
    if (!r.bOk) return r;
    GeoBounds bounds;
    SDemInfo info;
    return MergeDemMeshes(meshes, limits, grid, bounds, info, warnings);
}

bool SameGrid(const ElevationGrid& a, const ElevationGrid& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) {
            const double u = a.At(x, y), v = b.At(x, y);
            if (!(u == v || (std::isnan(u) && std::isnan(v)))) return false;
        }
    return true;
}

void Check() {
    const SInputs& in = Inputs();
    const char* p = in.strXml.data() + in.nListFrom;
    const char* pEnd = in.strXml.data() + in.nListTo;
    std::vector<double> heights(static_cast<size_t>(in.nCells));
    const STupleScan scan = ScanTupleList(p, pEnd, 0, heights.data(), in.nCells);
    if (!scan.strError.empty()) Fail(scan.strError);
    const long long nFloor = MemchrFloor(p, pEnd);
    if (2 * scan.nTuples != nFloor)
        Fail("the scanner read " + std::to_string(scan.nTuples) + " tuples, the floor found " +
             std::to_string(nFloor / 2) + " lines");
    // Every height as strtod reads it (no data as NaN).
    long long k = 0;
    for (const char* q = p; q < pEnd && k < scan.nTuples;) {
        const char* pComma = static_cast<const char*>(std::memchr(q, ',', static_cast<size_t>(pEnd - q)));
        if (!pComma) break;
        const double d = std::strtod(pComma + 1, nullptr);
        const double v = heights[static_cast<size_t>(k)];
        if (!(d == v || (d == -9999.0 && std::isnan(v)))) Fail("tuple " + std::to_string(k + 1) + " differs");
        ++k;
        const char* pLine =
            static_cast<const char*>(std::memchr(pComma, '\n', static_cast<size_t>(pEnd - pComma)));
        q = pLine ? pLine + 1 : pEnd;
    }
    std::fprintf(stderr, "dem_bench: %lld tuples in %zu bytes of tuple list\n", scan.nTuples,
                 static_cast<size_t>(pEnd - p));

    ElevationGrid all, one, steps;
    const SDemResult rAll = OpenZip(0, all), rOne = OpenZip(1, one), rSteps = OpenZipInTwoSteps(steps);
    if (!rAll.bOk || !rOne.bOk || !rSteps.bOk)
        Fail("the ZIP does not open: " + rAll.strError + rOne.strError + rSteps.strError);
    if (!SameGrid(all, one)) Fail("the openings on every core and on one thread differ");
    if (!SameGrid(all, steps)) Fail("the opening differs from its two steps");
    std::fprintf(stderr, "dem_bench: the ZIP gives %d x %d cells on %u cores\n", all.Width(), all.Height(),
                 std::thread::hardware_concurrency());
}

void BM_TupleScan(benchmark::State& state) {
    const SInputs& in = Inputs();
    std::vector<double> heights(static_cast<size_t>(in.nCells));
    for (auto _ : state) {
        const STupleScan scan = ScanTupleList(in.strXml.data() + in.nListFrom, in.strXml.data() + in.nListTo,
                                              0, heights.data(), in.nCells);
        benchmark::DoNotOptimize(scan.nTuples);
        benchmark::DoNotOptimize(heights.data());
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(in.nListTo - in.nListFrom));
}

void BM_TupleScanFloor(benchmark::State& state) {
    const SInputs& in = Inputs();
    for (auto _ : state) {
        const long long n = MemchrFloor(in.strXml.data() + in.nListFrom, in.strXml.data() + in.nListTo);
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed(static_cast<long long>(state.iterations()) *
                            static_cast<long long>(in.nListTo - in.nListFrom));
}

void BM_Zip(benchmark::State& state, int nThreads) {
    for (auto _ : state) {
        ElevationGrid grid;
        const SDemResult r = OpenZip(nThreads, grid);
        benchmark::DoNotOptimize(r.bOk);
    }
}

// What the machine gives in parallel right now: fixed arithmetic in 100
// pieces, as many as the ZIP's meshes, on every core against one thread.
void BM_Machine(benchmark::State& state, int nThreads) {
    // As the ZIP cases count: 0 is every core, 1 is one thread.
    const int nWorkers = nThreads == 1 ? 1 : static_cast<int>(std::thread::hardware_concurrency());
    for (auto _ : state) {
        std::atomic<int> nNext{0};
        std::atomic<unsigned long long> nSum{0};
        auto work = [&] {
            for (int k; (k = nNext.fetch_add(1)) < 100;) {
                unsigned long long x = static_cast<unsigned long long>(k) + 1;
                for (int i = 0; i < 400000; ++i)
                    x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                nSum += x;
            }
        };
        std::vector<std::thread> threads;
        for (int t = 1; t < nWorkers; ++t)
            threads.emplace_back(work);
        work();
        for (std::thread& t : threads)
            t.join();
        benchmark::DoNotOptimize(nSum.load());
    }
}

} // namespace

int main(int argc, char** argv) {
    LoadInputs();
    Check();
    benchmark::RegisterBenchmark("tuplescan_dem10b/ours", BM_TupleScan)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("tuplescan_dem10b/ref-memchr-floor", BM_TupleScanFloor)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("zip100_dem5a/ours", BM_Zip, 0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("zip100_dem5a/ref-one-thread", BM_Zip, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("zip100_machine/ours", BM_Machine, 0)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("zip100_machine/ref-one-thread", BM_Machine, 1)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
