// Reader threads parse fast feeds on two pseudo-terminals while this thread,
// standing in for the user interface, reads the records, clears the flags and
// makes the navigation writer send. Meant for the ThreadSanitizer build; in
// the normal build it checks that every record read is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <thread>

#include "../../platform/serial/PtyPair.h"
#include "SerialFixture.h"

using nmeatest::Nmea;

namespace {

// Fix k: latitude and longitude move together, so a torn read shows.
std::string Fix(int k) {
    char body[128];
    const int s = k % 60, m = (k / 60) % 60;
    std::snprintf(body, sizeof body, "GPRMC,12%02d%02d.00,A,5930.%04d,N,01015.%04d,E,6.5,88.5,050321,,,A", m, s,
                  k % 10000, k % 10000);
    return Nmea(body);
}

std::string Others(int k) {
    char mtw[64], hdt[64];
    std::snprintf(mtw, sizeof mtw, "YXMTW,%d.5,C", 10 + k % 5);
    std::snprintf(hdt, sizeof hdt, "HEHDT,%d.0,T", k % 360);
    return Nmea(mtw) + Nmea(hdt);
}

using SerialRace = SerialFixture;

TEST_F(SerialRace, ReadersAndTheUserInterfaceShareTheRecords) {
    PtyPair gps, other;
    ASSERT_TRUE(gps.Ok() && other.Ok());
    PtyPaths()["COM1"] = gps.path;
    PtyPaths()["COM2"] = other.path;
    ASSERT_TRUE(OpenCommPort(0, "COM1:38400,n,8,1"));
    ASSERT_TRUE(OpenCommPort(1, "COM2:38400,n,8,1"));

    // Both feeds run until this side has seen enough.
    std::atomic<bool> feeding{true};
    std::atomic<size_t> echoed{0};
    std::thread gpsFeed([&] {
        for (int k = 0; feeding.load(); ++k) {
            gps.Send(Fix(k));
            // Drain what the navigation writer sends back.
            echoed += gps.Receive(4096, 0).size();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::thread otherFeed([&] {
        for (int k = 0; feeding.load(); ++k) {
            other.Send(Others(k));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });

    int reads = 0, fixesSeen = 0, torn = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((reads < 5000 || fixesSeen < 200 || echoed.load() == 0) && std::chrono::steady_clock::now() < until) {
        if (gNewFixFlag.exchange(0)) ++fixesSeen;
        gTargetUpdatedFlag = 0;
        double lat, lon;
        {
            NavStateGuard lock(NavStateMutex());
            lat = gNavBlock.latitude;
            lon = gNavBlock.longitude;
        }
        // Both axes carry the same minutes; a step is 1.7e-6 degrees, the
        // parser's rounding stays far below.
        if (lat != 90.0 && std::fabs((lat - 59.5) - (lon - 10.25)) > 5e-7) ++torn;
        if (reads % 50 == 0) {
            {
                std::lock_guard lock(NmeaOutMutex());
                std::snprintf(gNmeaOutBuffer, sizeof gNmeaOutBuffer, "$GPRMC,%d*00\r\n", reads);
            }
            SignalNmeaWriters();
            SetAlarmLine(reads % 100 == 0);
        }
        ++reads;
        std::this_thread::yield();
    }
    feeding = false;
    gpsFeed.join();
    otherFeed.join();
    CloseCommPorts();

    EXPECT_GE(reads, 5000);
    EXPECT_GE(fixesSeen, 200);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(gNavPort.load(), 0);
    EXPECT_GT(echoed.load(), 0u);
}

}  // namespace
