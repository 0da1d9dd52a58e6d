#pragma once
// Values the dialogs share with the chart window, the timer loop and the
// data-transfer functions. User-interface thread only.
#include <cstddef>
#include <cstdint>
#include <functional>

#include "shared/BoxLayout.h"

#include "shared/DataTransfer.h"  // gBackupPassword

// The colour 1..6 the selection dialog works on; its caller copies its own
// kind's filter colour in and back.
extern int32_t gSelectionColor;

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
