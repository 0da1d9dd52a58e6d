#pragma once
// Chart bands, their scales and the four encodings of the band, the zoom
// decisions and the automatic band rule, as pure functions the chart window
// runs with its own coverage test.
#include <cstdint>
#include <functional>

inline constexpr int kBandCount = 8;
inline constexpr int kGlobalBand = 7;
extern const int32_t gBandChartScale[kBandCount];
extern const int32_t gBandDisplayScale[kBandCount];
extern const double gBandDepthSteps[kBandCount][4];

// The four encodings: the window's band 0..7; `gChartLevel` (band + 1, 0 for
// band 7); `gRequestedChartLevel` (a band, -1 also band 7, -2 none); the
// automatic rule's rank (band, with 7 counted as -1).
inline constexpr int kNoRequest = -2;
int BandToChartLevel(int band);
int ChartLevelToBand(int level);
// -1 (no band) for kNoRequest.
int RequestToBand(int request);
int BandToRequest(int band);
int BandToAutoRank(int band);
int AutoRankToBand(int rank);

// Zoom gadget text of a magnification ("x 1/2"); empty for any other value.
const char* MagnificationLabel(double magnification);

// Binary exponent of chartScale / displayScale, minus one.
int DetailLevel(double chartScale, double displayScale);

// Whether the own ship (x, y: view offset from the chart centre, y up) has
// come within `threshold` pixels behind the centre along its course; `cog`
// true degrees, `azimuthRad` the view's rotation.
bool LookAheadPassed(int32_t x, int32_t y, int32_t threshold, double cog, float azimuthRad);

// Outcome of a zoom step.
struct ZoomStep {
    enum Kind { Nothing, RequestBand, Rescale } kind = Nothing;
    int band = -1;            // RequestBand
    double magnification = 0; // Rescale: the new magnification
    double displayScale = 0;  // Rescale: the new display scale
    bool pointerToCentre = false;
};
using CoverageTest = std::function<bool(int band)>;
ZoomStep DecideZoomIn(int band, double magnification, double displayScale, const CoverageTest& covered);
ZoomStep DecideZoomOut(int band, double magnification, double displayScale, const CoverageTest& covered);

// The automatic band rule after the counter has run out.
struct AutoBandInput {
    int band = 0;
    bool radarMode = false;
    int32_t zoomRequest = 0;
    CoverageTest coveredAtOwnShip;  // bands 0..6
    CoverageTest coveredAtProbe;    // the current band at the probe point
};
struct AutoBandResult {
    uint8_t available[7] = {};
    int32_t counter = 0;  // the counter's new value
    bool switched = false;
    bool endTick = false;
    int target = -1;      // band switched to
    // Effects on the globals when switched.
    int32_t zoomRequest = 0;
    double magnification = 0;   // 0: unchanged
    int32_t requestedLevel = kNoRequest;
    bool radarRangeChanged = false;
    int radarLevelRequest = -1;
};
AutoBandResult DecideAutoBand(const AutoBandInput& in);
