// Making a route from a 32,000-point track in the record files, beside
// GEOS's Douglas-Peucker of the same points (ours adds the outward moves,
// the reading of the track and the writing of the route).
#include <benchmark/benchmark.h>
#include <geos_c.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "shared/Route.h"
#include "shared/Services.h"
#include "shared/Settings.h"
#include "tests/chart/TrackFixture.h"

using namespace tracktest;
namespace fs = std::filesystem;

namespace {

// Three timings share one set of record files, built on the first call to Db() and removed at
// exit. The first runs the whole conversion, which takes its input from the global picked record
// and leaves its result under gActiveRouteId. The other two simplify the same points, already
// projected to a plane and held in memory, with an equal tolerance of 1000.0, so their figures can
// be set side by side.
constexpr int kTrackPoints = 32000;

struct Database {
    Database() {
        // Prefers the memory-backed directory, which keeps disk latency out of the figures; the
        // process id in the name keeps concurrent runs apart.
        const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        dir = base / ("qm_bench_t2r_" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir / names[i]).c_str());
        db = std::make_unique<DbaseWin>(&depthLimit);
        db->SetupWindow();
        ShellHooks hooks;
        hooks.checkAccessPassword = [](int) { return true; };
        InstallShellHooks(hooks);
        track = WanderingTrack(kTrackPoints, 11u);
        WriteTrack(*db, 9000, track, kTrackPoints);
        gMaxRouteDeviation = 10;
    }
    // The order matters: the window goes while its files still exist, and the folder is removed
    // last.
    ~Database() {
        db.reset();
        INTISAM(18, 15, 8);
        fs::remove_all(dir);
    }
    fs::path dir;
    double depthLimit = -1.0;
    std::unique_ptr<DbaseWin> db;
    std::vector<Stored> track;
};

Database& Db() {
    static Database d;
    return d;
}

void BM_MakeRouteFromTrack(benchmark::State& state) {
    Database& d = Db();
    // Copied after Db() has written the track, then put back before each conversion so that every
    // pass starts from the same record.
    const IdRecord picked = gPickedIdRecord;
    for (auto _ : state) {
        gPickedIdRecord = picked;
        gPickedObjectValid = 1;
        MakeRouteFromTrack();
        state.PauseTiming();
        int kept = 0;
        // Waypoints number from 1. TFRMKEY rewrites the key in place, so each probe builds a new
        // one.
        for (int16_t n = 1; n <= kRouteMaxWaypoints; ++n) {
            PointKey k{gActiveRouteId, n};
            TFRMKEY(kPointKey, &k);
            kept += EQLKEY(kPointKey, &k) != 0;
        }
        state.counters["route_points"] = kept;
        // Deleted outside the timing; otherwise routes would pile up in the files from pass to
        // pass.
        d.db->DeleteUserObject(2, gActiveRouteId);
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MakeRouteFromTrack)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SimplifyPolylineAlone(benchmark::State& state) {
    const auto plane = Plane(Db().track, Db().track.back().lat);
    for (auto _ : state) {
        auto kept = SimplifyPolyline(plane.data(), int32_t(plane.size()), 1000.0);
        benchmark::DoNotOptimize(kept.data());
    }
}
BENCHMARK(BM_SimplifyPolylineAlone)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GeosSimplify(benchmark::State& state) {
    const auto plane = Plane(Db().track, Db().track.back().lat);
    GEOSContextHandle_t ctx = GEOS_init_r();
    GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, unsigned(plane.size()), 2);
    for (size_t i = 0; i < plane.size(); ++i) GEOSCoordSeq_setXY_r(ctx, seq, unsigned(i), plane[i].x, plane[i].y);
    // The line takes ownership of seq, so only the line is destroyed afterwards.
    GEOSGeometry* line = GEOSGeom_createLineString_r(ctx, seq);
    for (auto _ : state) {
        GEOSGeometry* s = GEOSSimplify_r(ctx, line, 1000.0);
        benchmark::DoNotOptimize(s);
        GEOSGeom_destroy_r(ctx, s);
    }
    GEOSGeom_destroy_r(ctx, line);
    GEOS_finish_r(ctx);
}
BENCHMARK(BM_GeosSimplify)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
