#pragma once
// Shared global records constructed before the program's entry runs, and the
// values read once from "DURUVI.INI" at start.
#include <cstdint>
#include <ctime>

#include "platform/chart/Geo.h"
#include "platform/gdi/Types.h"

// The own vessel around the GPS antenna, in metres.
struct VesselGeometry {
    float Stem = 2;
    float Stern = 2;
    float Starboard = 1;
    float Port = 1;
    // Bow, starboard shoulder, starboard quarter, port quarter, port shoulder.
    float OutlineRadius[5] = {};
    float OutlineAngle[5] = {};  // radians clockwise from the ship's head
    float Sounder = 0;           // transducer ahead of the antenna
};
// Fills the outline from the four distances.
void DeriveVesselOutline(VesselGeometry& v);

extern VesselGeometry gVessel;

// Configuration texts, with the capacities of their profile buffers.
extern char gChartRootDir[256];
extern char gChartCatalogDir[256];
extern char gChrListDir[256];
extern char gDbRoot[256];
extern char gHelpCommand[260];
extern char gDictionaryDir[260];
extern char gTidesDir[260];
extern char gWndSuffix[9];
inline constexpr int kWindowTitleSize = 15;  // 14 characters and the zero
inline constexpr const char* kWindowTitleBase = "Quillmap ";
extern char gWindowTitle[kWindowTitleSize];
extern char gIniPath[260];
extern char gStartDir[260];

extern uint8_t gAsWindow;
extern double gDepthUnitFactor;  // tenths of a metre to the display unit
extern uint8_t gDepthNotMetres;
// RMB, RMC and APB output periods, then the RTE switch.
enum { kOutRMB = 0, kOutRMC = 1, kOutAPB = 2, kOutRTE = 3 };
extern int32_t gNmeaOutPeriods[4];
extern int32_t gEngineBufferPages;  // bytes, despite the name

extern int32_t gNow;          // seconds since 1970
extern std::tm gLocalTime;
extern uint8_t gFirstPlacementPending;

// Scratch points of the chart window and the overview.
inline constexpr int kScreenPointCount = 13;
extern TPoint gScreenPoints[kScreenPointCount];
extern TRect gClientRect;
extern TRect gPaintRect;
extern GeoRect gViewGeoRect;
extern GeoRect gMarkedArea;
extern GeoRect gLightAreas[3];

// The application's screen metrics, tide state and chart engine objects.
extern int32_t gScreenWidthPx;   // halved on a wide desktop
extern int32_t gScreenHeightPx;
extern uint8_t gWideDesktop;
extern int32_t gSecondScreenWidth;
extern int32_t gSecondScreenHeight;
extern int32_t gPixelsPerMetreX;
extern int32_t gPixelsPerMetreY;
extern char gTideDataPath[260];
extern int32_t gTideState;  // 1 once tide data is loaded
extern uint8_t gPlatformNT;
extern uint8_t gMainWindowVisible;
extern uint8_t gFlagPairOn;
extern uint8_t gFlagTrackStarted;
extern int32_t gColorScheme;  // the scheme last applied, 0 day .. 3 night

class TCm93Dictionary;
class TPresLib;
class TGeoDb;
struct HosEntry;
extern TCm93Dictionary* gChartDictionary;
extern TPresLib* gPresLib;
extern TGeoDb* gGeoDb;  // defined with the chart window state
extern const HosEntry* gEngineHosTable;

// Sets the shared records to their start values; runs once before main.
void InitGlobalData();
