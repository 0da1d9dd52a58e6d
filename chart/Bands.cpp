#include "chart/Bands.h"

#include <cmath>

const int32_t gBandChartScale[kBandCount] = {3000000, 1000000, 200000, 100000, 50000, 20000, 7500, 20000000};
const int32_t gBandDisplayScale[kBandCount] = {3000000, 1000000, 300000, 100000, 30000, 15000, 7500, 20000000};
const double gBandDepthSteps[kBandCount][4] = {
    {100, 200, 500, 1000}, {100, 200, 500, 1000}, {10, 20, 30, 50}, {10, 20, 30, 50},
    {5, 10, 20, 30},       {5, 10, 15, 20},       {2, 5, 10, 15},   {2, 5, 10, 15},
};

int BandToChartLevel(int band) { return band >= 0 && band < kGlobalBand ? band + 1 : 0; }
int ChartLevelToBand(int level) { return level >= 1 && level <= kGlobalBand ? level - 1 : kGlobalBand; }
int RequestToBand(int request) {
    if (request == -1) return kGlobalBand;
    if (request >= 0 && request < kBandCount) return request;
    return -1;
}
int BandToRequest(int band) { return band >= 0 && band < kBandCount ? band : kNoRequest; }
int BandToAutoRank(int band) { return band == kGlobalBand ? -1 : band; }
int AutoRankToBand(int rank) { return rank < 0 ? kGlobalBand : rank; }

const char* MagnificationLabel(double m) {
    struct Entry {
        double value;
        const char* text;
    };
    static const Entry kLabels[] = {{1, "x 1"},  {2, "x 2"},   {4, "x 4"},   {0.5, "x 1/2"}, {8, "x 8"},
                                    {16, "x 16"}, {0.25, "x 1/4"}, {32, "x 32"}, {64, "x 64"}};
    for (const auto& e : kLabels)
        if (m == e.value) return e.text;
    return "";
}

int DetailLevel(double chartScale, double displayScale) {
    if (!(displayScale != 0)) return -1;
    int e = 0;
    std::frexp(chartScale / displayScale, &e);
    return e - 1;
}

bool LookAheadPassed(int32_t x, int32_t y, int32_t t, double cog, float azimuthRad) {
    float rel = float(cog - double(float(double(azimuthRad) * 57.29577951308232)));
    if (rel < 0) rel += 360.0f;
    if (rel > 350 || rel < 10) return y > -t;
    if (rel > 170 && rel < 190) return y < t;
    if (rel > 80 && rel < 100) return x > -t;
    if (rel > 260 && rel < 280) return x < t;
    const double r = double(rel) * 0.017453292519943295;
    const float s = float(t / std::sin(r));
    const float c = float(t / std::cos(r));
    const float k = c / s;
    const float m = k * s;
    const float v = float(x) * k + m;
    if (rel > 90 && rel < 270) return float(-y) > v;
    return float(-y) < v;
}

ZoomStep DecideZoomIn(int band, double mag, double displayScale, const CoverageTest& covered) {
    ZoomStep z;
    if (band == kGlobalBand) {
        z.kind = ZoomStep::RequestBand;
        z.band = 0;
        return z;
    }
    int i = band;
    bool found = false;
    while (i < 6 && !found) {
        ++i;
        found = covered(i);
    }
    z.pointerToCentre = true;
    if (found && gBandDisplayScale[i] >= 0.3 * displayScale) {
        z.kind = ZoomStep::RequestBand;
        z.band = i;
        return z;
    }
    if (!found && band == 0 && mag == 16) {
        z.kind = ZoomStep::RequestBand;
        z.band = 3;
        return z;
    }
    if (mag > 32) {
        if (found) {
            z.kind = ZoomStep::RequestBand;
            z.band = i;
        }
        return z;
    }
    z.kind = ZoomStep::Rescale;
    z.magnification = mag * 2;
    z.displayScale = displayScale * 0.5;
    return z;
}

ZoomStep DecideZoomOut(int band, double mag, double displayScale, const CoverageTest& covered) {
    ZoomStep z;
    if (!(mag > 1.0)) {
        int to = -1;
        switch (band) {
            case 0: to = kGlobalBand; break;
            case 1: to = 0; break;
            case 2: to = 1; break;
            case kGlobalBand: return z;
            default: break;
        }
        if (to >= 0) {
            z.kind = ZoomStep::RequestBand;
            z.band = to;
            return z;
        }
    }
    int i = band;
    bool found = false;
    while (i > 1 && !found) {
        --i;
        found = covered(i);
    }
    z.pointerToCentre = true;
    if (found && !(gBandDisplayScale[i] > 3.3333333333333335 * displayScale)) {
        z.kind = ZoomStep::RequestBand;
        z.band = i;
        return z;
    }
    if (mag >= 1.0) {
        z.kind = ZoomStep::Rescale;
        z.magnification = mag * 0.5;
        z.displayScale = displayScale * 2;
        return z;
    }
    z.kind = ZoomStep::RequestBand;
    z.band = found ? i : 0;
    return z;
}

AutoBandResult DecideAutoBand(const AutoBandInput& in) {
    AutoBandResult r;
    for (int b = 0; b < 7; ++b) r.available[b] = in.coveredAtOwnShip(b) ? 1 : 0;
    r.counter = 0;
    const int b = BandToAutoRank(in.band);
    int target = -1;
    bool haveTarget = false;
    if (b > 2 && !in.coveredAtProbe(in.band)) {
        target = 0;
        for (int k = b - 1; k >= 0; --k)
            if (r.available[k]) {
                target = k;
                break;
            }
        haveTarget = true;
        r.counter = -1250;
    } else {
        for (int k = 6; k >= 1; --k)
            if (r.available[k]) {
                target = k;
                haveTarget = true;
                break;
            }
    }
    if (haveTarget) {
        const bool down = target < b;
        if (down || (target > b && in.zoomRequest > 0)) {
            r.switched = true;
            r.endTick = true;
            r.target = target;
            if (in.radarMode) {
                r.radarRangeChanged = true;
                r.radarLevelRequest = target;
            } else {
                r.zoomRequest = 2;
                r.magnification = down ? 2.0 : 1.0;
                r.requestedLevel = target;
            }
        }
        return r;
    }
    if (in.band == kGlobalBand) {
        r.switched = true;
        r.endTick = true;
        r.target = 3;
        r.zoomRequest = 2;
        r.requestedLevel = 3;
        r.radarRangeChanged = in.radarMode;
    }
    return r;
}
