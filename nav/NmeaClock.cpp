/*
 * Records each GPS clock request, then overlays its fields on the current system time and sets the
 * clock with the result.
 */
#include "nav/NmeaContext.h"
#include "platform/win/PlatformSettings.h"

int32_t gClockRequestCount = 0;
ClockRequest gLastClockRequest{};

void SetSystemClockFromGps(const ClockRequest& request) {
    // Recorded first, so the request is kept whatever becomes of the clock setting.
    gLastClockRequest = request;
    ++gClockRequestCount;
    // Milliseconds, and the date unless asked for, stay the clock's own.
    SystemTimeUtc t = GetSystemTimeUtc();
    if (request.setDate) {
        t.year = static_cast<uint16_t>(request.year);
        t.month = static_cast<uint16_t>(request.month);
        t.day = static_cast<uint16_t>(request.day);
    }
    t.hour = static_cast<uint16_t>(request.hour);
    t.minute = static_cast<uint16_t>(request.minute);
    t.second = static_cast<uint16_t>(request.second);
    SetSystemTimeUtc(t);
}
