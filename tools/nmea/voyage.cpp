// Writes the NMEA 0183 log of a short voyage along a fixed route: own-ship
// fixes (RMC, GGA, VTG), gyro heading (HDT), depth (DBT), water temperature
// (MTW), relative wind (MWV), two radar targets (TTM) and three AIS vessels
// (VDM types 1 and 5). The output is deterministic.
//
//   quillmap-nmea-voyage OUTPUT
//
// With --testholm, the voyage on the harbour chart of Testholm, with radar
// targets whose TTM sentences carry their closest approach.
//
//   quillmap-nmea-voyage --testholm OUTPUT
//
// With --route, a voyage along a route on the Testhavn charts as a GPS with
// an active route sends it: the route's WPL and RTE first, then fixes (RMC)
// once a second; and the radar's RSD sentences for a second port.
//
//   quillmap-nmea-voyage --route GPS_OUTPUT RADAR_OUTPUT
//
// With --lost-fix, the same route sent as a GPS sends it, then fixes (RMC,
// GGA, VTG), gyro heading (HDT), depth (DBT) and relative wind (MWV) every
// second along its first leg, with a stretch of void fixes (RMC status V,
// GGA quality 0, no VTG) of LOST seconds in the middle (by default 8 good,
// 12 lost, 8 good); depth and wind go on.
//
//   quillmap-nmea-voyage --lost-fix OUTPUT [GOOD LOST AFTER]
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/chart/Geo.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct LatLon {
    double lat, lon;
};

GeoPoint ToGeo(const LatLon& p) { return GeoPoint{deg2nrm(p.lon), deg2nrm(p.lat)}; }
LatLon ToLatLon(const GeoPoint& g) { return LatLon{nrm2deg(g.lat), nrm2deg(g.lon)}; }

LatLon Move(const LatLon& from, double bearingDeg, double nm) {
    GeoPoint to{};
    DPC(ToGeo(from), to, bearingDeg * kPi / 180.0, nm);
    return ToLatLon(to);
}

void DistanceBearing(const LatLon& a, const LatLon& b, double& nm, double& bearingDeg) {
    double az = 0.0;
    IPC(ToGeo(a), ToGeo(b), nm, az);
    bearingDeg = az * 180.0 / kPi;
    if (bearingDeg < 0.0) bearingDeg += 360.0;
}

std::string Sentence(const std::string& body) {
    unsigned sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum ^= static_cast<unsigned char>(body[i]);
    char tail[8];
    std::snprintf(tail, sizeof tail, "*%02X\r\n", sum);
    return body + tail;
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

std::string LatText(double lat) {
    const double a = std::fabs(lat);
    const int d = static_cast<int>(a);
    return Format("%02d%07.4f,%c", d, (a - d) * 60.0, lat >= 0 ? 'N' : 'S');
}
std::string LonText(double lon) {
    const double a = std::fabs(lon);
    const int d = static_cast<int>(a);
    return Format("%03d%07.4f,%c", d, (a - d) * 60.0, lon >= 0 ? 'E' : 'W');
}

// ---- AIS armour --------------------------------------------------------------

class Bits {
public:
    void put(int64_t v, int width) {
        for (int i = width - 1; i >= 0; --i) bits_.push_back(static_cast<int>((static_cast<uint64_t>(v) >> i) & 1));
    }
    void text(const std::string& s, int count) {
        for (int k = 0; k < count; ++k) {
            int c = k < static_cast<int>(s.size()) ? static_cast<unsigned char>(s[k]) : '@';
            put(c >= 64 ? c - 64 : c, 6);
        }
    }
    std::string armour(int& fill) const {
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

private:
    std::vector<int> bits_;
};

std::string Vdm(const Bits& bits, char channel, int seq) {
    int fill = 0;
    const std::string payload = bits.armour(fill);
    std::string out;
    const size_t split = 60;
    const size_t parts = (payload.size() + split - 1) / split;
    for (size_t k = 0; k < parts; ++k) {
        std::string body = Format("!AIVDM,%zu,%zu,", parts, k + 1);
        if (parts > 1) body += std::to_string(seq);
        body += Format(",%c,%s,%d", channel, payload.substr(k * split, split).c_str(), k + 1 == parts ? fill : 0);
        out += Sentence(body);
    }
    return out;
}

struct Vessel {
    int mmsi;
    const char* name;
    const char* callSign;
    const char* destination;
    LatLon start;
    double course, speed;  // degrees, knots
};

std::string PositionReport(const Vessel& v, const LatLon& p, int second, char channel) {
    Bits b;
    b.put(1, 6);
    b.put(0, 2);
    b.put(v.mmsi, 30);
    b.put(0, 4);
    b.put(-128, 8);
    b.put(static_cast<int>(std::lround(v.speed * 10)), 10);
    b.put(1, 1);
    b.put(static_cast<int64_t>(std::lround(p.lon * 600000.0)), 28);
    b.put(static_cast<int64_t>(std::lround(p.lat * 600000.0)), 27);
    b.put(static_cast<int>(std::lround(v.course * 10)), 12);
    b.put(static_cast<int>(std::lround(v.course)) % 360, 9);
    b.put(second % 60, 6);
    b.put(0, 2);
    b.put(0, 3);
    b.put(0, 1);
    b.put(0, 19);
    return Vdm(b, channel, 0);
}

std::string StaticReport(const Vessel& v, int seq) {
    Bits b;
    b.put(5, 6);
    b.put(0, 2);
    b.put(v.mmsi, 30);
    b.put(0, 2);
    b.put(9000000 + v.mmsi % 1000, 30);
    b.text(v.callSign, 7);
    b.text(v.name, 20);
    b.put(70, 8);
    b.put(90, 9);
    b.put(20, 9);
    b.put(8, 6);
    b.put(8, 6);
    b.put(1, 4);
    b.put(6, 4);
    b.put(21, 5);
    b.put(14, 5);
    b.put(30, 6);
    b.put(62, 8);
    b.text(v.destination, 20);
    b.put(0, 1);
    b.put(0, 1);
    return Vdm(b, 'B', seq);
}

bool WriteFile(const char* path, const std::string& text) {
    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::perror(path);
        return false;
    }
    std::fwrite(text.data(), 1, text.size(), f);
    return std::fclose(f) == 0;
}

// ---- the route voyage ----------------------------------------------------------

// Four waypoints west of Testholm, legs of about 0.3 nm.
const std::vector<LatLon> kRouteWaypoints = {
    {55.9700, 3.4700}, {55.9750, 3.4650}, {55.9800, 3.4660}, {55.9830, 3.4740}};
constexpr double kRouteSpeedKn = 25.0;

// A point `side` nm to starboard (negative: port) of the leg a-b at a.
LatLon Beside(const LatLon& a, const LatLon& b, double side) {
    double nm = 0.0, bearing = 0.0;
    DistanceBearing(a, b, nm, bearing);
    return Move(a, bearing + 90.0, side);
}
LatLon Toward(const LatLon& a, const LatLon& b, double nm) {
    double d = 0.0, bearing = 0.0;
    DistanceBearing(a, b, d, bearing);
    return Move(a, bearing, nm);
}

// The ship's path: from south of the first waypoint through it; the first
// leg 0.04 nm to port, into the second waypoint's circle; the second leg
// 0.04 nm to starboard; the third waypoint passed 0.08 nm inside the turn,
// wide of its circle; along the third leg into the last waypoint's circle.
std::vector<LatLon> RoutePath() {
    const auto& w = kRouteWaypoints;
    std::vector<LatLon> p;
    p.push_back(Toward(w[0], w[1], -0.15));
    p.push_back(w[0]);
    p.push_back(Beside(Toward(w[0], w[1], 0.08), w[1], -0.04));
    p.push_back(Beside(Toward(w[1], w[0], 0.08), w[0], 0.04));  // port of the leg, seen from w[1]
    p.push_back(w[1]);
    p.push_back(Beside(Toward(w[1], w[2], 0.08), w[2], 0.04));
    p.push_back(Beside(Toward(w[2], w[1], 0.12), w[1], -0.04));  // starboard, seen from w[2]
    double in = 0.0, out = 0.0, d = 0.0;
    DistanceBearing(w[2], w[1], d, in);
    DistanceBearing(w[2], w[3], d, out);
    double inside = (in + out) / 2.0;
    if (std::fabs(in - out) > 180.0) inside += 180.0;
    p.push_back(Move(w[2], inside, 0.08));
    p.push_back(Toward(w[2], w[3], 0.12));
    p.push_back(w[3]);
    p.push_back(Toward(w[3], w[2], -0.05));
    return p;
}

int WriteRouteVoyage(const char* gpsPath, const char* radarPath) {
    std::string gps;
    const auto& w = kRouteWaypoints;
    for (size_t i = 0; i < w.size(); ++i)
        gps += Sentence(Format("$GPWPL,%s,%s,%zu", LatText(w[i].lat).c_str(), LonText(w[i].lon).c_str(), i + 1));
    // The active route in two sentences, as receivers send long routes.
    gps += Sentence("$GPRTE,2,1,c,0,1,2");
    gps += Sentence("$GPRTE,2,2,c,0,3,4");

    std::string radar;
    const std::vector<LatLon> path = RoutePath();
    const double step = kRouteSpeedKn / 3600.0;
    LatLon own = path[0];
    size_t next = 1;
    for (int t = 0; next < path.size(); ++t) {
        double toNext = 0.0, bearing = 0.0;
        DistanceBearing(own, path[next], toNext, bearing);
        const int hh = 12 + t / 3600, mm = t / 60 % 60, ss = t % 60;
        gps += Sentence(Format("$GPRMC,%02d%02d%02d.00,A,%s,%s,%.1f,%.1f,210326,,,A", hh, mm, ss,
                               LatText(own.lat).c_str(), LonText(own.lon).c_str(), kRouteSpeedKn, bearing));
        radar += Sentence(Format("$RARSD,1.0,10.0,0.75,30.0,,,,,0.0,0.0,1.5,N,N"));
        // Along the path by one second's run, round its corners.
        double run = step;
        while (next < path.size() && run >= toNext) {
            run -= toNext;
            own = path[next++];
            if (next < path.size()) DistanceBearing(own, path[next], toNext, bearing);
        }
        if (next < path.size()) own = Move(own, bearing, run);
    }
    return WriteFile(gpsPath, gps) && WriteFile(radarPath, radar) ? 0 : 1;
}

int WriteLostFixVoyage(const char* path, int good, int lost, int after) {
    std::string out;
    const auto& w = kRouteWaypoints;
    for (size_t i = 0; i < w.size(); ++i)
        out += Sentence(Format("$GPWPL,%s,%s,%zu", LatText(w[i].lat).c_str(), LonText(w[i].lon).c_str(), i + 1));
    out += Sentence("$GPRTE,2,1,c,0,1,2");
    out += Sentence("$GPRTE,2,2,c,0,3,4");
    const double speedKn = 6.0;
    double toNext = 0.0, bearing = 0.0;
    DistanceBearing(w[0], w[1], toNext, bearing);
    // From a little before the first waypoint along its leg, 30 m to port.
    LatLon own = Beside(Toward(w[0], w[1], -0.02), w[1], -0.016);
    for (int t = 0; t < good + lost + after; ++t) {
        const int hh = 14, mm = t / 60 % 60, ss = t % 60;
        const bool fix = t < good || t >= good + lost;
        if (fix) {
            out += Sentence(Format("$GPRMC,%02d%02d%02d.00,A,%s,%s,%.1f,%.1f,210326,,,A", hh, mm, ss,
                                   LatText(own.lat).c_str(), LonText(own.lon).c_str(), speedKn, bearing));
            out += Sentence(Format("$GPGGA,%02d%02d%02d.00,%s,%s,1,08,1.0,5.0,M,40.0,M,,", hh, mm, ss,
                                   LatText(own.lat).c_str(), LonText(own.lon).c_str()));
            out += Sentence(Format("$GPVTG,%.1f,T,%.1f,M,%.1f,N,%.1f,K,A", bearing, std::fmod(bearing + 358.0, 360.0),
                                   speedKn, speedKn * 1.852));
        } else {
            out += Sentence(Format("$GPRMC,%02d%02d%02d.00,V,,,,,,,210326,,,N", hh, mm, ss));
            out += Sentence(Format("$GPGGA,%02d%02d%02d.00,,,,,0,00,99.9,,M,,M,,", hh, mm, ss));
        }
        out += Sentence(Format("$HEHDT,%.1f,T", std::fmod(bearing + 3.0, 360.0)));
        const double depth = 14.0 + 0.1 * t;
        out += Sentence(Format("$SDDBT,%.1f,f,%.1f,M,%.1f,F", depth / 0.3048, depth, depth / 1.8288));
        out += Sentence(Format("$WIMWV,%.1f,R,%.1f,N,A", 40.0, 12.0));
        // The ship sails on while the receiver has no fix.
        own = Move(own, bearing, speedKn / 3600.0);
    }
    return WriteFile(path, out) ? 0 : 1;
}

// Closest approach of two vessels on straight courses, moved along their
// geodesics for up to an hour: its distance (nm) and the minutes until it
// (0 when they only open), to the second. Their distance has one minimum
// in that hour, so it is looked for every 10 s and then second by second
// around the best.
void ClosestApproach(const LatLon& own, double ownCourse, double ownSpeed, const LatLon& target, double course,
                     double speed, double& cpaNm, double& tcpaMin) {
    const auto distanceAt = [&](int t) {
        double d = 0, bearing = 0;
        DistanceBearing(Move(own, ownCourse, ownSpeed * t / 3600.0), Move(target, course, speed * t / 3600.0), d,
                        bearing);
        return d;
    };
    double best = distanceAt(0);
    int bestT = 0;
    const auto consider = [&](int t) {
        const double d = distanceAt(t);
        if (d < best) {
            best = d;
            bestT = t;
        }
    };
    for (int t = 10; t <= 3600; t += 10) consider(t);
    const int around = bestT;
    for (int t = std::max(1, around - 9); t <= std::min(3600, around + 9); ++t)
        if (t != around) consider(t);
    cpaNm = best;
    tcpaMin = bestT / 60.0;
}

struct RadarTrack {
    int number;
    LatLon start;
    double course, speed;
};

// A voyage: the own ship sails the route at one speed, one second a step,
// among AIS vessels and radar targets on straight courses.
struct Voyage {
    std::vector<LatLon> route;
    double speedKn;
    int seconds;
    int hour;
    std::vector<Vessel> vessels;
    std::vector<RadarTrack> radar;
    bool ttmCarriesCpa;  // else the TTM's CPA and TCPA fields are placeholders
};

// Sails the voyage; ownSentences writes the own ship's sentences of second
// t before the radar and AIS ones.
template <class OwnSentences>
std::string Sail(const Voyage& v, OwnSentences ownSentences) {
    std::string out;
    LatLon own = v.route[0];
    size_t leg = 1;
    int aisSeq = 0;
    for (int t = 0; t < v.seconds; ++t) {
        double toNext = 0.0, bearing = 0.0;
        DistanceBearing(own, v.route[leg], toNext, bearing);
        const double step = v.speedKn / 3600.0;
        if (toNext <= step && leg + 1 < v.route.size()) {
            ++leg;
            DistanceBearing(own, v.route[leg], toNext, bearing);
        }
        if (leg + 1 < v.route.size() || toNext > step) own = Move(own, bearing, step);
        const int hh = v.hour, mm = t / 60, ss = t % 60;
        ownSentences(out, t, own, bearing, Format("%02d%02d%02d.00", hh, mm, ss));
        if (t % 3 == 0) {
            for (const auto& r : v.radar) {
                const LatLon p = Move(r.start, r.course, r.speed * t / 3600.0);
                double d = 0.0, b = 0.0;
                DistanceBearing(own, p, d, b);
                double cpa = 0.3, tcpa = 5.0;
                if (v.ttmCarriesCpa) ClosestApproach(own, bearing, v.speedKn, p, r.course, r.speed, cpa, tcpa);
                out += Sentence(Format("$RATTM,%02d,%.2f,%.1f,T,%.1f,%.1f,T,%.2f,%.1f,N,TGT%d,T,,%02d%02d%02d.00,A",
                                       r.number, d, b, r.speed, r.course, cpa, tcpa, r.number, hh, mm, ss));
            }
        }
        if (t % 2 == 1) {
            for (const auto& vessel : v.vessels) {
                const LatLon p = Move(vessel.start, vessel.course, vessel.speed * t / 3600.0);
                out += PositionReport(vessel, p, t, t % 4 == 1 ? 'A' : 'B');
            }
        }
        if (t % 30 == 7) {
            for (const auto& vessel : v.vessels) out += StaticReport(vessel, aisSeq++ % 10);
        }
    }
    return out;
}

// The voyage in the outer Oslofjord: five minutes at 8 knots with three AIS
// vessels and two radar targets.
std::string OslofjordVoyage() {
    const Voyage voyage{
        // Legs about 0.3 nm each way.
        {{59.0000, 10.5000}, {59.0050, 10.5050}, {59.0080, 10.5150}, {59.0060, 10.5250}},
        8.0,
        300,
        10,
        {
            {257111220, "SKAGEN EXPRESS", "LA2345", "OSLO", {59.0200, 10.4800}, 150.0, 12.0},
            {265432100, "NORDIC TRADER", "SFAB2", "GOTEBORG", {58.9800, 10.5600}, 300.0, 9.5},
            {219876543, "HAVSUL", "OXYZ", "", {59.0100, 10.5400}, 45.0, 0.0},
        },
        {{1, {59.0150, 10.5200}, 200.0, 6.0}, {2, {58.9950, 10.5300}, 330.0, 4.0}},
        false,
    };
    const double speedKn = voyage.speedKn;
    return Sail(voyage, [&](std::string& out, int t, const LatLon& own, double bearing, const std::string& time) {
        const double heading = std::fmod(bearing + 2.0, 360.0);
        out += Sentence(Format("$GPRMC,%s,A,%s,%s,%.1f,%.1f,210326,,,A", time.c_str(), LatText(own.lat).c_str(),
                               LonText(own.lon).c_str(), speedKn, bearing));
        out += Sentence(Format("$GPGGA,%s,%s,%s,1,09,0.9,12.0,M,40.1,M,,", time.c_str(), LatText(own.lat).c_str(),
                               LonText(own.lon).c_str()));
        out += Sentence(Format("$GPVTG,%.1f,T,%.1f,M,%.1f,N,%.1f,K,A", bearing, std::fmod(bearing + 358.0, 360.0),
                               speedKn, speedKn * 1.852));
        out += Sentence(Format("$HEHDT,%.1f,T", heading));
        if (t % 2 == 0) {
            const double depth = 20.0 + 10.0 * std::sin(t / 40.0);
            out += Sentence(Format("$SDDBT,%.1f,f,%.1f,M,%.1f,F", depth / 0.3048, depth, depth / 1.8288));
        }
        if (t % 10 == 0) out += Sentence(Format("$YXMTW,%.1f,C", 11.0 + t / 300.0));
        if (t % 5 == 0) out += Sentence(Format("$WIMWV,%.1f,R,%.1f,N,A", std::fmod(30.0 + t * 0.1, 360.0), 14.0));
    });
}

// The harbour voyage south of Testholm: eight minutes at 6 knots on the
// harbour chart, with two radar targets whose TTM sentences carry their
// CPA and TCPA as the vessels' straight courses give them, and two AIS
// vessels.
std::string TestholmVoyage() {
    const Voyage voyage{
        {{55.9620, 3.4980}, {55.9665, 3.5160}, {55.9640, 3.5360}},
        6.0,
        480,
        12,
        {
            {257222330, "TESTHOLM FERRY", "LB7788", "TESTHAVN", {55.9700, 3.5130}, 200.0, 4.0},
            {244555660, "NORTH SEA PILOT", "PD4455", "", {55.9605, 3.5210}, 300.0, 3.0},
        },
        {{1, {55.9675, 3.5050}, 160.0, 2.0}, {2, {55.9605, 3.5100}, 60.0, 3.0}},
        true,
    };
    const double speedKn = voyage.speedKn;
    return Sail(voyage, [&](std::string& out, int t, const LatLon& own, double bearing, const std::string& time) {
        out += Sentence(Format("$GPRMC,%s,A,%s,%s,%.1f,%.1f,240326,,,A", time.c_str(), LatText(own.lat).c_str(),
                               LonText(own.lon).c_str(), speedKn, bearing));
        out += Sentence(Format("$GPGGA,%s,%s,%s,1,10,0.8,8.0,M,42.0,M,,", time.c_str(), LatText(own.lat).c_str(),
                               LonText(own.lon).c_str()));
        out += Sentence(Format("$HEHDT,%.1f,T", bearing));
        if (t % 2 == 0) {
            const double depth = 8.0 + 4.0 * std::sin(t / 30.0);
            out += Sentence(Format("$SDDBT,%.1f,f,%.1f,M,%.1f,F", depth / 0.3048, depth, depth / 1.8288));
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--route") return WriteRouteVoyage(argv[2], argv[3]);
    if ((argc == 3 || argc == 6) && std::string(argv[1]) == "--lost-fix")
        return argc == 3 ? WriteLostFixVoyage(argv[2], 8, 12, 8)
                         : WriteLostFixVoyage(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (argc == 3 && std::string(argv[1]) == "--testholm") return WriteFile(argv[2], TestholmVoyage()) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: %s OUTPUT\n       %s --route GPS_OUTPUT RADAR_OUTPUT\n"
                     "       %s --lost-fix OUTPUT [GOOD LOST AFTER]\n       %s --testholm OUTPUT\n",
                     argv[0], argv[0], argv[0], argv[0]);
        return 2;
    }
    return WriteFile(argv[1], OslofjordVoyage()) ? 0 : 1;
}
