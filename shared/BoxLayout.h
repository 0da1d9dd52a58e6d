#pragma once
// Where the information boxes stand over the chart, and the status line's
// menu prompt: shared by the chart window's timer, the palettes and the
// dialogs. User-interface thread only.
#include <cstdint>

// Heights of the open information boxes over the chart and the room kept
// free for the palettes and the overview chart, in pixels; 0 when closed.
struct InfoBoxLayout {
    int32_t RouteNavHeight;
    int32_t BearingHeight;
    int32_t CourseSpeedHeight;
    int32_t LeftOffset;
    int32_t BottomLeftOffset;
    int32_t RightOffset;
    int32_t PositionHeight;
    int32_t DateHeight;
};
static_assert(sizeof(InfoBoxLayout) == 32);
extern InfoBoxLayout gBoxLayout;

// Set by the timer loop once the status line shows the menu prompt; a modal
// dialog clears it so that the prompt of its mouse mode is shown again.
extern uint8_t gDialogOpen;
