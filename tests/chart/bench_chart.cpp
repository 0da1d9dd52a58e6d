// A full redraw of a 1920 x 1080 chart window at the harbour band of the
// fixture charts, and one tick of the dynamic layer.
#include <benchmark/benchmark.h>

#include "BenchChart.h"
#include "chart/ChartLayers.h"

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
