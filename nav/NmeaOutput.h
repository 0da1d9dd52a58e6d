#pragma once
// NMEA 0183 output to the autopilot and the radar: RMC, and while a route is
// followed RMB and APB, and WPL with RTE once after a route change. Built on
// the user-interface thread into gNmeaOutBuffer (nav/SerialPorts.h); both
// writer threads send the whole text.
#include <cstdint>
#include <ctime>

// Cycle counters of RMB, RMC and APB (the order of gNmeaOutPeriods).
extern int32_t gNmeaOutPeriodCount[3];

// Rewrites gNmeaOutBuffer with the sentences due in this output cycle and
// wakes the writers that exist when there is anything to send.
void BuildNmeaOutput();

// The PC clock whose UTC date RMC carries; replaceable for tests.
extern std::time_t (*gNmeaOutputClock)();

// The longest sentence sent, with "$", checksum and CR LF.
inline constexpr int kNmeaSentenceMax = 82;
