// The chart's texts: light descriptions, names once per object, texts over
// every area and line, the texts switch, and placement that keeps texts apart.
#include <gtest/gtest.h>

#include <map>

#include "ChartTestSupport.h"
#include "platform/chart/ChartDb.h"

namespace fs = std::filesystem;
using namespace charttest;

namespace {
// An index from add is good only with the at of the same Objects, since each instance makes a cell
// of its own.
struct Objects {
    std::shared_ptr<CellData> cell = std::make_shared<CellData>();
    uint32_t add(int cls, uint8_t kind, std::vector<std::pair<double, double>> pts, std::vector<CellAttr> attrs) {
        return AddObject(*cell, cls, kind, std::move(pts), std::move(attrs));
    }
    GdbObject at(uint32_t i) const { return GdbObject(cell, i); }
};

// The pointers lead into the vector passed in, so they hold only while that vector lives and is
// not changed. Entries with shown false are passed over, so a size of 1 means drawn once, not
// listed once.
std::vector<const ChartText*> shown(const std::vector<ChartText>& texts, const std::string& s) {
    std::vector<const ChartText*> out;
    for (const auto& t : texts)
        if (t.shown && t.text == s) out.push_back(&t);
    return out;
}
}  // namespace

TEST(LightDescriptions, InTheAbbreviationsOfTheChartsAndWithoutWhatIsOutOfRange) {
    // A row goes from raw attribute values to the wanted text. A period of 60 tenths reads "6s"
    // and 25 reads "2.5s"; a height of 4.6 is rounded to "5m". A group of "(1)" is not written,
    // and colours {3, 1, 4} come out as WRG whatever their order in the list.
    struct Case {
        int character;  // 0: none
        const char* group;  // null: none
        std::vector<int32_t> colours;
        double period, height, range;  // tenths of a second, metres, miles; NAN: none
        const char* want;
    } cases[] = {
        {2, "(2)", {1, 3}, 60, 13, 16, "Fl(2)WR 6s 13m 16M"},
        {2, "(1)", {4}, 40, NAN, 4, "Fl G 4s 4M"},
        {8, "(1)", {3}, 50, NAN, NAN, "Oc R 5s"},
        {8, "(2+1)", {3, 1, 4}, 100, 21, 15, "Oc(2+1)WRG 10s 21m 15M"},
        {4, "(6)+LFl", {1}, 150, NAN, NAN, "Q(6)+LFl W 15s"},
        {25, "(6)", {1}, 150, NAN, NAN, "Q(6)+LFl W 15s"},
        {1, nullptr, {3}, NAN, 4.6, NAN, "F R 5m"},
        {7, nullptr, {1}, 25, NAN, NAN, "Iso W 2.5s"},
        {28, nullptr, {1, 3}, 50, NAN, NAN, "Al.WR 5s"},
        {12, "(U)", {1}, 150, NAN, NAN, "Mo(U)W 15s"},
        // Out of range: left out, the rest still said.
        {99, "(2)", {1, 99}, -10, 13, NAN, "W 13m"},
        {2, "(1)", {3}, 1e10, -5, -1, "Fl R"},
        {2, "((((((((((((((((((", {4}, 40, NAN, 1e9, "Fl G 4s"},
        {0, nullptr, {}, NAN, NAN, NAN, ""},
    };
    for (const auto& c : cases) {
        Objects objs;
        std::vector<CellAttr> attrs;
        // Zero, null, empty and NAN leave the attribute off the object altogether. The
        // out-of-range rows differ: their bad values are stored, and the description has to drop
        // them.
        if (c.character) attrs.push_back(ListAttr(58, {c.character}));
        if (c.group) attrs.push_back(TextAttr(72, c.group));
        if (!c.colours.empty()) attrs.push_back(ListAttr(59, c.colours));
        if (!std::isnan(c.period)) attrs.push_back(NumberAttr(86, c.period));
        if (!std::isnan(c.height)) attrs.push_back(NumberAttr(70, c.height));
        if (!std::isnan(c.range)) attrs.push_back(NumberAttr(117, c.range));
        // The 86 here is an object class, while the 86 given to NumberAttr above is the attribute
        // with the period; the two numberings are separate.
        const uint32_t i = objs.add(86, kGeomPoint, {{10, 59}}, attrs);
        EXPECT_EQ(LightDescription(objs.at(i)), c.want);
    }
}

class ChartTexts : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApp();
        // No dictionary is passed, as the tests that use this library build their objects from
        // class and attribute numbers. A new fixture is made for each test, so none shares its
        // library with another.
        pres = std::make_unique<TPresLib>(nullptr, "INT1Pres", kDictDir.string().c_str());
    }
    std::unique_ptr<TPresLib> pres;
};

TEST_F(ChartTexts, NamesAndDescriptionsComeOnceOverEveryAreaAndOnlyWithTheSwitch) {
    Objects objs;
    const double d = 0.002;
    // A light with its name, its sectors at the same place, then land over all of it.
    const uint32_t red = objs.add(86, kGeomPoint, {{10, 59}},
                                  {ListAttr(58, {8}), ListAttr(59, {3}), NumberAttr(86, 50), NumberAttr(100, 3300), NumberAttr(101, 3550),
                                   TextAttr(80, "Testhavn Entrance")});
    // White begins at 3550, where red ends, and shares its place, period and name. Red is added
    // first, yet the joined description must read WR.
    const uint32_t white = objs.add(86, kGeomPoint, {{10, 59}},
                                    {ListAttr(58, {8}), ListAttr(59, {1}), NumberAttr(86, 50), NumberAttr(100, 3550), NumberAttr(101, 50),
                                     TextAttr(80, "Testhavn Entrance")});
    const uint32_t buoy = objs.add(15, kGeomPoint, {{10 + d, 59 - d / 2}}, {ListAttr(59, {4}), TextAttr(80, "No 2")});
    // The land runs from 9.996 to 10.004 and from 58.998 to 59.002, so the lights at its centre
    // and the buoy at 10.002, 58.999 lie inside it. Being drawn last, it would cover their texts
    // if these were painted along with their objects.
    const uint32_t land = objs.add(30, kGeomArea, {{10 - 2 * d, 59 - d}, {10 + 2 * d, 59 - d}, {10 + 2 * d, 59 + d}, {10 - 2 * d, 59 + d}}, {});
    for (bool on : {true, false}) {
        // A new canvas for each pass keeps the ink of the first out of the second.
        Canvas cv(300, 200);
        auto map = cv.map(10000, 10, 59);
        std::vector<ChartText> texts;
        {
            // The inner block ends the context before the pixels are read; the list is therefore
            // stored in texts, which outlives it.
            TMapContext ctx(cv.dc, *map, kWholeWorldRect, 0, 0, 0);
            ctx.setPresentation(pres.get());
            ctx.setTexts(on);
            ctx.setViewRect(cv.viewRect());
            for (uint32_t i : {red, white, buoy, land}) ASSERT_TRUE(ctx.Draw(objs.at(i)));
            ctx.flushTexts();
            texts = ctx.textList();
        }
        // Text ink: black, smoothed at its edges.
        auto dark = [&](int x, int y) {
            // Canvas coordinates have their origin in the middle, from -150 to 149 across here,
            // and the text boxes are read in the same ones. All three channels must be low, so a
            // strong colour such as pure red does not count as ink.
            const QRgb c = cv.at(x, y);
            return qRed(c) < 110 && qGreen(c) < 110 && qBlue(c) < 110;
        };
        int black = 0;
        for (int y = -cv.h / 2; y < cv.h / 2; ++y)
            for (int x = -cv.w / 2; x < cv.w / 2; ++x) black += dark(x, y);
        if (!on) {
            // With the switch off the list itself must be empty; entries merely marked as not
            // shown would fail.
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(shown(texts, "Oc WR 5s").size(), 1u);  // both sectors in one description
        ASSERT_EQ(shown(texts, "Testhavn Entrance").size(), 1u);
        ASSERT_EQ(shown(texts, "No 2").size(), 1u);
        // Every text was drawn after the land: its box holds black pixels.
        for (const auto& t : texts) {
            int ink = 0;
            // Right and bottom belong to the box, hence the <=. The loop does not look at shown,
            // so any listed text needs ink in its box.
            for (int y = t.box.top; y <= t.box.bottom; ++y)
                for (int x = t.box.left; x <= t.box.right; ++x) ink += dark(x, y);
            EXPECT_GT(ink, 5) << t.text;
        }
        // No two texts on top of each other.
        for (size_t i = 0; i < texts.size(); ++i)
            for (size_t j = i + 1; j < texts.size(); ++j) {
                const TRect &a = texts[i].box, &b = texts[j].box;
                // Boxes clash when they meet on both axes, and a shared edge counts: with a.right
                // at 100, b.left must be 101 or more to pass on that axis.
                EXPECT_FALSE(a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom)
                    << texts[i].text << " / " << texts[j].text;
            }
        EXPECT_GT(black, 100);
    }
}

TEST_F(ChartTexts, AnAreaCutByACellEdgeIsNamedOnce) {
    // The sea area's two halves in two cells, as a quilted query hands them out.
    Objects a, b;
    const uint32_t west = a.add(177, kGeomArea, {{9.99, 58.99}, {10, 58.99}, {10, 59.01}, {9.99, 59.01}}, {TextAttr(80, "Testhavn Sound")});
    // Both halves are the first object added to their own cell, so the shared name and the common
    // edge at 10 are what tie them together.
    const uint32_t east = b.add(177, kGeomArea, {{10, 58.99}, {10.01, 58.99}, {10.01, 59.01}, {10, 59.01}}, {TextAttr(80, "Testhavn Sound")});
    Canvas cv(300, 200);
    auto map = cv.map(20000, 10, 59);
    TMapContext ctx(cv.dc, *map, kWholeWorldRect, 0, 0, 0);
    ctx.setPresentation(pres.get());
    ctx.setTexts(true);
    ASSERT_TRUE(ctx.Draw(a.at(west)));
    ASSERT_TRUE(ctx.Draw(b.at(east)));
    ctx.flushTexts();
    EXPECT_EQ(shown(ctx.textList(), "Testhavn Sound").size(), 1u);
}

// A name is measured once and kept: what is kept holds for its font only,
// and a screen of another pixel density, whose names are larger, measures
// it anew.
TEST_F(ChartTexts, ANameTakesTheWidthOfItsOwnFont) {
    Objects objs;
    const uint32_t sound = objs.add(177, kGeomArea, {{9.99, 58.99}, {10.01, 58.99}, {10.01, 59.01}, {9.99, 59.01}},
                                    {TextAttr(80, "Testhavn Measured Sound")});
    auto width = [&](double ppm) {
        Canvas cv(800, 600);
        // The map takes its half size as pixels over density times 1000: 400 / 6000 * 1000 is cut
        // to 66. Dividing by ppm keeps the map matched to the same canvas at either density.
        auto map = newMap(2, 20000, GeoPoint{deg2nrm(10), deg2nrm(59)}, int(cv.w / 2 / ppm * 1000),
                          int(cv.h / 2 / ppm * 1000), ppm, ppm, nullptr);
        TMapContext ctx(cv.dc, *map, kWholeWorldRect, 0, 0, 0);
        ctx.setPresentation(pres.get());
        ctx.setTexts(true);
        EXPECT_TRUE(ctx.Draw(objs.at(sound)));
        ctx.flushTexts();
        const auto named = shown(ctx.textList(), "Testhavn Measured Sound");
        EXPECT_EQ(named.size(), 1u);
        // ASSERT cannot be used in a lambda that returns a value, so a missing name gives 0, which
        // then fails the check on small.
        return named.empty() ? 0 : named[0]->box.right - named[0]->box.left;
    };
    // The order matters: the third call comes after the large font has been measured and must
    // still get the first width back.
    const int small = width(kPpm), large = width(6000), again = width(kPpm);
    EXPECT_GT(small, 60);
    EXPECT_GT(large, small * 5 / 4);
    EXPECT_EQ(again, small);
}

TEST_F(ChartTexts, TesthavnAtEveryBandNamesEachAidOnce) {
    // The dictionary is declared first because the library and the database are given its address;
    // it is then destroyed after them.
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    TPresLib shipped(&dict, "INT1Pres", kDictDir.string().c_str());
    TCm93Db db(&dict, fs::path(QM_SOURCE_DIR) / "data" / "charts" / "testhavn", 16L << 20);
    struct Case {
        int band;
        long scale;
        // The canvas stays the same size, so 1:60000 covers more ground than 1:30000; that is why
        // band 4 has the head in one row and not in the other.
        bool harbour, cardinal, head;  // what the view holds
    } cases[] = {
        // The coastal chart has Testholm Head but not the harbour's aids.
        {3, 60000, false, false, true},
        {4, 30000, true, true, false},
        {4, 60000, true, true, true},
        {5, 15000, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("band " + std::to_string(c.band) + " at 1:" + std::to_string(c.scale));
        Canvas cv(1200, 900);
        auto map = cv.map(c.scale, 3.52, 55.975);
        const auto texts = DrawView(db, shipped, cv, *map, c.band);
        std::map<std::string, int> n;
        // A hidden text adds 0, and a text never listed also reads as 0 through the map's
        // operator[].
        for (const auto& t : texts) n[t.text] += t.shown;
        // The harbour entrance's three sectors in one description; the buoys'
        // names and light descriptions; the same light in two cells once.
        if (c.harbour) {
            EXPECT_EQ(n["Oc WRG 5s"], 1);
            EXPECT_EQ(n["Testhavn No 2"], 1);
            EXPECT_EQ(n["Fl G 4s"], 1);
        }
        // The escapes are the Latin-1 bytes of æ and ø. A hex escape runs on through any hex
        // digits after it; the r ends both here.
        EXPECT_EQ(n["Skj\xe6r S\xf8r"], c.cardinal ? 1 : 0);
        EXPECT_EQ(n["Testholm Head"], c.head ? 1 : 0);
        EXPECT_EQ(n["Fl(2)W 10s 38m 18M"], c.head ? 1 : 0);
    }
}

TEST_F(ChartTexts, SoundingsReadInWholeMetresWithTenthsUnderThirtyOne) {
    // Below 31, values round to tenths and a zero tenth is dropped: 7.25 gives "7.3", 9.96 gives
    // "10", 30.96 gives "31". From 31 on the fraction is cut, not rounded, so 105.7 gives "105".
    // The sign is left out: -1.2 reads "1.2". The last row is the largest 32-bit signed integer.
    struct Case {
        double value;
        const char* want;
    } cases[] = {{0, "0"},         {0.04, "0"},       {5, "5"},         {7.25, "7.3"},      {12.3, "12.3"},
                 {9.96, "10"},     {30.9, "30.9"},    {30.96, "31"},    {31.4, "31"},       {105.7, "105"},
                 {-1.2, "1.2"},    {-0.5, "0.5"},     {1234567, "1234567"}, {999999999.5, "999999999"},
                 {2147483647, "2147483647"}};
    Canvas cv(300, 200);
    auto map = cv.map(10000, 10, 59);
    TMapContext ctx(cv.dc, *map, kWholeWorldRect, 0, 0, 0);
    // All soundings go to the same spot and are read without flushTexts, so the list must hold
    // them all, in the order added, even though they coincide.
    for (const Case& c : cases) ctx.addSounding(0, 0, c.value, 0, 0);
    ASSERT_EQ(ctx.textList().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(ctx.textList()[i].text, cases[i].want) << cases[i].value;
        EXPECT_EQ(ctx.textList()[i].group, ChartText::kSounding);
    }
}
