// The seabed tile swap that runs inside a timer tick, with a full tile
// (every cell of the 256 x 256 written: the largest SEABED record) and a
// sparse one (a voyage's line of cells), each a save and a load; and one
// echo-sounder depth offered to the grid during a survey.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "platform/chart/Geo.h"
#include "platform/isam/Isam.h"
#include "platform/win/MsgBox.h"
#include "shared/ChartShared.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/Settings.h"
#include "shared/StoreRecords.h"
#include "store/DbaseWin.h"
#include "store/DepthGrid.h"

namespace fs = std::filesystem;

namespace {

struct Store {
    Store() : dir(fs::temp_directory_path() / ("qm_seabedbench_" + std::to_string(::getpid()))) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir / names[i]).c_str());
        gViewLinkEnabled = true;  // the SEABED file is open
        INTISAM(18, 15, 8);
        base = std::make_unique<DbaseWin>();
        base->SetupWindow();
    }
    ~Store() {
        base.reset();
        INTISAM(18, 15, 8);
        fs::remove_all(dir);
    }
    MessageBoxSink boxes;
    fs::path dir;
    std::unique_ptr<DbaseWin> base;
};

// Fills the tile at blocks (bx, by): every cell, or one cell in 256 along a
// diagonal line as a voyage leaves them.
void FillTile(int16_t bx, int16_t by, bool full) {
    gSeabedTile.lonBlock = bx;
    gSeabedTile.latBlock = by;
    for (int x = 0; x < kTileCells; ++x)
        for (int y = 0; y < kTileCells; ++y)
            gSeabedTile.cells[x][y] = full || x == y ? DepthCell{uint8_t(x), uint8_t(y), uint16_t(100 + x + y), 3}
                                                     : DepthCell{0, 0, 0, 0};
}

// Save the tile at (10, 20) and load the one at (11, 20), then back: one
// swap is a save and a load of a tile of the same kind.
void Swaps(benchmark::State& state, bool full) {
    Store store;
    FillTile(11, 20, full);
    gDepthGridDirty = 1;
    store.base->SwapSeabedTile(false, true, 11, 20);
    FillTile(10, 20, full);
    int16_t next = 11;
    for (auto _ : state) {
        gDepthGridDirty = 1;
        if (!store.base->SwapSeabedTile(true, true, next, 20)) state.SkipWithError("swap failed");
        next = next == 11 ? 10 : 11;
    }
    // The tile came back whole from the file.
    int cells = 0;
    for (auto& column : gSeabedTile.cells)
        for (auto& c : column) cells += c.depth != 0;
    if (cells != (full ? kTileCells * kTileCells : kTileCells)) state.SkipWithError("the tile did not come back whole");
    state.counters["cells"] = full ? kTileCells * kTileCells : kTileCells;
}

void BM_SwapFullTile(benchmark::State& state) { Swaps(state, true); }
void BM_SwapSparseTile(benchmark::State& state) { Swaps(state, false); }

// A survey at 8 knots inside one tile: depths the spike filter takes, the
// ship a metre on at each, back to the start of its leg after 2 km.
void BM_AddDepthSounding(benchmark::State& state) {
    ResetDepthGrid();
    gDepthSurveyOn = 1;
    gDataTransferBusy = 0;
    gTideHeightHere = 0.0f;
    gNavBlock.sog = 8.0f;
    gHeadingUsed = 90.0f;
    GeoPoint own{deg2nrm(3.5), deg2nrm(55.97)};
    gGeoPoints[kGeoOwnShipEntry] = own;
    gGeoPoints[kGeoTransducer] = own;
    gLonCellFactor = LongitudeCellFactor(own.lat, 0);
    const int32_t bx = LongitudeBlock(own.lon, gLonCellFactor), by = LatitudeBlock(own.lat);
    gSeabedTile.lonBlock = int16_t(bx);
    gSeabedTile.latBlock = int16_t(by);
    for (auto& a : gDepthCellAccum) {
        a.blockX = a.prevBlockX = bx;
        a.blockY = a.prevBlockY = by;
        a.lastCellX = a.lastCellY = -1;
    }
    // The leg's positions a metre apart, made before the timing.
    std::vector<GeoPoint> leg(2000, own);
    for (size_t i = 1; i < leg.size(); ++i) DPC(leg[i - 1], leg[i], M_PI / 2, 1.0 / 1852.0);
    size_t k = 0;
    for (auto _ : state) {
        gGeoPoints[kGeoOwnShipEntry] = leg[k % leg.size()];
        benchmark::DoNotOptimize(AddDepthSounding(10.0f + float(k % 50) * 0.01f));
        ++k;
    }
    gDepthSurveyOn = 0;
}

}  // namespace

BENCHMARK(BM_SwapFullTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SwapSparseTile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddDepthSounding);
BENCHMARK_MAIN();
