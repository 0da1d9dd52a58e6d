// Query and draw a full 1920 x 1080 chart view into a memory context, and the
// geodesic calls of the reader threads.
#include <benchmark/benchmark.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <unistd.h>

#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "tests/support/BenchShots.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Map.h"
#include "platform/chart/Present.h"

namespace fs = std::filesystem;

namespace {
const fs::path kDictDir = fs::path(QM_SOURCE_DIR) / "data" / "sample" / "dictionary";

QGuiApplication& app() {
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication a(argc, argv);
    return a;
}

struct View {
    TCm93Dictionary dict{"CM93Dictionary", kDictDir.string().c_str()};
    TPresLib pres{&dict, "INT1Pres", kDictDir.string().c_str()};
    std::unique_ptr<TCm93Db> db;
    TBitmap bitmap{1920, 1080};
    TMemoryDC dc;
    Map::TPMap map;
    long chartScale;
    double firstLoadMs = 0;

    View(const fs::path& root, double lon, double lat, long displayScale, long chartScale_) : chartScale(chartScale_) {
        app();
        dict.SetPresentation(&pres);
        db = std::make_unique<TCm93Db>(&dict, root, 256L << 20);
        dc.SelectObject(bitmap);
        std::vector<PALETTEENTRY> e(256, PALETTEENTRY{128, 128, 128, 0});
        dc.SelectObject(TPalette(e.data(), 256));
        dc.SetMapMode(MM_ANISOTROPIC);
        dc.SetWindowExt(TSize(1, 1));
        dc.SetViewportExt(TSize(1, -1));
        dc.SetViewportOrg(TPoint(960, 540));
        // 1920 x 1080 pixels at 96 dpi: 508 x 286 mm.
        map = newMap(2, displayScale, GeoPoint{deg2nrm(lon), deg2nrm(lat)}, 254, 143, 3779.5, 3779.5, nullptr);
        auto t0 = std::chrono::steady_clock::now();
        // Every band's cells: a quilt may draw from a finer or coarser one.
        db->cellsFor(map->extent(), chartScale);
        for (int band = 1; band <= 6; ++band) db->cellsOfBand(map->extent(), band);
        firstLoadMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }

    // Plain: the scale's own cells as they come, in the built-in rules. As
    // drawn: the chart window's selection, the best chart of each part of the
    // view, in the shipped rules.
    int draw(bool asDrawn = false) {
        GeoRect area = map->extent();
        GdbSelection sel;
        sel.words[1] = 15;
        if (asDrawn) sel.words[3] = 2, sel.words[4] = 1, sel.words[5] = 1;
        TGdbQuery q(db.get());
        if (asDrawn) q.setDisplayScale(map->scale());
        int n = 0;
        if (!q.open(sel, area, chartScale)) return 0;
        int e = 0;
        std::frexp(double(chartScale) / double(map->scale()), &e);
        TMapContext ctx(dc, *map, area, asDrawn ? e - 1 : 0, 0, 0);
        const double steps[4] = {5, 10, 20, 30};
        ctx.setDepthSteps(4, steps);
        ctx.setTexts(asDrawn);
        if (asDrawn) ctx.setViewRect(TRect(-960, -540, 959, 539));
        if (asDrawn) ctx.setPresentation(&pres);  // the shipped rules: aids, names and all
        while (auto o = q.next()) n += ctx.Draw(*o);
        q.close();
        return n;
    }
};

void drawView(benchmark::State& state, View& v, bool asDrawn = false) {
    const std::string shot = "engine-" + std::to_string(v.map->scale()) + "-chart" + std::to_string(v.chartScale) +
                             (asDrawn ? "-drawn" : "");
    int drawn = 0;
    for (auto _ : state) {
        drawn = v.draw(asDrawn);
        benchmark::DoNotOptimize(drawn);
    }
    state.counters["objects"] = drawn;
    state.counters["first_load_ms"] = v.firstLoadMs;
    // One draw on a blank view: the loop's draws lie on top of each other,
    // and their anti-aliased texts darken a little with every one.
    if (BenchShotFolder()) {
        v.dc.FillRect(TRect(-961, -541, 961, 541), TBrush(TColor(255, 255, 255)));
        v.draw(asDrawn);
    }
    SaveBenchShot(shot, v.dc.Image());
}

void BM_DrawRealCell(benchmark::State& state) {
    static View v(fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M", -76.40, 38.85, 50000, 50000);
    drawView(state, v);
}
BENCHMARK(BM_DrawRealCell)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same view as the chart window draws it: quilted, names and light
// descriptions on.
void BM_DrawRealCellAsDrawn(benchmark::State& state) {
    static View v(fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M", -76.40, 38.85, 50000, 50000);
    drawView(state, v, true);
}
BENCHMARK(BM_DrawRealCellAsDrawn)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The same at the smaller scales: display scale and the chart scale of the
// chart window's band as the arguments.
void BM_DrawRealCellAsDrawnAt(benchmark::State& state) {
    static std::map<std::pair<long, long>, std::unique_ptr<View>> views;
    auto& v = views[{state.range(0), state.range(1)}];
    if (!v)
        v = std::make_unique<View>(fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M", -76.40, 38.85, long(state.range(0)),
                                   long(state.range(1)));
    drawView(state, *v, true);
}
BENCHMARK(BM_DrawRealCellAsDrawnAt)
    ->ArgNames({"scale", "chart"})
    ->Args({100000, 100000})
    ->Args({200000, 100000})
    ->Args({300000, 200000})
    ->Args({500000, 100000})
    ->Args({500000, 200000})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0);

// The harbour band over all three fixture charts: harbour, approach and coastal.
void BM_DrawTesthavnThreeBands(benchmark::State& state) {
    static View v(fs::path(QM_SOURCE_DIR) / "data" / "charts" / "testhavn", 3.52, 55.975, 40000, 20000);
    drawView(state, v, true);
}
BENCHMARK(BM_DrawTesthavnThreeBands)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The engine's share of the view: query and projection without drawing.
void BM_ProjectRealCell(benchmark::State& state) {
    static View v(fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M", -76.40, 38.85, 50000, 50000);
    for (auto _ : state) {
        GeoRect area = v.map->extent();
        GdbSelection sel;
        TGdbQuery q(v.db.get());
        q.open(sel, area, v.chartScale);
        size_t points = 0;
        while (auto o = q.next()) {
            MapObject m;
            if (o->project(*v.map, area, m)) points += size_t(m.count());
        }
        benchmark::DoNotOptimize(points);
    }
}
BENCHMARK(BM_ProjectRealCell)->Unit(benchmark::kMillisecond);

void BM_DrawTesthavnHarbour(benchmark::State& state) {
    static View v(fs::path(QM_SOURCE_DIR) / "data" / "charts" / "testhavn", 3.52, 55.975, 15000, 20000);
    drawView(state, v);
}
BENCHMARK(BM_DrawTesthavnHarbour)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Placing n named points at random in a full view: the time per text stays
// flat as n grows.
void BM_TextPlacement(benchmark::State& state) {
    app();
    const int n = int(state.range(0));
    static TPresLib pres(nullptr, "INT1Pres", kDictDir.string().c_str());
    auto cell = std::make_shared<CellData>();
    uint32_t seed = 12345;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < n; ++i) {
        CellObject o;
        o.classCode = 142;  // landmark: a symbol and its name
        o.geomKind = kGeomPoint;
        o.points = {{deg2nrm(-76.52 + 0.24 * (next() % 10000) / 10000.0), deg2nrm(38.80 + 0.10 * (next() % 10000) / 10000.0), 0}};
        o.rings = {0};
        o.bbox = GeoRect{o.points[0].lon, o.points[0].lat, o.points[0].lon, o.points[0].lat};
        CellAttr name;
        name.code = 80;
        name.kind = AttrKind::Text;
        name.text = "Landmark " + std::to_string(i);
        o.attrs = {name};
        cell->objects.push_back(std::move(o));
    }
    TBitmap bitmap(1920, 1080);
    TMemoryDC dc;
    dc.SelectObject(bitmap);
    dc.SetMapMode(MM_ANISOTROPIC);
    dc.SetViewportExt(TSize(1, -1));
    dc.SetViewportOrg(TPoint(960, 540));
    auto map = newMap(2, 50000, GeoPoint{deg2nrm(-76.40), deg2nrm(38.85)}, 254, 143, 3779.5, 3779.5, nullptr);
    for (auto _ : state) {
        TMapContext ctx(dc, *map, map->extent(), 0, 0, 0);
        ctx.setPresentation(&pres);
        ctx.setTexts(true);
        for (uint32_t i = 0; i < cell->objects.size(); ++i) ctx.Draw(GdbObject(cell, i));
        ctx.flushTexts();
        benchmark::DoNotOptimize(ctx.textList().data());
    }
    state.SetComplexityN(n);
}
BENCHMARK(BM_TextPlacement)->RangeMultiplier(4)->Range(256, 16384)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

// Opening the NOAA cell: GDAL's own read of it with every geometry, the
// peer, and the engine's read and conversion of it.
const fs::path kRealCell = fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M" / "US4MD81M.000";

void BM_GdalReadRealCell(benchmark::State& state) {
    GDALAllRegister();
    const char* drivers[] = {"S57", nullptr};
    const char* options[] = {"SPLIT_MULTIPOINT=OFF", "UPDATES=APPLY", "RECODE_BY_DSSI=ON", "LNAM_REFS=ON",
                             "RETURN_PRIMITIVES=OFF", "RETURN_LINKAGES=OFF", nullptr};
    size_t points = 0;
    for (auto _ : state) {
        GDALDatasetUniquePtr ds(
            GDALDataset::Open(kRealCell.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, drivers, options, nullptr));
        if (!ds) {
            state.SkipWithError("the cell does not open");
            return;
        }
        for (OGRLayer* layer : ds->GetLayers()) {
            layer->ResetReading();
            for (OGRFeatureUniquePtr f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
                OGREnvelope e;
                if (const OGRGeometry* g = f->GetGeometryRef()) {
                    g->getEnvelope(&e);
                    ++points;
                }
                benchmark::DoNotOptimize(e);
            }
        }
    }
    state.counters["geometries"] = double(points) / double(state.iterations());
}
BENCHMARK(BM_GdalReadRealCell)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_LoadRealCell(benchmark::State& state) {
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    size_t objects = 0;
    for (auto _ : state) {
        auto cell = LoadCell(kRealCell, dict);
        objects = cell ? cell->objects.size() : 0;
    }
    state.counters["objects"] = double(objects);
}
BENCHMARK(BM_LoadRealCell)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// The second start: the converted cell read back from the cache folder.
void BM_LoadRealCellFromCache(benchmark::State& state) {
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    const fs::path folder = fs::temp_directory_path() / ("qm_bench_cache_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    ReadCell(kRealCell, dict.tables(), folder);
    size_t objects = 0;
    for (auto _ : state) {
        auto cell = ReadCell(kRealCell, dict.tables(), folder);
        objects = cell ? cell->objects.size() : 0;
    }
    state.counters["objects"] = double(objects);
    fs::remove_all(folder);
}
BENCHMARK(BM_LoadRealCellFromCache)->Unit(benchmark::kMillisecond)->MinTime(3.0);

void BM_DPC(benchmark::State& state) {
    GeoPoint from{deg2nrm(10.0), deg2nrm(59.0)}, to;
    double az = 0.1;
    for (auto _ : state) {
        DPC(from, to, az, 12.5);
        az += 1e-6;
        benchmark::DoNotOptimize(to);
    }
}
BENCHMARK(BM_DPC);

void BM_IPC(benchmark::State& state) {
    GeoPoint a{deg2nrm(10.0), deg2nrm(59.0)}, b{deg2nrm(10.4), deg2nrm(59.2)};
    double nm = 0, az = 0;
    for (auto _ : state) {
        IPC(a, b, nm, az);
        ++b.lon;
        benchmark::DoNotOptimize(nm);
    }
}
BENCHMARK(BM_IPC);
}  // namespace

BENCHMARK_MAIN();
