// libFuzzer target: arbitrary bytes into the NMEA parser (whole or in the
// reader thread's 120-byte reads) and arbitrary AIS payloads into the
// decoder. Built with clang by this folder's CMakeLists.txt.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "nav/Ais.h"
#include "nav/NmeaContext.h"
#include "nav/NmeaInput.h"
#include "nav/SerialPorts.h"
#include "nav/Targets.h"
#include "shared/NavBlock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/DepthGrid.h"

// Stand-ins for the serial layer this build leaves out.
char gCommReadBuffer[kCommPortCount][kCommReadSize + 1];
uint32_t gCommBytesRead[kCommPortCount];
std::atomic<int32_t> gNavPort{-1};
std::atomic<int32_t> gGpsPort{-1};
std::atomic<int32_t> gRadarPort{-1};
std::atomic<int32_t> gRsdPort{99};
std::atomic<int32_t> gAisPort{-1};
std::atomic<int32_t> gAlarmPort{-1};
std::atomic<uint8_t> gNewFixFlag{0};
std::atomic<uint8_t> gTargetUpdatedFlag{0};
std::atomic<uint8_t> gTargetLostFlag{0};
std::atomic<uint8_t> gSeabedSaveRequest{0};
std::atomic<uint8_t> gGpsPresent{0};
std::atomic<int32_t> gMobCountdown{0};
char gNmeaOutBuffer[kNmeaOutBufferSize];
void StartWriterThread(int) {}
int32_t gClockRequestCount = 0;
ClockRequest gLastClockRequest{};
void SetSystemClockFromGps(const ClockRequest& request) { gLastClockRequest = request; }

namespace {

void Reset(uint8_t selector) {
    ResetNavBlock();
    for (auto& t : gTargets) t = TargetRecord();
    ResetNmeaInput();
    gNavPort = -1;
    gGpsPort = -1;
    gRsdPort = 99;
    gRadarPort = -1;
    gAisPort = -1;
    gPreviousFix = GeoPosition{10.4, 59.1};
    gRadarTargetSource = 0;
    gRadarDataCountdown = selector & 1 ? 2 : 0;
    gRadarMode = selector & 2 ? 1 : 0;
    gDynamicLayerReady = selector & 4 ? 1 : 0;
    gGpsNmeaId = (selector >> 3) % 4;
    gRouteState = 0;
    gNavWriterStarted = 0;
    gRadarWriterStarted = 0;
    gDepthDisplaySettings.transducerDepth = 150;
    gMagVariation = 3;
    ResetDepthGrid();
    gDepthSurveyOn = selector & 32 ? 1 : 0;
    gNavBlock.sog = 5.0f;
    gGeoPoints[kGeoOwnShip] = GeoPoint{deg2nrm(10.5), deg2nrm(59.0)};
    gOwnShipFixTaken = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint8_t mode = data[0];
    const int port = data[1] % kCommPortCount;
    Reset(data[1]);
    const char* text = reinterpret_cast<const char*>(data + 2);
    const size_t n = size - 2;
    switch (mode % 3) {
        case 0:
            ParseNmeaChars(port, text, n);
            break;
        case 1:
            for (size_t i = 0; i < n; i += kCommReadSize) {
                const size_t k = n - i < static_cast<size_t>(kCommReadSize) ? n - i : kCommReadSize;
                std::memcpy(gCommReadBuffer[port], text + i, k);
                gCommBytesRead[port] = static_cast<uint32_t>(k);
                ParseNmeaInput(port);
                RaiseNmeaReadFlags(LastNmeaReadEvents(port));
            }
            break;
        default: {
            std::memset(gAisPayload, 0, sizeof gAisPayload);
            std::memcpy(gAisPayload, text, n < sizeof gAisPayload - 1 ? n : sizeof gAisPayload - 1);
            gAisFillBits = data[1] % 6;
            DecodeAisMessage(mode & 4 ? 0 : 1, 'A');
            break;
        }
    }
    return 0;
}
