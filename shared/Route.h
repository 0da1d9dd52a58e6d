#pragma once
// The active route table: the route being followed, drawn or edited, or a
// route received over NMEA (WPL and RTE).
#include <cstddef>
#include <cstdint>

#pragma pack(push, 1)
struct WaypointRecord {
    WaypointRecord() : lon(0), lat(0), screenX(0), screenY(0) {}
    int32_t lon;              // engine units
    int32_t lat;
    int32_t screenX;          // client point in the main chart window
    int32_t screenY;
    float legLength;          // nautical miles to the next waypoint
    float legBearing;         // degrees 0..360
    int32_t crossTrackLimit;  // hundredths of a nautical mile
    uint8_t tourFlag;         // 1 stored order, 0 reversed
};
#pragma pack(pop)
static_assert(sizeof(WaypointRecord) == 29);
static_assert(offsetof(WaypointRecord, legLength) == 16);
static_assert(offsetof(WaypointRecord, crossTrackLimit) == 24);
static_assert(offsetof(WaypointRecord, tourFlag) == 28);

inline constexpr int kRouteEntries = 501;
inline constexpr int32_t kNmeaRouteId = 65535;

extern WaypointRecord gRoute[kRouteEntries];
extern int32_t gWaypointCount;
extern int32_t gActiveRouteId;   // 0 none; 65535 a route without a stored record
extern int32_t gSelectedTrackId;  // the picked track; 0 none
extern int32_t gSelectedLineId;   // the picked line, area, zone or field; 0 none
extern int32_t gRouteState;      // 0 none, 1 active, 2 drawing, 3 editing
extern uint8_t gRouteRedrawRequest;

// Route following's results, shown by the route boxes and sent to the
// autopilot.
extern int32_t gActiveLeg;           // waypoint steered to; the leg runs from gActiveLeg - 1
extern float gBearingToWaypoint;     // degrees
extern float gDistanceToWaypoint;    // nautical miles
extern double gCrossTrackError;      // nautical miles, positive with the waypoint to the right of the leg
extern int32_t gActiveLegXteLimit;   // hundredths of a nautical mile, 0 = none
extern int32_t gSelectedWaypoint;    // the waypoint the arrival box refers to, -1 none
extern uint8_t gRouteFromOwnShip;    // waypoint 0 is the own position
extern uint8_t gRouteOutputPending;  // WPL and RTE go out with the next output
extern uint8_t gAlarmNewWaypoint;

// The route taken from the list or caught on the chart.
extern uint8_t gRouteForward;     // 1 stored order, 0 reversed ("Retour")
extern uint8_t gRouteLoaded;      // a route was in the table when another was taken
inline constexpr int kRouteTextSize = 40;
extern char gRouteName[kRouteTextSize];
extern char gRouteComment[kRouteTextSize];  // a second route appended, or the text chosen in the list
