// A stored track made into a route: the record files hold the track, the
// route is checked against GEOS (its Douglas-Peucker and its distances).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/MsgBox.h"
#include "shared/Globals.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Services.h"
#include "shared/Settings.h"
#include "tests/chart/TrackFixture.h"
#include "tests/chart/TrackGeos.h"
#include "tests/store/StoreFixture.h"

using namespace tracktest;
namespace fs = std::filesystem;

namespace {

struct StoredRoute {
    IdRecord header{};
    std::vector<PointRecord> points;
};

StoredRoute ReadRoute(int32_t id) {
    StoredRoute r;
    IdIdKey k{id};
    TFRMKEY(kIdIdKey, &k);
    if (EQLREC(kIdIdKey, &k, &r.header) != 0) return r;
    PointKey pk{id, 0};
    TFRMKEY(kPointKey, &pk);
    PointRecord p{};
    for (int16_t st = GTEREC(kPointKey, &pk, &p); st == 0 && p.objectId == id; st = NXTREC(kPointKey, &p))
        r.points.push_back(p);
    return r;
}

int CountRecords(int16_t key) {
    int n = 0;
    uint8_t buf[sizeof(IdRecord) > sizeof(PointRecord) ? sizeof(IdRecord) : sizeof(PointRecord)];
    for (int16_t st = FRSREC(key, buf); st == 0; st = NXTREC(key, buf)) ++n;
    return n;
}

class TrackToRoute : public storetest::StoreTest {
protected:
    // Memory-backed when the machine has it: every record written is
    // synced, and these tests write thousands.
    std::filesystem::path BaseDir() const override {
        return fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    }
    void SetUp() override {
        StoreTest::SetUp();
        Open();
        ShellHooks hooks;
        hooks.checkAccessPassword = [this](int type) {
            askedFor_ = type;
            return granted_;
        };
        hooks.statusMessage = [this](const char* text) { status_ = text; };
        InstallShellHooks(hooks);
        gMaxRouteDeviation = 10;  // 0.10 nm
        gNow = 1720000000;
        gActiveRouteId = 0;
    }
    void TearDown() override {
        InstallShellHooks({});
        StoreTest::TearDown();
    }
    // Makes the route from the track and reads it back; none: id 0.
    StoredRoute Make() {
        const int32_t before = gActiveRouteId;
        MakeRouteFromTrack();
        if (gActiveRouteId == before || gActiveRouteId == 0) return StoredRoute{};
        return ReadRoute(gActiveRouteId);
    }

    bool granted_ = true;
    int askedFor_ = 0;
    std::string status_;
};

std::vector<Stored> Line(int n, Stored from, Stored step) {
    std::vector<Stored> out;
    for (int i = 0; i < n; ++i) out.push_back(Stored{from.lat + step.lat * i, from.lon + step.lon * i});
    return out;
}

constexpr Stored k59N10E{59 * 600000, 10 * 600000};

TEST_F(TrackToRoute, StraightTrackGivesItsTwoEnds) {
    const auto track = Line(100, k59N10E, Stored{50, 80});
    WriteTrack(*db_, 501, track, 100);
    const StoredRoute r = Make();
    EXPECT_EQ(askedFor_, 3);
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(+r.header.kind, 2);
    EXPECT_EQ(+r.header.color, 2);
    EXPECT_EQ(+r.header.time, gNow);
    EXPECT_EQ(+r.header.count, 0);  // repaired when first drawn
    EXPECT_EQ(+r.header.latitude, track.front().lat);
    EXPECT_NEAR(r.header.longitude, track.front().lon, 1);
    EXPECT_EQ(+r.points[0].pointNumber, 1);
    EXPECT_EQ(+r.points[1].pointNumber, 2);
    EXPECT_EQ(+r.points[1].latitude, track.back().lat);
    EXPECT_NEAR(r.points[1].longitude, track.back().lon, 1);
    for (const auto& p : r.points) {
        EXPECT_EQ(+p.speed, 0);  // no cross-track limits
        EXPECT_EQ(+p.time, gNow);
    }
    EXPECT_TRUE(status_.empty());
}

TEST_F(TrackToRoute, ClosedTrackStartsAndEndsAtOnePoint) {
    // Round an island and back to the first fix exactly.
    std::vector<Stored> track;
    for (int i = 0; i < 80; ++i) {
        const double a = 2 * M_PI * i / 80;
        track.push_back(Stored{k59N10E.lat + int32_t(std::lround(20000 * std::sin(a))),
                               k59N10E.lon + int32_t(std::lround(30000 * std::cos(a)))});
    }
    track.push_back(track.front());
    WriteTrack(*db_, 502, track, int(track.size()));
    const StoredRoute r = Make();
    ASSERT_GE(r.points.size(), 4u);
    EXPECT_EQ(+r.points.front().latitude, +r.points.back().latitude);
    EXPECT_EQ(+r.points.front().longitude, +r.points.back().longitude);
    int32_t low = INT32_MAX, high = INT32_MIN;
    for (const auto& p : r.points) {
        const int32_t lat = p.latitude;
        low = std::min(low, lat);
        high = std::max(high, lat);
    }
    // The lowest and highest fixes (corners may have moved outward, never in).
    EXPECT_LE(low, k59N10E.lat - 20000);
    EXPECT_GE(high, k59N10E.lat + 20000);
}

TEST_F(TrackToRoute, AtSixtyNorthEastWestFollowsFourTimesCloser) {
    // A bump of 0.04 nm on the ground: east-west it is 0.16 nm in the work
    // plane and kept; north-south it stays 0.04 nm and is smoothed away.
    const int32_t lat60 = 60 * 600000 + 100;
    const int32_t bump = 400;  // 1/10000 minute of latitude: 0.04 nm
    std::vector<Stored> north = Line(21, Stored{lat60, 10 * 600000}, Stored{1000, 0});
    north[10].lon += 2 * bump;  // east, in longitude units at cos 60° = 1/2
    WriteTrack(*db_, 503, north, 21);
    EXPECT_EQ(Make().points.size(), 3u);

    std::vector<Stored> east = Line(21, Stored{lat60, 10 * 600000}, Stored{0, 2000});
    east[10].lat += bump;
    WriteTrack(*db_, 504, east, 21);
    EXPECT_EQ(Make().points.size(), 2u);
}

TEST_F(TrackToRoute, MoreThanFiveHundredKeptStoresFiveHundredAndSaysSo) {
    // 600 corners of a zigzag wider than the tolerance, then a straight run.
    std::vector<Stored> track;
    for (int i = 0; i < 600; ++i) track.push_back(Stored{k59N10E.lat + (i % 2) * 5000, k59N10E.lon + i * 3000});
    for (int i = 0; i < 400; ++i) track.push_back(Stored{k59N10E.lat + 5000, k59N10E.lon + (600 + i) * 3000});
    WriteTrack(*db_, 505, track, int(track.size()));
    const StoredRoute r = Make();
    EXPECT_EQ(r.points.size(), 500u);
    EXPECT_EQ(+r.points.back().pointNumber, 500);
    EXPECT_NE(status_.find("ends before the track"), std::string::npos) << status_;
}

TEST_F(TrackToRoute, TooFewPointsOrNoTrackMakeNoRoute) {
    const int ids = CountRecords(kIdKindIdKey);
    struct Case {
        const char* name;
        std::vector<Stored> points;
        int headerCount;
        bool route;
    } cases[] = {
        {"no points", {}, 0, false},
        {"one point", {k59N10E}, 1, false},
        {"one point repeated", {k59N10E, k59N10E, k59N10E, k59N10E}, 4, false},
        {"two points", {k59N10E, Stored{k59N10E.lat + 3000, k59N10E.lon}}, 2, true},
        {"a header count of 0 reads all the track's points", Line(50, k59N10E, Stored{100, 0}), 0, true},
        {"a header count of 1 cuts the track to one point", Line(50, k59N10E, Stored{100, 0}), 1, false},
    };
    int32_t id = 600;
    int made = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteTrack(*db_, ++id, c.points, c.headerCount);
        gActiveRouteId = 0;
        status_.clear();
        const StoredRoute r = Make();
        EXPECT_EQ(!r.points.empty(), c.route);
        if (c.route) {
            EXPECT_EQ(r.points.size(), 2u);
            EXPECT_TRUE(status_.empty()) << status_;
            ++made;
        } else {
            EXPECT_EQ(status_, "Track too short for a route");  // not a click that does nothing
        }
    }
    EXPECT_EQ(CountRecords(kIdKindIdKey), ids + int(std::size(cases)) + made);

    // A stale pick, or one of another kind, is no track.
    gPickedObjectValid = 0;
    gActiveRouteId = 0;
    MakeRouteFromTrack();
    EXPECT_EQ(gActiveRouteId, 0);
    gPickedObjectValid = 1;
    gPickedIdRecord.kind = 3;
    MakeRouteFromTrack();
    EXPECT_EQ(gActiveRouteId, 0);
}

// A track recorded from before the first fix may have the no-fix latitude in
// its header; its points are positions all the same.
TEST_F(TrackToRoute, AHeaderWithoutAPositionTakesTheReferenceFromThePoints) {
    const auto track = Line(60, k59N10E, Stored{40, 90});
    WriteTrack(*db_, 801, track, 60);
    const StoredRoute usual = Make();
    ASSERT_EQ(usual.points.size(), 2u);
    gActiveRouteId = 0;
    WriteTrack(*db_, 802, track, 60);
    gPickedIdRecord.latitude = 90 * 600000;
    gPickedIdRecord.longitude = 0;
    const StoredRoute r = Make();
    ASSERT_EQ(r.points.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(+r.points[i].latitude, +usual.points[i].latitude);
        EXPECT_EQ(+r.points[i].longitude, +usual.points[i].longitude);
    }
    EXPECT_TRUE(status_.empty()) << status_;
}

TEST_F(TrackToRoute, DuplicatePlaceIsNudgedOtherFailuresStoreNothing) {
    const auto track = Line(30, k59N10E, Stored{300, 100});
    // Another route already sits where the new one starts.
    IdRecord other{};
    other.kind = 2;
    other.id = 77;
    other.latitude = track.front().lat;
    other.longitude = int32_t(track.front().lon * InverseCos(track.back().lat) * CosLat0(track.back().lat));
    ASSERT_EQ(ADDREC(kIdFile, &other), 0);
    WriteTrack(*db_, 701, track, 30);
    const StoredRoute r = Make();
    ASSERT_EQ(r.points.size(), 2u);
    EXPECT_EQ(+r.header.longitude, +other.longitude + 1);
    EXPECT_EQ(+r.points[0].longitude, +other.longitude);  // the points stay where they are

    // Refused by the lock: nothing.
    granted_ = false;
    const int32_t active = gActiveRouteId;
    const int ids = CountRecords(kIdKindIdKey);
    MakeRouteFromTrack();
    EXPECT_EQ(gActiveRouteId, active);
    EXPECT_EQ(CountRecords(kIdKindIdKey), ids);
    granted_ = true;

    // The ID file refuses the add: no points, no active route, the error shown.
    const int points = CountRecords(kPointKey);
    ASSERT_EQ(CLIFIL(&db_->FileDef(kDbNameId)), 0);
    sink_.Clear();
    MakeRouteFromTrack();
    EXPECT_EQ(gActiveRouteId, 0);
    EXPECT_EQ(CountRecords(kPointKey), points);
    ASSERT_EQ(sink_.Calls().size(), 1u);
    EXPECT_EQ(sink_.Calls()[0].text.rfind("db-error: ", 0), 0u) << sink_.Calls()[0].text;
}

// ---- GEOS ----

TEST(TrackToRouteGeos, TheSplitKeepsDouglasPeuckersPointsAndTheRouteStaysNearTheTrack) {
    const Geos geos;
    for (int n : {2000, 32000}) {
        SCOPED_TRACE(n);
        const auto track = WanderingTrack(n, 7u + n);
        const auto plane = Plane(track, track.back().lat);
        for (double tolerance : {300.0, 1000.0}) {
            SCOPED_TRACE(tolerance);
            const auto ours = SplitOnly(plane, tolerance);
            const auto theirs = geos.Simplify(plane, tolerance);
            ASSERT_EQ(ours.size(), theirs.size());
            for (size_t i = 0; i < ours.size(); ++i) {
                ASSERT_EQ(ours[i].x, theirs[i].x) << i;
                ASSERT_EQ(ours[i].y, theirs[i].y) << i;
            }
            // With the moves the route keeps every fix within the tolerance.
            const auto route = SimplifyPolyline(plane.data(), int32_t(plane.size()), tolerance);
            EXPECT_LE(geos.FarthestFrom(route, plane), tolerance + 1e-6);
            ReleaseSimplifyState();
        }
    }
}

TEST_F(TrackToRoute, StoredRouteStaysWithinTheToleranceOfTheStoredTrack) {
    const Geos geos;
    const auto track = WanderingTrack(1500, 3u);
    WriteTrack(*db_, 801, track, int(track.size()));
    const StoredRoute r = Make();
    ASSERT_GE(r.points.size(), 3u);
    const double inv = InverseCos(track.back().lat);
    std::vector<PlanePoint> route;
    for (const auto& p : r.points) route.push_back(PlanePoint{p.longitude * inv, double(p.latitude)});
    // Stored positions are truncated to whole units: each waypoint may lie
    // up to one unit of latitude and one of longitude (1 / cos lat0 in the
    // plane) from where it was computed.
    const double truncation = std::hypot(1.0, inv);
    EXPECT_LE(geos.FarthestFrom(route, Plane(track, track.back().lat)), gMaxRouteDeviation * 100.0 + truncation);
}

}  // namespace
