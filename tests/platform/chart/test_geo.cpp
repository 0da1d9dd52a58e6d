#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "platform/chart/Geo.h"

TEST(EngineUnits, DegreesRoundTripAndSaturation) {
    EXPECT_EQ(deg2nrm(0.0), 0);
    EXPECT_EQ(deg2nrm(90.0), 1073741824);
    EXPECT_EQ(deg2nrm(-90.0), -1073741824);
    EXPECT_EQ(deg2nrm(180.0), 2147483647);  // 2^31 does not fit
    EXPECT_EQ(deg2nrm(-180.0), -2147483647 - 1);
    EXPECT_EQ(deg2nrm(std::nan("")), 0);
    EXPECT_EQ(rad2nrm(std::numbers::pi / 2), 1073741824);
    EXPECT_NEAR(nrm2deg(deg2nrm(59.5)), 59.5, 1e-7);
}

TEST(Geodesy, ReferenceValues) {
    // One degree of latitude along the meridian at the equator: 110574.389 m.
    GeoPoint a{0, 0}, b{0, deg2nrm(1.0)};
    double nm = 0, az = 0;
    IPC(a, b, nm, az);
    EXPECT_NEAR(nm * 1852.0, 110574.389, 0.01);
    EXPECT_NEAR(az, 0.0, 1e-9);

    // Due east along the equator, one degree: 111319.491 m, azimuth π/2.
    IPC(a, GeoPoint{deg2nrm(1.0), 0}, nm, az);
    EXPECT_NEAR(nm * 1852.0, 111319.491, 0.01);
    EXPECT_NEAR(az, std::numbers::pi / 2, 1e-9);

    // West gives an azimuth in 0..2π.
    IPC(a, GeoPoint{deg2nrm(-1.0), 0}, nm, az);
    EXPECT_NEAR(az, 3 * std::numbers::pi / 2, 1e-9);
}

TEST(Geodesy, DirectInvertsInverseAndCrossesTheAntimeridian) {
    GeoPoint from{deg2nrm(10.0), deg2nrm(59.0)}, to;
    DPC(from, to, 0.7, 25.0);
    double nm = 0, az = 0;
    IPC(from, to, nm, az);
    EXPECT_NEAR(nm, 25.0, 1e-6);
    EXPECT_NEAR(az, 0.7, 1e-7);

    GeoPoint east{deg2nrm(179.9), deg2nrm(10.0)};
    DPC(east, to, std::numbers::pi / 2, 30.0);
    EXPECT_LT(nrm2deg(to.lon), -179.0);  // wrapped to the western side
}
