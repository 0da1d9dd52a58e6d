// Aids to navigation drawn by their attributes: shape, colours in their
// pattern, topmarks, light flares, and what bad attributes draw.
#include <gtest/gtest.h>

#include <set>

#include "ChartTestSupport.h"
#include "platform/chart/ChartDb.h"

using namespace charttest;

namespace {
// Hand-made point objects at 59°N 10°E, all at the canvas centre.
struct Aids {
    std::shared_ptr<CellData> cell = std::make_shared<CellData>();
    uint32_t add(int cls, std::vector<CellAttr> attrs) { return AddObject(*cell, cls, kGeomPoint, {{10, 59}}, attrs); }
    void hold(uint32_t master, uint32_t part) {
        cell->objects[master].parts.push_back(part);
        cell->objects[part].isPart = true;
    }
};

class AidSymbols : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        pres = std::make_unique<TPresLib>(nullptr, "INT1Pres", kDictDir.string().c_str());
    }
    // Draws one object of `aids` on a fresh canvas.
    Canvas& draw(const Aids& aids, std::initializer_list<uint32_t> objects, int scheme = 0) {
        canvas = std::make_unique<Canvas>(120, 120, scheme);
        auto map = canvas->map(10000, 10, 59);
        maps.push_back(map);
        TMapContext ctx(canvas->dc, *map, kWholeWorldRect, 0, 0, 0);
        ctx.setPresentation(pres.get());
        for (uint32_t i : objects) EXPECT_TRUE(ctx.Draw(GdbObject(aids.cell, i)));
        return *canvas;
    }
    // The pixel at (x, y) millimetres from the aid's position.
    QRgb mm(double x, double y) const {
        const double k = kPpm / 1000;
        return canvas->at(int(std::lround(x * k)), int(std::lround(y * k)));
    }
    std::set<QRgb> colours(double x0, double y0, double x1, double y1) const {
        std::set<QRgb> seen;
        for (double y = y0; y <= y1; y += 0.1)
            for (double x = x0; x <= x1; x += 0.1) seen.insert(mm(x, y));
        return seen;
    }
    std::unique_ptr<TPresLib> pres;
    std::unique_ptr<Canvas> canvas;
    std::vector<Map::TPMap> maps;
};
}  // namespace

TEST_F(AidSymbols, BuoysAndBeaconsTakeTheirShape) {
    struct Probe {
        double x, y;
    };
    struct Case {
        const char* name;
        int cls, shapeAttr, shape;
        std::vector<Probe> filled, empty;  // millimetres from the position, y up
    } cases[] = {
        {"conical", 15, 62, 1, {{0, 3.6}, {0, 1.0}}, {{-1.3, 3.0}, {1.3, 3.0}}},
        {"can", 15, 62, 2, {{-1.2, 2.8}, {1.2, 2.8}}, {{0, 4.0}, {-1.9, 1.5}}},
        {"spherical", 15, 62, 3, {{0, 3.2}, {-1.4, 1.8}}, {{-1.4, 0.3}, {1.4, 3.3}}},
        {"pillar", 15, 62, 4, {{0, 4.4}, {-1.3, 0.5}}, {{-1.3, 4.0}, {1.3, 4.0}}},
        {"spar", 15, 62, 5, {{0, 4.5}, {0, 1.5}}, {{-1.0, 2.5}, {1.0, 2.5}}},
        {"barrel", 15, 62, 6, {{-1.8, 1.3}, {1.8, 1.3}}, {{0, 3.0}, {-1.8, 2.6}}},
        {"super-buoy", 18, 62, 7, {{-2.4, 0.4}, {0, 2.5}}, {{-1.5, 2.5}, {1.5, 2.5}}},
        {"stake", 9, 63, 1, {{0, 4.5}, {0, 1.5}}, {{-1.0, 2.5}, {1.0, 2.5}}},
        {"tower", 9, 63, 3, {{-1.1, 0.5}, {0, 4.2}}, {{-1.1, 4.2}, {1.1, 4.2}}},
        {"pile", 9, 63, 5, {{-0.5, 2.5}, {0.4, 1.5}}, {{0, 3.6}, {-1.1, 1.5}}},
        {"cairn", 9, 63, 6, {{-1.5, 0.3}, {0, 1.6}}, {{-1.5, 2.0}, {0, 3.0}}},
    };
    for (const auto& c : cases) {
        Aids aids;
        const uint32_t i = aids.add(c.cls, {ListAttr(59, {3}), ByteAttr(c.shapeAttr, c.shape)});
        draw(aids, {i});
        const QRgb red = SchemeRgb(kClrChRed);
        for (const auto& p : c.filled) EXPECT_EQ(mm(p.x, p.y), red) << c.name << " at " << p.x << "," << p.y;
        for (const auto& p : c.empty) EXPECT_NE(mm(p.x, p.y), red) << c.name << " at " << p.x << "," << p.y;
    }
}

TEST_F(AidSymbols, EveryColourShowsInItsPattern) {
    const QRgb red = SchemeRgb(kClrChRed), white = SchemeRgb(kClrChWht), black = SchemeRgb(kClrChBlk),
               yellow = SchemeRgb(kClrChYlw), orange = SchemeRgb(kClrChCor), green = SchemeRgb(kClrChGrn);
    struct Probe {
        double x, y;
        QRgb colour;
    };
    struct Case {
        const char* name;
        int cls;
        std::vector<CellAttr> attrs;
        std::vector<Probe> probes;
    } cases[] = {
        // Safe water: red and white vertical stripes, from the left.
        {"safe water", 17, {ListAttr(59, {3, 1}), ListAttr(60, {2}), ByteAttr(62, 2)}, {{-1.2, 1.5, red}, {-0.45, 1.5, white}, {0.3, 1.5, red}, {1.1, 1.5, white}}},
        // A south cardinal without a pattern: the bands its system gives it, yellow over black.
        {"south cardinal", 16, {ListAttr(59, {6, 2}), ByteAttr(62, 2)}, {{0, 2.6, yellow}, {0, 0.6, black}}},
        {"isolated danger", 19, {ListAttr(59, {2, 3, 2}), ListAttr(60, {1}), ByteAttr(62, 2)}, {{0, 2.8, black}, {0, 1.6, red}, {-1.0, 0.3, black}}},
        {"special, orange bands", 18, {ListAttr(59, {1, 11}), ListAttr(60, {1}), ByteAttr(62, 2)}, {{0, 2.6, white}, {0, 0.6, orange}}},
        {"squared", 18, {ListAttr(59, {6, 2}), ListAttr(60, {4}), ByteAttr(62, 2)}, {{-0.8, 2.4, yellow}, {0.8, 2.4, black}, {-0.8, 0.6, black}, {0.8, 0.6, yellow}}},
        {"border", 18, {ListAttr(59, {4, 1}), ListAttr(60, {6}), ByteAttr(62, 2)}, {{-1.35, 1.6, green}, {0, 1.6, white}}},
    };
    for (int scheme : {0, 3}) {
        for (const auto& c : cases) {
            Aids aids;
            const uint32_t i = aids.add(c.cls, c.attrs);
            draw(aids, {i}, scheme);
            for (const auto& p : c.probes) {
                const QRgb want = SchemeRgb(p.colour == red      ? kClrChRed
                                            : p.colour == white  ? kClrChWht
                                            : p.colour == black  ? kClrChBlk
                                            : p.colour == yellow ? kClrChYlw
                                            : p.colour == orange ? kClrChCor
                                                                 : kClrChGrn,
                                            scheme);
                EXPECT_EQ(mm(p.x, p.y), want) << c.name << " scheme " << scheme << " at " << p.x << "," << p.y;
            }
        }
    }
    // Diagonal stripes: both colours across the body.
    Aids aids;
    const uint32_t i = aids.add(18, {ListAttr(59, {3, 1}), ListAttr(60, {3}), ByteAttr(62, 2)});
    draw(aids, {i});
    const auto seen = colours(-1.2, 0.4, 1.2, 2.8);
    EXPECT_TRUE(seen.count(red) && seen.count(white));
}

TEST_F(AidSymbols, TopmarksSitOnTheAidThatHoldsThem) {
    Aids aids;
    const uint32_t buoy = aids.add(16, {ListAttr(59, {6, 2}), ListAttr(60, {1}), ByteAttr(62, 5), ByteAttr(65, 3)});
    const uint32_t mark = aids.add(14, {ByteAttr(138, 14), ListAttr(59, {2})});  // two cones, points down
    aids.hold(buoy, mark);
    const QRgb black = SchemeRgb(kClrChBlk);
    draw(aids, {buoy, mark});
    // Above the spar (5 mm): the lower cone's point, then its base, then the upper cone.
    EXPECT_EQ(mm(0, 5.45), black);
    EXPECT_EQ(mm(-0.9, 7.0), black);
    EXPECT_EQ(mm(0, 8.8), black);
    EXPECT_NE(mm(-0.9, 5.5), black);  // beside the lower cone's point
    // The topmark alone, where no aid holds it, stands at its own position.
    Aids alone;
    const uint32_t sphere = alone.add(14, {ByteAttr(138, 3), ListAttr(59, {3})});
    draw(alone, {sphere});
    EXPECT_EQ(mm(0, 1.0), SchemeRgb(kClrChRed));
    // A daymark board on a stake beacon: the square above the stake.
    Aids beacon;
    const uint32_t stake = beacon.add(9, {ListAttr(59, {4}), ByteAttr(63, 1)});
    const uint32_t board = beacon.add(13, {ByteAttr(138, 19), ListAttr(59, {4})});
    beacon.hold(stake, board);
    draw(beacon, {stake, board});
    EXPECT_EQ(mm(-1.0, 6.5), SchemeRgb(kClrChGrn));
    EXPECT_NE(mm(-1.0, 4.0), SchemeRgb(kClrChGrn));
}

TEST_F(AidSymbols, BadAttributesDrawAPlainSymbolNeverAWrongColour) {
    const QRgb background = SchemeRgb(kClrDepDw), black = SchemeRgb(kClrChBlk);
    struct Case {
        const char* name;
        int cls;
        std::vector<CellAttr> attrs;
    } cases[] = {
        {"colour 99", 15, {ListAttr(59, {99}), ByteAttr(62, 2)}},
        {"colour 99 beside a good one", 15, {ListAttr(59, {3, 99}), ListAttr(60, {1}), ByteAttr(62, 2)}},
        {"three colours, no pattern", 15, {ListAttr(59, {3, 4, 3}), ByteAttr(62, 2)}},
        {"pattern 9", 18, {ListAttr(59, {3, 1}), ListAttr(60, {9}), ByteAttr(62, 2)}},
        {"no colour", 15, {ByteAttr(62, 2)}},
    };
    for (const auto& c : cases) {
        Aids aids;
        const uint32_t i = aids.add(c.cls, c.attrs);
        draw(aids, {i});
        // The can's outline, hollow.
        EXPECT_EQ(mm(0, 1.6), background) << c.name;
        EXPECT_EQ(mm(-1.5, 1.6), black) << c.name;
    }
    // An unknown shape: the shape the lateral category gives (a port-hand can).
    Aids aids;
    const uint32_t i = aids.add(15, {ListAttr(59, {3}), ByteAttr(62, 99), ByteAttr(64, 1)});
    draw(aids, {i});
    EXPECT_EQ(mm(-1.2, 2.8), SchemeRgb(kClrChRed));
}

TEST_F(AidSymbols, LightFlaresInTheirColours) {
    struct Case {
        std::vector<int32_t> colour;
        std::vector<int> entries;
    } cases[] = {{{3}, {kClrLitRd}}, {{4}, {kClrLitGn}}, {{1}, {kClrLitYw}}, {{1, 3}, {kClrLitYw, kClrLitRd}},
                 {{99}, {kClrChMgd}}, {{}, {kClrChMgd}}};
    for (const auto& c : cases) {
        Aids aids;
        const uint32_t i = aids.add(86, c.colour.empty() ? std::vector<CellAttr>{} : std::vector<CellAttr>{ListAttr(59, c.colour)});
        draw(aids, {i});
        // The flare points south-east of the light, about 5 mm long.
        const auto seen = colours(0.8, -4.5, 4.5, -0.8);
        for (int e : c.entries) EXPECT_TRUE(seen.count(SchemeRgb(e))) << e;
    }
    // A second light at the same place flares north-east.
    Aids two;
    const uint32_t a = two.add(86, {ListAttr(59, {3})});
    const uint32_t b = two.add(86, {ListAttr(59, {4})});
    draw(two, {a, b});
    EXPECT_TRUE(colours(0.8, -4.5, 4.5, -0.8).count(SchemeRgb(kClrLitRd)));
    EXPECT_TRUE(colours(0.8, 0.8, 4.5, 4.5).count(SchemeRgb(kClrLitGn)));
}

TEST_F(AidSymbols, AttributesOfAnyValueNeverCrash) {
    // Aids, topmarks and lights with attributes drawn at random from far
    // beyond their ranges, drawn with their names and descriptions.
    uint32_t seed = 20261224;
    auto next = [&] { return (seed = seed * 1664525u + 1013904223u); };
    auto value = [&] { return int32_t(next() % 7 == 0 ? next() : next() % 40) - (next() % 5 == 0 ? 20 : 0); };
    Aids aids;
    std::vector<uint32_t> all;
    const int classes[] = {3, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 86};
    for (int i = 0; i < 400; ++i) {
        std::vector<CellAttr> attrs;
        std::vector<int32_t> colours(next() % 6);
        for (auto& c : colours) c = value();
        attrs.push_back(ListAttr(59, colours));
        attrs.push_back(ListAttr(60, {value()}));
        for (int code : {62, 63, 64, 65, 138}) attrs.push_back(ByteAttr(code, value()));
        attrs.push_back(ListAttr(58, {value()}));
        std::string group;
        for (int k = int(next() % 24); k > 0; --k) group += char(next() % 94 + 32);
        attrs.push_back(TextAttr(72, group));
        for (int code : {70, 86, 100, 101, 117}) attrs.push_back(NumberAttr(code, double(value()) * (next() % 3 ? 1 : 1e7)));
        attrs.push_back(TextAttr(80, group));
        all.push_back(aids.add(classes[next() % 16], attrs));
    }
    for (size_t i = 1; i < all.size(); i += 3) aids.hold(all[i - 1], all[i]);
    Canvas cv(300, 300);
    auto map = cv.map(20000, 10, 59);
    TMapContext ctx(cv.dc, *map, kWholeWorldRect, 0, 1, 0);
    ctx.setPresentation(pres.get());
    ctx.setTexts(true);
    for (uint32_t i : all) ctx.Draw(GdbObject(aids.cell, i));
    ctx.flushTexts();
    EXPECT_FALSE(ctx.textList().empty());
}
