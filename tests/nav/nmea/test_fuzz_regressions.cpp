// Inputs the fuzzer once found faults with, through every path it drives.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "NmeaTestUtil.h"

using namespace nmeatest;
namespace fs = std::filesystem;

namespace {

TEST(FuzzRegressions, KeptInputsAreHarmless) {
    const fs::path dir = fs::path(QM_SOURCE_DIR) / "tests/data/nmea/fuzz-regressions";
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        const std::string data = ss.str();
        SCOPED_TRACE(e.path().filename().string());
        ++files;
        for (int port = 0; port < kCommPortCount; ++port) {
            ResetAll();
            SetOwnShip(10.5, 59.0);
            gPreviousFix = GeoPosition{10.4, 59.1};
            gDynamicLayerReady = 1;
            gRadarDataCountdown = 2;
            Feed(port, data);
            FeedChunked(port, data, kCommReadSize);
            std::memset(gAisPayload, 0, sizeof gAisPayload);
            std::memcpy(gAisPayload, data.data(), std::min(data.size(), sizeof gAisPayload - 1));
            gAisFillBits = port;
            DecodeAisMessage(1, 'A');
            DecodeAisMessage(0, 'B');
            EXPECT_GE(gTargetLoopIndex, -1);
            EXPECT_LT(gTargetLoopIndex, kTargetCount);
        }
    }
    EXPECT_GT(files, 0);
}

}  // namespace
