#pragma once
// Route tables and own-ship positions for the route following and output
// tests, in degrees and nautical miles.
#include <cmath>
#include <vector>

#include "nav/RouteFollowing.h"
#include "platform/chart/Geo.h"
#include "shared/Alarms.h"
#include "shared/ChartShared.h"
#include "shared/Globals.h"
#include "shared/Route.h"
#include "shared/Settings.h"

namespace routetest {

struct LonLat {
    double lon, lat;
};

// A position `north` and `east` nautical miles from p (a flat step; near
// enough for the distances these tests use).
inline LonLat Offset(LonLat p, double north, double east) {
    return {p.lon + east / (60.0 * std::cos(p.lat * M_PI / 180.0)), p.lat + north / 60.0};
}

inline GeoPoint Engine(LonLat p) { return GeoPoint{deg2nrm(p.lon), deg2nrm(p.lat)}; }

inline void SetRoute(const std::vector<LonLat>& points, int32_t limit = 0) {
    for (auto& w : gRoute) w = WaypointRecord();
    for (size_t i = 0; i < points.size(); ++i) {
        gRoute[i].lon = deg2nrm(points[i].lon);
        gRoute[i].lat = deg2nrm(points[i].lat);
        gRoute[i].crossTrackLimit = limit;
        gRoute[i].tourFlag = 1;
    }
    gWaypointCount = static_cast<int32_t>(points.size());
    RecomputeRouteLegs();
}

inline void ResetRouteState() {
    for (auto& w : gRoute) w = WaypointRecord();
    gWaypointCount = 0;
    gActiveLeg = 0;
    gActiveRouteId = 1234;
    gRouteState = kRouteNone;
    gRouteFromOwnShip = 0;
    gRouteRedrawRequest = 0;
    gRouteOutputPending = 0;
    gSelectedWaypoint = -1;
    gBearingToWaypoint = gDistanceToWaypoint = 0.0f;
    gCrossTrackError = 0.0;
    gActiveLegXteLimit = 0;
    gInWaypointCircle = gWaypointPassed = 0;
    gRouteAlarmGrace = 0;
    gRouteValuesFresh = gRouteStartAwaitsFix = 0;
    gAlarmActive = gAlarmMuted = gAlarmNewWaypoint = gAlarmRouteDeviation = 0;
    gRedrawCountdown = 0;
    gWaypointRadius = 10;
    gIndexLinesMode = 1;
    gSettings.alarmNewWaypoint = 1;
    gSettings.alarmRouteDeviation = 1;
    gMainWindowVisible = 1;
    for (int& p : gNmeaOutPeriods) p = 0;
}

}  // namespace routetest
