#include "app/AppState.h"

// Chart-window state that no chart code sets yet; each moves to the chart
// window with the code that uses it.
int32_t gLineEditState;
uint8_t gTrackRecording;
uint8_t gExtraChartShown;
uint8_t gShowArpaTargets;
uint8_t gShowAisTargets;
int32_t gRecordingTrackId;
int32_t gTrackPointNumber;
uint8_t gTrackFull;

ChartWindowCalls gChartCalls;
AppCalls gAppCalls;
std::function<TPoint()> gPointerPosition;
std::function<void(const TPoint&)> gMovePointer;
