#pragma once
// The chart window's calls into the route palette and the route boxes that
// live elsewhere; each is skipped while empty.
#include <functional>

class TMapWindow;

struct RouteWindowCalls {
    std::function<void(TMapWindow&)> routeDelete;      // DELETE selected route (51)
    std::function<void(TMapWindow&)> updateRouteBox1;  // "COURSE / DISTANCE / CROSSSTRACK to next WP"
    std::function<void(TMapWindow&)> updateRouteBox2;  // "DISTANCE / TIME to selected WP"
};
extern RouteWindowCalls gRouteWindowCalls;
