// The target window's refresh with the AIS box open, once per target update
// of the timer; the pick list filled by the object scan with 5,000 route
// names in random order.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "chart/ChartState.h"
#include "dialogs/ListDialogs.h"
#include "dialogs/TargetDialogs.h"
#include "nav/NmeaContext.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "tests/dialogs/DialogScene.h"

using namespace dialogtest;

namespace {

// Both benchmarks share this one scene, made at the first call. It is held by a plain pointer and
// not deleted, so no window is destroyed during static destruction at exit.
ChartScene& Scene() {
    static ChartScene* scene = [] {
        QtApp();
        auto* s = new ChartScene;
        s->Open();
        InstallTargetDialogs();
        InstallListDialogs();
        return s;
    }();
    return *scene;
}

// Times one refresh of the target box: target 7 is filled once, the box opened on it, and each
// round changes the target and calls the update hook.
void BM_UpdateTargetWithAisBox(benchmark::State& state) {
    ChartScene& scene = Scene();
    {
        // The block ends the lock before the box is opened and events are processed; it covers
        // only the writes to the shared navigation state.
        NavStateGuard lock(NavStateMutex());
        gGeoPoints[kGeoOwnShip] = GeoPoint{deg2nrm(10.5), deg2nrm(59.0)};
        gNavBlock.cog = 10;
        gNavBlock.sog = 8;
        TargetRecord& t = gTargets[7];
        t = TargetRecord();
        t.id = 257123450;
        t.kind = 4;
        t.position = EnginePoint{deg2nrm(10.55), deg2nrm(59.03)};
        t.course = 200;
        t.speed = 11;
        t.aisPosition.mmsi = t.id;
        t.aisPosition.rot = 20;
        t.aisPosition.heading = 201;
        t.aisStatic.shipType = 71;
        t.aisStatic.draught = 74;
        // The lengths count the closing null: five letters and one here, six and one for the
        // destination.
        std::memcpy(t.aisStatic.callSign, "LAXY7", 6);
        std::memcpy(t.aisStatic.destination, "BERGEN", 7);
    }
    gSelectedTarget = 7;
    gMapWindowDialogs.openTargetBox(*scene.chart, false);
    Pump(3);
    int k = 0;
    for (auto _ : state) {
        {
            // Each update brings a new position, as the AIS reports do.
            NavStateGuard lock(NavStateMutex());
            // Odd rounds add 200 and even rounds take it away, so the target moves each time but
            // does not drift, however many rounds are run. The time stamp runs through 0 to 59.
            gTargets[7].position.lat += (++k & 1) ? 200 : -200;
            gTargets[7].aisPosition.timeStamp = k % 60;
        }
        gMapWindowDialogs.updateTargetBox(*scene.chart);
    }
}
BENCHMARK(BM_UpdateTargetWithAisBox)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Only the 5000 insertions are timed; making the list and deleting it happen while the timer is
// paused.
void BM_ListFilledWith5000Routes(benchmark::State& state) {
    ChartScene& scene = Scene();
    // The fixed seed gives the same names in the same order on each run, which keeps results
    // comparable. Names may repeat, since the numbers are drawn from 100000 values; the item
    // numbers k + 1 do not.
    std::mt19937 rng(19);
    std::vector<std::string> names;
    for (int k = 0; k < 5000; ++k) names.push_back("Route " + std::to_string(rng() % 100000) + " to harbour");
    for (auto _ : state) {
        state.PauseTiming();
        gListMode = 2;
        gMapWindowDialogs.openList(*scene.chart);
        state.ResumeTiming();
        for (int k = 0; k < 5000; ++k) gMapWindowDialogs.addListItem(*scene.chart, names[size_t(k)].c_str(), k + 1);
        state.PauseTiming();
        // Removing the dialog makes the next round start from an empty list, not from one that
        // already holds 5000 names.
        delete scene.chart->ListDlg;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ListFilledWith5000Routes)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
