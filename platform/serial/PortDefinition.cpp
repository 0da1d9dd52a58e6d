#include "platform/serial/PortDefinition.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace {

std::atomic<SerialDeviceResolver> gResolver{nullptr};

std::string Trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool ParseInt(const std::string& s, int& out) {
    if (s.empty() || s.size() > 7) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    out = std::atoi(s.c_str());
    return true;
}

bool KnownBaud(int baud) {
    static const int kRates[] = {110,   300,   600,   1200,   2400,   4800,   9600,  19200,
                                 38400, 57600, 115200, 230400, 460800, 921600};
    return std::find(std::begin(kRates), std::end(kRates), baud) != std::end(kRates);
}

// The mode command's two-digit abbreviations.
int ExpandBaud(int baud) {
    switch (baud) {
        case 11: return 110;
        case 30: return 300;
        case 60: return 600;
        case 12: return 1200;
        case 24: return 2400;
        case 48: return 4800;
        case 96: return 9600;
        case 19: return 19200;
        default: return baud;
    }
}

bool SetBaud(const std::string& v, LineSettings& line) {
    int b;
    if (!ParseInt(v, b)) return false;
    b = ExpandBaud(b);
    if (!KnownBaud(b)) return false;
    line.baud = b;
    return true;
}

bool SetParity(const std::string& v, LineSettings& line) {
    const std::string u = Upper(v);
    if (u.size() != 1 || std::string("NEOMS").find(u[0]) == std::string::npos) return false;
    line.parity = u[0];
    return true;
}

bool SetData(const std::string& v, LineSettings& line) {
    int d;
    if (!ParseInt(v, d) || d < 5 || d > 8) return false;
    line.dataBits = d;
    return true;
}

bool SetStop(const std::string& v, LineSettings& line) {
    // 1.5 stop bits cannot be set on this platform.
    if (v == "1") line.stopBits = 1;
    else if (v == "2") line.stopBits = 2;
    else return false;
    return true;
}

std::vector<std::string> Split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == sep) {
            out.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(Trim(cur));
    return out;
}

bool ParseKeywords(const std::string& rest, LineSettings& line) {
    std::string word;
    std::vector<std::string> words;
    for (char c : rest + " ") {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.empty()) return false;
    for (const auto& w : words) {
        const auto eq = w.find('=');
        if (eq == std::string::npos) return false;
        const std::string key = Upper(w.substr(0, eq));
        const std::string value = w.substr(eq + 1);
        bool ok = false;
        if (key == "BAUD") ok = SetBaud(value, line);
        else if (key == "PARITY") ok = SetParity(value, line);
        else if (key == "DATA") ok = SetData(value, line);
        else if (key == "STOP") ok = SetStop(value, line);
        // Flow control and handshake keys are accepted and left off: NMEA
        // talkers use none.
        else if (key == "TO" || key == "XON" || key == "ODSR" || key == "OCTS" || key == "DTR" ||
                 key == "RTS" || key == "IDSR")
            ok = true;
        if (!ok) return false;
    }
    return true;
}

bool ParsePositional(const std::string& rest, LineSettings& line) {
    const auto fields = Split(rest, ',');
    if (fields.size() > 5) return false;
    if (fields[0].empty() || !SetBaud(fields[0], line)) return false;
    if (fields.size() > 1 && !fields[1].empty() && !SetParity(fields[1], line)) return false;
    if (fields.size() > 2 && !fields[2].empty() && !SetData(fields[2], line)) return false;
    if (fields.size() > 3 && !fields[3].empty() && !SetStop(fields[3], line)) return false;
    if (fields.size() > 4) {
        const std::string f = Upper(fields[4]);
        if (!f.empty() && f != "X" && f != "P") return false;
    }
    return true;
}

}  // namespace

std::optional<PortDefinition> ParsePortDefinition(const std::string& definition) {
    if (definition.size() < 4) return std::nullopt;
    PortDefinition def;
    def.device = definition.substr(0, 4);
    std::string rest = definition.substr(4);
    // "COM1" alone, or "COM1:" with nothing after, keeps the defaults.
    rest = Trim(rest);
    if (rest.empty()) return def;
    if (rest[0] != ':') return std::nullopt;
    rest = Trim(rest.substr(1));
    if (rest.empty()) return def;
    const bool keywords = rest.find('=') != std::string::npos;
    if (!(keywords ? ParseKeywords(rest, def.line) : ParsePositional(rest, def.line))) return std::nullopt;
    return def;
}

void SetSerialDeviceResolver(SerialDeviceResolver resolver) { gResolver = resolver; }

std::string ResolveSerialDevice(const std::string& device) {
    if (auto r = gResolver.load()) return r(device);
    const std::string u = Upper(device);
    if (u.size() == 4 && u.compare(0, 3, "COM") == 0 && u[3] >= '1' && u[3] <= '9')
        return "/dev/ttyS" + std::to_string(u[3] - '1');
    return {};
}
