// Durable one-at-a-time adds of point records through the record library,
// beside a plain SQLite loop storing the same rows with the same
// durability (rollback journal, synchronous FULL), and batch read-back.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <filesystem>
#include <string>

#include "platform/isam/Isam.h"

namespace {

namespace fs = std::filesystem;

#pragma pack(push, 1)
struct Pt {
    int16_t reserved;
    int32_t owner;
    int16_t number;
    uint8_t rest[30];
};
#pragma pack(pop)
static_assert(sizeof(Pt) == 38);

const IsamSegment kSegs[] = {{2, 4, 8}, {6, 2, 8}};
const IsamKeyDef kKeys[] = {{6, 0, 0, 0, 0, 2, kSegs, "", nullptr, nullptr, nullptr}};

fs::path Dir() {
    fs::path d = fs::temp_directory_path() / ("qm_bench_isam_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d;
}

Pt Point(int64_t i) {
    Pt p{};
    p.owner = static_cast<int32_t>(i / 1000);
    p.number = static_cast<int16_t>(i % 1000);
    std::memset(p.rest, static_cast<int>(i & 0x7F), sizeof p.rest);
    return p;
}

struct Files {
    std::string name;
    IsamFileDef def{};
    explicit Files(const fs::path& dir) : name((dir / "point").string()) {
        fs::remove(name);
        fs::remove(name + ".idx");
        def = {name.c_str(), 4, 38, 4096, 0x42, 1, 4096, 0x42, kKeys, "", "", 0};
        INTISAM(18, 15, 8);
    }
    ~Files() {
        INTISAM(18, 15, 8);
        fs::remove(name);
        fs::remove(name + ".idx");
    }
};

int64_t PointCount() {
    const char* env = std::getenv("QM_BENCH_POINTS");
    return env ? std::atoll(env) : 100000;
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Adds every point one call at a time (each durable when it returns), then
// reads them all back in batches of 500, one object of 1,000 points at a time.
void BM_IsamAddPointsThenBatchRead(benchmark::State& state) {
    const int64_t n = PointCount();
    double addSeconds = 0, readSeconds = 0;
    int64_t read = 0;
    for (auto _ : state) {
        Files f(Dir());
        if (CREIFIL(&f.def)) {
            state.SkipWithError("create failed");
            return;
        }
        auto t0 = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < n; ++i) {
            Pt p = Point(i);
            if (ADDREC(4, &p) != 0) {
                state.SkipWithError("add failed");
                return;
            }
        }
        addSeconds += Seconds(t0);
        std::vector<uint8_t> buf(21000);
        t0 = std::chrono::steady_clock::now();
        for (int32_t owner = 0; owner <= (n - 1) / 1000; ++owner) {
            IsamBatchRequest req{};
            uint8_t key[6] = {};
            std::memcpy(key, &owner, 4);
            TFRMKEY(5, key);
            std::memcpy(req.key, key, 6);
            req.keyLength = 4;
            for (uint16_t mode = kBatchStart; BATSET(5, &req, buf.data(), 21000, mode) == 0; mode = kBatchNext)
                read += req.returned;
            BATSET(5, nullptr, nullptr, 0, kBatchEnd);
        }
        readSeconds += Seconds(t0);
    }
    if (read != n * state.iterations()) state.SkipWithError("batch read lost records");
    state.counters["adds/s"] = static_cast<double>(n * state.iterations()) / addSeconds;
    state.counters["batch reads/s"] = static_cast<double>(read) / readSeconds;
}

void BM_PlainSqliteAddPoints(benchmark::State& state) {
    const int64_t n = PointCount();
    double addSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path path = Dir() / "plain.db";
        fs::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                     "CREATE TABLE points(key BLOB PRIMARY KEY, data BLOB NOT NULL);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* ins = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO points(key, data) VALUES(?1, ?2)", -1, &ins, nullptr);
        state.ResumeTiming();
        auto t0 = std::chrono::steady_clock::now();
        for (int64_t i = 0; i < n; ++i) {
            Pt p = Point(i);
            uint8_t key[6];
            std::memcpy(key, &p.owner, 4);
            std::memcpy(key + 4, &p.number, 2);
            sqlite3_bind_blob(ins, 1, key, 6, SQLITE_TRANSIENT);
            sqlite3_bind_blob(ins, 2, &p, sizeof p, SQLITE_TRANSIENT);
            if (sqlite3_step(ins) != SQLITE_DONE) {
                state.SkipWithError("insert failed");
                break;
            }
            sqlite3_reset(ins);
        }
        addSeconds += Seconds(t0);
        state.PauseTiming();
        sqlite3_finalize(ins);
        sqlite3_close(db);
        fs::remove(path);
        state.ResumeTiming();
    }
    state.counters["adds/s"] = static_cast<double>(n * state.iterations()) / addSeconds;
}

}  // namespace

// QM_BENCH_POINTS sets another number of points (100,000 by default).
BENCHMARK(BM_IsamAddPointsThenBatchRead)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSqliteAddPoints)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
