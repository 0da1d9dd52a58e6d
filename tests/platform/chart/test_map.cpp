#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "platform/chart/Map.h"

namespace {
constexpr double kPpm = 3779.5;  // 96 dpi
GeoPoint deg(double lon, double lat) { return {deg2nrm(lon), deg2nrm(lat)}; }
}  // namespace

TEST(MapProjection, PlanePointsSurviveTheRoundTrip) {
    struct Case {
        double lon, lat;
        long scale;
    } cases[] = {{10, 59, 50000}, {0, 0, 3000000}, {170, -45, 20000}, {-76.4, 38.9, 7500}, {10, 75, 3000000}};
    for (const auto& c : cases) {
        auto map = newMap(2, c.scale, deg(c.lon, c.lat), 170, 100, kPpm, kPpm, nullptr);
        ASSERT_TRUE(map);
        TPoint centre;
        ASSERT_TRUE(map->Geo2Map(deg(c.lon, c.lat), centre));
        EXPECT_EQ(centre, TPoint(0, 0));
        for (TPoint p : {TPoint(300, 200), TPoint(-640, 500), TPoint(900, -480)}) {
            GeoPoint g;
            ASSERT_TRUE(map->Map2Geo(p, g));
            TPoint back;
            ASSERT_TRUE(map->Geo2Map(g, back));
            EXPECT_NEAR(back.x, p.x, 1) << c.lat << " " << c.scale;
            EXPECT_NEAR(back.y, p.y, 1) << c.lat << " " << c.scale;
        }
    }
}

TEST(MapProjection, ScaleIsTrueAtTheCentreAgainstTheGeodesic) {
    for (double lat : {0.0, 38.9, 59.0, 70.0}) {
        long scale = 50000;
        auto map = newMap(2, scale, deg(10, lat), 170, 100, kPpm, kPpm, nullptr);
        double ppnm = 1852.0 / scale * kPpm;
        EXPECT_DOUBLE_EQ(map->pixelsPerNmX(), ppnm);
        // One nautical mile east and north of the centre, by the geodesic.
        for (double az : {std::numbers::pi / 2, 0.0}) {
            GeoPoint to;
            DPC(deg(10, lat), to, az, 1.0);
            double nm = 0, back = 0;
            IPC(deg(10, lat), to, nm, back);
            EXPECT_NEAR(nm, 1.0, 1e-5);  // engine units are about 1 cm
            TPoint p;
            ASSERT_TRUE(map->Geo2Map(to, p));
            double px = std::hypot(p.x, p.y);
            EXPECT_NEAR(px, ppnm, ppnm * 0.003 + 1) << "lat " << lat << " az " << az;
        }
    }
}

TEST(MapProjection, RectanglesAndTheLatitudeExtent) {
    auto map = newMap(2, 3000000, deg(10, 59), 170, 100, kPpm, kPpm, nullptr);
    GeoRect e = map->extent();
    EXPECT_LT(e.west, deg2nrm(10));
    EXPECT_GT(e.east, deg2nrm(10));
    EXPECT_NEAR(nrm2deg(e.west) + nrm2deg(e.east), 20.0, 1e-6);
    EXPECT_LT(e.south, deg2nrm(59));
    EXPECT_GT(e.north, deg2nrm(59));
    // Mercator: more latitude above the centre than below at the same pixel distance... less, in degrees.
    EXPECT_LT(nrm2deg(e.north) - 59.0, 59.0 - nrm2deg(e.south));

    // A trial map near the pole reaches past 80°N: the pole guard's limit.
    auto polar = newMap(2, 20000000, deg(10, 78), 170, 100, kPpm, kPpm, nullptr);
    EXPECT_GT(polar->extent().north, 954437177);

    // Across the antimeridian the rectangle's west lies east of its east.
    auto dateline = newMap(2, 3000000, deg(179.9, 0), 170, 100, kPpm, kPpm, nullptr);
    GeoRect d = dateline->extent();
    EXPECT_GT(d.west, d.east);

    // Wider than the world: every longitude.
    auto world = newMap(2, 200000000, deg(0, 0), 170, 100, kPpm, kPpm, nullptr);
    EXPECT_EQ(world->extent().west, kWholeWorldRect.west);
    EXPECT_EQ(world->extent().east, kWholeWorldRect.east);
}

TEST(MapProjection, BadArgumentsGiveNoMap) {
    EXPECT_FALSE(newMap(1, 50000, deg(0, 0), 170, 100, kPpm, kPpm, nullptr));
    EXPECT_FALSE(newMap(2, 0, deg(0, 0), 170, 100, kPpm, kPpm, nullptr));
    EXPECT_FALSE(newMap(2, 50000, deg(0, 0), 170, 100, 0, kPpm, nullptr));
    EXPECT_FALSE(newMap(2, 50000, deg(0, 0), 170, 100, kPpm, std::nan(""), nullptr));
}

namespace {
// A view turning the chart a quarter turn counter-clockwise.
struct QuarterTurn : Map::Win {
    int calls = 0;
    int Map2Win(const TPoint* in, TPoint* out, int n) override {
        ++calls;
        for (int i = 0; i < n; ++i) {
            TPoint p = in[i];
            out[i] = TPoint(-p.y, p.x);
        }
        return 1;
    }
    int Win2Map(const TPoint* in, TPoint* out, int n) override {
        for (int i = 0; i < n; ++i) {
            TPoint p = in[i];
            out[i] = TPoint(p.y, -p.x);
        }
        return 1;
    }
    using Map::Win::Map2Win;
    using Map::Win::Win2Map;
};
}  // namespace

TEST(MapViews, ConversionsGoThroughTheView) {
    QuarterTurn view;
    view.pMap = newMap(2, 50000, deg(10, 59), 170, 100, kPpm, kPpm, &view);
    ASSERT_EQ(view.pMap->win(), &view);
    GeoPoint east;
    DPC(deg(10, 59), east, std::numbers::pi / 2, 1.0);
    TPoint w;
    ASSERT_TRUE(view.pMap->Geo2Win(east, w));
    EXPECT_NEAR(w.x, 0, 1);  // east is now up
    EXPECT_NEAR(w.y, view.pMap->pixelsPerNmX(), 2);
    GeoPoint back;
    ASSERT_TRUE(view.pMap->Win2Geo(w, back));
    EXPECT_NEAR(back.lon, east.lon, 3000);
    EXPECT_NEAR(back.lat, east.lat, 3000);
    // The rectangle form takes the bounding box of the turned corners.
    TRect r{0, 0, 10, 20}, out;
    view.Map2Win(&r, &out, 1);
    EXPECT_EQ(out, TRect(-20, 0, 0, 10));
}

TEST(MapViews, MapsOutliveTheirViewsAndViewsShareMaps) {
    Map::TPMap kept;
    {
        Map::Win a;
        a.pMap = newMap(2, 50000, deg(10, 59), 170, 100, kPpm, kPpm, &a);
        Map::Win b;
        b = a;  // shared, not copied
        EXPECT_EQ(b.pMap.get(), a.pMap.get());
        a.pMap = nullptr;  // released by one view; the other keeps it
        ASSERT_TRUE(b.pMap);
        kept = b.pMap;
        EXPECT_EQ(kept->win(), &a);
    }
    // The view it was built for is gone: the map converts without one.
    EXPECT_EQ(kept->win(), nullptr);
    TPoint p;
    EXPECT_TRUE(kept->Geo2Win(deg(10, 59), p));
    EXPECT_EQ(p, TPoint(0, 0));
}

TEST(EngineRound, NearestWithHalvesAwayFromZeroAndSaturating) {
    struct Case {
        double in;
        int32_t out;
    } cases[] = {{2.5, 3}, {-2.5, -3}, {2.49, 2}, {-0.4, 0}, {1e12, 2147483647}, {-1e12, -2147483647 - 1}};
    for (const auto& c : cases) EXPECT_EQ(Map::round(c.in), c.out) << c.in;
    EXPECT_EQ(Map::round(std::nan("")), 0);
}

TEST(GeoRects, OverlapInsideAndIntersection) {
    GeoRect a = {deg2nrm(10), deg2nrm(50), deg2nrm(20), deg2nrm(60)};
    GeoRect b = {deg2nrm(15), deg2nrm(55), deg2nrm(25), deg2nrm(65)};
    GeoRect far = {deg2nrm(30), deg2nrm(50), deg2nrm(40), deg2nrm(60)};
    EXPECT_TRUE(a & b);
    EXPECT_FALSE(a & far);
    EXPECT_TRUE((a & GeoPoint{deg2nrm(10), deg2nrm(60)}));  // edges are inside
    EXPECT_FALSE((a & GeoPoint{deg2nrm(21), deg2nrm(55)}));
    GeoCover c = a * b;
    ASSERT_EQ(c.count(), 1);
    EXPECT_EQ(c[0], (GeoRect{deg2nrm(15), deg2nrm(55), deg2nrm(20), deg2nrm(60)}));
    EXPECT_EQ((a * far).count(), 0);
    c.clear();
    EXPECT_EQ(c.count(), 0);
}

TEST(GeoRects, AcrossTheAntimeridianIntersectsAsTwo) {
    GeoRect across = {deg2nrm(170), deg2nrm(-10), deg2nrm(-170), deg2nrm(10)};
    GeoRect world = kWholeWorldRect;
    GeoCover c = across * world;
    ASSERT_EQ(c.count(), 2);
    EXPECT_EQ(c[0].west, deg2nrm(170));
    EXPECT_EQ(c[0].east, kWholeWorldRect.east);
    EXPECT_EQ(c[1].east, deg2nrm(-170));
    EXPECT_TRUE((across & GeoPoint{deg2nrm(179.5), 0}));
    EXPECT_TRUE((across & GeoPoint{deg2nrm(-175), 0}));
    EXPECT_FALSE((across & GeoPoint{deg2nrm(0), 0}));
    GeoRect west = {deg2nrm(-175), deg2nrm(-5), deg2nrm(-160), deg2nrm(5)};
    GeoCover w = across * west;
    ASSERT_EQ(w.count(), 1);
    EXPECT_EQ(w[0], (GeoRect{deg2nrm(-175), deg2nrm(-5), deg2nrm(-170), deg2nrm(5)}));
    EXPECT_TRUE(across & west);
    EXPECT_FALSE((across & GeoRect{deg2nrm(0), deg2nrm(-5), deg2nrm(10), deg2nrm(5)}));
}

TEST(CoordinateText, ParsesTheDefaultCentresAndPrintsBack) {
    struct Case {
        const char* text;
        const char* neg;
        const char* pos;
        uint32_t half;
        double degrees;
    } cases[] = {{" 10 00.00E", "W", "E", 0x80000000u, 10.0},
                 {" 59 00.00N", "S", "N", 0x40000000u, 59.0},
                 {" 70 00.00N", "S", "N", 0x40000000u, 70.0},
                 {"  5 30.00W", "W", "E", 0x80000000u, -5.5},
                 {" 33 52.50S", "S", "N", 0x40000000u, -33.875},
                 {"179 59.99e", "W", "E", 0x80000000u, 179.0 + 59.99 / 60}};
    for (const auto& c : cases) {
        int32_t v = 0;
        ASSERT_TRUE(_str2crd(c.text, v, _apszgpFormat[0], c.neg, c.pos, c.half, 3, 90, 60, 100)) << c.text;
        EXPECT_NEAR(nrm2deg(v), c.degrees, 1e-7) << c.text;
        char out[32];
        _crd2str(out, sizeof out, v, _apszgpFormat[0], c.pos, c.neg, c.half, 3, 90, 60, 100);
        char upper[32];
        std::strcpy(upper, c.text);
        for (char* p = upper; *p; ++p) *p = char(std::toupper(static_cast<unsigned char>(*p)));
        EXPECT_STREQ(out, upper);
    }
    int32_t v = 0;
    for (const char* bad : {"", "abc", " 59 00.00X", " 59 61.00N", " 95 00.00N", " 59 00.00N junk"})
        EXPECT_FALSE(_str2crd(bad, v, _apszgpFormat[0], "S", "N", 0x40000000u, 3, 90, 60, 100)) << bad;
    // Rounding carries into the degrees.
    char out[32];
    _crd2str(out, sizeof out, deg2nrm(59.99999999), _apszgpFormat[0], "N", "S", 0x40000000u, 3, 90, 60, 100);
    EXPECT_STREQ(out, " 60 00.00N");
}

TEST(ProducerTable, AgenciesAndTheirTexts) {
    ASSERT_GT(_nHosNum, 2);
    int noaa = HosIndexOfAgency(550);
    ASSERT_GT(noaa, 0);
    EXPECT_STREQ(_HosTable[noaa].field2, "NOAA");
    EXPECT_EQ(HosIndexOfAgency(99999), 0);
    for (int i = 0; i < _nHosNum; ++i) {
        EXPECT_NE(_HosTable[i].field2, nullptr);
        EXPECT_GE(std::strlen(_HosTable[i].field3), std::strlen(_HosTable[i].field2));
    }
}

#include "platform/chart/ChartDb.h"

// A line goes to the view's plane whole or not at all: one vertex past the
// plane's reach leaves it out, with or without the kept isometric latitudes,
// and what is kept lands on the nearest whole plane units.
TEST(MapProjection, ALineReachingPastThePlaneIsLeftOut) {
    auto map = newMap(2, 1, deg(0.0, 0.0), 170, 100, kPpm, kPpm, nullptr);  // 1:1, 3.8 M units a metre
    ASSERT_TRUE(map);
    struct Case {
        const char* what;
        double farLon;
        bool projected;
    } cases[] = {{"near", 0.001, true}, {"past the reach", 5.0, false}, {"past it the other way", -5.0, false}};
    for (bool kept : {false, true}) {
        for (const auto& c : cases) {
            auto cell = std::make_shared<CellData>();
            CellObject o;
            o.geomKind = kGeomLine;
            o.points = {{deg2nrm(-0.001), deg2nrm(0.0005), 0}, {deg2nrm(0.0), deg2nrm(-0.0007), 0}, {deg2nrm(c.farLon), 0, 0}};
            o.rings = {0};
            o.bbox = GeoRect{deg2nrm(std::min(-0.001, c.farLon)), deg2nrm(-0.0007), deg2nrm(std::max(0.0, c.farLon)),
                             deg2nrm(0.0005)};
            if (kept)
                for (const auto& p : o.points) o.psi.push_back(Map::IsometricLatitude(nrm2deg(p.lat)));
            cell->objects.push_back(std::move(o));
            MapObject m;
            const bool projected = GdbObject(cell, 0).project(*map, kWholeWorldRect, m);
            EXPECT_EQ(projected, c.projected) << c.what << (kept ? ", kept latitudes" : "");
            if (!projected) {
                EXPECT_EQ(m.count(), 0) << c.what;
                continue;
            }
            ASSERT_EQ(m.pointList().size(), 3u);
            for (size_t i = 0; i < 3; ++i) {
                const CellObject& g = cell->objects[0];
                const double y = kept ? map->planeYOfPsi(g.psi[i]) : map->planeY(nrm2deg(g.points[i].lat));
                EXPECT_EQ(m.pointList()[i], TPoint(int(std::lround(map->planeX(nrm2deg(g.points[i].lon)))), int(std::lround(y))))
                    << c.what << " point " << i;
            }
        }
    }
}

// With kept isometric latitudes a line is projected two points at a time
// where it keeps one turn: it lands where it does a point at a time, also
// across the antimeridian, at odd and even lengths, and as two copies when
// it reaches past the meridian opposite the centre.
TEST(MapProjection, KeptLatitudesProjectAsPointByPoint) {
    std::mt19937 rng(7);
    for (double centre : {-76.4, 179.9, -179.5}) {
        auto map = newMap(2, 200000, deg(centre, 38.9), 170, 100, kPpm, kPpm, nullptr);
        ASSERT_TRUE(map);
        for (int trial = 0; trial < 200; ++trial) {
            auto cell = std::make_shared<CellData>();
            CellObject o;
            o.geomKind = trial % 2 ? kGeomLine : kGeomArea;
            double lon = centre + (int(rng() % 200) - 100) / 100.0, lat = 38.9 + (int(rng() % 100) - 50) / 100.0;
            const int n = 1 + int(rng() % 9);
            for (int i = 0; i < n; ++i) {
                lon += (int(rng() % 2001) - 1000) / 2000.0;
                lat += (int(rng() % 201) - 100) / 2000.0;
                const double wrapped = std::remainder(lon, 360.0);
                o.points.push_back({deg2nrm(wrapped), deg2nrm(lat), 0});
            }
            o.rings = {0};
            o.bbox = kWholeWorldRect;
            CellObject plain = o;
            for (const auto& p : o.points) o.psi.push_back(Map::IsometricLatitude(nrm2deg(p.lat)));
            cell->objects.push_back(std::move(o));
            cell->objects.push_back(std::move(plain));
            MapObject kept, byPoint;
            ASSERT_TRUE(GdbObject(cell, 0).project(*map, kWholeWorldRect, kept));
            ASSERT_TRUE(GdbObject(cell, 1).project(*map, kWholeWorldRect, byPoint));
            ASSERT_EQ(kept.pointList().size(), byPoint.pointList().size()) << "trial " << trial;
            const auto& psi = cell->objects[0].psi;
            for (size_t i = 0; i < kept.pointList().size(); ++i) {
                EXPECT_EQ(kept.pointList()[i].x, byPoint.pointList()[i].x) << "trial " << trial << " point " << i;
                EXPECT_EQ(kept.pointList()[i].y, int(std::lround(map->planeYOfPsi(psi[i % psi.size()]))))
                    << "trial " << trial << " point " << i;
            }
        }
    }
}
