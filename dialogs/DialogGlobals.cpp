#include "dialogs/DialogGlobals.h"

InfoBoxLayout gBoxLayout{};
uint8_t gDialogOpen = 0;
uint32_t gCopyJob[2] = {};
DialogLinkCalls gDialogLinks;
int32_t gSelectionColor = 1;
