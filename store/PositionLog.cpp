#include "store/PositionLog.h"

int32_t gLogPeriodStart = 0;

// The log lines come with the log itself; until then the timer's period
// runs and nothing is written.
void AppendPositionLog() {}
