#include "platform/chart/Map.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>

#include "platform/chart/ChartDb.h"

namespace {
constexpr double kA = 6378137.0;
constexpr double kF = 1 / 298.257223563;
const double kE2 = kF * (2 - kF);
const double kE = std::sqrt(kE2);
constexpr double kDeg = std::numbers::pi / 180.0;
constexpr double kMaxLat = 89.5;
constexpr double kPlaneLimit = 1073741824.0;

// Isometric latitude of the ellipsoid.
double psiOf(double latDeg) {
    double phi = std::clamp(latDeg, -kMaxLat, kMaxLat) * kDeg;
    double s = std::sin(phi);
    return std::atanh(s) - kE * std::atanh(kE * s);
}

double latOfPsi(double psi) {
    double phi = 2 * std::atan(std::exp(psi)) - std::numbers::pi / 2;
    for (int i = 0; i < 8; ++i) {
        double s = std::sin(phi);
        double next = 2 * std::atan(std::exp(psi) * std::pow((1 + kE * s) / (1 - kE * s), kE / 2)) -
                      std::numbers::pi / 2;
        if (std::fabs(next - phi) < 1e-13) {
            phi = next;
            break;
        }
        phi = next;
    }
    return phi / kDeg;
}

bool fits(double v) { return std::isfinite(v) && std::fabs(v) < kPlaneLimit; }

// Half away from zero, for a value that fits in the plane.
inline int nearestInt(double v) { return int(v + std::copysign(0.5, v)); }
}  // namespace

// ---- view ----

Map::Win::Win() : anchor_(std::make_shared<Anchor>(Anchor{this})) {}
Map::Win::Win(const Win& other) : pMap(other.pMap), anchor_(std::make_shared<Anchor>(Anchor{this})) {}
Map::Win& Map::Win::operator=(const Win& other) {
    pMap = other.pMap;
    return *this;
}
Map::Win::~Win() { anchor_->win = nullptr; }

void Map::Win::setAzimuth(float, int) {}
float Map::Win::getAzimuth(int) { return 0.0f; }

int Map::Win::Map2Win(const TPoint* in, TPoint* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = in[i];
    return 1;
}
int Map::Win::Win2Map(const TPoint* in, TPoint* out, int count) {
    for (int i = 0; i < count; ++i) out[i] = in[i];
    return 1;
}

namespace {
template <class F>
void rectByCorners(const TRect* in, TRect* out, int count, F point) {
    for (int i = 0; i < count; ++i) {
        TRect r = in[i];
        TPoint c[4] = {{r.left, r.top}, {r.right, r.bottom}, {r.left, r.bottom}, {r.right, r.top}};
        point(c);
        TRect b{c[0].x, c[0].y, c[0].x, c[0].y};
        for (const auto& p : c) {
            b.left = std::min(b.left, p.x);
            b.top = std::min(b.top, p.y);
            b.right = std::max(b.right, p.x);
            b.bottom = std::max(b.bottom, p.y);
        }
        out[i] = b;
    }
}
}  // namespace

int Map::Win::Map2Win(const TRect* in, TRect* out, int count) {
    rectByCorners(in, out, count, [this](TPoint* c) { Map2Win(c, c, 4); });
    return 1;
}
int Map::Win::Win2Map(const TRect* in, TRect* out, int count) {
    rectByCorners(in, out, count, [this](TPoint* c) { Win2Map(c, c, 4); });
    return 1;
}

int32_t Map::Win::round(double value) {
    if (!(value == value)) return 0;
    if (value >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(std::lround(value));
}

// ---- map ----

Map::Map(long scale, const GeoPoint& centre, int halfWidthMm, int halfHeightMm, double ppmX, double ppmY, Win* view)
    : scale_(scale), centre_(centre), halfWmm_(halfWidthMm), halfHmm_(halfHeightMm), ppmX_(ppmX), ppmY_(ppmY) {
    lon0_ = nrm2deg(centre.lon);
    double lat0 = std::clamp(nrm2deg(centre.lat), -kMaxLat, kMaxLat);
    psi0_ = psiOf(lat0);
    double s = std::sin(lat0 * kDeg);
    double k0 = std::sqrt(1 - kE2 * s * s) / std::cos(lat0 * kDeg);  // plane metres per ground metre
    kx_ = ppmX / (k0 * double(scale));
    ky_ = ppmY / (k0 * double(scale));
    if (view) view_ = view->anchor();
}

double Map::IsometricLatitude(double latDeg) { return psiOf(latDeg); }

double Map::planeY(double latDeg) const { return (psiOf(latDeg) - psi0_) * kA * ky_; }

bool Map::Geo2Map(const GeoPoint& g, TPoint& p) const {
    double dl = std::remainder(nrm2deg(g.lon) - lon0_, 360.0);
    double x = dl * kDeg * kA * kx_;
    double y = planeY(nrm2deg(g.lat));
    if (!fits(x) || !fits(y)) return false;
    p = TPoint(int(std::lround(x)), int(std::lround(y)));
    return true;
}

bool Map::Map2Geo(const TPoint& p, GeoPoint& g) const {
    double lon = lon0_ + p.x / (kA * kx_) / kDeg;
    double lat = latOfPsi(psi0_ + p.y / (kA * ky_));
    if (!std::isfinite(lon) || !std::isfinite(lat)) return false;
    g.lon = deg2nrm(std::remainder(lon, 360.0));
    g.lat = deg2nrm(std::clamp(lat, -90.0, 90.0));
    return true;
}

bool Map::Map2Geo(const TRect& r, GeoRect& g) const {
    int x0 = std::min(r.left, r.right), x1 = std::max(r.left, r.right);
    int y0 = std::min(r.top, r.bottom), y1 = std::max(r.top, r.bottom);
    double west = lon0_ + x0 / (kA * kx_) / kDeg;
    double east = lon0_ + x1 / (kA * kx_) / kDeg;
    double south = latOfPsi(psi0_ + y0 / (kA * ky_));
    double north = latOfPsi(psi0_ + y1 / (kA * ky_));
    if (!std::isfinite(west) || !std::isfinite(east) || !std::isfinite(south) || !std::isfinite(north)) return false;
    g.south = deg2nrm(std::clamp(south, -90.0, 90.0));
    g.north = deg2nrm(std::clamp(north, -90.0, 90.0));
    if (east - west >= 360.0) {
        g.west = kWholeWorldRect.west;
        g.east = kWholeWorldRect.east;
    } else {
        g.west = deg2nrm(std::remainder(west, 360.0));
        g.east = deg2nrm(std::remainder(east, 360.0));
        if (east - west > 0 && g.west == g.east) g.east = kWholeWorldRect.east;
    }
    return true;
}

GeoRect Map::extent() const {
    int hw = int(std::lround(halfWmm_ / 1000.0 * ppmX_));
    int hh = int(std::lround(halfHmm_ / 1000.0 * ppmY_));
    GeoRect g = kWholeWorldRect;
    Map2Geo(TRect(-hw, -hh, hw, hh), g);
    return g;
}

bool Map::Geo2Win(const GeoPoint& g, TPoint& p) const {
    if (!Geo2Map(g, p)) return false;
    if (Win* w = win()) w->Map2Win(&p, &p, 1);
    return true;
}

bool Map::Win2Geo(const TPoint& p, GeoPoint& g) const {
    TPoint m = p;
    if (Win* w = win()) w->Win2Map(&m, &m, 1);
    return Map2Geo(m, g);
}

Map::TPMap newMap(int projection, long scale, const GeoPoint& centre, int halfWidthMm, int halfHeightMm,
                  double ppmX, double ppmY, Map::Win* view) {
    if (projection != 2 || scale < 1 || !(ppmX > 0) || !(ppmY > 0) || !std::isfinite(ppmX) ||
        !std::isfinite(ppmY) || halfWidthMm < 0 || halfHeightMm < 0)
        return nullptr;
    return std::make_shared<Map>(scale, centre, halfWidthMm, halfHeightMm, ppmX, ppmY, view);
}

// ---- projected objects ----

namespace {
// Points [b, e) of a ring with kept isometric latitudes, two at a time, for
// a ring that keeps one turn throughout: every step between neighbours is
// within half a turn. The same operations in the same order as the loop a
// point at a time, so the same plane points to the bit. False when a step
// is larger: then nothing of the ring counts and it goes point by point.
// `inPlane` turns false when a point falls off the plane; `lo` and `hi`
// take in the unwrapped longitudes.
bool projectSteadyRing(const Map& map, const GeoPointZ* src, const double* psi, size_t b, size_t e, double turn,
                       double offset, TPoint* dst, double& lo, double& hi, bool& inPlane) {
#ifndef __SSE2__
    (void)map, (void)src, (void)psi, (void)b, (void)e, (void)turn, (void)offset, (void)dst, (void)lo, (void)hi, (void)inPlane;
    return false;  // point by point
#else
    static_assert(sizeof(TPoint) == 8 && offsetof(TPoint, y) == 4, "two points are stored as four ints");
    const __m128d vTurn = _mm_set1_pd(turn), vOffset = _mm_set1_pd(offset), vLon0 = _mm_set1_pd(map.centreLonDeg());
    const __m128d vRad = _mm_set1_pd(0.017453292519943295), vRadius = _mm_set1_pd(6378137.0);
    const __m128d vKx = _mm_set1_pd(map.planeXFactor()), vKy = _mm_set1_pd(map.planeYFactor());
    const __m128d vPsi0 = _mm_set1_pd(map.centrePsi()), vDeg = _mm_set1_pd(kNrmToDeg);
    const __m128d vHalfTurn = _mm_set1_pd(180.0), vLimit = _mm_set1_pd(kPlaneLimit), vHalf = _mm_set1_pd(0.5);
    const __m128d vSign = _mm_set1_pd(-0.0);
    __m128d vLo = _mm_set1_pd(lo), vHi = _mm_set1_pd(hi), wide = _mm_setzero_pd(), off = _mm_setzero_pd();
    // The longitude before each pair, to see the steps: the first has none.
    __m128d before = _mm_set1_pd(nrm2deg(src[b].lon));
    size_t i = b;
    for (; i + 1 < e; i += 2) {
        const __m128d raw = _mm_mul_pd(_mm_cvtepi32_pd(_mm_set_epi32(0, 0, src[i + 1].lon, src[i].lon)), vDeg);
        const __m128d prev = _mm_shuffle_pd(before, raw, 1);  // (before's high, raw's low)
        wide = _mm_or_pd(wide, _mm_cmpgt_pd(_mm_andnot_pd(vSign, _mm_sub_pd(raw, prev)), vHalfTurn));
        before = raw;
        const __m128d u = _mm_add_pd(raw, vTurn);
        const __m128d x =
            _mm_mul_pd(_mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_add_pd(u, vOffset), vLon0), vRad), vRadius), vKx);
        const __m128d y = _mm_mul_pd(_mm_mul_pd(_mm_sub_pd(_mm_loadu_pd(psi + i), vPsi0), vKy), vRadius);
        off = _mm_or_pd(off, _mm_cmpnlt_pd(_mm_andnot_pd(vSign, x), vLimit));
        off = _mm_or_pd(off, _mm_cmpnlt_pd(_mm_andnot_pd(vSign, y), vLimit));
        // Half away from zero: a half of the value's sign, then towards zero.
        const __m128i xi = _mm_cvttpd_epi32(_mm_add_pd(x, _mm_or_pd(_mm_and_pd(x, vSign), vHalf)));
        const __m128i yi = _mm_cvttpd_epi32(_mm_add_pd(y, _mm_or_pd(_mm_and_pd(y, vSign), vHalf)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + (i - b)), _mm_unpacklo_epi32(xi, yi));
        vLo = _mm_min_pd(vLo, u);
        vHi = _mm_max_pd(vHi, u);
    }
    if (_mm_movemask_pd(wide)) return false;
    double l = std::min(_mm_cvtsd_f64(vLo), _mm_cvtsd_f64(_mm_unpackhi_pd(vLo, vLo)));
    double h = std::max(_mm_cvtsd_f64(vHi), _mm_cvtsd_f64(_mm_unpackhi_pd(vHi, vHi)));
    bool fit = !_mm_movemask_pd(off);
    if (i < e) {
        const double raw = nrm2deg(src[i].lon), step = raw - _mm_cvtsd_f64(_mm_unpackhi_pd(before, before));
        if (i > b && (step > 180.0 || step < -180.0)) return false;
        const double u = raw + turn, x = map.planeX(u + offset), y = map.planeYOfPsi(psi[i]);
        const bool ok = std::fabs(x) < kPlaneLimit && std::fabs(y) < kPlaneLimit;
        fit = fit && ok;
        dst[i - b] = ok ? TPoint(nearestInt(x), nearestInt(y)) : TPoint();
        l = std::min(l, u);
        h = std::max(h, u);
    }
    lo = std::min(lo, l);
    hi = std::max(hi, h);
    inPlane = inPlane && fit;
    return true;
#endif
}
}  // namespace

TRect BoxOfPoints(const TPoint* points, size_t count, TRect box) {
    for (size_t i = 0; i < count; ++i) {
        box.left = std::min(box.left, points[i].x);
        box.top = std::min(box.top, points[i].y);
        box.right = std::max(box.right, points[i].x);
        box.bottom = std::max(box.bottom, points[i].y);
    }
    return box;
}

MapObject::MapObject(int geometryType, int count) : type_(geometryType), count_(count) {}
MapObject::~MapObject() = default;

void MapObject::clear() {
    kind_ = 0;
    points_.clear();
    depths_.clear();
    rings_.clear();
    bbox_ = TRect{};
    extent_ = TRect{};
    object_.reset();
}

std::unique_ptr<GdbObject> MapObject::releaseObject() { return std::move(object_); }

namespace {
// Whole turns of 360° that bring `deg` nearest to `target`.
double turnsToward(double deg, double target) { return std::nearbyint((target - deg) / 360.0) * 360.0; }
}  // namespace

bool GdbObject::project(const Map& map, const GeoRect& area, MapObject& out) const {
    out.clear();
    out.object_ = clone();
    const CellObject& o = obj();
    if (o.geomKind == kGeomNone) return true;
    if (!(o.bbox & area)) return false;
    const double c = map.centreLonDeg();
    const bool cached = o.psi.size() == o.points.size();
    auto yOf = [&](size_t i) { return cached ? map.planeYOfPsi(o.psi[i]) : map.planeY(nrm2deg(o.points[i].lat)); };
    std::vector<TPoint>& pts = out.points_;
    std::vector<uint32_t>& rings = out.rings_;
    pts.reserve(o.points.size());
    size_t primary = 0;  // points of the object itself; a second drawing follows

    // Soundings of a set that lie outside the part of the view this cell draws on stay out.
    std::vector<uint32_t> kept;
    const bool filtered = share_ && o.geomKind == kGeomPointZ;
    if (filtered) {
        for (uint32_t i = 0; i < o.points.size(); ++i)
            if (share_->contains(o.points[i].lon, o.points[i].lat)) kept.push_back(i);
        if (kept.empty()) {
            out.clear();
            return false;
        }
    }
    if (o.geomKind != kGeomLine && o.geomKind != kGeomArea) {
        // Separate points: each one nearest the centre.
        const size_t n = filtered ? kept.size() : o.points.size();
        for (size_t k = 0; k < n; ++k) {
            const size_t i = filtered ? kept[k] : k;
            double lon = nrm2deg(o.points[i].lon);
            double x = map.planeX(lon + turnsToward(lon, c)), y = yOf(i);
            if (!fits(x) || !fits(y)) {
                out.clear();
                return false;
            }
            pts.emplace_back(nearestInt(x), nearestInt(y));
        }
        rings = filtered ? std::vector<uint32_t>{0} : o.rings;
        primary = pts.size();
    } else {
        // Appends the lines or rings with their longitudes unwrapped along each
        // one: consecutive vertices stay within 180° of each other, so an edge
        // never jumps across the world at the meridian opposite the centre.
        // `lo` and `hi` are the unwrapped range before `offset` (whole turns).
        const bool area3 = o.geomKind == kGeomArea;
        auto emit = [&](double offset, double& lo, double& hi) {
            bool any = false;
            auto put = [&](double u, double y) {
                double x = map.planeX(u + offset);
                if (!fits(x) || !fits(y)) return false;
                pts.emplace_back(nearestInt(x), nearestInt(y));
                if (!any) lo = hi = u;
                any = true;
                lo = std::min(lo, u);
                hi = std::max(hi, u);
                return true;
            };
            for (size_t r = 0; r < o.rings.size(); ++r) {
                size_t b = o.rings[r], e = r + 1 < o.rings.size() ? o.rings[r + 1] : o.points.size();
                e = std::min(e, o.points.size());
                rings.push_back(uint32_t(pts.size()));
                if (e <= b) continue;
                // A ring starts nearest the middle of what came before it: holes
                // and later parts lie with their outer ring.
                double prev = nrm2deg(o.points[b].lon);
                double turn = turnsToward(prev, any ? (lo + hi) / 2 : c);
                const double firstU = prev + turn;
                double u = firstU;
                double l = any ? lo : firstU, h = any ? hi : firstU;
                size_t at = pts.size();
                pts.resize(at + (e - b));
                TPoint* dst = pts.data() + at;
                const GeoPointZ* src = o.points.data();
                // Every point of the view goes through here: no branch on the
                // plane's bounds per point, one check for the ring after it.
                bool inPlane = true;
                if (cached && projectSteadyRing(map, src, o.psi.data(), b, e, turn, offset, dst, l, h, inPlane)) {
                    if (!inPlane) return false;
                    prev = nrm2deg(src[e - 1].lon);
                    u = prev + turn;
                    dst += e - b;
                } else {
                    auto project = [&](auto yAt) {
                        for (size_t i = b; i < e; ++i) {
                            double raw = nrm2deg(src[i].lon);
                            double step = raw - prev;
                            if (step > 180.0 || step < -180.0) {
                                // From -180° to +180° on one parallel is the whole parallel (a
                                // rectangle over the whole world), not a step across the wrap.
                                bool wholeParallel = i > b && std::fabs(std::fabs(step) - 360.0) < 1e-6 &&
                                                     src[i].lat == src[i - 1].lat;
                                if (!wholeParallel) turn += step > 0 ? -360.0 : 360.0;
                            }
                            prev = raw;
                            u = raw + turn;
                            const double x = map.planeX(u + offset), y = yAt(i);
                            const bool fit = std::fabs(x) < kPlaneLimit && std::fabs(y) < kPlaneLimit;  // false for NaN
                            inPlane = inPlane && fit;
                            *dst++ = fit ? TPoint(nearestInt(x), nearestInt(y)) : TPoint();
                            l = std::min(l, u);
                            h = std::max(h, u);
                        }
                    };
                    if (cached)
                        project([&](size_t i) { return map.planeYOfPsi(o.psi[i]); });
                    else
                        project([&](size_t i) { return map.planeY(nrm2deg(src[i].lat)); });
                    if (!inPlane) return false;
                }
                lo = l;
                hi = h;
                any = true;
                if (!area3) continue;
                // A ring around a pole comes back a whole turn away from its
                // start: close it along the pole so that the fill stays on its side.
                double closing = u + std::remainder(nrm2deg(o.points[b].lon) - prev, 360.0);
                if (std::fabs(closing - firstU) > 180.0) {
                    double mean = 0;
                    for (size_t i = b; i < e; ++i) mean += nrm2deg(o.points[i].lat);
                    double pole = map.planeY(mean < 0 ? -90.0 : 90.0);
                    if (!put(closing, yOf(b)) || !put(closing, pole) || !put(firstU, pole)) return false;
                }
            }
            return true;
        };
        double lo = 0, hi = 0;
        bool ok = emit(0.0, lo, hi);
        // The whole object by whole turns so that its middle is nearest the centre.
        double shift = ok ? turnsToward((lo + hi) / 2, c) : 0.0;
        if (ok && shift != 0.0) {
            pts.clear();
            rings.clear();
            ok = emit(shift, lo, hi);
        }
        if (!ok) {
            out.clear();
            return false;
        }
        primary = pts.size();
        // What reaches past the meridian opposite the centre is drawn a second
        // time a turn away, where it shows on the other side of the view.
        double copy = hi + shift > c + 180.0 ? -360.0 : lo + shift < c - 180.0 ? 360.0 : 0.0;
        if (copy != 0.0) {
            const size_t keepPts = pts.size(), keepRings = rings.size();
            double l2, h2;
            if (!emit(shift + copy, l2, h2)) {
                pts.resize(keepPts);
                rings.resize(keepRings);
            }
        }
    }
    if (Map::Win* w = map.win()) w->Map2Win(out.points_.data(), out.points_.data(), int(out.points_.size()));
    switch (o.geomKind) {
    case kGeomPoint:
    case kGeomPointValue: out.kind_ = 1; break;
    case kGeomLine: out.kind_ = 2; break;
    case kGeomArea: out.kind_ = 3; break;
    case kGeomPointZ:
        out.kind_ = 6;
        out.depths_.reserve(o.points.size());
        if (filtered)
            for (uint32_t i : kept) out.depths_.push_back(o.points[i].z);
        else
            for (const auto& p : o.points) out.depths_.push_back(p.z);
        break;
    default: break;
    }
    // The box of the object itself, not of its second drawing: labels sit on it.
    out.bbox_ = BoxOfPoints(out.points_.data(), primary);
    out.extent_ = BoxOfPoints(out.points_.data() + primary, out.points_.size() - primary, out.bbox_);
    return true;
}
