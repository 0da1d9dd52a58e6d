// quillmap-store: creates the record files of the start folder it runs in
// (the database folder of its "DURUVI.INI") that do not exist yet, with a
// fresh settings record, so that the first start of the program opens them
// as it opens any store. Files that exist are left as they are.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "app/Configuration.h"
#include "shared/Globals.h"
#include "store/DbaseWin.h"

int main(int argc, char**) {
    if (argc != 1) {
        std::fprintf(stderr, "usage: quillmap-store   (in a start folder)\n");
        return 2;
    }
    std::error_code ec;
    const std::filesystem::path start = std::filesystem::current_path(ec);
    const std::filesystem::path ini = start / "DURUVI.INI";
    if (ec || !std::filesystem::is_regular_file(ini, ec)) {
        std::fprintf(stderr, "quillmap-store: no DURUVI.INI in %s\n", start.c_str());
        return 1;
    }
    std::snprintf(gIniPath, sizeof gIniPath, "%s", ini.c_str());
    ReadDatabaseFileNames();
    // The program makes the folder too; the files need it first.
    std::string folder = gDbRoot;
    for (char& c : folder)
        if (c == '\\') c = '/';
    if (!folder.empty()) std::filesystem::create_directories(start / folder, ec);
    const int16_t status = CreateMissingRecordFiles();
    if (status != 0) {
        std::fprintf(stderr, "quillmap-store: db-error: %d\n", status);
        return 1;
    }
    return 0;
}
