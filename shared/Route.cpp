#include "shared/Route.h"

WaypointRecord gRoute[kRouteEntries];
int32_t gWaypointCount = 0;
int32_t gActiveRouteId = 0;
int32_t gSelectedTrackId = 0;
int32_t gSelectedLineId = 0;
int32_t gRouteState = 0;
uint8_t gRouteRedrawRequest = 0;

int32_t gActiveLeg = 0;
float gBearingToWaypoint = 0.0f;
float gDistanceToWaypoint = 0.0f;
double gCrossTrackError = 0.0;
int32_t gActiveLegXteLimit = 0;
int32_t gSelectedWaypoint = -1;
uint8_t gRouteFromOwnShip = 0;
uint8_t gRouteOutputPending = 0;
uint8_t gAlarmNewWaypoint = 0;
uint8_t gRouteForward = 1;
uint8_t gRouteLoaded = 0;
char gRouteName[kRouteTextSize] = {};
char gRouteComment[kRouteTextSize] = {};
