#include <benchmark/benchmark.h>

#include <tcd.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "platform/tide/TcdReader.h"
#include "platform/tide/TideData.h"
#include "platform/tide/TideLib.h"

namespace {

bool LoadFree() {
  static const bool loaded = TD_LoadDataFiles("/usr/share/xtide") == 0;
  return loaded;
}

int Battery() {
  const auto& st = qm::tide::Stations();
  for (std::size_t i = 0; i < st.size(); ++i)
    if (st[i].name.rfind("The Battery, New York Harbor", 0) == 0) return static_cast<int>(i);
  return -1;
}

// The tide dialog's curve: one day at 0.06 h for one station.
void BM_DayCurve(benchmark::State& state) {
  if (!LoadFree() || Battery() < 0) {
    state.SkipWithError("no harmonics file");
    return;
  }
  const auto& s = qm::tide::Stations()[std::size_t(Battery())];
  TideWave w(s.latMinutes, s.lonMinutes, "/usr/share/xtide", nullptr);
  for (auto _ : state) {
    w.Calculate(0.06, 17, 8, 2026);
    benchmark::DoNotOptimize(w.GetPoint(200));
  }
}
BENCHMARK(BM_DayCurve)->Unit(benchmark::kMicrosecond);

// A subordinate station's day, found from its reference's turning points.
void BM_DayCurveSubordinate(benchmark::State& state) {
  if (!LoadFree()) {
    state.SkipWithError("no harmonics file");
    return;
  }
  const auto& st = qm::tide::Stations();
  std::size_t i = 0;
  while (i < st.size() && !(st[i].subordinate && !st[i].simple)) ++i;
  if (i == st.size()) {
    state.SkipWithError("no subordinate station");
    return;
  }
  TideWave w(st[i].latMinutes, st[i].lonMinutes, "/usr/share/xtide", nullptr);
  for (auto _ : state) {
    w.Calculate(0.06, 17, 8, 2026);
    benchmark::DoNotOptimize(w.GetPoint(200));
  }
}
BENCHMARK(BM_DayCurveSubordinate)->Unit(benchmark::kMicrosecond);

// The height now at every station of the free file.
void BM_HeightNowEveryStation(benchmark::State& state) {
  if (!LoadFree()) {
    state.SkipWithError("no harmonics file");
    return;
  }
  std::vector<double> heights;
  double t = double(qm::tide::DaysFromCivil(2026, 8, 17)) * 24.0;
  for (auto _ : state) {
    qm::tide::HeightsAt(t, heights);
    benchmark::DoNotOptimize(heights.data());
    t += 0.1;
  }
  state.counters["stations"] = double(heights.size());
}
BENCHMARK(BM_HeightNowEveryStation)->Unit(benchmark::kMillisecond);

// The free world file read by libtcd, as the program read it before: the
// header's tables and every record.
void BM_LibtcdReadFreeFile(benchmark::State& state) {
  std::string name = "/usr/share/xtide/harmonics-dwf-20191229-free.tcd";
  auto rec = std::make_unique<TIDE_RECORD>();
  for (auto _ : state) {
    if (!open_tide_db(name.data())) {
      state.SkipWithError("no harmonics file");
      return;
    }
    const DB_HEADER_PUBLIC h = get_tide_db_header();
    double sum = 0;
    for (uint32_t c = 0; c < h.constituents; ++c) {
      sum += get_speed(static_cast<int>(c)) + get_equilibriums(static_cast<int>(c))[0] +
             get_node_factors(static_cast<int>(c))[0];
    }
    for (uint32_t r = 0; r < h.number_of_records; ++r) {
      read_tide_record(static_cast<int32_t>(r), rec.get());
      sum += rec->header.latitude;
    }
    close_tide_db();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_LibtcdReadFreeFile)->Unit(benchmark::kMillisecond);

// The same file through the checked reader.
void BM_CheckedReadFreeFile(benchmark::State& state) {
  for (auto _ : state) {
    qm::tide::TcdData data;
    std::string why;
    if (!qm::tide::ReadTcdFile("/usr/share/xtide/harmonics-dwf-20191229-free.tcd", data, &why)) {
      state.SkipWithError("no harmonics file");
      return;
    }
    benchmark::DoNotOptimize(data.stations.size());
  }
}
BENCHMARK(BM_CheckedReadFreeFile)->Unit(benchmark::kMillisecond);

// The whole load as the program does it: read, stations and zones.
void BM_LoadFreeFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TD_LoadDataFiles("/usr/share/xtide"));
  TD_LoadDataFiles("/usr/share/xtide");
}
BENCHMARK(BM_LoadFreeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
