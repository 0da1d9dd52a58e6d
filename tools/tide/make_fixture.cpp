// Writes the small tide fixture: fictional stations in open sea off the
// fixture charts, with the constituent tables copied from a real harmonics
// file for a limited run of years. One file in metres, one in feet.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <tcd.h>

namespace {

constexpr int kFirstYear = 1990;
constexpr int kYears = 71;  // 1990 .. 2060

struct Wave {
  const char* name;
  double amplitude;  // metres
  double phase;      // Greenwich epoch, degrees
};

// A mixed, mainly semidiurnal tide of the size seen in the outer fjords.
const Wave kWaves[] = {
    {"M2", 0.300, 120.0}, {"S2", 0.080, 155.0}, {"N2", 0.060, 100.0},
    {"K2", 0.022, 150.0}, {"K1", 0.060, 200.0}, {"O1", 0.040, 180.0},
    {"P1", 0.020, 195.0}, {"Q1", 0.010, 170.0}, {"M4", 0.012, 40.0},
};
constexpr double kDatum = 0.45;  // metres

struct Tables {
  std::vector<std::string> names;
  std::vector<double> speeds;
  std::vector<std::vector<float>> eq, nf;
};

bool ReadTables(const char* source, Tables& t) {
  if (!open_tide_db(const_cast<char*>(source))) return false;
  const DB_HEADER_PUBLIC h = get_tide_db_header();
  const int from = kFirstYear - h.start_year;
  if (from < 0 || from + kYears > int(h.number_of_years)) {
    close_tide_db();
    return false;
  }
  for (const Wave& w : kWaves) {
    const int c = find_constituent(const_cast<char*>(w.name));
    if (c < 0) {
      close_tide_db();
      return false;
    }
    t.names.push_back(w.name);
    t.speeds.push_back(get_speed(c));
    std::vector<float> eq(kYears), nf(kYears);
    for (int y = 0; y < kYears; ++y) {
      eq[y] = get_equilibrium(c, from + y);
      nf[y] = get_node_factor(c, from + y);
    }
    t.eq.push_back(eq);
    t.nf.push_back(nf);
  }
  close_tide_db();
  return true;
}

std::unique_ptr<TIDE_RECORD> NewRecord(DB_HEADER_PUBLIC& db, const char* name, double lat,
                                       double lon, const char* units) {
  auto r = std::make_unique<TIDE_RECORD>();
  std::memset(r.get(), 0, sizeof(TIDE_RECORD));
  std::snprintf(r->header.name, sizeof r->header.name, "%s", name);
  r->header.latitude = lat;
  r->header.longitude = lon;
  r->header.reference_station = -1;
  r->header.tzfile = static_cast<NV_INT16>(find_or_add_tzfile(const_cast<char*>(":Europe/Oslo"), &db));
  r->country = static_cast<NV_INT16>(find_or_add_country(const_cast<char*>("Norway"), &db));
  std::snprintf(r->source, sizeof r->source, "%s", "test fixture");
  r->restriction = static_cast<NV_U_BYTE>(find_or_add_restriction(const_cast<char*>("Public Domain"), &db));
  r->level_units = static_cast<NV_U_BYTE>(find_level_units(const_cast<char*>(units)));
  r->datum = static_cast<NV_INT16>(find_or_add_datum(const_cast<char*>("Lowest Astronomical Tide"), &db));
  r->min_direction = r->max_direction = 361;
  r->flood_begins = r->ebb_begins = NULLSLACKOFFSET;
  return r;
}

// A reference station; `meridian` in hours east, its epochs on that clock.
bool AddReference(DB_HEADER_PUBLIC& db, const Tables& t, const char* name, double lat,
                  double lon, const char* units, double perMetre, int meridianHhmm) {
  auto r = NewRecord(db, name, lat, lon, units);
  r->header.record_type = REFERENCE_STATION;
  r->datum_offset = static_cast<float>(kDatum * perMetre);
  r->zone_offset = meridianHhmm;
  const double meridian = meridianHhmm / 100 + (meridianHhmm % 100) / 60.0;
  for (std::size_t i = 0; i < t.names.size(); ++i) {
    r->amplitude[i] = static_cast<float>(kWaves[i].amplitude * perMetre);
    r->epoch[i] = static_cast<float>(std::fmod(kWaves[i].phase + t.speeds[i] * meridian + 360.0, 360.0));
  }
  return add_tide_record(r.get(), &db);
}

bool AddSubordinate(DB_HEADER_PUBLIC& db, const char* name, double lat, double lon,
                    const char* units, int ref, int highTime, int lowTime, float highMul,
                    float lowMul, float highAdd, float lowAdd) {
  auto r = NewRecord(db, name, lat, lon, units);
  r->header.record_type = SUBORDINATE_STATION;
  r->header.reference_station = ref;
  r->max_time_add = highTime;
  r->min_time_add = lowTime;
  r->max_level_multiply = highMul;
  r->min_level_multiply = lowMul;
  r->max_level_add = highAdd;
  r->min_level_add = lowAdd;
  return add_tide_record(r.get(), &db);
}

bool Create(const std::filesystem::path& file, const Tables& t, DB_HEADER_PUBLIC& db) {
  std::vector<char*> names;
  std::vector<double> speeds = t.speeds;
  std::vector<float*> eq, nf;
  std::vector<std::vector<float>> eqc = t.eq, nfc = t.nf;
  std::vector<std::string> nm = t.names;
  for (std::size_t i = 0; i < nm.size(); ++i) {
    names.push_back(nm[i].data());
    eq.push_back(eqc[i].data());
    nf.push_back(nfc[i].data());
  }
  std::filesystem::remove(file);
  std::string path = file.string();
  if (!create_tide_db(path.data(), static_cast<NV_U_INT32>(names.size()), names.data(),
                      speeds.data(), kFirstYear, kYears, eq.data(), nf.data()))
    return false;
  db = get_tide_db_header();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE.tcd OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  Tables t;
  if (!ReadTables(argv[1], t)) {
    std::fprintf(stderr, "cannot read the constituent tables of %s\n", argv[1]);
    return 1;
  }
  const std::filesystem::path out(argv[2]);
  DB_HEADER_PUBLIC db;

  bool ok = Create(out / "fixture-metres.tcd", t, db);
  ok = ok && AddReference(db, t, "Kvitskjaer Ness", 59.05, 10.25, "meters", 1.0, 0);
  // High water 45 minutes and low water 70 minutes after the reference.
  ok = ok && AddSubordinate(db, "Kvitskjaer Inner Harbour", 59.10, 10.30, "meters", 0, 45,
                            110, 1.2f, 0.9f, 0.0f, 0.0f);
  // The same tide with its epochs given on the +01:00 meridian.
  ok = ok && AddReference(db, t, "Kvitskjaer Ness East Buoy", 59.20, 10.40, "meters", 1.0, 100);
  // Further north, for the sun: light summer nights, polar twilight, polar day.
  ok = ok && AddReference(db, t, "Nordre Kvitskjaer", 62.5, 5.5, "meters", 1.0, 0);
  ok = ok && AddReference(db, t, "Kvitskjaer Bank", 70.5, 20.0, "meters", 1.0, 0);
  ok = ok && AddReference(db, t, "Kvitskjaer Polar Buoy", 80.5, 15.0, "meters", 1.0, 0);
  close_tide_db();

  const double ftPerMetre = 1.0 / 0.3048;
  ok = ok && Create(out / "fixture-feet.tcd", t, db);
  ok = ok && AddReference(db, t, "Kvitskjaer Ness Outer (feet)", 59.0 + 2.0 / 60, 10.0 + 14.0 / 60,
                          "feet", ftPerMetre, 0);
  // Half an hour later and half a foot higher throughout.
  ok = ok && AddSubordinate(db, "Kvitskjaer Ness Pier (feet)", 59.0 + 1.0 / 60, 10.0 + 13.0 / 60,
                            "feet", 0, 30, 30, 1.0f, 1.0f, 0.5f, 0.5f);
  close_tide_db();
  if (!ok) {
    std::fprintf(stderr, "writing the fixture failed\n");
    return 1;
  }
  return 0;
}
