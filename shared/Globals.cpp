#include "shared/Globals.h"

#include <cmath>

VesselGeometry gVessel;

char gChartRootDir[256];
char gChartCatalogDir[256];
char gChrListDir[256];
char gDbRoot[256];
char gHelpCommand[260];
char gDictionaryDir[260];
char gTidesDir[260];
char gWndSuffix[9];
char gWindowTitle[kWindowTitleSize] = "Quillmap ";
char gIniPath[260];
char gStartDir[260];

uint8_t gAsWindow;
double gDepthUnitFactor = 0.1;
uint8_t gDepthNotMetres = 1;
int32_t gNmeaOutPeriods[4];
int32_t gEngineBufferPages = 256;

int32_t gNow;
std::tm gLocalTime;
uint8_t gFirstPlacementPending;

TPoint gScreenPoints[kScreenPointCount];
TRect gClientRect;
TRect gPaintRect;
GeoRect gViewGeoRect;
GeoRect gMarkedArea;
GeoRect gLightAreas[3];

int32_t gScreenWidthPx;
int32_t gScreenHeightPx;
uint8_t gWideDesktop;
int32_t gSecondScreenWidth;
int32_t gSecondScreenHeight;
int32_t gPixelsPerMetreX;
int32_t gPixelsPerMetreY;
char gTideDataPath[260];
int32_t gTideState;
uint8_t gPlatformNT;
uint8_t gMainWindowVisible;
uint8_t gFlagPairOn;
uint8_t gFlagTrackStarted;
int32_t gColorScheme;

TCm93Dictionary* gChartDictionary;
TPresLib* gPresLib;
const HosEntry* gEngineHosTable;

void DeriveVesselOutline(VesselGeometry& v) {
    const double s = v.Stem, t = v.Stern, b = v.Starboard, p = v.Port;
    const double c = (b - p) / 2;  // centre line, starboard of the antenna
    const double f = s - b - p;    // shoulders ahead of the antenna
    const double radius[5] = {s, std::hypot(b, f), std::hypot(b, -t), std::hypot(p, -t), std::hypot(p, f)};
    const double angle[5] = {std::atan2(c, s), std::atan2(b, f), std::atan2(b, -t), -std::atan2(p, -t),
                             -std::atan2(p, f)};
    for (int i = 0; i < 5; ++i) {
        v.OutlineRadius[i] = float(radius[i]);
        v.OutlineAngle[i] = float(angle[i]);
    }
}

void InitGlobalData() {
    for (auto& p : gScreenPoints) p = TPoint{};
    gClientRect = TRect{-1, -1, -1, -1};
    gPaintRect = TRect{-1, -1, -1, -1};
    gViewGeoRect = kWholeWorldRect;
    gMarkedArea = kWholeWorldRect;
    gLightAreas[0] = GeoRect{0, 0, 0, 0};
    gLightAreas[1] = GeoRect{0, 1, 0, 1};
    gLightAreas[2] = GeoRect{1, 1, 1, 1};
}

namespace {
// The records above are constant-initialised, so this runs after them
// whatever the order of the other modules.
[[maybe_unused]] const bool gGlobalsReady = (InitGlobalData(), true);
}  // namespace
