#include "dialogs/DialogGlobals.h"

DialogLinkCalls gDialogLinks;
int32_t gSelectionColor = 1;
