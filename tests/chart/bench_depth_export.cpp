// The export of 16 full tiles (1,048,576 depth cells) as "Clip3D.vtk" and as
// the depth file, each against a plain loop writing the same lines or
// records from an array.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QTest>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "../platform/framework/TestApp.h"
#include "chart/ChartState.h"
#include "chart/DepthExport.h"
#include "chart/MapWindow.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Present.h"
#include "platform/isam/Isam.h"
#include "platform/win/MsgBox.h"
#include "shared/DataTransfer.h"
#include "shared/Globals.h"
#include "shared/ViewLink.h"
#include "store/DbaseWin.h"
#include "store/DepthGrid.h"

namespace fs = std::filesystem;

namespace {

// Answers each query with no cells. It replaces the real charts in gGeoDb once the window has
// painted from them.
class EmptyDb : public TGeoDb {
public:
    std::vector<std::shared_ptr<const CellData>> cellsFor(const GeoRect&, long) override { return {}; }
    const TGdbDictionary* dictionary() const override { return nullptr; }
};

const fs::path kSample = fs::path(QM_SOURCE_DIR) / "data" / "sample";
const fs::path kCharts = fs::path(QM_SOURCE_DIR) / "data" / "charts";

// Holds the window, the record files and the comparison array for all four benchmarks. The whole
// set-up is in the constructor, so none of it falls into a timed loop.
struct Bench {
    Bench()
        : dict(kSample / "dictionary" / "CM93Dictionary"),
          pres(&dict, "INT1Pres", (kSample / "dictionary").c_str()),
          charts(&dict, kCharts, 64L << 20) {
        QtApp();
        dict.SetPresentation(&pres);
        TPresLib::setActive(&pres);
        gGeoDb = &charts;
        // The process id keeps two runs at the same time out of each other's files.
        dir = fs::temp_directory_path() / ("qm_depthbench_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir / names[i]).c_str());
        std::snprintf(gStartDir, sizeof gStartDir, "%s", dir.c_str());
        std::snprintf(gDictionaryDir, sizeof gDictionaryDir, "%s/", dir.c_str());
        gViewLinkEnabled = true;
        gScreenWidthPx = 1600;
        gScreenHeightPx = 1200;
        gPixelsPerMetreX = gPixelsPerMetreY = 3657;
        std::vector<PALETTEENTRY> e(256, PALETTEENTRY{0, 0, 0, 0});
        gChartPalette = std::make_unique<TPalette>(e.data(), 256);
        client = new TMDIClient;
        frame = new TDecoratedMDIFrame("Chart", 0, *client);
        app.SetMainWindow(frame);
        frame->Create();
        frame->GetHandle()->setGeometry(0, 0, 1600, 1200);
        frame->ShowWindow(SW_SHOWNORMAL);
        if (!QTest::qWaitForWindowExposed(frame->GetHandle())) std::fprintf(stderr, "window not exposed\n");
        chart = new TMapWindow(*client, "", 5, 3.53, 56.0);
        chart->Create();
        chart->ShowWindow(SW_SHOWMAXIMIZED);
        Pump(10);
        gClientRect = chart->GetClientRect();
        TMemoryDC target(TBitmap(gClientRect.Width(), gClientRect.Height()));
        chart->PaintFull(target, true);
        gViewLinkEnabled = false;  // no viewer to tell; the SEABED file is made by hand
        static IsamFileDef seabed = chart->Database->FileDef(kDbNameSeabed);
        CREIFIL(&seabed);
        gViewLinkEnabled = true;
        // A link that keeps nothing: the export tells it as it would the viewer.
        gViewLinkFns.tPutRec = [](const void*, int) { return 1; };
        gViewLinkFns.tGetRec = [](void*, int) { return 1; };
        gViewLinkFns.tPutStatA = gViewLinkFns.tPutStatB = gViewLinkFns.tPutStatC = [](unsigned short) { return 1; };
        gViewLinkFns.tGetStatA = gViewLinkFns.tGetStatB = gViewLinkFns.tGetStatC = []() -> unsigned short { return 0; };

        // The latitude block comes first because the longitude cell factor, and with it the
        // longitude block, depends on it.
        const int32_t latBlock = LatitudeBlock(deg2nrm(56.0));
        const int32_t lonBlock = LongitudeBlock(deg2nrm(3.53), LongitudeCellFactor(latBlock, 1));
        // A full tile has 65,536 cells of 5 bytes, about 320 KB, so the record is static and not
        // on the stack.
        static SeabedRecord r;
        const int16_t files[] = {kSeabedFile};
        // All sixteen tiles go into one batch, which is committed before anything is exported.
        IsamBeginBatch(files, 1);
        for (int by = 0; by < 4; ++by)
            for (int bx = 0; bx < 4; ++bx) {
                r.latBlock = int16_t(latBlock + by);
                r.lonBlock = int16_t(lonBlock + bx);
                // The depths run through 10 to 3009 at most and are never zero: cell (255, 255)
                // gets 10 + 5100 % 3000 = 2110.
                size_t n = 0;
                for (int x = 0; x < 256; ++x)
                    for (int y = 0; y < 256; ++y)
                        r.cells[n++] = DepthCell{uint8_t(x), uint8_t(y), uint16_t(10 + (x * 7 + y * 13) % 3000), 1};
                // The length follows the cell count: 6 + 5 x 65,536 = 327,686 bytes for a full
                // tile.
                ADDVREC(kSeabedFile, &r, uint32_t(6 + 5 * n));
                // Each row of blocks has its own latitude and so its own factor.
                const double f = LongitudeCellFactor(latBlock + by, 1);
                // Builds the comparison array in the order of the cells. A block is 256 cells of
                // 2000 units, or 512,000, and the added 1000 is half a cell: y = 3 lies 7000 units
                // above the block's edge. Block and cell offsets in longitude are scaled by the
                // factor before the 1000 is added.
                for (int x = 0; x < 256; ++x)
                    for (int y = 0; y < 256; ++y)
                        lines.push_back({int32_t(std::trunc((lonBlock + bx) * 512000.0 * f + x * 2000.0 * f + 1000)),
                                         (latBlock + by) * 512000 + y * 2000 + 1000,
                                         uint16_t(10 + (x * 7 + y * 13) % 3000)});
            }
        IsamCommitBatch();
        // Starts inside out, so the first point sets all four sides.
        area = GeoRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (const Line& l : lines) {
            area.west = std::min(area.west, l.lon);
            area.south = std::min(area.south, l.lat);
            area.east = std::max(area.east, l.lon);
            area.north = std::max(area.north, l.lat);
        }
        chart->ExportRect = area;
        gGeoDb = &db;  // the depth cells alone go out
    }
    ~Bench() {
        // The window goes first: its record files are in the folder removed below, and the charts
        // and dictionary it was painted from are members that still exist while this body runs.
        delete chart;
        INTISAM(18, 15, 8);
        fs::remove_all(dir);
    }
#pragma pack(push, 1)
    // Packed to 4 + 4 + 2 = 10 bytes, because BM_PlainDepthRecords writes the array to disk as it
    // stands; padding would make its file larger.
    struct Line {
        int32_t lon, lat;
        uint16_t depth;
    };
#pragma pack(pop)
    MessageBoxSink sink;
    // Must stay ahead of the presentation library and the charts: members are built in order of
    // declaration, and both take its address.
    TCm93Dictionary dict;
    TPresLib pres;
    TCm93Db charts;
    EmptyDb db;
    TApplication app{"Chart"};
    fs::path dir;
    TMDIClient* client = nullptr;
    TDecoratedMDIFrame* frame = nullptr;
    TMapWindow* chart = nullptr;
    std::vector<Line> lines;
    GeoRect area{};
};

// Made on first use, so a run that stops at a wrong argument opens no window.
Bench* gBench = nullptr;
Bench& TheBench() {
    if (!gBench) gBench = new Bench;
    return *gBench;
}

void BM_ExportClip3D(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) ExportClip3D(*b.chart, b.area, 5);
    state.counters["points"] = gClip3DPointCount;
}
// Wall time is what counts, as waiting for the disk uses hardly any processor time. The run count
// is fixed at three.
BENCHMARK(BM_ExportClip3D)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same lines from an array, written as printf writes them.
void BM_PlainPointLines(benchmark::State& state) {
    Bench& b = TheBench();
    // The conversions in the loop take only a coordinate, so the origin they work from has to be
    // set beforehand.
    SetExportOrigin(b.area);
    for (auto _ : state) {
        FILE* f = std::fopen((b.dir / "plain.vtk").c_str(), "w");
        std::fprintf(f, "# vtk DataFile Version 2.0\nQuillmap Output\nASCII\nDATASET POLYDATA\nPOINTS %6ld double\n",
                     long(b.lines.size()));
        // Depths are in tenths and go out negative: 2110 is written as -211.0.
        for (const auto& l : b.lines)
            std::fprintf(f, "%ld %ld %.1f\n", long(ToExportX(l.lon)), long(ToExportY(l.lat)), -0.1 * l.depth);
        // The stream's buffer is emptied first, since fsync only covers what has reached the
        // system. The time then includes the writing to disk.
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
    }
    state.counters["points"] = double(b.lines.size());
}
BENCHMARK(BM_PlainPointLines)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_DepthFile(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) ProcessDepthCells(*b.chart, nullptr, b.area, kDepthCellsFile);
    state.counters["records"] = gDepthExportCount;
}
BENCHMARK(BM_DepthFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_PlainDepthRecords(benchmark::State& state) {
    Bench& b = TheBench();
    for (auto _ : state) {
        FILE* f = std::fopen((b.dir / "plain.dat").c_str(), "wb");
        // One write of the whole packed array: 1,048,576 records of 10 bytes are 10,485,760 bytes.
        std::fwrite(b.lines.data(), sizeof(Bench::Line), b.lines.size(), f);
        std::fflush(f);
        ::fsync(fileno(f));
        std::fclose(f);
    }
    state.counters["records"] = double(b.lines.size());
}
BENCHMARK(BM_PlainDepthRecords)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Removes the window and the temporary folder after the last benchmark. The pointer is still
    // null when the filter chose none, and deleting null does nothing.
    delete gBench;
    return 0;
}
