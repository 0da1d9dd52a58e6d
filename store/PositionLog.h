#pragma once
// The daily position log and the route list in the "log" folder of the
// start folder. User-interface thread.
#include <cstdint>
#include <ctime>

extern int32_t gLogPeriodStart;  // start of the current log period

// Start of the log period that the local time `now` lies in, for the
// interval gLogInterval; stored in gLogPeriodStart as well.
int32_t ComputeLogPeriodStart(std::time_t now);
// The same for the current time.
int32_t ComputeLogPeriodStart();

// Appends one line for the own position, speed and heading to today's log
// ("log/YYMMDD.txt", from gLocalTime). With `positionFromLink` (the
// instance link delivers the position and no GPS of our own does) the
// position comes from the navigation block rather than from the last
// position sentence. False when the line could not be written.
bool AppendPositionLog(bool positionFromLink);

// Rewrites "log/route.txt" with the followed route; nothing while no route
// is followed. Creates the "log" folder when it is missing. False when
// nothing was written.
bool WriteRouteList();
