#pragma once
// GeographicLib's answers to what route following computes: distances,
// azimuths, the cross-track distance from a leg's geodesic, and arrival at
// a waypoint by its circle or its bisector.
#include <GeographicLib/Geodesic.hpp>
#include <GeographicLib/GeodesicLine.hpp>

#include <cmath>
#include <vector>

namespace routetest {

inline constexpr double kMetresPerNm = 1852.0;

struct Deg {
    double lat, lon;
};

inline double DistanceNm(const Deg& a, const Deg& b) {
    double s12;
    GeographicLib::Geodesic::WGS84().Inverse(a.lat, a.lon, b.lat, b.lon, s12);
    return s12 / kMetresPerNm;
}
// The geodesic's azimuth (degrees 0..360) at its start, or at its end.
inline double Azimuth(const Deg& from, const Deg& to, bool arriving = false) {
    double s12, azi1, azi2;
    GeographicLib::Geodesic::WGS84().Inverse(from.lat, from.lon, to.lat, to.lon, s12, azi1, azi2);
    return std::fmod((arriving ? azi2 : azi1) + 360.0, 360.0);
}
inline double ArrivingAzimuth(const Deg& from, const Deg& to) { return Azimuth(from, to, true); }

// The shortest geodesic distance from p to the geodesic through a and b
// (nm), positive when p lies to the left of it (the waypoint then bears to
// the right). The geodesic runs on beyond both waypoints: a ship short of
// the leg's start or past its end is off the line by its side distance.
inline double CrossTrack(const Deg& a, const Deg& b, const Deg& p) {
    const GeographicLib::Geodesic& g = GeographicLib::Geodesic::WGS84();
    const GeographicLib::GeodesicLine line = g.InverseLine(a.lat, a.lon, b.lat, b.lon);
    auto distanceAt = [&](double s) {
        double lat, lon, d;
        line.Position(s, lat, lon);
        g.Inverse(p.lat, p.lon, lat, lon, d);
        return d;
    };
    double lo = -line.Distance(), hi = 2 * line.Distance();
    for (int i = 0; i < 100; ++i) {  // golden section: the distance has one minimum along the leg
        const double m1 = lo + (hi - lo) * 0.381966, m2 = hi - (hi - lo) * 0.381966;
        if (distanceAt(m1) < distanceAt(m2)) {
            hi = m2;
        } else {
            lo = m1;
        }
    }
    const double side = std::sin((Azimuth(a, p) - Azimuth(a, b)) * M_PI / 180.0);
    return (side > 0 ? -1.0 : 1.0) * distanceAt((lo + hi) / 2) / kMetresPerNm;
}

// Arrival at waypoint `at` (1 or more) of `w` from `here`: inside its circle
// of `radius` nm, or past its bisector (the one leg's normal at the last
// waypoint), the waypoint bearing strictly between the bisector's two
// directions.
struct Arrival {
    bool inside, passed;
};
inline Arrival ArrivalAt(const Deg& here, const std::vector<Deg>& w, size_t at, double radius) {
    const Deg& p = w[at];
    double a;
    if (at + 1 == w.size()) {
        a = ArrivingAzimuth(w[at - 1], p) + 90.0;
    } else {
        const double in = ArrivingAzimuth(w[at - 1], p), out = Azimuth(p, w[at + 1]);
        a = (in + out) / 2.0 + 90.0;
        if (std::fabs(in - out) > 180.0) a -= 180.0;
    }
    return {DistanceNm(here, p) <= radius, std::sin((Azimuth(here, p) - a) * M_PI / 180.0) > 0};
}

}  // namespace routetest
