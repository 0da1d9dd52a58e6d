#include "nav/RouteFollowing.h"

#include <cmath>

#include "platform/chart/Geo.h"

void ComputeDistanceBearing(double& distance, double& bearing, int32_t lon1, int32_t lat1,
                            int32_t lon2, int32_t lat2) {
    const double x1 = lon1 * kNrmToDeg;
    const double y1 = lat1 * kNrmToDeg;
    const double x2 = lon2 * kNrmToDeg;
    const double y2 = lat2 * kNrmToDeg;
    double azimuth = 0.0;
    IPC(GeoPoint{lon1, lat1}, GeoPoint{lon2, lat2}, distance, azimuth);
    if (lon1 != lon2 || lat1 != lat2) {
        // Plane bearing, longitude scaled at the second position; atan2 gives
        // -180..180, so the result lies above 0 up to 360.
        bearing = std::atan2((x1 - x2) * std::cos(y2 * M_PI / 180.0), y1 - y2) * 180.0 / M_PI + 180.0;
    }
}
