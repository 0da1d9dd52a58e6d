#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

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

void BM_LoadFreeFile(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(TD_LoadDataFiles("/usr/share/xtide"));
  TD_LoadDataFiles("/usr/share/xtide");
}
BENCHMARK(BM_LoadFreeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
