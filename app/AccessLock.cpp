#include "app/AccessLock.h"

#include <sodium.h>

#include <optional>
#include <string>

#include "app/VelmoraApp.h"
#include "dialogs/AccessHash.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/ShellDialogs.h"
#include "platform/win/PlatformSettings.h"

bool CheckAccessPassword(int type) {
    TWindow* chart = gApp && gApp->Client ? gApp->Client->GetActiveMDIChild() : nullptr;
    return CheckAccessPassword(type, chart);
}

bool CheckAccessPassword(int type, TWindow* owner) {
    // A job that is marking its area was let through when it began.
    if (type == kAccessDataTransfer && (gCopyJob[0] != 0 || gCopyJob[1] != 0)) return true;

    std::optional<std::string> pw[4];
    int found = 0;
    for (int i = 0; i < 4; ++i) {
        pw[i] = ReadRegistryString(kAccessLockKey, kAccessLockValues[i]);
        if (pw[i]) ++found;
    }
    if (found == 0) return true;  // no lock installed
    if (found < 4) return false;  // a partial set refuses everything

    int64_t stored = 0;
    if (!ParseAccessCheckNumber(*pw[3], stored) || stored != AccessCheckNumber(*pw[0], *pw[1], *pw[2])) return false;

    const std::string* hash = type == kAccessDataTransfer ? &*pw[1] : type == kAccessRoutes ? &*pw[2] : nullptr;
    if (!hash) return false;
    if (hash->empty()) return true;

    // The typed text is compared here only and not kept.
    char typed[kPasswordTextLimit + 1] = {};
    bool granted = false;
    {
        TPassDlg dlg(owner, 28, typed, sizeof typed);
        if (dlg.Execute() == IDOK) granted = VerifyAccessPassword(*hash, typed);
    }
    sodium_memzero(typed, sizeof typed);
    return granted;
}
