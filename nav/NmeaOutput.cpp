#include "nav/NmeaOutput.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "nav/RouteFollowing.h"
#include "nav/SerialPorts.h"
#include "nav/Targets.h"
#include "platform/chart/Geo.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "shared/TextFormat.h"

int32_t gNmeaOutPeriodCount[3] = {0, 0, 0};

namespace {

std::time_t SystemClock() { return std::time(nullptr); }

// One cycle's text, bounded by the buffer the writers copy.
struct OutputText {
    char text[kNmeaOutBufferSize];
    int length = 0;
};

// Appends "$body*hh\r\n" when the whole sentence fits 82 characters and the
// buffer. A body that snprintf had to cut, or that holds a field with no
// number in it (NaN, infinity), is not sent at all.
void AddSentence(OutputText& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void AddSentence(OutputText& out, const char* format, ...) {
    char body[kNmeaSentenceMax + 1];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(body, sizeof body, format, args);
    va_end(args);
    if (n < 1 || n + 5 > kNmeaSentenceMax) return;
    if (std::strstr(body, "nan") || std::strstr(body, "inf")) return;
    unsigned checksum = 0;
    for (const char* p = body + 1; *p; ++p) checksum ^= static_cast<unsigned char>(*p);
    const int room = kNmeaOutBufferSize - out.length;
    if (n + 5 >= room) return;
    out.length += std::snprintf(out.text + out.length, room, "%s*%02X\r\n", body, checksum);
}

bool Due(int which) {
    const int32_t period = gNmeaOutPeriods[which];
    if (period > 0) ++gNmeaOutPeriodCount[which];
    if (gNmeaOutPeriodCount[which] >= period) {
        gNmeaOutPeriodCount[which] = 0;
        return true;
    }
    return false;
}

// A hemisphere letter as a one-letter text, empty when there is none.
struct Letter {
    char text[2];
};
Letter HemisphereText(const char (&field)[2], char a, char b) {
    const char c = field[0];
    return Letter{{c == a || c == b ? c : '\0', '\0'}};
}

// The cross-track field pair "x.xx,R" / "x.xx,L".
void CrossTrackText(char (&text)[24]) {
    if (gActiveLeg <= 0) {
        std::snprintf(text, sizeof text, "0.00,R");
    } else if (gCrossTrackError > 0.0) {
        std::snprintf(text, sizeof text, "%4.2f,R", gCrossTrackError);
    } else {
        std::snprintf(text, sizeof text, "%4.2f,L", std::fabs(gCrossTrackError));
    }
}

void AddRmc(OutputText& out, const char* status) {
    const DegreesMinutes lat = RoundDegreesMinutes(gOwnPosDeg[0], gOwnPosMin[0]);
    const DegreesMinutes lon = RoundDegreesMinutes(gOwnPosDeg[1], gOwnPosMin[1]);
    const double sog = gNavBlock.sog;
    const double course = sog >= 3.0 ? double(gNavBlock.cog) : double(gHeadingUsed);
    const std::time_t now = gNmeaOutputClock();
    std::tm utc{};
    gmtime_r(&now, &utc);
    AddSentence(out, "$GPRMC,%02d%02d%02d,%1s,%02d%06.3f,%1s,%03d%06.3f,%1s,%.1f,%.1f,%02d%02d%02d,%d,%s",
                gGpsTime.hour, gGpsTime.minute, gGpsTime.second, status, lat.degrees, lat.minutes,
                HemisphereText(gLatHemisphere, 'N', 'S').text, lon.degrees, lon.minutes,
                HemisphereText(gLonHemisphere, 'E', 'W').text, sog, course, utc.tm_mday, utc.tm_mon + 1,
                utc.tm_year % 100, std::abs(gMagVariation), gMagVariation >= 0 ? "W" : "E");
}

void AddRmb(OutputText& out, const char* status, const char* xte, const char* arrival) {
    const WaypointRecord& w = gRoute[gActiveLeg];
    const DegreesMinutes lat = SplitDegreesMinutes(w.lat * kNrmToDeg);
    const DegreesMinutes lon = SplitDegreesMinutes(w.lon * kNrmToDeg);
    AddSentence(out, "$GPRMB,%1s,%s,%d,%d,%02d%06.3f,%c,%03d%06.3f,%c,%.2f,%.1f,%.1f,%s", status, xte, gActiveLeg,
                gActiveLeg + 1, lat.degrees, lat.minutes, w.lat >= 0 ? 'N' : 'S', lon.degrees, lon.minutes,
                w.lon >= 0 ? 'E' : 'W', double(gDistanceToWaypoint), double(gBearingToWaypoint),
                double(gNavBlock.sog), arrival);
}

void AddApb(OutputText& out, const char* status, const char* xte) {
    float originToDestination = gActiveLeg > 0 ? gRoute[gActiveLeg - 1].legBearing : gBearingToWaypoint;
    float toDestination = gBearingToWaypoint;
    const char* letter = "T";
    if (!gSettings.gyroAutopilot) {
        originToDestination = ApplyMagneticVariation(originToDestination, false);
        toDestination = ApplyMagneticVariation(toDestination, false);
        letter = "M";
    }
    AddSentence(out, "$GPAPB,%1s,A,%s,N,%s,%s,%05.1f,%s,%d,%05.1f,%s,,", status, xte, gInWaypointCircle ? "A" : "V",
                gWaypointPassed ? "A" : "V", double(originToDestination), letter, gActiveLeg + 1,
                double(toDestination), letter);
}

void AddWplAndRte(OutputText& out) {
    char list[10 * 5 + 8] = ",,,,";
    if (gActiveRouteId != 0) {
        list[0] = '\0';
        int length = 0;
        const int count = std::clamp(gWaypointCount, 0, kRouteMaxWaypoints);
        int sent = 0;
        for (int k = std::max(gActiveLeg - 1, -1); sent < 10 && k < count; ++k, ++sent) {
            if (k < 0) {
                const DegreesMinutes lat = RoundDegreesMinutes(gOwnPosDeg[0], gOwnPosMin[0]);
                const DegreesMinutes lon = RoundDegreesMinutes(gOwnPosDeg[1], gOwnPosMin[1]);
                AddSentence(out, "$GPWPL,%02d%06.3f,%1s,%03d%06.3f,%1s,%d", lat.degrees, lat.minutes,
                            HemisphereText(gLatHemisphere, 'N', 'S').text, lon.degrees, lon.minutes,
                            HemisphereText(gLonHemisphere, 'E', 'W').text, 0);
            } else {
                const WaypointRecord& w = gRoute[k];
                const DegreesMinutes lat = SplitDegreesMinutes(w.lat * kNrmToDeg);
                const DegreesMinutes lon = SplitDegreesMinutes(w.lon * kNrmToDeg);
                AddSentence(out, "$GPWPL,%02d%06.3f,%s,%03d%06.3f,%s,%d", lat.degrees, lat.minutes,
                            w.lat >= 0 ? "N" : "S", lon.degrees, lon.minutes, w.lon >= 0 ? "E" : "W", k + 1);
            }
            length += std::snprintf(list + length, sizeof list - length, "%d,", k + 1);
        }
    }
    const size_t n = std::strlen(list);
    if (n > 0 && list[n - 1] == ',') list[n - 1] = '\0';
    AddSentence(out, "$GPRTE,1,1,w,Rt,%s", list);
}

}  // namespace

std::time_t (*gNmeaOutputClock)() = SystemClock;

void BuildNmeaOutput() {
    OutputText out;
    out.text[0] = '\0';
    {
        NavStateGuard lock(NavStateMutex());
        const bool rmbDue = Due(kOutRMB);
        const bool rmcDue = Due(kOutRMC);
        const bool apbDue = Due(kOutAPB);
        const char* status = gNavBlock.fixQuality != 0 ? "A" : "V";
        if (rmcDue) AddRmc(out, status);

        // Steering sentences only while the route is followed and its
        // values were computed for the ship, and only for a waypoint the
        // table holds.
        const bool steering = gActiveRouteId != 0 && gRouteState == kRouteActive && gRouteValuesFresh &&
                              gActiveLeg >= 0 &&
                              gActiveLeg < std::min(gWaypointCount, kRouteMaxWaypoints);
        if (steering) {
            char xte[24];
            CrossTrackText(xte);
            const char* arrival = gInWaypointCircle || gWaypointPassed ? "A" : "V";
            if (rmbDue) AddRmb(out, status, xte, arrival);
            if (apbDue) AddApb(out, status, xte);
        }
        if (gRouteOutputPending) {
            gRouteOutputPending = 0;
            AddWplAndRte(out);
        }
    }
    {
        std::lock_guard lock(NmeaOutMutex());
        std::memcpy(gNmeaOutBuffer, out.text, out.length + 1);
    }
    if (out.length > 0) SignalNmeaWriters();
}
