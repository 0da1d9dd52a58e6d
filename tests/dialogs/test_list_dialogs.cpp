// The pick list, the index-line box, the waypoint calculator, the depth edit
// box and the keyed position.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <cstring>
#include <random>

#include "chart/ChartState.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/ListDialogs.h"
#include "nav/NmeaContext.h"
#include "shared/DialogValues.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "tests/dialogs/DialogChart.h"

using namespace dialogtest;

namespace {

class ListDialogs : public DialogChartTest {
protected:
    void SetUp() override {
        DialogChartTest::SetUp();
        InstallListDialogs();
        Reset();
    }
    static void Reset() {
        gListMode = 0;
        gSelectedTrackId = gSelectedLineId = gActiveRouteId = 0;
        gPickedColor = 0;
        gPickTrackRequest = gPickLineRequest = 0;
        gCatchKind = 0;
        gCursorShapeRequest = 0;
        gRouteRedrawRequest = 0;
        gRoutePaletteIdleTicks = -9999;
        gRouteForward = 1;
        gRouteLoaded = 0;
        std::strcpy(gRouteName, "Old name");
        std::strcpy(gRouteComment, "Old comment");
        gRedrawCountdown = 0;
        SetRoute({});
    }
    // The route in the table: the leg lengths from each waypoint to the next.
    static void SetRoute(const std::vector<float>& legs, int activeLeg = 0) {
        NavStateGuard lock(NavStateMutex());
        for (auto& w : gRoute) w = WaypointRecord();
        for (size_t k = 0; k < legs.size(); ++k) gRoute[k].legLength = legs[k];
        gWaypointCount = int32_t(legs.size());
        gActiveLeg = activeLeg;
    }
    TListDlg* OpenList(int mode) {
        gListMode = mode;
        gMapWindowDialogs.openList(*chart);
        Pump(2);
        return dynamic_cast<TListDlg*>(chart->ListDlg);
    }
    static void Type(TDialog& d, int id, const char* text) {
        auto* e = qobject_cast<QLineEdit*>(d.ControlWidget(id));
        ASSERT_TRUE(e) << id;
        e->selectAll();
        e->del();
        QTest::keyClicks(e, text);
    }
    // The box answered for the last refusal, and the field with the focus.
    std::string LastBox() const {
        const auto calls = sink_.Calls();
        return calls.empty() ? std::string() : calls.back().text;
    }
};

// ---- the pick list -------------------------------------------------------------

TEST_F(ListDialogs, ListsSortedByNameWithTheirIds) {
    TListDlg* list = OpenList(2);
    ASSERT_TRUE(list);
    EXPECT_TRUE(list->ControlWidget(1303)->isEnabled()) << "Retour in the route list";
    const char* names[] = {"Skagen", "arendal", "Bergen", "Oslo", "bodø", "Kristiansand"};
    for (int k = 0; k < 6; ++k) gMapWindowDialogs.addListItem(*chart, names[k], 100 + k);
    const char* sorted[] = {"arendal", "Bergen", "bodø", "Kristiansand", "Oslo", "Skagen"};
    const int ids[] = {101, 102, 104, 105, 103, 100};
    ASSERT_EQ(list->Combo->GetCount(), 6);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(list->Combo->GetString(k), sorted[k]);
        EXPECT_EQ(list->Combo->GetItemData(k), ids[k]);
    }
    delete chart->ListDlg;
    EXPECT_EQ(chart->ListDlg, nullptr);
    for (int mode : {1, 3}) {
        TListDlg* other = OpenList(mode);
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->ControlWidget(1303)->isEnabled()) << "no Retour for tracks and lines";
        delete chart->ListDlg;
    }
}

TEST_F(ListDialogs, AChoicePicksTheObjectOfTheList) {
    struct Case {
        const char* name;
        int mode;
        bool retour;
        int waypoints;  // in the table before the choice
        int32_t track, route, line;
        uint8_t picked, forward, loaded;
        const char *routeName, *comment;
    };
    const Case cases[] = {
        {"track", 101, false, 0, 77, 0, 0, 5, 1, 0, "Old name", "Old comment"},
        {"route, none loaded", 102, false, 0, 0, 77, 0, 0, 1, 0, "Sound of Kattegat crossing by night", ""},
        {"route in reverse", 102, true, 0, 0, 77, 0, 0, 0, 0, "Sound of Kattegat crossing by night", ""},
        {"route beside a loaded one", 102, false, 4, 0, 77, 0, 0, 1, 1, "Old name",
         "Sound of Kattegat crossing by night"},
        {"line", 103, false, 0, 0, 0, 77, 0, 1, 0, "Old name", "Old comment"},
    };
    for (const Case& c : cases) {
        Reset();
        SetRoute(std::vector<float>(size_t(c.waypoints), 1.0f));
        gPickTrackRequest = gPickLineRequest = 1;
        gCatchKind = 2;
        TListDlg* list = OpenList(c.mode == 102 ? 2 : c.mode);
        ASSERT_TRUE(list) << c.name;
        gListMode = c.mode;  // as the scan leaves it once filled
        list->AddItem("A route of old", 12);
        list->AddItem("Sound of Kattegat crossing by night, the long way", 77);
        list->Combo->SetSelIndex(1);
        if (c.retour)
            list->CmRetour();
        else
            Click(list->ControlWidget(1302));
        EXPECT_EQ(gSelectedTrackId, c.track) << c.name;
        EXPECT_EQ(gActiveRouteId, c.route) << c.name;
        EXPECT_EQ(gSelectedLineId, c.line) << c.name;
        EXPECT_EQ(gPickedColor, c.picked) << c.name;
        EXPECT_EQ(gRouteForward, c.forward) << c.name;
        EXPECT_EQ(gRouteLoaded, c.loaded) << c.name;
        EXPECT_STREQ(gRouteName, c.routeName) << c.name;
        EXPECT_STREQ(gRouteComment, c.comment) << c.name;
        EXPECT_EQ(gRouteRedrawRequest, c.mode == 102 ? 1 : 0) << c.name;
        EXPECT_EQ(gRoutePaletteIdleTicks, c.mode == 102 ? 0 : -9999) << c.name;
        EXPECT_EQ(gPickTrackRequest + gPickLineRequest + gCatchKind, 0) << c.name;
        EXPECT_EQ(gCursorShapeRequest, 1) << c.name;
        EXPECT_EQ(gListMode, 0) << c.name;
        EXPECT_EQ(gRedrawCountdown, 1) << c.name;
        delete chart->ListDlg;
        gRedrawCountdown = 0;
    }
}

TEST_F(ListDialogs, NoValidChoiceDoesNothing) {
    TListDlg* list = OpenList(101);
    ASSERT_TRUE(list);
    list->CmOk();  // an empty list
    list->AddItem("zero", 0);
    list->AddItem("negative", -4);
    list->Combo->SetSelIndex(-1);
    list->CmOk();
    for (int k : {0, 1}) {
        list->Combo->SetSelIndex(k);
        list->CmOk();
        list->CmRetour();
    }
    EXPECT_EQ(gSelectedTrackId, 0);
    EXPECT_EQ(gListMode, 101);
    EXPECT_EQ(gRedrawCountdown, 0);
    EXPECT_NE(chart->ListDlg, nullptr) << "the list stays";
    gMouseMode = 17;
    delete chart->ListDlg;
    EXPECT_EQ(gMouseMode, 0);
}

// ---- the index-line box ------------------------------------------------------------

TEST_F(ListDialogs, IndexStepsAreFineAtShortDistances) {
    struct Step {
        int32_t from;
        int delta;
        int32_t to;
    };
    const Step steps[] = {
        {50, 1, 60}, {50, -1, 45}, {10, -1, 9}, {98, 1, 98}, {0, -1, 0}, {0, 1, 1},   {9, 1, 10},  {10, 1, 12},
        {20, 1, 25}, {20, -1, 18}, {22, -1, 17}, {12, -1, 10}, {100, 1, 100}, {100, -1, 90}, {52, -1, 42}, {95, 1, 95},
    };
    for (const Step& s : steps) EXPECT_EQ(IndexLineStep(s.from, s.delta), s.to) << s.from << " " << s.delta;

    // Through the box's own arrows, from a distance beyond the range.
    gIndexLineDistance = 140;
    gBoxLayout.RightOffset = 30;
    gMapWindowDialogs.openIndexBox(*chart);
    auto* box = dynamic_cast<TIndexDlg*>(chart->IndexDlg);
    ASSERT_TRUE(box);
    EXPECT_EQ(gIndexLineDistance, 100);
    EXPECT_EQ(box->Value->GetText(), "1.00");
    const TRect own = box->GetWindowRect();
    TPoint origin{0, 0};
    chart->ClientToScreen(origin);
    EXPECT_EQ(own.top, origin.y);
    EXPECT_EQ(own.right, origin.x + chart->GetClientRect().Width() - 30);
    box->Arrows->Step(-1);
    EXPECT_EQ(gIndexLineDistance, 90);
    EXPECT_EQ(box->Value->GetText(), "0.90");
    for (int k = 0; k < 30; ++k) box->Arrows->Step(-1);
    EXPECT_EQ(box->Value->GetText(), "0.00");
    box->Arrows->Step(1);
    EXPECT_EQ(box->Value->GetText(), "0.01");
    box->CloseWindow(IDOK);
    EXPECT_TRUE(box->IsWindow()) << "the box never closes on its own";
    delete chart->IndexDlg;
    EXPECT_EQ(chart->IndexDlg, nullptr);
    gBoxLayout.RightOffset = 0;
}

// ---- the waypoint calculator -------------------------------------------------------

TEST_F(ListDialogs, CalculatorSumsTheLegsAndClamps) {
    SetRoute({1.5f, 2.0f, 3.25f, 4.0f, 0.0f}, 1);
    EXPECT_FLOAT_EQ(RouteLegSum(1, 5), 10.75f);
    EXPECT_FLOAT_EQ(RouteLegSum(2, 4), 5.25f);
    EXPECT_FLOAT_EQ(RouteLegSum(3, 3), 0.0f);
    EXPECT_FLOAT_EQ(RouteLegSum(3, 2), 0.0f);
    EXPECT_FLOAT_EQ(RouteLegSum(0, 999), 10.75f) << "clamped to the route";
    SetRoute({});
    EXPECT_FLOAT_EQ(RouteLegSum(1, 499), 0.0f);
    SetRoute({2.5f});
    EXPECT_FLOAT_EQ(RouteLegSum(1, 2), 0.0f);

    struct Case {
        const char *from, *to, *speed, *distance, *time;
    };
    const Case cases[] = {
        {"1", "3", "7", "3.5 Nm", "30 m. 00 s."},
        {"2", "5", "10", "9.2 Nm", "55 m. 30 s."},
        {"3", "3", "10", "0.0 Nm", "0 m. 00 s."},
        {"4", "2", "10", "0.0 Nm", "0 m. 00 s."},
        {"1", "999", "0", "10.8 Nm", ".............. "},
        {"", "3", "7", "- - -", "- - -"},
        {"1", "3", "", "- - -", "- - -"},
    };
    SetRoute({1.5f, 2.0f, 3.25f, 4.0f, 0.0f}, 1);
    {
        NavStateGuard lock(NavStateMutex());
        gNavBlock.sog = 8.7f;
    }
    gMouseMode = 18;
    gDialogOpen = 1;
    TCalcDlg dlg(chart);
    bool ran = false;
    Later([&] {
        EXPECT_EQ(dlg.From->GetText(), "2");
        EXPECT_EQ(dlg.To->GetText(), "3");
        EXPECT_EQ(dlg.Speed->GetText(), "8");
        int lo = 0, hi = 0;
        dlg.FromArrows->GetRange(lo, hi);
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, 4);
        dlg.ToArrows->GetRange(lo, hi);
        EXPECT_EQ(lo, 2);
        EXPECT_EQ(hi, 5);
        dlg.SpeedArrows->GetRange(lo, hi);
        EXPECT_EQ(lo, 1);
        EXPECT_EQ(hi, 50);
        EXPECT_TRUE(ConfinedTo(ClipRect(), dlg.GetWindowRect()));
        EXPECT_EQ(gDialogOpen, 0);
        // The timer shows the values of the set-up within its half second.
        EXPECT_TRUE(PumpUntil([&] { return dlg.Distance->GetText() == "2.0 Nm"; }, 1500));
        for (const Case& c : cases) {
            Type(dlg, 201, c.from);
            Type(dlg, 203, c.to);
            Type(dlg, 205, c.speed);
            dlg.EvTimer(1);
            EXPECT_EQ(dlg.Distance->GetText(), c.distance) << c.from << "-" << c.to;
            EXPECT_EQ(dlg.Time->GetText(), c.time) << c.from << "-" << c.to;
        }
        Type(dlg, 201, "12345");
        EXPECT_EQ(dlg.From->GetText(), "123") << "three characters";
        dlg.FromArrows->Step(1);
        ran = true;
        Click(dlg.ControlWidget(IDOK));
    });
    dlg.Execute();
    EXPECT_TRUE(ran);
    EXPECT_EQ(gMouseMode, 18) << "the opener's mode, until the dialog goes";
    EXPECT_EQ(ClipRect(), ScreenRect());
}

TEST_F(ListDialogs, CalculatorOnAnEmptyOrOneWaypointRoute) {
    for (int waypoints : {0, 1}) {
        SetRoute(std::vector<float>(size_t(waypoints), 3.0f));
        {
            TCalcDlg dlg(chart);
            Later([&] {
                dlg.EvTimer(1);
                EXPECT_EQ(dlg.Distance->GetText(), "0.0 Nm") << waypoints;
                dlg.FromArrows->Step(1);
                dlg.ToArrows->Step(-1);
                dlg.EvTimer(1);
                EXPECT_EQ(dlg.Distance->GetText(), "0.0 Nm") << waypoints;
                Click(dlg.ControlWidget(IDOK));
            });
            dlg.Execute();
        }
        EXPECT_EQ(gMouseMode, 0);
    }
}

// ---- the depth edit box ---------------------------------------------------------------

TEST_F(ListDialogs, DepthBoxBesideThePointerAndItsAnswers) {
    gClientRect = chart->GetClientRect();
    struct Case {
        const char* name;
        TPoint pointer;
        std::function<void(TDepthEditDlg&)> act;
        int result;
        int32_t depth;
        bool pointerBack;
    };
    const int cw = gClientRect.Width(), ch = gClientRect.Height();
    const Case cases[] = {
        {"OK", {200, 150}, [](TDepthEditDlg& d) { Click(d.ControlWidget(IDOK)); }, IDOK, 42, true},
        {"typed", {200, 150}, [](TDepthEditDlg& d) { Type(d, 2602, "2000"); Click(d.ControlWidget(IDOK)); },
         IDOK, 2000, true},
        {"DEL", {cw - 5, ch - 5}, [](TDepthEditDlg& d) { Click(d.ControlWidget(2601)); }, IDCANCEL, -1, false},
        {"Escape", {cw - 5, 100}, [](TDepthEditDlg& d) { QTest::keyClick(d.ControlWidget(2602), Qt::Key_Escape); },
         IDCANCEL, 42, false},
    };
    for (const Case& c : cases) {
        gEditedDepth = 42;
        gMouseMode = 6;
        SetCursorPos(c.pointer.x, c.pointer.y);
        TDepthEditDlg dlg(chart);
        Later([&] {
            const TRect self = dlg.GetWindowRect();
            EXPECT_NEAR(self.left, std::min(c.pointer.x + 4, cw - 60), kFrameSlack) << c.name;
            EXPECT_NEAR(self.top, std::min(c.pointer.y + 34, ch - 13), kFrameSlack) << c.name;
            EXPECT_EQ(dlg.Depth->GetText(), "42") << c.name;
            EXPECT_TRUE(ConfinedTo(ClipRect(), self)) << c.name;
            c.act(dlg);
        });
        EXPECT_EQ(dlg.Execute(), c.result) << c.name;
        EXPECT_EQ(gEditedDepth, c.depth) << c.name;
        EXPECT_EQ(ClipRect(), ScreenRect()) << c.name;
        EXPECT_EQ(gMouseMode, c.result == IDOK ? 0 : 6) << c.name;
        if (c.pointerBack) {
            TPoint p;
            GetCursorPos(p);
            EXPECT_EQ(p.x, c.pointer.x) << c.name;
            EXPECT_EQ(p.y, c.pointer.y) << c.name;
        }
    }
}

TEST_F(ListDialogs, DepthBoxRefusesWhatIsNoDepth) {
    for (const char* typed : {"2001", "", "99999"}) {
        sink_.Clear();
        gEditedDepth = 42;
        TDepthEditDlg dlg(chart);
        Later([&] {
            Type(dlg, 2602, typed);
            Click(dlg.ControlWidget(IDOK));
            EXPECT_TRUE(dlg.IsWindow()) << typed;
            EXPECT_EQ(LastBox(), "Depth takes a whole number from 0 to 2000.") << typed;
            EXPECT_EQ(dlg.ControlWidget(2602)->window()->focusWidget(), dlg.ControlWidget(2602)) << typed;
            EXPECT_EQ(gEditedDepth, 42) << typed;
            Click(dlg.ControlWidget(2601));
        });
        EXPECT_EQ(dlg.Execute(), IDCANCEL);
        EXPECT_EQ(gEditedDepth, -1) << "DEL still deletes";
    }
}

// ---- the keyed position --------------------------------------------------------------

struct Keyed {
    const char* f[8];
};

TEST_F(ListDialogs, KeyedPositions) {
    struct Case {
        Keyed keyed;
        double lat, lon;
    };
    const Case cases[] = {
        {{{"59", "23", "566", "N", "10", "56", "543", "E"}}, 59.392767, 10.942383},
        {{{"33", "51", "9", "S", "151", "12", "", "E"}}, -(33 + 51 / 60.0 + 9 / 600.0), 151.2},
        {{{"", "", "", "N", "70", "0", "5", "W"}}, 0.0, -(70 + 5 / 600.0)},
        {{{"90", "0", "000", "N", "180", "00", "0", "W"}}, 90.0, -180.0},
    };
    for (const Case& c : cases) {
        gKeyedPosition[0] = gKeyedPosition[1] = 7.0;
        TPositionDlg dlg(chart);
        Later([&] {
            for (int k = 0; k < 8; ++k) Type(dlg, 1001 + k, c.keyed.f[k]);
            Click(dlg.ControlWidget(IDOK));
        });
        EXPECT_EQ(dlg.Execute(), IDOK) << c.keyed.f[0];
        EXPECT_NEAR(gKeyedPosition[1], c.lat, 5e-7) << c.keyed.f[0];
        EXPECT_NEAR(gKeyedPosition[0], c.lon, 5e-7) << c.keyed.f[0];
    }
    for (const auto& call : sink_.Calls()) ADD_FAILURE() << call.text;
}

TEST_F(ListDialogs, KeyedPositionRefusals) {
    struct Case {
        Keyed keyed;
        int field;
        const char* box;
    };
    const Case cases[] = {
        {{{"91", "0", "0", "N", "10", "0", "0", "E"}}, 1001, "Latitude degrees takes a whole number from 0 to 90."},
        {{{"90", "1", "0", "N", "10", "0", "0", "E"}}, 1001, "Latitude lies beyond 90 degrees."},
        {{{"90", "0", "5", "S", "10", "0", "0", "E"}}, 1001, "Latitude lies beyond 90 degrees."},
        {{{"59", "60", "0", "N", "10", "0", "0", "E"}}, 1002, "Latitude minutes takes a whole number from 0 to 59."},
        {{{"59", "23", "5", "n", "10", "0", "0", "E"}}, 1004, "Latitude hemisphere takes N or S."},
        {{{"59", "23", "5", "", "10", "0", "0", "E"}}, 1004, "Latitude hemisphere takes N or S."},
        {{{"59", "23", "5", "NS", "10", "0", "0", "E"}}, 1004, "Latitude hemisphere takes N or S."},
        {{{"59", "23", "5", "N", "181", "0", "0", "E"}}, 1005, "Longitude degrees takes a whole number from 0 to 180."},
        {{{"59", "23", "5", "N", "180", "0", "1", "E"}}, 1005, "Longitude lies beyond 180 degrees."},
        {{{"59", "23", "5", "N", "10", "61", "0", "E"}}, 1006, "Longitude minutes takes a whole number from 0 to 59."},
        {{{"59", "23", "5", "N", "10", "0", "0", "w"}}, 1008, "Longitude hemisphere takes E or W."},
        {{{"59", "23", "5", "N", "10", "0", "0", "X"}}, 1008, "Longitude hemisphere takes E or W."},
    };
    for (const Case& c : cases) {
        sink_.Clear();
        gKeyedPosition[0] = gKeyedPosition[1] = 7.0;
        TPositionDlg dlg(chart);
        Later([&] {
            for (int k = 0; k < 8; ++k) Type(dlg, 1001 + k, c.keyed.f[k]);
            Click(dlg.ControlWidget(IDOK));
            EXPECT_TRUE(dlg.IsWindow()) << c.box;
            EXPECT_EQ(LastBox(), c.box);
            QWidget* field = dlg.ControlWidget(c.field);
            EXPECT_EQ(field->window()->focusWidget(), field) << c.box;
            QTest::keyClick(field, Qt::Key_Escape);
        });
        EXPECT_EQ(dlg.Execute(), IDCANCEL);
        EXPECT_EQ(gKeyedPosition[0], 7.0) << c.box;
        EXPECT_EQ(gKeyedPosition[1], 7.0) << c.box;
    }
    // Digits only in the decimals, also where the template's filter is passed by.
    sink_.Clear();
    TPositionDlg dlg(chart);
    Later([&] {
        for (int k = 0; k < 8; ++k) Type(dlg, 1001 + k, Keyed{{"59", "1", "", "N", "10", "0", "0", "E"}}.f[k]);
        dlg.SetDlgItemText(1003, "1a");
        Click(dlg.ControlWidget(IDOK));
        EXPECT_EQ(LastBox(), "Latitude decimals of the minute take digits only.");
        QTest::keyClick(dlg.ControlWidget(1003), Qt::Key_Escape);
    });
    dlg.Execute();
}

TEST_F(ListDialogs, PositionOpenerAnswersOnlyOk) {
    {
        NavStateGuard lock(NavStateMutex());
        gGeoPoints[kGeoOwnShip] = GeoPoint{deg2nrm(-70.5), deg2nrm(-33.0)};
    }
    struct Case {
        const char* name;
        std::function<void(TDialog&)> end;
        bool answer;
    };
    const Case cases[] = {
        {"OK", [](TDialog& d) { Click(d.ControlWidget(IDOK)); }, true},
        {"Enter", [](TDialog& d) { QTest::keyClick(d.ControlWidget(1003), Qt::Key_Return); }, true},
        {"Escape", [](TDialog& d) { QTest::keyClick(d.ControlWidget(1001), Qt::Key_Escape); }, false},
    };
    for (const Case& c : cases) {
        gKeyedPosition[0] = gKeyedPosition[1] = 7.0;
        bool seen = false;
        Later([&] {
            auto* d = dynamic_cast<TPositionDlg*>(chart->PositionDlg);
            ASSERT_TRUE(d) << c.name;
            // West and south of the own ship are offered.
            EXPECT_EQ(d->GetDlgItemText(1008), "W") << c.name;
            EXPECT_EQ(d->GetDlgItemText(1004), "S") << c.name;
            EXPECT_EQ(d->GetCaption(), "Enter posistion");
            Type(*d, 1001, "33");
            Type(*d, 1005, "70");
            seen = true;
            c.end(*d);
        });
        EXPECT_EQ(gMapWindowDialogs.position(*chart), c.answer) << c.name;
        EXPECT_TRUE(seen) << c.name;
        EXPECT_EQ(chart->PositionDlg, nullptr) << c.name;
        EXPECT_EQ(gKeyedPosition[1], c.answer ? -33.0 : 7.0) << c.name;
        EXPECT_EQ(gKeyedPosition[0], c.answer ? -70.0 : 7.0) << c.name;
    }
}

}  // namespace
