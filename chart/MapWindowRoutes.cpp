#include "chart/MapWindowRoutes.h"

#include "chart/ChartState.h"
#include "chart/MapWindow.h"
#include "nav/NmeaContext.h"
#include "nav/RouteFollowing.h"
#include "nav/SerialPorts.h"
#include "shared/ChartShared.h"
#include "shared/NavLock.h"

RouteWindowCalls gRouteWindowCalls;

void TMapWindow::StartRouteFollowing() {
    bool following;
    {
        NavStateGuard lock(NavStateMutex());
        following = StartFollowingTable(gGeoPoints[kGeoOwnShip], gGpsPresent.load() != 0, gDeleteKind == 2);
    }
    // The route caught while the delete tool waits is deleted instead.
    if (!following && gRouteWindowCalls.routeDelete) gRouteWindowCalls.routeDelete(*this);
}

void TMapWindow::UpdateRouteFollowing() {
    if (gChartLevel == 0) return;  // the overview band
    {
        NavStateGuard lock(NavStateMutex());
        UpdateFollowingTable(gGeoPoints[kGeoOwnShip]);
    }
    // The boxes show this fix's values.
    if (RouteInfoDlg1 && gRouteWindowCalls.updateRouteBox1) gRouteWindowCalls.updateRouteBox1(*this);
    if (RouteInfoDlg2 && gRouteWindowCalls.updateRouteBox2) gRouteWindowCalls.updateRouteBox2(*this);
}
