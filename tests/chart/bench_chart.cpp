// A full redraw of a 1920 x 1080 chart window at the harbour band of the
// fixture charts, and one tick of the dynamic layer.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "../platform/framework/TestApp.h"
#include "chart/ChartLayers.h"
#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Present.h"
#include "platform/isam/Isam.h"
#include "platform/win/MsgBox.h"
#include "shared/Globals.h"
#include "shared/Settings.h"
#include "store/DbaseWin.h"

namespace fs = std::filesystem;

namespace {
const fs::path kSample = fs::path(QM_SOURCE_DIR) / "data" / "sample";
const fs::path kCharts = fs::path(QM_SOURCE_DIR) / "data" / "charts";

struct Bench {
    Bench()
        : dict(kSample / "dictionary" / "CM93Dictionary"),
          pres(&dict, "INT1Pres", (kSample / "dictionary").c_str()),
          db(&dict, kCharts, 64L << 20) {
        QtApp();
        dict.SetPresentation(&pres);
        TPresLib::setActive(&pres);
        gGeoDb = &db;
        std::vector<PALETTEENTRY> e(256, PALETTEENTRY{0, 0, 0, 0});
        std::ifstream in(kSample / "ECPALETT.INI");
        std::string line;
        while (std::getline(in, line)) {
            int key = 0, r = 0, g = 0, b = 0;
            if (std::sscanf(line.c_str(), "%d = %d , %d , %d", &key, &r, &g, &b) == 4 && key >= 0 && key < 256)
                e[size_t(key)] = PALETTEENTRY{uint8_t(r), uint8_t(g), uint8_t(b), 0};
        }
        gChartPalette = std::make_unique<TPalette>(e.data(), 256);
        dir = fs::temp_directory_path() / ("qm_chartbench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir / names[i]).c_str());
        gViewLinkEnabled = false;
        gScreenWidthPx = 1920;
        gScreenHeightPx = 1080;
        gPixelsPerMetreX = gPixelsPerMetreY = 6857;
        client = new TMDIClient;
        frame = new TDecoratedMDIFrame("Chart", 0, *client);
        app.SetMainWindow(frame);
        frame->Create();
        frame->GetHandle()->setGeometry(0, 0, 1920, 1080);
        frame->ShowWindow(SW_SHOWNORMAL);
        if (!QTest::qWaitForWindowExposed(frame->GetHandle())) std::fprintf(stderr, "window not exposed\n");
        chart = new TMapWindow(*client, "", 5, 3.52, 55.975);
        chart->Create();
        chart->ShowWindow(SW_SHOWMAXIMIZED);
        Pump(10);
        chart->GetHandle()->resize(1920, 1080);
        Pump(10);
        gChartLevel = 6;
        gSettings.mapCoverage = 1;
        gSettings.lightsOnDayMap = 1;
        gLeadingSectorsMode = 2;
        std::snprintf(gChrListDir, sizeof gChrListDir, "%s", (kCharts / "testhavn").c_str());
        chart->SetMapScale(15000);
    }
    ~Bench() {
        delete chart;
        INTISAM(18, 15, 8);
        fs::remove_all(dir);
    }
    MessageBoxSink sink;
    TCm93Dictionary dict;
    TPresLib pres;
    TCm93Db db;
    TApplication app{"Chart"};
    fs::path dir;
    TMDIClient* client = nullptr;
    TDecoratedMDIFrame* frame = nullptr;
    TMapWindow* chart = nullptr;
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
