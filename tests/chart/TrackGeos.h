/*
 * Sets our own line simplification beside that of an independent library. Simplify and
 * FarthestFrom turn work-plane points into geometries through Line and destroy them before
 * returning plain values. SplitOnly runs our split through the shared gSimplify state, which has
 * to be loaded and set up before the split and read after it.
 */
#pragma once
// GEOS beside the route from a track: its Douglas-Peucker and distances on
// the same work plane, and our split alone to compare with it.
#include <geos_c.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "chart/TrackToRoute.h"

namespace tracktest {

struct Geos {
    Geos() : ctx(GEOS_init_r()) {}
    ~Geos() { GEOS_finish_r(ctx); }
    Geos(const Geos&) = delete;
    Geos& operator=(const Geos&) = delete;
    GEOSGeometry* Line(const std::vector<PlanePoint>& pts) const {
        GEOSCoordSequence* seq = GEOSCoordSeq_create_r(ctx, unsigned(pts.size()), 2);
        for (size_t i = 0; i < pts.size(); ++i) GEOSCoordSeq_setXY_r(ctx, seq, unsigned(i), pts[i].x, pts[i].y);
        // The line takes over the sequence, so callers destroy only the geometry they get.
        return GEOSGeom_createLineString_r(ctx, seq);
    }
    std::vector<PlanePoint> Simplify(const std::vector<PlanePoint>& pts, double tolerance) const {
        GEOSGeometry* line = Line(pts);
        GEOSGeometry* s = GEOSSimplify_r(ctx, line, tolerance);
        std::vector<PlanePoint> out;
        // Borrowed from the simplified geometry: it isn't destroyed by itself and must be read
        // before that geometry goes.
        const GEOSCoordSequence* seq = GEOSGeom_getCoordSeq_r(ctx, s);
        unsigned n = 0;
        GEOSCoordSeq_getSize_r(ctx, seq, &n);
        for (unsigned i = 0; i < n; ++i) {
            double x, y;
            GEOSCoordSeq_getXY_r(ctx, seq, i, &x, &y);
            out.push_back({x, y});
        }
        GEOSGeom_destroy_r(ctx, s);
        GEOSGeom_destroy_r(ctx, line);
        return out;
    }
    // The largest distance of any point from the line.
    double FarthestFrom(const std::vector<PlanePoint>& route, const std::vector<PlanePoint>& pts) const {
        GEOSGeometry* line = Line(route);
        double worst = 0.0;
        for (const PlanePoint& p : pts) {
            GEOSGeometry* g = GEOSGeom_createPointFromXY_r(ctx, p.x, p.y);
            double d = 0.0;
            GEOSDistance_r(ctx, g, line, &d);
            worst = std::max(worst, d);
            GEOSGeom_destroy_r(ctx, g);
        }
        GEOSGeom_destroy_r(ctx, line);
        return worst;
    }
    GEOSContextHandle_t ctx;
};

// The split alone, without the outward moves.
inline std::vector<PlanePoint> SplitOnly(const std::vector<PlanePoint>& pts, double tolerance) {
    // Room is reserved before the points are loaded into the shared state.
    ReserveSimplifyState(int32_t(pts.size()));
    int32_t lowest, highest;
    LoadSimplifyPoints(pts.data(), int32_t(pts.size()), lowest, highest);
    gSimplify.tolerance = tolerance;
    gSimplify.adjust = 0;
    gSimplify.depth = 0;
    InitSegmentStack(0);
    // Both ends are inclusive: five points are split as 0 to 4.
    SplitAtFarthestPoint(0, int32_t(pts.size()) - 1, 0, 0);
    std::vector<PlanePoint> kept = CollectKeptPoints(false);
    // The state is shared, so the outward moves go back on for whoever uses it next.
    gSimplify.adjust = 1;
    return kept;
}

}  // namespace tracktest
