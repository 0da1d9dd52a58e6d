// Real receiver captures: every log goes through the parser in reads of
// 120 bytes without harm, the fixes it accepts agree with GPSD's decoding of
// the same log, and so do the AIS messages of types 1-3 and 5.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "AisTestUtil.h"
#include "NmeaTestUtil.h"

using namespace nmeatest;
using namespace aistest;
namespace fs = std::filesystem;

namespace {

const fs::path kLogDir = fs::path(QM_TESTDATA_DIR) / "gpsd-logs";

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            out.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

std::vector<fs::path> Logs() {
    std::vector<fs::path> logs;
    if (!fs::is_directory(kLogDir)) return logs;
    for (const auto& e : fs::directory_iterator(kLogDir))
        if (e.path().extension() == ".log") logs.push_back(e.path());
    std::sort(logs.begin(), logs.end());
    return logs;
}

// GPSD's fixes around a matching one that may hold its course and speed.
constexpr size_t kWindow = 10;

// Where this system's own choices make it differ from GPSD on a log.
struct KnownDifference {
    const char* log;
    bool position, motion;
    const char* why;
};
const KnownDifference kKnown[] = {
    {"hemi.log", true, true, "GGA with quality 1 and no satellites in use: GPSD reports no fix, the sentence choice takes it"},
    {"bundg_zeus_9.log", false, true, "RMC/VTG run a second ahead of GGA: the VTG that goes with a GGA position comes later"},
    {"gp-320fw-2019-03-28.log", false, true, "VTG true course 000.0 is read as missing: the course comes from the magnetic one"},
    {"gp-320fw-2019-04-06-overflow.log", false, true, "VTG true course 000.0 is read as missing"},
    {"humminbird-M37.log", true, false, "GPSD reports no fix of its own for the first GGA, which follows an RMC of another second"},
};
// Course and speed of a GGA or GLL fix come from the VTG before it; where a
// receiver sends VTG after the position, a fix at a change of speed may carry
// the previous one.
constexpr int kMotionLagAllowance = 2;

const KnownDifference* Known(const std::string& name) {
    for (const auto& k : kKnown)
        if (name == k.log) return &k;
    return nullptr;
}

// GPSD ends AIS text at the first at sign; trailing ones are removed by both.
std::string GpsdText(const char* ours) {
    std::string s(ours);
    return s.substr(0, s.find('@'));
}

struct Tpv {
    double lat, lon, speed, track;
};

TEST(Captures, FixesAgreeWithGpsd) {
    const auto logs = Logs();
    if (logs.empty()) GTEST_SKIP() << "no captures at " << kLogDir;
    int accepted = 0, speedChecked = 0, courseChecked = 0;
    for (const auto& log : logs) {
        SCOPED_TRACE(log.filename().string());
        const KnownDifference* known = Known(log.filename().string());
        int motionMisses = 0;
        ResetAll();
        const std::string text = ReadFile(log);
        std::vector<Tpv> tpvs;
        for (const auto& line : Lines(ReadFile(log.string() + ".chk"))) {
            if (line.find("\"class\":\"TPV\"") == std::string::npos) continue;
            const double lat = JsonNumber(line, "lat"), lon = JsonNumber(line, "lon");
            if (lat < -1e299 || lon < -1e299) continue;
            tpvs.push_back({lat, lon, JsonNumber(line, "speed"), JsonNumber(line, "track")});
        }
        const int port = 2;
        const size_t step = kCommReadSize;
        for (size_t i = 0; i < text.size(); i += step) {
            const size_t n = std::min(step, text.size() - i);
            std::memcpy(gCommReadBuffer[port], text.data() + i, n);
            gCommBytesRead[port] = static_cast<uint32_t>(n);
            ParseNmeaInput(port);
            if (!(LastNmeaReadEvents(port) & kNmeaFixAccepted)) continue;
            ++accepted;
            const double lat = gNavBlock.latitude, lon = gNavBlock.longitude;
            // The position must be one GPSD decoded from the same log. Course
            // and speed may come from a VTG that this receiver sends after
            // the position sentence, so they are looked for among GPSD's
            // fixes next to the matching ones.
            bool position = false, speed = false, course = false, speedKnown = false, courseKnown = false;
            for (size_t k = 0; k < tpvs.size(); ++k) {
                const Tpv& t = tpvs[k];
                if (std::fabs(t.lat - lat) > 2e-5 || std::fabs(t.lon - lon) > 2e-5) continue;
                position = true;
                const size_t from = k >= kWindow ? k - kWindow : 0;
                for (size_t w = from; w < std::min(tpvs.size(), k + kWindow + 1); ++w) {
                    const Tpv& u = tpvs[w];
                    if (u.speed > -1e299) {
                        speedKnown = true;
                        speed = speed || std::fabs(u.speed / 0.514444 - gNavBlock.sog) < 0.05;
                    }
                    if (u.track > -1e299) {
                        courseKnown = true;
                        course = course || std::fabs(u.track - gNavBlock.cog) < 0.05;
                    }
                }
            }
            if (!(known && known->position)) {
                EXPECT_TRUE(position) << "lat " << lat << " lon " << lon << " near byte " << i;
            }
            if (speedKnown) ++speedChecked;
            if (courseKnown && gNavBlock.cog != 0.0f) ++courseChecked;
            if ((speedKnown && !speed) || (courseKnown && gNavBlock.cog != 0.0f && !course)) ++motionMisses;
        }
        if (!(known && known->motion)) {
            EXPECT_LE(motionMisses, kMotionLagAllowance) << "fixes whose speed or course GPSD never reported";
        }
    }
    std::printf("captures: %zu logs, %d fixes accepted, %d speeds and %d courses compared\n", logs.size(), accepted,
                speedChecked, courseChecked);
    EXPECT_GT(accepted, 0);
}

TEST(Captures, AisAgreesWithGpsd) {
    const auto logs = Logs();
    if (logs.empty()) GTEST_SKIP() << "no captures at " << kLogDir;
    int positions = 0, statics = 0;
    for (const auto& log : logs) {
        const auto lines = Lines(ReadFile(log.string() + ".chk"));
        if (ReadFile(log.string() + ".chk").find("\"class\":\"AIS\"") == std::string::npos) continue;
        SCOPED_TRACE(log.filename().string());
        ResetAll();
        SetOwnShip(0.5, 0.5);
        // The .chk file holds the log's sentences, each message followed by
        // GPSD's decoding of it.
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("!AIVDM", 0) != 0 && line.rfind("!AIVDO", 0) != 0 && line.rfind("!BSVDM", 0) != 0 &&
                line.rfind("!ABVDM", 0) != 0)
                continue;
            // GPSD's object for the message this sentence completes, if any.
            std::string json;
            for (size_t k = i + 1; k < lines.size() && lines[k].rfind("{", 0) == 0; ++k)
                if (lines[k].find("\"class\":\"AIS\"") != std::string::npos) json = lines[k];
            const int type = json.empty() ? -1 : static_cast<int>(JsonNumber(json, "type"));
            const bool own = line.find("VDO") != std::string::npos;
            if (type >= 1 && type <= 3) {
                const double lonRaw = JsonNumber(json, "lon"), latRaw = JsonNumber(json, "lat");
                // Positions not available are never targets here.
                if (lonRaw >= 108600000 || latRaw >= 54600000) {
                    Feed(3, line + "\r\n");
                    continue;
                }
                SetOwnShip(lonRaw / 600000.0, latRaw / 600000.0 + (latRaw == 0 ? 0.01 : 0.0));
            }
            std::memset(&gAisPosition, 0, sizeof gAisPosition);
            const int32_t staticBefore = gAisStatic.mmsi;
            gAisStatic.mmsi = -7;
            Feed(3, line + "\r\n");
            if (own || json.empty()) continue;
            const int mmsi = static_cast<int>(JsonNumber(json, "mmsi"));
            if (type >= 1 && type <= 3 && mmsi != 0) {
                ++positions;
                EXPECT_EQ(+gAisPosition.mmsi, mmsi) << json;
                EXPECT_EQ(+gAisPosition.lonRaw, JsonNumber(json, "lon")) << json;
                EXPECT_EQ(+gAisPosition.latRaw, JsonNumber(json, "lat")) << json;
                EXPECT_EQ(+gAisPosition.sog, JsonNumber(json, "speed")) << json;
                EXPECT_EQ(+gAisPosition.cog, JsonNumber(json, "course")) << json;
                EXPECT_EQ(+gAisPosition.heading, JsonNumber(json, "heading")) << json;
                EXPECT_EQ(+gAisPosition.navStatus, JsonNumber(json, "status")) << json;
            } else if (type == 5 && mmsi != 0) {
                ++statics;
                EXPECT_EQ(+gAisStatic.mmsi, mmsi) << json;
                EXPECT_EQ(GpsdText(gAisStatic.shipName), JsonString(json, "shipname")) << json;
                EXPECT_EQ(GpsdText(gAisStatic.callSign), JsonString(json, "callsign")) << json;
                EXPECT_EQ(GpsdText(gAisStatic.destination), JsonString(json, "destination")) << json;
                EXPECT_EQ(+gAisStatic.imo, JsonNumber(json, "imo")) << json;
                EXPECT_EQ(+gAisStatic.toBow, JsonNumber(json, "to_bow")) << json;
                EXPECT_EQ(+gAisStatic.toStern, JsonNumber(json, "to_stern")) << json;
                EXPECT_EQ(+gAisStatic.toPort, JsonNumber(json, "to_port")) << json;
                EXPECT_EQ(+gAisStatic.toStarboard, JsonNumber(json, "to_starboard")) << json;
                EXPECT_EQ(+gAisStatic.draught, JsonNumber(json, "draught")) << json;
            } else if (type == 5) {
                gAisStatic.mmsi = staticBefore;
            }
        }
    }
    std::printf("captures: %d AIS position reports and %d static reports compared\n", positions, statics);
    EXPECT_GT(positions, 0);
    EXPECT_GT(statics, 0);
}

}  // namespace
