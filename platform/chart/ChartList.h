#pragma once
// The chart catalogue "chrlist.bin": six level counts, then 27-byte entries
// of every level in turn (Mercator bounds on a sphere of radius 6378388 m,
// scale / 1000, producer code, name).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/chart/Geo.h"

class TGdbDictionary;

#pragma pack(push, 1)
struct ChartListEntry {
    int32_t westX;
    int32_t southY;
    int32_t eastX;
    int32_t northY;
    uint16_t scale1000;
    uint8_t producer;
    char name[8];  // at most 7 characters and a zero byte
};
#pragma pack(pop)
static_assert(sizeof(ChartListEntry) == 27);
static_assert(offsetof(ChartListEntry, scale1000) == 16);
static_assert(offsetof(ChartListEntry, producer) == 18);
static_assert(offsetof(ChartListEntry, name) == 19);

inline constexpr double kCatalogueSphereRadius = 6378388.0;
inline constexpr int kCatalogueLevels = 6;

// Catalogue level of an S-57 usage band (the chart band whose outlines show it).
int CatalogueLevelOfBand(int usageBand);
// Mercator metres on the catalogue sphere.
int32_t CatalogueX(double lonDeg);
int32_t CatalogueY(double latDeg);

struct ChartListBuild {
    std::vector<ChartListEntry> levels[kCatalogueLevels];
    int skipped = 0;
};

// Reads every cell below the root (bad ones skipped with a log line).
ChartListBuild BuildChartList(const std::filesystem::path& root, const TGdbDictionary& dict);
// Writes "chrlist.bin" into the folder; false with the reason.
bool WriteChartList(const ChartListBuild& list, const std::filesystem::path& folder, std::string* error = nullptr);
