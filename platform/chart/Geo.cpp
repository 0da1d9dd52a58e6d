#include "platform/chart/Geo.h"

#include <GeographicLib/Geodesic.hpp>

#include <cmath>
#include <limits>
#include <numbers>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr double kMetresPerNm = 1852.0;

int32_t saturate(double units) {
    if (!(units == units)) return 0;  // NaN
    if (units >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (units <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(std::lround(units));
}

double wrapLon(double deg) {
    double r = std::remainder(deg, 360.0);
    return r;
}
}  // namespace

int32_t deg2nrm(double degrees) { return saturate(degrees / kNrmToDeg); }

int32_t rad2nrm(double radians) { return deg2nrm(radians * 180.0 / std::numbers::pi); }

void DPC(const GeoPoint& from, GeoPoint& to, double azimuthRad, double distanceNm) {
    const auto& g = GeographicLib::Geodesic::WGS84();
    double lat2 = 0, lon2 = 0;
    g.Direct(nrm2deg(from.lat), nrm2deg(from.lon), azimuthRad * 180.0 / std::numbers::pi,
             distanceNm * kMetresPerNm, lat2, lon2);
    to.lat = deg2nrm(lat2);
    to.lon = deg2nrm(wrapLon(lon2));
}

void IPC(const GeoPoint& a, const GeoPoint& b, double& distanceNm, double& azimuthRad) {
    const auto& g = GeographicLib::Geodesic::WGS84();
    double s12 = 0, azi1 = 0, azi2 = 0;
    g.Inverse(nrm2deg(a.lat), nrm2deg(a.lon), nrm2deg(b.lat), nrm2deg(b.lon), s12, azi1, azi2);
    distanceNm = s12 / kMetresPerNm;
    double az = azi1 * std::numbers::pi / 180.0;
    if (az < 0) az += 2 * std::numbers::pi;
    azimuthRad = az;
}

namespace {
// Pieces of a rectangle that do not cross the antimeridian.
int splitRect(const GeoRect& r, GeoRect out[2]) {
    if (r.west <= r.east) {
        out[0] = r;
        return 1;
    }
    out[0] = GeoRect{r.west, r.south, std::numeric_limits<int32_t>::max(), r.north};
    out[1] = GeoRect{std::numeric_limits<int32_t>::min(), r.south, r.east, r.north};
    return 2;
}
bool plainOverlap(const GeoRect& a, const GeoRect& b) {
    return a.west <= b.east && b.west <= a.east && a.south <= b.north && b.south <= a.north;
}
}  // namespace

bool operator&(const GeoRect& a, const GeoRect& b) {
    GeoRect pa[2], pb[2];
    int na = splitRect(a, pa), nb = splitRect(b, pb);
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j)
            if (plainOverlap(pa[i], pb[j])) return true;
    return false;
}

bool operator&(const GeoRect& r, const GeoPoint& p) {
    if (p.lat < r.south || p.lat > r.north) return false;
    if (r.west <= r.east) return p.lon >= r.west && p.lon <= r.east;
    return p.lon >= r.west || p.lon <= r.east;
}

GeoCover operator*(const GeoRect& a, const GeoRect& b) {
    GeoCover c;
    GeoRect pa[2], pb[2];
    int na = splitRect(a, pa), nb = splitRect(b, pb);
    for (int i = 0; i < na; ++i)
        for (int j = 0; j < nb; ++j) {
            const GeoRect& x = pa[i];
            const GeoRect& y = pb[j];
            if (!plainOverlap(x, y)) continue;
            c.add(GeoRect{std::max(x.west, y.west), std::max(x.south, y.south), std::min(x.east, y.east),
                          std::min(x.north, y.north)});
        }
    return c;
}

namespace {
const char* const kFormats[] = {"%*d %05.2f", "%*d %06.3f", "%*d %04.1f"};
const HosEntry kHos[] = {
    {"--", "Unknown", "Unknown producer", 0},
    {"XX", "Test", "Fictional test charts", 1},
    {"US", "NOAA", "NOAA Office of Coast Survey", 550},
    {"NO", "NHS", "Norwegian Hydrographic Service", 415},
    {"GB", "UKHO", "United Kingdom Hydrographic Office", 540},
    {"DE", "BSH", "Bundesamt fuer Seeschifffahrt und Hydrographie", 160},
    {"SE", "SMA", "Swedish Maritime Administration", 490},
    {"DK", "DGA", "Danish Geodata Agency", 130},
    {"FI", "FTA", "Finnish Transport Infrastructure Agency", 170},
};
}  // namespace

const char* const _apszgpFormat[] = {kFormats[0], kFormats[1], kFormats[2]};
const int _ngpFormatNum = 3;
const HosEntry* const _HosTable = kHos;
const int _nHosNum = int(sizeof kHos / sizeof kHos[0]);

int HosIndexOfAgency(int agency) {
    for (int i = 1; i < _nHosNum; ++i)
        if (kHos[i].agency == agency) return i;
    return 0;
}

bool _str2crd(const char* text, int32_t& value, const char* /*format*/, const char* negLetter, const char* posLetter,
              uint32_t halfRange, int /*degreeWidth*/, int quarterTurn, int minutesPerDegree, int /*minuteFraction*/) {
    if (!text || quarterTurn <= 0 || minutesPerDegree <= 0) return false;
    const char* s = text;
    while (*s == ' ' || *s == '\t') ++s;
    int sign = 1;
    if (*s == '-' || *s == '+') {
        if (*s == '-') sign = -1;
        ++s;
    }
    char* end = nullptr;
    double deg = std::strtod(s, &end);
    if (end == s) return false;
    s = end;
    double minutes = 0;
    while (*s == ' ' || *s == '\t') ++s;
    if ((*s >= '0' && *s <= '9') || *s == '.') {
        minutes = std::strtod(s, &end);
        if (end == s) return false;
        s = end;
    }
    while (*s == ' ' || *s == '\t') ++s;
    if (*s) {
        char c = char(std::toupper(static_cast<unsigned char>(*s)));
        auto is = [c](const char* letter) { return letter && std::toupper(static_cast<unsigned char>(*letter)) == c; };
        if (is(negLetter)) sign = -sign;
        else if (!is(posLetter)) return false;
        ++s;
        while (*s == ' ' || *s == '\t') ++s;
        if (*s) return false;
    }
    if (minutes < 0 || minutes >= minutesPerDegree || deg < 0) return false;
    double degrees = sign * (deg + minutes / minutesPerDegree);
    double units = degrees * (1073741824.0 / quarterTurn);
    if (std::fabs(units) > double(halfRange)) return false;
    value = saturate(units);
    return true;
}

int _crd2str(char* out, int outSize, int32_t value, const char* format, const char* posLetter, const char* negLetter,
             uint32_t /*halfRange*/, int degreeWidth, int quarterTurn, int minutesPerDegree, int minuteFraction) {
    if (!out || outSize <= 0) return 0;
    if (!format || quarterTurn <= 0 || minutesPerDegree <= 0) format = kFormats[0];
    double degrees = std::fabs(double(value)) * quarterTurn / 1073741824.0;
    // Round to the printed minute fraction first so 59.9999' becomes the next degree.
    long long fractions = std::llround(degrees * minutesPerDegree * std::max(1, minuteFraction));
    long long perDegree = (long long)minutesPerDegree * std::max(1, minuteFraction);
    int whole = int(fractions / perDegree);
    double minutes = double(fractions % perDegree) / std::max(1, minuteFraction);
    const char* letter = value < 0 ? negLetter : posLetter;
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, format, degreeWidth, whole, minutes);
    if (n < 0) n = 0;
    std::string text(buf, std::min<size_t>(size_t(n), sizeof buf - 1));
    if (letter) text += letter;
    int len = int(std::min<size_t>(text.size(), size_t(outSize - 1)));
    std::memcpy(out, text.data(), size_t(len));
    out[len] = 0;
    return len;
}
