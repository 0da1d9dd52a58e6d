#include "chart/MapWindow.h"
#include "nav/SerialPorts.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"

void TMapWindow::UpdateStatusGadgets() {
    if (!gMainWindowVisible || gadgetsShown_) return;
    if (gMapWindowGadgets.refreshInfo) gMapWindowGadgets.refreshInfo();
}
