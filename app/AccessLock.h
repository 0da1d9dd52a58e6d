#pragma once
// The access lock set up at installation: while its values are stored,
// route editing and the data-transfer page ask for a password first.
// User-interface thread only.
class TWindow;

enum : int {
    kAccessDataTransfer = 2,  // the data-transfer page of the settings dialog
    kAccessRoutes = 3,        // DELETE selected, EDIT selected route, Draw NEW route
};

// True when the action of the lock type may go on; the prompt opens on the
// chart window.
bool CheckAccessPassword(int type);
// The same with the prompt on `owner`.
bool CheckAccessPassword(int type, TWindow* owner);
