// Against the 40 ms budget of a full redraw: the tide stations of the free
// harmonics file drawn in a world view, and one paint of the 400 x 355
// overview chart at its band over the fixture charts and the NOAA cell.
#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include "BenchChart.h"
#include "chart/ExtraMapWindow.h"
#include "platform/tide/TideLib.h"

namespace {

const std::filesystem::path kFreeTides = "/usr/share/xtide";
const std::filesystem::path kNoaaCell = std::filesystem::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M";

struct Bench : benchchart::BenchChart {
    Bench() : BenchChart("overviewbench"), noaa(&dict, kNoaaCell, 64L << 20) { Open(); }
    TCm93Db noaa;
};

Bench* gBench = nullptr;
Bench& TheBench() {
    if (!gBench) gBench = new Bench;
    return *gBench;
}

void BM_TideStationsWorldView(benchmark::State& state) {
    Bench& b = TheBench();
    if (TD_LoadDataFiles(kFreeTides.c_str()) != 0 || TD_GetNumPorts() == 0) {
        state.SkipWithError("no free harmonics file (xtide-data)");
        return;
    }
    gTideState = 2;
    b.chart->SetMapCentre(0.0, 0.0, 1);
    b.chart->SetMapScale(150000000);
    const TRect rc = b.chart->GetClientRect();
    const int cx = (rc.left + rc.right + 1) >> 1, cy = (rc.top + rc.bottom + 1) >> 1;
    const TRect view(rc.left - cx, cy - rc.bottom, rc.right - cx, cy - rc.top);
    TMemoryDC dc(TBitmap(rc.Width(), rc.Height()));
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetViewportExt(TSize(1, -1));
    dc.SetViewportOrg(TPoint(cx, cy));
    dc.SetWindowExt(TSize(1, 1));
    for (auto _ : state) b.chart->DrawTideStations(dc, view);
    state.counters["stations"] = TD_GetNumPorts();
    state.counters["scale"] = b.chart->DisplayScale;
    gTideState = 0;
    TD_DoneTides();
}
BENCHMARK(BM_TideStationsWorldView)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// One paint of the overview opened over the main chart at (lon, lat) in the
// harbour band, on the chart database given.
void OverviewPaint(benchmark::State& state, TGeoDb& db, double lon, double lat) {
    Bench& b = TheBench();
    gGeoDb = &db;
    b.chart->Band = 5;
    b.chart->SetMapCentre(lon, lat, 1);
    b.chart->SetMapScale(15000);
    auto* overview = new TXMapWindow(b.chart, "");
    overview->Create();
    b.chart->ExtraChart = overview;
    Pump(10);
    int painted = 0;
    for (auto _ : state) {
        // The overview's paint clears the flag; the main chart's would set it.
        gChartRecompute = 1;
        overview->Invalidate(true);
        for (int i = 0; i < 1000 && gChartRecompute; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        painted += gChartRecompute == 0;
    }
    if (painted != int(state.iterations())) state.SkipWithError("the overview did not paint");
    state.counters["band"] = overview->Band;
    state.counters["width"] = overview->GetClientRect().Width();
    state.counters["height"] = overview->GetClientRect().Height();
    b.chart->ExtraChart = nullptr;
    delete overview;
    gGeoDb = &b.db;
}

void BM_OverviewPaintFixtureCharts(benchmark::State& state) { OverviewPaint(state, TheBench().db, 3.52, 55.975); }
BENCHMARK(BM_OverviewPaintFixtureCharts)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_OverviewPaintNoaaCell(benchmark::State& state) {
    OverviewPaint(state, TheBench().noaa, -76.4261103, 38.9418108);
}
BENCHMARK(BM_OverviewPaintNoaaCell)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gBench;
    return 0;
}
