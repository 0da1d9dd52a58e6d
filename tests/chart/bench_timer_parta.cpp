// One tick of the timer's first half with a new fix on a 1920 x 1080 chart
// window at the harbour band: a track point taken, the full 500-point ring
// drawn into the chart buffer, and the dynamic layer with the own ship and
// 100 targets with their vectors and full trails, whose reports came in.
// The figures are shares of the 100 ms tick: the median and the 99th
// percentile of many ticks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "BenchChart.h"
#include "nav/SerialPorts.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"

namespace {

constexpr double kTickMs = 100.0;

struct Bench : benchchart::BenchChart {
    Bench() : BenchChart("partabench") {
        std::memset(&gSettings, 0, sizeof gSettings);
        Open();
        chart->KillTimer(kChartTimerId);
        gChartLevel = 6;
        chart->SetMapScale(15000);
        gClientRect = chart->GetClientRect();
        Fill();
    }
    // The position at a view point (x right, y up from the centre).
    GeoPoint AtView(int x, int y) const {
        TPoint m(x, y);
        gMainMapView.Win2Map(&m, &m, 1);
        GeoPoint g{};
        gMainMapView.pMap->Map2Geo(m, g);
        return g;
    }
    void Fill() {
        gGpsPresent = 1;
        gMainWindowVisible = 1;
        gChartInitialised = 1;
        gCourseVectorMinutes = 6;
        gSettings.trackStepSmall = 1;  // a point every 10 pixels
        gShowArpaTargets = gShowAisTargets = 1;
        // The full ring along the last hour, west of the ship.
        for (int i = 0; i < kTrackRingSlots; ++i) {
            const GeoPoint g = AtView(-900 + i * 1.7, int(120 * std::sin(i / 40.0)));
            gTrackRing.longitude[i] = nrm2deg(g.lon);
            gTrackRing.latitude[i] = nrm2deg(g.lat);
            gTrackRing.sog[i] = 60;
            gTrackRing.cog[i] = 900;
        }
        gTrackRingIndex = 0;
        NavStateGuard lock(NavStateMutex());
        gNavBlock.fixQuality = 1;
        gNavBlock.sog = 6.0f;
        gNavBlock.depth = 12.0f;
        for (int i = 0; i < kTargetCount; ++i) {
            TargetRecord& t = gTargets[i];
            t = TargetRecord();
            t.id = i + 1;
            t.kind = int8_t(i % 2 ? 4 : 0);
            t.aisPosition.heading = 511;
            t.speed = 10.0f;
            t.course = float(i * 37 % 360);
            t.trackMode = 1;
            const int x = -900 + (i % 10) * 190, y = -450 + (i / 10) * 95;
            t.position = ToEnginePoint(AtView(x, y));
            // A full trail behind it, against its course.
            const double back = (t.course + 180) * M_PI / 180;
            for (int k = 0; k < 99; ++k) {
                const int d = (99 - k) * 2;
                t.trailPosition[k] =
                    ToEnginePoint(AtView(x + int(d * std::sin(back)), y + int(d * std::cos(back))));
            }
            t.trailCount = 99;
            t.lastTrailPosition = t.position;
        }
    }
};

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void BM_PartATickWithAFix(benchmark::State& state) {
    Bench b;
    // A full paint places the targets, their trails and the ring.
    gRedrawCountdown = 1;
    gChartRecompute = 1;
    b.chart->Invalidate(true);
    Pump(20);
    if (!gBackgroundDC || !gChartDC) {
        state.SkipWithError("no chart buffer");
        return;
    }
    gDynamicLayerReady = 1;
    // Fixes 12 pixels east and west of the centre in turn: each one a track point.
    const GeoPoint fixes[2] = {b.AtView(12, 0), b.AtView(-12, 0)};
    std::vector<double> ms;
    int n = 0, taken = 0;
    for (auto _ : state) {
        {
            NavStateGuard lock(NavStateMutex());
            const GeoPoint& g = fixes[n % 2];
            gNavBlock.longitude = nrm2deg(g.lon) - 0.00001;
            gNavBlock.latitude = nrm2deg(g.lat) - 0.00006;
            gNavBlock.cog = n % 2 ? 270.0f : 90.0f;
            gHeadingUsed = gNavBlock.cog;
            gNewFixFlag = 1;
            gTargetLoopIndex = n % kTargetCount;
            gTargetUpdatedFlag = 1;
        }
        const int index = gTrackRingIndex;
        const auto t0 = std::chrono::steady_clock::now();
        b.chart->TimerPartA();
        ms.push_back(Ms(std::chrono::steady_clock::now() - t0));
        taken += gTrackRingIndex != index;
        ++n;
    }
    std::sort(ms.begin(), ms.end());
    state.counters["median_share_pct"] = ms[ms.size() / 2] / kTickMs * 100.0;
    state.counters["p99_share_pct"] = ms[std::min(ms.size() - 1, ms.size() * 99 / 100)] / kTickMs * 100.0;
    state.counters["track_points"] = taken;
    int shown = 0, trails = 0;
    NavStateGuard lock(NavStateMutex());
    for (const TargetRecord& t : gTargets) {
        shown += std::abs(t.screenPoint.x) < 960 && std::abs(t.screenPoint.y) < 540;
        trails += t.trailCount == 99;
    }
    state.counters["targets_on_chart"] = shown;
    state.counters["full_trails"] = trails;
}
BENCHMARK(BM_PartATickWithAFix)->Unit(benchmark::kMicrosecond)->Iterations(600);

}  // namespace

BENCHMARK_MAIN();
