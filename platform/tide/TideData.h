#pragma once
// In-memory tide catalogue behind the tide library, and the predictor on it.
// Times are UTC hours since 1970-01-01 00:00; heights are centimetres.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::tide {

// Constituent tables of one harmonics file.
struct ConstituentTable {
  std::vector<std::string> names;
  std::vector<double> speeds;            // degrees per hour
  int startYear = 0;
  int numYears = 0;
  std::vector<float> equilibrium;        // [c * numYears + y], degrees
  std::vector<float> nodeFactor;         // [c * numYears + y]
};

struct Term {
  uint16_t constituent;
  double amplitude;    // centimetres
  double phase;        // Greenwich epoch, degrees (meridian already applied)
};

struct Station {
  std::string name;     // Latin-1
  double lat = 0, lon = 0;
  int16_t latMinutes = 0, lonMinutes = 0;
  int zone = 0;         // z: standard time = UTC - z hours
  bool subordinate = false;
  std::size_t table = 0;
  // Reference station.
  double datum = 0;     // centimetres
  std::vector<Term> terms;
  double maxOffset = 0; // largest |time offset| of its subordinates, hours
  // Subordinate station.
  int reference = -1;
  double highTime = 0, lowTime = 0;   // hours
  double highMul = 1, lowMul = 1;
  double highAdd = 0, lowAdd = 0;     // centimetres
  bool simple = false;                // one time shift and one scale
};

struct Extreme {
  double time;
  double height;
  bool high;
};

const std::vector<Station>& Stations();
const ConstituentTable& Table(std::size_t index);

// Days since 1970-01-01 of a proleptic Gregorian date (no range checks).
int64_t DaysFromCivil(int year, int month, int day);
bool IsRealDate(int year, int month, int day);

// Height of a station at one instant; NaN outside the years of its data.
double HeightAt(std::size_t station, double utcHours);
// Heights of every station at one instant (subordinates share the work on
// their reference station).
void HeightsAt(double utcHours, std::vector<double>& out);
// High and low waters of a reference station in [from, to), found on a
// sampling step of the given hours.
std::vector<Extreme> ReferenceExtremes(std::size_t station, double from,
                                       double to, double step);

// A curve of n points from `from` at `step` hours; false (and empty) when any
// point falls outside the years of the data.
bool Curve(std::size_t station, double from, double step, int n, std::vector<double>& out);

struct TcdData;
// Adds one harmonics file's tables and water-level stations to the
// catalogue (what loading a folder does for each file).
void AppendHarmonics(TcdData data);

// Replaces the catalogue by the stations of every .tcd file of the folder
// (a backslash counts as a separator); false when none was loaded.
bool LoadFolder(const std::string& folderText);
void Unload();

// Time-zone offset z of a zoneinfo name (":Europe/Oslo" or "Europe/Oslo"),
// standard time = UTC - z, whole hours; false when it cannot be read.
bool ZoneHours(const std::string& zoneName, int& z);

}  // namespace qm::tide
