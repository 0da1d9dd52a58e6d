#pragma once
// Engine positions and geodesy: the small core of the chart engine that the
// navigation code needs without any chart loaded. Reentrant: reader threads
// call DPC and IPC.
#include <cstdint>

// Engine units: 2^31 units = 180 degrees, longitude first.
inline constexpr double kNrmToDeg = 8.381903171539305e-8;

struct GeoPoint {
    int32_t lon = 0;
    int32_t lat = 0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// A rectangle in engine units. A rectangle whose west edge lies east of its
// east edge crosses the antimeridian.
struct GeoRect {
    int32_t west = 0;
    int32_t south = 0;
    int32_t east = 0;
    int32_t north = 0;
    friend bool operator==(const GeoRect&, const GeoRect&) = default;
};

inline constexpr GeoRect kWholeWorldRect{-2147483647, -1073741824, 2147483647, 1073741824};

// Degrees (or radians) to engine units, to the nearest unit, saturating at the
// ends of the 32-bit range.
int32_t deg2nrm(double degrees);
int32_t rad2nrm(double radians);
inline double nrm2deg(int32_t units) { return units * kNrmToDeg; }

// Direct geodesic on WGS84: from `from`, along `azimuthRad` (true, clockwise
// from north) for `distanceNm` nautical miles, into `to`.
void DPC(const GeoPoint& from, GeoPoint& to, double azimuthRad, double distanceNm);

// Inverse geodesic on WGS84: distance in nautical miles and the initial
// azimuth in radians (0..2π) from `a` to `b`.
void IPC(const GeoPoint& a, const GeoPoint& b, double& distanceNm, double& azimuthRad);
