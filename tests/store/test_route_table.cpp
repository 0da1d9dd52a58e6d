#include <cstring>
#include <vector>

#include "platform/chart/Geo.h"
#include "shared/ChartShared.h"
#include "shared/Route.h"
#include "shared/Units.h"
#include "store/RouteTable.h"
#include "tests/store/StoreFixture.h"

using namespace storetest;

namespace {

struct LonLat {
    double lon, lat;
};

// Waypoints along 59°N, 0.1° of longitude (about 3 nm) apart from 10°E.
LonLat RouteA(int i) { return {10.0 + 0.1 * i, 59.0}; }

PointRecord Stored(LonLat p, int16_t limit = 0, int32_t owner = 77, int16_t number = 0) {
    PointRecord r{};
    r.objectId = owner;
    r.pointNumber = number;
    r.longitude = static_cast<int32_t>(p.lon * kStoredPerDegree);
    r.latitude = static_cast<int32_t>(p.lat * kStoredPerDegree);
    r.speed = limit;
    return r;
}

// The table holding `count` waypoints of route A, loaded and followed.
void TableWithRouteA(int count) {
    for (int i = 0; i < count; ++i) {
        gRoute[i] = WaypointRecord();
        gRoute[i].lon = deg2nrm(RouteA(i).lon);
        gRoute[i].lat = deg2nrm(RouteA(i).lat);
        gRoute[i].crossTrackLimit = 50;
        gRoute[i].tourFlag = 1;
    }
    gWaypointCount = count;
    gRouteBaseCount = count;
    RecomputeRouteLegs();
}

// Where a waypoint of the table lies, to a ten-thousandth of a minute.
LonLat At(int i) { return {nrm2deg(gRoute[i].lon), nrm2deg(gRoute[i].lat)}; }

bool Near(LonLat a, LonLat b) { return std::fabs(a.lon - b.lon) < 2e-6 && std::fabs(a.lat - b.lat) < 2e-6; }

class RouteTable : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        for (auto& w : gRoute) w = WaypointRecord();
        gWaypointCount = gRouteBaseCount = 0;
        gActiveRouteId = 42;
        gRouteState = kRouteNone;
        gRouteForward = 1;
        gRouteFromOwnShip = gRouteLoaded = gRouteRedrawRequest = 0;
        gRouteAddMode = 1;
        gSelectedWaypoint = -1;
        gActiveLeg = 0;
        gRouteName[0] = gRouteComment[0] = '\0';
    }
    void Load(const std::vector<PointRecord>& points, const std::vector<TPoint>& clients = {}) {
        Open().LoadActiveRoute(points, clients);
    }
};

// Route B: its first point 0.5 nm north of `from`, a bend 2 nm north, its
// last point 0.5 nm north of `to`.
std::vector<PointRecord> RouteB(LonLat from, LonLat to) {
    const double half = 0.5 / 60.0;
    return {Stored({from.lon, from.lat + half}, 0), Stored({(from.lon + to.lon) / 2, from.lat + 4 * half}, 11),
            Stored({to.lon, to.lat + half}, 22)};
}

TEST_F(RouteTable, AppendMergesTheNewRouteBetweenItsNearestWaypoints) {
    struct Case {
        const char* name;
        int fromA, toA;     // B's first and last point lie near these waypoints of A
        uint8_t forward;
        int32_t activeId;   // 0: no route active, nothing merges
        std::vector<int> expect;  // >= 0 waypoint of A, -1 - j point j of B as stored
        int join;           // the waypoint whose leg joins B, -1 none
    };
    const Case cases[] = {
        {"B from A[2] to A[5], stored order", 2, 5, 1, 42, {0, 1, 2, -1, -2, -3, 5, 6, 7}, 2},
        {"B from A[5] to A[2], reversed", 5, 2, 0, 42, {0, 1, 2, -3, -2, -1, 5, 6, 7}, 2},
        {"B from A's last waypoint: follows A", 7, 3, 1, 42, {0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3}, -1},
        {"L before F: B follows A[5]", 5, 2, 1, 42, {0, 1, 2, 3, 4, 5, -1, -2, -3}, 5},
        {"no route active: appended", 2, 5, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7, -1, -2, -3}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableWithRouteA(8);
        gRouteForward = c.forward;
        gActiveRouteId = c.activeId;
        const std::vector<PointRecord> b = RouteB(RouteA(c.fromA), RouteA(c.toA));
        Load(b);
        ASSERT_EQ(gWaypointCount, int(c.expect.size()));
        for (size_t i = 0; i < c.expect.size(); ++i) {
            const int e = c.expect[i];
            const LonLat want = e >= 0 ? RouteA(e) : LonLat{storedToDeg(b[-1 - e].longitude), storedToDeg(b[-1 - e].latitude)};
            EXPECT_TRUE(Near(At(int(i)), want)) << "waypoint " << i;
        }
        // Every leg is measured again in the new order.
        for (int j = 0; j + 1 < gWaypointCount; ++j) {
            double d = 0, brg = 0;
            ComputeDistanceBearing(d, brg, gRoute[j].lon, gRoute[j].lat, gRoute[j + 1].lon, gRoute[j + 1].lat);
            EXPECT_FLOAT_EQ(gRoute[j].legLength, float(d)) << j;
            EXPECT_FLOAT_EQ(gRoute[j].legBearing, float(brg)) << j;
        }
        if (c.join >= 0) {
            EXPECT_EQ(+gRoute[c.join].crossTrackLimit, 0) << "joining leg";
        }
        EXPECT_EQ(+gRoute[1].crossTrackLimit, 50) << "old legs keep theirs";
        EXPECT_EQ(gRouteAddMode, 0);
    }
}

TEST_F(RouteTable, CrossTrackLimitsFollowTheLegsInEitherDirection) {
    // Each stored point keeps the limit of the leg that ends at it.
    const std::vector<PointRecord> r = {Stored(RouteA(0), 5), Stored(RouteA(1), 10), Stored(RouteA(2), 20),
                                        Stored(RouteA(3), 30)};
    gRouteForward = 1;
    Load(r, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    ASSERT_EQ(gWaypointCount, 4);
    EXPECT_EQ(+gRoute[0].crossTrackLimit, 10);
    EXPECT_EQ(+gRoute[1].crossTrackLimit, 20);
    EXPECT_EQ(+gRoute[2].crossTrackLimit, 30);
    EXPECT_EQ(+gRoute[2].screenX, 5);
    EXPECT_EQ(+gRoute[2].screenY, 6);
    EXPECT_EQ(+gRoute[0].tourFlag, 1);

    for (auto& w : gRoute) w = WaypointRecord();
    gWaypointCount = 0;
    gRouteForward = 0;
    Load(r, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    ASSERT_EQ(gWaypointCount, 4);
    EXPECT_TRUE(Near(At(0), RouteA(3)));
    EXPECT_TRUE(Near(At(3), RouteA(0)));
    EXPECT_EQ(+gRoute[0].crossTrackLimit, 30);  // leg stored 3 -> 2
    EXPECT_EQ(+gRoute[1].crossTrackLimit, 20);
    EXPECT_EQ(+gRoute[2].crossTrackLimit, 10);
    EXPECT_EQ(+gRoute[0].screenX, 7);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(+gRoute[i].tourFlag, 0) << i;
    EXPECT_NEAR(gRoute[0].legBearing, 270.0, 0.1);  // westward now
}

TEST_F(RouteTable, LoadsStayWithinTheTable) {
    // A long stored route fills the table up to its 500th waypoint and the
    // count says only what was filled.
    std::vector<PointRecord> long600;
    for (int i = 0; i < 600; ++i) long600.push_back(Stored({10.0 + 0.001 * i, 59.0}, int16_t(i)));
    for (uint8_t forward : {1, 0}) {
        SCOPED_TRACE(int(forward));
        for (auto& w : gRoute) w = WaypointRecord();
        const WaypointRecord scratchBefore = gRoute[500];
        gWaypointCount = 0;
        gRouteForward = forward;
        Load(long600);
        EXPECT_EQ(gWaypointCount, 500);
        EXPECT_EQ(std::memcmp(&gRoute[500], &scratchBefore, sizeof scratchBefore), 0);
        // Either way the route keeps its beginning in the direction travelled.
        EXPECT_TRUE(Near(At(0), forward ? LonLat{10.0, 59.0} : LonLat{10.599, 59.0}));
    }

    // Appended to 450 waypoints, 50 of 100 fit; no merge runs (far away).
    TableWithRouteA(450);
    gRouteForward = 1;
    std::vector<PointRecord> far;
    for (int i = 0; i < 100; ++i) far.push_back(Stored({20.0 + 0.01 * i, 50.0}));
    Load(far);
    EXPECT_EQ(gWaypointCount, 500);
    EXPECT_TRUE(Near(At(450), LonLat{20.0, 50.0}));
    EXPECT_TRUE(Near(At(499), LonLat{20.49, 50.0}));

    // The same appended in reverse keeps the stored route's last 50 points.
    TableWithRouteA(450);
    gRouteForward = 0;
    Load(far);
    EXPECT_EQ(gWaypointCount, 500);
    EXPECT_TRUE(Near(At(450), LonLat{20.99, 50.0}));

    // A full table takes nothing more.
    Load(far);
    EXPECT_EQ(gWaypointCount, 500);

    // Nothing stored, nothing added; legs of the old waypoints stay.
    TableWithRouteA(3);
    const float leg = gRoute[0].legLength;
    Load({});
    EXPECT_EQ(gWaypointCount, 3);
    EXPECT_EQ(+gRoute[0].legLength, leg);
}

TEST_F(RouteTable, StoredRouteWithGapsAndFalseCountsLoadsWhatIsStored) {
    DbaseWin& db = Open();
    IdRecord header{};
    header.kind = 2;
    header.id = 9001;
    header.count = 99;  // false: 5 points are stored
    ASSERT_EQ(ADDREC(kIdFile, &header), 0);
    const int16_t numbers[] = {1, 2, 5, 9, 300};
    for (int i = 0; i < 5; ++i) {
        gPointRecord = Stored(RouteA(i), int16_t(10 * i), 9001, numbers[i]);
        ASSERT_EQ(db.PutPointRecord(), 0);
    }
    // A point of the next object is not read.
    gPointRecord = Stored(RouteA(9), 0, 9002, 1);
    ASSERT_EQ(db.PutPointRecord(), 0);
    // Replacing a point keeps one record per number.
    gPointRecord = Stored(RouteA(2), 20, 9001, 5);
    ASSERT_EQ(db.PutPointRecord(), 0);

    std::vector<PointRecord> read;
    PointKey key{9001, 0};
    TFRMKEY(kPointKey, &key);
    PointRecord p{};
    for (int16_t st = GTEREC(kPointKey, &key, &p); st == 0 && p.objectId == 9001; st = NXTREC(kPointKey, &p))
        read.push_back(p);
    ASSERT_EQ(read.size(), 5u);
    gActiveRouteId = 9001;
    db.LoadActiveRoute(read, {});
    EXPECT_EQ(gWaypointCount, 5);
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(Near(At(i), RouteA(i))) << i;
    EXPECT_EQ(+gRoute[0].crossTrackLimit, 10);
    EXPECT_EQ(+gRoute[3].crossTrackLimit, 40);
}

TEST_F(RouteTable, NearestWaypointWithinOneMileFirstOfEquals) {
    DbaseWin& db = Open();
    // Two waypoints equally far east and west of a point, one nearer.
    const double mile = 1.0 / 60.0;
    const GeoPoint here{deg2nrm(10.0), deg2nrm(59.0)};
    gRoute[0].lon = deg2nrm(10.0 + 1.5 * mile);
    gRoute[0].lat = here.lat;
    gRoute[1].lon = 2 * here.lon - gRoute[0].lon;
    gRoute[1].lat = here.lat;
    gRoute[2].lon = here.lon;
    gRoute[2].lat = deg2nrm(59.0 + 0.5 * mile);
    gWaypointCount = 3;

    gRouteBaseCount = 2;
    EXPECT_EQ(db.FindNearestWaypoint(here), 0);
    gRouteBaseCount = 3;
    EXPECT_EQ(db.FindNearestWaypoint(here), 2);
    gRouteBaseCount = 0;
    EXPECT_EQ(db.FindNearestWaypoint(here), -1);
    gRouteBaseCount = 3;
    gActiveRouteId = 0;
    EXPECT_EQ(db.FindNearestWaypoint(here), -1);
    gActiveRouteId = 42;
    // Beyond the mile.
    for (int i = 0; i < 3; ++i) gRoute[i].lat = deg2nrm(59.0 + 1.02 * mile);
    EXPECT_EQ(db.FindNearestWaypoint(here), -1);
    gRoute[2].lat = deg2nrm(59.0 + 0.98 * mile);
    EXPECT_EQ(db.FindNearestWaypoint(here), 2);
}

TEST_F(RouteTable, HitTestIsStrictAndTakesTheLowestIndex) {
    DbaseWin& db = Open();
    gHitTolerance = 6;
    gRoute[0].screenX = 100, gRoute[0].screenY = 100;
    gRoute[1].screenX = 103, gRoute[1].screenY = 100;
    gRoute[2].screenX = 200, gRoute[2].screenY = 50;
    gWaypointCount = 3;
    struct Case {
        int x, y;
        bool hit;
        int index;
    } cases[] = {{105, 100, true, 0}, {106, 100, true, 1}, {109, 105, false, -1},
                 {200, 44, false, -1}, {195, 55, true, 2}, {194, 50, false, -1}};
    for (const Case& c : cases) {
        gHitPoint = -1;
        EXPECT_EQ(db.HitTestWaypoint(c.x, c.y), c.hit) << c.x << "," << c.y;
        EXPECT_EQ(gHitPoint, c.index) << c.x << "," << c.y;
    }
    gWaypointCount = 0;
    EXPECT_FALSE(db.HitTestWaypoint(100, 100));
}

TEST_F(RouteTable, RouteWorkStatesAndWhatTheyDoToTheTable) {
    // EDIT drops the own-ship waypoint and renumbers the rest.
    TableWithRouteA(4);
    gRouteState = kRouteActive;
    gRouteFromOwnShip = 1;
    gSelectedWaypoint = 3;
    EXPECT_TRUE(BeginRouteEdit());
    EXPECT_EQ(gRouteState, kRouteEditing);
    EXPECT_EQ(gRouteFromOwnShip, 0);
    EXPECT_EQ(gWaypointCount, 3);
    EXPECT_TRUE(Near(At(0), RouteA(1)));
    EXPECT_EQ(gSelectedWaypoint, 2);
    // Refused while a second route is appended, or nothing is followed.
    gRouteState = kRouteActive;
    gRouteLoaded = 1;
    EXPECT_FALSE(BeginRouteEdit());
    gRouteLoaded = 0;
    gRouteState = kRouteNone;
    EXPECT_FALSE(BeginRouteEdit());
    EXPECT_EQ(gWaypointCount, 3);

    struct Case {
        const char* name;
        int32_t state, id;
        uint8_t redraw;
        int points;
        RouteExit result;
        int32_t stateAfter, idAfter, countAfter;
        uint8_t addAfter, redrawAfter;
    } cases[] = {
        {"edited received route", kRouteEditing, kNmeaRouteId, 0, 3, RouteExit::None, kRouteActive, kNmeaRouteId, 3, 0, 0},
        {"drawn route", kRouteDrawing, 500, 0, 3, RouteExit::Reload, kRouteNone, 500, 0, 1, 1},
        {"edited stored route", kRouteEditing, 500, 0, 2, RouteExit::Reload, kRouteNone, 500, 0, 1, 1},
        {"one point drawn", kRouteDrawing, 500, 0, 1, RouteExit::DeleteStored, kRouteNone, 0, 0, 1, 0},
        {"followed route", kRouteActive, 500, 0, 0, RouteExit::None, kRouteActive, 500, 3, 0, 0},
        {"reload pending", kRouteNone, 500, 1, 0, RouteExit::None, kRouteNone, 500, 3, 0, 1},
        {"no route", kRouteNone, 0, 0, 0, RouteExit::None, kRouteNone, 0, 3, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableWithRouteA(3);
        gRouteState = c.state;
        gActiveRouteId = c.id;
        gRouteRedrawRequest = c.redraw;
        gRouteAddMode = 1;
        int32_t deleteId = -1;
        EXPECT_EQ(EndRouteWork(c.points, deleteId), c.result);
        EXPECT_EQ(deleteId, c.result == RouteExit::DeleteStored ? c.id : 0);
        EXPECT_EQ(gRouteState, c.stateAfter);
        EXPECT_EQ(gActiveRouteId, c.idAfter);
        EXPECT_EQ(gWaypointCount, c.countAfter);
        EXPECT_EQ(gRouteAddMode, c.addAfter);
        EXPECT_EQ(gRouteRedrawRequest, c.redrawAfter);
    }

    // NEW empties everything for the route to be drawn.
    TableWithRouteA(3);
    gActiveRouteId = 500;
    std::strcpy(gRouteName, "Old");
    gRouteForward = 0;
    gRouteLoaded = 1;
    BeginNewRoute();
    EXPECT_EQ(gRouteState, kRouteDrawing);
    EXPECT_EQ(gActiveRouteId, 0);
    EXPECT_EQ(gWaypointCount, 0);
    EXPECT_EQ(gRouteForward, 1);
    EXPECT_EQ(gRouteAddMode, 1);
    EXPECT_EQ(gRouteLoaded, 0);
    EXPECT_STREQ(gRouteName, "");

    // Add keeps the table and the old id; nothing caught brings it back.
    TableWithRouteA(3);
    gActiveRouteId = 500;
    gRouteState = kRouteActive;
    BeginRouteCatch(true);
    EXPECT_EQ(gRouteState, kRouteNone);
    EXPECT_EQ(gActiveRouteId, 0);
    EXPECT_EQ(gSavedRouteId, 500);
    EXPECT_EQ(gWaypointCount, 3);
    RestoreSavedRoute();
    EXPECT_EQ(gActiveRouteId, 500);
    EXPECT_EQ(gRouteState, kRouteActive);
    // SELECT starts afresh.
    BeginRouteCatch(false);
    EXPECT_EQ(gWaypointCount, 0);
    EXPECT_EQ(gSavedRouteId, 0);
    EXPECT_EQ(gRouteAddMode, 1);
}

TEST_F(RouteTable, CaughtRouteNamesTheRouteOrTheAppendedOne) {
    gRouteState = kRouteNone;
    gWaypointCount = 0;
    std::strcpy(gRouteComment, "stale");
    CatchRoute(600, "Oslofjord inn");
    EXPECT_EQ(gActiveRouteId, 600);
    EXPECT_EQ(gRouteLoaded, 0);
    EXPECT_STREQ(gRouteName, "Oslofjord inn");
    EXPECT_STREQ(gRouteComment, "");

    gWaypointCount = 4;
    CatchRoute(601, std::string(35, 'x') + "yz");  // longer than the field
    EXPECT_EQ(gRouteLoaded, 1);
    EXPECT_STREQ(gRouteName, "Oslofjord inn");
    EXPECT_EQ(std::string(gRouteComment), std::string(35, 'x') + "yz");

    // While drawing, the loaded flag is not touched.
    gRouteState = kRouteDrawing;
    gRouteLoaded = 0;
    CatchRoute(602, "B");
    EXPECT_EQ(gRouteLoaded, 0);
    EXPECT_STREQ(gRouteName, "B");
}

}  // namespace
