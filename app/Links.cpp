#include "app/Links.h"

#include <cstring>

#include "app/Edition.h"
#include "platform/links/LinkLoader.h"
#include "platform/win/MsgBox.h"

void* gLinkModules[3] = {nullptr, nullptr, nullptr};
NavLinkFns gNavLinkFns{};
PlaceLinkFns gPlaceLinkFns{};
bool gPlaceLinkEnabled = true;

namespace {

template <class Fn>
Fn Entry(void* module, const char* name) {
    return reinterpret_cast<Fn>(LinkEntry(module, name));
}

void LoadNavLink(const char* windowTitle) {
    void* m = LoadLinkLibrary("NAVLINK.DLL");
    gLinkModules[kNavLinkModule] = m;
    if (!m) return;
    gNavLinkFns.BLPutRx = Entry<BLPutRxFn>(m, "_BLPutRx");
    gNavLinkFns.DLGetRx = Entry<DLGetRxFn>(m, "_DLGetRx");
    if (!gNavLinkFns.BLPutRx || !gNavLinkFns.DLGetRx) return;
    gNavLinkPublish = gNavLinkFns.BLPutRx;
    gInstanceLinkOn = true;
    SearchOtherEdition(windowTitle);
}

void LoadPlaceLink() {
    if (!gPlaceLinkEnabled) return;
    void* m = LoadLinkLibrary("PLACELNK.DLL");
    gLinkModules[kPlaceLinkModule] = m;
    gPlaceLinkEnabled = m != nullptr;
    if (!m) return;
    gPlaceLinkFns.TPutLimit = Entry<TPutLimitFn>(m, "_TPutLimit");
    gPlaceLinkFns.TPut_Cursor = Entry<TPutCursorFn>(m, "_TPut_Cursor");
    gPlaceLinkFns.TGetMark = Entry<TGetMarkFn>(m, "_TGetMark");
    gPlaceLinkFns.TPutWPos = Entry<TPutWPosFn>(m, "_TPutWPos");
    gPlaceLinkFns.TGetActive = Entry<TGetActiveFn>(m, "_TGetActive");
    gPlaceLinkFns.TPutActive = Entry<TPutActiveFn>(m, "_TPutActive");
    const auto& f = gPlaceLinkFns;
    if (f.TPutLimit && f.TPut_Cursor && f.TGetMark && f.TPutWPos && f.TGetActive)
        f.TPutWPos(2, 21);
    else
        gPlaceLinkEnabled = false;
}

void LoadViewLink() {
    if (!gViewLinkEnabled) return;
    void* m = LoadLinkLibrary("VIEWLINK.DLL");
    gLinkModules[kViewLinkModule] = m;
    gViewLinkEnabled = m != nullptr;
    if (!m) {
        ShowMessageBox("VIEWLINK.DLL missing", "No 2D/3D", MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL);
        return;
    }
    auto& f = gViewLinkFns;
    f.tPutRec = Entry<TPutRecFn>(m, "_tPutRec");
    f.tGetRec = Entry<TGetRecFn>(m, "_tGetRec");
    f.tPutStatA = Entry<TPutStatFn>(m, "_tPutStatA");
    f.tGetStatA = Entry<TGetStatFn>(m, "_tGetStatA");
    f.tPutStatB = Entry<TPutStatFn>(m, "_tPutStatB");
    f.tGetStatB = Entry<TGetStatFn>(m, "_tGetStatB");
    f.tPutStatC = Entry<TPutStatFn>(m, "_tPutStatC");
    f.tGetStatC = Entry<TGetStatFn>(m, "_tGetStatC");
    // Every 3D feature calls these without checking: one missing entry
    // makes the link unusable, so it counts as absent (without the box:
    // the library is there).
    if (!(f.tPutRec && f.tGetRec && f.tPutStatA && f.tGetStatA && f.tPutStatB && f.tGetStatB && f.tPutStatC &&
          f.tGetStatC)) {
        gViewLinkFns = ViewLinkFns{};
        gViewLinkEnabled = false;
        return;
    }
    // The start values of the view record: window and scale sizes, reset.
    gViewLinkRecord.viewWidth = 800;
    gViewLinkRecord.viewHeight = 600;
    gViewLinkRecord.areaWidth = 800000;
    gViewLinkRecord.areaHeight = 600000;
    gViewLinkRecord.started = 1;
    f.tPutRec(&gViewLinkRecord, kViewRecordWindow);
    f.tPutStatA(0);
    f.tPutStatB(0);
}

}  // namespace

void LoadLinkModules(const char* windowTitle) {
    LoadNavLink(windowTitle);
    LoadPlaceLink();
    LoadViewLink();
}

void FreeNavLinkModule() {
    if (!gLinkModules[kNavLinkModule]) return;
    gInstanceLinkOn = false;
    gNavLinkPublish = nullptr;
    gNavLinkFns = NavLinkFns{};
    FreeLinkLibrary(gLinkModules[kNavLinkModule]);
    gLinkModules[kNavLinkModule] = nullptr;
}
