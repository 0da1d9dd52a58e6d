#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "platform/chart/ChartDb.h"
#include "platform/chart/Map.h"

namespace fs = std::filesystem;

namespace {
const fs::path kCellDir = fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M";
const fs::path kDictDir = fs::path(QM_SOURCE_DIR) / "data" / "sample" / "dictionary";

GeoRect degRect(double w, double s, double e, double n) { return {deg2nrm(w), deg2nrm(s), deg2nrm(e), deg2nrm(n)}; }

std::vector<std::string> gLog;
void captureLog(const std::string& line) { gLog.push_back(line); }

struct Collected {
    std::vector<std::unique_ptr<GdbObject>> objects;
};

Collected runQuery(TGeoDb& db, const GeoRect& area, long scale, std::vector<int32_t> classes, int maxCategory = 15) {
    GdbSelection sel;
    sel.words[1] = maxCategory;
    sel.words[6] = int32_t(classes.size());
    sel.classList = classes.empty() ? nullptr : classes.data();
    TGdbQuery q(&db);
    Collected c;
    if (!q.open(sel, area, scale)) return c;
    while (auto o = q.next()) c.objects.push_back(std::move(o));
    q.close();
    return c;
}
}  // namespace

class RealCell : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dict = new TCm93Dictionary("CM93Dictionary", kDictDir.string().c_str());
        db = new TCm93Db(dict, kCellDir, 256L << 20);
    }
    static void TearDownTestSuite() {
        delete db;
        delete dict;
    }
    static TCm93Dictionary* dict;
    static TCm93Db* db;
    // The cell's waters: Chesapeake Bay off Annapolis.
    const GeoRect bay = degRect(-76.7, 38.3, -75.9, 39.1);
};
TCm93Dictionary* RealCell::dict = nullptr;
TCm93Db* RealCell::db = nullptr;

TEST_F(RealCell, DictionaryGivesTheCodesAndCategoriesTheCallersUse) {
    ASSERT_TRUE(dict->isLoaded());
    struct Row {
        const char* acronym;
        int code;
        int category;
    } rows[] = {{"LIGHTS", 86, 7}, {"M_COVR", 217, 0}, {"DEPCNT", 45, 3}, {"SOUNDG", 147, 4},
                {"DEPARE", 44, 0}, {"COALNE", 35, 0}, {"CBLARE", 90, 8}, {"ACHARE", 100, 9},
                {"BOYLAT", 15, 2}, {"SMCFAC", 170, 14}};
    for (const auto& r : rows) {
        const DictClass* c = dict->classByAcronym(r.acronym);
        ASSERT_NE(c, nullptr) << r.acronym;
        EXPECT_EQ(c->code, r.code) << r.acronym;
        EXPECT_EQ(c->category, r.category) << r.acronym;
    }
    struct AttrRow {
        int code;
        const char* acronym;
        double factor;
    } attrs[] = {{86, "SIGPER", 10}, {100, "SECTR1", 10}, {101, "SECTR2", 10}, {116, "VALSOU", 10},
                 {113, "VALDCO", 1},  {58, "LITCHR", 1},   {59, "COLOUR", 1},   {72, "SIGGRP", 1}, {80, "OBJNAM", 1}};
    for (const auto& a : attrs) {
        const DictAttr* d = dict->attrByCode(a.code);
        ASSERT_NE(d, nullptr) << a.code;
        EXPECT_STREQ(d->acronym.c_str(), a.acronym);
        EXPECT_EQ(d->factor, a.factor) << a.acronym;
    }
}

TEST_F(RealCell, LoadsWithItsUpdatesApplied) {
    auto cells = db->cellsFor(bay, 50000);
    ASSERT_EQ(cells.size(), 1u);
    EXPECT_EQ(cells[0]->name, "US4MD81M");
    EXPECT_EQ(cells[0]->band, 4);
    EXPECT_EQ(cells[0]->updates, 3);
    EXPECT_EQ(cells[0]->agency, 550);
    EXPECT_GT(cells[0]->objects.size(), 5000u);
}

TEST_F(RealCell, LightsComeWithPeriodsAndSectorsInTenths) {
    auto c = runQuery(*db, bay, 50000, {86});
    ASSERT_EQ(c.objects.size(), 151u);
    int sectored = 0;
    for (const auto& o : c.objects) {
        EXPECT_EQ(o->classCode(), 86);
        EXPECT_EQ(o->category(), 7);
        EXPECT_EQ(o->geometryKind(), kGeomPoint);
        EXPECT_TRUE((bay & GeoPoint{o->points()[0].lon, o->points()[0].lat}));
        double period = 0;
        if (o->getAttr(86, period)) {
            EXPECT_GE(period, 10);  // no light here flashes faster than once a second
            EXPECT_LE(period, 300);
        }
        double s1 = 0, s2 = 0;
        if (o->getAttr(100, s1) && o->getAttr(101, s2)) ++sectored;
    }
    EXPECT_EQ(sectored, 4);

    // The sectored light at 38°53.94'N 76°26.15'W: Fl W 5s, 51.5° to 96.5°.
    GeoRect spot = degRect(-76.4360, 38.8989, -76.4356, 38.8991);
    auto here = runQuery(*db, spot, 50000, {86});
    const GdbObject* found = nullptr;
    double v = 0;
    for (const auto& o : here.objects)
        if (o->getAttr(100, v) && v == 515) found = o.get();
    ASSERT_NE(found, nullptr);
    const GdbObject& l = *found;
    ASSERT_TRUE(l.getAttr(86, v));
    EXPECT_DOUBLE_EQ(v, 50);
    ASSERT_TRUE(l.getAttr(100, v));
    EXPECT_DOUBLE_EQ(v, 515);
    ASSERT_TRUE(l.getAttr(101, v));
    EXPECT_DOUBLE_EQ(v, 965);
    std::vector<int32_t> list;
    ASSERT_TRUE(l.getAttrList(58, list));
    EXPECT_EQ(list, std::vector<int32_t>{2});
    ASSERT_TRUE(l.getAttrList(59, list));
    EXPECT_EQ(list, std::vector<int32_t>{1});
    std::string text;
    ASSERT_TRUE(l.getAttrText(72, text));
    EXPECT_EQ(text, "(1)");
    ASSERT_TRUE(l.getAttrText(58, text));
    EXPECT_EQ(text, "Fl");
    ASSERT_TRUE(l.getAttrText(86, text));
    EXPECT_EQ(text, "5s");
    EXPECT_FALSE(l.getAttr(72, v));  // a text has no number
    EXPECT_FALSE(l.hasAttr(113));

    // Texts: the length first, then the copy; the second text has a header line.
    int n = l.getText(0, -5, nullptr, 0);
    ASSERT_GT(n, 0);
    std::string t0(size_t(n) + 1, '\0');
    EXPECT_EQ(l.getText(0, -5, t0.data(), n + 1), n);
    EXPECT_EQ(t0.substr(0, 5), "Light");
    char buf[512];
    l.getText(1, -5, buf, sizeof buf);
    std::string t1 = buf;
    ASSERT_NE(t1.find('\n'), std::string::npos);
    EXPECT_NE(t1.find("SIGPER: 5s"), std::string::npos);
    // The walk visits every attribute with its code and text.
    std::set<int> codes;
    for (int i = 0; i < l.attrCount(); ++i) codes.insert(l.attrAt(i).code);
    EXPECT_TRUE(codes.count(58) && codes.count(59) && codes.count(86) && codes.count(100));
}

TEST_F(RealCell, SoundingsContoursAndDepthAreasInTheirUnits) {
    auto c = runQuery(*db, bay, 50000, {147, 45, 44});
    std::map<int, int> perClass;
    std::set<double> contourDepths;
    for (const auto& o : c.objects) {
        ++perClass[o->classCode()];
        double v = 0;
        switch (o->classCode()) {
        case 147:
            EXPECT_EQ(o->geometryKind(), kGeomPointValue);
            ASSERT_TRUE(o->getAttr(116, v));
            EXPECT_GE(v, -50);   // drying heights, tenths of a metre
            EXPECT_LE(v, 600);   // the bay is nowhere 60 m deep
            EXPECT_EQ(v, std::round(v));
            break;
        case 45:
            EXPECT_EQ(o->geometryKind(), kGeomLine);
            if (o->getAttr(113, v)) contourDepths.insert(v);
            break;
        case 44: {
            EXPECT_EQ(o->geometryKind(), kGeomArea);
            double d1 = 0, d2 = 0;
            if (o->getAttr(66, d1) && o->getAttr(67, d2)) {
                EXPECT_LE(d1, d2);
            }
            break;
        }
        default:
            ADD_FAILURE() << "class " << o->classCode() << " was not asked for";
        }
    }
    EXPECT_GT(perClass[147], 1000);
    EXPECT_GT(perClass[45], 50);
    EXPECT_GT(perClass[44], 50);
    // Contours in metres: the chart's fathom-derived steps include 1.8, 3.6, 5.4, 9.1, 18.2.
    for (double d : {1.8, 3.6, 5.4, 9.1, 18.2}) EXPECT_TRUE(contourDepths.count(d)) << d;
}

TEST_F(RealCell, QueriesHonourAreaScaleAndCategory) {
    // Outside any chart: nothing.
    EXPECT_TRUE(runQuery(*db, degRect(10, 59, 10.1, 59.1), 50000, {}).objects.empty());
    // A band-4 cell does not serve a coastal or a harbour scale.
    EXPECT_TRUE(runQuery(*db, bay, 100000, {}).objects.empty());
    EXPECT_TRUE(runQuery(*db, bay, 20000, {}).objects.empty());
    // A small box holds only objects that meet it.
    GeoRect box = degRect(-76.45, 38.88, -76.42, 38.91);
    auto c = runQuery(*db, box, 50000, {});
    ASSERT_FALSE(c.objects.empty());
    for (const auto& o : c.objects) EXPECT_TRUE(o->boundingRect() & box);
    // Category filter 0 keeps only the base chart.
    auto base = runQuery(*db, box, 50000, {}, 0);
    ASSERT_FALSE(base.objects.empty());
    EXPECT_LT(base.objects.size(), c.objects.size());
    for (const auto& o : base.objects) EXPECT_EQ(o->category(), 0);
}

TEST_F(RealCell, CoverageIsUsableInsideAndNotWhereTheCellSaysNoCoverage) {
    auto covers = [&](double lon, double lat) {
        GeoPoint p{deg2nrm(lon), deg2nrm(lat)};
        GeoRect area{p.lon - 1, p.lat - 1, p.lon + 1, p.lat + 1};
        for (auto& o : runQuery(*db, area, 50000, {217}).objects) {
            EXPECT_EQ(o->classCode(), 217);
            if (o->isUsable()) return true;
        }
        return false;
    };
    EXPECT_TRUE(covers(-76.40, 38.80));
    EXPECT_FALSE(covers(10.0, 59.0));
    // Coverage objects flagged "no coverage" are reported unusable.
    int unusable = 0;
    for (auto& o : runQuery(*db, bay, 50000, {217}).objects) unusable += !o->isUsable();
    EXPECT_GE(unusable, 1);
}

TEST_F(RealCell, ObjectsOutliveTheirQueryAndTheDatabase) {
    std::unique_ptr<GdbObject> kept;
    {
        TCm93Dictionary d("CM93Dictionary", kDictDir.string().c_str());
        TCm93Db local(&d, kCellDir, 1);  // a cache too small for any cell
        auto c = runQuery(local, bay, 50000, {86});
        ASSERT_FALSE(c.objects.empty());
        kept = std::move(c.objects.front());
    }
    EXPECT_EQ(kept->classCode(), 86);
    char buf[64];
    EXPECT_GT(kept->getText(0, -5, buf, sizeof buf), 0);
    EXPECT_EQ(std::string(buf).substr(0, 5), "Light");
}

TEST(ChartFiles, BadFilesAreSkippedWithOneLogLine) {
    fs::path root = fs::temp_directory_path() / ("qm_chart_bad_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "sub");
    {
        std::ofstream(root / "XX5GARBG.000") << "this is no chart at all";
        std::ofstream(root / "sub" / "XX5EMPTY.000");
        // A truncated real cell.
        std::ifstream in(kCellDir / "US4MD81M.000", std::ios::binary);
        std::vector<char> head(20000);
        in.read(head.data(), std::streamsize(head.size()));
        std::ofstream(root / "US4TRUNC.000", std::ios::binary).write(head.data(), in.gcount());
    }
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    gLog.clear();
    SetChartLogSink(captureLog);
    {
        TCm93Db db(&dict, root, 1 << 20);
        for (long scale : {50000L, 20000L, 50000L}) {
            GdbSelection sel;
            TGdbQuery q(&db);
            ASSERT_TRUE(q.open(sel, kWholeWorldRect, scale));
            while (q.next()) {
            }
        }
    }
    SetChartLogSink(nullptr);
    fs::remove_all(root);
    // One line per bad file, never a second try.
    EXPECT_EQ(gLog.size(), 3u);
    for (const auto& l : gLog) EXPECT_NE(l.find("skipped"), std::string::npos) << l;
}

TEST(ChartFiles, MissingDictionaryLeavesAnEmptyOne) {
    gLog.clear();
    SetChartLogSink(captureLog);
    TCm93Dictionary d("NoSuchDictionary", "/nonexistent\\folder");
    SetChartLogSink(nullptr);
    EXPECT_FALSE(d.isLoaded());
    EXPECT_EQ(d.category(86), -1);
    EXPECT_EQ(gLog.size(), 1u);
}

TEST(ChartFiles, DictionaryParseReportsBadLines) {
    TGdbDictionary d;
    std::string error;
    EXPECT_TRUE(d.parse("CLASS 86 LIGHTS 7 Light\nCLASS 87 BAD 99 Too high\nATTR 86 SIGPER NUMBER 10 s\n", &error));
    EXPECT_NE(error.find("line 2"), std::string::npos);
    EXPECT_EQ(d.classByCode(87), nullptr);
    EXPECT_EQ(d.attrByAcronym("SIGPER")->unit, "s");
    EXPECT_EQ(d.category(999), 15);
}

namespace {
// A database of one hand-made cell: two coverage objects, one that says
// "no coverage", and an object of each kind at the same spot.
struct OneCellDb : TGeoDb {
    std::shared_ptr<CellData> cell = std::make_shared<CellData>();
    TGdbDictionary dict;
    OneCellDb() {
        dict.parse("CLASS 217 M_COVR 0 Chart coverage\nCLASS 86 LIGHTS 7 Light\n");
        cell->band = 5;
        cell->dict = dict.tables();
        auto add = [&](int cls, bool usable, double w, double s, double e, double n) {
            CellObject o;
            o.classCode = cls;
            o.usable = usable;
            o.category = cls == 217 ? 0 : 7;
            o.geomKind = kGeomArea;
            o.points = {{deg2nrm(w), deg2nrm(s), 0}, {deg2nrm(e), deg2nrm(s), 0}, {deg2nrm(e), deg2nrm(n), 0}};
            o.rings = {0};
            o.bbox = GeoRect{deg2nrm(w), deg2nrm(s), deg2nrm(e), deg2nrm(n)};
            cell->objects.push_back(std::move(o));
        };
        add(217, false, 0.0, 0.0, 1.0, 1.0);  // "no coverage" where the cell has no data
        add(217, true, 1.0, 0.0, 2.0, 1.0);
        add(86, true, 1.5, 0.5, 1.6, 0.6);
        add(86, false, 0.5, 0.5, 0.6, 0.6);
        cell->extent = GeoRect{0, 0, deg2nrm(2.0), deg2nrm(1.0)};
        cell->buildIndex();
    }
    std::vector<std::shared_ptr<const CellData>> cellsFor(const GeoRect& area, long scale) override {
        if (!(BandsForScale(scale) & (1u << cell->band)) || !(cell->extent & area)) return {};
        return {cell};
    }
    const TGdbDictionary* dictionary() const override { return &dict; }
};

// The chart window's coverage test: the first usable coverage object that projects.
bool coverageAt(TGeoDb& db, double lon, double lat) {
    GeoPoint p{deg2nrm(lon), deg2nrm(lat)};
    GeoRect area{p.lon - 1, p.lat - 1, p.lon + 1, p.lat + 1};
    GdbSelection sel;
    sel.words[1] = 0x0fffffff;
    sel.words[2] = 0x0fffffff;
    TGdbQuery q(&db);
    q.setFormula(sel);
    if (!q.open(area, 20000)) return false;
    auto map = newMap(2, 20000, p, 10, 10, 3779.5, 3779.5, nullptr);
    while (auto o = q.next()) {
        MapObject m(1, -1);
        if (o->classCode() == 217 && o->isUsable() && o->project(*map, area, m)) return true;
    }
    return false;
}

// The object information walk: objects that are not usable are passed over.
std::vector<int> infoClassesAt(TGeoDb& db, const GeoRect& area) {
    GdbSelection sel;
    sel.words[1] = 15;  // the window's object filter outside plotter mode
    sel.words[2] = 0x0fffffff;
    sel.words[3] = 2;
    sel.words[4] = 1;
    TGdbQuery q(&db);
    q.setFormula(sel);
    std::vector<int> seen;
    if (!q.open(area, 20000)) return seen;
    while (auto o = q.next())
        if (o->isUsable()) seen.push_back(o->classCode());
    return seen;
}
}  // namespace

TEST(UsableFlag, BothReadersSkipWhatTheEngineDoesNotVouchFor) {
    OneCellDb db;
    EXPECT_TRUE(coverageAt(db, 1.5, 0.5));
    EXPECT_FALSE(coverageAt(db, 0.5, 0.5));  // only the "no coverage" object is there
    EXPECT_FALSE(coverageAt(db, 5.0, 5.0));
    GeoRect usable{deg2nrm(1.45), deg2nrm(0.45), deg2nrm(1.65), deg2nrm(0.65)};
    GeoRect unusable{deg2nrm(0.45), deg2nrm(0.45), deg2nrm(0.65), deg2nrm(0.65)};
    EXPECT_EQ(infoClassesAt(db, usable), (std::vector<int>{217, 86}));
    EXPECT_TRUE(infoClassesAt(db, unusable).empty());
}

TEST(ChartFiles, CellsInFoldersWithNonAsciiNamesLoad) {
    fs::path root = fs::temp_directory_path() / ("qm_chart_names_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::path folder = root / "\xc3\x86r\xc3\xb8 havn";  // "Ærø havn" in UTF-8
    fs::create_directories(folder);
    fs::copy_file(fs::path(QM_SOURCE_DIR) / "data" / "charts" / "testhavn" / "XX5TSTHV.000", folder / "XX5TSTHV.000");
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    size_t n = 0;
    {
        // A configured root may use backslashes.
        std::string configured = root.string() + "\\";
        TCm93Db db(&dict, configured.c_str(), 1 << 20, kDictDir.string().c_str());
        n = runQuery(db, degRect(3.4, 55.9, 3.6, 56.1), 20000, {86}).objects.size();
    }
    fs::remove_all(root);
    EXPECT_EQ(n, 7u);
}
