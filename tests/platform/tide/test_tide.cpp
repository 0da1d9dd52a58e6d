#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/tide/TideData.h"
#include "platform/tide/TideLib.h"

namespace fs = std::filesystem;

namespace {

const std::string kFixtureDir = std::string(QM_SOURCE_DIR) + "/data/tide";

// Minutes of the fixture stations.
struct Minutes {
  int16_t lat, lon;
};
constexpr Minutes kNess{3543, 615};           // reference, metres
constexpr Minutes kInnerHarbour{3546, 618};   // subordinate of Ness
constexpr Minutes kEastBuoy{3552, 624};       // Ness's tide on the +01:00 meridian
constexpr Minutes kNessFeet{3542, 614};       // Ness's tide written in feet
constexpr Minutes kPierFeet{3541, 613};       // +30 min, +0.5 ft of the feet station
constexpr Minutes kNordre{3750, 330};         // 62.5 N
constexpr Minutes kBank{4230, 1200};          // 70.5 N
constexpr Minutes kPolar{4830, 900};          // 80.5 N

std::string FreeHarmonicsDir() {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator("/usr/share/xtide", ec))
    if (e.path().extension() == ".tcd") return "/usr/share/xtide";
  return {};
}

struct Found {
  double hour;
  double height;
  bool high;
};

// Turning points of the computed curve, refined by a parabola through the
// three points around each.
std::vector<Found> CurveExtremes(const TideWave& w) {
  std::vector<Found> out;
  const int n = w.GetNumPoints();
  for (int i = 1; i + 1 < n; ++i) {
    const double a = w.GetPoint(i - 1), b = w.GetPoint(i), c = w.GetPoint(i + 1);
    const bool high = b > a && b >= c;
    const bool low = b < a && b <= c;
    if (!high && !low) continue;
    const double den = a - 2 * b + c;
    const double d = den != 0 ? 0.5 * (a - c) / den : 0.0;
    out.push_back({(i + d) * w.GetStep(), b - 0.25 * (a - c) * d, high});
  }
  return out;
}

class TideFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(TD_LoadDataFiles(kFixtureDir.c_str()), 0); }
  void TearDown() override { TD_DoneTides(); }
};

TEST_F(TideFixture, StationRecordsCarryWholeMinutesAtTheirOffsets) {
  ASSERT_EQ(TD_GetNumPorts(), 8);
  bool sawNess = false, sawSub = false;
  for (int i = 0; i < TD_GetNumPorts(); ++i) {
    IndexFileStruct rec;
    ASSERT_EQ(TD_GetTidePoint(i, &rec), 0);
    const auto* bytes = reinterpret_cast<const unsigned char*>(&rec);
    int16_t lat, lon;
    std::memcpy(&lat, bytes + 2, 2);
    std::memcpy(&lon, bytes + 4, 2);
    EXPECT_EQ(lat, rec.lat);
    EXPECT_EQ(lon, rec.lon);
    EXPECT_EQ(rec.timeZone, -1) << rec.name;  // Europe/Oslo: CET = UTC + 1
    if (std::string(rec.name) == "Kvitskjaer Ness") {
      sawNess = true;
      EXPECT_EQ(lat, kNess.lat);
      EXPECT_EQ(lon, kNess.lon);
      EXPECT_EQ(rec.type, 1);
    }
    if (std::string(rec.name) == "Kvitskjaer Inner Harbour") {
      sawSub = true;
      EXPECT_EQ(rec.type, 2);
    }
  }
  EXPECT_TRUE(sawNess);
  EXPECT_TRUE(sawSub);
  IndexFileStruct rec;
  EXPECT_EQ(TD_GetTidePoint(TD_GetNumPorts(), &rec), -1);
  EXPECT_EQ(TD_GetTidePoint(-1, &rec), -1);
  EXPECT_EQ(rec.lat, 0);
}

TEST_F(TideFixture, DayCurveOnTheStationsStandardTime) {
  TideWave w(kNess.lat, kNess.lon, kFixtureDir.c_str(), nullptr);
  EXPECT_STREQ(w.GetPortName(), "Kvitskjaer Ness");
  EXPECT_EQ(w.GetTimeZone(), -1);
  EXPECT_EQ(w.GetPortLat(), kNess.lat);
  EXPECT_EQ(w.GetPortLon(), kNess.lon);
  ASSERT_TRUE(w.Calculate(0.06, 15, 6, 2024));
  EXPECT_EQ(w.GetNumPoints(), 401);
  EXPECT_DOUBLE_EQ(w.GetStep(), 0.06);
  EXPECT_EQ(w.Month, 6);
  EXPECT_EQ(w.PortLat, kNess.lat);
  int hi = -1, lo = -1;
  const double top = w.GetMaxValue(&hi), bottom = w.GetMinValue(&lo);
  EXPECT_DOUBLE_EQ(top, w.GetPoint(hi));
  EXPECT_DOUBLE_EQ(bottom, w.GetPoint(lo));
  // Datum 45 cm with some 60 cm of range either side at most.
  EXPECT_GT(top, 45.0);
  EXPECT_LT(top, 45.0 + 62.0);
  EXPECT_LT(bottom, 45.0);
  EXPECT_GT(bottom, 45.0 - 62.0);
  // Point 0 is local midnight, 23:00 UTC the day before; the reference is
  // the height at the same instant.
  const double utc = double(qm::tide::DaysFromCivil(2024, 6, 15)) * 24.0 - 1.0;
  const auto& st = qm::tide::Stations();
  const auto ness = std::find_if(st.begin(), st.end(),
                                 [](const auto& s) { return s.name == "Kvitskjaer Ness"; });
  ASSERT_NE(ness, st.end());
  EXPECT_NEAR(w.GetPoint(0), qm::tide::HeightAt(std::size_t(ness - st.begin()), utc), 1e-9);
  // Two tides a day: four turning points, 12 h 25 min apart for like ones.
  const auto ex = CurveExtremes(w);
  ASSERT_GE(ex.size(), 3u);
  EXPECT_NEAR(ex[2].hour - ex[0].hour, 12.42, 0.5);
}

TEST_F(TideFixture, SubordinateHighAndLowWaterShiftedByItsOffsets) {
  TideWave ref(kNess.lat, kNess.lon, kFixtureDir.c_str(), nullptr);
  TideWave sub(kInnerHarbour.lat, kInnerHarbour.lon, kFixtureDir.c_str(), nullptr);
  int checkedHigh = 0, checkedLow = 0;
  for (int day = 1; day <= 6; ++day) {
    ASSERT_TRUE(ref.Calculate(0.06, day, 5, 2024));
    ASSERT_TRUE(sub.Calculate(0.06, day, 5, 2024));
    const auto refEx = CurveExtremes(ref);
    const auto subEx = CurveExtremes(sub);
    for (const Found& r : refEx) {
      const double shift = r.high ? 0.75 : 70.0 / 60.0;
      const double scale = r.high ? 1.2 : 0.9;
      if (r.hour + shift > 23.5) continue;
      const auto m = std::find_if(subEx.begin(), subEx.end(), [&](const Found& s) {
        return s.high == r.high && std::fabs(s.hour - (r.hour + shift)) < 0.5;
      });
      ASSERT_NE(m, subEx.end()) << "day " << day << " at " << r.hour;
      EXPECT_NEAR(m->hour, r.hour + shift, 2.0 / 60) << "day " << day;
      EXPECT_NEAR(m->height, r.height * scale, 1.0) << "day " << day;
      ++(r.high ? checkedHigh : checkedLow);
    }
  }
  EXPECT_GT(checkedHigh, 0);
  EXPECT_GT(checkedLow, 0);
}

TEST_F(TideFixture, FeetMeridianAndUniformOffsetsAgreeWithTheMetreStation) {
  const double step = 0.05;  // half an hour is ten steps
  TideWave ness(kNess.lat, kNess.lon, kFixtureDir.c_str(), nullptr);
  TideWave feet(kNessFeet.lat, kNessFeet.lon, kFixtureDir.c_str(), nullptr);
  TideWave buoy(kEastBuoy.lat, kEastBuoy.lon, kFixtureDir.c_str(), nullptr);
  TideWave pier(kPierFeet.lat, kPierFeet.lon, kFixtureDir.c_str(), nullptr);
  ASSERT_TRUE(ness.Calculate(step, 3, 9, 2031));
  ASSERT_TRUE(feet.Calculate(step, 3, 9, 2031));
  ASSERT_TRUE(buoy.Calculate(step, 3, 9, 2031));
  ASSERT_TRUE(pier.Calculate(step, 3, 9, 2031));
  ASSERT_EQ(feet.GetNumPoints(), ness.GetNumPoints());
  for (int i = 0; i < ness.GetNumPoints(); ++i) {
    EXPECT_NEAR(feet.GetPoint(i), ness.GetPoint(i), 0.05) << i;
    EXPECT_NEAR(buoy.GetPoint(i), ness.GetPoint(i), 0.05) << i;
    if (i >= 10) {
      EXPECT_NEAR(pier.GetPoint(i), feet.GetPoint(i - 10) + 15.24, 0.05) << i;
    }
  }
}

TEST_F(TideFixture, YearSwitchesAtMidnightOnNewYearsEve) {
  // Local midnight of 1 January is 23:00 UTC on 31 December: the switch to
  // the new year's tables falls an hour into the curve.
  const double step = 0.05;
  TideWave w(kNess.lat, kNess.lon, kFixtureDir.c_str(), nullptr);
  TideWave before(kNess.lat, kNess.lon, kFixtureDir.c_str(), nullptr);
  for (int year : {2025, 2040, 2059}) {
    ASSERT_TRUE(w.Calculate(step, 1, 1, year + 1)) << year;
    ASSERT_TRUE(before.Calculate(step, 31, 12, year)) << year;
    EXPECT_NEAR(before.GetPoint(before.GetNumPoints() - 1), w.GetPoint(0), 1e-9);
    // A wrong year or epoch shows as a step in the curve: the point after
    // midnight UTC must follow from the two before it.
    const int k = 20;
    const double extrapolated = 2 * w.GetPoint(k - 1) - w.GetPoint(k - 2);
    EXPECT_NEAR(w.GetPoint(k), extrapolated, 0.5) << year;
    // ... while the tide itself moves a good deal more over the day.
    EXPECT_GT(w.GetMaxValue(nullptr) - w.GetMinValue(nullptr), 20.0);
  }
  // The data ends with 2060: a local day reaching into 2061 has no curve.
  EXPECT_TRUE(w.Calculate(step, 31, 12, 2060));
  EXPECT_FALSE(w.Calculate(step, 1, 1, 2061));
  EXPECT_EQ(w.GetNumPoints(), 0);
}

TEST_F(TideFixture, BadDatesAndStepsGiveAnEmptyCurve) {
  struct Case {
    double step;
    int day, month, year;
  };
  const Case bad[] = {
      {0.06, 0, 6, 2024},  {0.06, 99, 6, 2024}, {0.06, 1, 0, 2024},   {0.06, 1, 13, 2024},
      {0.06, 29, 2, 2023}, {0.06, 31, 4, 2024}, {0.06, 1, 1, 0},      {0.06, 1, 1, 9999},
      {0.06, 1, 1, 1900},  {0.06, -1, -1, -1},  {0.0, 1, 6, 2024},    {-0.06, 1, 6, 2024},
      {NAN, 1, 6, 2024},   {INFINITY, 1, 6, 2024},
  };
  TideWave w(kNess.lat, kNess.lon, kFixtureDir.c_str(), nullptr);
  for (const Case& c : bad) {
    ASSERT_TRUE(w.Calculate(0.06, 1, 6, 2024));  // a curve from before must go
    EXPECT_FALSE(w.Calculate(c.step, c.day, c.month, c.year))
        << c.day << "." << c.month << "." << c.year << " step " << c.step;
    EXPECT_EQ(w.GetNumPoints(), 0);
    int index = 7, hour = 0;
    EXPECT_EQ(w.GetMaxValue(&index), 0.0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(w.GetMinValue(&index), 0.0);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(w.GetPoint(0), 0.0);
    w.GetSunRize(&hour, nullptr);
    EXPECT_EQ(hour, -1);
  }
  // A leap day is a day.
  EXPECT_TRUE(w.Calculate(0.06, 29, 2, 2024));
  // Out-of-range indices read as nothing.
  EXPECT_EQ(w.GetPoint(-1), 0.0);
  EXPECT_EQ(w.GetPoint(w.GetNumPoints()), 0.0);
  EXPECT_EQ(w.GetPoint(1 << 30), 0.0);
}

struct SunCase {
  const char* what;
  Minutes at;
  int day, month, year;
  bool rise, twilight;
};

TEST_F(TideFixture, SunAndCivilTwilightCases) {
  const SunCase cases[] = {
      {"all four", kNess, 20, 3, 2024, true, true},
      {"twilight all night", kNordre, 21, 6, 2024, true, false},
      {"polar twilight", kBank, 21, 12, 2024, false, true},
      {"polar day", kPolar, 21, 6, 2024, false, false},
      {"polar night", kPolar, 21, 12, 2024, false, false},
  };
  for (const SunCase& c : cases) {
    SCOPED_TRACE(c.what);
    TideWave w(c.at.lat, c.at.lon, kFixtureDir.c_str(), nullptr);
    ASSERT_TRUE(w.Calculate(0.06, c.day, c.month, c.year));
    int rh, rm, sh, sm, bh, bm, eh, em;
    w.GetSunRize(&rh, &rm);
    w.GetSunSet(&sh, &sm);
    w.GetBeginTwilight(&bh, &bm);
    w.GetEndTwilight(&eh, &em);
    EXPECT_EQ(rh >= 0, c.rise);
    EXPECT_EQ(sh >= 0, c.rise);
    EXPECT_EQ(bh >= 0, c.twilight);
    EXPECT_EQ(eh >= 0, c.twilight);
    for (int m : {rm, sm, bm, em}) EXPECT_TRUE(m >= 0 && m < 60);
    const int rise = rh * 60 + rm, set = sh * 60 + sm;
    const int begin = bh * 60 + bm, end = eh * 60 + em;
    if (c.rise) {
      EXPECT_LT(rise, set);
    }
    if (c.twilight) {
      EXPECT_LT(begin, end);
    }
    if (c.rise && c.twilight) {
      EXPECT_LT(begin, rise);
      EXPECT_GT(end, set);
    }
    if (c.rise && c.twilight) {
      // 59 N 10.25 E at the equinox, CET: about 06:15 and 18:30.
      EXPECT_NEAR(rise, 6 * 60 + 15, 15);
      EXPECT_NEAR(set, 18 * 60 + 30, 15);
      EXPECT_NEAR(rise - begin, 37, 10);
    }
    if (!c.rise && c.twilight) {
      // Civil twilight around noon, local solar noon near 11:40 CET at 20 E.
      EXPECT_NEAR((begin + end) / 2, 11 * 60 + 40, 15);
    }
  }
}

TEST(TideLibrary, NothingLoaded) {
  TD_DoneTides();
  EXPECT_EQ(TD_GetNumPorts(), 0);
  IndexFileStruct rec;
  EXPECT_EQ(TD_GetTidePoint(0, &rec), -1);
  TideWave w(kNess.lat, kNess.lon, "", nullptr);
  EXPECT_STREQ(w.GetPortName(), "");
  EXPECT_FALSE(w.Calculate(0.06, 1, 6, 2024));
  EXPECT_EQ(w.GetNumPoints(), 0);
  EXPECT_EQ(w.GetPoint(0), 0.0);
  int h = 0;
  w.GetEndTwilight(&h, nullptr);
  EXPECT_EQ(h, -1);
  std::vector<double> heights;
  qm::tide::HeightsAt(0.0, heights);
  EXPECT_TRUE(heights.empty());
}

TEST(TideLibrary, LoadingFolders) {
  const fs::path empty = fs::temp_directory_path() / ("qm_tide_empty_" + std::to_string(::getpid()));
  fs::create_directories(empty);
  // A file that only looks like harmonics is passed over.
  std::ofstream(empty / "junk.tcd") << "not a tide database\n";
  EXPECT_NE(TD_LoadDataFiles(empty.string().c_str()), 0);
  EXPECT_EQ(TD_GetNumPorts(), 0);
  EXPECT_NE(TD_LoadDataFiles((empty / "missing").string().c_str()), 0);
  EXPECT_NE(TD_LoadDataFiles(""), 0);
  EXPECT_NE(TD_LoadDataFiles(nullptr), 0);
  fs::remove_all(empty);

  // A configured folder may be written with backslashes.
  std::string back = kFixtureDir;
  std::replace(back.begin(), back.end(), '/', '\\');
  ASSERT_EQ(TD_LoadDataFiles(back.c_str()), 0);
  EXPECT_EQ(TD_GetNumPorts(), 8);
  // A prediction made before the data went away computes nothing.
  TideWave w(kNess.lat, kNess.lon, kFixtureDir.c_str(), nullptr);
  ASSERT_TRUE(w.Calculate(0.06, 1, 6, 2024));
  TD_DoneTides();
  EXPECT_FALSE(w.Calculate(0.06, 1, 6, 2024));
  EXPECT_EQ(w.GetNumPoints(), 0);
  EXPECT_STREQ(w.GetPortName(), "");
}

// The committed fixture is what the committed writer makes of the free file.
TEST(TideLibrary, FixtureWriterReproducesTheCommittedFixture) {
  const std::string free = FreeHarmonicsDir();
  if (free.empty()) GTEST_SKIP() << "no harmonics file in /usr/share/xtide";
  std::string source;
  for (const auto& e : fs::directory_iterator(free))
    if (e.path().extension() == ".tcd") source = e.path().string();
  const fs::path out = fs::temp_directory_path() / ("qm_tide_fixture_" + std::to_string(::getpid()));
  fs::create_directories(out);
  const std::string tool = std::string(QM_BINARY_DIR) + "/tools/tide/qm_tide_fixture";
  ASSERT_EQ(std::system(("'" + tool + "' '" + source + "' '" + out.string() + "'").c_str()), 0);

  std::vector<double> fresh, committed;
  for (auto* curve : {&fresh, &committed}) {
    ASSERT_EQ(TD_LoadDataFiles(curve == &fresh ? out.string().c_str() : kFixtureDir.c_str()), 0);
    EXPECT_EQ(TD_GetNumPorts(), 8);
    for (const Minutes m : {kNess, kInnerHarbour, kNessFeet, kPierFeet}) {
      TideWave w(m.lat, m.lon, "", nullptr);
      ASSERT_TRUE(w.Calculate(0.3, 12, 7, 2027));
      for (int i = 0; i < w.GetNumPoints(); ++i) curve->push_back(w.GetPoint(i));
    }
  }
  TD_DoneTides();
  fs::remove_all(out);
  ASSERT_EQ(fresh.size(), committed.size());
  for (std::size_t i = 0; i < fresh.size(); ++i) EXPECT_NEAR(fresh[i], committed[i], 1e-6) << i;
}

class FreeHarmonics : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = FreeHarmonicsDir();
    if (dir_.empty()) GTEST_SKIP() << "no harmonics file in /usr/share/xtide";
    ASSERT_EQ(TD_LoadDataFiles(dir_.c_str()), 0);
  }
  void TearDown() override { TD_DoneTides(); }

  // Index of the first station whose name starts with the text.
  static int Find(const std::string& prefix) {
    const auto& st = qm::tide::Stations();
    for (std::size_t i = 0; i < st.size(); ++i)
      if (st[i].name.rfind(prefix, 0) == 0) return static_cast<int>(i);
    return -1;
  }
  std::string dir_;
};

TEST_F(FreeHarmonics, WaterLevelStationsOnly) {
  const auto& st = qm::tide::Stations();
  EXPECT_GT(st.size(), 3000u);
  std::size_t subs = 0;
  for (const auto& s : st) {
    EXPECT_EQ(s.name.find(" Current"), std::string::npos) << s.name;
    if (s.subordinate) {
      ++subs;
      ASSERT_GE(s.reference, 0);
      EXPECT_FALSE(st[std::size_t(s.reference)].subordinate);
    }
  }
  EXPECT_GT(subs, 1000u);
  const int battery = Find("The Battery, New York Harbor");
  ASSERT_GE(battery, 0);
  EXPECT_EQ(st[std::size_t(battery)].zone, 5);  // EST = UTC - 5
  // Every station has a height at one instant, and the batch agrees with
  // station by station.
  const double utc = double(qm::tide::DaysFromCivil(2024, 6, 1)) * 24.0 + 13.4;
  std::vector<double> all;
  qm::tide::HeightsAt(utc, all);
  ASSERT_EQ(all.size(), st.size());
  for (std::size_t i = 0; i < st.size(); ++i) {
    ASSERT_TRUE(std::isfinite(all[i])) << st[i].name;
    if (i % 97 == 0) {
      EXPECT_NEAR(all[i], qm::tide::HeightAt(i, utc), 1.0) << st[i].name;
    }
  }
}

TEST_F(FreeHarmonics, YearSwitchInsideANewYorkDay) {
  // 31 December EST runs to 05:00 UTC on 1 January: the switch is at 19:00.
  const int battery = Find("The Battery, New York Harbor");
  ASSERT_GE(battery, 0);
  const auto& s = qm::tide::Stations()[std::size_t(battery)];
  TideWave w(s.latMinutes, s.lonMinutes, dir_.c_str(), nullptr);
  ASSERT_STREQ(w.GetPortName(), s.name.c_str());
  ASSERT_TRUE(w.Calculate(0.05, 31, 12, 2024));
  const int k = 19 * 20;
  // The year's node factors move the curve by a centimetre or so; a wrong
  // year or epoch would move it by tens.
  EXPECT_NEAR(w.GetPoint(k), 2 * w.GetPoint(k - 1) - w.GetPoint(k - 2), 3.0);
}

TEST_F(FreeHarmonics, HighAndLowWatersAgreeWithTheIndependentPredictor) {
  const fs::path modules = fs::path(QM_SOURCE_DIR) / "build" / "npm" / "node_modules";
  const fs::path script = fs::path(QM_SOURCE_DIR) / "tests/platform/tide/peer_extremes.mjs";
  if (!fs::exists(modules / "@neaps" / "tide-predictor" / "package.json"))
    GTEST_SKIP() << "peer package not installed (tools/install-deps)";
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no node";

  const int battery = Find("The Battery, New York Harbor");
  ASSERT_GE(battery, 0);
  const auto& s = qm::tide::Stations()[std::size_t(battery)];
  const auto& tab = qm::tide::Table(s.table);

  struct Day {
    int day, month, year;
  };
  for (const Day d : {Day{5, 3, 2024}, Day{17, 8, 2026}, Day{30, 11, 2019}}) {
    SCOPED_TRACE(std::to_string(d.year) + "-" + std::to_string(d.month) + "-" +
                 std::to_string(d.day));
    TideWave w(s.latMinutes, s.lonMinutes, dir_.c_str(), nullptr);
    ASSERT_TRUE(w.Calculate(0.06, d.day, d.month, d.year));
    const double dayStart = double(qm::tide::DaysFromCivil(d.year, d.month, d.day)) * 24.0 +
                            w.GetTimeZone();

    // The same constituents in metres with their Greenwich epochs. The peer
    // writes M3's argument as 3(h - s) + 3t, without the 180 degrees that
    // 3T brings when T = t + 180 as in the published constants; its M3 is
    // turned by half a circle to mean the same wave.
    const fs::path job = fs::temp_directory_path() /
                         ("qm_tide_peer_" + std::to_string(::getpid()) + ".json");
    {
      std::ofstream f(job);
      f.precision(10);
      f << "{\"datum\":" << s.datum / 100 << ",\"start\":" << (dayStart - 2) * 3600000.0
        << ",\"end\":" << (dayStart + 26) * 3600000.0 << ",\"constituents\":[";
      for (std::size_t i = 0; i < s.terms.size(); ++i) {
        const auto& t = s.terms[i];
        f << (i ? "," : "") << "{\"name\":\"" << tab.names[t.constituent]
          << "\",\"amplitude\":" << t.amplitude / 100 << ",\"phase\":"
          << std::fmod(t.phase + (tab.names[t.constituent] == "M3" ? 180.0 : 0.0), 360.0)
          << ",\"speed\":" << tab.speeds[t.constituent] << "}";
      }
      f << "]}";
    }
    const std::string cmd = "node '" + script.string() + "' '" + modules.string() + "' '" +
                            job.string() + "' 2>&1";
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ASSERT_EQ(::pclose(p), 0) << out;
    fs::remove(job);

    std::istringstream lines(out);
    std::string kind;
    double ms, level;
    double unknown = 0;
    std::vector<Found> peer;
    while (lines >> kind) {
      if (kind == "U") {
        std::string name;
        lines >> name >> level;
        unknown += level * 100;
        continue;
      }
      lines >> ms >> level;
      peer.push_back({ms / 3600000.0 - dayStart, level * 100, kind == "H"});
    }
    EXPECT_LT(unknown, 2.0) << out;

    const auto ours = CurveExtremes(w);
    int matched = 0;
    for (const Found& e : peer) {
      if (e.hour < 0.3 || e.hour > 23.7) continue;
      const auto m = std::min_element(ours.begin(), ours.end(), [&](const Found& a, const Found& b) {
        return std::fabs(a.hour - e.hour) + (a.high != e.high) * 100 <
               std::fabs(b.hour - e.hour) + (b.high != e.high) * 100;
      });
      ASSERT_NE(m, ours.end());
      EXPECT_EQ(m->high, e.high);
      EXPECT_NEAR(m->hour * 60, e.hour * 60, 5.0) << "peer at " << e.hour;
      EXPECT_NEAR(m->height, e.height, 2.0) << "peer at " << e.hour;
      ++matched;
    }
    EXPECT_GE(matched, 3) << out;
  }
}

}  // namespace
