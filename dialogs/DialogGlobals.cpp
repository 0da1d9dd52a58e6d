#include "dialogs/DialogGlobals.h"

uint32_t gCopyJob[2] = {};
DialogLinkCalls gDialogLinks;
int32_t gSelectionColor = 1;
