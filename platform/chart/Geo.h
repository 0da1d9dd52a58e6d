#pragma once
// Engine positions and geodesy: the small core of the chart engine that the
// navigation code needs without any chart loaded. Reentrant: reader threads
// call DPC and IPC.
#include <cstdint>

// Engine units: 2^31 units = 180 degrees, longitude first.
inline constexpr double kNrmToDeg = 8.381903171539305e-8;

struct GeoPoint {
    int32_t lon = 0;
    int32_t lat = 0;
    friend bool operator==(const GeoPoint&, const GeoPoint&) = default;
};

// A rectangle in engine units. A rectangle whose west edge lies east of its
// east edge crosses the antimeridian.
struct GeoRect {
    int32_t west = 0;
    int32_t south = 0;
    int32_t east = 0;
    int32_t north = 0;
    friend bool operator==(const GeoRect&, const GeoRect&) = default;
};

inline constexpr GeoRect kWholeWorldRect{-2147483647, -1073741824, 2147483647, 1073741824};

// Degrees (or radians) to engine units, to the nearest unit, saturating at the
// ends of the 32-bit range.
int32_t deg2nrm(double degrees);
int32_t rad2nrm(double radians);
inline double nrm2deg(int32_t units) { return units * kNrmToDeg; }

// Direct geodesic on WGS84: from `from`, along `azimuthRad` (true, clockwise
// from north) for `distanceNm` nautical miles, into `to`.
void DPC(const GeoPoint& from, GeoPoint& to, double azimuthRad, double distanceNm);

// Inverse geodesic on WGS84: distance in nautical miles and the initial
// azimuth in radians (0..2π) from `a` to `b`.
void IPC(const GeoPoint& a, const GeoPoint& b, double& distanceNm, double& azimuthRad);

// Overlap of two rectangles and the inside test of a point (edges count as
// inside). Either rectangle may cross the antimeridian.
bool operator&(const GeoRect& a, const GeoRect& b);
bool operator&(const GeoRect& r, const GeoPoint& p);

// The intersection of rectangles as a list: a rectangle across the
// antimeridian meets another in up to two pieces.
class GeoCover {
public:
    void clear() { count_ = 0; }
    int count() const { return count_; }
    const GeoRect& operator[](int i) const { return rects_[i]; }
    void add(const GeoRect& r) {
        if (count_ < kMax) rects_[count_++] = r;
    }

private:
    static constexpr int kMax = 4;
    GeoRect rects_[kMax];
    int count_ = 0;
};
GeoCover operator*(const GeoRect& a, const GeoRect& b);

// Coordinate texts. The format table's entries are printf patterns of a
// degree and a minute field (entry 0: "DDD MM.mm"); the hemisphere letter is
// appended. `halfRange` is 2^31 for longitudes and 2^30 for latitudes.
// The trailing numbers are the degree field width, the degrees of a quarter
// turn, minutes per degree and the minute fraction (3, 90, 60, 100).
extern const char* const _apszgpFormat[];
extern const int _ngpFormatNum;

// Parses " 59 00.00N" (degrees, optional minutes, optional letter or sign);
// `negLetter` names the negative hemisphere, `posLetter` the positive one.
// False on text that is no coordinate or lies outside the half range.
bool _str2crd(const char* text, int32_t& value, const char* format, const char* negLetter, const char* posLetter,
              uint32_t halfRange, int degreeWidth = 3, int quarterTurn = 90, int minutesPerDegree = 60,
              int minuteFraction = 100);
// Prints the value with the format and the letter of its hemisphere:
// `posLetter` first (N or E), then `negLetter`. Returns the text's length.
int _crd2str(char* out, int outSize, int32_t value, const char* format, const char* posLetter, const char* negLetter,
             uint32_t halfRange, int degreeWidth = 3, int quarterTurn = 90, int minutesPerDegree = 60,
             int minuteFraction = 100);

// The chart producers: field 1 a short code, field 2 the agency's short name,
// field 3 its long name; `agency` is the S-57 agency code.
struct HosEntry {
    const char* field1;
    const char* field2;
    const char* field3;
    int agency;
};
extern const HosEntry* const _HosTable;
extern const int _nHosNum;
// Index of an S-57 agency code in the producer table, 0 when unknown.
int HosIndexOfAgency(int agency);
