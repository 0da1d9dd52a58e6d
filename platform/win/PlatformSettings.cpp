#include "platform/win/PlatformSettings.h"

#include <strings.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <time.h>

#include <cctype>
#include <chrono>
#include <deque>
#include <mutex>

#include "platform/win/Paths.h"
#include "platform/win/Profile.h"

namespace {

std::string Trimmed(const std::string& s) {
    const std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

std::optional<std::string> DecodeRegistryValue(const std::string& stored) {
    if (stored.size() < 4 || strncasecmp(stored.c_str(), "hex:", 4) != 0) return stored;
    std::string bytes;
    int high = -1;
    for (std::size_t i = 4; i < stored.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(stored[i]);
        if (c == ',' || c == ' ') continue;
        if (!std::isxdigit(c)) return std::nullopt;  // damaged: unreadable, never half a value
        const int d = std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = d;
        } else {
            bytes.push_back(char(high * 16 + d));
            high = -1;
        }
    }
    if (high >= 0) return std::nullopt;
    return bytes;
}

std::mutex gClockMutex;
std::deque<SystemTimeUtc> gClockRequests;
constexpr std::size_t kMaxClockRequests = 100;

}  // namespace

std::filesystem::path PlatformIniPath() { return StartDir() / "platform.ini"; }

std::string PlatformSetting(const std::string& section, const std::string& key, const std::string& fallback) {
    auto v = ProfileValue(section, key, PlatformIniPath().string());
    return v ? *v : fallback;
}

std::string ComPortDevice(const std::string& name) {
    const std::string n = Trimmed(name);
    if (n.empty()) return {};
    if (auto v = ProfileValue("Ports", n, PlatformIniPath().string())) return Trimmed(*v);
    if (n.size() < 4 || n.size() > 6 || strncasecmp(n.c_str(), "COM", 3) != 0) return {};
    int number = 0;
    for (std::size_t i = 3; i < n.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(n[i]))) return {};
        number = number * 10 + (n[i] - '0');
    }
    if (number < 1) return {};
    return "/dev/ttyS" + std::to_string(number - 1);
}

std::filesystem::path DriveFolder(char letter) {
    const char upper = char(std::toupper(static_cast<unsigned char>(letter)));
    const std::string configured = Trimmed(PlatformSetting("Drives", std::string(1, upper)));
    if (!configured.empty()) return std::filesystem::path(configured);  // never through ConfigPath: no loops
    if (upper == 'A') return StartDir() / "diskette";
    return std::filesystem::path("/");
}

std::vector<std::string> TextViewerCommand() {
    auto words = SplitCommandLine(PlatformSetting("Commands", "OpenText", "xdg-open"));
    if (words.empty()) words.push_back("xdg-open");
    return words;
}

std::vector<std::string> ShutdownCommand() { return SplitCommandLine(PlatformSetting("Commands", "Shutdown")); }

std::string Viewer3DCommandLine() {
    std::string line = Trimmed(PlatformSetting("Commands", "Viewer3D"));
    return line.empty() ? std::string("Reliefview") : line;
}

std::filesystem::path RegistryFile() {
    std::string v = Trimmed(PlatformSetting("Registry", "File"));
    if (v.empty()) v = "registry.ini";
    const std::filesystem::path p = ConfigPath(v);
    return p.is_absolute() ? p : StartDir() / p;
}

std::optional<std::string> ReadRegistryString(const std::string& keyPath, const std::string& valueName) {
    std::string key = keyPath;
    for (char& c : key)
        if (c == '/') c = '\\';
    static const std::string kHive = "HKEY_LOCAL_MACHINE\\";
    if (key.size() >= kHive.size() && strncasecmp(key.c_str(), kHive.c_str(), kHive.size()) == 0)
        key = key.substr(kHive.size());
    while (!key.empty() && key.front() == '\\') key.erase(0, 1);
    while (!key.empty() && key.back() == '\\') key.pop_back();
    const std::string file = RegistryFile().string();
    // The access lock's hashes are for the owner's eyes only: a file others
    // may read (as older installations made it) is tightened.
    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 077))
        ::chmod(file.c_str(), st.st_mode & 0700);
    auto stored = ProfileValue(key, valueName, file);
    if (!stored) return std::nullopt;
    return DecodeRegistryValue(*stored);
}

SystemTimeUtc GetSystemTimeUtc() {
    const auto now = std::chrono::system_clock::now();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    const time_t secs = time_t(ms / 1000);
    struct tm tm {};
    gmtime_r(&secs, &tm);
    SystemTimeUtc t;
    t.year = uint16_t(tm.tm_year + 1900);
    t.month = uint16_t(tm.tm_mon + 1);
    t.dayOfWeek = uint16_t(tm.tm_wday);
    t.day = uint16_t(tm.tm_mday);
    t.hour = uint16_t(tm.tm_hour);
    t.minute = uint16_t(tm.tm_min);
    t.second = uint16_t(tm.tm_sec);
    t.milliseconds = uint16_t(ms % 1000);
    return t;
}

bool SetSystemTimeUtc(const SystemTimeUtc& time) {
    {
        std::lock_guard lock(gClockMutex);
        gClockRequests.push_back(time);
        if (gClockRequests.size() > kMaxClockRequests) gClockRequests.pop_front();
    }
    // Refuse what is no time at all rather than let timegm normalise it.
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || time.hour > 23 ||
        time.minute > 59 || time.second > 59 || time.milliseconds > 999 || time.year < 1970)
        return false;
    if (PlatformSetting("Clock", "SetSystemClock", "0") != "1") return false;
    struct tm tm {};
    tm.tm_year = time.year - 1900;
    tm.tm_mon = time.month - 1;
    tm.tm_mday = time.day;
    tm.tm_hour = time.hour;
    tm.tm_min = time.minute;
    tm.tm_sec = time.second;
    const time_t secs = timegm(&tm);
    if (secs == time_t(-1)) return false;
    struct timespec ts {};
    ts.tv_sec = secs;
    ts.tv_nsec = long(time.milliseconds) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

std::vector<SystemTimeUtc> RecordedClockRequests() {
    std::lock_guard lock(gClockMutex);
    return {gClockRequests.begin(), gClockRequests.end()};
}

void ClearRecordedClockRequests() {
    std::lock_guard lock(gClockMutex);
    gClockRequests.clear();
}

std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false, quoted = false;
    for (std::size_t i = 0; i < line.size();) {
        const char c = line[i];
        if (!quoted && (c == ' ' || c == '\t')) {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            ++i;
            continue;
        }
        inWord = true;
        if (c == '\\') {
            std::size_t n = 0;
            while (i < line.size() && line[i] == '\\') ++n, ++i;
            if (i < line.size() && line[i] == '"') {
                word.append(n / 2, '\\');
                if (n % 2) {
                    word.push_back('"');
                    ++i;
                }
            } else {
                word.append(n, '\\');
            }
            continue;
        }
        if (c == '"') {
            // "" inside quotes is a literal quote.
            if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                word.push_back('"');
                i += 2;
                continue;
            }
            quoted = !quoted;
            ++i;
            continue;
        }
        word.push_back(c);
        ++i;
    }
    if (inWord) words.push_back(word);
    return words;
}
