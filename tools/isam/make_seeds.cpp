// Writes real object files as seeds for the record-file fuzzer:
//   qm_isam_seeds FOLDER
// a small and a larger file of the current layout (with a settings
// resource, deletes and rewrites behind them) and one of the older layout.
#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/platform/isam/LegacyFiles.h"
#include "tools/isam/IdShape.h"

namespace fs = std::filesystem;

namespace {

std::string Object(int32_t id) {
    std::string r(64, '\0');
    const int16_t kind = static_cast<int16_t>(id % 3 + 1);
    const int32_t lat = 30000000 + id * 100, lon = -id * 37;
    std::memcpy(r.data() + 2, &kind, 2);
    std::memcpy(r.data() + 4, &id, 4);
    std::memcpy(r.data() + 8, &lat, 4);
    std::memcpy(r.data() + 12, &lon, 4);
    std::snprintf(r.data() + 34, 30, "OBJ%05d", id);
    return r;
}

bool Current(const fs::path& dir, const char* name, int32_t objects) {
    const std::string path = (dir / name).string();
    const IsamFileDef def = isamfuzz::Definition(path.c_str());
    INTISAM(18, 15, 8);
    fs::remove(path);
    fs::remove(path + ".idx");
    std::vector<std::string> records;
    for (int32_t id = 1; id <= objects; ++id) records.push_back(Object(id));
    std::string setup(300, '\0');
    const uint32_t type = 65537, number = 1;
    std::memcpy(setup.data(), &type, 4);
    std::memcpy(setup.data() + 4, &number, 4);
    std::memcpy(setup.data() + 8, "Setup", 6);
    if (!isamtest::WriteLegacyFiles(def, records, {setup}) || OPNIFIL(&def)) return false;
    // Some history: deletes and rewrites leave free space and moved cells.
    uint8_t rec[64];
    for (int32_t id = 5; id <= objects; id += 7) {
        int32_t key = id;
        TFRMKEY(3, &key);
        if (EQLREC(3, &key, rec) != 0) return false;
        if (id % 2) {
            DELREC(0);
        } else {
            rec[40] ^= 0x55;
            RWTREC(0, rec);
        }
    }
    INTISAM(18, 15, 8);
    fs::remove(dir / ".records-hub");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qm_isam_seeds FOLDER\n");
        return 2;
    }
    const fs::path dir = argv[1];
    fs::create_directories(dir);
    if (!Current(dir, "small", 120) || !Current(dir, "large", 600)) return 1;
    std::vector<std::string> records;
    for (int32_t id = 1; id <= 150; ++id) records.push_back(Object(id));
    const std::string legacy = (dir / "older").string();
    fs::remove(legacy);
    if (!isamtest::WriteLegacyFiles(isamfuzz::Definition(legacy.c_str()), records)) return 1;
    fs::remove(legacy + ".idx");  // a seed is one file
    return 0;
}
