#include "nav/RouteFollowing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "nav/SerialPorts.h"
#include "shared/Alarms.h"
#include "shared/ChartShared.h"
#include "shared/Globals.h"
#include "shared/Settings.h"

uint8_t gInWaypointCircle = 0;
uint8_t gWaypointPassed = 0;
int32_t gRouteAlarmGrace = 0;
uint8_t gRouteStartAwaitsFix = 0;

namespace {

// The active leg whose arrival has been acted on: the last waypoint stays
// active after arrival, and its alarm, redraw and output request must not
// come back with every fix.
int32_t gArrivalHandledLeg = -1;

bool RteOutputOn() { return gNmeaOutPeriods[kOutRTE] != 0; }

void DistanceBearingTo(const GeoPoint& own, int index, double& d, double& b) {
    ComputeDistanceBearing(d, b, own.lon, own.lat, gRoute[index].lon, gRoute[index].lat);
}

int WaypointCount() { return std::clamp(gWaypointCount, 0, kRouteMaxWaypoints); }

void ClearRouteAlarms() {
    if (gAlarmNewWaypoint || gAlarmRouteDeviation) {
        // A route alarm that was running ends with it, or its box and sound
        // would go on without a cause.
        gAlarmActive = 0;
        SetAlarmLine(false);
    }
    gAlarmNewWaypoint = 0;
    gAlarmRouteDeviation = 0;
}

}  // namespace

ArrivalTest TestArrival(double d, double b, int32_t radius, std::optional<double> incoming,
                        std::optional<double> outgoing) {
    ArrivalTest r{radius * 0.01 >= d, false};
    double a;
    if (incoming && outgoing) {
        a = (*incoming + *outgoing) * 0.5 + 90.0;
        if (std::fabs(*incoming - *outgoing) > 180.0) a -= 180.0;
    } else if (incoming || outgoing) {
        a = (incoming ? *incoming : *outgoing) + 90.0;
    } else {
        return r;
    }
    if (a > 360.0) a -= 360.0;
    double c = a + 180.0;
    const bool wrapped = c >= 360.0;
    if (wrapped) c -= 360.0;
    r.passed = wrapped ? (b > a || b < c) : (b > a && b < c);
    return r;
}

FollowStartResult StartFollowingTable(const FollowStart& start) {
    const GeoPoint& own = start.ownShip;
    const int count = WaypointCount();
    gWaypointCount = count;
    double best = 99999.9;
    for (int i = 0; i < count && start.positionKnown; ++i) {
        double d = 0.0, b = 0.0;
        DistanceBearingTo(own, i, d, b);
        if (d < best) {
            gActiveLeg = i;
            best = d;
        }
    }
    gRouteFromOwnShip = 0;
    gRouteStartAwaitsFix = 0;
    if (start.deletePending) return FollowStartResult::Delete;
    ClearRouteAlarms();
    gArrivalHandledLeg = -1;
    gRouteValuesFresh = 0;
    if (count == 0) {
        gActiveLeg = 0;
        gRouteState = kRouteNone;
        return FollowStartResult::Following;
    }
    gActiveLeg = std::clamp(gActiveLeg, 0, count - 1);
    gRouteState = kRouteActive;
    gRouteAlarmGrace = kRouteAlarmGraceUpdates;
    gSelectedWaypoint = count - 1;
    if (!start.positionKnown) {
        // WPL and RTE wait too: the first fix may put the own ship in.
        gRouteStartAwaitsFix = 1;
        gRedrawCountdown = 1;
        return FollowStartResult::Waiting;
    }

    if (start.localGps && gActiveLeg == 0) {
        bool insert = count == 1;  // a go-to: from the own ship to the one waypoint
        if (count > 1) {
            double d = 0.0, b = 0.0;
            DistanceBearingTo(own, 1, d, b);
            insert = d > gRoute[0].legLength;
        }
        if (insert && count < kRouteMaxWaypoints) {
            for (int i = count; i > 0; --i) gRoute[i] = gRoute[i - 1];
            gRoute[0].lon = own.lon;
            gRoute[0].lat = own.lat;
            double d = 0.0, b = gRoute[0].legBearing;
            DistanceBearingTo(own, 1, d, b);
            gRoute[0].legLength = static_cast<float>(d);
            gRoute[0].legBearing = static_cast<float>(b);
            gRoute[0].crossTrackLimit = 0;
            gWaypointCount = count + 1;
            gRouteFromOwnShip = 1;
        }
        if (gWaypointCount > 1) gActiveLeg = 1;
    }

    gSelectedWaypoint = gWaypointCount - 1;
    gRedrawCountdown = 1;
    if (RteOutputOn()) gRouteOutputPending = 1;
    return FollowStartResult::Following;
}

void UpdateFollowingTable(const GeoPoint& own, bool localGps) {
    if (gRouteRedrawRequest) return;
    if (gRouteStartAwaitsFix) {
        StartFollowingTable(FollowStart{own, true, localGps, false});
        if (gRouteState != kRouteActive) return;
    }
    const int count = WaypointCount();
    if (count == 0) return;
    gActiveLeg = std::clamp(gActiveLeg, 0, count - 1);

    double d = 0.0, b = gBearingToWaypoint;
    DistanceBearingTo(own, gActiveLeg, d, b);
    std::optional<double> incoming, outgoing;
    if (gActiveLeg > 0) incoming = double(gRoute[gActiveLeg - 1].legBearing);
    if (gActiveLeg < count - 1) outgoing = double(gRoute[gActiveLeg].legBearing);
    const ArrivalTest arrival = TestArrival(d, b, gWaypointRadius, incoming, outgoing);
    gInWaypointCircle = arrival.inCircle;
    gWaypointPassed = arrival.passed;

    if ((arrival.inCircle || arrival.passed) && gArrivalHandledLeg != gActiveLeg) {
        gArrivalHandledLeg = gActiveLeg;
        if (gRouteState == kRouteActive && gSettings.alarmNewWaypoint && gRouteAlarmGrace == 0 &&
            gMainWindowVisible) {
            gAlarmNewWaypoint = 1;
            gAlarmRouteDeviation = 0;
            gAlarmActive = 1;
            SetAlarmLine(true);
        }
        if (gActiveLeg < count - 1) ++gActiveLeg;
        DistanceBearingTo(own, gActiveLeg, d, b);
        if (gSelectedWaypoint < gActiveLeg) gSelectedWaypoint = count - 1;
        if (RteOutputOn()) gRouteOutputPending = 1;
        const bool limitBefore = gActiveLeg > 0 && gRoute[gActiveLeg - 1].crossTrackLimit != 0;
        const bool limitAfter = gActiveLeg < count - 1 && gRoute[gActiveLeg].crossTrackLimit != 0;
        if (gIndexLinesMode == 1 && (limitBefore || limitAfter)) gRedrawCountdown = 1;
    }
    if (gRouteAlarmGrace > 0) --gRouteAlarmGrace;

    gBearingToWaypoint = static_cast<float>(b);
    gDistanceToWaypoint = static_cast<float>(d);
    const int k = gActiveLeg - 1;
    if (k >= 0) {
        gCrossTrackError = std::sin((b - gRoute[k].legBearing) * M_PI / 180.0) * d;
        gActiveLegXteLimit = gRoute[k].crossTrackLimit;
    } else {
        gActiveLegXteLimit = 0;
    }

    // Raised once when the ship leaves the lane, kept (and its muting kept)
    // while it stays out, cleared as soon as it is back within the limit.
    const bool offTrack = gSettings.alarmRouteDeviation && gIndexLinesMode > 0 && gActiveLegXteLimit > 0 &&
                          std::fabs(gCrossTrackError * 100.0) > gActiveLegXteLimit;
    if (offTrack) {
        if (!gAlarmRouteDeviation && gRouteAlarmGrace == 0 && gMainWindowVisible) {
            gAlarmActive = 1;
            SetAlarmLine(true);
            gAlarmRouteDeviation = 1;
            gAlarmMuted = 0;
        }
    } else if (gAlarmRouteDeviation) {
        gAlarmRouteDeviation = 0;
        gAlarmActive = 0;
        SetAlarmLine(false);
    }
    gRouteValuesFresh = 1;
}
