// Port definitions, the parity-mark decoder, and the termios port over real
// pseudo-terminals: exclusive open, reads of at most the asked size that end
// after a short silence, and waits that end on the stop event.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "PtyPair.h"
#include "platform/serial/Event.h"
#include "platform/serial/PortDefinition.h"
#include "platform/serial/SerialPort.h"

namespace {

struct DefinitionCase {
    const char* text;
    bool ok;
    const char* device;
    int baud;
    char parity;
    int data;
    int stop;
};

TEST(PortDefinition, Table) {
    const DefinitionCase cases[] = {
        {"COM1:4800,n,8,1", true, "COM1", 4800, 'N', 8, 1},
        {"COM3:19200,n,8,1", true, "COM3", 19200, 'N', 8, 1},
        {"COM2:9600,E,7,2", true, "COM2", 9600, 'E', 7, 2},
        {"COM4:38400,o,8,1,x", true, "COM4", 38400, 'O', 8, 1},
        {"COM5:48,n,8,1", true, "COM5", 4800, 'N', 8, 1},  // mode abbreviation
        {"COM6:4800", true, "COM6", 4800, 'N', 8, 1},
        {"COM1:4800,,,", true, "COM1", 4800, 'N', 8, 1},
        {"COM1", true, "COM1", 9600, 'N', 8, 1},
        {"COM1: baud=4800 parity=N data=8 stop=1", true, "COM1", 4800, 'N', 8, 1},
        {"COM2:baud=115200 parity=s data=5 stop=2 to=off", true, "COM2", 115200, 'S', 5, 2},
        {"COM1 : 4800,m,8,1", true, "COM1", 4800, 'M', 8, 1},
        {"COM1:4801,n,8,1", false, "", 0, 0, 0, 0},
        {"COM1:fast,n,8,1", false, "", 0, 0, 0, 0},
        {"COM1:4800,q,8,1", false, "", 0, 0, 0, 0},
        {"COM1:4800,n,9,1", false, "", 0, 0, 0, 0},
        {"COM1:4800,n,4,1", false, "", 0, 0, 0, 0},
        {"COM1:4800,n,8,3", false, "", 0, 0, 0, 0},
        {"COM1:4800,n,8,1.5", false, "", 0, 0, 0, 0},
        {"COM1:4800,n,8,1,z", false, "", 0, 0, 0, 0},
        {"COM1:4800,n,8,1,x,9", false, "", 0, 0, 0, 0},
        {"COM1:,n,8,1", false, "", 0, 0, 0, 0},
        {"COM1x4800", false, "", 0, 0, 0, 0},
        {"COM1: baud=4800 speed=2", false, "", 0, 0, 0, 0},
        {"COM1: baud=", false, "", 0, 0, 0, 0},
        {"COM", false, "", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto d = ParsePortDefinition(c.text);
        ASSERT_EQ(d.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(d->device, c.device);
        EXPECT_EQ(d->line.baud, c.baud);
        EXPECT_EQ(d->line.parity, c.parity);
        EXPECT_EQ(d->line.dataBits, c.data);
        EXPECT_EQ(d->line.stopBits, c.stop);
    }
}

std::string TestResolver(const std::string& device) { return device == "COM7" ? "/dev/pts/x" : ""; }

TEST(PortDefinition, DeviceNames) {
    EXPECT_EQ(ResolveSerialDevice("COM1"), "/dev/ttyS0");
    EXPECT_EQ(ResolveSerialDevice("com4"), "/dev/ttyS3");
    EXPECT_EQ(ResolveSerialDevice("COM0"), "");
    EXPECT_EQ(ResolveSerialDevice("LPT1"), "");
    SetSerialDeviceResolver(TestResolver);
    EXPECT_EQ(ResolveSerialDevice("COM7"), "/dev/pts/x");
    EXPECT_EQ(ResolveSerialDevice("COM1"), "");
    SetSerialDeviceResolver(nullptr);
    EXPECT_EQ(ResolveSerialDevice("COM1"), "/dev/ttyS0");
}

TEST(BreakDecoder, MarksAreRemovedAcrossReads) {
    struct Case {
        const char* what;
        std::vector<std::string> chunks;
        std::string data;
        bool breakSeen;
    };
    const std::string ff("\xff", 1), nul("\0", 1);
    const Case cases[] = {
        {"plain text", {"$GP"}, "$GP", false},
        {"data FF doubled", {"a" + ff + ff + "b"}, "a" + ff + "b", false},
        {"break alone", {ff + nul + nul}, "", true},
        {"break amid data", {"ab" + ff + nul + nul + "cd"}, "abcd", true},
        {"break split over three reads", {"a" + ff, nul, nul + "b"}, "ab", true},
        {"parity error byte dropped", {"a" + ff + nul + "x" + "b"}, "ab", false},
        {"doubled FF split", {ff, ff + "z"}, ff + "z", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BreakDecoder d;
        std::string out;
        bool seen = false;
        for (auto chunk : c.chunks) {
            const size_t n = d.Decode(chunk.data(), chunk.size(), seen);
            out.append(chunk.data(), n);
        }
        EXPECT_EQ(out, c.data);
        EXPECT_EQ(seen, c.breakSeen);
    }
}

class TermiosPortTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(pty.Ok());
        ASSERT_TRUE(stop.Create());
        int err = 0;
        port = OpenTermiosPort(pty.path, LineSettings{4800, 'N', 8, 1}, &err);
        ASSERT_NE(port, nullptr) << err;
    }
    PtyPair pty;
    Event stop;
    std::unique_ptr<SerialPort> port;
};

TEST_F(TermiosPortTest, SecondOpenerIsRefused) {
    int err = 0;
    EXPECT_EQ(OpenTermiosPort(pty.path, LineSettings{}, &err), nullptr);
    EXPECT_EQ(err, EWOULDBLOCK);
    port.reset();
    auto again = OpenTermiosPort(pty.path, LineSettings{}, &err);
    EXPECT_NE(again, nullptr);
}

TEST_F(TermiosPortTest, MissingDeviceAndNonTerminalFail) {
    int err = 0;
    EXPECT_EQ(OpenTermiosPort("/nonexistent/ttyQ9", LineSettings{}, &err), nullptr);
    EXPECT_EQ(err, ENOENT);
    EXPECT_EQ(OpenTermiosPort("/dev/null", LineSettings{}, &err), nullptr);
    EXPECT_EQ(err, ENOTTY);
}

TEST_F(TermiosPortTest, ReadIsRawAndBoundedToTheAskedSize) {
    // Carriage returns, line feeds and control bytes pass untouched.
    const std::string text = "$GPRMC,1\r\n\x03\x1a" + std::string(200, 'x');
    ASSERT_TRUE(pty.Send(text));
    std::string got;
    char buf[121];
    while (got.size() < text.size()) {
        const ReadResult r = port->Read(buf, 120, stop, 500);
        ASSERT_EQ(r.status, ReadResult::kData);
        ASSERT_LE(r.count, 120u);
        got.append(buf, r.count);
    }
    EXPECT_EQ(got, text);
}

TEST_F(TermiosPortTest, ReadEndsAfterSilenceNotAtTheTimeout) {
    ASSERT_TRUE(pty.Send("$HEHDT,1.0,T*00\r\n"));
    char buf[121];
    const auto t0 = std::chrono::steady_clock::now();
    const ReadResult r = port->Read(buf, 120, stop, 5000);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(r.status, ReadResult::kData);
    EXPECT_EQ(std::string(buf, r.count), "$HEHDT,1.0,T*00\r\n");
    EXPECT_LT(ms.count(), 1000);
}

TEST_F(TermiosPortTest, WaitEndsOnTimeoutAndOnStop) {
    char buf[121];
    EXPECT_EQ(port->Read(buf, 120, stop, 20).status, ReadResult::kTimeout);
    std::thread setter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        stop.Set();
    });
    EXPECT_EQ(port->Read(buf, 120, stop, 10000).status, ReadResult::kStopped);
    setter.join();
    stop.Reset();
    EXPECT_FALSE(stop.IsSet());
}

TEST_F(TermiosPortTest, WriteReachesThePeerAndABlockedWriteEndsOnStop) {
    ASSERT_TRUE(port->Write("$GPRMC*00\r\n", 11, stop));
    EXPECT_EQ(pty.Receive(11, 1000), "$GPRMC*00\r\n");
    // The peer never reads: the write blocks once the queue is full.
    std::thread setter([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.Set();
    });
    const std::string big(1 << 20, 'y');
    EXPECT_FALSE(port->Write(big.data(), big.size(), stop));
    setter.join();
}

TEST_F(TermiosPortTest, PeerGoneFailsTheReadAndReopenFailsWhileItIsGone) {
    pty.CloseMaster();
    char buf[121];
    const ReadResult r = port->Read(buf, 120, stop, 500);
    EXPECT_EQ(r.status, ReadResult::kFailed);
    EXPECT_NE(r.error, 0);
    // Breaks and modem lines do not exist on a pseudo-terminal; the calls
    // must fail quietly.
    port->SetDtr(true);
    port->SetBreak(false);
    int err = 0;
    EXPECT_FALSE(port->Reopen(&err));
}

TEST_F(TermiosPortTest, BreakDetectionKeepsDataFf) {
    ASSERT_TRUE(port->EnableBreakDetection());
    // The line discipline doubles a received FF; the decoder undoes it.
    ASSERT_TRUE(pty.Send(std::string("a\xff" "b", 3)));
    char buf[121];
    const ReadResult r = port->Read(buf, 120, stop, 500);
    ASSERT_EQ(r.status, ReadResult::kData);
    EXPECT_EQ(std::string(buf, r.count), std::string("a\xff" "b", 3));
    EXPECT_FALSE(r.breakSeen);
}

}  // namespace
