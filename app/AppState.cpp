#include "app/AppState.h"

// The chart window defines these when it is built; weak so its own win.
#define QM_CHART_STATE __attribute__((weak))
QM_CHART_STATE int32_t gIdleCounter;
QM_CHART_STATE uint8_t gAutoFollow;
QM_CHART_STATE int32_t gAutoRangeCounter;
QM_CHART_STATE int32_t gZoomRequest;
QM_CHART_STATE uint8_t gNewMapRequest;
QM_CHART_STATE int32_t gRequestedChartLevel = -2;
QM_CHART_STATE int32_t gChartLevel;
QM_CHART_STATE double gMagnification = 1.0;
QM_CHART_STATE uint8_t gAlarmRouteDeviation;
QM_CHART_STATE uint8_t gAlarmMuted;
QM_CHART_STATE uint8_t gAlarmActive;
QM_CHART_STATE int32_t gBearingState;
QM_CHART_STATE int32_t gLineEditState;
QM_CHART_STATE uint8_t gPaletteBusy;
QM_CHART_STATE int32_t gEditObjectType;
QM_CHART_STATE int32_t gDeleteKind;
QM_CHART_STATE int32_t gCatchKind;
QM_CHART_STATE int32_t gCursorShapeRequest;
QM_CHART_STATE int32_t gListMode;
QM_CHART_STATE int32_t gMouseMode;
QM_CHART_STATE uint8_t gRouteAddMode;
QM_CHART_STATE double gKeyedPosition[2];
QM_CHART_STATE uint8_t gAskObjectInfo;
QM_CHART_STATE uint8_t gCourseUp;
QM_CHART_STATE double gRadarRangeLast;
QM_CHART_STATE uint8_t gLookAhead;
QM_CHART_STATE uint8_t gTrackRecording;
QM_CHART_STATE uint8_t gShowTracks;
QM_CHART_STATE uint8_t gPlotScreenMode;
QM_CHART_STATE uint8_t gShow2DBackground;
QM_CHART_STATE uint8_t g3DViewOn;
QM_CHART_STATE uint8_t gExtraChartShown;
QM_CHART_STATE uint8_t gShowArpaTargets;
QM_CHART_STATE uint8_t gShowAisTargets;
QM_CHART_STATE uint8_t g3DViewerReady;
QM_CHART_STATE int32_t gRecordingTrackId;
QM_CHART_STATE int32_t gTrackPointNumber;
QM_CHART_STATE uint8_t gTrackFull;
QM_CHART_STATE uint8_t gFixBlink;

ChartWindowCalls gChartCalls;
AppCalls gAppCalls;
std::function<TPoint()> gPointerPosition;
std::function<void(const TPoint&)> gMovePointer;
