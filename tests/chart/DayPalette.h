/*
 * Parses the file into 256 entries indexed by key; keys without a line stay black, as does the
 * whole list if the file does not open.
 */
#pragma once
// The day entries of the sample's chart palette (ECPALETT.INI).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/gdi/Objects.h"

inline std::vector<PALETTEENTRY> DayEntries() {
    std::vector<PALETTEENTRY> e(256, PALETTEENTRY{0, 0, 0, 0});
    std::ifstream in(std::filesystem::path(QM_SOURCE_DIR) / "data" / "sample" / "ECPALETT.INI");
    std::string line;
    while (std::getline(in, line)) {
        int key = 0, r = 0, g = 0, b = 0;
        // "7=10,20,30" sets entry 7; a later line with the same key wins.
        if (std::sscanf(line.c_str(), "%d = %d , %d , %d", &key, &r, &g, &b) == 4 && key >= 0 && key < 256)
            e[size_t(key)] = PALETTEENTRY{uint8_t(r), uint8_t(g), uint8_t(b), 0};
    }
    return e;
}
