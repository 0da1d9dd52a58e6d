#pragma once
// Operations on the navigation block and the target table: targets, GPS
// fixes, true wind, magnetic variation and received waypoints.
#include <cstdint>

#include "platform/chart/Geo.h"
#include "shared/Route.h"

// Report kinds of UpdateTarget.
inline constexpr int kReportRadar = 0;
inline constexpr int kReportAisPosition = 4;
inline constexpr int kReportAisStatic = 5;

// Targets of kind 3 and above are AIS targets, the others radar targets.
inline bool IsAisTarget(int kind) { return kind > 2; }

// Closest point of approach of a target, on a plane around the own ship:
// courses in degrees, speeds in knots; tcpaMinutes is negative once the
// closest approach has passed, cpaNm the distance then.
void ComputeCpaTcpa(const GeoPoint& own, double ownCog, double ownSog, const GeoPoint& target, double targetCourse,
                    double targetSpeed, double& tcpaMinutes, double& cpaNm);

// Creates, updates or loses the target of the report in the scratch area
// (kind 0), gAisPosition (kind 4) or gAisStatic (kind 5). Returns 0 nothing
// changed, 2 created or updated, 3 lost.
int UpdateTarget(int port, int kind);

// Stores the position just scanned into gOwnPosDeg/gOwnPosMin with the
// hemisphere letters; returns 1 when stored, 0 when refused or only primed.
int AcceptGpsFix(int port);

// True when the position in degrees and minutes with its hemisphere letters
// lies within the limits a fix must keep.
bool GpsFixWithinLimits(int32_t latDeg, float latMin, int32_t lonDeg, float lonMin, char latHem,
                        char lonHem);

int ClearPreviousFix(int port);
void ComputeTrueWind(bool relative);
float ApplyMagneticVariation(float angle, bool alreadyTrue);

// Position scanned from the last WPL sentence.
extern int32_t gWplPosDeg[2];   // lat, lon degrees
extern float gWplPosMin[2];     // lat, lon minutes
extern char gWplLatHemisphere;
extern char gWplLonHemisphere;
// Waypoints received by WPL, by number. They stay apart from the route
// table until an RTE names them, so that a route in the table never holds
// some waypoints of the next one.
struct ReceivedWaypoint {
    GeoPoint position;  // engine units
    bool received;
};
extern ReceivedWaypoint gWplWaypoints[kRouteEntries];
// Stores that position as waypoint n; returns false when it was refused.
bool StoreWplWaypoint(int n);
