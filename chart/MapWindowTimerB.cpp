// The second half of the chart window's timer: every second tick (a cycle
// of 200 ms) the periodic tasks, the alarm cycle, the status prompt, the
// information boxes and the cursor.
#include "chart/ChartState.h"
#include "chart/InfoBox.h"
#include "chart/MapWindow.h"

int32_t gNoFixCycles = 0;
int32_t gNmeaOutTicks = 0;
int32_t gAlarmCycle = 0;
uint8_t gAlarmMissingGps = 0;
int32_t gMouseStillCycles = 0;
int32_t gLightDlgCycles = 0;
int32_t gRoutePaletteIdleTicks = 0;
int32_t gRouteResendCycles = 0;
int32_t gDepthSentenceCycles = 0;
float gLastShownDepth = 0.0f;
float gLastShownWindSpeed = 0.0f;
uint8_t gDepthDataSeen = 0;
uint8_t gWindDataSeen = 0;
int32_t gPlaceMarkLast[2] = {};
uint8_t gPosBoxShowsCursor = 0;
int32_t gCurrentCursorShape = 0;
int32_t gLastShownMouseMode = -1;
uint8_t gCloseInfoBoxesA = 0;
uint8_t gDrawingNewObject = 0;
uint8_t gCursorTracking = 0;
uint8_t gPickTrackRequest = 0;
uint8_t gPickLineRequest = 0;
uint8_t gCancelInfoModeRequest = 0;
uint8_t gPlaceCursorRequest = 0;
double gLineBearing = 0.0;
double gLineDistance = 0.0;
int32_t gIdleCounter = 0;
int32_t gEditObjectType = 0;
uint8_t gFixBlink = 0;

void TMapWindow::ForgetWindow(TWindow* w) {
    if (!w) return;
    for (TWindow** m : {&ArpaDlg, &AisDlg, &LightDlg, &ListDlg, &IndexDlg, &RoutePalette, &SymbolPalette, &LinePalette,
                        &PositionDlg, &DateDlg, &DepthDlg, &WindDlg, &AlarmDlg, &BearingInfoDlg, &GpsPosDlg,
                        &SogCogDlg, &RouteInfoDlg1, &RouteInfoDlg2, &ExtraChart})
        if (*m == w) *m = nullptr;
}
