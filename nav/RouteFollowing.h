#pragma once
// Route following: the active leg, arrival, bearing, distance and
// cross-track error, and the route alarms. The functions work on the route
// table alone; the caller holds NavStateMutex() around them (the reader
// threads write the table and the own-ship position).
#include <cstdint>
#include <optional>

#include "platform/chart/Geo.h"
#include "shared/Route.h"

// With the results in shared/Route.h (bearing, distance, cross-track error
// and the active leg's limit):
extern uint8_t gInWaypointCircle;
extern uint8_t gWaypointPassed;     // the bisector at the active waypoint is crossed
extern int32_t gRouteAlarmGrace;    // route alarms held back while above 0
inline constexpr int32_t kRouteAlarmGraceUpdates = 5;

// What following starts from.
struct FollowStart {
    GeoPoint ownShip;
    bool positionKnown;  // a fix has given the own position (fix quality not 0)
    bool localGps;       // fixes come from a GPS of our own
    bool deletePending;  // the route delete tool waits for a pick
};
enum class FollowStartResult {
    Following,  // gRouteState 1 (an empty table is not followed: state 0)
    Waiting,    // gRouteState 1, the leg chosen by the first fix
    Delete,     // the caller deletes the route instead
};
// Starts following the table from the own-ship position: the nearest
// waypoint becomes active; with a local GPS the first leg starts at the own
// ship, which is put in as waypoint 0 when it lies farther out than the
// first leg (or the route has one waypoint). Without an own position the
// route is followed (shown, edited, its waypoints picked) but neither the
// leg nor an own-ship waypoint is chosen from wherever the chart shows the
// ship: the first fix does that.
FollowStartResult StartFollowingTable(const FollowStart& start);

// Following started without an own position: the first fix starts it
// again from there.
extern uint8_t gRouteStartAwaitsFix;

// One new fix while the route is followed (first the start, when it waited
// for a fix).
void UpdateFollowingTable(const GeoPoint& ownShip, bool localGps);

// Arrival at the active waypoint from the distance d and bearing b to it.
// incoming/outgoing: the leg bearings meeting there, empty when that leg
// does not exist; radius in 0.01 nm.
struct ArrivalTest {
    bool inCircle;
    bool passed;
};
ArrivalTest TestArrival(double d, double b, int32_t radius, std::optional<double> incoming,
                        std::optional<double> outgoing);
