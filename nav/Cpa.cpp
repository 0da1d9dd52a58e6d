/*
 * Finds when two vessels holding course and speed are closest, and how far apart they then are.
 * Positions and speeds are turned into metres and metres per second on a flat north/east plane
 * centred on the own ship.
 */
#include <cmath>
#include <numbers>

#include "nav/Targets.h"

namespace {
constexpr double kKnotToMetresPerSecond = 0.51479;
constexpr double kMetresPerNm = 1851.851852;
constexpr double kNmPerMetre = 0.0005399999999568;
constexpr double kDegToRad = std::numbers::pi / 180.0;

struct Vec {
    double x, y;  // north, east
};
Vec Velocity(double courseDeg, double speedKnots) {
    const double v = speedKnots * kKnotToMetresPerSecond;
    return {v * std::cos(courseDeg * kDegToRad), v * std::sin(courseDeg * kDegToRad)};
}
}  // namespace

void ComputeCpaTcpa(const GeoPoint& own, double ownCog, double ownSog, const GeoPoint& target, double targetCourse,
                    double targetSpeed, double& tcpaMinutes, double& cpaNm) {
    const Vec vo = Velocity(ownCog, ownSog);
    const Vec vt = Velocity(targetCourse, targetSpeed);
    double distanceNm = 0, azimuth = 0;
    IPC(own, target, distanceNm, azimuth);
    const double d = distanceNm * kMetresPerNm;
    const Vec p{d * std::cos(azimuth), d * std::sin(azimuth)};
    const Vec w{vo.x - vt.x, vo.y - vt.y};
    const double w2 = w.x * w.x + w.y * w.y;
    // Nearly equal velocities give t = 0 and so the present distance. A negative t means the
    // closest point has passed. At 10 knots towards a stopped target 1 nm ahead, 1851.85 / 5.1479
    // is about 360 s.
    const double t = w2 >= 1e-8 ? (w.x * p.x + w.y * p.y) / w2 : 0.0;
    const double dx = p.x + vt.x * t - vo.x * t;
    const double dy = p.y + vt.y * t - vo.y * t;
    tcpaMinutes = t / 60.0;
    cpaNm = std::hypot(dx, dy) * kNmPerMetre;
}
