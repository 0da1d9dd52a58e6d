#pragma once
// Values the dialogs hand to the chart window and the record files.
#include <cstdint>

// The depth edited at the cursor, in whole units of the displayed depth
// unit; -1 deletes it. The caller presets it before the depth box runs.
extern int32_t gEditedDepth;
