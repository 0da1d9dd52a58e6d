#include "platform/links/LinkLoader.h"

#include <cctype>
#include <dlfcn.h>
#include <mutex>
#include <system_error>

namespace {
std::mutex gSearchMutex;
std::optional<LinkSearch> gSearch;

LinkSearch CurrentSearch() {
    std::lock_guard lock(gSearchMutex);
    if (gSearch) return *gSearch;
    return LinkSearch{{ProgramDirectory()}, true};
}
}  // namespace

std::string LinkLibraryFileName(const std::string& programName) {
    std::string stem = programName;
    const auto dot = stem.rfind('.');
    if (dot != std::string::npos) stem.erase(dot);
    for (auto& c : stem) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return "lib" + stem + ".so";
}

std::filesystem::path ProgramDirectory() {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

void* LoadLinkLibrary(const std::string& programName) {
    const std::string file = LinkLibraryFileName(programName);
    const LinkSearch search = CurrentSearch();
    for (const auto& folder : search.folders) {
        const auto path = folder / file;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) continue;
        if (void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return h;
    }
    // A bare name makes the loader search the library path only.
    if (search.libraryPath) return dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    return nullptr;
}

void* LinkEntry(void* module, const char* name) { return module ? dlsym(module, name) : nullptr; }

void FreeLinkLibrary(void* module) {
    if (module) dlclose(module);
}

void SetLinkSearch(std::optional<LinkSearch> search) {
    std::lock_guard lock(gSearchMutex);
    gSearch = std::move(search);
}
