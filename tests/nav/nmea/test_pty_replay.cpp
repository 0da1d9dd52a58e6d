// The recorded voyage sent through a pseudo-terminal into a real reader
// thread leaves the state that feeding the file directly leaves.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../../platform/serial/PtyPair.h"
#include "../serial/SerialFixture.h"

namespace fs = std::filesystem;

namespace {

// A last sentence that shows when everything before it has been parsed.
const std::string kSentinel = nmeatest::Nmea("YXMTW,99.5,C");

std::string VoyageLog() {
    std::ifstream in(fs::path(QM_SOURCE_DIR) / "tests/data/nmea/voyage.nmea", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str() + kSentinel;
}

// Own ship and the radar target port stand where the timer loop would put
// them.
void Prepare() {
    nmeatest::SetOwnShip(10.5, 59.0);
    gRadarTargetSource = 1;
    gRadarTargetPort1 = 1;
    gRadarTargetPort2 = -1;
}

struct State {
    NavBlock nav;
    std::vector<TargetRecord> targets;
};

State Snapshot() {
    State s{gNavBlock, std::vector<TargetRecord>(gTargets, gTargets + kTargetCount)};
    // The reader thread counts fixes and target reports; direct feeding does not.
    s.nav.fixCounter = 0;
    s.nav.targetCounter = 0;
    return s;
}

using PtyReplay = SerialFixture;

TEST_F(PtyReplay, ReaderThreadReachesTheDirectState) {
    const std::string log = VoyageLog();
    Prepare();
    ParseNmeaChars(1, log.data(), log.size());
    const State direct = Snapshot();
    ASSERT_FLOAT_EQ(+direct.nav.waterTemperature, 99.5f);

    nmeatest::ResetAll();
    gStartWriter = StartWriterThread;
    Prepare();
    PtyPair pty;
    ASSERT_TRUE(pty.Ok());
    PtyPaths()["COM2"] = pty.path;
    ASSERT_TRUE(OpenCommPort(1, "COM2:38400,n,8,1"));
    ASSERT_TRUE(pty.Send(log));
    ASSERT_TRUE(WaitFor(
        [] {
            NavStateGuard lock(NavStateMutex());
            return gNavBlock.waterTemperature == 99.5f;
        },
        20000));
    CloseCommPorts();
    const State viaPty = Snapshot();
    EXPECT_EQ(std::memcmp(&viaPty.nav, &direct.nav, sizeof direct.nav), 0);
    EXPECT_EQ(std::memcmp(viaPty.targets.data(), direct.targets.data(), sizeof(TargetRecord) * kTargetCount), 0);
    EXPECT_EQ(gNewFixFlag.load(), 1);
    EXPECT_EQ(gTargetUpdatedFlag.load(), 1);
    EXPECT_EQ(gNavPort.load(), 1);
}

}  // namespace
