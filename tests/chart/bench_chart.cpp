// A full redraw of a 1920 x 1080 chart window at the harbour band of the
// fixture charts and on the real NOAA cell from its own band to 1:500,000,
// and one tick of the dynamic layer.
#include <benchmark/benchmark.h>

#include <map>

#include "BenchChart.h"
#include "chart/ChartLayers.h"
#include "tests/support/BenchShots.h"

namespace {

struct Bench : benchchart::BenchChart {
    Bench() : BenchChart("chartbench") {
        Open();
        gChartLevel = 6;
        gSettings.mapCoverage = 1;
        gSettings.lightsOnDayMap = 1;
        gLeadingSectorsMode = 2;
        std::snprintf(gChrListDir, sizeof gChrListDir, "%s", (benchchart::kCharts / "testhavn").c_str());
        chart->SetMapScale(15000);
    }
};

// Made by the first benchmark that runs; gone before main returns, with its
// record files and the chart window's buffers.
Bench* gBench = nullptr;
Bench& TheBench() {
    if (!gBench) gBench = new Bench;
    return *gBench;
}

void BM_FullRedrawHarbour(benchmark::State& state) {
    Bench& b = TheBench();
    const TRect rc = b.chart->GetClientRect();
    TMemoryDC target(TBitmap(rc.Width(), rc.Height()));
    for (auto _ : state) {
        gRedrawCountdown = 1;
        b.chart->ProcessLights(*gChartDC, gPaintRect, 4);
        b.chart->PaintFull(target, true);
    }
    state.counters["width"] = rc.Width();
    state.counters["height"] = rc.Height();
    state.counters["lights"] = gLightCount;
}
BENCHMARK(BM_FullRedrawHarbour)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The real cell in the same window, off Annapolis and the Eastern Bay, at a
// band and display scale, names and light descriptions on; the fixture
// charts come back at the end.
struct OnTheRealCell {
    Bench& b = TheBench();
    OnTheRealCell(int band, double lon, double lat, double scale) {
        static TCm93Db real(&b.dict, std::filesystem::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M", 256L << 20);
        gGeoDb = &real;
        gSettings.mapCoverage = 0;
        gSettings.showTexts = 1;
        gChartLevel = BandToChartLevel(band);
        b.chart->SetMapCentre(lon, lat, 1);
        SwitchChartBand(*b.chart, band, 1);
        b.chart->SetMapScale(scale);
    }
    ~OnTheRealCell() {
        gGeoDb = &b.db;
        gSettings.mapCoverage = 1;
        gChartLevel = 6;
        b.chart->SetMapCentre(3.52, 55.975, 1);
        SwitchChartBand(*b.chart, 5, 1);
    }
};

// Band and display scale as the arguments.
void BM_FullRedrawRealCell(benchmark::State& state) {
    const int band = int(state.range(0));
    OnTheRealCell on(band, -76.40, 38.85, double(state.range(1)));
    const TRect rc = on.b.chart->GetClientRect();
    TMemoryDC target(TBitmap(rc.Width(), rc.Height()));
    // Once before timing: the cell is read on the first redraw.
    gRedrawCountdown = 1;
    on.b.chart->PaintFull(target, true);
    for (auto _ : state) {
        gRedrawCountdown = 1;
        on.b.chart->PaintFull(target, true);
    }
    state.counters["width"] = rc.Width();
    state.counters["height"] = rc.Height();
    SaveBenchShot("window-band" + std::to_string(band) + "-" + std::to_string(state.range(1)), target.Image());
}
BENCHMARK(BM_FullRedrawRealCell)
    ->ArgNames({"band", "scale"})
    ->Args({4, 30000})
    ->Args({3, 100000})
    ->Args({3, 200000})
    ->Args({2, 300000})
    ->Args({3, 500000})
    ->Args({2, 500000})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same while the view moves: the chart follows the own ship or is
// dragged, and no redraw shows the view of one before it.
void BM_FullRedrawRealCellMoving(benchmark::State& state) {
    // The walk goes on from where the run before left it: the benchmark
    // runs the function several times, and no view may come back.
    struct Walk {
        double lon = -76.40, lat = 38.85;
        int n = 0;
    };
    static std::map<std::pair<int64_t, int64_t>, Walk> walks;
    Walk& w = walks[{state.range(0), state.range(1)}];
    OnTheRealCell on(int(state.range(0)), w.lon, w.lat, double(state.range(1)));
    const TRect rc = on.b.chart->GetClientRect();
    TMemoryDC target(TBitmap(rc.Width(), rc.Height()));
    gRedrawCountdown = 1;
    on.b.chart->PaintFull(target, true);
    // About two pixels a redraw, east and back west in turn, each leg two
    // pixels north of the one before.
    const double step = 2.0 * 0.26e-3 * double(state.range(1)) / 86700.0;
    for (auto _ : state) {
        const int leg = w.n++ / 200;
        if (w.n % 200 == 0) w.lat += step * 0.78;
        w.lon += leg % 2 ? -step : step;
        on.b.chart->SetMapCentre(w.lon, w.lat, 1);
        gRedrawCountdown = 1;
        on.b.chart->PaintFull(target, true);
    }
}
BENCHMARK(BM_FullRedrawRealCellMoving)
    ->ArgNames({"band", "scale"})
    ->Args({3, 100000})
    ->Args({3, 200000})
    ->Args({3, 500000})
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

void BM_DynamicLayerTick(benchmark::State& state) {
    Bench& b = TheBench();
    const TRect rc = b.chart->GetClientRect();
    TMemoryDC target(TBitmap(rc.Width(), rc.Height()));
    gChartInitialised = 0;
    b.chart->PaintFull(target, true);
    gChartInitialised = 1;
    gMainWindowVisible = 1;  // the layer is drawn only for a window that shows
    for (auto _ : state) b.chart->UpdateDynamicLayer(*gChartDC, TPoint{}, 1);
}
BENCHMARK(BM_DynamicLayerTick)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gBench;
    return 0;
}
