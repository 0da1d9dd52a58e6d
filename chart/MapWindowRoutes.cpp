#include "chart/MapWindowRoutes.h"

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "nav/NmeaContext.h"
#include "nav/RouteFollowing.h"
#include "nav/SerialPorts.h"
#include "shared/ChartShared.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"

RouteWindowCalls gRouteWindowCalls;

void TMapWindow::StartRouteFollowing() {
    FollowStartResult result;
    {
        NavStateGuard lock(NavStateMutex());
        // The latest fix, with the offsets every fix gets: the reader may
        // have taken it after this tick's fix handling, and before the first
        // one handled the own ship stands at the chart's centre.
        const bool fix = gNavBlock.fixQuality != 0;
        const GeoPoint own = fix ? GeoPoint{deg2nrm(gNavBlock.longitude + 0.00001), deg2nrm(gNavBlock.latitude + 0.00006)}
                                 : gGeoPoints[kGeoOwnShip];
        result = StartFollowingTable(FollowStart{own, fix, gGpsPresent.load() != 0, gDeleteKind == 2});
    }
    // The route caught while the delete tool waits is deleted instead.
    if (result == FollowStartResult::Delete && gRouteWindowCalls.routeDelete) gRouteWindowCalls.routeDelete(*this);
}

void TMapWindow::UpdateRouteFollowing() {
    {
        NavStateGuard lock(NavStateMutex());
        if (gChartLevel == 0) {
            // Not followed on the overview band: the last values no longer
            // say where the ship is.
            gRouteValuesFresh = 0;
        } else {
            UpdateFollowingTable(gGeoPoints[kGeoOwnShip], gGpsPresent.load() != 0);
        }
    }
    // The boxes show this fix's values, or none.
    if (RouteInfoDlg1 && gRouteWindowCalls.updateRouteBox1) gRouteWindowCalls.updateRouteBox1(*this);
    if (RouteInfoDlg2 && gRouteWindowCalls.updateRouteBox2) gRouteWindowCalls.updateRouteBox2(*this);
}
