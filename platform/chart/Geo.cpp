#include "platform/chart/Geo.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <limits>
#include <numbers>

namespace {
constexpr double kMetresPerNm = 1852.0;

int32_t saturate(double units) {
    if (!(units == units)) return 0;  // NaN
    if (units >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (units <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::lround(units));
}

double wrapLon(double deg) {
    double r = std::remainder(deg, 360.0);
    return r;
}
}  // namespace

int32_t deg2nrm(double degrees) { return saturate(degrees / kNrmToDeg); }

int32_t rad2nrm(double radians) { return deg2nrm(radians * 180.0 / std::numbers::pi); }

void DPC(const GeoPoint& from, GeoPoint& to, double azimuthRad, double distanceNm) {
    const auto& g = GeographicLib::Geodesic::WGS84();
    double lat2 = 0, lon2 = 0;
    g.Direct(nrm2deg(from.lat), nrm2deg(from.lon), azimuthRad * 180.0 / std::numbers::pi,
             distanceNm * kMetresPerNm, lat2, lon2);
    to.lat = deg2nrm(lat2);
    to.lon = deg2nrm(wrapLon(lon2));
}

void IPC(const GeoPoint& a, const GeoPoint& b, double& distanceNm, double& azimuthRad) {
    const auto& g = GeographicLib::Geodesic::WGS84();
    double s12 = 0, azi1 = 0, azi2 = 0;
    g.Inverse(nrm2deg(a.lat), nrm2deg(a.lon), nrm2deg(b.lat), nrm2deg(b.lon), s12, azi1, azi2);
    distanceNm = s12 / kMetresPerNm;
    double az = azi1 * std::numbers::pi / 180.0;
    if (az < 0) az += 2 * std::numbers::pi;
    azimuthRad = az;
}
