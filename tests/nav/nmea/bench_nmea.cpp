// Parser throughput: the recorded voyage and an AIS channel of 100,000 VDM
// sentences, beside gpsdecode on the same AIS log.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "AisTestUtil.h"
#include "NmeaTestUtil.h"

using namespace nmeatest;
using namespace aistest;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

int64_t CountSentences(const std::string& text) {
    int64_t n = 0;
    for (char c : text) n += (c == '$' || c == '!');
    return n;
}

// 100,000 VDM sentences: position reports of 400 vessels around own ship,
// with a two-fragment static report now and then.
const std::string& AisLog() {
    static const std::string log = [] {
        std::string out;
        int count = 0;
        for (int k = 0; count < 100000; ++k) {
            const int vessel = k % 400;
            if (k % 50 == 49) {
                Static s;
                s.mmsi = 257000000 + vessel;
                s.name = "VESSEL " + std::to_string(vessel);
                for (const auto& v : Vdm(Encode(s), 'B', 60, static_cast<char>('0' + k % 10))) {
                    out += v;
                    ++count;
                }
                continue;
            }
            Position p;
            p.mmsi = 257000000 + vessel;
            p.lonRaw = 6300000 + (vessel % 20) * 3000 + k % 97;
            p.latRaw = 35400000 + (vessel / 20) * 3000 + k % 89;
            p.sog = 50 + vessel % 100;
            p.cog = (vessel * 37) % 3600;
            for (const auto& v : Vdm(Encode(p), k % 2 ? 'A' : 'B')) {
                out += v;
                ++count;
            }
        }
        return out;
    }();
    return log;
}

void Parse(const std::string& log, benchmark::State& state) {
    const int64_t sentences = CountSentences(log);
    for (auto _ : state) {
        state.PauseTiming();
        ResetAll();
        SetOwnShip(10.5, 59.0);
        state.ResumeTiming();
        for (size_t i = 0; i < log.size(); i += kCommReadSize) {
            const size_t n = std::min(static_cast<size_t>(kCommReadSize), log.size() - i);
            std::memcpy(gCommReadBuffer[1], log.data() + i, n);
            gCommBytesRead[1] = static_cast<uint32_t>(n);
            benchmark::DoNotOptimize(ParseNmeaInput(1));
        }
    }
    state.SetItemsProcessed(state.iterations() * sentences);
    state.counters["sentences"] = static_cast<double>(sentences);
}

void BM_ParseVoyage(benchmark::State& state) {
    static const std::string log = ReadFile(fs::path(QM_SOURCE_DIR) / "tests/data/nmea/voyage.nmea");
    Parse(log, state);
}
BENCHMARK(BM_ParseVoyage)->Unit(benchmark::kMillisecond);

void BM_ParseAisLog(benchmark::State& state) { Parse(AisLog(), state); }
BENCHMARK(BM_ParseAisLog)->Unit(benchmark::kMillisecond);

// gpsdecode on the same AIS log, as a separate process (its start-up is
// part of the figure, which is small against 100,000 sentences).
void BM_GpsdecodeAisLog(benchmark::State& state) {
    if (!GpsdecodeAvailable()) {
        state.SkipWithError("gpsdecode is not installed");
        return;
    }
    const fs::path file = fs::path(QM_BINARY_DIR) / "bench_ais_log.nmea";
    {
        std::ofstream out(file, std::ios::binary);
        out << AisLog();
    }
    const std::string cmd = "gpsdecode -j < '" + file.string() + "' > /dev/null 2>&1";
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (std::system(cmd.c_str()) != 0) {
            state.SkipWithError("gpsdecode failed");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.SetItemsProcessed(state.iterations() * CountSentences(AisLog()));
}
BENCHMARK(BM_GpsdecodeAisLog)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
