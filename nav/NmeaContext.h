#pragma once
// State of other subsystems that the NMEA parser reads or sets, and the PC
// clock interface used by GPS fixes.
#include <atomic>
#include <cstdint>

#include "platform/chart/Geo.h"
#include "shared/ChartShared.h"

// Configuration ("GpsNmeaId"): 0 any, 1 GGA, 2 GLL, 3 RMC.
extern int32_t gGpsNmeaId;

// Chart window state.
inline constexpr int kGeoOwnShip = 0;   // own-ship entry of gGeoPoints
extern uint8_t gRadarRangeChanged;
extern float gFixedCourse;

// Radar state kept by the parser.
extern float gRadarRange;
extern char gRadarRotation;
extern int32_t gRadarDataCountdown;

// Milliseconds of a steady clock for the ages of partial AIS messages;
// replaceable in tests.
extern int64_t (*gNmeaMilliseconds)();

// Starts a writer thread (0 navigation, 1 radar); StartWriterThread unless
// replaced.
extern void (*gStartWriter)(int which);

// Writer threads already started (a port never gets both).
extern std::atomic<uint8_t> gNavWriterStarted;
extern std::atomic<uint8_t> gRadarWriterStarted;

// Sets the PC clock (UTC) from a GPS fix; with setDate false only the time
// of day changes and the date stays the clock's own. The platform sets the
// clock only where its configuration allows; every request is recorded here
// as well.
struct ClockRequest {
    int year, month, day, hour, minute, second;
    bool setDate;
};
void SetSystemClockFromGps(const ClockRequest& request);
extern int32_t gClockRequestCount;
extern ClockRequest gLastClockRequest;
