#pragma once
// Engine maps: a Mercator projection of the chart at a scale, true at the
// centre latitude, onto a map plane in screen pixels (x east, y north, the
// centre at (0, 0)), and the view (`Map::Win`) that turns the map plane into
// view coordinates when the engine draws.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/chart/Geo.h"
#include "platform/gdi/Types.h"

class GdbObject;

class Map {
public:
    using TPMap = std::shared_ptr<Map>;

    // The view of a map. The base transforms are identities; a view that
    // rotates the chart overrides all six operations. Rectangles are
    // (left, top, right, bottom) = (smallest x, smallest y, largest x,
    // largest y) with y upward. In place conversion is allowed.
    class Win {
    public:
        Win();
        Win(const Win& other);
        Win& operator=(const Win& other);
        virtual ~Win();

        virtual void setAzimuth(float angle, int radians);
        virtual float getAzimuth(int radians);
        virtual int Map2Win(const TPoint* in, TPoint* out, int count);
        virtual int Map2Win(const TRect* in, TRect* out, int count);
        virtual int Win2Map(const TPoint* in, TPoint* out, int count);
        virtual int Win2Map(const TRect* in, TRect* out, int count);

        // The engine's rounding: to the nearest integer, halves away from
        // zero, saturating at the 32-bit range.
        static int32_t round(double value);

        TPMap pMap;  // the view's engine map; shared, not copied

        struct Anchor {
            Win* win;
        };
        const std::shared_ptr<Anchor>& anchor() const { return anchor_; }

    private:
        std::shared_ptr<Anchor> anchor_;
    };

    Map(long scale, const GeoPoint& centre, int halfWidthMm, int halfHeightMm, double ppmX, double ppmY, Win* view);

    static int32_t round(double value) { return Win::round(value); }

    long scale() const { return scale_; }
    const GeoPoint& centre() const { return centre_; }
    // The view the map was built for, or null (a trial map, or the view is gone).
    Win* win() const { return view_ ? view_->win : nullptr; }
    double pixelsPerMetreX() const { return ppmX_; }
    double pixelsPerMetreY() const { return ppmY_; }
    // Screen pixels per nautical mile of ground at the centre latitude.
    double pixelsPerNmX() const { return 1852.0 / scale_ * ppmX_; }

    // Geographic to map plane. False when the point falls outside the plane's range.
    bool Geo2Map(const GeoPoint& g, TPoint& p) const;
    // Map plane to geographic.
    bool Map2Geo(const TPoint& p, GeoPoint& g) const;
    // A map-plane rectangle to the geographic rectangle it covers.
    bool Map2Geo(const TRect& r, GeoRect& g) const;
    // The screen (half sizes around the centre) as a geographic rectangle;
    // its south and north are the map's latitude extent.
    GeoRect extent() const;

    // Through the view: geographic to view coordinates and back.
    bool Geo2Win(const GeoPoint& g, TPoint& p) const;
    bool Win2Geo(const TPoint& p, GeoPoint& g) const;

    // Map-plane x of a longitude, unwrapped by `shiftDeg`; used for whole
    // objects so that they are not torn across the antimeridian.
    double planeX(double lonDeg) const { return (lonDeg - lon0_) * 0.017453292519943295 * 6378137.0 * kx_; }
    double planeY(double latDeg) const;
    // From a precomputed isometric latitude (see IsometricLatitude).
    double planeYOfPsi(double psi) const { return (psi - psi0_) * ky_ * 6378137.0; }
    static double IsometricLatitude(double latDeg);
    double centreLonDeg() const { return lon0_; }
    // The terms of planeX and planeYOfPsi, for projecting points in bulk.
    double planeXFactor() const { return kx_; }
    double planeYFactor() const { return ky_; }
    double centrePsi() const { return psi0_; }

private:
    long scale_;
    GeoPoint centre_;
    int halfWmm_, halfHmm_;
    double ppmX_, ppmY_;
    double lon0_, psi0_;
    double kx_, ky_;  // pixels per map-plane metre
    std::shared_ptr<Win::Anchor> view_;
};

// Builds a map. Projection 2 (Mercator) only; null for any other projection,
// a scale below 1 or unusable screen values. `view` may be null (a trial map).
Map::TPMap newMap(int projection, long scale, const GeoPoint& centre, int halfWidthMm, int halfHeightMm,
                  double ppmX, double ppmY, Map::Win* view);

// The smallest rectangle holding `box` and the points (an empty box to start).
TRect BoxOfPoints(const TPoint* points, size_t count, TRect box = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN});

// A chart object projected for a map: kind 1 one point, 2 a line, 3 an area,
// 6 a set of soundings; 0 empty. Coordinates are view coordinates.
class MapObject {
public:
    explicit MapObject(int geometryType = 1, int count = -1);
    ~MapObject();
    MapObject(const MapObject&) = delete;
    MapObject& operator=(const MapObject&) = delete;
    void clear();

    int kind() const { return kind_; }
    bool empty() const { return kind_ == 0; }
    TPoint point() const { return points_.empty() ? TPoint{} : points_.front(); }
    const TRect& boundingBox() const { return bbox_; }
    // The box of every point, a second drawing's too (what drawing it may touch).
    const TRect& extent() const { return extent_; }
    int count() const { return int(points_.size()); }
    const TPoint* points() const { return points_.data(); }
    const int32_t* depths() const { return depths_.data(); }
    const std::vector<TPoint>& pointList() const { return points_; }
    const std::vector<uint32_t>& rings() const { return rings_; }

    // The chart object this projection stands for (owned here).
    GdbObject* object() const { return object_.get(); }
    std::unique_ptr<GdbObject> releaseObject();

    int requestedType() const { return type_; }

private:
    friend class GdbObject;
    int type_, count_;
    int kind_ = 0;
    std::vector<TPoint> points_;
    std::vector<int32_t> depths_;
    std::vector<uint32_t> rings_;
    TRect bbox_{};
    TRect extent_{};
    std::unique_ptr<GdbObject> object_;
};
