/*
 * Checks the position log and the route list by comparing the text they write under the log
 * folder. The fixture points the start folder at a temporary one and fills the global position,
 * time and heading values; the functions under test read those globals, so a test changes a
 * global, calls the function and reads the file back. The route tests build on the same fixture
 * and add a route of waypoints. The period test writes no file: it sets an interval and a time
 * zone and checks the computed start.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/chart/Geo.h"
#include "platform/win/Paths.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/Route.h"
#include "shared/Settings.h"
#include "store/PositionLog.h"

namespace fs = std::filesystem;

namespace {

// Binary mode keeps every byte as written, so line ends and the degree sign compare exactly. A
// missing file gives an empty string.
std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Runs the body with TZ set, and the zone the process had afterwards.
class ZoneScope {
public:
    explicit ZoneScope(const char* zone) {
        // The old value is copied before setenv, since the pointer from getenv may not survive the
        // change. had_ tells an unset TZ from an empty one, so the destructor can put back either.
        if (const char* old = std::getenv("TZ")) old_ = old, had_ = true;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneScope() {
        if (had_) {
            ::setenv("TZ", old_.c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::string old_;
    bool had_ = false;
};

// The -1 in tm_isdst makes one function serve both January and July, with the offset taken from
// the zone in force.
std::time_t LocalTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

class Logs : public ::testing::Test {
protected:
    void SetUp() override {
        // The process number and the test name keep runs side by side out of each other's folders.
        // Anything left from an earlier run is removed first.
        dir_ = fs::temp_directory_path() / ("qm_logs_" + std::to_string(::getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "log");
        oldStart_ = StartDir();
        SetStartDir(dir_);
        // The position log's state: 2024-07-10 08:30 local, as the timer keeps it.
        gLocalTime = std::tm{};
        // The year counts from 2000 here, not from 1900 as in the C library, while the month still
        // counts from 0. So 24, 6, 10 gives the file name 240710.
        gLocalTime.tm_year = 24;
        gLocalTime.tm_mon = 6;
        gLocalTime.tm_mday = 10;
        gLocalTime.tm_hour = 8;
        gLocalTime.tm_min = 30;
        // Index 0 is latitude and index 1 longitude, with degrees and minutes held apart and the
        // hemisphere in a letter of its own.
        gOwnPosDeg[0] = 59;
        gOwnPosMin[0] = 30.123f;
        gOwnPosDeg[1] = 10;
        gOwnPosMin[1] = 15.5f;
        gLatHemisphere[0] = 'N';
        gLonHemisphere[0] = 'E';
        gNavBlock.sog = 6.5f;
        gHeadingUsed = 45.3f;
    }
    void TearDown() override {
        SetStartDir(oldStart_);
        fs::remove_all(dir_);
    }
    fs::path dir_, oldStart_;
};

// With four hours, a time within the hour of a boundary still belongs to the period before: 08:30
// gives 04:00, while 13:00 gives 12:00. With twenty minutes only the boundary minute counts back:
// 10:40 gives 10:20, but 10:41 gives 10:40.
TEST_F(Logs, PeriodStartsInWinterAndSummer) {
    const ZoneScope oslo("Europe/Oslo");
    struct Case {
        int interval, hour, minute, startHour, startMinute;
    } cases[] = {{14400, 8, 30, 4, 0}, {14400, 21, 10, 20, 0}, {14400, 3, 0, 0, 0}, {14400, 4, 59, 0, 0},
                 {14400, 13, 0, 12, 0}, {1200, 10, 40, 10, 20}, {1200, 10, 41, 10, 40}, {1200, 10, 20, 10, 0},
                 {1200, 10, 21, 10, 20}, {3600, 23, 59, 23, 0}};
    // January and July have different offsets from UTC in this zone, so a start reckoned in UTC
    // would miss in at least one of them for the four-hour periods.
    for (int month : {1, 7}) {
        for (const Case& c : cases) {
            gLogInterval = c.interval;
            const std::time_t now = LocalTime(2024, month, 10, c.hour, c.minute);
            const int32_t start = ComputeLogPeriodStart(now);
            // The start lies one second after the full minute: 08:30 with four hours gives
            // 04:00:01.
            EXPECT_EQ(gLogPeriodStart, start);
            // The start in local time, whether or not summer time is on.
            EXPECT_EQ(int64_t(start), int64_t(LocalTime(2024, month, 10, c.startHour, c.startMinute)) + 1)
                << "month " << month << " " << c.interval << " at " << c.hour << ":" << c.minute;
            EXPECT_LE(start, now);
        }
    }
}

TEST_F(Logs, PositionLineBytesReadBackIntoTheNavigationValues) {
    ASSERT_TRUE(AppendPositionLog(false));
    gOwnPosMin[0] = 59.9996f;  // rounds into the next degree
    gHeadingUsed = 5.0f;
    // 12.25 is exact in binary, so printing one decimal is a tie that goes to the even digit,
    // giving 12.2.
    gNavBlock.sog = 12.25f;
    ASSERT_TRUE(AppendPositionLog(false));
    const std::string text = Read(dir_ / "log" / "240710.txt");
    // The literals are split after \xB0 because a hex escape takes in all hex digits that follow,
    // and the minutes start with digits. The carried line must read 60 degrees 00.000, not 59
    // degrees 60.000.
    EXPECT_EQ(text,
              "240710 0830  59\xB0" "30.123'N 010\xB0" "15.500'E  6.5 kt  045.3\xB0\n"
              "240710 0830  60\xB0" "00.000'N 010\xB0" "15.500'E  12.2 kt  005.0\xB0\n");

    // Read back as a reader of the log would.
    int date, time, latDeg, lonDeg;
    double latMin, lonMin, sog, heading;
    char ns, ew;
    const std::string first = text.substr(0, text.find('\n'));
    // %d reads 010 as decimal ten, where %i would take it as octal. A result of 10 means every
    // field was found.
    ASSERT_EQ(std::sscanf(first.c_str(), "%6d %4d %d\xB0%lf'%c %d\xB0%lf'%c %lf kt %lf\xB0", &date, &time, &latDeg,
                          &latMin, &ns, &lonDeg, &lonMin, &ew, &sog, &heading),
              10);
    EXPECT_EQ(date, 240710);
    EXPECT_EQ(time, 830);
    EXPECT_NEAR(latDeg + latMin / 60.0, 59.0 + 30.123 / 60.0, 1e-6);
    EXPECT_EQ(ns, 'N');
    EXPECT_NEAR(lonDeg + lonMin / 60.0, 10.0 + 15.5 / 60.0, 1e-6);
    EXPECT_EQ(ew, 'E');
    EXPECT_DOUBLE_EQ(sog, 6.5);
    EXPECT_DOUBLE_EQ(heading, 45.3);
}

TEST_F(Logs, PositionFromTheInstanceLinkAndAMissingFolder) {
    // With true the position comes from gNavBlock as signed degrees: -33.5 becomes 33 degrees
    // 30.000 S. With false it comes from the own position globals.
    gNavBlock.latitude = -33.5;
    gNavBlock.longitude = -70.25;
    ASSERT_TRUE(AppendPositionLog(true));
    EXPECT_EQ(Read(dir_ / "log" / "240710.txt"), "240710 0830  33\xB0" "30.000'S 070\xB0" "15.000'W  6.5 kt  045.3\xB0\n");
    // Each day its own file.
    gLocalTime.tm_mday = 11;
    ASSERT_TRUE(AppendPositionLog(false));
    EXPECT_TRUE(fs::exists(dir_ / "log" / "240711.txt"));
    // Without the folder the line is skipped.
    fs::remove_all(dir_ / "log");
    // The log does not create its folder, unlike the route list.
    EXPECT_FALSE(AppendPositionLog(false));
}

TEST_F(Logs, LinesStayWholeWhenTheProgramIsKilled) {
    const fs::path file = dir_ / "log" / "240710.txt";
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child never leaves this loop, so it cannot run on into the rest of the test. Only
        // the signal ends it.
        for (;;) AppendPositionLog(false);
    }
    // 4000 bytes are more than seventy lines of 54 bytes, so the kill falls in the middle of
    // steady writing.
    while (!fs::exists(file) || fs::file_size(file) < 4000)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ::kill(child, SIGKILL);
    // The child is waited for before the file is read, so nothing can be added to it any more.
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    const std::string text = Read(file);
    const std::string line = "240710 0830  59\xB0" "30.123'N 010\xB0" "15.500'E  6.5 kt  045.3\xB0\n";
    // A line cut short would leave a remainder here; the loop then checks each 54-byte piece, so
    // mixed-up lines show as well.
    ASSERT_EQ(text.size() % line.size(), 0u);
    for (size_t at = 0; at < text.size(); at += line.size()) ASSERT_EQ(text.compare(at, line.size(), line), 0) << at;
}

class RouteList : public Logs {
protected:
    void SetUp() override {
        // The base comes first: it makes the folder and sets the clock that the list's heading
        // prints.
        Logs::SetUp();
        // The route is global, so waypoints from an earlier test are cleared.
        for (auto& w : gRoute) w = WaypointRecord();
        // Positions a little past the minute, as the list truncates.
        const double lat[] = {59.5, 59.55, 59.6, 59.65};
        const double lon[] = {10.25, 10.3, 10.35, 10.4};
        for (int i = 0; i < 4; ++i) {
            // The added millionth of a degree is 0.00006 minutes: enough to keep 30.000 from being
            // cut to 29.999, too little to show in three decimals.
            gRoute[i].lon = deg2nrm(lon[i] + 1e-6);
            gRoute[i].lat = deg2nrm(lat[i] + 1e-6);
            gRoute[i].legLength = 2.5f + i;
            gRoute[i].legBearing = 45.0f + i;
            gRoute[i].crossTrackLimit = 20 + i;
        }
        // Four waypoints are filled but only three count. The fourth comes into use when a test
        // raises the count.
        gWaypointCount = 3;
        gActiveRouteId = 700;
        gRouteState = kRouteActive;
        gRouteFromOwnShip = 0;
        std::strcpy(gRouteName, "Oslofjord");
        gRouteComment[0] = '\0';
    }
};

TEST_F(RouteList, ListsTheFollowedRoute) {
    ASSERT_TRUE(WriteRouteList());
    // The last waypoint has no leg after it, so its line ends at the position and its 4.5 stays
    // out of the total: 2.5 + 3.5 = 6.0. The lane is the limit in hundredths, 20 giving 0.20.
    EXPECT_EQ(Read(dir_ / "log" / "route.txt"),
              "Active route: 24.07.10 08:30\n\nOslofjord\n\n"
              "WP    Pos.:                        Dist.:  Brg.:   Lane:\n"
              "001:  59\xB0 30.000 N  10\xB0 15.000 E   2.5 Nm  045.0\xB0  0.20 Nm\n"
              "002:  59\xB0 33.000 N  10\xB0 18.000 E   3.5 Nm  046.0\xB0  0.21 Nm\n"
              "003:  59\xB0 36.000 N  10\xB0 21.000 E"
              "\n\nRoute length:                      6.0 Nm\n");

    // From the own ship: waypoint 0 left out, the others keep their index.
    gWaypointCount = 4;
    gRouteFromOwnShip = 1;
    std::strcpy(gRouteComment, "Tilbake");
    ASSERT_TRUE(WriteRouteList());
    const std::string own = Read(dir_ / "log" / "route.txt");
    EXPECT_NE(own.find("\n\nOslofjord /--/ Tilbake\n\n"), std::string::npos) << own;
    EXPECT_EQ(own.find("000:"), std::string::npos);
    EXPECT_NE(own.find("001:  59\xB0 33.000 N  10\xB0 18.000 E   3.5 Nm"), std::string::npos) << own;
    EXPECT_NE(own.find("003:  59\xB0 39.000 N  10\xB0 24.000 E\n\nRoute length:"), std::string::npos) << own;
    // Without waypoint 0 its leg of 2.5 drops out too, leaving 3.5 + 4.5 = 8.0.
    EXPECT_NE(own.find("Route length:                      8.0 Nm\n"), std::string::npos) << own;
}

TEST_F(RouteList, OnlyAFollowedRouteAndTheFolderIsMadeWhenMissing) {
    // Both conditions are needed: the active state and a route number other than 0. Each is broken
    // alone, and neither refusal may leave a file.
    gRouteState = kRouteEditing;
    EXPECT_FALSE(WriteRouteList());
    gRouteState = kRouteActive;
    gActiveRouteId = 0;
    EXPECT_FALSE(WriteRouteList());
    EXPECT_FALSE(fs::exists(dir_ / "log" / "route.txt"));

    gActiveRouteId = 700;
    fs::remove_all(dir_ / "log");
    // The current folder is not where the list goes.
    const fs::path cwd = fs::current_path();
    fs::create_directories(dir_ / "elsewhere");
    fs::current_path(dir_ / "elsewhere");
    const bool written = WriteRouteList();
    // The folder is put back before any ASSERT, since a failing one leaves the test at once and
    // the process would stay in a folder that TearDown deletes.
    fs::current_path(cwd);
    ASSERT_TRUE(written);
    EXPECT_TRUE(fs::exists(dir_ / "log" / "route.txt"));
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere" / "log"));
    EXPECT_FALSE(fs::exists(dir_ / "LOG"));
}

}  // namespace
