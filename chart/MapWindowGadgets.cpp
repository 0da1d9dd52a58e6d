#include "chart/MapWindow.h"
#include "nav/SerialPorts.h"
#include "shared/Globals.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"

void TMapWindow::UpdateStatusGadgets() {
    if (!gMainWindowVisible) return;
    // A fix at 80 degrees north or beyond stays flagged and is not shown.
    if (gNewFixFlag.load()) {
        double lat = 0.0, lon = 0.0;
        {
            NavStateGuard lock(NavStateMutex());
            lat = gNavBlock.latitude;
            lon = gNavBlock.longitude;
        }
        if (lat < 80.0) {
            gNewFixFlag = 0;
            if (gMapWindowGadgets.shipLat) gMapWindowGadgets.shipLat(lat);
            if (gMapWindowGadgets.shipLon) gMapWindowGadgets.shipLon(lon);
        }
    }
    // Every tick: a fix that was lost shows at once.
    if (gMapWindowGadgets.refreshInfo) gMapWindowGadgets.refreshInfo();
}
