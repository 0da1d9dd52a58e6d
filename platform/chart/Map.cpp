#include "platform/chart/Map.h"

#include <algorithm>
#include <cmath>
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

double Map::planeX(double lonDeg) const { return (lonDeg - lon0_) * kDeg * kA * kx_; }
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

MapObject::MapObject(int geometryType, int count) : type_(geometryType), count_(count) {}
MapObject::~MapObject() = default;

void MapObject::clear() {
    kind_ = 0;
    points_.clear();
    depths_.clear();
    rings_.clear();
    bbox_ = TRect{};
    object_.reset();
}

std::unique_ptr<GdbObject> MapObject::releaseObject() { return std::move(object_); }

bool GdbObject::project(const Map& map, const GeoRect& area, MapObject& out) const {
    out.clear();
    out.object_ = clone();
    const CellObject& o = obj();
    if (o.geomKind == kGeomNone) return true;
    if (!(o.bbox & area)) return false;
    // One longitude shift for the whole object keeps it in one piece.
    double mid = nrm2deg(int32_t((int64_t(o.bbox.west) + o.bbox.east) / 2));
    double near = map.centreLonDeg() + std::remainder(mid - map.centreLonDeg(), 360.0);
    double shift = near - mid;
    out.points_.resize(o.points.size());
    const bool cached = o.psi.size() == o.points.size();
    for (size_t i = 0; i < o.points.size(); ++i) {
        double x = map.planeX(nrm2deg(o.points[i].lon) + shift);
        double y = cached ? map.planeYOfPsi(o.psi[i]) : map.planeY(nrm2deg(o.points[i].lat));
        if (!fits(x) || !fits(y)) {
            out.clear();
            return false;
        }
        out.points_[i] = TPoint(int(x < 0 ? x - 0.5 : x + 0.5), int(y < 0 ? y - 0.5 : y + 0.5));
    }
    if (Map::Win* w = map.win()) w->Map2Win(out.points_.data(), out.points_.data(), int(out.points_.size()));
    out.rings_ = o.rings;
    switch (o.geomKind) {
    case kGeomPoint:
    case kGeomPointValue: out.kind_ = 1; break;
    case kGeomLine: out.kind_ = 2; break;
    case kGeomArea: out.kind_ = 3; break;
    case kGeomPointZ:
        out.kind_ = 6;
        out.depths_.reserve(o.points.size());
        for (const auto& p : o.points) out.depths_.push_back(p.z);
        break;
    default: break;
    }
    TRect b{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (const auto& p : out.points_) {
        b.left = std::min(b.left, p.x);
        b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x);
        b.bottom = std::max(b.bottom, p.y);
    }
    out.bbox_ = b;
    return true;
}
