#include "app/AppState.h"

// Chart-window state that no chart code sets yet; each moves to the chart
// window with the code that uses it.
uint8_t gExtraChartShown;

ChartWindowCalls gChartCalls;
AppCalls gAppCalls;
std::function<TPoint()> gPointerPosition;
std::function<void(const TPoint&)> gMovePointer;
