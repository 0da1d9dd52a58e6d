#pragma once
// Helpers shared by the NMEA input tests: a clean program state, sentence
// building with checksums, and feeding text to a port.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "nav/Ais.h"
#include "nav/NmeaContext.h"
#include "nav/NmeaInput.h"
#include "nav/SerialPorts.h"
#include "nav/Targets.h"
#include "shared/NavBlock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DepthGrid.h"

namespace nmeatest {

inline std::vector<int>& StartedWriters() {
    static std::vector<int> started;
    return started;
}
inline void RecordWriter(int which) { StartedWriters().push_back(which); }

inline void ResetAll() {
    ResetNavBlock();
    for (auto& t : gTargets) t = TargetRecord();
    gAisPosition = AisPositionReport{};
    gAisStatic = AisStaticReport{};
    ResetNmeaInput();
    gNavPort = -1;
    gGpsPort = -1;
    gRadarPort = -1;
    gRsdPort = 99;
    gAisPort = -1;
    gPreviousFix = GeoPosition{0.0, 0.0};
    gPositionUnchanged = 0;
    gHeadingUsed = 0.0f;
    gLatHemisphere[0] = gLonHemisphere[0] = 0;
    gOwnPosDeg[0] = gOwnPosDeg[1] = 0;
    gOwnPosMin[0] = gOwnPosMin[1] = 0.0f;
    gGpsTime = GpsTime{};
    gClockDateSet = 0;
    gWindAngle = gWindSpeedIn = 0.0f;
    gTargetLoopIndex = -1;
    gRadarTargetSource = 0;
    gRadarTargetPort1 = 0;
    gRadarTargetPort2 = -1;
    gRadarSourcePending = 0;
    gGpsNmeaId = 0;
    gMagVariation = 0;
    gDepthDisplaySettings.transducerDepth = 0;
    for (auto& g : gGeoPoints) g = GeoPoint{};
    gOwnShipFixTaken = 0;
    gRadarMode = 0;
    gRadarRangeChanged = 0;
    gFixedCourse = 0.0f;
    gRedrawCountdown = 0;
    gDynamicLayerReady = 0;
    gRadarRange = 0.0f;
    gRadarRotation = 'H';
    gRadarDataCountdown = 0;
    gNavWriterStarted = 0;
    gRadarWriterStarted = 0;
    gStartWriter = RecordWriter;
    StartedWriters().clear();
    gClockRequestCount = 0;
    gLastClockRequest = ClockRequest{};
    for (auto& w : gRoute) w = WaypointRecord();
    gWaypointCount = 0;
    gActiveRouteId = 0;
    gRouteState = 0;
    gRouteRedrawRequest = 0;
    std::memset(gAisPayload, 0, sizeof gAisPayload);
    gAisFillBits = 0;
    for (int p = 0; p < kCommPortCount; ++p) gCommBytesRead[p] = 0;
    ResetDepthGrid();
    gDepthSurveyOn = 0;
    gDataTransferBusy = 0;
    gTideHeightHere = 0.0f;
}

// "$" + body + "*hh\r\n"; a body starting with "!" keeps it.
inline std::string Nmea(const std::string& body) {
    std::string core = body;
    char lead = '$';
    if (!core.empty() && (core[0] == '!' || core[0] == '$')) {
        lead = core[0];
        core.erase(0, 1);
    }
    unsigned sum = 0;
    for (char c : core) sum ^= static_cast<unsigned char>(c);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return std::string(1, lead) + core + tail;
}

inline int Feed(int port, const std::string& text) { return ParseNmeaChars(port, text.data(), text.size()); }

// Feeds the text in reads of at most `chunk` bytes, as a reader thread
// would, and collects every read's events.
inline uint32_t FeedChunked(int port, const std::string& text, size_t chunk) {
    uint32_t events = 0;
    const size_t step = std::min(chunk, static_cast<size_t>(kCommReadSize));
    for (size_t i = 0; i < text.size(); i += step) {
        const size_t n = std::min(step, text.size() - i);
        std::memcpy(gCommReadBuffer[port], text.data() + i, n);
        gCommBytesRead[port] = static_cast<uint32_t>(n);
        ParseNmeaInput(port);
        events |= LastNmeaReadEvents(port);
    }
    return events;
}

// The own ship where the timer took a fix.
inline void SetOwnShip(double lonDeg, double latDeg) {
    gGeoPoints[kGeoOwnShip] = GeoPoint{deg2nrm(lonDeg), deg2nrm(latDeg)};
    gOwnShipFixTaken = 1;
}

}  // namespace nmeatest
