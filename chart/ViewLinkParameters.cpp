#include <cmath>

#include "chart/ChartState.h"
#include "chart/DepthExport.h"
#include "chart/MapWindow.h"
#include "nav/NmeaContext.h"
#include "nav/SerialPorts.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/Settings.h"
#include "shared/ViewLink.h"
#include "store/DbaseWin.h"  // gViewLinkEnabled

namespace {

// The contour colour setting as the viewer's colour code; -1 keeps the field.
int32_t ContourColourCode(int32_t setting) {
    static const int32_t codes[] = {0, 16, 8, 6, 4, 3};
    return setting >= 0 && setting < 6 ? codes[setting] : -1;
}

}  // namespace

void SendViewLinkParameters(TMapWindow& window, bool size, bool reset) {
    if (!gViewLinkEnabled || !LockViewLinkRecord()) return;
    ViewLinkRecord& r = gViewLinkRecord;
    gViewLinkFns.tGetRec(&r, kViewRecordWhole);
    r.parametersSent = 1;
    if (size) {
        r.viewWidth = gClientRect.Width();
        r.viewHeight = gClientRect.Height();
        r.areaWidth = ToExportX(window.ExportRect.east);
        r.areaHeight = ToExportY(window.ExportRect.north);
    }
    if (reset)
        for (int32_t& v : r.resetValues) v = 0;
    if (g3DViewOn && gGpsPresent) {
        GeoPoint own, end;
        double cogRad, nm;
        {
            NavStateGuard lock(NavStateMutex());
            own = gGeoPoints[kGeoOwnShip];
            cogRad = gNavBlock.cog * M_PI / 180.0;
            nm = gNavBlock.sog * gCourseVectorMinutes / 60.0;
        }
        DPC(own, end, cogRad, nm);
        r.ownX = ToExportX(own.lon);
        r.ownY = ToExportY(own.lat);
        r.vectorX = ToExportX(end.lon);
        r.vectorY = ToExportY(end.lat);
    } else {
        r.ownX = r.ownY = r.vectorX = r.vectorY = -1;
    }
    const DepthDisplaySettings& d = gDepthDisplaySettings;
    r.depthFrom = d.depthFrom * -100;
    r.depthTo = d.depthTo * -100;
    r.verticalFactor = d.verticalFactor * 150;
    r.colours = gPaletteScheme * 4 + d.depthColorScale;
    if (int32_t code = ContourColourCode(d.contourColor); code >= 0) r.contourColour = code;
    r.contourInterval = gSettings.contourLines ? d.contourInterval * 100 : 0;
    r.relief2D = gSettings.relief2D ? 1 : 0;
    r.flags |= kViewFlagsAlways;
    if (gAutoFollow) r.flags |= kViewFlagFollowOwnShip;
    else r.flags &= ~(kViewFlagFollowOwnShip | kViewFlagsFollowing);
    gViewLinkFns.tPutRec(&r, kViewRecordWhole);
    UnlockViewLinkRecord();
}
