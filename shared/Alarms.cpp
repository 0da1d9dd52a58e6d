#include "shared/Alarms.h"

uint8_t gAlarmActive = 0;
uint8_t gAlarmMuted = 0;
uint8_t gAlarmNewWaypoint = 0;
uint8_t gAlarmRouteDeviation = 0;
