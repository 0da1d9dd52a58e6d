// Opens each of the chart window's dialogs once as a real window under an X
// server (DISPLAY), on a scripted state, and has a second client take the
// screen after each. For each dialog it prints
//   dialog NAME SHOT
//   window X Y W H
//   ctrl ID KIND X Y W H TEXT     (device pixels of the screenshot)
// and "done" at the end.
//   argv[1]: an output folder; "grab FILE" only saves the screen.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>

#include "chart/ChartState.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/ListDialogs.h"
#include "dialogs/SymbolLineDialogs.h"
#include "dialogs/TargetDialogs.h"
#include "dialogs/TideDialog.h"
#include "dialogs/TrackDialog.h"
#include "nav/NmeaContext.h"
#include "platform/framework/Resources.h"
#include "platform/tide/TideLib.h"
#include "shared/DialogValues.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "tests/dialogs/DialogScene.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\nleak:libdbus\n"; }

using namespace dialogtest;

namespace {

std::string gOut;
double gRatio = 1.0;

const char* KindOf(QWidget* w) {
    if (qobject_cast<QLineEdit*>(w)) return "edit";
    if (qobject_cast<QComboBox*>(w)) return "combo";
    if (qobject_cast<QLabel*>(w)) return "label";
    if (qobject_cast<QAbstractButton*>(w)) return "button";
    const QString cls = QString::fromLatin1(w->metaObject()->className());
    return cls.contains("Group") ? "group" : "custom";
}

// Waits for the window on the screen, has it taken, and lists its controls.
void Report(const char* name, TDialog& d) {
    QWidget* w = d.GetHandle();
    if (!w) {
        std::printf("missing %s\n", name);
        return;
    }
    if (!QTest::qWaitForWindowExposed(w->window(), 5000)) std::printf("unexposed %s\n", name);
    QTest::qWait(300);
    const std::string shot = gOut + "/" + name + ".png";
    QProcess::execute(QCoreApplication::applicationFilePath(), {"grab", QString::fromStdString(shot)});
    std::printf("dialog %s %s\n", name, shot.c_str());
    const QPoint origin = w->window()->mapToGlobal(QPoint(0, 0));
    std::printf("window %d %d %d %d\n", int(origin.x() * gRatio), int(origin.y() * gRatio),
                int(w->window()->width() * gRatio), int(w->window()->height() * gRatio));
    for (QWidget* c : w->window()->findChildren<QWidget*>()) {
        const int id = c->property("ctrlId").toInt();
        if (!id || !c->isVisible()) continue;
        const QPoint at = c->mapToGlobal(QPoint(0, 0));
        std::string text = d.GetDlgItemText(id);
        for (char& ch : text)
            if (ch == '\n') ch = ' ';
        std::printf("ctrl %d %s %d %d %d %d %s\n", id, KindOf(c), int(at.x() * gRatio), int(at.y() * gRatio),
                    int(c->width() * gRatio), int(c->height() * gRatio), text.c_str());
    }
    std::fflush(stdout);
}

// A modal dialog: reported from inside its own loop, then ended with Escape.
void Modal(const char* name, const std::function<void()>& open) {
    QTimer::singleShot(0, [name] {
        QWidget* w = QApplication::activeModalWidget();
        auto* d = w ? dynamic_cast<TDialog*>(TWindow::FromWidget(w)) : nullptr;
        if (!d) {
            std::printf("missing %s\n", name);
            return;
        }
        Report(name, *d);
        d->Destroy(IDCANCEL);
    });
    open();
}

void Script(TMapWindow& chart) {
    {
        NavStateGuard lock(NavStateMutex());
        gGeoPoints[kGeoOwnShip] = GeoPoint{deg2nrm(10.5), deg2nrm(59.0)};
        gNavBlock.cog = 0;
        gNavBlock.sog = 0;
        TargetRecord& t = gTargets[3];
        t = TargetRecord();
        t.id = 257123450;
        t.kind = 4;
        std::snprintf(t.name, sizeof t.name, "NORDIC STAR");
        // 2 nm on 135 degrees, sailing straight at the own ship.
        GeoPoint p{};
        DPC(gGeoPoints[kGeoOwnShip], p, 135.0 * 3.14159265358979 / 180.0, 2.0);
        t.position = ToEnginePoint(p);
        t.course = 315;
        t.speed = 10;
        t.colour = 2;
        t.aisPosition.mmsi = t.id;
        t.aisPosition.heading = 316;
        t.aisPosition.rot = 64;
        t.aisPosition.navStatus = 0;
        t.aisPosition.timeStamp = 33;
        t.aisPosition.channel = 'A';
        t.aisStatic.mmsi = t.id;
        std::memcpy(t.aisStatic.callSign, "LAXY7", 6);
        std::memcpy(t.aisStatic.destination, "BERGEN", 7);
        t.aisStatic.shipType = 71;
        t.aisStatic.etaMonth = 5, t.aisStatic.etaDay = 15, t.aisStatic.etaHour = 14, t.aisStatic.etaMinute = 30;
        t.aisStatic.toBow = 225, t.aisStatic.toStern = 70, t.aisStatic.toPort = 1, t.aisStatic.toStarboard = 31;
        t.aisStatic.draught = 122;
        t.aisStatic.imo = 9134270;
        for (auto& w : gRoute) w = WaypointRecord();
        const float legs[] = {1.5f, 2.0f, 3.25f, 4.0f};
        for (int k = 0; k < 4; ++k) gRoute[k].legLength = legs[k];
        gWaypointCount = 5;
        gActiveLeg = 0;
        gNavBlock.sog = 7.0f;
    }
    gSelectedTarget = 3;
    gIndexLineDistance = 50;
    gEditedDepth = 42;
    gDepthDataSeen = 1;
    gAutoMarkDistance = 12;
    gClientRect = chart.GetClientRect();
    std::memset(&gSettings, 0, sizeof gSettings);
    gSettings.symbolFilterColor = 3;
    gSettings.lineFilterColor = 4;
    gSettings.symbolTimeFilter = 1;
    gObjectFilter[kFilterSymbols] = {FilterRowTime(14, 5, 6, 2001, false), FilterRowTime(14, 5, 6, 2001, true),
                                     FilterRowTime(8, 1, 1, 2001, false)};
    gObjectFilter[kFilterLines] = gObjectFilter[kFilterSymbols];
    gObjectFilter[kFilterWorking] = gObjectFilter[kFilterSymbols];
}

void Run(TMapWindow& chart) {
    Script(chart);
    InstallTargetDialogs();
    InstallListDialogs();
    InstallSymbolLineDialogs();
    InstallTrackDialog();

    gMapWindowDialogs.openTargetBox(chart, true);
    QTest::qWait(200);
    if (auto* a = dynamic_cast<TDialog*>(chart.ArpaDlg)) Report("target", *a);
    if (auto* a = dynamic_cast<TDialog*>(chart.AisDlg)) Report("ais", *a);
    if (auto* a = dynamic_cast<TDialog*>(chart.ArpaDlg)) a->CmOk();
    QTest::qWait(100);

    gListMode = 2;
    gMapWindowDialogs.openList(chart);
    for (auto [text, id] : {std::pair{"Skagen run", 11}, {"Bergen approach", 12}, {"Oslofjord", 13}})
        gMapWindowDialogs.addListItem(chart, text, id);
    if (auto* l = dynamic_cast<TListDlg*>(chart.ListDlg)) {
        l->Combo->SetSelIndex(0);
        Report("list", *l);
    }
    delete chart.ListDlg;

    gMapWindowDialogs.openIndexBox(chart);
    if (auto* i = dynamic_cast<TDialog*>(chart.IndexDlg)) Report("index", *i);
    delete chart.IndexDlg;

    Modal("calculator", [&] {
        QTimer::singleShot(0, [] {
            if (auto* c = dynamic_cast<TCalcDlg*>(TWindow::FromWidget(QApplication::activeModalWidget()))) {
                c->To->SetText("5");
                c->EvTimer(1);
            }
        });
        gMapWindowDialogs.waypointCalculator(chart);
    });
    QCursor::setPos(300, 250);
    Modal("depth", [&] { gMapWindowDialogs.depthEdit(chart); });
    Modal("position", [&] { gMapWindowDialogs.position(chart); });
    Modal("symbols", [&] { gMapWindowDialogs.symbols(chart); });
    Modal("lines", [&] { gMapWindowDialogs.lines(chart); });
    Modal("selection", [&] {
        SelectionDlg d(&chart);
        d.Execute();
    });
    gListedLength = 12.25f;
    gObjectFilter[kFilterTracks] = gObjectFilter[kFilterSymbols];
    Modal("tracks", [&] { gMapWindowDialogs.tracks(chart); });

    // A station's prediction on a summer day (Kvitskjaer Ness of the fixture).
    TTideDialog* tide = nullptr;
    if (TD_LoadDataFiles(QM_SOURCE_DIR "/data/tide") == 0) {
        InstallTideDialogs();
        gMapWindowDialogs.tideBox(chart, 3543, 615, 0, 0.06f);
        QTest::qWait(200);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = dynamic_cast<TTideDialog*>(TWindow::FromWidget(w)); t && t->IsWindow()) tide = t;
    }
    if (tide) {
        tide->DayEdit->SetText("21");
        tide->MonthEdit->SetText("06");
        tide->YearEdit->SetText("2026");
        tide->ApplyClicked();
        QTest::qWait(200);
        Report("tide", *tide);
        tide->CmOk();
        QTest::qWait(100);
    } else {
        std::printf("missing tide\n");
    }
    std::printf("done\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    if (std::string(argv[1]) == "grab" && argc > 2) {
        QGuiApplication grabber(argc, argv);
        return QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromLocal8Bit(argv[2])) ? 0 : 1;
    }
    gOut = argv[1];
    TQtApplication qt(argc, argv);
    InitResources();
    gRatio = qt.devicePixelRatio();
    ChartScene scene;
    if (!scene.Open()) return 3;
    int rc = 0;
    QTimer::singleShot(0, [&] {
        Run(*scene.chart);
        scene.app.PostQuitMessage(0);
    });
    scene.app.Run();
    return rc;
}
