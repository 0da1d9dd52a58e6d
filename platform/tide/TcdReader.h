#pragma once
// Reader of XTide harmonics files (TCD, version 2): the ASCII header with its
// checksum, the string tables, the constituent tables and the bit-packed
// station records. Every size, offset and index is checked against the
// file; a file that does not hold together is refused with the reason, and
// no input can make the reader read outside it, allocate beyond its size or
// loop. The values come out exactly as libtcd decodes them (same widths and
// the same float and double arithmetic), so predictions do not change.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qm::tide {

struct TcdStation {
  int32_t recordNumber = 0;
  uint32_t recordType = 0;  // 1 reference, 2 subordinate
  double latitude = 0, longitude = 0;
  std::string name;         // at most 89 bytes, as libtcd keeps it
  std::string tzfile;       // "Unknown" for an index outside the table
  int32_t referenceStation = -1;
  std::string levelUnits;   // "Unknown" for an index outside the table
  // Reference stations.
  float datumOffset = 0;
  int32_t zoneOffset = 0;   // +/-HHMM
  struct Term {
    uint32_t constituent;
    float amplitude, epoch;
  };
  std::vector<Term> terms;  // by constituent, each once (the last given wins)
  // Subordinate stations.
  int32_t minTimeAdd = 0, maxTimeAdd = 0;  // +/-HHMM
  float minLevelAdd = 0, maxLevelAdd = 0;
  float minLevelMultiply = 0, maxLevelMultiply = 0;
};

struct TcdData {
  int32_t startYear = 0;
  uint32_t numberOfYears = 0;
  std::vector<std::string> constituents;
  std::vector<double> speeds;        // degrees per hour
  std::vector<float> equilibrium;    // [c * numberOfYears + y], degrees
  std::vector<float> nodeFactor;     // [c * numberOfYears + y]
  std::vector<TcdStation> stations;  // records of type 1 and 2, in file order
};

// Reads a whole file's bytes; false with `error` saying what is wrong.
bool ReadTcd(const uint8_t* bytes, std::size_t size, TcdData& out, std::string* error);
bool ReadTcdFile(const std::filesystem::path& file, TcdData& out, std::string* error);

}  // namespace qm::tide
