// The target display switches of the tool bar: the radar target source
// with its ARPA targets, and the AIS targets.
#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"

void TMapWindow::ChooseRadarSource(int source) {
    bool switched = false;
    {
        NavStateGuard lock(NavStateMutex());
        const int current = gRadarTargetSource;
        if (current == source) {
            gShowArpaTargets ^= 1;
        } else if (current > 0) {
            // The targets of the other radar go with it.
            gShowArpaTargets = 1;
            for (auto& t : gTargets)
                if (t.kind == 0) {
                    t.id = -1;
                    t.trailCount = 0;
                }
            gRadarTargetSource = source;
            switched = true;
        }
    }
    if (switched && gMapWindowGadgets.setToolButton) gMapWindowGadgets.setToolButton(source == 1 ? 127 : 126, false);
    gRedrawCountdown = 1;
}

void TMapWindow::CmArpaSource1() { ChooseRadarSource(1); }
void TMapWindow::CmArpaSource2() { ChooseRadarSource(2); }

void TMapWindow::CmShowAisTargets() {
    gShowAisTargets ^= 1;
    gRedrawCountdown = 1;
}
