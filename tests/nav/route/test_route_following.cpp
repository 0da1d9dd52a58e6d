#include <gtest/gtest.h>

#include <memory>

#include "nav/SerialPorts.h"
#include "tests/nav/route/RouteTestUtil.h"
#include "tests/nav/serial/FakePort.h"

using namespace routetest;

namespace {

constexpr int kAlarmPortIndex = 5;

class RouteFollowing : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRouteState();
        auto port = std::make_unique<FakePort>();
        alarmLine_ = port.get();
        gCommHandle[kAlarmPortIndex] = std::move(port);
        gAlarmPort = kAlarmPortIndex;
    }
    void TearDown() override {
        gAlarmPort = -1;
        gCommHandle[kAlarmPortIndex].reset();
    }
    // Starts following from `own`, then lets the grace updates pass there.
    void Start(LonLat own, bool gps = true) {
        ASSERT_EQ(StartFollowingTable(FollowStart{Engine(own), true, gps, false}), FollowStartResult::Following);
        ASSERT_EQ(gRouteState, kRouteActive);
    }
    void Fix(LonLat own, bool gps = true) { UpdateFollowingTable(Engine(own), gps); }

    FakePort* alarmLine_ = nullptr;
};

// A route north along 10°E from 59°N: waypoints 2 nm apart, then east.
const LonLat kW0{10.0, 59.0};
std::vector<LonLat> NorthThenEast() {
    return {kW0, Offset(kW0, 2, 0), Offset(kW0, 4, 0), Offset(kW0, 4, 2)};
}

TEST(RouteArrival, BisectorAndCircle) {
    const std::optional<double> n = 0.0, e = 90.0, w350 = 350.0, e010 = 10.0, none;
    struct Case {
        const char* name;
        std::optional<double> in, out;
        double bearing;
        bool passed;
    } cases[] = {
        {"000/090 gives 135: 136", n, e, 136.0, true},
        {"000/090: 314", n, e, 314.0, true},
        {"000/090: 135 is on the line", n, e, 135.0, false},
        {"000/090: 315 is on the line", n, e, 315.0, false},
        {"000/090: still ahead", n, e, 10.0, false},
        {"350/010 gives 90: 91", w350, e010, 91.0, true},
        {"350/010: 269", w350, e010, 269.0, true},
        {"350/010: 90", w350, e010, 90.0, false},
        {"350/010: ahead at 355", w350, e010, 355.0, false},
        {"last waypoint of a leg 090: behind at 181", e, none, 181.0, true},
        {"last waypoint: 359", e, none, 359.0, true},
        {"last waypoint: ahead at 90", e, none, 90.0, false},
        {"first waypoint of a leg 000: behind at 180", none, n, 180.0, true},
        {"first waypoint: ahead at 0", none, n, 0.0, false},
        {"no leg at all: the circle alone", none, none, 180.0, false},
    };
    for (const Case& c : cases) {
        const ArrivalTest t = TestArrival(5.0, c.bearing, 10, c.in, c.out);
        EXPECT_EQ(t.passed, c.passed) << c.name;
        EXPECT_FALSE(t.inCircle) << c.name;
    }
    // Radius 5 means 0.05 nm, the limit included.
    EXPECT_TRUE(TestArrival(0.05, 0.0, 5, n, e).inCircle);
    EXPECT_FALSE(TestArrival(0.0500001, 0.0, 5, n, e).inCircle);
    EXPECT_TRUE(TestArrival(0.0, 0.0, 1, none, none).inCircle);
}

TEST_F(RouteFollowing, StartChoosesTheNearestWaypointAndMayBeginAtTheOwnShip) {
    // Equal distances: the lower index (east and west of the ship at once).
    SetRoute({Offset(kW0, 0, 3), Offset(kW0, 0, -3), Offset(kW0, 5, 0)});
    gRoute[1].lon = 2 * deg2nrm(kW0.lon) - gRoute[0].lon;
    Start(kW0, false);
    EXPECT_EQ(gActiveLeg, 0);
    EXPECT_EQ(gRouteFromOwnShip, 0);
    EXPECT_EQ(gSelectedWaypoint, 2);
    EXPECT_EQ(gRedrawCountdown, 1);
    EXPECT_EQ(gRouteAlarmGrace, 5);
    EXPECT_EQ(gRouteOutputPending, 0);

    struct Case {
        const char* name;
        std::vector<LonLat> route;
        LonLat own;
        bool gps;
        int32_t countAfter, activeAfter;
        uint8_t fromOwnShip;
    } cases[] = {
        {"3 nm short of a 2 nm first leg: own ship put in", {kW0, Offset(kW0, 2, 0)}, Offset(kW0, -3, 0), true, 3, 1, 1},
        {"beside waypoint 0, nearer waypoint 1 than the leg: no insert", {kW0, Offset(kW0, 2, 0)},
         Offset(kW0, 0.5, 0.2), true, 2, 1, 0},
        {"without a GPS of our own: no insert, leg 0", {kW0, Offset(kW0, 2, 0)}, Offset(kW0, -3, 0), false, 2, 0, 0},
        {"nearest is waypoint 1: no insert", {kW0, Offset(kW0, 2, 0), Offset(kW0, 4, 0)}, Offset(kW0, 2.2, 0), true, 3, 1, 0},
        {"one waypoint with a GPS: a go-to from the own ship", {kW0}, Offset(kW0, -3, 0), true, 2, 1, 1},
        {"one waypoint without: leg 0", {kW0}, Offset(kW0, -3, 0), false, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRouteState();
        SetRoute(c.route);
        gActiveLeg = 7;
        Start(c.own, c.gps);
        EXPECT_EQ(gWaypointCount, c.countAfter);
        EXPECT_EQ(gActiveLeg, c.activeAfter);
        EXPECT_EQ(gRouteFromOwnShip, c.fromOwnShip);
        EXPECT_EQ(gSelectedWaypoint, c.countAfter - 1);
        if (c.fromOwnShip) {
            EXPECT_EQ(+gRoute[0].lon, deg2nrm(c.own.lon));
            EXPECT_EQ(+gRoute[0].crossTrackLimit, 0);
            EXPECT_NEAR(gRoute[0].legLength, 3.0, 0.02);
            EXPECT_EQ(+gRoute[1].lat, deg2nrm(kW0.lat));
        }
    }
}

TEST_F(RouteFollowing, StartEdgeCases) {
    // An empty table is not followed.
    gActiveLeg = 12;
    ASSERT_EQ(StartFollowingTable(FollowStart{Engine(kW0), true, true, false}), FollowStartResult::Following);
    EXPECT_EQ(gRouteState, kRouteNone);
    EXPECT_EQ(gWaypointCount, 0);
    EXPECT_EQ(gActiveLeg, 0);
    UpdateFollowingTable(Engine(kW0), true);
    EXPECT_EQ(gInWaypointCircle, 0);

    // A full table gets no own-ship waypoint: entry 500 stays scratch.
    std::vector<LonLat> full;
    for (int i = 0; i < kRouteMaxWaypoints; ++i) full.push_back(Offset(kW0, 2.0 * i, 0));
    SetRoute(full);
    const WaypointRecord scratch = gRoute[500];
    Start(Offset(kW0, -3, 0), true);
    EXPECT_EQ(gWaypointCount, 500);
    EXPECT_EQ(gRouteFromOwnShip, 0);
    EXPECT_EQ(gActiveLeg, 1);
    EXPECT_EQ(std::memcmp(&gRoute[500], &scratch, sizeof scratch), 0);

    // With the route delete tool waiting: nearest chosen, nothing started.
    ResetRouteState();
    SetRoute(NorthThenEast());
    gNmeaOutPeriods[kOutRTE] = 1;
    EXPECT_EQ(StartFollowingTable(FollowStart{Engine(Offset(kW0, 3.9, 0)), true, true, true}),
              FollowStartResult::Delete);
    EXPECT_EQ(gActiveLeg, 2);
    EXPECT_EQ(gRouteState, kRouteNone);
    EXPECT_EQ(gRouteOutputPending, 0);
    // The RTE switch asks for WPL and RTE when following starts.
    Start(Offset(kW0, 3.9, 0));
    EXPECT_EQ(gRouteOutputPending, 1);
    // A route alarm left running ends when following starts again.
    gAlarmRouteDeviation = gAlarmActive = 1;
    alarmLine_->breakOn = true;
    Start(Offset(kW0, 3.9, 0));
    EXPECT_EQ(gAlarmActive, 0);
    EXPECT_EQ(gAlarmRouteDeviation, 0);
    EXPECT_FALSE(alarmLine_->breakOn);
}

TEST_F(RouteFollowing, WithoutAFixTheFirstFixChoosesTheLeg) {
    // A route received before any fix: where the chart shows the ship is no
    // position to choose the leg from, nor to put in as waypoint 0.
    SetRoute(NorthThenEast());
    gActiveRouteId = kNmeaRouteId;
    gNmeaOutPeriods[kOutRTE] = 1;
    gActiveLeg = 2;
    EXPECT_EQ(StartFollowingTable(FollowStart{Engine(Offset(kW0, 4, 2)), false, false, false}),
              FollowStartResult::Waiting);
    // Followed all the same: shown, edited, its waypoints picked.
    EXPECT_EQ(gRouteState, kRouteActive);
    EXPECT_EQ(gActiveLeg, 2);
    EXPECT_EQ(gWaypointCount, 4);
    EXPECT_EQ(gRouteFromOwnShip, 0);
    EXPECT_EQ(gSelectedWaypoint, 3);
    EXPECT_EQ(gRouteOutputPending, 0);  // no route sent that the fix may change
    EXPECT_EQ(gRouteValuesFresh, 0);
    // The first fix, 1 nm south of waypoint 0 from a GPS: the own ship goes
    // in and the first leg is steered, with values from this fix.
    Fix(Offset(kW0, -1, 0));
    EXPECT_EQ(gRouteStartAwaitsFix, 0);
    EXPECT_EQ(gRouteFromOwnShip, 1);
    EXPECT_EQ(gWaypointCount, 5);
    EXPECT_EQ(gActiveLeg, 1);
    EXPECT_EQ(gRouteOutputPending, 1);
    EXPECT_EQ(gRouteValuesFresh, 1);
    EXPECT_NEAR(gDistanceToWaypoint, 1.0, 0.01);
    // A fix later starts nothing again.
    gRouteOutputPending = 0;
    Fix(Offset(kW0, -0.9, 0));
    EXPECT_EQ(gWaypointCount, 5);
    EXPECT_EQ(gRouteOutputPending, 0);

    // Without a GPS of its own (the position from the other edition) the
    // nearest waypoint is chosen by the first fix.
    ResetRouteState();
    SetRoute(NorthThenEast());
    gActiveRouteId = kNmeaRouteId;
    gActiveLeg = 0;
    StartFollowingTable(FollowStart{Engine(kW0), false, false, false});
    Fix(Offset(kW0, 3.8, 0), false);
    EXPECT_EQ(gWaypointCount, 4);
    EXPECT_EQ(gActiveLeg, 2);
    EXPECT_EQ(gRouteValuesFresh, 1);
}

TEST_F(RouteFollowing, LegsAdvanceOnArrivalAndTheLastWaypointAlarmsOnce) {
    SetRoute(NorthThenEast());
    gNmeaOutPeriods[kOutRTE] = 1;
    Start(Offset(kW0, -1, 0), false);  // waypoint 0 is the nearest: leg 0
    ASSERT_EQ(gActiveLeg, 0);
    gRouteOutputPending = 0;
    for (int i = 0; i < 5; ++i) Fix(Offset(kW0, -1, 0));
    EXPECT_EQ(gRouteAlarmGrace, 0);
    EXPECT_EQ(gActiveLeg, 0);

    // Leg 0 has no incoming leg: waypoint 0 is passed across its outgoing
    // leg's perpendicular, here without entering its circle.
    Fix(Offset(kW0, 0.01, 0.5));
    EXPECT_EQ(gWaypointPassed, 1);
    EXPECT_EQ(gInWaypointCircle, 0);
    EXPECT_EQ(gActiveLeg, 1);
    EXPECT_EQ(gAlarmNewWaypoint, 1);
    EXPECT_TRUE(alarmLine_->breakOn);
    EXPECT_EQ(gRouteOutputPending, 1);
    EXPECT_NEAR(gDistanceToWaypoint, 2.05, 0.05);  // to the new waypoint
    gAlarmNewWaypoint = gAlarmActive = 0;  // acknowledged
    gRouteOutputPending = 0;

    // Into waypoint 1's circle (0.1 nm).
    Fix(Offset(kW0, 1.95, 0.02));
    EXPECT_EQ(gInWaypointCircle, 1);
    EXPECT_EQ(gActiveLeg, 2);
    EXPECT_EQ(gAlarmNewWaypoint, 1);
    gAlarmNewWaypoint = gAlarmActive = 0;

    // Wide of waypoint 2's circle but across the bisector (000/090 -> 135).
    Fix(Offset(kW0, 4.3, 0.6));
    EXPECT_EQ(gInWaypointCircle, 0);
    EXPECT_EQ(gWaypointPassed, 1);
    EXPECT_EQ(gActiveLeg, 3);
    gAlarmNewWaypoint = gAlarmActive = 0;

    // The last waypoint: the alarm once, and after its acknowledgement it
    // does not return while the ship stays there; no repaint every fix.
    Fix(Offset(kW0, 4.0, 1.97));
    EXPECT_EQ(gInWaypointCircle, 1);
    EXPECT_EQ(gActiveLeg, 3);
    EXPECT_EQ(gAlarmNewWaypoint, 1);
    gAlarmNewWaypoint = gAlarmActive = 0;
    gRedrawCountdown = 0;
    gRouteOutputPending = 0;
    for (int i = 0; i < 4; ++i) {
        Fix(Offset(kW0, 4.0, 1.98 + 0.01 * i));
        EXPECT_EQ(gInWaypointCircle, 1);
        EXPECT_EQ(gActiveLeg, 3);
    }
    EXPECT_EQ(gAlarmNewWaypoint, 0);
    EXPECT_EQ(gAlarmActive, 0);
    EXPECT_EQ(gRouteOutputPending, 0);
    EXPECT_EQ(gRedrawCountdown, 0);
}

TEST_F(RouteFollowing, NoRouteAlarmDuringTheFirstFiveUpdates) {
    SetRoute({kW0, Offset(kW0, 0.5, 0), Offset(kW0, 1, 0), Offset(kW0, 1.5, 0), Offset(kW0, 2, 0),
              Offset(kW0, 2.5, 0), Offset(kW0, 3, 0)});
    Start(Offset(kW0, 0.02, 0), true);
    ASSERT_EQ(gActiveLeg, 1);
    ASSERT_EQ(gRouteFromOwnShip, 0);
    // One arrival per update along the route: the first five stay silent.
    for (int i = 1; i <= 6; ++i) {
        Fix(Offset(kW0, 0.5 * i, 0.01));
        EXPECT_EQ(gActiveLeg, std::min(i + 1, 6));
        EXPECT_EQ(gAlarmNewWaypoint, i > 5 ? 1 : 0) << "update " << i;
    }
    // Minimised main window: no alarm.
    ResetRouteState();
    SetRoute(NorthThenEast());
    gMainWindowVisible = 0;
    Start(Offset(kW0, 1.5, 0));
    for (int i = 0; i < 5; ++i) Fix(Offset(kW0, 1.5, 0));
    Fix(Offset(kW0, 2.0, 0));
    EXPECT_EQ(gActiveLeg, 2);
    EXPECT_EQ(gAlarmNewWaypoint, 0);
}

TEST_F(RouteFollowing, CrossTrackErrorAndTheOffTrackAlarm) {
    struct Case {
        const char* name;
        double east;  // own ship's offset from the northbound leg
        int32_t indexLines;
        bool alarm;
    } cases[] = {
        {"0.25 nm to starboard against 0.20", 0.25, 1, true},
        {"0.15 nm within the lane", 0.15, 1, false},
        {"0.25 nm to port", -0.25, 2, true},
        {"index lines off", 0.25, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRouteState();
        alarmLine_->breakOn = false;
        gIndexLinesMode = c.indexLines;
        SetRoute({kW0, Offset(kW0, 10, 0)}, 20);
        Start(Offset(kW0, 0.5, 0));
        for (int i = 0; i < 5; ++i) Fix(Offset(kW0, 0.5, 0));
        Fix(Offset(kW0, 1.0, c.east));
        // Right of the track: the waypoint bears left, steer left (negative).
        EXPECT_NEAR(gCrossTrackError, -c.east, 0.005);
        EXPECT_EQ(gActiveLegXteLimit, 20);
        EXPECT_EQ(gAlarmRouteDeviation, c.alarm ? 1 : 0);
        EXPECT_EQ(gAlarmActive, c.alarm ? 1 : 0);
        EXPECT_EQ(alarmLine_->breakOn, c.alarm);
    }

    // Raised once, kept while off track (the muting too), cleared within.
    ResetRouteState();
    SetRoute({kW0, Offset(kW0, 10, 0)}, 20);
    Start(Offset(kW0, 0.5, 0));
    for (int i = 0; i < 5; ++i) Fix(Offset(kW0, 0.5, 0));
    Fix(Offset(kW0, 1.0, 0.3));
    ASSERT_EQ(gAlarmRouteDeviation, 1);
    const int raised = alarmLine_->breakCalls;
    gAlarmMuted = 1;
    Fix(Offset(kW0, 1.1, 0.31));
    Fix(Offset(kW0, 1.2, 0.32));
    EXPECT_EQ(gAlarmRouteDeviation, 1);
    EXPECT_EQ(gAlarmActive, 1);
    EXPECT_EQ(gAlarmMuted, 1);
    EXPECT_EQ(alarmLine_->breakCalls, raised);
    Fix(Offset(kW0, 1.3, 0.1));
    EXPECT_EQ(gAlarmRouteDeviation, 0);
    EXPECT_EQ(gAlarmActive, 0);
    EXPECT_FALSE(alarmLine_->breakOn);

    // Leg 0 has no cross-track limit.
    ResetRouteState();
    SetRoute({kW0, Offset(kW0, 10, 0)}, 20);
    Start(Offset(kW0, -2, 0.5), false);
    ASSERT_EQ(gActiveLeg, 0);
    Fix(Offset(kW0, -2, 0.5));
    EXPECT_EQ(gActiveLegXteLimit, 0);
    EXPECT_EQ(gAlarmRouteDeviation, 0);
}

TEST_F(RouteFollowing, NothingWhileTheTableChanges) {
    SetRoute(NorthThenEast());
    Start(Offset(kW0, 1.0, 0));
    gRouteRedrawRequest = 1;
    Fix(Offset(kW0, 1.99, 0));
    EXPECT_EQ(gActiveLeg, 1);
    EXPECT_EQ(gDistanceToWaypoint, 0.0f);
    gRouteRedrawRequest = 0;
    // A table shrunk under the active leg is read within its entries.
    gActiveLeg = 9;
    Fix(Offset(kW0, 4.0, 1.99));
    EXPECT_EQ(gActiveLeg, 3);
    EXPECT_EQ(gInWaypointCircle, 1);
}

}  // namespace
