/*
 * Sets the globals of the serial code to a known state before each test and closes the ports after
 * it. A test either calls UseFakes, which makes each open build a FakePort, or fills PtyPaths so
 * that names resolve to real device paths.
 */
#pragma once
// A clean serial and parser state per test, fake ports behind "COM1".."COM6"
// and pseudo-terminals by path.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "../nmea/NmeaTestUtil.h"
#include "FakePort.h"
#include "nav/SerialPorts.h"
#include "shared/NavLock.h"

// The condition is tested before the deadline, so one that already holds succeeds even with ms at
// 0.
inline bool WaitFor(const std::function<bool()>& done, int ms = 3000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Device paths behind COM names for tests with real pseudo-terminals.
inline std::map<std::string, std::string>& PtyPaths() {
    static std::map<std::string, std::string> paths;
    return paths;
}
inline std::string PtyResolver(const std::string& device) {
    auto it = PtyPaths().find(device);
    return it == PtyPaths().end() ? std::string() : it->second;
}

class SerialFixture : public ::testing::Test {
protected:
    void SetUp() override {
        nmeatest::ResetAll();
        gStartWriter = StartWriterThread;
        gAlarmPort = -1;
        gMobCountdown = 0;
        gNewFixFlag = gTargetUpdatedFlag = gTargetLostFlag = gSeabedSaveRequest = gGpsPresent = 0;
        gInstanceLinkOn = false;
        gOtherEditionRunning = false;
        gNavLinkPublish = nullptr;
        gNavLinkCounter = 0;
        ASSERT_TRUE(CreateCommStopEvent());
        PtyPaths().clear();
        SetSerialDeviceResolver(PtyResolver);
    }
    void TearDown() override {
        // Ports close while the hook and resolver are still in place; the hook holds this
        // fixture's address and must not outlive it.
        CloseCommPorts();
        SetSerialOpenHook({});
        SetSerialDeviceResolver(nullptr);
    }

    // Puts fake ports behind the COM names; `missing` names open as absent.
    void UseFakes(std::vector<std::string> missing = {}) {
        SetSerialOpenHook([this, missing](const std::string& device, const LineSettings&, int* error)
                              -> std::unique_ptr<SerialPort> {
            for (const auto& m : missing)
                if (m == device) {
                    *error = ENOENT;
                    return nullptr;
                }
            auto port = std::make_unique<FakePort>();
            // The caller owns the port; this bare pointer is good only while it stays open, and
            // opening the same name again replaces it.
            fakes[device] = port.get();
            // Runs before the port is handed over, so switches such as failReads already hold at
            // the first read.
            if (prepare) prepare(*port);
            return port;
        });
    }

    // Returns once the reader has come back for more, so the effects of the text can be checked
    // straight away.
    void Feed(FakePort& port, const std::string& text, bool breakSeen = false) {
        port.Push(text, breakSeen);
        ASSERT_TRUE(WaitFor([&] { return port.Drained(); }));
    }

    std::map<std::string, FakePort*> fakes;
    std::function<void(FakePort&)> prepare;
};
