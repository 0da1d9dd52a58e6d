#pragma once
// Calls into layers that are not in the tree yet. Each is a no-op here, in
// this one place, and is replaced by the layer's own call when it lands.

// A top-level window with exactly this title exists in any process.
bool TopLevelWindowExists(const char* title);
// The three link libraries and the search for another running edition.
void LoadLinkLibraries();
// The serial threads' stop event.
void CreateStopEvent();
void CloseStopEvent();
