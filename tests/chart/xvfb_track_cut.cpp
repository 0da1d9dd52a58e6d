// A chart window on the fixture charts under an X server (DISPLAY), with a
// stored track of five points and the cut of a track switched on, as the
// tracks dialog leaves it. It prints the screen point of the track's third
// point, "ready", and waits; on "check" it prints every track's id and
// point numbers ("track ID N N N ...") and "end"; at the end of its input
// it ends.
#include <unistd.h>

#include <QSocketNotifier>
#include <QTest>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "../platform/framework/TestApp.h"
#include "DayPalette.h"
#include "chart/ChartState.h"
#include "chart/EditTools.h"
#include "chart/MapWindow.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Present.h"
#include "platform/isam/Isam.h"
#include "platform/win/MsgBox.h"
#include "shared/Globals.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DbaseWin.h"

// LeakSanitizer finds this hook by its C name, so it needs extern "C". Each "leak:" line drops the
// reports whose stack matches that library, so fontconfig and dbus cannot turn the exit status
// into a failure.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    TQtApplication& qt = QtApp();
    (void)argc;
    (void)argv;
    const fs::path sample = fs::path(QM_SOURCE_DIR) / "data" / "sample";
    const fs::path charts = fs::path(QM_SOURCE_DIR) / "data" / "charts";
    TCm93Dictionary dict(sample / "dictionary" / "CM93Dictionary");
    TPresLib pres(&dict, "INT1Pres", (sample / "dictionary").c_str());
    TCm93Db db(&dict, charts, 64L << 20);
    // The dictionary and the presentation library refer to each other: the library is built on the
    // dictionary first, then handed back to it here.
    dict.SetPresentation(&pres);
    TPresLib::setActive(&pres);
    gGeoDb = &db;
    const std::vector<PALETTEENTRY> e = DayEntries();
    gChartPalette = std::make_unique<TPalette>(e.data(), 256);
    const char* names[kDbFileCount] = {"id", "point", "info", "seadpt"};
    // The record files go into the working directory, so two runs need two directories to keep
    // their tracks apart.
    for (int i = 0; i < kDbFileCount; ++i)
        std::snprintf(gDbFileNames[i], sizeof gDbFileNames[i], "%s", (fs::current_path() / names[i]).c_str());
    gViewLinkEnabled = false;
    gScreenWidthPx = 1024;
    gScreenHeightPx = 768;
    gPixelsPerMetreX = gPixelsPerMetreY = 3657;
    gMainWindowVisible = 1;
    MessageBoxSink sink;

    TApplication app{"Chart"};
    auto* client = new TMDIClient;
    auto* frame = new TDecoratedMDIFrame("Chart", 0, *client);
    app.SetMainWindow(frame);
    frame->Create();
    frame->GetHandle()->setGeometry(0, 0, 1000, 740);
    frame->ShowWindow(SW_SHOWNORMAL);
    if (!QTest::qWaitForWindowExposed(frame->GetHandle())) std::fprintf(stderr, "not exposed\n");
    auto* chart = new TMapWindow(*client, "", 5, 3.53, 56.0);
    chart->Create();
    chart->ShowWindow(SW_SHOWMAXIMIZED);
    Pump(20);
    // Taken only after the window is maximised and its events are processed, because the centre
    // used for the track points comes from this rectangle.
    gClientRect = chart->GetClientRect();
    gChartLevel = 6;
    gShowTracks = 1;

    // Five points across the window, the third at (400, 300).
    const int cx = (gClientRect.left + gClientRect.right + 1) >> 1;
    // The added 1 rounds an odd sum up: edges 0 and 993 give 497, not 496.
    const int cy = (gClientRect.top + gClientRect.bottom + 1) >> 1;
    IdRecord r{};
    r.kind = 1;
    r.id = chart->Database->NewObjectId();
    r.color = 3;
    r.time = 1700000000;
    std::vector<PointRecord> pts;
    for (int i = 0; i < 5; ++i) {
        // The point is an offset from the client centre with y counted upward, hence cy - 300 and
        // not 300 - cy. The window x runs 200, 300, 400, 500, 600, so i = 2 is the point at (400,
        // 300).
        TPoint m(200 + 100 * i - cx, cy - 300);
        gMainMapView.Win2Map(&m, &m, 1);
        GeoPoint g{};
        // Window offset to map, map to engine position, engine position to stored units: the
        // records hold only the last form.
        gMainMapView.pMap->Map2Geo(m, g);
        PointRecord p{};
        p.objectId = r.id;
        p.pointNumber = int16_t(i);
        p.latitude = StoredOfEngine(g.lat);
        p.longitude = StoredOfEngine(g.lon);
        pts.push_back(p);
    }
    // The header repeats the position of its first point, and its count has to match the number of
    // point records added below.
    r.latitude = pts[0].latitude;
    r.longitude = pts[0].longitude;
    r.count = 5;
    r.length = 10;
    // The header and its points are tied by r.id alone, which each point carries as objectId.
    ADDREC(kIdFile, &r);
    for (PointRecord& p : pts) ADDREC(kPointFile, &p);
    gSelectedTrackId = r.id;
    gPickedColor = 3;
    gTrackCutMode = 1;
    gRedrawCountdown = 1;
    chart->Invalidate(true);
    Pump(20);

    // Client coordinates are turned into screen ones, so that whoever drives the test can put the
    // pointer there without knowing where the window stands.
    TPoint third(400, 300);
    chart->ClientToScreen(third);
    std::printf("point %d %d\nready\n", third.x, third.y);
    std::fflush(stdout);

    // Watching descriptor 0 from the event loop keeps the window painting and taking mouse input
    // while no command is there; a blocking read would stop both.
    QSocketNotifier input(0, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        const ssize_t n = ::read(0, buf, sizeof buf);
        // 0 is the end of the input and a negative count a failed read; both end the program.
        if (n <= 0) {
            qt.quit();
            return;
        }
        // One read gives one answer even if it holds the word twice, so the driver should wait for
        // "end" before it asks again.
        if (std::string(buf, size_t(n)).find("check") == std::string::npos) return;
        IdKindIdKey k{1, 0};
        TFRMKEY(kIdKindIdKey, &k);
        IdRecord t{};
        // Starts at the first record not below kind 1, id 0, and follows the key order until a
        // status other than 0 or a record of another kind.
        for (int16_t st = GTEREC(kIdKindIdKey, &k, &t); st == 0 && t.kind == 1; st = NXTREC(kIdKindIdKey, &t)) {
            std::printf("track %d", int(t.id));
            PointKey pk{t.id, 0};
            TFRMKEY(kPointKey, &pk);
            PointRecord p{};
            // The same walk over one track's points. It moves along kPointKey, while the outer
            // loop keeps its place in kIdKindIdKey.
            for (int16_t ps = GTEREC(kPointKey, &pk, &p); ps == 0 && p.objectId == t.id; ps = NXTREC(kPointKey, &p))
                std::printf(" %d", int(p.pointNumber));
            std::printf("\n");
        }
        std::printf("cut %d\nend\n", int(gTrackCutMode));
        std::fflush(stdout);
    });
    qt.exec();
    // The window goes first, while the record files it works on are still open.
    delete chart;
    INTISAM(18, 15, 8);
    return 0;
}
