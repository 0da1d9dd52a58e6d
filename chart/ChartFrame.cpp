#include "chart/ChartFrame.h"

#include <cmath>
#include <cstdio>

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "platform/chart/Present.h"
#include "shared/Globals.h"
#include "store/DbaseWin.h"

double gGraticuleUnitsPerDegree = 18000.0;
double gGraticuleQuarterTurn = 0;
double gGraticuleHalfTurn = 0;
double gGraticuleFullTurn = 0;

void InitGraticuleUnits() {
    gGraticuleQuarterTurn = 90 * gGraticuleUnitsPerDegree;
    gGraticuleHalfTurn = 180 * gGraticuleUnitsPerDegree;
    gGraticuleFullTurn = 360 * gGraticuleUnitsPerDegree;
}

namespace {
[[maybe_unused]] const bool kGraticuleUnitsSet = (InitGraticuleUnits(), true);

// A tick loop never runs longer than this, whatever the extent held.
constexpr int kMaxTicks = 2000;
constexpr int kMaxBarSegments = 10000;
constexpr double kDistanceBarMaxScale = 3500000;
constexpr double kDistanceBarLongScale = 120000;

bool ToView(const GeoPoint& g, TPoint& v) {
    if (!gMainMapView.pMap || !gMainMapView.pMap->Geo2Map(g, v)) return false;
    gMainMapView.Map2Win(&v, &v, 1);
    return true;
}

bool FromView(const TPoint& v, GeoPoint& g) {
    if (!gMainMapView.pMap) return false;
    TPoint m;
    gMainMapView.Win2Map(&v, &m, 1);
    return gMainMapView.pMap->Map2Geo(m, g);
}

int ChooseInterval(double least, int maxIndex) {
    for (int i = 0; i <= maxIndex; ++i)
        if (!(double(gGraticuleIntervals[i]) < least)) return i;
    return maxIndex;
}

void FillAxis(GraticuleAxis& a, int index) {
    a.index = index;
    a.interval = gGraticuleIntervals[index];
    a.step = a.interval / kGraticuleTicksPerLabel;
    a.format = GraticuleFormatIndex(index);
}
}  // namespace

const float gGraticuleIntervals[kGraticuleIntervalCount] = {
    5,     10,    15,    25,    50,     75,     100,    150,    300,    600,     900,     1500,    3000,    4500,
    6000,  9000,  18000, 36000, 72000,  90000,  180000, 270000, 360000, 540000,  810000,  1080000, 1620000, 2160000,
};

const char* const gGraticuleFormats[3] = {"%d", "%d %02d'", "%d %02d'%02d\""};

const TPoint gNorthArrowTemplate[6] = {{7, 0}, {0, -32}, {-7, 0}, {7, 0}, {0, 32}, {0, -39}};

int GraticuleFormatIndex(int intervalIndex) {
    if (intervalIndex < 8) return 2;
    if (intervalIndex <= 15) return 1;
    return 0;
}

void FormatGraticuleLabel(int32_t value, char* text, size_t size, int format) {
    if (!text || size == 0) return;
    text[0] = '\0';
    if (format < 0 || format >= 3) return;
    int64_t seconds = int64_t(value) / 5;
    if (seconds < 0) seconds = -seconds;
    if (seconds > 648000) seconds = 648000;
    const int s = int(seconds);
    std::snprintf(text, size, gGraticuleFormats[format], s / 3600, (s / 60) % 60, s % 60);
}

bool LatitudeAxis(double south, double north, GraticuleAxis& a) {
    const double h = (north - south) * gGraticuleUnitsPerDegree;
    if (!(h > 0) || !(h < gGraticuleHalfTurn)) return false;
    FillAxis(a, ChooseInterval(h / 3, kLatitudeIntervalMax));
    a.first = std::floor(south * gGraticuleUnitsPerDegree / a.interval) * a.interval;
    while (!(a.first > -gGraticuleQuarterTurn)) a.first += a.step;
    a.last = std::ceil(north * gGraticuleUnitsPerDegree / a.interval) * a.interval;
    while (!(a.last < gGraticuleQuarterTurn)) a.last -= a.step;
    return true;
}

bool LongitudeAxis(double west, double east, GraticuleAxis& a) {
    double w = (east - west) * gGraticuleUnitsPerDegree;
    if (!std::isfinite(w) || !std::isfinite(west)) return false;
    if (w < 0) w += gGraticuleFullTurn;
    FillAxis(a, ChooseInterval(w / 4, kLongitudeIntervalMax));
    a.first = std::floor(west * gGraticuleUnitsPerDegree / a.interval) * a.interval;
    a.last = std::floor(east * gGraticuleUnitsPerDegree / a.interval) * a.interval;
    if (a.last != a.first) a.last += a.interval;
    for (double* v : {&a.first, &a.last}) {
        while (*v >= gGraticuleHalfTurn) *v -= gGraticuleFullTurn;
        while (*v < -gGraticuleHalfTurn) *v += gGraticuleFullTurn;
    }
    return true;
}

std::vector<double> LatitudeTicks(const GraticuleAxis& a) {
    std::vector<double> ticks;
    if (!(a.step > 0)) return ticks;
    for (int n = 0; n < kMaxTicks; ++n) {
        const double v = a.first + n * a.step;
        if (!(v <= a.last)) break;
        ticks.push_back(v);
    }
    return ticks;
}

std::vector<double> LongitudeTicks(const GraticuleAxis& a) {
    std::vector<double> ticks;
    if (!(a.step > 0)) return ticks;
    for (int n = 0; n < kMaxTicks; ++n) {
        double v = a.first + n * a.step;
        while (v >= gGraticuleHalfTurn) v -= gGraticuleFullTurn;
        if (v == a.last) break;
        ticks.push_back(v);
    }
    return ticks;
}

double DistanceBarSegment(double displayScale) {
    if (!(displayScale <= kDistanceBarMaxScale)) return 0;
    return displayScale < kDistanceBarLongScale ? 0.5 : 5.0;
}

std::vector<GeoPoint> DistanceBarPoints(const GeoPoint& start, double segmentNm, double firstTick, double lastTick) {
    std::vector<GeoPoint> points{start};
    if (!(segmentNm > 0)) return points;
    GeoPoint at = start;
    for (int i = 0; i < kMaxBarSegments; ++i) {
        GeoPoint next;
        DPC(at, next, 0.0, segmentNm);
        points.push_back(next);
        const double t = nrm2deg(next.lat) * gGraticuleUnitsPerDegree;
        if (t < firstTick || t > lastTick) break;
        at = next;
    }
    return points;
}

const char* DepthUnitLabel(bool notMetres, double unitFactor) {
    if (!notMetres) return nullptr;
    return unitFactor >= 0.1 ? "FOOT " : "FATH.";
}

// ---- drawing ----

void TMapWindow::DrawChartFrame(TDC& dc, const TRect& r) {
    if (!gMainMapView.pMap) return;
    if (!gNorthUp && gAutoFollow) return;
    // The rectangle is in view coordinates, y upward: its `top` field holds
    // the lower screen edge.
    const int left = r.left, right = r.right, lower = r.top, upper = r.bottom;
    const GeoRect g = ViewExtent(gMainMapView, r);
    const double west = g.west * kNrmToDeg, south = g.south * kNrmToDeg, north = g.north * kNrmToDeg;
    double east = g.east * kNrmToDeg;
    if (west > east) east += 360;
    GraticuleAxis lat, lon;
    if (!LatitudeAxis(south, north, lat) || !LongitudeAxis(west, east, lon)) return;

    const TPen framePen(ChartColor(0), 0, PS_SOLID);
    const TPen innerPen(ChartColor(2), 0, PS_SOLID);
    const TPen barPen(ChartColor(6), 0, PS_SOLID);
    const TFont font("Arial", -12, 0, 0, 0, 100);
    const TPen oldPen = dc.SelectObject(framePen);
    const TBrush oldBrush = dc.SelectObject(TBrush::Null());
    const TFont oldFont = dc.SelectObject(font);
    const unsigned oldAlign = dc.SetTextAlign(TA_BOTTOM);
    const TColor oldText = dc.SetTextColor(ChartColor(0));
    const int oldBk = dc.SetBkMode(TRANSPARENT);
    char label[32];

    const std::vector<double> latTicks = LatitudeTicks(lat);
    for (size_t n = 0; n < latTicks.size(); ++n) {
        const double v = latTicks[n];
        TPoint p;
        if (!ToView(GeoPoint{g.west, deg2nrm(v / gGraticuleUnitsPerDegree)}, p)) continue;
        if (n % kGraticuleTicksPerLabel == 0) {
            DrawClippedLine(dc, left, p.y, right, p.y);
            FormatGraticuleLabel(Map::round(v), label, sizeof label, lat.format);
            dc.TextOut(left + 6, p.y, std::string_view(label));
        } else {
            DrawClippedLine(dc, left, p.y, left + 8, p.y);
            DrawClippedLine(dc, right, p.y, right - 8, p.y);
        }
    }
    const std::vector<double> lonTicks = LongitudeTicks(lon);
    for (size_t n = 0; n < lonTicks.size(); ++n) {
        const double v = lonTicks[n];
        TPoint p;
        if (!ToView(GeoPoint{deg2nrm(v / gGraticuleUnitsPerDegree), g.south}, p)) continue;
        if (n % kGraticuleTicksPerLabel == 0) {
            DrawClippedLine(dc, p.x, lower, p.x, upper);
            FormatGraticuleLabel(Map::round(v), label, sizeof label, lon.format);
            dc.TextOut(p.x + 2, lower + 6, std::string_view(label));
        } else {
            DrawClippedLine(dc, p.x, lower, p.x, lower + 8);
            DrawClippedLine(dc, p.x, upper, p.x, upper - 8);
        }
    }

    dc.Rectangle(left, lower, right, upper);
    dc.Rectangle(left + 3, lower + 3, right - 3, upper - 3);
    dc.SelectObject(innerPen);
    dc.Rectangle(left + 1, lower + 1, right - 1, upper - 1);
    dc.Rectangle(left + 2, lower + 2, right - 2, upper - 2);

    const double segment = DistanceBarSegment(DisplayScale);
    GeoPoint start;
    if (segment > 0 && FromView(TPoint(left + 1, lower + 1), start)) {
        start.lat = deg2nrm(lat.first / gGraticuleUnitsPerDegree);
        const std::vector<GeoPoint> bar = DistanceBarPoints(start, segment, lat.first, lat.last);
        const TPen& firstPen = segment >= 5.0 ? framePen : barPen;
        TPoint from;
        bool have = ToView(bar.front(), from);
        for (size_t i = 1; i < bar.size(); ++i) {
            TPoint to;
            const bool ok = ToView(bar[i], to);
            if (have && ok) {
                dc.SelectObject(i % 2 == 1 ? firstPen : innerPen);
                DrawClippedLine(dc, from.x, from.y + 3, to.x, to.y + 3);
                DrawClippedLine(dc, from.x + 1, from.y + 3, to.x + 1, to.y + 3);
            }
            from = to;
            have = ok;
        }
    }

    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
    dc.SelectObject(oldFont);
    dc.SetTextAlign(oldAlign);
    dc.SetTextColor(oldText);
    dc.SetBkMode(oldBk);
}

void TMapWindow::DrawNorthArrow(TDC& dc) {
    const TPen pen(ChartColor(1), 0, PS_SOLID);
    const TBrush northHalf(ChartColor(2));
    const TBrush southHalf(ChartColor(6));
    TPoint placed[6];
    for (int i = 0; i < 6; ++i) {
        TPoint p = gNorthArrowTemplate[i];
        gMainMapView.Map2Win(&p, &p, 1);
        placed[i] = TPoint(73 - p.x, 113 + p.y);
    }
    const TPen oldPen = dc.SelectObject(pen);
    const TBrush oldBrush = dc.SelectObject(northHalf);
    TPoint half[4] = {placed[0], placed[1], placed[2], placed[3]};
    dc.Polygon(half, 4);
    half[1] = placed[4];
    dc.SelectObject(southHalf);
    dc.Polygon(half, 4);
    if (Database) {
        Database->DrawObjectLabel(dc, placed[5].x - 11, placed[5].y, 0, 1, 0, "N", 0);
        if (const char* unit = DepthUnitLabel(gDepthNotMetres != 0, gDepthUnitFactor))
            Database->DrawObjectLabel(dc, gScreenWidthPx - 51, 10, 0, 2, 47, unit, 0);
    }
    dc.SelectObject(oldPen);
    dc.SelectObject(oldBrush);
}
