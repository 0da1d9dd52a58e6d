#pragma once
// The daily position log.
#include <cstdint>

// Start of the current log period (seconds since 1970).
extern int32_t gLogPeriodStart;
// Appends one line for the own position to today's log.
void AppendPositionLog();
