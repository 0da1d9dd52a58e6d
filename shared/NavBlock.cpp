#include "shared/NavBlock.h"

#include <cstring>

NavBlock gNavBlock{};
TargetRecord gTargets[kTargetCount];
AisPositionReport gAisPosition{};
AisStaticReport gAisStatic{};

GeoPosition gPreviousFix{0.0, 0.0};
uint8_t gPositionUnchanged = 0;
std::atomic<float> gHeadingUsed{0.0f};
char gLatHemisphere[2] = {0, 0};
char gLonHemisphere[2] = {0, 0};
int32_t gOwnPosDeg[2] = {0, 0};
float gOwnPosMin[2] = {0.0f, 0.0f};
GpsTime gGpsTime{};
uint8_t gClockDateSet = 0;
float gWindAngle = 0.0f;
float gWindSpeedIn = 0.0f;
int32_t gTargetLoopIndex = -1;
std::atomic<int32_t> gRadarTargetSource{0};
int32_t gRadarTargetPort1 = 0;
int32_t gRadarTargetPort2 = -1;  // none yet
std::atomic<uint8_t> gRadarSourcePending{0};

TargetRecord::TargetRecord() {
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
    id = -1;
    trailEndScreen.x = 7999;
}

void ResetNavBlock() {
    std::memset(&gNavBlock, 0, sizeof gNavBlock);
    gNavBlock.longitude = 0.0;
    gNavBlock.latitude = 90.0;
    gNavBlock.satellites = 255;
    gNavBlock.stw = 0.0f;
    gNavBlock.windSpeed = -1.0f;
}

void ClearTargetTable() {
    for (auto& t : gTargets) t.id = -1;
}
