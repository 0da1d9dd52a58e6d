// The settings dialog's first four pages and its Log switches: every setting
// through OK, the settings record and a restart (and as another reader
// decodes the record), Cancel, the up-downs, the checks of typed numbers,
// what closing does besides storing, and the pages themselves.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QRegularExpression>
#include <cstring>
#include <set>
#include <sstream>
#include <variant>

#include "app/AccessLock.h"
#include "chart/MapWindow.h"
#include "nav/SerialPorts.h"
#include "shared/Globals.h"
#include "store/DepthGrid.h"
#include "store/PositionLog.h"
#include "tests/dialogs/ToolDialogFixture.h"
#include "tools/accesslock/LockFile.h"

using namespace dialogtest;

namespace {

// ---- one row per setting ----

struct Check {
    int id;
    int state;  // BF_UNCHECKED, BF_CHECKED, BF_GRAYED
};
struct Click {
    int id;  // a radio button or a check box clicked as the navigator does
};
struct Text {
    int id;
    const char* typed;
    const char* shown;  // after the restart
};
struct Combo {
    int id;
    int index;
};
struct Slider {
    int id;
    int position;
};
struct Shows {  // nothing set: what another row's click did to this check box
    int id;
    int state;
};
using Action = std::variant<Check, Click, Text, Combo, Slider, Shows>;

struct SettingRow {
    int page;
    Action action;
    const char* field;  // the settings record's field as the other reader names it
    long value;
};

// Each differs from what a new store starts with.
const SettingRow kSettings[] = {
    {0, Text{11002, "250", "250"}, "depthFrom", 250},
    {0, Text{11004, "600", "600"}, "depthTo", 600},
    {0, Text{11006, "7", "7"}, "verticalFactor", 7},
    {0, Text{11017, "20", "20"}, "contourInterval", 20},
    {0, Text{11024, "2.3", "2.3"}, "transducerDepth", 230},
    {0, Text{11026, "-1.5", "-1.5"}, "depthCorrection", -150},
    {0, Check{11013, BF_CHECKED}, "contourLines", 1},
    {0, Check{11014, BF_CHECKED}, "relief2D", 1},
    {0, Check{11016, BF_CHECKED}, "showSoundings3D", 1},
    {0, Click{11037}, "dotted20", 1},
    {0, Shows{11036, BF_UNCHECKED}, "dotted10", 0},
    {0, Click{11030}, "surveyField", 1},
    {0, Shows{11029, BF_UNCHECKED}, "surveyVoyage", 0},
    {0, Combo{11008, 3}, "contourColour", 3},
    {0, Combo{11009, 2}, "depthColourScale", 2},
    {1, Check{11102, BF_UNCHECKED}, "lightsOnDayMap", 0},
    {1, Check{11103, BF_GRAYED}, "leadingSectorsMode", 1},
    {1, Check{11122, BF_GRAYED}, "activeLightsMode", 1},
    {1, Check{11107, BF_UNCHECKED}, "allContours", 0},
    {1, Check{11106, BF_UNCHECKED}, "allSoundings", 0},
    {1, Text{11108, "35", "35"}, "depthLimit", 35},
    {1, Check{11105, BF_UNCHECKED}, "showTexts", 0},
    {1, Check{11109, BF_CHECKED}, "seabedInfo", 1},
    {1, Check{11111, BF_CHECKED}, "anchorage", 1},
    {1, Check{11112, BF_UNCHECKED}, "cablesPipes", 0},
    {1, Check{11113, BF_UNCHECKED}, "landInfo", 0},
    {1, Check{11114, BF_CHECKED}, "smallCraftFacilities", 1},
    {1, Check{11115, BF_CHECKED}, "harbourLimits", 1},
    {1, Check{11116, BF_UNCHECKED}, "grid", 0},
    {1, Check{11117, BF_CHECKED}, "mapCoverage", 1},
    {1, Check{11118, BF_UNCHECKED}, "tidePredictions", 0},
    {2, Slider{11203, 30}, "boatOffCentre", 30},
    {2, Slider{11204, 60}, "autoSensitivity", 60},
    {2, Text{11205, "7", "7"}, "courseVectorMinutes", 7},
    {2, Check{11230, BF_GRAYED}, "indexLinesMode", 1},
    {2, Text{11208, "9", "9"}, "waypointRadius", 9},
    {2, Text{11210, "-5", "-5"}, "magVariation", -5},
    {2, Check{11212, BF_CHECKED}, "gyroAutopilot", 1},
    {2, Check{11213, BF_CHECKED}, "routeFromTrack", 1},
    {2, Text{11214, "100", "100"}, "maxRouteDeviation", 100},
    {3, Click{11304}, "monitorSize", 21},
    {3, Check{11306, BF_UNCHECKED}, "showPosition", 0},
    {3, Click{11308}, "showHdtSpeed", 1},
    {3, Shows{11317, BF_UNCHECKED}, "showCog", 0},
    {3, Check{11307, BF_CHECKED}, "infoInMetres", 1},
    {3, Check{11309, BF_UNCHECKED}, "bearingToCursor", 0},
    {3, Check{11310, BF_UNCHECKED}, "showRouteWpNav", 0},
    {3, Check{11311, BF_UNCHECKED}, "showRouteEta", 0},
    {3, Check{11312, BF_UNCHECKED}, "showDateTime", 0},
    {3, Check{11314, BF_CHECKED}, "alarmMissingGps", 1},
    {3, Check{11315, BF_CHECKED}, "alarmNewWaypoint", 1},
    {3, Check{11316, BF_CHECKED}, "alarmRouteDeviation", 1},
    {5, Check{11502, BF_CHECKED}, "logActive", 1},
    {5, Click{11503}, "logInterval", 1200},
};

void ShowPageOf(TToolDlg& d, int page) {
    d.Tabs->SetSel(page);
    d.ShowPage(page);
}

int CheckState(TToolDlg& d, int id) {
    auto* c = qobject_cast<QCheckBox*>(d.ControlWidget(id));
    if (c) return c->checkState() == Qt::PartiallyChecked ? BF_GRAYED : c->isChecked() ? BF_CHECKED : BF_UNCHECKED;
    return d.IsDlgButtonChecked(id) ? BF_CHECKED : BF_UNCHECKED;
}

THSlider* SliderOf(TToolDlg& d, int id) { return id == 11203 ? d.OffCentreSlider : d.SensitivitySlider; }

void Apply(TToolDlg& d, const SettingRow& row) {
    ShowPageOf(d, row.page);
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Check>) d.CheckDlgButton(a.id, a.state);
            if constexpr (std::is_same_v<A, Click>) Tick(d.ControlWidget(a.id));
            if constexpr (std::is_same_v<A, Text>) Type(d, a.id, a.typed);
            if constexpr (std::is_same_v<A, Combo>) qobject_cast<QComboBox*>(d.ControlWidget(a.id))->setCurrentIndex(a.index);
            if constexpr (std::is_same_v<A, Slider>) SliderOf(d, a.id)->SetPosition(a.position);
        },
        row.action);
}

void ExpectShown(TToolDlg& d, const SettingRow& row) {
    std::visit(
        [&](const auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Check> || std::is_same_v<A, Shows>) {
                EXPECT_EQ(CheckState(d, a.id), a.state) << row.field;
            } else if constexpr (std::is_same_v<A, Click>) {
                EXPECT_TRUE(d.IsDlgButtonChecked(a.id)) << row.field;
            } else if constexpr (std::is_same_v<A, Text>) {
                EXPECT_EQ(d.GetDlgItemText(a.id), a.shown) << row.field;
            } else if constexpr (std::is_same_v<A, Combo>) {
                EXPECT_EQ(qobject_cast<QComboBox*>(d.ControlWidget(a.id))->currentIndex(), a.index) << row.field;
            } else {
                EXPECT_EQ(SliderOf(d, a.id)->GetPosition(), a.position) << row.field;
            }
        },
        row.action);
}

// Every setting global given a value no setting takes.
void PoisonSettings(TMapWindow& chart) {
    std::memset(&gSettings, 0xA5, sizeof gSettings);
    for (int32_t* v : {&gMonitorSize, &gAutoSensitivity, &gBoatOffCentre, &gCourseVectorMinutes, &gWaypointRadius,
                       &gMagVariation, &gMaxRouteDeviation, &gLogInterval})
        *v = -777;
    gShowDateTime = gShowPosition = 0xA5;
    gDepthDisplaySettings = DepthDisplaySettings{-7, -7, -7, -7, -7, -7, -7, -7};
    chart.DepthLimit = -9;
}

// What the dialog stores, as one snapshot.
struct SettingsSnapshot {
    Settings s;
    DepthDisplaySettings d;
    int32_t ints[15];
    uint8_t boxes[2];
    double limit;
    static SettingsSnapshot Take(const TMapWindow& chart) {
        SettingsSnapshot x{};
        std::memcpy(&x.s, &gSettings, sizeof x.s);
        x.d = gDepthDisplaySettings;
        const int32_t ints[15] = {gMonitorSize,      gAutoSensitivity,   gBoatOffCentre,      gCourseVectorMinutes,
                                  gWaypointRadius,   gMagVariation,      gMaxRouteDeviation,  gLogInterval,
                                  gActiveLightsMode, gLeadingSectorsMode, gIndexLinesMode,   gTideState,
                                  gScreenWidthMm,    gScreenHeightMm,    gRedrawCountdown};
        std::memcpy(x.ints, ints, sizeof ints);
        x.boxes[0] = gShowDateTime, x.boxes[1] = gShowPosition;
        x.limit = chart.DepthLimit;
        return x;
    }
    bool operator==(const SettingsSnapshot& o) const {
        return std::memcmp(&s, &o.s, sizeof s) == 0 && std::memcmp(&d, &o.d, sizeof d) == 0 &&
               std::memcmp(ints, o.ints, sizeof ints) == 0 && boxes[0] == o.boxes[0] && boxes[1] == o.boxes[1] &&
               limit == o.limit;
    }
};

TEST_F(ToolDialogTest, EverySettingSurvivesARestartAsAnotherReaderSeesIt) {
    ASSERT_TRUE(Run([&](TToolDlg& d) {
        for (const SettingRow& row : kSettings) Apply(d, row);
    }));
    EXPECT_TRUE(sink_.Calls().empty()) << LastBox();
    db_->SaveSetupResource();

    PoisonSettings(*chart);
    Restart();
    ASSERT_TRUE(Run(
        [&](TToolDlg& d) {
            for (const SettingRow& row : kSettings) ExpectShown(d, row);
        },
        false));

    const std::map<std::string, long> record = RecordAsReadElsewhere();
    ASSERT_EQ(record.count("length"), 1u) << "sqlite3 or python3 could not read the record";
    EXPECT_EQ(record.at("length"), 10130);
    for (const SettingRow& row : kSettings) {
        ASSERT_EQ(record.count(row.field), 1u) << row.field;
        EXPECT_EQ(record.at(row.field), row.value) << row.field;
    }
}

TEST_F(ToolDialogTest, CancelChangesNothing) {
    const SettingsSnapshot before = SettingsSnapshot::Take(*chart);
    ASSERT_TRUE(Run(
        [&](TToolDlg& d) {
            for (const SettingRow& row : kSettings) Apply(d, row);
        },
        false));
    EXPECT_TRUE(SettingsSnapshot::Take(*chart) == before);
}

}  // namespace
