#pragma once
// The three link libraries, loaded by name during the configuration: the
// instance link to another running edition, the place-name link and the 3D
// view link. A missing library switches its feature off.
#include "nav/SerialPorts.h"  // gInstanceLinkOn, gOtherEditionRunning
#include "platform/links/LinkApi.h"
#include "shared/ViewLink.h"  // ViewLinkFns, gViewLinkFns

enum : int { kNavLinkModule = 0, kPlaceLinkModule = 1, kViewLinkModule = 2 };
extern void* gLinkModules[3];

struct NavLinkFns {
    BLPutRxFn BLPutRx;
    DLGetRxFn DLGetRx;
};
struct PlaceLinkFns {
    TPutLimitFn TPutLimit;
    TPutCursorFn TPut_Cursor;
    TGetMarkFn TGetMark;
    TPutWPosFn TPutWPos;
    TGetActiveFn TGetActive;
    TPutActiveFn TPutActive;  // optional
};
extern NavLinkFns gNavLinkFns;
extern PlaceLinkFns gPlaceLinkFns;

// True at start; cleared when the library or a required entry is missing.
extern bool gPlaceLinkEnabled;
extern bool gViewLinkEnabled;

// Loads the libraries in order, sets the feature flags, searches for another
// edition (through the window title given, e.g. "Quillmap V") and presets
// the view link. User-interface thread, once.
void LoadLinkModules(const char* windowTitle);
// Frees the instance link library (the others stay loaded to the end).
void FreeNavLinkModule();
