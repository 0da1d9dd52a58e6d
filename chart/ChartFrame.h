#pragma once
// The chart frame: graticule ticks, lines and labels at an interval chosen
// from a fixed table, the distance bar along the left edge, and the north
// arrow. The choices are pure functions; TMapWindow::DrawChartFrame and
// TMapWindow::DrawNorthArrow draw with them.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/chart/Geo.h"
#include "platform/gdi/Types.h"

// Graticule angles are counted in 1/5 arc-second.
extern double gGraticuleUnitsPerDegree;  // 18000
extern double gGraticuleQuarterTurn;     // 90 degrees
extern double gGraticuleHalfTurn;        // 180 degrees
extern double gGraticuleFullTurn;        // 360 degrees
// Sets the three turns from the units per degree; runs before the program starts.
void InitGraticuleUnits();

inline constexpr int kGraticuleIntervalCount = 28;
inline constexpr int kGraticuleTicksPerLabel = 5;
inline constexpr int kLatitudeIntervalMax = 24;
inline constexpr int kLongitudeIntervalMax = 25;
extern const float gGraticuleIntervals[kGraticuleIntervalCount];
extern const char* const gGraticuleFormats[3];
extern const TPoint gNorthArrowTemplate[6];

// The label format of an interval's table index: 2 below 8, 1 up to 15, else 0.
int GraticuleFormatIndex(int intervalIndex);
// A graticule value as text: degrees, minutes and seconds of its absolute
// value (at most 180 degrees) in the format of `format`; empty for a format
// of 3 or more. No hemisphere letter.
void FormatGraticuleLabel(int32_t value, char* text, size_t size, int format);

// One axis of the graticule: the interval between labelled lines, the tick
// step (a fifth of it), the label format and the first and last tick, all in
// 1/5 arc-second.
struct GraticuleAxis {
    int index = 0;
    double interval = 0;
    double step = 0;
    int format = 0;
    double first = 0;
    double last = 0;
};
// The latitude axis of a chart from `south` to `north` (degrees); false when
// its height is not above 0 or not below 180 degrees (nothing is drawn).
bool LatitudeAxis(double south, double north, GraticuleAxis& axis);
// The longitude axis from `west` to `east` (degrees; east raised by 360 when
// the chart crosses the antimeridian); false on a width that is no number.
bool LongitudeAxis(double west, double east, GraticuleAxis& axis);
// The tick values in drawing order; every fifth (from the first) is a
// labelled line. Longitudes wrap from 180 to -180 degrees and stop before the
// last tick.
std::vector<double> LatitudeTicks(const GraticuleAxis& axis);
std::vector<double> LongitudeTicks(const GraticuleAxis& axis);

// The distance bar's segment length in nautical miles at a display scale;
// 0 where no bar is drawn.
double DistanceBarSegment(double displayScale);
// The positions the bar steps through northward from `start`, the start
// first: it ends with the first end below `firstTick` or above `lastTick`
// (latitudes in 1/5 arc-second).
std::vector<GeoPoint> DistanceBarPoints(const GeoPoint& start, double segmentNm, double firstTick, double lastTick);

// The depth unit written beside the north arrow: null in metres.
const char* DepthUnitLabel(bool notMetres, double unitFactor);
