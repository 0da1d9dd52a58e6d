#pragma once
// Loads the link libraries by their program names ("NAVLINK.DLL"): the
// shared object of that name beside the program, else on the library path.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// "NAVLINK.DLL" -> "libnavlink.so".
std::string LinkLibraryFileName(const std::string& programName);

// A loaded module; nullptr when absent.
void* LoadLinkLibrary(const std::string& programName);
void* LinkEntry(void* module, const char* name);
void FreeLinkLibrary(void* module);

// The folder of the running program.
std::filesystem::path ProgramDirectory();

// Where to look: folders in order, then the library path when `libraryPath`
// is set. Without an override: the program's folder, then the library path.
struct LinkSearch {
    std::vector<std::filesystem::path> folders;
    bool libraryPath = true;
};
void SetLinkSearch(std::optional<LinkSearch> search);
