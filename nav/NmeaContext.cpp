#include "nav/NmeaContext.h"

#include "nav/SerialPorts.h"

// The owners of these globals define them for real; these weak stand-ins
// keep the navigation library linkable on its own.
__attribute__((weak)) int32_t gGpsNmeaId = 0;
__attribute__((weak)) GeoPoint gGeoPoints[kGeoPointCount] = {};
__attribute__((weak)) uint8_t gRadarMode = 0;
__attribute__((weak)) uint8_t gRadarRangeChanged = 0;
__attribute__((weak)) float gFixedCourse = 0.0f;
__attribute__((weak)) int32_t gRedrawCountdown = 0;
__attribute__((weak)) uint8_t gDynamicLayerReady = 0;
__attribute__((weak)) void MainViewGeoToWindow(const GeoPoint&, int32_t&, int32_t&) {}

__attribute__((weak)) float gRadarRange = 0.0f;
__attribute__((weak)) char gRadarRotation = 'H';
__attribute__((weak)) int32_t gRadarDataCountdown = 0;

void (*gStartWriter)(int which) = StartWriterThread;

std::atomic<uint8_t> gNavWriterStarted{0};
std::atomic<uint8_t> gRadarWriterStarted{0};

