#pragma once
// A stored track made into a route that follows it: the track is thinned by
// line simplification (Douglas-Peucker) with the navigator's maximum route
// deviation, and each kept corner is pushed outward so that the route stays
// within that distance of the track on both sides. User-interface thread.
#include <cstdint>
#include <vector>

// A point of the work plane: y latitude, x longitude / cos(reference
// latitude), both in 1/10000 minute.
struct PlanePoint {
    double x;
    double y;
};

struct SimplifyPoint {
    double x;
    double y;
    uint8_t kept;
};

// Start and end index of a chain of points; a chain wraps from the last
// point to index 0.
struct SegmentSlot {
    int32_t start;
    int32_t end;
};

// One pending split of the explicit split stack.
struct SplitFrame {
    int32_t a, k, b, c, e;
    uint8_t phase;
};

struct SimplifyState {
    int32_t capacity = 0;  // points the arrays hold; also the scratch slot's index
    int32_t segmentTop = 0;
    int32_t pointCount = 0;
    std::vector<SimplifyPoint> work;    // capacity + 1
    std::vector<SegmentSlot> segments;  // capacity + 1
    std::vector<PlanePoint> input;      // capacity + 1
    std::vector<SplitFrame> frames;     // the chains being split, in place of recursion
    double tolerance = 2.0;
    uint8_t adjust = 1;
    int32_t adjustSteps = 10;
    int32_t depth = 0;
    int32_t depthLimit = 32000;
};
extern SimplifyState gSimplify;

// Sizes the arrays for `capacity` points (no allocation during a split).
void ReserveSimplifyState(int32_t capacity);
void ReleaseSimplifyState();

// Copies the points into the work array, none kept, and finds the first of
// the lowest and the first of the highest y.
void LoadSimplifyPoints(const PlanePoint* points, int32_t count, int32_t& lowest, int32_t& highest);
void InitSegmentStack(int32_t first);
void SetSegment(int32_t start, int32_t end, int32_t slot);
void SplitAtFarthestPoint(int32_t a, int32_t k, int32_t b, int32_t slot);
// The point of the slot's chain farthest from the chain's chord and beyond
// the tolerance (the first of equals), or -1 (distance 0).
int32_t FindFarthestPoint(int32_t slot, double& distance);
void AdjustKeptPoint(int32_t point, int32_t slot);
double PointSegmentDistance(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b);
PlanePoint PerpendicularComponent(const PlanePoint& v, const PlanePoint& direction);
// -1 when q lies on the same side of the line a-p as b, else +1.
int SameSideOfLine(const PlanePoint& a, const PlanePoint& p, const PlanePoint& b, const PlanePoint& q);
double PointDistance(const PlanePoint& p, const PlanePoint& q);
bool IsNegative(double v);
// The kept points in index order; a closed line repeats the first at the end.
std::vector<PlanePoint> CollectKeptPoints(bool closed);

// The kept points of the line (a closed line: first and last point equal)
// with the outward moves on.
std::vector<PlanePoint> SimplifyPolyline(const PlanePoint* points, int32_t count, double tolerance);

// Makes a ROUTE object from the picked track (gPickedIdRecord) and makes it
// the active route; the caller sets its load going.
void MakeRouteFromTrack();
