// The recorded voyage log: the state it leaves does not depend on how the
// bytes are cut into reads, and it is the state the voyage describes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "NmeaTestUtil.h"
#include "nav/RouteFollowing.h"
#include "nav/Targets.h"
#include "platform/chart/Geo.h"

using namespace nmeatest;
namespace fs = std::filesystem;

namespace {

const fs::path kVoyage = fs::path(QM_SOURCE_DIR) / "tests/data/nmea/voyage.nmea";

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

struct FinalState {
    NavBlock nav;
    std::vector<TargetRecord> targets;
    GpsTime time;
    uint32_t events;
};

// Feeds the log on port 1 in reads of `chunk` bytes (0 = all at once). Own
// ship's engine position and the radar target port stand as the timer loop
// would have set them.
FinalState Replay(const std::string& log, size_t chunk) {
    ResetAll();
    SetOwnShip(10.5, 59.0);
    gRadarTargetSource = 1;
    gRadarTargetPort1 = 1;
    gRadarTargetPort2 = -1;
    uint32_t events = 0;
    if (chunk == 0) {
        ParseNmeaChars(1, log.data(), log.size());
        events = LastNmeaReadEvents(1);
    } else {
        for (size_t i = 0; i < log.size(); i += chunk) {
            const size_t n = std::min(chunk, log.size() - i);
            std::memcpy(gCommReadBuffer[1], log.data() + i, n);
            gCommBytesRead[1] = static_cast<uint32_t>(n);
            ParseNmeaInput(1);
            events |= LastNmeaReadEvents(1);
        }
    }
    return FinalState{gNavBlock, std::vector<TargetRecord>(gTargets, gTargets + kTargetCount), gGpsTime, events};
}

class Voyage : public ::testing::Test {
protected:
    void SetUp() override {
        log_ = ReadFile(kVoyage);
        ASSERT_FALSE(log_.empty()) << kVoyage;
    }
    std::string log_;
};

TEST_F(Voyage, SameStateWhateverTheChunking) {
    const FinalState whole = Replay(log_, 0);
    for (size_t chunk : {size_t{1}, size_t{7}, size_t{kCommReadSize}}) {
        SCOPED_TRACE(chunk);
        const FinalState s = Replay(log_, chunk);
        EXPECT_EQ(std::memcmp(&s.nav, &whole.nav, sizeof s.nav), 0);
        EXPECT_EQ(std::memcmp(s.targets.data(), whole.targets.data(), sizeof(TargetRecord) * kTargetCount), 0);
        EXPECT_EQ(std::memcmp(&s.time, &whole.time, sizeof s.time), 0);
        EXPECT_EQ(s.events & (kNmeaFixAccepted | kNmeaTargetUpdated),
                  static_cast<uint32_t>(kNmeaFixAccepted | kNmeaTargetUpdated));
    }
}

TEST_F(Voyage, FinalStateIsTheVoyages) {
    const FinalState s = Replay(log_, kCommReadSize);
    // Last fix of the log, its speed and the gyro heading.
    EXPECT_NEAR(+s.nav.latitude, 59.0, 0.02);
    EXPECT_NEAR(+s.nav.longitude, 10.52, 0.02);
    EXPECT_FLOAT_EQ(+s.nav.sog, 8.0f);
    EXPECT_EQ(+s.nav.fixQuality, 1);
    EXPECT_EQ(+s.nav.satellites, 9);
    EXPECT_EQ(+s.nav.headingHold, 20);
    EXPECT_NEAR(+s.nav.heading, +s.nav.cog + 2.0f, 0.11);
    EXPECT_GT(+s.nav.depth, 9.0f);
    EXPECT_LT(+s.nav.depth, 31.0f);
    EXPECT_NEAR(+s.nav.waterTemperature, 12.0f, 0.05);
    EXPECT_GT(+s.nav.windSpeed, 0.0f);
    EXPECT_EQ(s.time.hour, 10);
    EXPECT_EQ(s.time.minute, 4);
    EXPECT_EQ(s.time.second, 59);
    // Two radar targets and three named AIS vessels.
    int radar = 0, ais = 0;
    for (const auto& t : s.targets) {
        if (t.id == -1) continue;
        if (t.kind == 0) {
            ++radar;
            EXPECT_STREQ(t.name, +t.id == 1 ? "TGT1" : "TGT2");
        } else {
            ++ais;
            EXPECT_NE(t.name[0], 0) << +t.id;
            EXPECT_EQ(+t.aisStatic.mmsi, +t.id);
        }
    }
    EXPECT_EQ(radar, 2);
    EXPECT_EQ(ais, 3);
}

TEST_F(Voyage, LogIsWhatTheToolWrites) {
    const fs::path tool = fs::path(QM_BINARY_DIR) / "tools/nmea/quillmap-nmea-voyage";
    if (!fs::exists(tool)) GTEST_SKIP() << "voyage writer not built";
    const fs::path out = fs::path(QM_BINARY_DIR) / "voyage_regenerated.nmea";
    ASSERT_EQ(std::system(("'" + tool.string() + "' '" + out.string() + "'").c_str()), 0);
    EXPECT_EQ(ReadFile(out), log_);
}

// The harbour voyage: the committed log is what the tool writes, and every
// radar report carries the closest approach that the program works out from
// the same report (the vessels on their straight courses).
TEST(HarbourVoyage, LogIsWhatTheToolWritesWithEachTargetsClosestApproach) {
    const fs::path log = fs::path(QM_SOURCE_DIR) / "tests/data/nmea/testholm.nmea";
    const fs::path tool = fs::path(QM_BINARY_DIR) / "tools/nmea/quillmap-nmea-voyage";
    if (fs::exists(tool)) {
        const fs::path out = fs::path(QM_BINARY_DIR) / "testholm_regenerated.nmea";
        ASSERT_EQ(std::system(("'" + tool.string() + "' --testholm '" + out.string() + "'").c_str()), 0);
        EXPECT_EQ(ReadFile(out), ReadFile(log));
    }
    const auto fields = [](const std::string& line) {
        std::vector<std::string> f;
        std::stringstream ss(line.substr(0, line.find('*')));
        for (std::string x; std::getline(ss, x, ',');) f.push_back(x);
        return f;
    };
    const auto degrees = [](const std::string& v, int degreeDigits, const std::string& hemisphere) {
        const double d = std::stod(v.substr(0, degreeDigits)) + std::stod(v.substr(degreeDigits)) / 60.0;
        return hemisphere == "S" || hemisphere == "W" ? -d : d;
    };
    std::istringstream in(ReadFile(log));
    GeoPoint own{};
    double sog = 0, cog = 0;
    int closing = 0, opening = 0;
    for (std::string line; std::getline(in, line);) {
        const std::vector<std::string> f = fields(line);
        if (f[0] == "$GPRMC") {
            own = GeoPoint{deg2nrm(degrees(f[5], 3, f[6])), deg2nrm(degrees(f[3], 2, f[4]))};
            sog = std::stod(f[7]);
            cog = std::stod(f[8]);
        } else if (f[0] == "$RATTM") {
            SCOPED_TRACE(line);
            const double range = std::stod(f[2]), bearing = std::stod(f[3]);
            const double speed = std::stod(f[5]), course = std::stod(f[6]);
            const double cpa = std::stod(f[8]), tcpa = std::stod(f[9]);
            GeoPoint target{};
            DPC(own, target, bearing * M_PI / 180.0, range);
            double tcpaMin = 0, cpaNm = 0;
            ComputeCpaTcpa(own, cog, sog, target, course, speed, tcpaMin, cpaNm);
            if (tcpaMin > 0) {
                ++closing;
                EXPECT_NEAR(cpa, cpaNm, 0.015);
                EXPECT_NEAR(tcpa, tcpaMin, 0.2);
            } else {
                // Opening: the closest approach is now.
                ++opening;
                EXPECT_EQ(tcpa, 0.0);
                EXPECT_NEAR(cpa, range, 0.015);
            }
        }
    }
    EXPECT_GT(closing, 50);
    EXPECT_GT(opening, 50);
}

}  // namespace
