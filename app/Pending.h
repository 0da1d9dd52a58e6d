#pragma once
// The start-up's calls into the layers below, in one place. Those whose
// layer is not in the tree yet (the window-title registry, the link
// libraries, companion processes) do nothing here until it is.

// A top-level window with exactly this title exists in any process.
bool TopLevelWindowExists(const char* title);
// The three link libraries and the search for another running edition.
void LoadLinkLibraries();
// The serial threads' stop event.
void CreateStopEvent();
void CloseStopEvent();
// The chart engine's dictionary, presentation library and chart database.
void CreateChartEngineObjects();
void ReleaseChartEngineObjects();
// Tide data: 0 when loaded.
int LoadTideData(const char* folder);
void ReleaseTideData();
// Another running edition (sets gOtherEditionRunning).
void SearchOtherEdition();
// The 3D generator at start, and the companions ended after the loop.
void StartGenerator();
void EndCompanions();
