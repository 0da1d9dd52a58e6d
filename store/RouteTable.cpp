#include "store/RouteTable.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/chart/Geo.h"
#include "shared/ChartShared.h"
#include "shared/NavLock.h"
#include "shared/Route.h"
#include "shared/Units.h"
#include "store/DbaseWin.h"

namespace {

constexpr double kCatchRadiusNm = 1.0;

int NearestWaypoint(const GeoPoint& position) {
    const int count = std::clamp(gRouteBaseCount, 0, std::clamp(gWaypointCount, 0, kRouteMaxWaypoints));
    if (gActiveRouteId == 0 || count == 0) return -1;
    int best = -1;
    double bestDistance = 0.0;
    for (int i = 0; i < count; ++i) {
        double d = 0.0, azimuth = 0.0;
        IPC(position, GeoPoint{gRoute[i].lon, gRoute[i].lat}, d, azimuth);
        if (best < 0 || d < bestDistance) {
            best = i;
            bestDistance = d;
        }
    }
    return bestDistance > kCatchRadiusNm ? -1 : best;
}

GeoPoint EngineOf(const PointRecord& p) {
    return GeoPoint{deg2nrm(storedToDeg(p.longitude)), deg2nrm(storedToDeg(p.latitude))};
}

void SetText(char (&field)[kRouteTextSize], const std::string& text) {
    std::memset(field, 0, sizeof field);
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field - 1));
}

// Joins the new waypoints (base .. gWaypointCount - 1) to the old ones at F
// and, when given, L: old[0..F], new, old[L..base - 1].
void MergeAt(int f, int l) {
    static WaypointRecord merged[kRouteEntries];
    const int base = gRouteBaseCount;
    const int end = gWaypointCount;
    int n = 0;
    for (int i = 0; i <= f; ++i) merged[n++] = gRoute[i];
    for (int i = base; i < end; ++i) merged[n++] = gRoute[i];
    if (l >= 0)
        for (int i = l; i < base; ++i) merged[n++] = gRoute[i];
    n = std::min(n, kRouteMaxWaypoints);
    std::copy(merged, merged + n, gRoute);
    gWaypointCount = n;
    gRoute[f].crossTrackLimit = 0;  // the joining leg
}

}  // namespace

int DbaseWin::FindNearestWaypoint(const GeoPoint& position) {
    NavStateGuard lock(NavStateMutex());
    return NearestWaypoint(position);
}

bool DbaseWin::HitTestWaypoint(int x, int y) {
    NavStateGuard lock(NavStateMutex());
    const int count = std::clamp(gWaypointCount, 0, kRouteMaxWaypoints);
    for (int i = 0; i < count; ++i) {
        if (std::abs(int64_t(gRoute[i].screenX) - x) < gHitTolerance &&
            std::abs(int64_t(gRoute[i].screenY) - y) < gHitTolerance) {
            gHitPoint = i;
            return true;
        }
    }
    return false;
}

void DbaseWin::LoadActiveRoute(std::span<const PointRecord> points, std::span<const TPoint> clientPoints) {
    NavStateGuard lock(NavStateMutex());
    gWaypointCount = std::clamp(gWaypointCount, 0, kRouteMaxWaypoints);
    const int base = gWaypointCount;
    gRouteBaseCount = base;
    // The records read, not the count of the route's header: a route made
    // from a track stores 0 there.
    const int n = static_cast<int>(std::min<size_t>(points.size(), 1u << 20));
    const bool forward = gRouteForward == 1;
    int filled = 0;
    for (int i = 0; i < n; ++i) {
        const int target = forward ? base + filled : base + n - i - 1;
        if (target < base || target >= kRouteMaxWaypoints) continue;
        WaypointRecord& w = gRoute[target];
        const GeoPoint g = EngineOf(points[i]);
        w.lon = g.lon;
        w.lat = g.lat;
        const TPoint client = size_t(i) < clientPoints.size() ? clientPoints[i] : TPoint{};
        w.screenX = client.x;
        w.screenY = client.y;
        w.tourFlag = gRouteForward;
        if (i + 1 < n) {
            // The limit of the leg between stored points i and i + 1 is kept
            // in point i + 1; in reverse order that leg leaves point i + 1,
            // the entry before this one.
            const int leg = forward ? target : target - 1;
            if (leg >= base && leg < kRouteMaxWaypoints) gRoute[leg].crossTrackLimit = points[i + 1].speed;
        }
        ++filled;
    }
    gWaypointCount = base + filled;

    // A route of which nothing fits the table changes nothing in it.
    if (base > 0 && filled > 0) {
        int f = NearestWaypoint(EngineOf(points.front()));
        int l = NearestWaypoint(EngineOf(points.back()));
        if (f >= 0 || l >= 0) {
            if (!forward) std::swap(f, l);
            if (f == -1 || l <= f) l = -1;
            if (f >= base - 1) f = -1;
            if (f >= 0) MergeAt(f, l);
        }
    }
    RecomputeRouteLegs();
    gRouteAddMode = 0;
}

void CatchRoute(int32_t id, const std::string& name) {
    NavStateGuard lock(NavStateMutex());
    gActiveRouteId = id;
    if (gRouteState < kRouteDrawing) gRouteLoaded = gWaypointCount > 0;
    if (gRouteLoaded) {
        SetText(gRouteComment, name);
    } else {
        SetText(gRouteName, name);
        gRouteComment[0] = '\0';
    }
}

void BeginNewRoute() {
    NavStateGuard lock(NavStateMutex());
    gRouteState = kRouteDrawing;
    gActiveRouteId = 0;
    gWaypointCount = 0;
    gSelectedWaypoint = -1;
    gRouteForward = 1;
    gRouteAddMode = 1;
    gRouteLoaded = 0;
    gRouteName[0] = '\0';
    gRouteComment[0] = '\0';
}

void BeginRouteCatch(bool append) {
    NavStateGuard lock(NavStateMutex());
    if (append) {
        gSavedRouteId = gActiveRouteId;
    } else {
        gSavedRouteId = 0;
        gRouteForward = 1;
        gWaypointCount = 0;
        gRouteLoaded = 0;
    }
    gActiveRouteId = 0;
    gSelectedWaypoint = -1;
    gRouteState = kRouteNone;
    gRouteAddMode = 1;
}

void RestoreSavedRoute() {
    NavStateGuard lock(NavStateMutex());
    gActiveRouteId = gSavedRouteId;
    gRouteState = kRouteActive;
}

bool BeginRouteEdit() {
    NavStateGuard lock(NavStateMutex());
    if (gRouteLoaded || gRouteState != kRouteActive) return false;
    if (gRouteFromOwnShip) {
        gRouteFromOwnShip = 0;
        const int count = std::clamp(gWaypointCount, 0, kRouteMaxWaypoints);
        for (int i = 1; i < count; ++i) gRoute[i - 1] = gRoute[i];
        gWaypointCount = std::max(count - 1, 0);
        gActiveLeg = std::max(gActiveLeg - 1, 0);
        gSelectedWaypoint = std::max(gSelectedWaypoint - 1, -1);
    }
    gRouteState = kRouteEditing;
    return true;
}

RouteExit EndRouteWork(int pointCount, int32_t& deleteId) {
    NavStateGuard lock(NavStateMutex());
    gRouteAddMode = 0;
    RouteExit result = RouteExit::None;
    deleteId = 0;
    if (gRouteState == kRouteEditing && gActiveRouteId == kNmeaRouteId) {
        gRouteState = kRouteActive;
        return result;
    }
    if (gRouteState == kRouteDrawing || gRouteState == kRouteEditing) {
        // The stored version is loaded again in place of what the table holds.
        gRouteAddMode = 1;
        gRouteState = kRouteNone;
        gWaypointCount = 0;
        gSelectedWaypoint = -1;
        if (pointCount < 2) {
            deleteId = gActiveRouteId;
            gActiveRouteId = 0;
            result = RouteExit::DeleteStored;
        } else {
            gRouteRedrawRequest = 1;
            result = RouteExit::Reload;
        }
    }
    gRouteState = gActiveRouteId != 0 && !gRouteRedrawRequest ? kRouteActive : kRouteNone;
    return result;
}
