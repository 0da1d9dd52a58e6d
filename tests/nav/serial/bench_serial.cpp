// From the last byte of a fix written into a pseudo-terminal to the new-fix
// flag raised by the reader thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "../../platform/serial/PtyPair.h"
#include "../nmea/NmeaTestUtil.h"
#include "nav/SerialPorts.h"

namespace {

// The time and the position's last digits follow k, so successive fixes differ: k = 61 gives
// 120101.00, 5930.0061 and 01015.0061.
std::string Fix(int k) {
    char body[128];
    std::snprintf(body, sizeof body, "GPRMC,12%02d%02d.00,A,5930.%04d,N,01015.%04d,E,6.5,88.5,050321,,,A",
                  (k / 60) % 60, k % 60, k % 10000, k % 10000);
    return nmeatest::Nmea(body);
}

std::string gPath;
std::string Resolve(const std::string&) { return gPath; }

void BM_FixToFlag(benchmark::State& state) {
    nmeatest::ResetAll();
    gStartWriter = [](int) {};
    PtyPair pty;
    gPath = pty.path;
    SetSerialDeviceResolver(Resolve);
    CreateCommStopEvent();
    if (!OpenCommPort(0, "COM1:38400,n,8,1")) {
        state.SkipWithError("port");
        return;
    }
    int k = 0;
    pty.Send(Fix(k++));
    for (auto _ : state) {
        // Cleared before sending, or the flag of the previous fix would end the wait at once.
        gNewFixFlag = 0;
        pty.Send(Fix(k++));
        // Spins without sleeping, as a sleep would add its own length to the time measured.
        while (!gNewFixFlag.load()) {
        }
    }
    CloseCommPorts();
    SetSerialDeviceResolver(nullptr);
}
// Real time is used because the parsing happens on the reader thread.
BENCHMARK(BM_FixToFlag)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
