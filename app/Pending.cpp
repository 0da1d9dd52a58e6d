#include "app/Pending.h"

bool TopLevelWindowExists(const char*) { return false; }
void LoadLinkLibraries() {}
void CreateStopEvent() {}
void CloseStopEvent() {}
void CreateChartEngineObjects() {}
void ReleaseChartEngineObjects() {}
int LoadTideData(const char*) { return -1; }
void ReleaseTideData() {}
void SearchOtherEdition() {}
void StartGenerator() {}
void EndCompanions() {}
