// One cycle of the timer's second half on a 1920 x 1080 chart window at the
// harbour band: 100 live targets, 498 animated lights, every box open, a
// route followed and an alarm running. Each figure is a share of the
// 200 ms cycle: the median and the worst of many cycles, the worst cycle
// made on purpose (every light changing and a blink step), and the cycle
// that closes and reopens the left and the bottom-left groups at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "BenchChart.h"
#include "chart/ChartLayers.h"
#include "dialogs/InfoBoxes.h"
#include "nav/SerialPorts.h"
#include "platform/sound/Sound.h"
#include "shared/BoxLayout.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Route.h"

namespace {
constexpr double kCycleMs = 200.0;

// The targets stay live and the fix stays: only part B's own work is timed.
void KeepAlive() {
    gNoFixCycles = 0;
    gAutoRangeCounter = 100;
    NavStateGuard lock(NavStateMutex());
    for (auto& t : gTargets) t.age = 0;
}

struct Bench : benchchart::BenchChart {
    Bench() : BenchChart("partbbench") {
        std::snprintf(gStartDir, sizeof gStartDir, "%s", benchchart::kSample.c_str());
        gPlatformNT = 1;
        InstallInfoBoxes();
        Open();
        chart->KillTimer(kChartTimerId);
        gChartLevel = 6;
        chart->SetMapScale(15000);
        gClientRect = chart->GetClientRect();
        Fill();
    }
    // Targets, lights, boxes, a route and an alarm.
    void Fill() {
        const TPoint c((gClientRect.left + gClientRect.right + 1) >> 1, (gClientRect.top + gClientRect.bottom + 1) >> 1);
        {
            NavStateGuard lock(NavStateMutex());
            gNavBlock.fixQuality = 1;
            gNavBlock.latitude = 55.975;
            gNavBlock.longitude = 3.52;
            gNavBlock.sog = 6.0f;
            gNavBlock.depth = 12.0f;
            gNavBlock.windSpeed = 5.0f;
            for (int i = 0; i < kTargetCount; ++i) {
                gTargets[i].id = i + 1;
                gTargets[i].kind = int8_t(i % 2 ? 4 : 0);
                gTargets[i].age = 0;
                gTargets[i].speed = 10.0f;
            }
            gWaypointCount = 4;
            gActiveLeg = 1;
            gSelectedWaypoint = 3;
        }
        gLightCount = 498;
        for (int i = 0; i < gLightCount; ++i) {
            LightRecord& l = gLights[i];
            std::memset(&l, 0, sizeof l);
            l.PeriodClass = int8_t(i % kRhythmClasses);
            l.PhaseMask = 0xFF;
            l.ScreenX = c.x + (i % 40) * 40 - 800;
            l.ScreenY = c.y + (i / 40) * 40 - 250;
        }
        gActiveLightsMode = 2;
        gMainWindowVisible = 1;
        gGpsPresent = 1;
        gChartInitialised = 1;
        gDynamicLayerReady = 1;
        gShowPosition = gShowDateTime = 1;
        gWindDataSeen = gDepthDataSeen = 1;
        gSettings.bearingToCursor = gSettings.showCog = 1;
        gSettings.showRouteWpNav = gSettings.showRouteEta = 1;
        gSettings.alarmMissingGps = 1;
        gActiveRouteId = 7;
        gRouteState = 1;
        gAlarmActive = 1;
        gAlarmMissingGps = 1;
        KeepAlive();
        chart->TimerPartB();  // the boxes open
    }
    SoundSink sounds;
};

Bench* gBench = nullptr;
Bench& TheBench() {
    if (!gBench) gBench = new Bench;
    return *gBench;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Times each cycle after `prepare`; the median and the worst as shares of
// the 200 ms cycle.
template <class Prepare>
void TimeCycles(benchmark::State& state, Prepare prepare) {
    Bench& b = TheBench();
    std::vector<double> ms;
    for (auto _ : state) {
        state.PauseTiming();
        KeepAlive();
        prepare();
        state.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        b.chart->TimerPartB();
        ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_share_pct"] = ms[ms.size() / 2] / kCycleMs * 100.0;
    state.counters["worst_share_pct"] = ms.back() / kCycleMs * 100.0;
}

void BM_PartBCycle(benchmark::State& state) {
    TimeCycles(state, [] {});
    const TMapWindow& w = *TheBench().chart;
    int open = 0;
    for (TWindow* box : {w.GpsPosDlg, w.DateDlg, w.WindDlg, w.BearingInfoDlg, w.SogCogDlg, w.DepthDlg, w.AlarmDlg,
                         w.RouteInfoDlg1, w.RouteInfoDlg2})
        open += box != nullptr;
    state.counters["boxes_open"] = open;
}
BENCHMARK(BM_PartBCycle)->Unit(benchmark::kMicrosecond)->Iterations(900);

// Every light changes and the alarm box blinks in the cycle.
void BM_PartBWorstCycle(benchmark::State& state) {
    TimeCycles(state, [] {
        for (int i = 0; i < gLightCount; ++i) gLights[i].PhaseState = uint8_t(!LightLitAtPhase(gLights[i]));
        gAlarmCycle = 1;  // the next step blinks
    });
    int lit = 0;
    for (int i = 0; i < gLightCount; ++i) lit += gLights[i].LitNow;
    state.counters["lights_lit"] = lit;
}
BENCHMARK(BM_PartBWorstCycle)->Unit(benchmark::kMicrosecond)->Iterations(200);

// The close requests of both left groups in one cycle.
void BM_PartBReopenGroups(benchmark::State& state) {
    TimeCycles(state, [] { gCloseInfoBoxesA = gCloseInfoBoxesB = 1; });
}
BENCHMARK(BM_PartBReopenGroups)->Unit(benchmark::kMicrosecond)->Iterations(100);
}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    delete gBench;
    return 0;
}
