#include "shared/ViewLink.h"

#include <cmath>
#include <limits>

namespace {

int32_t ToInt32(double v) {
    if (std::isnan(v)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

}  // namespace

GeoPoint gExportOrigin{};
double gExportScale = 1.0;

void SetExportOrigin(const GeoRect& area) {
    gExportOrigin = GeoPoint{area.west, area.south};
    gExportScale = std::cos(nrm2deg(area.south) * M_PI / 180.0);
}

int32_t ToExportX(int32_t lon) {
    constexpr int64_t kTurn = int64_t{1} << 32;
    int64_t dx = int64_t{lon} - gExportOrigin.lon;
    if (dx >= kTurn / 2) dx -= kTurn;
    else if (dx < -kTurn / 2) dx += kTurn;
    return ToInt32(std::trunc(static_cast<double>(dx) * gExportScale));
}

int32_t ToExportY(int32_t lat) { return ToInt32(static_cast<double>(int64_t{lat} - gExportOrigin.lat)); }

ViewLinkRecord gViewLinkRecord{};
ViewLinkFns gViewLinkFns{};

bool LockViewLinkRecord() {
    const unsigned short c = gViewLinkFns.tGetStatC();
    if (c & kViewCViewerHolds) return false;
    gViewLinkFns.tPutStatC(static_cast<unsigned short>(c | kViewCWriting));
    return true;
}

void UnlockViewLinkRecord() {
    gViewLinkFns.tPutStatC(static_cast<unsigned short>(gViewLinkFns.tGetStatC() & ~kViewCWriting));
}
