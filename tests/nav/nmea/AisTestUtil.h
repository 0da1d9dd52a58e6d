#pragma once
// Builds AIS payloads from field values (ITU-R M.1371 bit layout) and reads
// the fields of gpsdecode's JSON lines.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace aistest {

class Bits {
public:
    Bits& put(int64_t value, int width) {
        for (int i = width - 1; i >= 0; --i) bits_.push_back(static_cast<int>((static_cast<uint64_t>(value) >> i) & 1));
        return *this;
    }
    Bits& text(const std::string& s, int count) {
        for (int k = 0; k < count; ++k) {
            int c = k < static_cast<int>(s.size()) ? static_cast<unsigned char>(s[k]) : '@';
            put(c >= 64 ? c - 64 : c, 6);
        }
        return *this;
    }
    // Armoured payload and its fill bits.
    std::string payload(int& fill) const {
        std::vector<int> b = bits_;
        fill = (6 - static_cast<int>(b.size()) % 6) % 6;
        b.resize(b.size() + fill, 0);
        std::string out;
        for (size_t i = 0; i < b.size(); i += 6) {
            int v = 0;
            for (int k = 0; k < 6; ++k) v = (v << 1) | b[i + k];
            out.push_back(static_cast<char>(v < 40 ? v + 48 : v + 56));
        }
        return out;
    }
    size_t size() const { return bits_.size(); }

private:
    std::vector<int> bits_;
};

struct Position {
    int type = 1;
    int mmsi = 257123450;
    int status = 0;
    int rot = -128;
    int sog = 123;
    int accuracy = 1;
    int lonRaw = 6000000;   // 10 degrees E
    int latRaw = 35400000;  // 59 degrees N
    int cog = 2240;
    int heading = 215;
    int second = 33;
};

inline Bits Encode(const Position& p) {
    Bits b;
    b.put(p.type, 6).put(0, 2).put(p.mmsi, 30).put(p.status, 4).put(p.rot, 8).put(p.sog, 10).put(p.accuracy, 1);
    b.put(p.lonRaw, 28).put(p.latRaw, 27).put(p.cog, 12).put(p.heading, 9).put(p.second, 6);
    b.put(0, 2).put(0, 3).put(0, 1).put(34017, 19);
    return b;
}

struct Static {
    int mmsi = 257123450;
    int imo = 9134270;
    std::string callSign = "LAXY7";
    std::string name = "NORDIC STAR";
    int shipType = 70;
    int toBow = 225, toStern = 70, toPort = 1, toStarboard = 31;
    int epfd = 1;
    int month = 5, day = 15, hour = 14, minute = 0;
    int draught = 122;
    std::string destination = "BERGEN";
    int dte = 0;
};

inline Bits Encode(const Static& s) {
    Bits b;
    b.put(5, 6).put(0, 2).put(s.mmsi, 30).put(0, 2).put(s.imo, 30).text(s.callSign, 7).text(s.name, 20);
    b.put(s.shipType, 8).put(s.toBow, 9).put(s.toStern, 9).put(s.toPort, 6).put(s.toStarboard, 6);
    b.put(s.epfd, 4).put(s.month, 4).put(s.day, 5).put(s.hour, 5).put(s.minute, 6).put(s.draught, 8);
    b.text(s.destination, 20).put(s.dte, 1).put(0, 1);
    return b;
}

inline std::string Checksummed(const std::string& body) {
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

// VDM sentences carrying the payload in fragments of at most `split` characters.
inline std::vector<std::string> Vdm(const Bits& bits, char channel = 'A', size_t split = 60, char seq = '3') {
    int fill = 0;
    const std::string payload = bits.payload(fill);
    std::vector<std::string> parts;
    for (size_t i = 0; i < payload.size(); i += split) parts.push_back(payload.substr(i, split));
    std::vector<std::string> out;
    for (size_t k = 0; k < parts.size(); ++k) {
        std::string body = "!AIVDM," + std::to_string(parts.size()) + "," + std::to_string(k + 1) + ",";
        if (parts.size() > 1) body += seq;
        body += std::string(",") + channel + "," + parts[k] + "," + std::to_string(k + 1 == parts.size() ? fill : 0);
        out.push_back(Checksummed(body));
    }
    return out;
}

// Minimal reading of one flat JSON object line.
inline bool JsonField(const std::string& line, const std::string& key, std::string& out) {
    const std::string k = "\"" + key + "\":";
    size_t p = line.find(k);
    if (p == std::string::npos) return false;
    p += k.size();
    if (line[p] == '"') {
        out.clear();
        for (size_t i = p + 1; i < line.size() && line[i] != '"'; ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) ++i;
            out.push_back(line[i]);
        }
    } else {
        size_t e = line.find_first_of(",}", p);
        out = line.substr(p, e - p);
    }
    return true;
}
inline double JsonNumber(const std::string& line, const std::string& key, double missing = -1e300) {
    std::string v;
    if (!JsonField(line, key, v)) return missing;
    if (v == "true") return 1;
    if (v == "false") return 0;
    return std::strtod(v.c_str(), nullptr);
}
inline std::string JsonString(const std::string& line, const std::string& key) {
    std::string v;
    JsonField(line, key, v);
    return v;
}

// Runs gpsdecode on the sentences; empty when it is not installed.
inline bool GpsdecodeAvailable() { return std::system("command -v gpsdecode >/dev/null 2>&1") == 0; }

inline std::vector<std::string> Gpsdecode(const std::string& input, const std::string& dir) {
    std::vector<std::string> lines;
    const std::string in = dir + "/gpsdecode_in.txt";
    FILE* f = std::fopen(in.c_str(), "wb");
    if (!f) return lines;
    std::fwrite(input.data(), 1, input.size(), f);
    std::fclose(f);
    const std::string cmd = "gpsdecode -u -j < '" + in + "' 2>/dev/null";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return lines;
    std::string cur;
    char buf[4096];
    while (std::fgets(buf, sizeof buf, p)) {
        cur += buf;
        if (!cur.empty() && cur.back() == '\n') {
            cur.pop_back();
            if (cur.find("\"class\":\"AIS\"") != std::string::npos) lines.push_back(cur);
            cur.clear();
        }
    }
    pclose(p);
    return lines;
}

}  // namespace aistest
