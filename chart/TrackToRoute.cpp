/*
 * Reads the picked track's points, thins them and stores what remains as a new route: first the
 * header record, then the numbered waypoints. The thinning works on index chains in the shared
 * gSimplify state. Each split marks one point as kept, and the farthest remaining point of each
 * half decides where that half is split next, after a possible move of that point. Points must be
 * loaded before the segment stack is started, the stack started before splitting, and the kept
 * points collected before the state is released.
 */
#include "chart/TrackToRoute.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/isam/Isam.h"
#include "shared/Globals.h"
#include "shared/NavLock.h"
#include "shared/ObjectKind.h"
#include "shared/Route.h"
#include "shared/Services.h"
#include "shared/Settings.h"
#include "shared/StoreRecords.h"
#include "shared/Units.h"
#include "store/DbaseWin.h"

// One work area serves every simplification, so two lines cannot be in progress at once.
// SimplifyPolyline sets tolerance, adjust, adjustSteps and depth anew on each run.
SimplifyState gSimplify;

namespace {

constexpr double kDegToRad = 0.017453292519943295;
constexpr int kAccessRoutes = 3;
// Point numbers are 16-bit: no track holds more.
constexpr int32_t kMostTrackPoints = 65536;

// Reads the work array, so a corner that has been moved is measured from its new place in all
// later distance tests.
PlanePoint At(int32_t i) { return PlanePoint{gSimplify.work[i].x, gSimplify.work[i].y}; }
PlanePoint Minus(const PlanePoint& a, const PlanePoint& b) { return PlanePoint{a.x - b.x, a.y - b.y}; }
double Dot(const PlanePoint& a, const PlanePoint& b) { return a.x * b.x + a.y * b.y; }
double Length(const PlanePoint& v) { return std::sqrt(Dot(v, v)); }
// Wraps at the end of the loaded points: with 5 points, Next(4) is 0. This lets a chain of a
// closed line run across the array end.
int32_t Next(int32_t i) { return i + 1 < gSimplify.pointCount ? i + 1 : 0; }

// Tests both chords that meet at k, using k's current work position. It overwrites the scratch
// slot, so a caller must have finished with what it put there.
bool NothingBeyondTolerance(int32_t a, int32_t k, int32_t b) {
    const int32_t scratch = gSimplify.capacity;
    double d = 0.0;
    SetSegment(k, b, scratch);
    if (FindFarthestPoint(scratch, d) >= 0) return false;
    SetSegment(a, k, scratch);
    return FindFarthestPoint(scratch, d) < 0;
}

}  // namespace

void ReserveSimplifyState(int32_t capacity) {
    SimplifyState& s = gSimplify;
    s.capacity = std::max(capacity, 0);
    // The extra element makes index capacity valid as the scratch slot, even when the capacity is
    // 0.
    const size_t n = static_cast<size_t>(s.capacity) + 1;
    s.work.assign(n, SimplifyPoint{0.0, 0.0, 0});
    s.segments.assign(n, SegmentSlot{0, 0});
    s.input.assign(n, PlanePoint{0.0, 0.0});
    s.frames.assign(n, SplitFrame{});
    s.segmentTop = 0;
    s.pointCount = 0;
    s.depth = 0;
}

void ReleaseSimplifyState() {
    SimplifyState& s = gSimplify;
    s.work = {};
    s.segments = {};
    s.input = {};
    s.frames = {};
    // With the capacity at 0, the next load of at least one point sizes the arrays again.
    s.capacity = s.segmentTop = s.pointCount = s.depth = 0;
}

// Grows the arrays only when needed. It clears each point's kept mark, so it has to run before
// InitSegmentStack marks the first one.
void LoadSimplifyPoints(const PlanePoint* points, int32_t count, int32_t& lowest, int32_t& highest) {
    SimplifyState& s = gSimplify;
    if (count > s.capacity) ReserveSimplifyState(count);
    double low = std::numeric_limits<double>::max();
    // The negated maximum is the lowest double; numeric_limits::min() would be the smallest
    // positive one and miss negative latitudes.
    double high = -std::numeric_limits<double>::max();
    lowest = highest = 0;
    for (int32_t i = 0; i < count; ++i) {
        s.input[i] = points[i];
        s.work[i] = SimplifyPoint{points[i].x, points[i].y, 0};
        if (points[i].y < low) {
            low = points[i].y;
            lowest = i;
        }
        if (points[i].y > high) {
            high = points[i].y;
            highest = i;
        }
    }
    s.pointCount = count;
}

// A split marks only its own k as kept, so the starting point has to be marked here or it would be
// missing from the result.
void InitSegmentStack(int32_t first) {
    gSimplify.segmentTop = 0;
    SetSegment(first, first, 0);
    gSimplify.work[first].kept = 1;
}

void SetSegment(int32_t start, int32_t end, int32_t slot) { gSimplify.segments[slot] = SegmentSlot{start, end}; }

// Splits the chain a..b at k, then each half at its farthest point, until no point lies beyond the
// tolerance. A frame passes through three phases: mark k and start the first half, start the
// second half, then leave. The frames array is not resized in the loop, so the reference f stays
// valid while an inner frame is pushed.
void SplitAtFarthestPoint(int32_t a, int32_t k, int32_t b, int32_t slot) {
    SimplifyState& s = gSimplify;
    // Each chain waiting for its second half is a frame here: a track of
    // tens of thousands of points may nest as deep as it has points.
    size_t top = 0;
    s.frames[top++] = SplitFrame{a, k, b, slot, 0, 0};
    while (top > 0) {
        SplitFrame& f = s.frames[top - 1];
        if (f.phase == 0) {
            // Every split uses a new slot; the last one is the scratch slot.
            if (s.depth > s.depthLimit || s.segmentTop + 1 >= s.capacity) {
                // The frame is dropped before its k is marked, so the chain stays represented by
                // its chord and the waiting outer frames carry on.
                --top;
                continue;
            }
            f.e = ++s.segmentTop;
            s.work[f.k].kept = 1;
            // The first half reuses slot c and the second gets the new slot e. For an open line of
            // 5 points the first frame has a=0, k=4, b=0: slot 0 holds 0..4, and slot 1 holds
            // 4..0, which has no points between its ends.
            SetSegment(f.k, f.b, f.e);
            SetSegment(f.a, f.k, f.c);
            double d = 0.0;
            const int32_t g = FindFarthestPoint(f.c, d);
            ++s.depth;
            f.phase = 1;
            if (g >= 0 && top < s.frames.size()) {
                // The move comes before the inner split so that both new chords are measured to
                // the corner's final position.
                if (s.adjust) AdjustKeptPoint(g, f.c);
                const SplitFrame inner{f.a, g, f.k, f.c, 0, 0};
                s.frames[top++] = inner;
            }
        } else if (f.phase == 1) {
            double d = 0.0;
            // Slot e still holds k..b here, because the first half's splits write only slot c and
            // slots numbered above e.
            const int32_t g = FindFarthestPoint(f.e, d);
            f.phase = 2;
            if (g >= 0 && top < s.frames.size()) {
                if (s.adjust) AdjustKeptPoint(g, f.e);
                const SplitFrame inner{f.k, g, f.b, f.e, 0, 0};
                s.frames[top++] = inner;
            }
        } else {
            --s.depth;
            --top;
        }
    }
}

int32_t FindFarthestPoint(int32_t slot, double& distance) {
    const SimplifyState& s = gSimplify;
    const SegmentSlot seg = s.segments[slot];
    distance = 0.0;
    int32_t best = -1;
    // Equal ends mean an empty chain, not a full turn of the ring.
    if (seg.start == seg.end) return best;
    const PlanePoint a = At(seg.start);
    const PlanePoint b = At(seg.end);
    for (int32_t i = Next(seg.start); i != seg.end; i = Next(i)) {
        const double d = PointSegmentDistance(At(i), a, b);
        if (d > s.tolerance && d > distance) {
            distance = d;
            best = i;
        }
    }
    return best;
}

// Tries to shift corner k so that the chords from both chain ends to it leave no point beyond the
// tolerance. If either half already fits, the corner stays where it is.
void AdjustKeptPoint(int32_t k, int32_t slot) {
    SimplifyState& s = gSimplify;
    const int32_t ia = s.segments[slot].start;
    const int32_t ib = s.segments[slot].end;
    const int32_t scratch = s.capacity;
    const PlanePoint a = At(ia), b = At(ib), p = At(k);

    double d1 = 0.0, d2 = 0.0;
    SetSegment(ia, k, scratch);
    const int32_t i1 = FindFarthestPoint(scratch, d1);
    if (i1 < 0) return;
    // The distance becomes positive when the farthest point bulges away from the opposite end, and
    // negative when it lies on that end's side.
    d1 *= SameSideOfLine(a, p, b, At(i1));
    SetSegment(k, ib, scratch);
    const int32_t i2 = FindFarthestPoint(scratch, d2);
    if (i2 < 0) return;
    d2 *= SameSideOfLine(p, b, a, At(i2));
    if (d1 == 0.0 && d2 == 0.0) return;

    const PlanePoint fromA = Minus(p, a), fromB = Minus(p, b);
    const double la = Length(fromA), lb = Length(fromB);
    if (la == 0.0 || lb == 0.0) return;
    const PlanePoint u1{fromA.x / la, fromA.y / la}, u2{fromB.x / lb, fromB.y / lb};
    // The error on the a side pushes along the line from b through p, and the error on the b side
    // along the line from a through p. Each push swings the chord that has the error, and the
    // larger error weighs more.
    PlanePoint dir{d1 * u2.x + d2 * u1.x, d1 * u2.y + d2 * u1.y};
    const double ld = Length(dir);
    if (!(ld > 0.0)) return;  // the two pulls cancel: the point stays
    dir = PlanePoint{dir.x / ld, dir.y / ld};

    // Each trial starts from the original position p, so steps do not add up.
    auto moveBy = [&](double step) {
        s.work[k].x = p.x + dir.x * step;
        s.work[k].y = p.y + dir.y * step;
        return NothingBeyondTolerance(ia, k, ib);
    };
    double step = s.tolerance;
    bool good = moveBy(step);
    if (good) return;
    for (int32_t i = 0; i < s.adjustSteps; ++i) {
        // A good step grows by half and a bad one is halved: with tolerance 8, a failure at 8
        // tries 4, a success there tries 6, and a failure at 6 tries 3.
        step = good ? step + step * 0.5 : step - step * 0.5;
        good = moveBy(step);
    }
    if (!good) {
        s.work[k].x = p.x;
        s.work[k].y = p.y;
    }
}

// Measures to the segment, not the endless line. For a=(0,0), b=(10,0), p=(13,4), t is 1.3, so the
// result is the distance to b, 5, rather than the perpendicular 4.
double PointSegmentDistance(const PlanePoint& p, const PlanePoint& a, const PlanePoint& b) {
    if (a.x == b.x && a.y == b.y) return PointDistance(p, a);
    const PlanePoint ab = Minus(b, a), ap = Minus(p, a);
    const double t = Dot(ab, ap) / Dot(ab, ab);
    if (t < 0.0) return PointDistance(p, a);
    if (t > 1.0) return PointDistance(p, b);
    return Length(PerpendicularComponent(ap, ab));
}

// Subtracts the part of v that runs along direction: (3,4) against (10,0) gives f=0.3 and leaves
// (0,4). A zero direction returns v whole, avoiding a division by zero.
PlanePoint PerpendicularComponent(const PlanePoint& v, const PlanePoint& direction) {
    const double dd = Dot(direction, direction);
    if (dd == 0.0) return v;
    const double f = Dot(v, direction) / dd;
    return PlanePoint{v.x - direction.x * f, v.y - direction.y * f};
}

int SameSideOfLine(const PlanePoint& a, const PlanePoint& p, const PlanePoint& b, const PlanePoint& q) {
    const PlanePoint line = Minus(p, a);
    const PlanePoint vb = PerpendicularComponent(Minus(b, a), line);
    const PlanePoint vq = PerpendicularComponent(Minus(q, a), line);
    // Both perpendiculars lie on one line, so comparing signs is enough. With a=(0,0), p=(10,0),
    // b=(5,-3), q=(4,2) they are (0,-3) and (0,2): the y signs differ and the result is 1.
    const bool same = IsNegative(vb.x) == IsNegative(vq.x) && IsNegative(vb.y) == IsNegative(vq.y);
    return same ? -1 : 1;
}

double PointDistance(const PlanePoint& p, const PlanePoint& q) { return Length(Minus(p, q)); }

bool IsNegative(double v) { return v < 0.0; }

std::vector<PlanePoint> CollectKeptPoints(bool closed) {
    std::vector<PlanePoint> out;
    for (int32_t i = 0; i < gSimplify.pointCount; ++i)
        if (gSimplify.work[i].kept) out.push_back(At(i));
    if (closed && !out.empty()) out.push_back(out.front());
    return out;
}

std::vector<PlanePoint> SimplifyPolyline(const PlanePoint* points, int32_t count, double tolerance) {
    SimplifyState& s = gSimplify;
    s.adjust = 1;
    s.adjustSteps = 10;
    if (count < 2) return std::vector<PlanePoint>(points, points + std::max(count, 0));
    int32_t lowest = 0, highest = 0;
    LoadSimplifyPoints(points, count, lowest, highest);
    s.tolerance = tolerance;
    s.depth = 0;
    // Compares bytes, so only an exact return to the first position counts as closed; a track
    // ending close to its start is treated as open.
    const bool closed = std::memcmp(&points[0], &points[count - 1], sizeof(PlanePoint)) == 0;
    if (!closed) {
        // Passing point 0 as both a and b makes the whole line the first half and leaves the
        // second half empty, and it keeps both ends.
        InitSegmentStack(0);
        SplitAtFarthestPoint(0, count - 1, 0, 0);
    } else {
        if (highest == lowest) {
            // Every point on one parallel: the ring is split at its
            // easternmost point instead of its northernmost.
            for (int32_t i = 0; i < count; ++i)
                if (points[i].x > points[highest].x) highest = i;
        }
        InitSegmentStack(lowest);
        SplitAtFarthestPoint(lowest, highest, lowest, 0);
    }
    return CollectKeptPoints(closed);
}

namespace {

// The track's stored points (x longitude, y latitude), in point order, until
// the object changes (or its header's count, when it has one, is reached).
std::vector<PlanePoint> ReadTrackPoints(const IdRecord& track) {
    std::vector<PlanePoint> points;
    const int32_t limit = track.count > 0 ? track.count : kMostTrackPoints;
    // The search starts at number 0 of this track, and the objectId test stops the walk where the
    // next object's points begin.
    PointKey key{track.id, 0};
    TFRMKEY(kPointKey, &key);
    PointRecord p{};
    for (int16_t st = GTEREC(kPointKey, &key, &p); st == kIsamOk && p.objectId == track.id &&
                                                   static_cast<int32_t>(points.size()) < limit;
         st = NXTREC(kPointKey, &p))
        points.push_back(PlanePoint{static_cast<double>(p.longitude), static_cast<double>(p.latitude)});
    return points;
}

// Excluding 90 itself keeps the cosine above zero, so its inverse can be formed.
bool IsLatitudeDegrees(int32_t degrees) { return degrees < 90 && degrees > -90; }

void SayNoRoute() { ShowStatusMessage("Track too short for a route"); }

// An empty list also counts as one place.
bool AllAtOnePlace(const std::vector<PlanePoint>& points) {
    for (const PlanePoint& p : points)
        if (p.x != points.front().x || p.y != points.front().y) return false;
    return true;
}

}  // namespace

void MakeRouteFromTrack() {
    if (!gDbaseWin || !gPickedObjectValid || gPickedIdRecord.kind != kKindTrack) return;
    // Making a route is guarded like drawing one.
    if (!AskAccessPassword(kAccessRoutes)) return;
    const IdRecord track = gPickedIdRecord;
    std::vector<PlanePoint> points = ReadTrackPoints(track);
    if (points.size() < 2) return SayNoRoute();
    // Integer division drops the fraction toward zero: 54.7 degrees gives 54, and -54.7 gives -54.
    int32_t lat0Degrees = track.latitude / kStoredPerDegree;
    // A track recorded from before the first fix may carry the no-fix
    // latitude in its header: its first point is a position.
    if (!IsLatitudeDegrees(lat0Degrees)) lat0Degrees = static_cast<int32_t>(points.front().y) / kStoredPerDegree;
    if (!IsLatitudeDegrees(lat0Degrees)) return SayNoRoute();
    const double lat0 = lat0Degrees * kDegToRad;
    const double cosLat0 = std::cos(lat0);
    const double inverseCos = 1.0 / cosLat0;
    for (PlanePoint& p : points) p.x *= inverseCos;

    ReserveSimplifyState(static_cast<int32_t>(points.size()));
    const std::vector<PlanePoint> kept =
        SimplifyPolyline(points.data(), static_cast<int32_t>(points.size()), gMaxRouteDeviation * 100.0);
    ReleaseSimplifyState();
    // A track whose points all coincide is a closed line with one kept point and its closing copy.
    // It passes the size test, and only the second test rejects it.
    if (kept.size() < 2 || AllAtOnePlace(kept)) return SayNoRoute();

    const int32_t id = gDbaseWin->NewObjectId();
    std::memset(&gIdRecord, 0, sizeof gIdRecord);
    gIdRecord.kind = kKindRoute;
    gIdRecord.id = id;
    gIdRecord.longitude = static_cast<int32_t>(kept.front().x * cosLat0);
    gIdRecord.latitude = static_cast<int32_t>(kept.front().y);
    gIdRecord.time = gNow;
    gIdRecord.color = 2;
    // On a duplicate key the header moves one longitude unit up and is tried again, so it can
    // differ slightly from the first waypoint, which keeps its own longitude.
    int16_t st;
    while ((st = ADDREC(kIdFile, &gIdRecord)) == kIsamDuplicateKey) ++gIdRecord.longitude;
    if (st != kIsamOk) {
        // No points without their header: nothing is stored and no route is active.
        gDbError = st;
        {
            NavStateGuard lock(NavStateMutex());
            gActiveRouteId = 0;
        }
        ShowDbError(nullptr, "Route from track");
        return;
    }
    {
        NavStateGuard lock(NavStateMutex());
        // Set only once the header is stored, so the active id refers to an existing object.
        gActiveRouteId = id;
    }
    // Waypoints past the limit are cut from the end of the track.
    const size_t stored = std::min<size_t>(kept.size(), kRouteMaxWaypoints);
    std::memset(&gPointRecord, 0, sizeof gPointRecord);
    for (size_t i = 0; i < stored; ++i) {
        gPointRecord.objectId = id;
        gPointRecord.pointNumber = static_cast<int16_t>(i + 1);
        // Multiplying by cosLat0 undoes the scaling applied before simplification; the cast then
        // drops the fraction.
        gPointRecord.longitude = static_cast<int32_t>(kept[i].x * cosLat0);
        gPointRecord.latitude = static_cast<int32_t>(kept[i].y);
        gPointRecord.time = gNow;
        gDbaseWin->PutPointRecord();
    }
    if (kept.size() > stored)
        ShowStatusMessage("Route ends before the track: %d of %d points kept", kRouteMaxWaypoints,
                          static_cast<int>(kept.size()));
}
