/*
 * Gives each test a live chart window to paint, drive and inspect. SetUp points the chart globals
 * at the shared engine, the day palette and a folder for this process, and only then makes the
 * frame and the window, so the window never starts on values left by an earlier test. The window
 * is a counting subclass, which lets Paint wait for a real drawing and lets tests read what was
 * called. The pixel helpers then compare the window's surface with the day colours.
 */
#pragma once
// A chart window in a frame on the fixture charts, with its engine made
// once per test program, and the chart globals at their start values.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QImage>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "../platform/framework/TestApp.h"
#include "DayPalette.h"
#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Present.h"
#include "platform/isam/Isam.h"
#include "platform/win/MsgBox.h"
#include "shared/Globals.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DbaseWin.h"

namespace {

namespace fs = std::filesystem;

const fs::path kSample = fs::path(QM_SOURCE_DIR) / "data" / "sample";
const fs::path kCharts = fs::path(QM_SOURCE_DIR) / "data" / "charts";

// The chart engine on the fixture charts, made once for the program.
struct Engine {
    // The dictionary and the presentation refer to each other: pres takes the address of dict when
    // it is made, and dict is told of pres once both exist.
    Engine()
        : dict((kSample / "dictionary" / "CM93Dictionary")),
          pres(&dict, "INT1Pres", (kSample / "dictionary").c_str()),
          db(&dict, kCharts, 64L << 20) {
        dict.SetPresentation(&pres);
        TPresLib::setActive(&pres);
    }
    // Must stay the first member: members are made in the order declared, and both pres and db are
    // given the address of dict.
    TCm93Dictionary dict;
    TPresLib pres;
    TCm93Db db;
};
// Made at the first call and never deleted, so the addresses handed to globals stay good until the
// program ends.
Engine& TheEngine() {
    static Engine* e = new Engine;
    return *e;
}

// Goes through the colour map first, then the palette. The mask keeps the index within the 256
// entries, so a map value of 0x105 would pick entry 5; the entry number itself is not checked.
QRgb DayRgb(int entry) {
    static const std::vector<PALETTEENTRY> e = DayEntries();
    const PALETTEENTRY& p = e[_anSp57ColorsMap[entry] & 0xff];
    return qRgb(p.peRed, p.peGreen, p.peBlue);
}

// Counts the engine drawings of the chart layer.
class TCountingMapWindow : public TMapWindow {
public:
    using TMapWindow::TMapWindow;
    void DrawChartLayer(double chartScale, double displayScale, int band, TMapWindowCore* view, TDC& dc,
                        const TRect& rect) override {
        ++chartDrawings;
        TMapWindow::DrawChartLayer(chartScale, displayScale, band, view, dc, rect);
    }
    // Does not call the base class: a test sees which shape was marked, but the window's own
    // handling does not run. UpdateRouteFollowing is cut off in the same way, while the two
    // drawing overrides count and pass on.
    void CmEventMark() override { eventMarks.push_back(gSymbolShape); }
    void UpdateRouteFollowing() override { ++routeUpdates; }
    void UpdateDynamicLayer(TDC& dc, const TPoint& view, int fix) override {
        ++dynamicUpdates;
        TMapWindow::UpdateDynamicLayer(dc, view, fix);
    }
    int chartDrawings = 0;
    std::vector<int> eventMarks;  // the symbol shape of each event mark
    int routeUpdates = 0;
    int dynamicUpdates = 0;
};

// Globals outlive a test, so a global that a test changes and that the window reads belongs in
// this list.
void ResetChartGlobals() {
    gAutoFollow = 0;
    gCourseUp = 0;
    gRadarMode = 0;
    gLookAhead = 0;
    gMagnification = 1.0;
    gChartLevel = 6;
    gRequestedChartLevel = kNoRequest;
    gChartInitialised = 0;
    gChartRecompute = 0;
    gRedrawCountdown = 0;
    gDynamicLayerReady = 0;
    gCatchKind = gDeleteKind = gBearingState = 0;
    gPaletteBusy = 0;
    gRouteState = 0;
    gShow2DBackground = g3DViewOn = g3DViewerReady = 0;
    gPlotScreenMode = 0;
    gInfoMode = 0;
    for (auto& b : gBandAvailable) b = 0;
    gScreenWidthMm = 280;
    gScreenHeightMm = 210;
    gScreenWidthPx = 1024;
    gScreenHeightPx = 768;
    // Agrees with the screen size above: 1024 pixels over 0.280 m and 768 over 0.210 m both give
    // 3657.
    gPixelsPerMetreX = gPixelsPerMetreY = 3657;
    gMapWindowGadgets = MapWindowGadgets{};
    gMapWindowDialogs = MapWindowDialogs{};
    gMapWindowPlaceLink = MapWindowPlaceLink{};
    gMainWindowVisible = 1;
    for (auto& g : gGeoPoints) g = GeoPoint{};
    gCursorOverChart = 0;
}

// ---- a chart window in a frame, on the fixture charts ----

class ChartWindow : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp();
        Engine& e = TheEngine();
        gGeoDb = &e.db;
        ResetChartGlobals();
        const std::vector<PALETTEENTRY> entries = DayEntries();
        gChartPalette = std::make_unique<TPalette>(entries.data(), 256);
        dir = fs::temp_directory_path() / ("qm_chartwin_" + std::to_string(::getpid()));
        // Tests in one program share this folder name, so files left by an earlier run must go
        // before new ones are made.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir / names[i]).c_str());
        gViewLinkEnabled = false;
        std::memset(&gSettings, 0, sizeof gSettings);

        client = new TMDIClient;
        frame = new TDecoratedMDIFrame("Chart", 0, *client);
        app.SetMainWindow(frame);
        ASSERT_TRUE(frame->Create());
        frame->GetHandle()->setGeometry(0, 0, 800, 600);
        frame->ShowWindow(SW_SHOWNORMAL);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame->GetHandle()));
        chart = new TCountingMapWindow(*client, "", 5, 3.53, 56.0);
        ASSERT_TRUE(chart->Create());
        chart->ShowWindow(SW_SHOWMAXIMIZED);
        Pump(10);
    }
    // Also runs after a failed assertion in SetUp, when chart may still be null; deleting null
    // does nothing.
    void TearDown() override {
        delete chart;
        chart = nullptr;
        frame = nullptr;  // the application deletes it
        gGeoDb = nullptr;
        // Comes after the window is deleted and before its record files are removed from disk.
        INTISAM(18, 15, 8);
        fs::remove_all(dir);
    }
    // A full paint now, through the window's own paint handler.
    void Paint() {
        // The count is taken before the invalidate, so only a drawing made after this point ends
        // the wait. A timeout fails the test but does not stop it.
        const int before = chart->chartDrawings;
        gRedrawCountdown = 1;
        chart->Invalidate(true);
        EXPECT_TRUE(PumpUntil([&] { return chart->chartDrawings > before; }, 3000));
        Pump(3);
    }
    // Reads the window's own surface, not the screen. The point must lie inside the image, as
    // nothing here checks it.
    QRgb Pixel(const TPoint& p) const { return chart->GetSurface()->Image().pixel(p.x, p.y); }
    TPoint Client(double lon, double lat) const {
        TPoint c;
        EXPECT_TRUE(TMapWindow::GeoToClient(GeoPoint{deg2nrm(lon), deg2nrm(lat)}, c));
        return c;
    }
    // Searches a square of 2 * radius + 1 pixels a side, so radius 2 looks at 25 pixels. Pixels
    // off the image are skipped, and the match is exact: a blended edge colour does not count.
    bool NearColour(const TPoint& at, std::initializer_list<int> entries, int radius) const {
        const QImage& img = chart->GetSurface()->Image();
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const int x = at.x + dx, y = at.y + dy;
                if (x < 0 || y < 0 || x >= img.width() || y >= img.height()) continue;
                for (int e : entries)
                    if (img.pixel(x, y) == DayRgb(e)) return true;
            }
        return false;
    }

    TApplication app{"Chart"};
    MessageBoxSink sink;
    fs::path dir;
    TMDIClient* client = nullptr;
    TDecoratedMDIFrame* frame = nullptr;
    TCountingMapWindow* chart = nullptr;
};

}  // namespace
