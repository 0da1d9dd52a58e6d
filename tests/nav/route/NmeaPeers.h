#pragma once
// The independent NMEA parsers: pynmea2 (Debian's python3-nmea2) and the
// Signal K parser (npm), each run over a file of sentences by the scripts
// beside this header, one answer line per sentence: its type, then
// key=value pairs.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace routetest {

struct PeerLine {
    std::string type;
    std::map<std::string, std::string> values;  // words without '=' gather under "text"
};

inline std::vector<PeerLine> RunPeer(const std::string& command) {
    std::vector<PeerLine> out;
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        std::stringstream line(buf);
        PeerLine l;
        line >> l.type;
        std::string item;
        while (line >> item) {
            const size_t eq = item.find('=');
            if (eq == std::string::npos) {
                l.values["text"] += item + " ";
                continue;
            }
            l.values[item.substr(0, eq)] = item.substr(eq + 1);
        }
        out.push_back(l);
    }
    ::pclose(p);
    return out;
}

inline std::filesystem::path NpmModules() { return std::filesystem::path(QM_SOURCE_DIR) / "build/npm/node_modules"; }

// What is missing of the two (tools/install-deps installs both); empty when
// both are there.
inline std::string MissingPeer() {
    if (std::system("/usr/bin/python3 -c 'import pynmea2' > /dev/null 2>&1") != 0)
        return "pynmea2 missing (tools/install-deps)";
    if (!std::filesystem::exists(NpmModules() / "@signalk/nmea0183-signalk/package.json"))
        return "Signal K parser missing (tools/install-deps)";
    return {};
}

inline std::vector<PeerLine> RunPynmea2(const std::filesystem::path& file) {
    return RunPeer("/usr/bin/python3 " QM_SOURCE_DIR "/tests/nav/route/peer_pynmea2.py " + file.string() + " 2>&1");
}
inline std::vector<PeerLine> RunSignalK(const std::filesystem::path& file) {
    return RunPeer("node " QM_SOURCE_DIR "/tests/nav/route/peer_signalk.mjs " + NpmModules().string() + " " +
                   file.string() + " 2>&1");
}

}  // namespace routetest
