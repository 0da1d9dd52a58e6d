// The stored-object layer of a 1920 x 1080 chart at the harbour band, from
// record files of 10,000 objects over the fixture harbour: 6,000 symbols,
// 2,000 lines and areas of 10 points, 500 zones and fields, 1,000 routes of
// 10 points and 500 tracks of 100 points. Against the 40 ms budget of a full
// redraw: the whole layer redrawn from unchanged files and after a write to
// the point file (a track's point, as a recording writes them), the batch reads of the points alone (from the file, and from
// what the record library kept of the pass before), and the layer with the
// tracks and symbols outside the shown extent.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "BenchChart.h"
#include "../platform/framework/TestApp.h"
#include "chart/ChartState.h"
#include "chart/EditTools.h"
#include "chart/MapWindow.h"
#include "chart/StoredObjects.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Present.h"
#include "platform/isam/Isam.h"
#include "platform/win/MsgBox.h"
#include "shared/Globals.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DbaseWin.h"

namespace fs = std::filesystem;

namespace {
constexpr double kBudgetMs = 40.0;

void UseRecordFiles(const fs::path& dir) {
    const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
    for (int i = 0; i < kDbFileCount; ++i)
        std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir / names[i]).c_str());
}

struct Bench {
    Bench() : base("objectbench") {
        dir = base.dir;
        fs::create_directories(dir / "in");
        fs::create_directories(dir / "out");
        UseRecordFiles(dir / "in");
        base.Open();
        chart = base.chart;
        gChartLevel = 6;
        chart->SetMapScale(15000);
        gClientRect = chart->GetClientRect();
        // The extent of the chart as the first paint takes it.
        const TRect rc = chart->GetClientRect();
        TMemoryDC target(TBitmap(rc.Width(), rc.Height()));
        gChartInitialised = 0;
        gRedrawCountdown = 1;
        chart->PaintFull(target, true);
        Fill(false);
        // The second store: the same objects, with the tracks and symbols
        // far to the east of the chart.
        delete chart->Database;
        INTISAM(18, 15, 8);
        UseRecordFiles(dir / "out");
        chart->Database = new DbaseWin(&chart->DepthLimit);
        chart->Database->SetupWindow();
        Fill(true);
        UseStore(false);
    }
    void UseStore(bool out) {
        delete chart->Database;
        INTISAM(18, 15, 8);
        UseRecordFiles(dir / (out ? "out" : "in"));
        chart->Database = new DbaseWin(&chart->DepthLimit);
        chart->Database->SetupWindow();
    }
    void Stored(const TPoint& client, int32_t& lat, int32_t& lon, bool far) const {
        const int cx = (gClientRect.left + gClientRect.right + 1) >> 1;
        const int cy = (gClientRect.top + gClientRect.bottom + 1) >> 1;
        TPoint m(client.x - cx, cy - client.y);
        gMainMapView.Win2Map(&m, &m, 1);
        GeoPoint g{};
        gMainMapView.pMap->Map2Geo(m, g);
        lat = StoredOfEngine(g.lat);
        lon = StoredOfEngine(g.lon) + (far ? 20 * 600000 : 0);
    }
    void Add(int kind, int colour, int points, bool far, std::mt19937& rng) {
        std::uniform_int_distribution<int> xs(20, 1900), ys(20, 1060), step(-25, 25);
        IdRecord r{};
        r.kind = int16_t(kind);
        r.id = ++nextId;
        r.color = int16_t(colour);
        r.time = 1700000000;
        r.length = 10;
        TPoint p(xs(rng), ys(rng));
        Stored(p, r.latitude, r.longitude, far);
        if (kind >= 6) {
            TPoint q(std::clamp(p.x + 40 + step(rng), 0, 1919), std::clamp(p.y + 30 + step(rng), 0, 1079));
            Stored(q, r.secondLatitude, r.secondLongitude, false);
        }
        r.count = uint16_t(kind == 5 ? rng() % 17 : points);
        if (kind == 5 && r.id % 4 == 0) SetRecordName(r.name, "Mark " + std::to_string(r.id));
        while (ADDREC(kIdFile, &r) == kIsamDuplicateKey) ++r.longitude;
        for (int i = 0; i < points; ++i) {
            PointRecord pt{};
            pt.objectId = r.id;
            pt.pointNumber = int16_t(kind == 1 ? i : i + 1);
            Stored(p, pt.latitude, pt.longitude, far);
            pt.marker = kind == 3 && colour == 4 && i == 0 ? kAreaMarker : 0;
            ADDREC(kPointFile, &pt);
            p = TPoint(std::clamp(p.x + step(rng), 0, 1919), std::clamp(p.y + step(rng), 0, 1079));
        }
    }
    void Fill(bool far) {
        std::mt19937 rng(18);
        nextId = 1000;
        const int16_t files[] = {kIdFile, kPointFile};
        IsamBeginBatch(files, 2);
        for (int i = 0; i < 6000; ++i) Add(5, 1 + i % 6, 0, far, rng);
        for (int i = 0; i < 2000; ++i) Add(3, 1 + i % 6, 10, false, rng);
        for (int i = 0; i < 500; ++i) Add(6 + i % 2, 1 + i % 6, 0, false, rng);
        for (int i = 0; i < 1000; ++i) Add(2, 2, 10, false, rng);
        for (int i = 0; i < 500; ++i) Add(1, 1 + i % 6, 100, far, rng);
        IsamCommitBatch();
    }
    benchchart::BenchChart base;  // the window, its charts and its folder
    fs::path dir;
    TMapWindow* chart = nullptr;
    int32_t nextId = 1000;
};

Bench* gBench = nullptr;
Bench& TheBench() {
    if (!gBench) gBench = new Bench;
    return *gBench;
}

// Every kind shown: the filters pass everything, the routes are drawn for a
// pick.
void ShowEverything() {
    gShowTracks = gShowLines = gShowSymbols = 1;
    gSettings.trackTimeFilter = gSettings.lineTimeFilter = gSettings.symbolTimeFilter = 1;
    for (int k : {kFilterTracks, kFilterLines, kFilterSymbols}) gObjectFilter[k] = FilterTimes{0, 0x7fffffff, 0x7fffffff};
    gActiveRouteId = 0;
    gRouteState = 0;
    gRouteAddMode = 1;
    gSelectedTrackId = gSelectedLineId = 0;
    gMainWindowVisible = 1;
    gPlatformNT = 1;
}

// A write to the point file, as a track being recorded makes one: the last
// point of the last track written again. The next drawing reads that
// track's points from the file again.
void TouchPointFile() {
    PointKey k{TheBench().nextId, 0x7fff};
    TFRMKEY(kPointKey, &k);
    PointRecord p{};
    if (LTEREC(kPointKey, &k, &p) == kIsamOk) RWTREC(kPointFile, &p);
}

// The timed redraw, a function of its own so that a profile can take it
// alone (valgrind --tool=callgrind --toggle-collect='*TimedRedraw*'),
// without the redraw before, which reads the files.
[[gnu::noinline]] void TimedRedraw(TMapWindow& chart, TDC& dc) { chart.DrawUserLayers(dc); }

void Layer(benchmark::State& state, bool out, bool afterAWrite = false) {
    Bench& b = TheBench();
    b.UseStore(out);
    ShowEverything();
    const TRect rc = b.chart->GetClientRect();
    TMemoryDC work(TBitmap(1920, 1080));
    work.SelectObject(*gChartPalette);
    b.chart->DrawUserLayers(work);  // the redraw before: what a redraw of the same files finds
    const uint64_t fileReads = IsamBatchReadsFromFiles();
    for (auto _ : state) {
        if (afterAWrite) {
            state.PauseTiming();
            TouchPointFile();
            state.ResumeTiming();
        }
        TimedRedraw(*b.chart, work);
    }
    // QM_BENCH_LAYER_PNG=prefix keeps the drawn layer, to compare the
    // drawing before and after a change of the drawing code.
    if (const char* prefix = std::getenv("QM_BENCH_LAYER_PNG")) {
        TMemoryDC once(TBitmap(1920, 1080));
        once.SelectObject(*gChartPalette);
        b.chart->DrawUserLayers(once);
        once.Surface().EndPainting();
        once.Image().save(QString::fromStdString(std::string(prefix) + (out ? "-away.png" : "-layer.png")));
    }
    state.counters["budget_share"] = benchmark::Counter(0);
    state.counters["file reads/pass"] = double(IsamBatchReadsFromFiles() - fileReads) / double(state.iterations());
    state.counters["width"] = rc.Width();
    state.counters["height"] = rc.Height();
}

void BM_StoredObjectLayer(benchmark::State& state) { Layer(state, false); }
void BM_StoredObjectLayerAfterAPointWrite(benchmark::State& state) { Layer(state, false, true); }
void BM_StoredObjectLayerTracksAndSymbolsAway(benchmark::State& state) { Layer(state, true); }

// The batch reads alone: every object's points, 500 at a time, from the
// file (what the library keeps is dropped before each pass, outside the
// timing) or from what it kept of the pass before.
void BatchReads(benchmark::State& state, bool fromTheFile) {
    Bench& b = TheBench();
    b.UseStore(false);
    std::vector<int32_t> ids;
    IdRecord r{};
    for (int16_t st = FRSREC(kIdKindIdKey, &r); st == 0; st = NXTREC(kIdKindIdKey, &r))
        if (r.kind >= 1 && r.kind <= 3) ids.push_back(r.id);
    int64_t points = 0;
    const uint64_t fileReads = IsamBatchReadsFromFiles();
    for (auto _ : state) {
        if (fromTheFile) {
            state.PauseTiming();
            IsamDropKeptReads();
            state.ResumeTiming();
        }
        points = 0;
        for (int32_t id : ids) {
            IsamBatchRequest req{};
            PointKey k{id, 0};
            TFRMKEY(kPointKey, &k);
            std::memcpy(req.key, &k, sizeof k);
            req.keyLength = 4;
            for (int16_t st = BATSET(kPointKey, &req, gPointBatch, sizeof gPointBatch, kBatchStart); st == 0;
                 st = BATSET(kPointKey, &req, gPointBatch, sizeof gPointBatch, kBatchNext))
                points += req.returned;
            BATSET(kPointKey, nullptr, nullptr, 0, kBatchEnd);
        }
    }
    state.counters["objects"] = double(ids.size());
    state.counters["points"] = double(points);
    state.counters["file reads/pass"] = double(IsamBatchReadsFromFiles() - fileReads) / double(state.iterations());
}
void BM_BatchReadsFromTheFile(benchmark::State& state) { BatchReads(state, true); }
void BM_BatchReadsKept(benchmark::State& state) { BatchReads(state, false); }

// The medians as shares of the budget, computed from the run's own figures.
class BudgetReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> out = runs;
        for (Run& r : out)
            if (r.aggregate_name == "median") {
                const double ms = r.GetAdjustedRealTime() * (r.time_unit == benchmark::kMillisecond ? 1.0 : 1e-6);
                r.counters["budget_share"] = benchmark::Counter(ms / kBudgetMs);
            }
        ConsoleReporter::ReportRuns(out);
    }
};

BENCHMARK(BM_StoredObjectLayer)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoredObjectLayerAfterAPointWrite)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BatchReadsFromTheFile)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BatchReadsKept)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_StoredObjectLayerTracksAndSymbolsAway)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    BudgetReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    delete gBench;
    return 0;
}
namespace {
void BM_Op(benchmark::State& state) {
    Bench& b = TheBench();
    b.UseStore(false);
    ShowEverything();
    TMemoryDC work(TBitmap(1920, 1080));
    work.SelectObject(*gChartPalette);
    for (auto _ : state) b.chart->Database->ScanUserObjects(work, int32_t(state.range(0)));
}
BENCHMARK(BM_Op)->Arg(101)->Arg(2)->Arg(103)->Arg(106)->Arg(107)->Arg(105)->Unit(benchmark::kMillisecond);
}
