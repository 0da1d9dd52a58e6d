// A GPS reader thread writes routes (WPL and RTE) and fixes into the shared
// state while this thread, standing in for the user interface, follows the
// route, builds the output and lets the navigation writer send it. Meant
// for the ThreadSanitizer build; in the normal build it checks that the
// route followed is always a whole one of those sent.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "../../platform/serial/PtyPair.h"
#include "SerialFixture.h"
#include "nav/NmeaOutput.h"
#include "nav/RouteFollowing.h"
#include "shared/Globals.h"
#include "shared/Route.h"

using nmeatest::Nmea;

namespace {

// Route k: three waypoints north of 59°N, all at one longitude of its own.
std::string RouteSentences(int k) {
    std::string out;
    char body[96];
    for (int n = 1; n <= 3; ++n) {
        std::snprintf(body, sizeof body, "GPWPL,59%02d.000,N,010%02d.%03d,E,%d", 10 * n, k % 60, k % 1000, n);
        out += Nmea(body);
    }
    return out + Nmea("GPRTE,1,1,c,0,1,2,3");
}

std::string Fix(int k) {
    char body[128];
    std::snprintf(body, sizeof body, "GPRMC,12%02d%02d.00,A,5905.%04d,N,01030.0000,E,6.5,0.5,050321,,,A",
                  (k / 60) % 60, k % 60, k % 10000);
    return Nmea(body);
}

using RouteRace = SerialFixture;

TEST_F(RouteRace, ReaderWritesRoutesWhileTheUserInterfaceFollowsThem) {
    PtyPair gps;
    ASSERT_TRUE(gps.Ok());
    PtyPaths()["COM1"] = gps.path;
    ASSERT_TRUE(OpenCommPort(0, "COM1:38400,n,8,1"));
    for (int& p : gNmeaOutPeriods) p = 0;
    gNmeaOutPeriods[kOutRTE] = 1;

    std::atomic<bool> feeding{true};
    std::atomic<size_t> echoed{0};
    std::thread feed([&] {
        for (int k = 0; feeding.load(); ++k) {
            gps.Send(k % 5 == 0 ? RouteSentences(k / 5) : Fix(k));
            echoed += gps.Receive(4096, 0).size();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    int starts = 0, updates = 0, torn = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((starts < 50 || updates < 500 || echoed.load() == 0) && std::chrono::steady_clock::now() < until) {
        bool start = false;
        GeoPoint own{};
        {
            NavStateGuard lock(NavStateMutex());
            start = gRouteRedrawRequest != 0 && !gRouteAddMode;
            if (start) gRouteRedrawRequest = 0;
            own = GeoPoint{deg2nrm(gNavBlock.longitude), deg2nrm(gNavBlock.latitude)};
            if (start) {
                StartFollowingTable(FollowStart{own, gNavBlock.fixQuality != 0, gGpsPresent.load() != 0, false});
                ++starts;
            }
            if (gRouteState == kRouteActive) {
                UpdateFollowingTable(own, gGpsPresent.load() != 0);
                ++updates;
                // One route's waypoints share their longitude (behind the
                // own ship, when following starts there).
                const int first = gRouteFromOwnShip ? 1 : 0;
                for (int i = first + 1; i < gWaypointCount; ++i)
                    if (gRoute[i].lon != gRoute[first].lon) ++torn;
            }
            // Now and then the route is put away, as EXIT or SELECT do, so
            // that the reader takes the next one.
            if (updates % 20 == 19) gRouteState = kRouteNone;
        }
        gNewFixFlag = 0;
        BuildNmeaOutput();
        std::this_thread::yield();
    }
    feeding = false;
    feed.join();
    CloseCommPorts();

    EXPECT_GE(starts, 50);
    EXPECT_GE(updates, 500);
    EXPECT_EQ(torn, 0);
    EXPECT_GT(echoed.load(), 0u);
}

}  // namespace
