// The route voyage through the real parser, the fix handling of the timer
// (offsets and lead) and route following, its output read back: arrivals
// and cross-track errors as GeographicLib has them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nav/NmeaOutput.h"
#include "tests/nav/nmea/NmeaTestUtil.h"
#include "tests/nav/route/Geodesics.h"
#include "tests/nav/route/RouteTestUtil.h"

namespace fs = std::filesystem;
using namespace routetest;

namespace {

const fs::path kData = fs::path(QM_SOURCE_DIR) / "tests/data/nmea";
constexpr double kRadius = 0.05;  // waypoint radius 5

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

Deg Of(const GeoPoint& g) { return {nrm2deg(g.lat), nrm2deg(g.lon)}; }

double AngleDiff(double a, double b) { return std::fabs(std::remainder(a - b, 360.0)); }

std::vector<std::string> Split(const std::string& s, char c) {
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, c)) out.push_back(item);
    return out;
}

struct Output {
    int fix;
    std::string rmb, apb;
};

class RouteVoyage : public ::testing::Test {
protected:
    void SetUp() override {
        nmeatest::ResetAll();
        routetest::ResetRouteState();
        gActiveRouteId = 0;
        gWaypointRadius = 5;
        gNmeaOutPeriods[kOutRTE] = 1;
        gNmeaOutputClock = [] { return std::time_t(1774094400); };
        for (int& c : gNmeaOutPeriodCount) c = 0;
    }
};

TEST_F(RouteVoyage, FollowedWithArrivalsAndCrossTrackErrorsAsGeographicLibSays) {
    const std::string log = ReadFile(kData / "route-voyage.nmea");
    ASSERT_FALSE(log.empty());

    std::vector<Deg> waypoints;
    std::vector<Output> outputs;
    std::vector<int> modelLeg;  // the active waypoint GeographicLib gives after each fix
    std::vector<Deg> own;
    int model = -1;
    int fix = 0;
    int last = -1, widePassed = -1;
    for (const std::string& line : Split(log, '\n')) {
        ParseNmeaChars(0, (line + "\n").c_str(), line.size() + 1);
        RaiseNmeaReadFlags(LastNmeaReadEvents(0));
        const bool newFix = gNewFixFlag != 0;
        Deg here{};
        if (newFix) {
            gNewFixFlag = 0;
            // The fix as the timer takes it: the two offsets, then the lead.
            GeoPoint p{deg2nrm(gNavBlock.longitude + 0.00001), deg2nrm(gNavBlock.latitude + 0.00006)};
            if (gNavBlock.sog > 1.0f) {
                GeoPoint led{};
                DPC(p, led, gHeadingUsed * 0.017453292519943295, gNavBlock.sog * (gPositionUnchanged ? 1.5 : 0.5) / 3600);
                p = led;
            }
            gGeoPoints[kGeoOwnShip] = p;
            here = Of(p);
            const bool awaiting = gRouteStartAwaitsFix != 0;
            if (gRouteState == kRouteActive) UpdateFollowingTable(p, gGpsPresent.load() != 0);
            // The first fix starts following from the own ship, put in as
            // waypoint 0, to the route's first waypoint.
            if (awaiting) {
                EXPECT_EQ(fix, 0) << "following starts with the first fix";
                ASSERT_EQ(gRouteFromOwnShip, 1);
                ASSERT_EQ(gWaypointCount, 5);
                for (int i = 0; i < gWaypointCount; ++i) waypoints.push_back(Of(GeoPoint{gRoute[i].lon, gRoute[i].lat}));
                last = gWaypointCount - 1;
                model = 1;
            }
        }
        // Then the timer's part B starts following once the route is in,
        // before any fix: the leg waits for the first one.
        if (gRouteRedrawRequest && !gRouteAddMode) {
            gRouteRedrawRequest = 0;
            ASSERT_EQ(StartFollowingTable(FollowStart{gGeoPoints[kGeoOwnShip], gNavBlock.fixQuality != 0,
                                                      gGpsPresent.load() != 0, false}),
                      FollowStartResult::Waiting);
            ASSERT_EQ(gRouteState, kRouteActive);
        }
        if (!newFix) continue;
        own.push_back(here);
        if (model < 0) {
            modelLeg.push_back(-1);
            ++fix;
            continue;
        }

        // GeographicLib's arrival at the model's active waypoint.
        {
            const auto [inside, passed] = ArrivalAt(here, waypoints, size_t(model), kRadius);
            if (inside || passed) {
                if (model == 3) {
                    widePassed = inside ? 0 : 1;
                    EXPECT_FALSE(gInWaypointCircle) << "fix " << fix;
                }
                if (model < last) ++model;
            }
        }
        modelLeg.push_back(model);
        EXPECT_EQ(gActiveLeg, model) << "fix " << fix;

        // Every fourth fix the output goes out (the timer's output period).
        if (fix % 4 == 3) {
            BuildNmeaOutput();
            Output o{fix, "", ""};
            for (const std::string& s : Split(gNmeaOutBuffer, '\n')) {
                if (s.rfind("$GPRMB", 0) == 0) o.rmb = s;
                if (s.rfind("$GPAPB", 0) == 0) o.apb = s;
            }
            outputs.push_back(o);
        }
        ++fix;
    }
    ASSERT_EQ(model, last);
    EXPECT_EQ(widePassed, 1) << "the third waypoint is passed by its bisector alone";
    ASSERT_GT(outputs.size(), 30u);

    int starboard = 0, port = 0;
    for (const Output& o : outputs) {
        SCOPED_TRACE(o.rmb);
        ASSERT_FALSE(o.rmb.empty());
        const auto f = Split(o.rmb.substr(0, o.rmb.find('*')), ',');
        const int dest = std::stoi(f[5]);
        EXPECT_EQ(dest, modelLeg[o.fix] + 1);
        const int leg = dest - 1;
        const double sent = std::stod(f[2]) * (f[3] == "R" ? 1.0 : -1.0);
        const Deg a = waypoints[leg - 1], b = waypoints[leg], p = own[o.fix];
        // The route's bearings are plane bearings: their error against the
        // geodesic azimuths at the waypoint, times the distance, adds to
        // the 0.01 nm of the two decimals sent.
        double d = 0, bp = 0, bl = 0;
        ComputeDistanceBearing(d, bp, deg2nrm(p.lon), deg2nrm(p.lat), deg2nrm(b.lon), deg2nrm(b.lat));
        ComputeDistanceBearing(d, bl, deg2nrm(a.lon), deg2nrm(a.lat), deg2nrm(b.lon), deg2nrm(b.lat));
        const double bearingError =
            (AngleDiff(bp, ArrivingAzimuth(p, b)) + AngleDiff(bl, ArrivingAzimuth(a, b))) * M_PI / 180.0;
        const double bound = 0.01 + DistanceNm(p, b) * bearingError;
        EXPECT_NEAR(sent, CrossTrack(a, b, p), bound) << "fix " << o.fix;
        EXPECT_LT(bound, 0.012);
        const auto g = Split(o.apb.substr(0, o.apb.find('*')), ',');
        EXPECT_EQ(g[3] + g[4], f[2] + f[3]) << o.apb;
        if (std::fabs(sent) > 0.02) (sent > 0 ? port : starboard)++;
    }
    // One leg sailed to port of the track (steer right), one to starboard.
    EXPECT_GT(port, 2);
    EXPECT_GT(starboard, 2);
}

TEST_F(RouteVoyage, LogIsWhatTheToolWrites) {
    const fs::path tool = fs::path(QM_BINARY_DIR) / "tools/nmea/quillmap-nmea-voyage";
    if (!fs::exists(tool)) GTEST_SKIP() << "voyage writer not built";
    const fs::path gps = fs::path(QM_BINARY_DIR) / "route_voyage_regenerated.nmea";
    const fs::path radar = fs::path(QM_BINARY_DIR) / "route_voyage_radar_regenerated.nmea";
    const std::string cmd = "'" + tool.string() + "' --route '" + gps.string() + "' '" + radar.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadFile(gps), ReadFile(kData / "route-voyage.nmea"));
    EXPECT_EQ(ReadFile(radar), ReadFile(kData / "route-voyage-radar.nmea"));
}

}  // namespace
