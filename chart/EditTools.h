#pragma once
// The state of the chart's drawing, editing and measuring tools that the
// palettes set and the mouse handlers and the tools act on (the rest is in
// chart/ChartState.h and shared/Route.h). User-interface thread only.
#include <cstdint>

extern int32_t gEditObjectId;      // the stored object held for moving (0 none)
extern int32_t gMovedPointIndex;   // 1-based route or line point being moved, 0 none
extern uint8_t gPlaceCursorParked; // a pointer request parked over the overview chart
extern uint8_t gLineIsArea;        // new lines are areas
extern int32_t gLineColor;         // colour 1..6 of new and edited lines, areas, zones and fields

// Windows virtual-key codes of the event marks.
enum : int {
    kMarkKeyQ = 0x51,
    kMarkKeyF5 = 0x74,
    kMarkKeyF6 = 0x75,
    kMarkKeyF7 = 0x76,
    kMarkKeyF9 = 0x78,
    kMarkKeyF10 = 0x79,
    kMarkKeyF11 = 0x7A,
    kMarkKeyF12 = 0x7B,
};

// What an event mark stores for a key or a symbol shape: the symbol code,
// the colour and the name ("@%.1f" of the depth for depth notes).
struct EventMarkSymbol {
    int code;
    int colour;
    char name[32];
};
EventMarkSymbol EventMarkFor(int key, int colour, int symbolColour, double depthMetres);

// An object held by the symbol change tool is let go: the index-line
// distance gets back the value it had when the object was taken up.
void ReleaseHeldObject();

// A stored position (1/10000 minute) from an engine coordinate, truncated.
int32_t StoredOfEngine(int32_t engine);
