#include "shared/Route.h"

WaypointRecord gRoute[kRouteEntries];
int32_t gWaypointCount = 0;
int32_t gActiveRouteId = 0;
int32_t gSelectedTrackId = 0;
int32_t gSelectedLineId = 0;
int32_t gRouteState = 0;
uint8_t gRouteRedrawRequest = 0;
