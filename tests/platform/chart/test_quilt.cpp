// The chart as drawn at a scale: the best chart for each part of the view,
// no data where nothing covers, and the rendering that follows from it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "ChartTestSupport.h"
#include "platform/chart/ChartDb.h"

namespace fs = std::filesystem;
using namespace charttest;

namespace {
const fs::path kCharts = fs::path(QM_SOURCE_DIR) / "data" / "charts" / "testhavn";

GeoRect degRect(double w, double s, double e, double n) { return {deg2nrm(w), deg2nrm(s), deg2nrm(e), deg2nrm(n)}; }

// The cells (by name) whose share of the quilt holds a position, and whether
// the quilt calls it no data.
struct Holders {
    std::vector<std::string> cells;
    std::vector<bool> overscaled;
    bool noData = false;
};
Holders holdersAt(const Quilt& q, double lon, double lat) {
    Holders h;
    const int32_t x = deg2nrm(lon), y = deg2nrm(lat);
    for (const auto& p : q.parts) {
        if (!p.share || p.cell->baseChart) continue;  // made-up cells and the world base
        if (p.share->contains(x, y)) {
            h.cells.push_back(p.cell->name);
            h.overscaled.push_back(p.overscaled);
        }
    }
    h.noData = q.noData.contains(x, y);
    return h;
}

std::vector<std::unique_ptr<GdbObject>> quilted(TGeoDb& db, const GeoRect& area, long scale,
                                                std::vector<int32_t> classes = {}) {
    GdbSelection sel;
    const int32_t words[11] = {0, 15, -1, 2, 1, 1, int32_t(classes.size()), 0, 0, 0, 0};
    std::copy(std::begin(words), std::end(words), sel.words);
    sel.classList = classes.empty() ? nullptr : classes.data();
    TGdbQuery q(&db);
    std::vector<std::unique_ptr<GdbObject>> out;
    if (q.open(sel, area, scale))
        while (auto o = q.next()) out.push_back(std::move(o));
    return out;
}

// A database of hand-made cells, each with its usage band.
struct HandDb : TGeoDb {
    TGdbDictionary dict;
    std::vector<std::shared_ptr<CellData>> cells;
    HandDb() { dict.parse("CLASS 217 M_COVR 0 Chart coverage\nCLASS 86 LIGHTS 7 Light\nCLASS 30 LNDARE 0 Land\n"); }
    CellData& cell(const std::string& name, int band) {
        auto c = std::make_shared<CellData>();
        c->name = name;
        c->band = band;
        c->dict = dict.tables();
        cells.push_back(c);
        return *c;
    }
    static void add(CellData& c, int cls, uint8_t kind, std::vector<std::pair<double, double>> pts, bool usable = true) {
        CellObject& o = c.objects[AddObject(c, cls, kind, std::move(pts))];
        o.usable = usable;
        o.rank = kind == kGeomArea ? (cls == 217 ? kRankCoverage : kRankArea) : kRankPoint;
    }
    static void box(CellData& c, int cls, double w, double s, double e, double n, bool usable = true) {
        add(c, cls, kGeomArea, {{w, s}, {e, s}, {e, n}, {w, n}}, usable);
    }
    void finish() {
        for (auto& c : cells) {
            std::stable_sort(c->objects.begin(), c->objects.end(),
                             [](const CellObject& a, const CellObject& b) { return a.rank < b.rank; });
            c->extent = GeoRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
            for (auto& o : c->objects) {
                c->extent.west = std::min(c->extent.west, o.bbox.west);
                c->extent.east = std::max(c->extent.east, o.bbox.east);
                c->extent.south = std::min(c->extent.south, o.bbox.south);
                c->extent.north = std::max(c->extent.north, o.bbox.north);
            }
            c->buildIndex();
            c->coverage = CellCoverage(*c);
        }
    }
    std::vector<std::shared_ptr<const CellData>> cellsFor(const GeoRect& area, long scale) override {
        std::vector<std::shared_ptr<const CellData>> out;
        for (auto& c : cells)
            if ((BandsForScale(scale) & (1u << c->band)) && (c->extent & area)) out.push_back(c);
        return out;
    }
    std::vector<std::shared_ptr<const CellData>> cellsOfBand(const GeoRect& area, int band) override {
        std::vector<std::shared_ptr<const CellData>> out;
        for (auto& c : cells)
            if (c->band == band && (c->extent & area)) out.push_back(c);
        return out;
    }
    const TGdbDictionary* dictionary() const override { return &dict; }
};
}  // namespace

class TesthavnQuilt : public ::testing::Test {
protected:
    void SetUp() override {
        dict = std::make_unique<TCm93Dictionary>("CM93Dictionary", kDictDir.string().c_str());
        db = std::make_unique<TCm93Db>(dict.get(), kCharts, 16L << 20);
    }
    std::unique_ptr<TCm93Dictionary> dict;
    std::unique_ptr<TCm93Db> db;
};

TEST_F(TesthavnQuilt, EveryPartOfTheViewHasOneChartOrNone) {
    // Harbour 3.49-3.55 x 55.955-55.99 inside approach 3.38-3.66 x 55.92-56.08
    // inside coastal 3.20-3.85 x 55.80-56.20.
    struct Spot {
        const char* name;
        double lon, lat;
    } spots[] = {{"harbour", 3.52, 55.975}, {"approach", 3.45, 56.03}, {"coastal", 3.30, 55.85}, {"open sea", 4.0, 56.0}};
    struct Case {
        long scale;
        const char* drawn[4];  // by spot; "" no data
        bool overscaled[4];
    } cases[] = {
        {20000, {"XX5TSTHV", "XX4TSTAP", "XX3TSTCO", ""}, {false, true, true, false}},
        {7500, {"XX5TSTHV", "XX4TSTAP", "XX3TSTCO", ""}, {false, true, true, false}},
        {50000, {"XX4TSTAP", "XX4TSTAP", "XX3TSTCO", ""}, {false, false, true, false}},
        {100000, {"XX3TSTCO", "XX3TSTCO", "XX3TSTCO", ""}, {false, false, false, false}},
        {200000, {"XX3TSTCO", "XX3TSTCO", "XX3TSTCO", ""}, {false, false, false, false}},
        // No chart of the small-scale bands: the finer coastal chart, not overscaled.
        {1000000, {"XX3TSTCO", "XX3TSTCO", "XX3TSTCO", ""}, {false, false, false, false}},
        {3000000, {"XX3TSTCO", "XX3TSTCO", "XX3TSTCO", ""}, {false, false, false, false}},
    };
    const GeoRect area = degRect(2.9, 55.6, 4.2, 56.4);
    for (const auto& c : cases) {
        const Quilt q = BuildQuilt(*db, area, c.scale);
        for (int i = 0; i < 4; ++i) {
            const Holders h = holdersAt(q, spots[i].lon, spots[i].lat);
            const std::string want = c.drawn[i];
            SCOPED_TRACE(std::to_string(c.scale) + " " + spots[i].name);
            EXPECT_EQ(h.noData, want.empty());
            if (want.empty()) {
                EXPECT_TRUE(h.cells.empty());
                continue;
            }
            ASSERT_EQ(h.cells.size(), 1u);
            EXPECT_EQ(h.cells[0], want);
            EXPECT_EQ(h.overscaled[0], c.overscaled[i]);
        }
    }
}

TEST_F(TesthavnQuilt, AnObjectInSeveralChartsComesOnceFromTheBestOne) {
    // Testholm Head stands in all three cells; the entrance sectors in the
    // harbour and approach cells; the south cardinal only in the approach cell.
    std::map<std::string, std::multiset<std::string>> from;
    for (auto& o : quilted(*db, degRect(3.3, 55.9, 3.7, 56.1), 20000, {86})) {
        std::string name;
        o->getAttrText(80, name);
        from[name].insert(o->cellName());
    }
    EXPECT_EQ(from["Testholm Head"], (std::multiset<std::string>{"XX4TSTAP"}));
    EXPECT_EQ(from["Testhavn Entrance"], (std::multiset<std::string>{"XX5TSTHV", "XX5TSTHV", "XX5TSTHV"}));
    // At the approach scale the approach cell has them all; the coastal cell none.
    for (auto& o : quilted(*db, degRect(3.3, 55.9, 3.7, 56.1), 50000, {86})) EXPECT_EQ(o->cellName(), "XX4TSTAP");
    // The coverage test keeps its meaning: the band's own cells only.
    GdbSelection own;
    own.words[1] = 0x0fffffff;
    TGdbQuery q(db.get());
    ASSERT_TRUE(q.open(own, degRect(3.44, 56.02, 3.46, 56.04), 20000));
    while (auto o = q.next()) EXPECT_EQ(o->cellName(), "XX5TSTHV");
}

TEST_F(TesthavnQuilt, SoundingsOfACoarserChartStayOffTheFinerOne) {
    // The coastal cell's sounding set at the approach scale: only the
    // soundings outside the approach cell are projected.
    auto sets = quilted(*db, degRect(3.2, 55.8, 3.85, 56.2), 50000, {147});
    auto map = newMap(2, 200000, GeoPoint{deg2nrm(3.52), deg2nrm(56.0)}, 200, 200, kPpm, kPpm, nullptr);
    int coastal = 0, approach = 0;
    for (auto& s : sets) {
        MapObject m;
        if (!s->project(*map, kWholeWorldRect, m)) continue;
        for (int i = 0; i < m.count(); ++i) {
            GeoPoint g;
            ASSERT_TRUE(map->Win2Geo(m.points()[i], g));
            const bool inApproach = g.lon > deg2nrm(3.381) && g.lon < deg2nrm(3.659) && g.lat > deg2nrm(55.921) &&
                                    g.lat < deg2nrm(56.079);
            if (s->cellName() == "XX3TSTCO") {
                ++coastal;
                EXPECT_FALSE(inApproach) << nrm2deg(g.lon) << " " << nrm2deg(g.lat);
            } else {
                ++approach;
            }
        }
    }
    EXPECT_GT(coastal, 5);
    EXPECT_GT(approach, 50);
}

TEST(Quilting, CellsOfOneBandShareAnOverlapAndNoCoverageIsNoData) {
    HandDb db;
    // Two harbour cells overlapping between 1 and 2 degrees east; the second
    // says "no coverage" for its northern half.
    CellData& a = db.cell("AAA", 5);
    HandDb::box(a, 217, 0, 0, 2, 1);
    HandDb::add(a, 86, kGeomPoint, {{1.5, 0.5}});
    CellData& b = db.cell("BBB", 5);
    HandDb::box(b, 217, 1, 0, 3, 0.5);
    HandDb::box(b, 217, 1, 0.5, 3, 1, false);
    HandDb::add(b, 86, kGeomPoint, {{1.6, 0.25}});  // in the overlap: AAA draws there
    HandDb::add(b, 86, kGeomPoint, {{2.5, 0.25}});
    HandDb::add(b, 86, kGeomPoint, {{2.5, 0.75}});  // where BBB has no coverage
    HandDb::box(b, 30, 1.2, 0.1, 2.8, 0.4);
    db.finish();
    const GeoRect area = degRect(-1, -1, 4, 2);
    std::vector<std::string> lights;
    int land = 0;
    for (auto& o : quilted(db, area, 20000)) {
        if (o->classCode() == 86) lights.push_back(o->cellName() + " " + std::to_string(nrm2deg(o->points()[0].lon)));
        if (o->classCode() == 30) {
            ++land;
            ASSERT_TRUE(o->share());
            EXPECT_FALSE(o->share()->contains(deg2nrm(1.5), deg2nrm(0.25)));  // cut to BBB's part
            EXPECT_TRUE(o->share()->contains(deg2nrm(2.5), deg2nrm(0.25)));
        }
    }
    EXPECT_EQ(lights, (std::vector<std::string>{"AAA 1.500000", "BBB 2.500000"}));
    EXPECT_EQ(land, 1);
    const Quilt q = BuildQuilt(db, area, 20000);
    EXPECT_TRUE(q.noData.contains(deg2nrm(2.5), deg2nrm(0.75)));
    EXPECT_TRUE(q.noData.contains(deg2nrm(-0.5), deg2nrm(0.5)));
    EXPECT_FALSE(q.noData.contains(deg2nrm(1.5), deg2nrm(0.75)));
    // The made-up objects are no chart objects: the object information passes them by.
    for (auto& o : quilted(db, area, 20000, {217})) {
        if (o->obj().quilt != kQuiltNone) {
            EXPECT_FALSE(o->isUsable());
        }
    }
}

TEST(Quilting, BadCoverageNeverLosesTheChart) {
    HandDb db;
    // A bow-tie coverage ring (self-crossing) and a degenerate one.
    CellData& a = db.cell("AAA", 4);
    HandDb::add(a, 217, kGeomArea, {{0, 0}, {1, 1}, {1, 0}, {0, 1}});
    HandDb::add(a, 217, kGeomArea, {{0.2, 0.2}, {0.2, 0.2}, {0.2, 0.2}});
    HandDb::add(a, 86, kGeomPoint, {{0.9, 0.5}});
    db.finish();
    auto lights = quilted(db, degRect(-1, -1, 2, 2), 50000, {86});
    EXPECT_EQ(lights.size(), 1u);
}

TEST(QuiltRendering, RealCellShowsNoDataAsNoDataAtEveryBand) {
    EnsureApp();
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    TPresLib pres(&dict, "INT1Pres", kDictDir.string().c_str());
    TCm93Db db(&dict, fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M", 64L << 20);
    auto cells = db.cellsFor(degRect(-76.4, 38.6, -76.2, 38.8), 50000);
    ASSERT_EQ(cells.size(), 1u);
    const ChartShare& cov = cells[0]->coverage;
    ASSERT_FALSE(cov.empty());
    // Unsurveyed areas are drawn in the no-data colour too, as they should.
    std::vector<ChartShare> unsurveyed;
    for (const auto& o : cells[0]->objects)
        if (o.classCode == 48 && o.geomKind == kGeomArea) {
            ChartShare s;
            s.points = o.points;
            s.rings = o.rings;
            s.bbox = o.bbox;
            unsurveyed.push_back(std::move(s));
        }
    auto surveyed = [&](const GeoPoint& g) {
        for (const auto& u : unsurveyed)
            if (u.contains(g.lon, g.lat)) return false;
        return true;
    };
    // The cell says "no coverage" north of 39°N.
    EXPECT_FALSE(cov.contains(deg2nrm(-76.3), deg2nrm(39.02)));
    EXPECT_TRUE(cov.contains(deg2nrm(-76.3), deg2nrm(38.98)));
    for (int scheme : {0, 3}) {
        const QRgb deep = SchemeRgb(kClrDepDw, scheme), none = SchemeRgb(kClrNoDta, scheme);
        for (int band = 0; band < 8; ++band) {
            SCOPED_TRACE("band " + std::to_string(band) + " scheme " + std::to_string(scheme));
            Canvas cv(320, 240, scheme);
            // Centred on the cell; at the large-scale bands on its northern edge,
            // where the coverage ends.
            const double lat = band >= 2 && band <= 6 ? 39.0 : 38.70;
            auto map = cv.map(kBands[band].displayScale, -76.31, lat);
            DrawView(db, pres, cv, *map, band);
            int inside = 0, outside = 0;
            auto at = [&](int x, int y) {
                GeoPoint g;
                EXPECT_TRUE(map->Win2Geo(TPoint(x, y), g));
                return g;
            };
            // The map's extent stops short of the canvas edge by a pixel or two.
            for (int y = -cv.h / 2 + 4; y < cv.h / 2 - 4; y += 2)
                for (int x = -cv.w / 2 + 4; x < cv.w / 2 - 4; x += 2) {
                    const QRgb c = cv.at(x, y);
                    const bool counted = x % 8 == 0 && y % 8 == 0;
                    if (c != none && c != deep && !counted) continue;
                    const GeoPoint here = at(x, y);
                    const bool in = cov.contains(here.lon, here.lat);
                    if (counted) ++(in ? inside : outside);
                    if ((in && c != none) || (!in && c != deep)) continue;
                    // Near the coverage edge a pixel may hold either side's drawing.
                    bool edge = false;
                    for (const TPoint& d : {TPoint(-10, 0), TPoint(10, 0), TPoint(0, -10), TPoint(0, 10)}) {
                        const GeoPoint g = at(x + d.x, y + d.y);
                        edge = edge || cov.contains(g.lon, g.lat) != in;
                    }
                    if (edge || (in && !surveyed(here))) continue;
                    ADD_FAILURE() << (in ? "no data inside" : "deep water outside") << " the coverage at " << x << ","
                                  << y;
                    return;
                }
            if (band != 7) {
                EXPECT_GT(inside, 25);  // a few pixels at the global band
            }
            EXPECT_GT(outside, 25);
        }
    }
}

// The lines and areas of a quilted chart are drawn through their cell's part
// of the view, and without that clip where all they touch lies inside the
// part: the pixels must be the same either way. The second cell's part has
// the first cell's coverage to its west, upright in the south and slanting
// in the north; its objects lie inside the part, across its edge, along it,
// a pixel further from it each, and past the canvas, with thin, wide and
// dashed lines.
TEST(QuiltRendering, ObjectsInsideTheirPartDrawAsThroughItsClip) {
    EnsureApp();
    HandDb db;
    ASSERT_TRUE(db.dict.parse("CLASS 45 DEPCNT 0 Depth contour\nCLASS 122 COALNE 0 Coastline\n"
                              "CLASS 31 LNDRGN 0 Land region\n"));
    CellData& a = db.cell("AAA", 5);
    HandDb::add(a, 217, kGeomArea, {{0, 0}, {0.021, 0}, {0.021, 0.010}, {0.019, 0.020}, {0, 0.020}});
    CellData& b = db.cell("BBB", 5);
    HandDb::box(b, 217, 0.01, 0, 0.03, 0.02);
    struct Piece {
        int cls;
        uint8_t kind;
        std::vector<std::pair<double, double>> pts;
    };
    std::vector<Piece> pieces = {
        // Inside the part.
        {30, kGeomArea, {{0.0225, 0.008}, {0.025, 0.008}, {0.025, 0.012}, {0.0225, 0.012}}},
        {45, kGeomLine, {{0.0226, 0.0135}, {0.0248, 0.0142}, {0.0252, 0.0151}}},
        {122, kGeomLine, {{0.0226, 0.0065}, {0.0249, 0.0058}}},
        {31, kGeomLine, {{0.0228, 0.0045}, {0.0246, 0.0038}, {0.0231, 0.0031}}},
        // Across the edge.
        {30, kGeomArea, {{0.0185, 0.0135}, {0.0215, 0.0135}, {0.0215, 0.0150}, {0.0185, 0.0150}}},
        {45, kGeomLine, {{0.0180, 0.0060}, {0.0230, 0.0070}}},
        {122, kGeomLine, {{0.0182, 0.0120}, {0.0214, 0.0126}}},
        {31, kGeomLine, {{0.0195, 0.0040}, {0.0225, 0.0046}}},
        // Along the edge, on it and a little to its east.
        {45, kGeomLine, {{0.0210, 0.0050}, {0.0210, 0.0090}, {0.0200, 0.0140}}},
        {122, kGeomLine, {{0.02105, 0.0050}, {0.02105, 0.0090}, {0.02005, 0.0140}}},
        {30, kGeomArea, {{0.02115, 0.0105}, {0.0216, 0.0105}, {0.0216, 0.0125}, {0.0204, 0.0125}}},
        // Inside the part and past the canvas's eastern and southern edges.
        {30, kGeomArea, {{0.0262, 0.0035}, {0.0298, 0.0035}, {0.0298, 0.0060}, {0.0262, 0.0060}}},
        {45, kGeomLine, {{0.0240, 0.0020}, {0.0255, 0.0100}, {0.0295, 0.0120}}},
        {31, kGeomLine, {{0.0245, 0.0146}, {0.0298, 0.0149}}},
    };
    // A pixel further east of the upright edge each: the last pixels in the part.
    const double px = 1 / 21037.0;  // degrees a pixel at 1:20,000
    for (int k = 0; k < 8; ++k) {
        const double lon = 0.021 + k * px, lat = 0.0040 + k * 0.0007;
        pieces.push_back({45, kGeomLine, {{lon, lat}, {lon, lat + 0.0005}}});
        pieces.push_back({122, kGeomLine, {{lon, lat}, {lon, lat + 0.0005}}});
        pieces.push_back({31, kGeomLine, {{lon, lat}, {lon, lat + 0.0005}}});
        pieces.push_back({30, kGeomArea, {{lon, lat}, {lon + 4 * px, lat}, {lon + 4 * px, lat + 0.0005}, {lon, lat + 0.0005}}});
    }
    for (const Piece& p : pieces) HandDb::add(b, p.cls, p.kind, p.pts);
    db.finish();
    TPresLib pres;
    ASSERT_TRUE(pres.parse("RULE 30 fill=LANDA line=CSTLN,1,0\nRULE 45 line=DEPCN,1,0\nRULE 122 line=CSTLN,3,0\n"
                           "RULE 31 line=CHRED,3,1\n"));
    // Which thin lines the engine drew without the clip.
    static std::vector<bool> lifted;
    lifted.clear();
    pres.setSymbProcedure(45, [](TMapContext& ctx, const GdbObject&, const MapObject& m) {
        lifted.push_back(ctx.insideShare(m.extent(), 3));
        prSimpleLine(ctx, m, kClrDepCn, 1, PS_SOLID);
    });
    auto draw = [&](bool lifts) {
        auto cv = std::make_unique<Canvas>(320, 240);
        auto map = cv->map(20000, 0.0215, 0.0095);
        GdbSelection sel;
        const int32_t words[11] = {0, 15, -1, 2, 1, 1, 0, 0, 0, 0, 0};
        std::copy(std::begin(words), std::end(words), sel.words);
        TGdbQuery q(&db);
        // As the chart window asks: a little more than the canvas, so that
        // the part reaches past its edges.
        GeoRect area = map->extent();
        const int32_t margin = deg2nrm(0.002);
        area = GeoRect{area.west - margin, area.south - margin, area.east + margin, area.north + margin};
        EXPECT_TRUE(q.open(sel, area, 20000));
        TMapContext ctx(cv->dc, *map, area, 0, 0, 0);
        ctx.setPresentation(&pres);
        ctx.setClipLifts(lifts);
        int lines = 0;
        while (auto o = q.next()) lines += ctx.Draw(*o) && o->classCode() != 217;
        EXPECT_EQ(lines, int(pieces.size()));
        return cv;
    };
    const auto clipped = draw(false);
    lifted.clear();
    const auto lifted_ = draw(true);
    // Inside, across, along the edge, past the canvas.
    ASSERT_GE(lifted.size(), 4u);
    EXPECT_EQ(std::vector<bool>(lifted.begin(), lifted.begin() + 4), (std::vector<bool>{true, false, false, true}));
    const QImage &want = clipped->dc.Image(), &got = lifted_->dc.Image();
    int differ = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            if (want.pixel(x, y) != got.pixel(x, y) && differ++ < 5) ADD_FAILURE() << "pixel " << x << "," << y;
    EXPECT_EQ(differ, 0);
    // Each drawing left its mark: the part clipped what crossed its edge.
    int land = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x) land += (want.pixel(x, y) & 0xffffff) == SchemeRgb(kClrLandA);
    EXPECT_GT(land, 500);
}

TEST(QuiltRendering, TesthavnHarbourBandHasNoHoleWhereTheApproachChartCovers) {
    EnsureApp();
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    TPresLib pres(&dict, "INT1Pres", kDictDir.string().c_str());
    TCm93Db db(&dict, kCharts, 16L << 20);
    Canvas cv(600, 500);
    // The harbour cell's northern edge across the middle; the island's north beyond it.
    auto map = cv.map(30000, 3.52, 55.99);
    DrawView(db, pres, cv, *map, 5);
    auto pixel = [&](double lon, double lat) {
        TPoint v;
        EXPECT_TRUE(map->Geo2Win(GeoPoint{deg2nrm(lon), deg2nrm(lat)}, v));
        EXPECT_TRUE(cv.inside(v.x, v.y));
        return cv.inside(v.x, v.y) ? cv.at(v.x, v.y) : 0;
    };
    EXPECT_EQ(pixel(3.52, 55.981), SchemeRgb(kClrDepVs));  // harbour cell, 0-5 m
    // North of the harbour cell the approach chart draws Testholm, overscaled.
    int land = 0, pattern = 0, deep = 0;
    for (double lon = 3.505; lon <= 3.535; lon += 0.0005) {
        const QRgb c = pixel(lon, 56.0);
        land += c == SchemeRgb(kClrLandA);
        pattern += c == SchemeRgb(kClrChGrf);
        deep += c == SchemeRgb(kClrDepDw);
    }
    EXPECT_GT(land, 40);
    EXPECT_GT(pattern, 0);
    EXPECT_EQ(deep, 0);
}

TEST(QuiltRendering, WhereOnlyTheWorldChartCoversTheSeaIsOfUnknownDepth) {
    const fs::path world = fs::path(QM_SOURCE_DIR) / "build" / "npm" / "node_modules" / "world-atlas" / "land-50m.json";
    if (!fs::exists(world)) GTEST_SKIP() << "world-atlas is not installed";
    EnsureApp();
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    TPresLib pres(&dict, "INT1Pres", kDictDir.string().c_str());
    TCm93Db db(&dict, kCharts, 64L << 20, world);
    for (int scheme : {0, 3}) {
        SCOPED_TRACE("scheme " + std::to_string(scheme));
        const QRgb deep = SchemeRgb(kClrDepDw, scheme), none = SchemeRgb(kClrNoDta, scheme),
                   land = SchemeRgb(kClrLandA, scheme);
        // The world band over the North Sea: sea and land of the world chart, no "no data".
        Canvas cv(400, 300, scheme);
        auto map = cv.map(20000000, 5.0, 57.0);
        DrawView(db, pres, cv, *map, 7);
        auto pixel = [&](const Map& m, Canvas& c, double lon, double lat) {
            TPoint v;
            EXPECT_TRUE(m.Geo2Win(GeoPoint{deg2nrm(lon), deg2nrm(lat)}, v));
            return c.at(v.x, v.y);
        };
        EXPECT_EQ(pixel(*map, cv, 3.0, 57.0), deep);  // the open North Sea
        EXPECT_EQ(pixel(*map, cv, 9.0, 61.0), land);  // Norway
        int noData = 0;
        for (int y = -cv.h / 2 + 4; y < cv.h / 2 - 4; y += 3)
            for (int x = -cv.w / 2 + 4; x < cv.w / 2 - 4; x += 3) noData += cv.at(x, y) == none;
        EXPECT_EQ(noData, 0);
        // At the harbour band, away from every chart, nothing covers: no
        // data, hatched, and no sea.
        Canvas harbour(200, 150, scheme);
        auto near = harbour.map(15000, 5.0, 57.0);
        DrawView(db, pres, harbour, *near, 5);
        // (The map's extent stops short of the canvas edge by a pixel or two.)
        int grey = 0, sea = 0;
        for (int y = -harbour.h / 2 + 4; y < harbour.h / 2 - 4; ++y)
            for (int x = -harbour.w / 2 + 4; x < harbour.w / 2 - 4; ++x) {
                grey += harbour.at(x, y) == none;
                sea += harbour.at(x, y) == deep;
            }
        EXPECT_GT(grey, (harbour.w - 8) * (harbour.h - 8) / 2);
        EXPECT_EQ(sea, 0);
    }
}

TEST(QuiltRendering, WhereAChartIsStillReadItsSeaIsNotShownAsSea) {
    const fs::path world = fs::path(QM_SOURCE_DIR) / "build" / "npm" / "node_modules" / "world-atlas" / "land-50m.json";
    if (!fs::exists(world)) GTEST_SKIP() << "world-atlas is not installed";
    EnsureApp();
    const fs::path cache = fs::temp_directory_path() / ("qm_quilt_reading_" + std::to_string(::getpid()));
    fs::remove_all(cache);
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    TPresLib pres(&dict, "INT1Pres", kDictDir.string().c_str());
    const QRgb deep = SchemeRgb(kClrDepDw), none = SchemeRgb(kClrNoDta);
    // Asks, and again as they arrive, until nothing is left to read.
    auto untilIn = [](TCm93Db& db, const std::function<void()>& ask) {
        ask();
        for (int i = 0; i < 6000 && !db.pending().empty(); ++i) {
            if (db.takeArrivals().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ask();
        }
        return db.pending().empty();
    };
    // The overview band east of the charts: the coastal chart reaches 3.85°E,
    // beyond it only the world chart's North Sea.
    const double chart = 3.7, sea = 4.3, lat = 56.0;
    // The pixels of a 9 x 9 square at a place: how many deep water, how many no data.
    struct Seen {
        int deep = 0, none = 0;
    };
    auto seen = [&](const Canvas& cv, const Map& map, double lon) {
        TPoint v;
        EXPECT_TRUE(map.Geo2Win(GeoPoint{deg2nrm(lon), deg2nrm(lat)}, v));
        Seen s;
        for (int dy = -4; dy <= 4; ++dy)
            for (int dx = -4; dx <= 4; ++dx) {
                s.deep += cv.at(v.x + dx, v.y + dy) == deep;
                s.none += cv.at(v.x + dx, v.y + dy) == none;
            }
        return s;
    };
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start, where the charts lie is not known" : "second start, the cache knows");
        TCm93Db db(&dict, kCharts, 64L << 20, world);
        db.setReading(1, cache);
        ASSERT_TRUE(untilIn(db, [&] { db.cellsOfBand(kWholeWorldRect, 0); }));
        Canvas reading(300, 200);
        auto map = reading.map(1000000, 3.9, lat);
        DrawView(db, pres, reading, *map, 1);
        ASSERT_FALSE(db.pending().empty());
        // While read, the chart's waters are no data, never a sea without
        // dangers; so is all sea while it is not known where the charts lie.
        EXPECT_EQ(seen(reading, *map, chart).deep, 0);
        EXPECT_GT(seen(reading, *map, chart).none, 40);
        EXPECT_EQ(seen(reading, *map, sea).deep, start == 0 ? 0 : 81);
        ASSERT_TRUE(untilIn(db, [] {}));
        Canvas read(300, 200);
        DrawView(db, pres, read, *map, 1);
        EXPECT_EQ(seen(read, *map, chart).none, 0);
        EXPECT_EQ(seen(read, *map, sea).deep, 81);
    }
    fs::remove_all(cache);
}
