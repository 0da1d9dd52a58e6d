// One fix's route work with a 500-waypoint route and every sentence due:
// route following and the NMEA output (the tick it runs in is 100 ms).
#include <benchmark/benchmark.h>

#include "nav/NmeaOutput.h"
#include "nav/SerialPorts.h"
#include "shared/NavBlock.h"
#include "tests/nav/route/RouteTestUtil.h"

using namespace routetest;

namespace {

void SetUpRoute() {
    ResetRouteState();
    std::vector<LonLat> points;
    for (int i = 0; i < kRouteMaxWaypoints; ++i) points.push_back(Offset({10.0, 59.0}, 0.5 * i, 0.2 * (i % 7)));
    SetRoute(points, 20);
    gActiveRouteId = 1234;
    gRouteState = kRouteActive;
    gNmeaOutPeriods[kOutRTE] = 1;
    gNavBlock.fixQuality = 1;
    gNavBlock.sog = 6.5f;
    gOwnPosDeg[0] = 59;
    gOwnPosMin[0] = 30.0f;
    gLatHemisphere[0] = 'N';
    gOwnPosDeg[1] = 10;
    gOwnPosMin[1] = 5.0f;
    gLonHemisphere[0] = 'E';
    StartFollowingTable(FollowStart{Engine({10.0, 59.0}), true, true, false});
    gActiveLeg = 250;
}

void BM_FollowAndOutputOneFix(benchmark::State& state) {
    SetUpRoute();
    const GeoPoint own = Engine(Offset({10.0, 59.0}, 0.5 * 249 + 0.2, 0.1));
    for (auto _ : state) {
        UpdateFollowingTable(own, true);
        gRouteOutputPending = 1;  // WPL and RTE too
        BuildNmeaOutput();
        benchmark::DoNotOptimize(gNmeaOutBuffer[0]);
    }
}
BENCHMARK(BM_FollowAndOutputOneFix)->Repetitions(9)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
