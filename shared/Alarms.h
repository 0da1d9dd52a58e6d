#pragma once
// Alarm state shared by the alarm cycle of the chart window's timer, route
// following and the keys that acknowledge or mute. User-interface thread.
#include <cstdint>

extern uint8_t gAlarmActive;          // an alarm runs (box, sound, alarm line)
extern uint8_t gAlarmMuted;           // its sound is muted
extern uint8_t gAlarmNewWaypoint;     // "New WP / CTS"
extern uint8_t gAlarmRouteDeviation;  // "Route deviation"
