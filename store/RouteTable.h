#pragma once
// What the route commands and the catch of a route do to the active route
// table (shared/Route.h); the lookups and the load of a stored route are
// members of DbaseWin. Each operation holds NavStateMutex() itself.
#include <cstdint>
#include <string>

// A caught route becomes the active one; its name goes to gRouteName, or to
// gRouteComment when a route was already in the table.
void CatchRoute(int32_t id, const std::string& name);

// Draw NEW route: the table is emptied for the route about to be drawn.
void BeginNewRoute();

// SELECT route (`append` false) or Add route (`append` true): the next
// caught route is loaded; Add keeps the waypoints and the old id.
void BeginRouteCatch(bool append);
// Add route ended without a catch: the route that was active is again.
void RestoreSavedRoute();

// EDIT selected route: the own-ship waypoint is dropped so that the table
// and the stored points agree. False (nothing changed) while a second route
// is appended to the table (gRouteLoaded) or no route is followed.
bool BeginRouteEdit();

// EXIT: what the caller does to the stored route afterwards.
enum class RouteExit {
    None,          // nothing stored changes
    Reload,        // the stored route is loaded again (after editing: its length reset first)
    DeleteStored,  // fewer than 2 points: the stored route `deleteId` is deleted
};
// `pointCount`: the points of the route drawn or edited.
RouteExit EndRouteWork(int pointCount, int32_t& deleteId);
