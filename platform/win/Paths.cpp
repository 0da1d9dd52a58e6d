#include "platform/win/Paths.h"

#include <cctype>
#include <mutex>
#include <system_error>

#include "platform/win/PlatformSettings.h"

namespace {

std::filesystem::path CurrentDir() {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return ec ? std::filesystem::path(".") : p;
}

std::mutex& StartMutex() {
    static std::mutex m;
    return m;
}

std::filesystem::path& StartDirSlot() {
    static std::filesystem::path dir = CurrentDir();
    return dir;
}

// Taken while static objects are set up, before main can change directory.
[[maybe_unused]] const bool gStartTaken = (StartDirSlot(), true);

}  // namespace

std::filesystem::path StartDir() {
    std::lock_guard lock(StartMutex());
    return StartDirSlot();
}

void SetStartDir(const std::filesystem::path& dir) {
    std::lock_guard lock(StartMutex());
    StartDirSlot() = dir;
}

std::filesystem::path DataDir() { return StartDir() / "data"; }
std::filesystem::path LogDir() { return StartDir() / "log"; }

std::filesystem::path ConfigPath(const std::string& value) {
    std::string v = value;
    for (char& c : v)
        if (c == '\\') c = '/';
    if (v.size() >= 2 && v[1] == ':' && std::isalpha(static_cast<unsigned char>(v[0]))) {
        std::string rest = v.substr(2);
        const std::size_t first = rest.find_first_not_of('/');
        rest = first == std::string::npos ? std::string() : rest.substr(first);
        const std::filesystem::path base = DriveFolder(v[0]);
        return rest.empty() ? base : base / rest;
    }
    return std::filesystem::path(v);
}
