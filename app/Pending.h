#pragma once
// The start-up's and the application's calls into the layers below and the
// link libraries, in one place.

// A top-level window with exactly this title exists in any process.
bool TopLevelWindowExists(const char* title);
// The three link libraries and the search for another running edition.
void LoadLinkLibraries();
void ReleaseLinkLibraries();
// The serial threads' stop event.
void CreateStopEvent();
void CloseStopEvent();
// The chart engine's dictionary, presentation library and chart database.
void CreateChartEngineObjects();
void ReleaseChartEngineObjects();
// Tide data: 0 when loaded.
int LoadTideData(const char* folder);
void ReleaseTideData();
// The 3D generator at start, and the companions ended after the loop.
void StartGenerator();
void EndCompanions();
