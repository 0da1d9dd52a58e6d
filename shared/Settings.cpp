#include "shared/Settings.h"

Settings gSettings;

int32_t gMonitorSize;
int32_t gAutoSensitivity;
int32_t gBoatOffCentre;
int32_t gVrmRadius;
int32_t gIndexLineDistance;
int32_t gCourseVectorMinutes;
int32_t gWaypointRadius;
int32_t gMagVariation;
int32_t gMaxRouteDeviation;
uint8_t gShowDateTime;
uint8_t gShowPosition;
int32_t gLogInterval;
int32_t gActiveLightsMode;
int32_t gLeadingSectorsMode;
int32_t gIndexLinesMode;
DepthDisplaySettings gDepthDisplaySettings;
FilterTimes gObjectFilter[4];

// Owned by the chart window's timer loop and the track recording; weak here
// so that their own definitions take precedence.
__attribute__((weak)) TrackRing gTrackRing;
__attribute__((weak)) int32_t gTrackRingIndex;
__attribute__((weak)) int32_t gTripStartTime;
__attribute__((weak)) float gTripDistance;
__attribute__((weak)) int32_t gSymbolShape;
__attribute__((weak)) int32_t gSymbolColor;
