/*
 * Checks the text that BuildNmeaOutput leaves in gNmeaOutBuffer for a given navigation state. The
 * fixture puts the shared globals into a known state, a test changes those it is about, and Run
 * builds one output cycle and returns its sentences for comparison by field. The first tests
 * compare with literal text: checksum, periods, rounding, steering, waypoint lists and buffer
 * size. The last one writes the sentences of several states to a file, has two outside parsers
 * read it, and compares their values with expectations derived from the same globals. As the state
 * is global and the period counters advance with the cycles, the order of assignments and the
 * number of Run calls matter.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nav/NmeaOutput.h"
#include "nav/SerialPorts.h"
#include "shared/NavBlock.h"
#include "tests/nav/route/NmeaPeers.h"
#include "tests/nav/route/RouteTestUtil.h"

using namespace routetest;
namespace fs = std::filesystem;

namespace {

// Stands still, so the date in RMC is the same whenever the test runs.
std::time_t gClockValue = 0;
std::time_t TestClock() { return gClockValue; }

// 2021-03-05 08:09:10 UTC.
constexpr std::time_t k5March2021 = 1614931750;

// Splits the buffer at CR LF and returns the sentences without it. A tail that lacks its CR LF
// fails the test and is left out of the result.
std::vector<std::string> Sentences() {
    std::vector<std::string> out;
    std::string text = gNmeaOutBuffer;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            ADD_FAILURE() << "no CR LF after " << text.substr(at);
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Splits a sentence at its commas, without the checksum. Field 0 is "$GPRMC" or the like, so f[1]
// is the first data field.
std::vector<std::string> Fields(const std::string& sentence) {
    std::vector<std::string> f;
    const std::string body = sentence.substr(0, sentence.find('*'));
    std::stringstream s(body);
    std::string item;
    while (std::getline(s, item, ',')) f.push_back(item);
    // getline yields nothing after a final comma: "a,b," would give two fields. The empty third
    // one is added here, so that the field counts in the tests include an empty last field.
    if (!body.empty() && body.back() == ',') f.push_back("");
    return f;
}

// Skips '$' and the two talker letters: "$GPRMC" gives "RMC". A text shorter than three characters
// makes substr throw.
std::string Type(const std::string& sentence) { return sentence.substr(3, 3); }

// The own position as the parser keeps it: unsigned degrees, float minutes
// and the hemisphere letters.
void SetOwnPosition(double lat, double lon) {
    const double alat = std::fabs(lat), alon = std::fabs(lon);
    // The sign is taken off before the cut to whole degrees, so -33.75 becomes 33 degrees, 45.0
    // minutes and 'S'. Zero counts as north and east.
    gOwnPosDeg[0] = int32_t(alat);
    gOwnPosMin[0] = float((alat - gOwnPosDeg[0]) * 60.0);
    gOwnPosDeg[1] = int32_t(alon);
    gOwnPosMin[1] = float((alon - gOwnPosDeg[1]) * 60.0);
    gLatHemisphere[0] = lat >= 0 ? 'N' : 'S';
    gLonHemisphere[0] = lon >= 0 ? 'E' : 'W';
}

class NmeaOutput : public ::testing::Test {
protected:
    // The state in which a cycle holds RMC alone: a valid fix, no active route and every period 0.
    void SetUp() override {
        ResetRouteState();
        ResetNavBlock();
        // Must follow ResetRouteState, which sets the route id to 1234; with that id left in place
        // the tests would not start without a route.
        gActiveRouteId = 0;
        // ResetRouteState clears the periods but not these counters, which would otherwise carry
        // over from the test before.
        for (int& c : gNmeaOutPeriodCount) c = 0;
        gNmeaOutputClock = TestClock;
        gClockValue = k5March2021;
        gNavBlock.fixQuality = 1;
        gNavBlock.sog = 6.5f;
        gNavBlock.cog = 45.25f;
        gHeadingUsed = 47.0f;
        // The same moment as k5March2021, so time and date in RMC agree.
        gGpsTime = GpsTime{2021, 3, 8, 9, 10, 5};
        gMagVariation = 0;
        gSettings.gyroAutopilot = 1;
        SetOwnPosition(59.5, 10.25);
    }
    // A followed route of n waypoints north from 59°N 10°E, 2 nm apart.
    void Follow(int n, int active) {
        // Sets the followed state directly instead of calling StartFollowingTable, which could put
        // the own ship in as a waypoint and choose another leg. Each step also goes 0.3 nm east,
        // so the legs bear roughly 008.5 and a leg bearing can be told from a zero.
        std::vector<LonLat> points;
        for (int i = 0; i < n; ++i) points.push_back(Offset({10.0, 59.0}, 2.0 * i, 0.3 * i));
        // Also computes the leg bearings, which the APB checks read back from gRoute. It rewrites
        // the whole table, so a test that moves a waypoint must do so after Follow.
        SetRoute(points);
        gActiveRouteId = 1234;
        gRouteState = kRouteActive;
        gActiveLeg = active;
        gDistanceToWaypoint = 1.25f;
        gBearingToWaypoint = 12.5f;
        gCrossTrackError = 0.05;
        // Without this mark no RMB or APB is sent, whatever the values above hold.
        gRouteValuesFresh = 1;
    }
    // Each call is one output cycle: it moves the period counters on and uses up a pending route
    // request.
    std::vector<std::string> Run() {
        BuildNmeaOutput();
        return Sentences();
    }
    std::map<std::string, int> Count(const std::vector<std::string>& s) {
        std::map<std::string, int> n;
        // A type that did not occur reads as 0 through operator[], which is why callers keep the
        // map in a variable they can change or index the returned one directly.
        for (const auto& x : s) n[Type(x)]++;
        return n;
    }
};

TEST_F(NmeaOutput, EverySentenceHasItsChecksumAndLineEnd) {
    Follow(5, 2);
    // Brings WPL and RTE into the cycle, so their checksums are tested too.
    gRouteOutputPending = 1;
    for (const std::string& s : Run()) {
        ASSERT_EQ(s[0], '$');
        const size_t star = s.find('*');
        ASSERT_NE(star, std::string::npos) << s;
        // The checksum is the exclusive or of the characters between '$' and '*', both left out,
        // written as two upper-case hex digits.
        unsigned x = 0;
        for (size_t i = 1; i < star; ++i) x ^= static_cast<unsigned char>(s[i]);
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", x);
        EXPECT_EQ(s.substr(star + 1), hex) << s;
        // The 2 stands for the CR LF that Sentences cut off; the limit counts it.
        EXPECT_LE(s.size() + 2, size_t(kNmeaSentenceMax)) << s;
    }
}

TEST_F(NmeaOutput, PeriodsChooseTheCyclesOfEachSentence) {
    // With all periods 0 and no route, exactly one RMC every call.
    for (int call = 0; call < 3; ++call) {
        const auto s = Run();
        ASSERT_EQ(s.size(), 1u);
        EXPECT_EQ(Type(s[0]), "RMC");
    }
    // RMB every call (1), RMC every third (3), APB every call (0).
    Follow(4, 1);
    gNmeaOutPeriods[kOutRMB] = 1;
    gNmeaOutPeriods[kOutRMC] = 3;
    gNmeaOutPeriods[kOutAPB] = 0;
    std::string pattern;
    for (int call = 0; call < 6; ++call) {
        auto n = Count(Run());
        pattern += std::to_string(n["RMC"]) + std::to_string(n["RMB"]) + std::to_string(n["APB"]) + " ";
    }
    // Each group is the number of RMC, RMB and APB in one call. RMC comes in the third and sixth
    // call, so the calls with period 0 before must not have moved its counter ahead.
    EXPECT_EQ(pattern, "011 011 111 011 011 111 ");
    // The counters run while no route is active too.
    gActiveRouteId = 0;
    // RMC has just been sent, so its count of three starts anew and gives "001". The RMB counter
    // with period 2 goes 1, back to 0, then 1 over the same three calls, though no RMB is sent.
    gNmeaOutPeriods[kOutRMB] = 2;
    std::string rmc;
    for (int call = 0; call < 3; ++call) rmc += std::to_string(Count(Run())["RMC"]);
    EXPECT_EQ(rmc, "001");
    EXPECT_EQ(gNmeaOutPeriodCount[kOutRMB], 1);
}

TEST_F(NmeaOutput, RmcFields) {
    struct Case {
        const char* name;
        float sog;
        uint8_t quality;
        int magVar;
        std::string course, status, variation;
    } cases[] = {
        {"2.9 kn: the heading in use", 2.9f, 1, 4, "47.0", "A", "4,W"},
        {"3.0 kn: the course over ground", 3.0f, 1, -3, "45.2", "A", "3,E"},
        {"no fix quality: void", 6.5f, 0, 0, "45.2", "V", "0,W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gNavBlock.sog = c.sog;
        gNavBlock.fixQuality = c.quality;
        gMagVariation = c.magVar;
        const auto s = Run();
        ASSERT_EQ(s.size(), 1u);
        const auto f = Fields(s[0]);
        ASSERT_EQ(f.size(), 12u) << s[0];
        EXPECT_EQ(f[1], "080910");
        EXPECT_EQ(f[2], c.status);
        EXPECT_EQ(f[3] + f[4], "5930.000N");
        EXPECT_EQ(f[5] + f[6], "01015.000E");
        // The course switches from heading to course over ground at exactly 3.0 knots. 45.25 is
        // exact in binary, and printf rounds such a tie to the even digit: 45.2, not 45.3.
        EXPECT_EQ(f[8], c.course);
        EXPECT_EQ(f[9], "050321");  // the PC clock's UTC date
        // The variation is sent as an amount and a letter: positive is west, negative east, and
        // zero gets W.
        EXPECT_EQ(f[10] + "," + f[11], c.variation);
    }
}

TEST_F(NmeaOutput, MinutesRoundBeforeTheyAreSplitFromTheDegrees) {
    gOwnPosDeg[0] = 59;
    // Rounds to 60.000 at three decimals and so must carry into the degrees: 6000.000. The
    // longitude's 59.9994 rounds to 59.999 and must stay at 9 degrees.
    gOwnPosMin[0] = 59.9996f;
    gOwnPosDeg[1] = 9;
    gOwnPosMin[1] = 59.9994f;
    Follow(3, 1);
    // Waypoint 1 is the active one, hence the RMB destination. Its 33 degrees 59.99996 minutes
    // south must come out as 3400.000S, and the longitude as 15200.000E.
    gRoute[1].lat = deg2nrm(-(33.0 + 59.99996 / 60.0));
    gRoute[1].lon = deg2nrm(151.0 + 59.99996 / 60.0);
    gRouteOutputPending = 1;
    for (const std::string& s : Run()) {
        // A proper carry such as "6000.000" does not contain "60.000"; only minutes left at sixty
        // do.
        EXPECT_EQ(s.find("60.000"), std::string::npos) << s;
        const auto f = Fields(s);
        if (Type(s) == "RMC") {
            EXPECT_EQ(f[3], "6000.000");
            EXPECT_EQ(f[5], "00959.999");
        }
        if (Type(s) == "RMB") {
            EXPECT_EQ(f[6] + f[7], "3400.000S");
            EXPECT_EQ(f[8] + f[9], "15200.000E");
        }
    }
}

TEST_F(NmeaOutput, SteeringSentences) {
    Follow(5, 3);
    gCrossTrackError = -0.123;
    gInWaypointCircle = 1;
    // Without the gyro setting APB gives magnetic bearings, the variation added: 12.5 + 4 = 016.5.
    // RMB stays true at 12.5.
    gSettings.gyroAutopilot = 0;
    gMagVariation = 4;
    // Moves the destination without recomputing the legs, so the leg bearings are still those that
    // Follow's table gave. The APB check below reads the same stored value and is not affected.
    gRoute[3].lat = deg2nrm(-33.5);
    gRoute[3].lon = deg2nrm(151.25);
    const auto s = Run();
    ASSERT_EQ(s.size(), 3u);
    const auto rmb = Fields(s[1]);
    ASSERT_EQ(rmb.size(), 14u) << s[1];
    EXPECT_EQ(rmb[0], "$GPRMB");
    EXPECT_EQ(rmb[2] + "," + rmb[3], "0.12,L");
    // Waypoint ids count from 1 while gActiveLeg counts from 0: leg 3 runs from id 3 to id 4.
    EXPECT_EQ(rmb[4], "3");
    EXPECT_EQ(rmb[5], "4");
    EXPECT_EQ(rmb[6] + rmb[7], "3330.000S");
    EXPECT_EQ(rmb[8] + rmb[9], "15115.000E");
    EXPECT_EQ(rmb[10], "1.25");
    EXPECT_EQ(rmb[11], "12.5");
    EXPECT_EQ(rmb[12], "6.5");
    EXPECT_EQ(rmb[13], "A");
    const auto apb = Fields(s[2]);
    ASSERT_EQ(apb.size(), 15u) << s[2];
    EXPECT_EQ(apb[3] + "," + apb[4] + "," + apb[5], "0.12,L,N");
    EXPECT_EQ(apb[6] + apb[7], "AV");
    char leg[16];
    // A leg's bearing is kept with the waypoint it starts from, so the leg towards waypoint 3 is
    // found in entry 2.
    std::snprintf(leg, sizeof leg, "%05.1f", gRoute[2].legBearing + 4.0);
    EXPECT_EQ(apb[8], leg);  // origin to destination, magnetic
    EXPECT_EQ(apb[9], "M");
    EXPECT_EQ(apb[10], "4");
    EXPECT_EQ(apb[11], "016.5");
    EXPECT_EQ(apb[12], "M");
    EXPECT_EQ(apb[13] + apb[14], "");

    // Leg 0: no cross-track error, the bearing to the waypoint both ways.
    gActiveLeg = 0;
    gSettings.gyroAutopilot = 1;
    gNavBlock.fixQuality = 0;
    gInWaypointCircle = 0;
    gWaypointPassed = 1;
    const auto z = Run();
    ASSERT_EQ(z.size(), 3u);
    EXPECT_EQ(Fields(z[1])[1], "V");
    // gCrossTrackError still holds -0.123 here; on leg 0 it must be ignored, and zero is sent with
    // R.
    EXPECT_EQ(Fields(z[1])[2] + Fields(z[1])[3], "0.00R");
    // RMB has a single arrival flag, set by the circle or by passing. APB keeps the two apart,
    // which gives "VA" below.
    EXPECT_EQ(Fields(z[1])[13], "A");
    EXPECT_EQ(Fields(z[2])[1], "V");
    EXPECT_EQ(Fields(z[2])[8], "012.5");
    EXPECT_EQ(Fields(z[2])[6] + Fields(z[2])[7], "VA");

    // No steering values but those of a followed route and its table.
    struct Off {
        const char* name;
        int32_t state, leg, count;
        uint8_t fresh;
    } offs[] = {{"being edited", kRouteEditing, 3, 5, 1}, {"loading", kRouteNone, 3, 5, 1},
                {"leg beyond the table", kRouteActive, 5, 5, 1}, {"empty table", kRouteActive, 0, 0, 1},
                {"not yet computed for the ship", kRouteActive, 3, 5, 0}};
    // Each case sets all four values, so none depends on the one before. RMC must go out in every
    // case, since only the steering sentences need a route.
    for (const Off& o : offs) {
        gRouteState = o.state;
        gRouteValuesFresh = o.fresh;
        gActiveLeg = o.leg;
        gWaypointCount = o.count;
        auto n = Count(Run());
        EXPECT_EQ(n["RMB"] + n["APB"], 0) << o.name;
        EXPECT_EQ(n["RMC"], 1) << o.name;
    }
}

TEST_F(NmeaOutput, WaypointsAndRouteOnceAfterAChange) {
    struct Case {
        const char* name;
        int waypoints, active;
        std::string ids;
    } cases[] = {
        {"leg 3 of 5", 5, 3, "3,4,5"},
        {"12 waypoints from leg 1", 12, 1, "1,2,3,4,5,6,7,8,9,10"},
        {"leg 0: the own ship as waypoint 0", 3, 0, "0,1,2,3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Follow(c.waypoints, c.active);
        gRouteOutputPending = 1;
        const auto s = Run();
        EXPECT_EQ(gRouteOutputPending, 0);
        std::string ids;
        for (const auto& x : s)
            if (Type(x) == "WPL") ids += (ids.empty() ? "" : ",") + Fields(x)[5];
        // The list begins with the waypoint that the active leg starts from and holds at most ten
        // ids: leg 1 of 12 waypoints gives 1 to 10. On leg 0 that start is the own ship, with id
        // 0.
        EXPECT_EQ(ids, c.ids);
        ASSERT_EQ(Type(s.back()), "RTE");
        EXPECT_EQ(s.back().substr(0, s.back().find('*')), "$GPRTE,1,1,w,Rt," + c.ids);
        if (c.active == 0) {
            // RMC, RMB and APB come first, so index 3 is the first WPL, the own ship's.
            const auto own = Fields(s[3]);
            EXPECT_EQ(own[1] + own[2] + own[3] + own[4], "5930.000N01015.000E");
        }
        // Once per request.
        EXPECT_EQ(Count(Run())["WPL"], 0);
    }
    // A request without an active route still gives an RTE, with its waypoint fields empty, and no
    // WPL.
    gActiveRouteId = 0;
    gRouteOutputPending = 1;
    const auto s = Run();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].substr(0, s[1].find('*')), "$GPRTE,1,1,w,Rt,,,,");
}

TEST_F(NmeaOutput, TheBusiestCycleFitsTheBuffer) {
    Follow(500, 495);
    gCrossTrackError = -1234.5678;
    gDistanceToWaypoint = 10800.0f;
    gBearingToWaypoint = 359.96f;
    gNavBlock.sog = 99999.9f;
    // From leg 490 the list has ten ids of three digits, 490 to 499. Leg 495 as set by Follow
    // would reach the end of the table after six.
    gActiveLeg = 490;
    gRouteOutputPending = 1;
    const auto s = Run();
    auto n = Count(s);
    EXPECT_EQ(n["RMC"], 1);
    EXPECT_EQ(n["RMB"], 1);
    EXPECT_EQ(n["APB"], 1);
    EXPECT_EQ(n["WPL"], 10);
    EXPECT_EQ(n["RTE"], 1);
    // Strictly less, because the closing zero byte needs a place in the buffer too.
    EXPECT_LT(std::strlen(gNmeaOutBuffer), size_t(kNmeaOutBufferSize));
    for (const auto& x : s) EXPECT_LE(x.size() + 2, size_t(kNmeaSentenceMax)) << x;
    EXPECT_EQ(s.back().substr(0, s.back().find('*')), "$GPRTE,1,1,w,Rt,490,491,492,493,494,495,496,497,498,499");

    // A value with no number in it is never sent.
    gCrossTrackError = std::nan("");
    n = Count(Run());
    EXPECT_EQ(n["RMB"] + n["APB"], 0);
    EXPECT_EQ(n["RMC"], 1);
}

// ---- independent parsers ----

double Num(const PeerLine& l, const std::string& key) {
    // A missing key fails the test and gives NaN, which no EXPECT_NEAR accepts, instead of an
    // exception. A value that is present but does not start with a number still makes stod throw.
    auto it = l.values.find(key);
    if (it == l.values.end()) {
        ADD_FAILURE() << "peer gave no " << key;
        return std::nan("");
    }
    return std::stod(it->second);
}
std::string Text(const PeerLine& l, const std::string& key) {
    auto it = l.values.find(key);
    return it == l.values.end() ? "<none>" : it->second;
}

// What one sentence must say, derived from the state it was built from.
struct Expected {
    // Only the members that the sentence type uses are filled in; the others keep their defaults
    // and are not compared. Bearings are in degrees, range in nautical miles, speeds in knots, and
    // ids count from 1, with 0 for the own ship.
    std::string type;
    std::string status = "A";
    double lat = 0, lon = 0;  // signed degrees
    double xte = 0;           // signed, positive: steer right
    int origin = 0, dest = 0;
    double range = 0, bearing = 0, velocity = 0, track = 0;
    std::string arrival, circle, passed, bearingType;
    double course = 0, sog = 0;
    int magVar = 0;
    std::string waypoints;
};

constexpr double kMinute = 1.0 / 60.0;
constexpr double kKnotMs = 1852.0 / 3600.0;
constexpr double kRad = M_PI / 180.0;

// Sentences and expectations are collected in the same order, and the parsers answer with one line
// per sentence, so entry i of all three lists belongs together.
TEST_F(NmeaOutput, IndependentParsersReadEveryFieldAsTheStateHoldsIt) {
    if (const std::string missing = MissingPeer(); !missing.empty()) GTEST_SKIP() << missing;

    struct State {
        const char* name;
        uint8_t quality;
        float sog;
        double ownLat, ownLon;
        int magVar;
        uint8_t gyro;
        int waypoints, active;
        double xte;
        uint8_t circle, passed;
        double firstLat, firstLon;
    } states[] = {
        {"steer right, gyro", 1, 6.5f, 59.5, 10.25, 2, 1, 5, 2, 0.31, 0, 0, 59.0, 10.0},
        {"steer left, magnetic", 1, 12.0f, 59.5, 10.25, -3, 0, 5, 3, -0.123, 1, 0, 59.0, 10.0},
        {"void fix", 0, 0.0f, -33.75, 151.125, 0, 1, 5, 1, 0.05, 0, 1, -33.5, 151.25},
        {"south-west, leg 0 from the own ship", 1, 2.9f, -12.0009, -77.0416, 5, 0, 4, 0, 0.0, 0, 0, -12.0, -77.1},
        {"12 waypoints from leg 1", 1, 8.0f, 59.5, 10.25, 0, 1, 12, 1, -0.02, 1, 1, 59.0, 10.0},
        {"edge minutes", 1, 4.0f, 59.999999, 9.999999, 1, 1, 3, 1, 1.5, 0, 0, 58.99999999, -0.00001},
    };

    // The process id keeps test runs going on at the same time out of each other's file.
    const fs::path file = fs::temp_directory_path() / ("qm_nmea_peer_" + std::to_string(::getpid()) + ".nmea");
    std::ofstream out(file, std::ios::binary);
    std::vector<Expected> expected;
    for (const State& st : states) {
        SCOPED_TRACE(st.name);
        // Has to come before the state's own values, as it clears the cross-track error, the
        // arrival flags and the freshness mark.
        ResetRouteState();
        gNavBlock.fixQuality = st.quality;
        gNavBlock.sog = st.sog;
        gNavBlock.cog = 200.5f;
        gHeadingUsed = 195.0f;
        SetOwnPosition(st.ownLat, st.ownLon);
        gMagVariation = st.magVar;
        gSettings.gyroAutopilot = st.gyro;
        std::vector<LonLat> points;
        for (int i = 0; i < st.waypoints; ++i) points.push_back(Offset({st.firstLon, st.firstLat}, 1.5 * i, 0.7 * i));
        SetRoute(points);
        gActiveRouteId = 77;
        gRouteState = kRouteActive;
        gActiveLeg = st.active;
        gCrossTrackError = st.xte;
        gDistanceToWaypoint = 1.37f;
        gBearingToWaypoint = 33.3f;
        gInWaypointCircle = st.circle;
        gWaypointPassed = st.passed;
        gRouteOutputPending = 1;
        gRouteValuesFresh = 1;
        const auto sentences = Run();
        for (const auto& s : sentences) {
            out << s << "\r\n";
            Expected e;
            e.type = Type(s);
            e.status = st.quality ? "A" : "V";
            // Computed from the stored degrees and float minutes, not from st.ownLat, so that the
            // float's rounding is not taken for an error of the output.
            const double ownLat = (gOwnPosDeg[0] + gOwnPosMin[0] / 60.0) * (st.ownLat < 0 ? -1 : 1);
            const double ownLon = (gOwnPosDeg[1] + gOwnPosMin[1] / 60.0) * (st.ownLon < 0 ? -1 : 1);
            const bool magnetic = !st.gyro;
            if (e.type == "RMC") {
                e.lat = ownLat;
                e.lon = ownLon;
                e.sog = st.sog;
                e.course = st.sog >= 3.0f ? 200.5 : 195.0;
                e.magVar = st.magVar;
            } else if (e.type == "RMB" || e.type == "APB") {
                const WaypointRecord& w = gRoute[st.active];
                e.lat = nrm2deg(w.lat);
                e.lon = nrm2deg(w.lon);
                e.xte = st.active > 0 ? st.xte : 0.0;
                e.origin = st.active;
                e.dest = st.active + 1;
                e.range = 1.37;
                e.velocity = st.sog;
                e.arrival = st.circle || st.passed ? "A" : "V";
                e.circle = st.circle ? "A" : "V";
                e.passed = st.passed ? "A" : "V";
                // On leg 0 no leg leads to the waypoint, so the bearing from the ship serves for
                // both. With variation 5 and no gyro, APB then has 33.3 + 5 = 38.3 twice, while
                // RMB keeps 33.3.
                e.track = (st.active > 0 ? gRoute[st.active - 1].legBearing : 33.3) + (magnetic ? st.magVar : 0);
                e.bearing = 33.3 + (e.type == "APB" && magnetic ? st.magVar : 0);
                e.bearingType = magnetic ? "M" : "T";
            } else if (e.type == "WPL") {
                const int id = std::stoi(Fields(s)[5]);
                e.dest = id;
                e.lat = id == 0 ? ownLat : nrm2deg(gRoute[id - 1].lat);
                e.lon = id == 0 ? ownLon : nrm2deg(gRoute[id - 1].lon);
            } else if (e.type == "RTE") {
                // k is a table index and k + 1 the id sent: leg 0 starts at k = -1, the own ship's
                // id 0. The list ends with the table or after ten.
                for (int k = std::max(st.active - 1, -1), n = 0; k < st.waypoints && n < 10; ++k, ++n)
                    e.waypoints += (e.waypoints.empty() ? "" : ",") + std::to_string(k + 1);
            }
            expected.push_back(e);
        }
    }
    // Writes out what is still buffered before the other processes open the file.
    out.close();

    const auto py = RunPynmea2(file);
    const auto sk = RunSignalK(file);
    fs::remove(file);
    // A surplus or missing line would shift the pairs below, so the test stops here. The scripts'
    // error output is read along with their answers and would show up as surplus lines.
    ASSERT_EQ(py.size(), expected.size());
    ASSERT_EQ(sk.size(), expected.size());

    const double pos = 0.001 * kMinute + 1e-9;  // positions to a thousandth of a minute
    for (size_t i = 0; i < expected.size(); ++i) {
        const Expected& e = expected[i];
        const PeerLine& p = py[i];
        SCOPED_TRACE("sentence " + std::to_string(i) + " " + e.type + ": " + Text(p, "text"));
        ASSERT_EQ(p.type, e.type);
        if (e.type == "RMC") {
            EXPECT_EQ(Text(p, "timestamp"), "08:09:10");
            EXPECT_EQ(Text(p, "status"), e.status);
            EXPECT_NEAR(Num(p, "lat_deg"), e.lat, pos);
            EXPECT_NEAR(Num(p, "lon_deg"), e.lon, pos);
            EXPECT_NEAR(Num(p, "spd_over_grnd"), e.sog, 0.05);
            EXPECT_NEAR(Num(p, "true_course"), e.course, 0.05);
            EXPECT_EQ(Text(p, "datestamp"), "2021-03-05");
            EXPECT_EQ(Num(p, "mag_variation"), std::abs(e.magVar));
            EXPECT_EQ(Text(p, "mag_var_dir"), e.magVar >= 0 ? "W" : "E");
        } else if (e.type == "RMB") {
            EXPECT_EQ(Text(p, "status"), e.status);
            // Tolerances here are half of the last digit sent: 0.005 for two decimals, 0.05 for
            // one.
            EXPECT_NEAR(Num(p, "cross_track_error"), std::fabs(e.xte), 0.005);
            // Zero on leg 0 counts as steer right, as the output sends R there.
            EXPECT_EQ(Text(p, "cte_correction_dir"), e.xte > 0 || e.origin == 0 ? "R" : "L");
            EXPECT_EQ(Text(p, "origin_waypoint_id"), std::to_string(e.origin));
            EXPECT_EQ(Text(p, "dest_waypoint_id"), std::to_string(e.dest));
            EXPECT_NEAR(Num(p, "dest_lat_deg"), e.lat, pos);
            EXPECT_NEAR(Num(p, "dest_lon_deg"), e.lon, pos);
            EXPECT_NEAR(Num(p, "dest_range"), e.range, 0.005);
            EXPECT_NEAR(Num(p, "dest_true_bearing"), e.bearing, 0.05);
            EXPECT_NEAR(Num(p, "dest_velocity"), e.velocity, 0.05);
            EXPECT_EQ(Text(p, "arrival_alarm"), e.arrival);
        } else if (e.type == "APB") {
            EXPECT_EQ(Text(p, "status_gen"), e.status);
            EXPECT_EQ(Text(p, "status_cycle_lock"), "A");
            EXPECT_NEAR(Num(p, "cross_track_err_mag"), std::fabs(e.xte), 0.005);
            EXPECT_EQ(Text(p, "dir_steer"), e.xte > 0 || e.origin == 0 ? "R" : "L");
            EXPECT_EQ(Text(p, "cross_track_unit"), "N");
            EXPECT_EQ(Text(p, "arr_circle_entered"), e.circle);
            EXPECT_EQ(Text(p, "perp_passed"), e.passed);
            EXPECT_NEAR(Num(p, "bearing_to_dest"), e.track, 0.05);
            EXPECT_EQ(Text(p, "bearing_type"), e.bearingType);
            EXPECT_EQ(Text(p, "dest_waypoint_id"), std::to_string(e.dest));
            EXPECT_NEAR(Num(p, "bearing_pres_dest"), e.bearing, 0.05);
            EXPECT_EQ(Text(p, "bearing_pres_dest_type"), e.bearingType);
        } else if (e.type == "WPL") {
            EXPECT_NEAR(Num(p, "lat_deg"), e.lat, pos);
            EXPECT_NEAR(Num(p, "lon_deg"), e.lon, pos);
            EXPECT_EQ(Text(p, "waypoint_id"), std::to_string(e.dest));
        } else if (e.type == "RTE") {
            EXPECT_EQ(Text(p, "num_in_seq"), "1");
            EXPECT_EQ(Text(p, "sen_num"), "1");
            EXPECT_EQ(Text(p, "start_type"), "w");
            EXPECT_EQ(Text(p, "active_route_id"), "Rt");
            EXPECT_EQ(Text(p, "waypoints"), e.waypoints);
        }

        // The Signal K parser for the three it knows.
        const PeerLine& k = sk[i];
        if (e.type == "RMC") {
            ASSERT_EQ(k.type, "OK") << Text(k, "text");
            EXPECT_NEAR(Num(k, "navigation.position.latitude"), e.lat, pos);
            EXPECT_NEAR(Num(k, "navigation.position.longitude"), e.lon, pos);
            EXPECT_NEAR(Num(k, "navigation.speedOverGround"), e.sog * kKnotMs, 0.05 * kKnotMs);
            EXPECT_NEAR(Num(k, "navigation.courseOverGroundTrue"), e.course * kRad, 0.05 * kRad);
            // Signal K counts variation positive to the east, the opposite of gMagVariation, hence
            // the minus sign. Its values are in radians, metres and metres per second.
            EXPECT_NEAR(Num(k, "navigation.magneticVariation"), -e.magVar * kRad, 1e-9);
        } else if (e.type == "RMB") {
            ASSERT_EQ(k.type, "OK") << Text(k, "text");
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.nextPoint.position.latitude"), e.lat, pos);
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.nextPoint.position.longitude"), e.lon, pos);
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.nextPoint.distance"), e.range * 1852.0, 0.005 * 1852.0);
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.nextPoint.bearingTrue"), e.bearing * kRad, 0.05 * kRad);
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.nextPoint.velocityMadeGood"), e.velocity * kKnotMs,
                        0.05 * kKnotMs);
            // Its cross-track error is positive to port (steer left).
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.crossTrackError"), -e.xte * 1852.0, 0.005 * 1852.0);
            EXPECT_EQ(Text(k, "navigation.courseRhumbline.nextPoint.ID"), std::to_string(e.dest));
        } else if (e.type == "APB") {
            if (e.status == "V") {
                EXPECT_EQ(k.type, "ERR");  // it reads no void steering
                continue;
            }
            ASSERT_EQ(k.type, "OK") << Text(k, "text");
            // The parser puts the bearing under a different key depending on the reference letter
            // in APB, so a wrong letter shows as a missing key.
            const std::string kind = e.bearingType == "M" ? "Magnetic" : "True";
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.crossTrackError"), -e.xte * 1852.0, 0.005 * 1852.0);
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.bearingTrack" + kind), e.track * kRad, 0.05 * kRad);
            EXPECT_NEAR(Num(k, "navigation.courseRhumbline.nextPoint.bearing" + kind), e.bearing * kRad, 0.05 * kRad);
            EXPECT_EQ(Text(k, "navigation.courseRhumbline.nextPoint.ID"), std::to_string(e.dest));
        }
    }
}

}  // namespace
