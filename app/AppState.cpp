#include "app/AppState.h"

ChartWindowCalls gChartCalls;
AppCalls gAppCalls;
std::function<TPoint()> gPointerPosition;
std::function<void(const TPoint&)> gMovePointer;
