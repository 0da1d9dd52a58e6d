// The information boxes over the chart: their texts from the shared values
// (with the edge cases of units, routes and arrival times), their places
// against one another, the route gauges, the flashing alarm box and the
// depth survey swatches.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QWidget>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include "chart/ChartState.h"
#include "chart/InfoBox.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/InfoBoxes.h"
#include "nav/SerialPorts.h"
#include "platform/framework/Resources.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DepthGrid.h"
#include "tests/dialogs/DialogTestApp.h"

using namespace dialogtest;

namespace {

// Gives the boxes a known starting state: a valid fix, the cursor on the chart, depths in metres
// and fresh route values. A test then sets only what differs from that. It runs in SetUp and again
// before each row of the text table.
void ResetBoxGlobals() {
    std::memset(&gSettings, 0, sizeof gSettings);
    gBoxLayout = InfoBoxLayout{};
    {
        // The guard covers the nav block, the points and the route with its count and active leg;
        // the inner braces release it before the remaining globals are set.
        NavStateGuard lock(NavStateMutex());
        std::memset(&gNavBlock, 0, sizeof gNavBlock);
        gNavBlock.fixQuality = 1;
        for (auto& g : gGeoPoints) g = GeoPoint{};
        std::memset(static_cast<void*>(gRoute), 0, sizeof gRoute);
        gWaypointCount = 0;
        gActiveLeg = 0;
    }
    gHeadingUsed = 0;
    gLineBearing = gLineDistance = 0;
    gBearingState = 0;
    gCursorOverChart = 1;
    gDepthNotMetres = 0;
    gDepthUnitFactor = 0.1;
    gTideHeightHere = 0;
    gDepthSurveyOn = 0;
    gFixBlink = 0;
    gSeabedSaveRequest = 0;
    gAlarmMissingGps = gAlarmRouteDeviation = 0;
    gBearingToWaypoint = gDistanceToWaypoint = 0;
    gCrossTrackError = 0;
    gActiveLegXteLimit = 0;
    // -1 stands for no chosen waypoint, because 0 is already the index of the first one.
    gSelectedWaypoint = -1;
    gRouteFromOwnShip = 0;
    gRouteState = 0;
    gRouteValuesFresh = 1;
    gPaletteScheme = 0;
    gNow = 0;
    gLocalTime = std::tm{};
}

// Each test gets reset globals and a shown chart window of 800 by 600 as the parent of its boxes.
// The globals outlive a test, so the reset in SetUp is what keeps tests independent.
class InfoBoxes : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp();
        ResetBoxGlobals();
        InstallInfoBoxes();
        chart = std::make_unique<TChartStandIn>(0, 0, 800, 600);
        ASSERT_TRUE(chart->Create());
        chart->GetHandle()->setGeometry(0, 0, 800, 600);
        chart->ShowWindow(SW_SHOWNORMAL);
        Pump();
    }
    void TearDown() override {
        // The chart goes first and the events are pumped afterwards, so that whatever its
        // destruction queued is handled before the next test starts.
        chart.reset();
        Pump();
    }
    // Makes the box with the given template number on the chart. The caller deletes it. The result
    // is null if the box is not a TDialog, and EXPECT is used because ASSERT cannot stand in a
    // function that returns a value.
    TDialog* Open(int templateId) {
        TWindow* w = MakeChartBox(*chart, templateId);
        EXPECT_NE(w, nullptr) << templateId;
        return dynamic_cast<TDialog*>(w);
    }
    // The box's place in the chart window's client area.
    static QRect Place(TWindow* box) { return box->GetHandle()->geometry(); }
    std::unique_ptr<TChartStandIn> chart;
};

// Pumps events until the condition holds, for at most 200 rounds. The condition is asked once more
// at the end, so a change made by the last round still counts.
bool PumpUntilTrue(const std::function<bool()>& done) {
    for (int i = 0; i < 200 && !done(); ++i) Pump(1);
    return done();
}

// Changes the nav block under its lock. The guard is gone when the call returns, so a caller may
// take the same lock afterwards, as some of the rows below do.
void SetNav(const std::function<void(NavBlock&)>& f) {
    NavStateGuard lock(NavStateMutex());
    f(gNavBlock);
}

// ---- texts ----------------------------------------------------------------------

TEST_F(InfoBoxes, TextsOfTheValuesAndTheirEdgeCases) {
    // One case: set changes the reset globals, then box number box is opened and the text of
    // control is compared with text.
    struct Row {
        const char* what;
        int box;
        std::function<void()> set;
        int control;
        const char* text;
    };
    // Several rows fix the rounding and the limits between formats. A bearing of 10 with heading
    // 350 gives -340, wrapped to 020.0. A distance of 0.3 nm is 0.3 * 1852 = 555.6, shown as 556
    // mtr, while 0.5 nm stays in miles even with infoInMetres set. The exact tie 7.25 prints as
    // 007.2, and a depth of 12.34 plus a tide of 0.5 as 12.8.
    const Row rows[] = {
        {"relative bearing across north", 15, [] { gLineBearing = 10; gHeadingUsed = 350; }, 1502, "020.0 \xB0"},
        {"true bearing", 15, [] { gLineBearing = 7.25; }, 1501, "007.2 \xB0"},
        {"0.3 nm in metres", 15, [] { gLineDistance = 0.3; gSettings.infoInMetres = 1; }, 1503, "556 mtr"},
        {"0.3 nm", 15, [] { gLineDistance = 0.3; }, 1503, "0.30 Nm"},
        {"0.5 nm is no longer metres", 15, [] { gLineDistance = 0.5; gSettings.infoInMetres = 1; }, 1503, "0.50 Nm"},
        {"tens of miles", 15, [] { gLineDistance = 12.34; gSettings.infoInMetres = 1; }, 1503, "12.3 Nm"},
        {"123.4 nm", 15, [] { gLineDistance = 123.4; }, 1503, "123 Nm"},
        // Until the pointer has been on the chart there is no cursor to measure to.
        {"no cursor yet: no bearing", 15, [] { gLineBearing = 7.25; gCursorOverChart = 0; }, 1501, ""},
        {"no cursor yet: no distance", 15, [] { gLineDistance = 0.3; gCursorOverChart = 0; }, 1503, ""},
        {"no cursor yet: a bearing tool's distance", 15,
         [] { gLineDistance = 0.3; gCursorOverChart = 0; gBearingState = 1; }, 1503, "0.30 Nm"},
        {"course over ground", 16, [] { gSettings.showCog = 1; SetNav([](NavBlock& n) { n.cog = 5.5f; }); }, 1602,
         "005.5 \xB0"},
        {"heading", 16, [] { gHeadingUsed = 271.0f; }, 1602, "271.0 \xB0"},
        {"speed", 16, [] { SetNav([](NavBlock& n) { n.sog = 6.35f; }); }, 1601, "6.3 kt"},
        {"no fix: no speed", 16, [] { SetNav([](NavBlock& n) { n.sog = 6.0f; n.fixQuality = 0; }); }, 1601, ""},
        {"no fix: no course over ground", 16,
         [] { gSettings.showCog = 1; SetNav([](NavBlock& n) { n.cog = 90; n.fixQuality = 0; }); }, 1602, ""},
        {"no fix: a gyro heading stays", 16,
         [] { gHeadingUsed = 12; SetNav([](NavBlock& n) { n.headingHold = 3; n.fixQuality = 0; }); }, 1602,
         "012.0 \xB0"},
        {"depth with the tide and correction", 24,
         [] { SetNav([](NavBlock& n) { n.depth = 12.34f; }); gTideHeightHere = 0.5f; }, 2401, "12.8 mtr"},
        {"150 m", 24, [] { SetNav([](NavBlock& n) { n.depth = 150.0f; }); }, 2401, "150 mtr"},
        {"feet without the correction", 24,
         [] {
             // The factor applies to tenths of a metre: 10 m is 100 tenths, times 0.32808399 is
             // 32.8. Had the tide of 0.5 been added, the text would show about 34.4, so this row
             // proves that it is left out.
             SetNav([](NavBlock& n) { n.depth = 10.0f; });
             gTideHeightHere = 0.5f;
             gDepthNotMetres = 1;
             gDepthUnitFactor = 0.32808399;
         },
         2401, "32.8 feet"},
        {"fathoms", 24,
         [] {
             // 100 tenths times 0.054680664 is 5.47, shown as 5.5. gDepthNotMetres is 1 as in the
             // feet row, so the factor is what tells the two units apart.
             SetNav([](NavBlock& n) { n.depth = 10.0f; });
             gDepthNotMetres = 1;
             gDepthUnitFactor = 0.054680664;
         },
         2401, "5.5 fath"},
        {"wind", 25, [] { SetNav([](NavBlock& n) { n.windSpeed = 7.25f; n.windDirection = 5.0f; }); }, 2501,
         " 7.2 m/s  005 \xB0"},
        {"own latitude", 22, [] { SetNav([](NavBlock& n) { n.latitude = 56.5; }); }, 2201, " 56\xB0 30.000 N"},
        {"own longitude west", 22, [] { SetNav([](NavBlock& n) { n.longitude = -3.25; }); }, 2202,
         "  3\xB0 15.000 W"},
        {"no fix: no own latitude", 22, [] { SetNav([](NavBlock& n) { n.latitude = 56.5; n.fixQuality = 0; }); },
         2201, ""},
        {"no fix: the cursor stays", 22,
         [] {
             // SetNav has released the lock by the time the guard on the next line takes it for
             // the cursor point.
             SetNav([](NavBlock& n) { n.fixQuality = 0; });
             NavStateGuard lock(NavStateMutex());
             gGeoPoints[kGeoCursorEntry] = GeoPoint{0, deg2nrm(-10.50001)};
         },
         2204, " 10\xB0 30.000 S"},
        {"no cursor yet: no cursor latitude", 22,
         [] {
             // The cursor point is still filled in below, so an empty text can only come from the
             // flag and not from a missing position.
             gCursorOverChart = 0;
             NavStateGuard lock(NavStateMutex());
             gGeoPoints[kGeoCursorEntry] = GeoPoint{0, deg2nrm(58.5)};
         },
         2204, ""},
        {"date: day, month, two-digit year, time", 18,
         [] { gLocalTime.tm_mday = 3, gLocalTime.tm_mon = 0, gLocalTime.tm_year = 25, gLocalTime.tm_hour = 7,
              gLocalTime.tm_min = 5; },
         1801, "03.01.25   07:05"},
        {"last leg", 19,
         [] {
             // With three waypoints leg 2 is the last one, so "( end )" takes the place of a
             // following bearing. The tourFlag of the active leg's entry selects "tour"; without
             // it the text ends in "ret".
             gRouteState = 1, gWaypointCount = 3, gActiveLeg = 2, gBearingToWaypoint = 45.0f;
             gRoute[2].tourFlag = 1;
         },
         1901, "045.0 \xB0  ( end )  tour"},
        {"next leg's bearing", 19,
         [] {
             gRouteState = 1, gWaypointCount = 4, gActiveLeg = 1, gBearingToWaypoint = 5.0f;
             // Entry 1 belongs to the leg that starts at waypoint 1, so while the ship is still
             // heading for that waypoint its bearing is the next one, shown in brackets.
             gRoute[1].legBearing = 350.0f;
         },
         1901, "005.0 \xB0  ( 350.0 \xB0)  ret"},
        {"under a mile", 19, [] { gDistanceToWaypoint = 0.456f; }, 1902, "0.46 Nm"},
        {"a mile or more", 19, [] { gDistanceToWaypoint = 1.25f; }, 1902, "1.2 Nm"},
        {"in metres", 19, [] { gDistanceToWaypoint = 0.2f; gSettings.infoInMetres = 1; }, 1902, "370 mtr"},
        {"0.03 nm to starboard", 19, [] { gRouteState = 1, gWaypointCount = 3, gActiveLeg = 1, gCrossTrackError = -0.03; },
         1903, "0.03 Nm stbd"},
        {"56 m to starboard", 19,
         [] {
             // A negative error lies to starboard and its sign is dropped from the text: 0.03 *
             // 1852 = 55.56, shown as 56.
             gRouteState = 1, gWaypointCount = 3, gActiveLeg = 1, gCrossTrackError = -0.03;
             gSettings.infoInMetres = 1;
         },
         1903, "56 mtr stbd"},
        {"to port", 19, [] { gRouteState = 1, gWaypointCount = 3, gActiveLeg = 1, gCrossTrackError = 0.2; }, 1903,
         "0.20 Nm port"},
        {"first leg keeps the template's text", 19,
         [] { gRouteState = 1, gWaypointCount = 3, gActiveLeg = 0, gCrossTrackError = 0.2; }, 1903, "0.00 Nm stbd"},
        {"no speed: no arrival", 20,
         [] { gWaypointCount = 3, gActiveLeg = 1, gSelectedWaypoint = 2, gDistanceToWaypoint = 2; }, 2003, "......."},
        {"no speed: no time to go", 20, [] { gWaypointCount = 3, gActiveLeg = 1, gSelectedWaypoint = 1; }, 2005,
         "2:   .............. "},
        {"a tiny speed is no speed", 20,
         [] {
             // At 1e-30 kt the 5 nm would take 5e30 hours, far more than a clock time can hold, so
             // a test for exactly zero speed would not be enough.
             gWaypointCount = 3, gActiveLeg = 1, gSelectedWaypoint = 1, gDistanceToWaypoint = 5;
             gNow = 2000000000;
             SetNav([](NavBlock& n) { n.sog = 1e-30f; });
         },
         2003, "......."},
        {"arrival over a day ahead shows the date", 20,
         [] {
             ::setenv("TZ", "UTC", 1), ::tzset();
             // 250 nm at 10 kt takes 25 hours, and 25 hours after 14 November 22:13:20 is 15
             // November 23:13:20. The time zone is fixed first because the expected text depends
             // on it.
             gWaypointCount = 2, gActiveLeg = 1, gSelectedWaypoint = 1, gDistanceToWaypoint = 250;
             gNow = 1700000000;  // 2023-11-14 22:13:20 UTC
             SetNav([](NavBlock& n) { n.sog = 10.0f; });
         },
         2002, "15/11"},
        {"arrival within a day", 20,
         [] {
             ::setenv("TZ", "UTC", 1), ::tzset();
             // 10 nm at 10 kt takes one hour, so 22:13:20 becomes 23:13 and no date is needed.
             gWaypointCount = 2, gActiveLeg = 1, gSelectedWaypoint = 1, gDistanceToWaypoint = 10;
             gNow = 1700000000;
             SetNav([](NavBlock& n) { n.sog = 10.0f; });
         },
         2003, "23:13"},
        {"distance over the legs to the chosen waypoint", 20,
         [] {
             // The way to waypoint 3 is the rest of the active leg plus the lengths in entries 1
             // and 2: 1 + 2.5 + 3.25 = 6.75, shown as 6.8. The entry of the chosen waypoint itself
             // is not added.
             gWaypointCount = 4, gActiveLeg = 1, gSelectedWaypoint = 3, gDistanceToWaypoint = 1;
             gRoute[1].legLength = 2.5f, gRoute[2].legLength = 3.25f;
         },
         2004, "6.8"},
        {"the chosen waypoint numbered from 1", 20, [] { gWaypointCount = 4, gActiveLeg = 1, gSelectedWaypoint = 3; },
         2006, "4:"},
        {"from own ship from 0", 20,
         [] { gWaypointCount = 4, gActiveLeg = 1, gSelectedWaypoint = 3, gRouteFromOwnShip = 1; }, 2006, "3:"},
        {"the last one says end", 20, [] { gWaypointCount = 4, gSelectedWaypoint = 3; }, 2007, "end"},
        // Following has not yet computed anything for the ship (no fix since
        // it started, or the overview band): the zeros are no values.
        {"no route values: no bearing", 19, [] { gRouteState = 1, gWaypointCount = 3, gRouteValuesFresh = 0; }, 1901,
         ""},
        {"no route values: no distance", 19, [] { gRouteState = 1, gWaypointCount = 3, gRouteValuesFresh = 0; }, 1902,
         ""},
        {"no route values: no cross-track error", 19,
         [] { gRouteState = 1, gWaypointCount = 3, gActiveLeg = 1, gRouteValuesFresh = 0; }, 1903, ""},
        {"no route values: no distance to the chosen one", 20,
         [] { gWaypointCount = 4, gSelectedWaypoint = 3, gRoute[0].legLength = 2.5f, gRouteValuesFresh = 0; }, 2004,
         ""},
        {"no route values: no arrival", 20,
         [] {
             // The speed is valid here, so the dots can only come from the stale route values.
             gWaypointCount = 2, gActiveLeg = 1, gSelectedWaypoint = 1, gRouteValuesFresh = 0;
             SetNav([](NavBlock& n) { n.sog = 10.0f; });
         },
         2003, "......."},
        {"no route values: no time to go", 20,
         [] {
             // Stale values leave this control empty, unlike a missing speed, which gives the
             // waypoint number and dots.
             gWaypointCount = 2, gActiveLeg = 1, gSelectedWaypoint = 1, gRouteValuesFresh = 0;
             SetNav([](NavBlock& n) { n.sog = 10.0f; });
         },
         2005, ""},
        {"no route values: the chosen waypoint stays", 20,
         [] { gWaypointCount = 4, gSelectedWaypoint = 3, gRouteValuesFresh = 0; }, 2006, "4:"},
    };
    for (const Row& r : rows) {
        // Without this reset a row would inherit the settings of the row before it.
        ResetBoxGlobals();
        r.set();
        // A new box for each row starts from the template's texts, which the row about the first
        // leg relies on, and carries nothing over from an earlier update.
        TDialog* box = Open(r.box);
        ASSERT_NE(box, nullptr) << r.what;
        UpdateInfoBox(box);
        EXPECT_EQ(box->GetDlgItemText(r.control), r.text) << r.what;
        delete box;
    }
}

TEST_F(InfoBoxes, DateBoxWritesOncePerMinute) {
    // tm_mon counts from 0, so 11 is December and is printed as 12.
    gLocalTime.tm_mday = 31, gLocalTime.tm_mon = 11, gLocalTime.tm_year = 99, gLocalTime.tm_hour = 23;
    gLocalTime.tm_min = 59;
    TDialog* box = Open(18);
    EXPECT_EQ(box->GetDlgItemText(1801), "31.12.99   23:59");
    // Within the minute nothing is written, even when the text was changed.
    box->SetDlgItemText(1801, "x");
    // Only the hour changes and the minute stays 59. The box compares nothing but the minute, so
    // the "x" must survive the update.
    gLocalTime.tm_hour = 0;
    UpdateInfoBox(box);
    EXPECT_EQ(box->GetDlgItemText(1801), "x");
    // Going from 59 to 0 counts as a new minute. The day stays at 31 because the test moves only
    // the clock fields.
    gLocalTime.tm_min = 0;
    UpdateInfoBox(box);
    EXPECT_EQ(box->GetDlgItemText(1801), "31.12.99   00:00");
    // A new box writes at once, though the minute is the same.
    delete box;
    // The minute written last must not outlast the box; otherwise this one would keep its template
    // text until the next minute.
    box = Open(18);
    EXPECT_EQ(box->GetDlgItemText(1801), "31.12.99   00:00");
    delete box;
}

// ---- the alarm box ----------------------------------------------------------------

TEST_F(InfoBoxes, AlarmFlashesAndShowsTheHighestCause) {
    TDialog* box = Open(27);
    // The set-up's first update shows the word.
    EXPECT_EQ(box->GetDlgItemText(2701), "Alarm");
    // Each update switches the word over, starting with blank because the word is already showing.
    // The flashing therefore follows the number of updates and not a clock of its own.
    for (const char* expected : {"", "Alarm", "", "Alarm"}) {
        UpdateInfoBox(box);
        EXPECT_EQ(box->GetDlgItemText(2701), expected);
    }
    struct Row {
        // Rows run from the highest cause down: a missing GPS wins over a route deviation, and
        // with neither flag set the text falls back to the new waypoint or course.
        uint8_t missing, deviation;
        const char* cause;
    } rows[] = {{1, 1, "Missing GPS"}, {1, 0, "Missing GPS"}, {0, 1, "Route deviation"}, {0, 0, "New WP / CTS"}};
    for (const Row& r : rows) {
        gAlarmMissingGps = r.missing, gAlarmRouteDeviation = r.deviation;
        // This update also toggles the word in 2701, which is why only the cause in 2702 is
        // compared here.
        UpdateInfoBox(box);
        EXPECT_EQ(box->GetDlgItemText(2702), r.cause);
    }
    delete box;
}

TEST_F(InfoBoxes, AlarmBoxIsYellowOnRed) {
    gAlarmMissingGps = 1;
    TDialog* box = Open(27);
    Pump(10);
    // The box is drawn into an image with its child controls, so the colours are judged as they
    // appear and not as they were set.
    const QImage img = box->GetHandle()->grab().toImage();
    ASSERT_FALSE(img.isNull());
    int red = 0, yellow = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb p = img.pixel(x, y);
            // The bounds leave room for blended pixels at the edges of the letters. Red and yellow
            // differ in green alone, and pixels between 60 and 200 count as neither.
            if (qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60) ++red;
            if (qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 60) ++yellow;
        }
    // Half of the area must be red but only a fiftieth yellow, since thin letters cover little of
    // the box.
    const int all = img.width() * img.height();
    EXPECT_GT(red, all / 2) << "the background is red";
    EXPECT_GT(yellow, all / 50) << "the texts are yellow";
    auto* label = qobject_cast<QLabel*>(box->ControlWidget(2702));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(255, 255, 0));
    // If the label filled its own background, it would cover the red of the box behind the text.
    EXPECT_FALSE(label->autoFillBackground());
    delete box;
}

// ---- the depth swatches -----------------------------------------------------------

TEST_F(InfoBoxes, DepthSwatchesBlinkWhileRecordingAndAClickSwitchesTheSurvey) {
    auto* box = dynamic_cast<TDepthDlg*>(Open(24));
    ASSERT_NE(box, nullptr);
    // The button face colour is what a swatch shows while it is unlit.
    const uint32_t face = GetSysColor(COLOR_BTNFACE).GetValue();
    const uint32_t red = TColor(255, 0, 0).GetValue();
    struct Row {
        const char* survey;
        // With neither voyage nor field set both swatches light up; voyage alone lights 2402 and
        // field alone 2403. In the last row blink is 0, and both stay unlit although the survey is
        // on.
        uint8_t voyage, field, blink;
        uint32_t c2402, c2403;
    } rows[] = {
        {"detail", 0, 0, 1, red, red},  {"voyage", 1, 0, 1, red, face}, {"field", 0, 1, 1, face, red},
        {"between fixes", 0, 0, 0, face, face},
    };
    gDepthSurveyOn = 1;
    for (const Row& r : rows) {
        gSettings.surveyVoyage = r.voyage, gSettings.surveyField = r.field, gFixBlink = r.blink;
        box->UpdateInfo();
        EXPECT_EQ(box->Swatch2402->GetColor(), r.c2402) << r.survey;
        EXPECT_EQ(box->Swatch2403->GetColor(), r.c2403) << r.survey;
    }
    // A click on a swatch stops the recording and asks for the tile to be
    // saved; the next starts it without a save.
    gFixBlink = 1;
    // Sends the click notification straight from the swatch, while the second click below goes
    // through the control's widget. The last row left voyage and field at 0, so with blink at 1
    // the survey flag alone decides the colour of both swatches.
    box->Swatch2403->NotifyParent(1);
    EXPECT_EQ(gDepthSurveyOn, 0);
    EXPECT_EQ(gSeabedSaveRequest.load(), 1);
    EXPECT_EQ(box->Swatch2402->GetColor(), face);
    // Cleared by hand so that a save wrongly requested by the second click would show.
    gSeabedSaveRequest = 0;
    Click(box->ControlWidget(2402));
    EXPECT_EQ(gDepthSurveyOn, 1);
    EXPECT_EQ(gSeabedSaveRequest.load(), 0);
    EXPECT_EQ(box->Swatch2402->GetColor(), red);
    delete box;
}

// ---- places -----------------------------------------------------------------------

TEST_F(InfoBoxes, BoxesStackAlongTheEdgesAndGiveTheirHeightsBack) {
    // An offset other than 0 shows which boxes follow it: those at the top left start at x = 31,
    // those at the bottom left at x = 0.
    gBoxLayout.LeftOffset = 31;
    const TRect client = chart->GetClientRect();
    const int cw = client.Width(), ch = client.Height();
    // The opening order matters, because a box is placed by the heights that earlier boxes stored
    // in gBoxLayout: position, date, wind down the top left; bearing, course, depth up the bottom
    // left; route and arrival up the bottom right.
    TWindow* pos = Open(22);
    TWindow* date = Open(18);
    TWindow* wind = Open(25);
    TWindow* bearing = Open(15);
    TWindow* course = Open(16);
    TWindow* depth = Open(24);
    TWindow* alarm = Open(27);
    TWindow* nav = Open(19);
    TWindow* eta = Open(20);
    const QRect p = Place(pos), d = Place(date), w = Place(wind), b = Place(bearing), c = Place(course),
                de = Place(depth), a = Place(alarm), n = Place(nav), e = Place(eta);
    EXPECT_EQ(p.topLeft(), QPoint(31, 0));
    EXPECT_EQ(gBoxLayout.PositionHeight, p.height());
    EXPECT_EQ(d.topLeft(), QPoint(31, p.height()));
    EXPECT_EQ(gBoxLayout.DateHeight, d.height());
    EXPECT_EQ(w.topLeft(), QPoint(31, p.height() + d.height()));
    EXPECT_EQ(b.topLeft(), QPoint(0, ch - b.height()));
    EXPECT_EQ(gBoxLayout.BearingHeight, b.height());
    EXPECT_EQ(c.topLeft(), QPoint(0, ch - c.height() - b.height()));
    EXPECT_EQ(gBoxLayout.CourseSpeedHeight, c.height());
    // The depth box is the third from the bottom, so the heights of both the bearing and the
    // course box come off as well.
    EXPECT_EQ(de.topLeft(), QPoint(0, ch - de.height() - b.height() - c.height()));
    EXPECT_EQ(a.topLeft(), QPoint(cw - a.width(), 0));
    EXPECT_EQ(n.topLeft(), QPoint(cw - n.width(), ch - n.height()));
    EXPECT_EQ(gBoxLayout.RouteNavHeight, n.height());
    EXPECT_EQ(e.topLeft(), QPoint(cw - e.width(), ch - e.height() - n.height()));
    for (TWindow* box : {pos, date, wind, bearing, course, depth, alarm, nav, eta}) {
        EXPECT_TRUE(box->GetHandle()->isVisible());
        delete box;
    }
    // Deleting a box sets its stored height back to 0; otherwise the next box opened at that edge
    // would leave a gap.
    EXPECT_EQ(gBoxLayout.PositionHeight, 0);
    EXPECT_EQ(gBoxLayout.DateHeight, 0);
    EXPECT_EQ(gBoxLayout.BearingHeight, 0);
    EXPECT_EQ(gBoxLayout.CourseSpeedHeight, 0);
    EXPECT_EQ(gBoxLayout.RouteNavHeight, 0);
}

TEST_F(InfoBoxes, AChartSmallerThanItsBoxesClipsThem) {
    // 60 by 20 pixels is smaller than the route box, which forces the overlap.
    chart->GetHandle()->setGeometry(0, 0, 60, 20);
    Pump();
    TWindow* nav = Open(19);
    const QRect n = Place(nav);
    // Placed at the bottom right as always; the chart window cuts it.
    EXPECT_EQ(n.right(), 59);
    // QRect counts its last pixel as inside, so a height of 20 ends at 19 and a width of 60 at 59.
    EXPECT_EQ(n.bottom(), 19);
    // The box keeps its full width. With its right edge at 59 it must therefore begin left of the
    // chart, at a negative x.
    EXPECT_GT(n.width(), 60);
    const QRect visible = nav->GetHandle()->visibleRegion().boundingRect();
    EXPECT_LE(visible.width(), 60);
    delete nav;
}

// ---- the route gauges -------------------------------------------------------------

// Columns of the gauge's inner rectangle (inset by 2) painted in `colour`.
int Columns(TWindow* gauge, QRgb colour, int row) {
    // Reads the gauge's own drawing surface, so the count depends neither on the screen nor on
    // what covers the gauge.
    const QImage& img = gauge->GetSurface()->Image();
    int n = 0;
    for (int x = 2; x < img.width() - 2; ++x)
        if (img.pixel(x, row) == colour) ++n;
    return n;
}

TEST_F(InfoBoxes, GaugesShowTheErrorFromTheMiddleAndTheLimitMark) {
    auto* box = dynamic_cast<TRouteInfoDlg1*>(Open(19));
    ASSERT_NE(box, nullptr);
    ASSERT_NE(box->Gauge1904, nullptr);
    ASSERT_NE(box->Gauge1905, nullptr);
    // Green shows errors to starboard and fills from the left, red shows errors to port and fills
    // from the right.
    TGaugeX* green = box->Gauge1904;
    TGaugeX* red = box->Gauge1905;
    // Each lies exactly over its static.
    EXPECT_EQ(green->GetHandle()->geometry(), box->ControlWidget(1904)->geometry());
    EXPECT_EQ(red->GetHandle()->geometry(), box->ControlWidget(1905)->geometry());
    EXPECT_TRUE(green->FromLeft());
    EXPECT_FALSE(red->FromLeft());
    int lo, hi;
    green->GetRange(lo, hi);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 100);

    // Leg 1 of three waypoints is needed, because on leg 0 the gauges stay empty.
    gRouteState = 1, gWaypointCount = 3, gActiveLeg = 1;
    gCrossTrackError = -0.03;  // to starboard: green
    gActiveLegXteLimit = 5;    // 0.05 nm: half of the scale
    box->UpdateInfo();
    // Full scale is 0.1 nm, so 0.03 nm gives 30 of 100. The sign picks the gauge, and the other
    // one is set to 0.
    EXPECT_EQ(green->GetValue(), 30);
    EXPECT_EQ(red->GetValue(), 0);
    EXPECT_EQ(green->GetColor(), TColor(0, 255, 0));
    EXPECT_EQ(red->GetColor(), TColor(255, 0, 0));
    // The frame takes 2 pixels on each side, hence 4 off the width. The expected columns below use
    // whole-number division in the same way as the bar, so that they match to the pixel.
    const int rw = green->GetClientRect().Width() - 4;
    const int row = green->GetClientRect().Height() / 2;
    const QRgb shadow = qRgb(GetSysColor(COLOR_BTNSHADOW).Red(), GetSysColor(COLOR_BTNSHADOW).Green(),
                             GetSysColor(COLOR_BTNSHADOW).Blue());
    // The value changes at once, but the pixels follow with a later paint event, so the test waits
    // for them.
    ASSERT_TRUE(PumpUntilTrue([&] { return Columns(green, qRgb(0, 255, 0), row) == rw * 30 / 100; }));
    // The bar covers the mark from the left; the mark goes on to half.
    EXPECT_EQ(Columns(green, shadow, row), rw * 50 / 100 - rw * 30 / 100);
    // Column 2 is the first one inside the frame; green there shows that the bar starts at the
    // left edge.
    EXPECT_EQ(green->GetSurface()->Image().pixel(2, row), qRgb(0, 255, 0));
    // The red one shows the mark only, from the right.
    ASSERT_TRUE(PumpUntilTrue([&] { return Columns(red, shadow, row) == rw * 50 / 100; }));
    const QImage& ri = red->GetSurface()->Image();
    // width - 3 is the last column inside the frame, so the mark on the red gauge starts at the
    // right.
    EXPECT_EQ(ri.pixel(ri.width() - 3, row), shadow);

    // A new limit with the same error repaints both with the new mark.
    gActiveLegXteLimit = 8;
    box->UpdateInfo();
    // The bar's value is unchanged, so the repaint awaited below has to come from the new limit
    // alone.
    EXPECT_EQ(green->GetValue(), 30);
    ASSERT_TRUE(PumpUntilTrue([&] { return Columns(red, shadow, row) == rw * 80 / 100; }));
    // The mark now reaches 80 percent and the bar hides its first 30, which leaves the columns in
    // between.
    ASSERT_TRUE(PumpUntilTrue([&] { return Columns(green, shadow, row) == rw * 80 / 100 - rw * 30 / 100; }));

    // To port the error goes red; on the first leg both are empty.
    gCrossTrackError = 0.2;
    box->UpdateInfo();
    // 0.2 nm is twice the full scale, so the value stops at 100 instead of reaching 200.
    EXPECT_EQ(red->GetValue(), 100);
    EXPECT_EQ(green->GetValue(), 0);
    // Values not kept up (the overview band) leave no bar standing.
    gRouteValuesFresh = 0;
    box->UpdateInfo();
    EXPECT_EQ(red->GetValue(), 0);
    gRouteValuesFresh = 1;
    // The error was never touched, so the bar comes back as soon as the values count as fresh
    // again.
    box->UpdateInfo();
    EXPECT_EQ(red->GetValue(), 100);
    gActiveLeg = 0;
    box->UpdateInfo();
    EXPECT_EQ(red->GetValue(), 0);
    // The limit was 8 until this update; the box itself clears it on the first leg, so the mark
    // goes along with the bar.
    EXPECT_EQ(gActiveLegXteLimit, 0);
    // Dimmed at dusk and night.
    gPaletteScheme = 2;
    box->UpdateInfo();
    // The green falls from 255 to 191, about three quarters, and the colour is renewed by an
    // ordinary update without reopening the box.
    EXPECT_EQ(green->GetColor(), TColor(0, 191, 0));
    delete box;
}

}  // namespace
