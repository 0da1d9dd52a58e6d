#pragma once
// The chart window the benchmarks time: 1920 x 1080 in a frame, on the
// fixture charts at the harbour, with the day palette and the record files
// in a folder of the process's own (gone with it).
#include <unistd.h>

#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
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
#include "shared/Settings.h"
#include "store/DbaseWin.h"

namespace benchchart {

namespace fs = std::filesystem;

inline const fs::path kSample = fs::path(QM_SOURCE_DIR) / "data" / "sample";
inline const fs::path kCharts = fs::path(QM_SOURCE_DIR) / "data" / "charts";

struct BenchChart {
    explicit BenchChart(const char* tag)
        : dict(kSample / "dictionary" / "CM93Dictionary"),
          pres(&dict, "INT1Pres", (kSample / "dictionary").c_str()),
          db(&dict, kCharts, 64L << 20) {
        QtApp();
        dict.SetPresentation(&pres);
        TPresLib::setActive(&pres);
        gGeoDb = &db;
        const std::vector<PALETTEENTRY> e = DayEntries();
        gChartPalette = std::make_unique<TPalette>(e.data(), 256);
        dir = fs::temp_directory_path() / (std::string("qm_") + tag + "_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
        for (int i = 0; i < kDbFileCount; ++i)
            std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (dir / names[i]).c_str());
        gViewLinkEnabled = false;
        gScreenWidthPx = 1920;
        gScreenHeightPx = 1080;
        gPixelsPerMetreX = gPixelsPerMetreY = 6857;
    }
    // The frame and the chart window in it; the caller sets what the window
    // reads when it is made.
    void Open() {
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
    }
    ~BenchChart() {
        delete chart;
        INTISAM(18, 15, 8);
        fs::remove_all(dir);
    }
    MessageBoxSink boxes;
    TCm93Dictionary dict;
    TPresLib pres;
    TCm93Db db;
    TApplication app{"Chart"};
    fs::path dir;
    TMDIClient* client = nullptr;
    TDecoratedMDIFrame* frame = nullptr;
    TMapWindow* chart = nullptr;
};

}  // namespace benchchart
