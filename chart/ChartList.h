#pragma once
// The chart catalogue "chrlist.bin": per catalogue level 0..5 a count, then
// 27-byte entries with the chart's Mercator bounds, scale, producer and name.
#include <cstdint>
#include <memory>

#pragma pack(push, 1)
struct ChartListEntry {
    int32_t west;   // Mercator metres on a sphere of radius 6378388 m
    int32_t south;
    int32_t east;
    int32_t north;
    uint16_t scale;  // scale / 1000
    uint8_t producer;
    char name[8];    // ends in a zero byte
};
static_assert(sizeof(ChartListEntry) == 27);
#pragma pack(pop)

struct ChartList {
    int16_t count[6] = {};
    std::unique_ptr<ChartListEntry[]> entries;
};

// 1 when read; 0 (all counts 0, no entries) for a missing, empty, damaged
// or short file.
int ReadChartList(const char* folder, ChartList& list);
// 0 when level > 5, else copies entry `index` of `level` and returns 1.
int GetChartListEntry(const ChartList& list, int level, int index, ChartListEntry& out);
void FreeChartList(ChartList& list);

// Geographic degrees of a catalogue entry's Mercator coordinates.
double ChartListLongitude(int32_t x);
double ChartListLatitude(int32_t y);
