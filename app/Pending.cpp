#include "app/Pending.h"

bool TopLevelWindowExists(const char*) { return false; }
void LoadLinkLibraries() {}
void CreateStopEvent() {}
void CloseStopEvent() {}
