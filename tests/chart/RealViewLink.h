#pragma once
// The real view link library of the build, in a link namespace of the
// test's own, with every entry in gViewLinkFns; false when it is missing.
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "platform/links/LinkLoader.h"
#include "shared/ViewLink.h"

inline bool LoadRealViewLink(const std::string& nameSpace) {
    setenv("QUILLMAP_LINK_NAMESPACE", (nameSpace + "-" + std::to_string(getpid())).c_str(), 1);
    SetLinkSearch(LinkSearch{{QM_LINK_LIBRARY_DIR}, false});
    void* m = LoadLinkLibrary("VIEWLINK.DLL");
    if (!m) return false;
    auto& f = gViewLinkFns;
    f.tPutRec = reinterpret_cast<TPutRecFn>(LinkEntry(m, "_tPutRec"));
    f.tGetRec = reinterpret_cast<TGetRecFn>(LinkEntry(m, "_tGetRec"));
    f.tPutStatA = reinterpret_cast<TPutStatFn>(LinkEntry(m, "_tPutStatA"));
    f.tGetStatA = reinterpret_cast<TGetStatFn>(LinkEntry(m, "_tGetStatA"));
    f.tPutStatB = reinterpret_cast<TPutStatFn>(LinkEntry(m, "_tPutStatB"));
    f.tGetStatB = reinterpret_cast<TGetStatFn>(LinkEntry(m, "_tGetStatB"));
    f.tPutStatC = reinterpret_cast<TPutStatFn>(LinkEntry(m, "_tPutStatC"));
    f.tGetStatC = reinterpret_cast<TGetStatFn>(LinkEntry(m, "_tGetStatC"));
    return true;
}
