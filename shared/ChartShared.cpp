#include "shared/ChartShared.h"

#include <atomic>

GeoPoint gGeoPoints[kGeoPointCount] = {};
std::atomic<uint8_t> gOwnShipFixTaken{0};
int32_t gRedrawCountdown = 0;
uint8_t gDynamicLayerReady = 0;
uint8_t gRadarMode = 0;

namespace {
// Reader threads call the conversion; the chart installs it at start-up.
std::atomic<GeoToWindowFn> gGeoToWindow{nullptr};
}  // namespace

void SetMainViewGeoToWindow(GeoToWindowFn fn) { gGeoToWindow.store(fn); }

void MainViewGeoToWindow(const GeoPoint& p, int32_t& x, int32_t& y) {
    if (auto fn = gGeoToWindow.load()) fn(p, x, y);
}

int32_t gHitTolerance = 6;
int32_t gHitPoint = 0;
