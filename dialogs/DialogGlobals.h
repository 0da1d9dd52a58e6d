#pragma once
// Values the dialogs share with the chart window, the timer loop and the
// data-transfer functions. User-interface thread only.
#include <cstddef>
#include <cstdint>
#include <functional>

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

#include "shared/DataTransfer.h"  // gBackupPassword

// The colour 1..6 the selection dialog works on; its caller copies its own
// kind's filter colour in and back.
extern int32_t gSelectionColor;

// A data-transfer job kept while the navigator marks its area; both 0 when
// none is pending.
extern uint32_t gCopyJob[2];

// The 3D view link and the tool bar as the dialogs reach them. The
// application fills these in when the link is loaded; an empty one is
// skipped.
struct DialogLinkCalls {
    std::function<int(void* record, int length)> getViewRecord;
    std::function<uint16_t()> getViewStatusA;
    std::function<void(uint16_t)> putViewStatusA;
    // Sets the tool-bar button of a command to its up state.
    std::function<void(int command)> raiseToolButton;
};
extern DialogLinkCalls gDialogLinks;
