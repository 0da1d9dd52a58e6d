// The chart catalogue reader and the symbol procedures.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "chart/ChartList.h"
#include "chart/ChartState.h"
#include "chart/MapWindowCore.h"
#include "chart/SymbolProcs.h"
#include "shared/Globals.h"
#include "shared/Settings.h"

namespace fs = std::filesystem;

namespace {

class TempDir {
public:
    TempDir() {
        char tmpl[] = "/tmp/qm_chrlist_XXXXXX";
        path_ = mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path_); }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

ChartListEntry Entry(int n) {
    ChartListEntry e{};
    e.west = n * 10;
    e.south = n * 10 + 1;
    e.east = n * 10 + 2;
    e.north = n * 10 + 3;
    e.scale = uint16_t(n);
    e.producer = uint8_t(n);
    std::snprintf(e.name, sizeof e.name, "C%d", n % 1000);
    return e;
}

// A catalogue file with these counts and entries 0.. in file order;
// `cut` bytes are dropped from the end.
void WriteCatalogue(const fs::path& dir, std::vector<int16_t> counts, int entries, size_t cut = 0) {
    std::string bytes;
    for (int16_t c : counts) {
        bytes.push_back(char(c & 0xff));
        bytes.push_back(char((c >> 8) & 0xff));
    }
    for (int i = 0; i < entries; ++i) {
        ChartListEntry e = Entry(i);
        bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    }
    bytes.resize(bytes.size() - cut);
    std::ofstream(dir / "chrlist.bin", std::ios::binary) << bytes;
}

TEST(ChartCatalogue, EntriesAreFoundByLevelAndIndex) {
    TempDir dir;
    WriteCatalogue(dir.path(), {3, 0, 5, 0, 0, 0}, 8);
    ChartList list;
    ASSERT_EQ(ReadChartList(dir.path().c_str(), list), 1);
    EXPECT_EQ(list.count[0], 3);
    EXPECT_EQ(list.count[2], 5);
    ChartListEntry e{};
    ASSERT_EQ(GetChartListEntry(list, 2, 1, e), 1);
    EXPECT_EQ(e.west, 40);  // the fifth entry of the file
    EXPECT_STREQ(e.name, "C4");
    EXPECT_EQ(GetChartListEntry(list, 6, 0, e), 0);
    FreeChartList(list);
    EXPECT_FALSE(list.entries);
}

TEST(ChartCatalogue, FolderWithOrWithoutSeparator) {
    TempDir dir;
    WriteCatalogue(dir.path(), {1, 0, 0, 0, 0, 0}, 1);
    for (std::string folder : {dir.path().string(), dir.path().string() + "/", dir.path().string() + "\\"}) {
        ChartList list;
        EXPECT_EQ(ReadChartList(folder.c_str(), list), 1) << folder;
        EXPECT_EQ(list.count[0], 1);
    }
}

TEST(ChartCatalogue, DamagedFilesGiveNoOutlines) {
    struct Case {
        const char* what;
        std::vector<int16_t> counts;
        int entries;
        size_t cut;
    };
    const Case cases[] = {
        {"empty catalogue", {0, 0, 0, 0, 0, 0}, 0, 0},
        {"negative count", {3, -1, 0, 0, 0, 0}, 2, 0},
        {"counts the file does not hold", {2, 0, 0, 0, 0, 30000}, 2, 0},
        {"short last entry", {2, 0, 0, 0, 0, 0}, 2, 5},
        {"short header", {2, 0, 0, 0, 0, 0}, 0, 7},
    };
    for (const auto& c : cases) {
        TempDir dir;
        WriteCatalogue(dir.path(), c.counts, c.entries, c.cut);
        ChartList list;
        EXPECT_EQ(ReadChartList(dir.path().c_str(), list), 0) << c.what;
        for (int16_t n : list.count) EXPECT_EQ(n, 0) << c.what;
        EXPECT_FALSE(list.entries) << c.what;
        ChartListEntry e{};
        EXPECT_EQ(GetChartListEntry(list, 0, 0, e), 0) << c.what;
    }
    ChartList list;
    EXPECT_EQ(ReadChartList("/nonexistent/folder", list), 0);
    EXPECT_EQ(ReadChartList(std::string(300, 'a').c_str(), list), 0);
}

TEST(ChartCatalogue, NamesWithoutTerminatorAreCut) {
    TempDir dir;
    std::string bytes(12, '\0');
    bytes[0] = 1;
    ChartListEntry e = Entry(1);
    std::memset(e.name, 'X', sizeof e.name);
    bytes.append(reinterpret_cast<const char*>(&e), sizeof e);
    std::ofstream(dir.path() / "chrlist.bin", std::ios::binary) << bytes;
    ChartList list;
    ASSERT_EQ(ReadChartList(dir.path().c_str(), list), 1);
    ChartListEntry out{};
    GetChartListEntry(list, 0, 0, out);
    EXPECT_EQ(std::strlen(out.name), 7u);
}

TEST(ChartCatalogue, MercatorBoundsToDegrees) {
    EXPECT_NEAR(ChartListLongitude(0), 0.0, 1e-12);
    // One radian of longitude on the sphere of radius 6378388 m.
    EXPECT_NEAR(ChartListLongitude(6378388), 57.295779, 1e-4);
    EXPECT_NEAR(ChartListLatitude(0), 0.0, 1e-12);
    // 59 degrees north is y = R ln(tan(45 + 59/2)).
    const double y = 6378388 * std::log(std::tan((45 + 29.5) * M_PI / 180));
    EXPECT_NEAR(ChartListLatitude(int32_t(y)), 59.0, 1e-4);
}

// ---- symbol procedures ----

TEST(SymbolProcInstall, WhichProceduresReplaceTheRules) {
    struct Row {
        int level;
        bool notMetres, allContours, allSoundings;
        unsigned procs;
    };
    const Row rows[] = {
        {6, false, true, true, kProcPlainLine},  // metres with everything shown: only the plain line
        {6, false, false, false, kProcPlainLine | kProcContours | kProcSoundings},
        {6, false, true, false, kProcPlainLine | kProcSoundings},
        {6, false, false, true, kProcPlainLine | kProcContours},
        {6, true, true, true, kProcPlainLine | kProcContours | kProcSoundings},  // feet: all four
        {1, true, true, true, kProcPlainLine | kProcContours | kProcSoundings},
        {1, false, false, false, kProcPlainLine},  // world band in metres
    };
    for (const auto& r : rows)
        EXPECT_EQ(SymbolProcsToInstall(r.level, r.notMetres, r.allContours, r.allSoundings), r.procs)
            << r.level << r.notMetres << r.allContours << r.allSoundings;
}

struct Recorded {
    std::vector<std::string> calls;
    std::vector<double> values;
    std::vector<TPoint> at;
    std::string label;
};
Recorded* gRec = nullptr;

void RecSimple(TMapContext&, const MapObject&, int colour, int, int) {
    gRec->calls.push_back("line" + std::to_string(colour));
}
void RecComplex(TMapContext&, const MapObject&, const StyledLine& l) {
    gRec->calls.push_back("labelled");
    gRec->label = l.text;
}
void RecSound(TMapContext&, int x, int y, double v, int, int, int, int, int) {
    gRec->calls.push_back("sound");
    gRec->values.push_back(v);
    gRec->at.push_back({x, y});
}
void RecFont(TMapContext&, int f) { gRec->calls.push_back("font" + std::to_string(f)); }
void RecChar(TMapContext&, int, int x, int y, int glyph) {
    gRec->calls.push_back("glyph" + std::to_string(glyph));
    gRec->at.push_back({x, y});
}

class SymbolProcs : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test";
        static char* argv[] = {name, nullptr};
        if (!QGuiApplication::instance()) new QGuiApplication(argc, argv);
    }
    void SetUp() override {
        gRec = &rec;
        saved = gSymbolPrimitives;
        gSymbolPrimitives.simpleLine = RecSimple;
        gSymbolPrimitives.complexLine = RecComplex;
        gSymbolPrimitives.soundValue = RecSound;
        gSymbolPrimitives.selFont = RecFont;
        gSymbolPrimitives.charXY = RecChar;
        Metres();
        gDepthDrawLimit = 100.0;
        gSettings.allContours = 0;
        gSettings.allSoundings = 0;
        map = newMap(2, 20000, centre, 140, 105, 3779.0, 3779.0, &view);
        bitmap = TBitmap(400, 300);
        dc = std::make_unique<TMemoryDC>(bitmap);
    }
    void TearDown() override {
        gSymbolPrimitives = saved;
        gRec = nullptr;
    }
    static void Metres() {
        gDepthNotMetres = 0;
        gDepthUnitFactor = 0.1;
    }
    static void Feet() {
        gDepthNotMetres = 1;
        gDepthUnitFactor = 0.32808399;
    }

    uint32_t Add(int cls, uint8_t geom, std::vector<GeoPointZ> pts, std::vector<CellAttr> attrs) {
        CellObject o;
        o.classCode = cls;
        o.geomKind = geom;
        o.points = std::move(pts);
        o.rings = {0};
        o.attrs = std::move(attrs);
        o.bbox = GeoRect{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
        for (auto& p : o.points) {
            o.bbox.west = std::min(o.bbox.west, p.lon);
            o.bbox.east = std::max(o.bbox.east, p.lon);
            o.bbox.south = std::min(o.bbox.south, p.lat);
            o.bbox.north = std::max(o.bbox.north, p.lat);
        }
        cell->objects.push_back(std::move(o));
        return uint32_t(cell->objects.size() - 1);
    }
    GeoPointZ At(double dlon, double dlat, int z = 0) const {
        return {centre.lon + deg2nrm(dlon), centre.lat + deg2nrm(dlat), z};
    }
    static CellAttr Num(int code, double v) {
        CellAttr a;
        a.code = code;
        a.kind = AttrKind::Number;
        a.number = v;
        return a;
    }
    static CellAttr Byte(int code, int v) {
        CellAttr a;
        a.code = code;
        a.kind = AttrKind::Byte;
        a.number = v;
        return a;
    }
    // Projects and runs the procedure; false when the object is not in the area.
    bool Run(void (*proc)(TMapContext&, const GdbObject&, const MapObject&), uint32_t index, int detail = 0,
             unsigned modeWord = 0) {
        GdbObject obj(cell, index);
        TMapContext ctx(*dc, *map, kWholeWorldRect, detail, 0, 0);
        ctx.setModeWord(modeWord);
        MapObject m(obj.geometryKind() == kGeomPointZ ? 6 : 1, -1);
        if (!obj.project(*map, kWholeWorldRect, m)) return false;
        proc(ctx, obj, m);
        return true;
    }

    Recorded rec;
    SymbolPrimitives saved;
    GeoPoint centre{deg2nrm(10.0), deg2nrm(59.0)};
    TMapWindowCore view;
    Map::TPMap map;
    TBitmap bitmap;
    std::unique_ptr<TMemoryDC> dc;
    std::shared_ptr<CellData> cell = std::make_shared<CellData>();
};

TEST_F(SymbolProcs, SoundingValuesInTheDisplayUnit) {
    struct Case {
        bool feet;
        double raw;
        bool fromSet;
        double shown;
    };
    const Case cases[] = {
        {false, 12050, true, 50.0},   // raw set value above 12000: (value - 12000) metres
        {false, 123, true, 12.3},
        {false, 123, false, 12.3},
        {true, 115.52, false, 37.0},  // 37.9 ft is cut to 37
        {true, 29.566, false, 9.7},   // 9.7 ft keeps its decimals
    };
    for (const auto& c : cases) {
        c.feet ? Feet() : Metres();
        EXPECT_NEAR(SoundingDisplayValue(c.raw, c.fromSet), c.shown, 1e-3) << c.raw;
    }
}

TEST_F(SymbolProcs, SoundingsDrawnDownToTheLimit) {
    gDepthDrawLimit = 20.0;
    const uint32_t one = Add(kClassSounding, kGeomPointValue, {At(0, 0)}, {Num(116, 150)});
    const uint32_t deep = Add(kClassSounding, kGeomPointValue, {At(0, 0)}, {Num(116, 250)});
    const uint32_t set = Add(kClassSounding, kGeomPointZ, {At(0, 0, 50), At(0.001, 0, 300), At(0.002, 0, 12010)}, {});
    ASSERT_TRUE(Run(SymbolProcSounding, one));
    ASSERT_TRUE(Run(SymbolProcSounding, deep));
    ASSERT_TRUE(Run(SymbolProcSounding, set));
    // 25 m and the set's 30 m lie beyond the limit; the set's 12010 is 10 m.
    ASSERT_EQ(rec.values.size(), 3u);
    EXPECT_NEAR(rec.values[0], 15.0, 1e-9);
    EXPECT_NEAR(rec.values[1], 5.0, 1e-9);
    EXPECT_NEAR(rec.values[2], 10.0, 1e-9);
    rec = {};
    gSettings.allSoundings = 1;
    Run(SymbolProcSounding, deep);
    EXPECT_EQ(rec.values.size(), 1u);
    rec = {};
    Run(SymbolProcSounding, one, -2);  // coarse detail draws no soundings
    EXPECT_TRUE(rec.calls.empty());
}

TEST_F(SymbolProcs, MarkedSoundings) {
    gDepthDrawLimit = 20.0;
    const uint32_t marked = Add(kClassMarkedSounding, kGeomPointValue, {At(0, 0)}, {Num(116, 55), Byte(124, 3)});
    const uint32_t deep = Add(kClassMarkedSounding, kGeomPointValue, {At(0, 0)}, {Num(116, 900), Byte(124, 1)});
    const uint32_t noDepth = Add(kClassMarkedSounding, kGeomPointValue, {At(0, 0)}, {Byte(124, 4)});
    const uint32_t otherMark = Add(kClassMarkedSounding, kGeomPointValue, {At(0, 0)}, {Num(116, 55), Byte(124, 9)});
    Run(SymbolProcMarkedSounding, marked);
    ASSERT_EQ(rec.calls, (std::vector<std::string>{"sound", "font35", "glyph76"}));
    EXPECT_EQ(rec.at[0].x, rec.at[1].x + 10);  // the depth moves right of its mark
    rec = {};
    Run(SymbolProcMarkedSounding, deep);
    EXPECT_TRUE(rec.calls.empty());  // beyond the limit: neither depth nor mark
    rec = {};
    Run(SymbolProcMarkedSounding, noDepth);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"font35", "glyph74"}));
    rec = {};
    Run(SymbolProcMarkedSounding, otherMark);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"sound"}));
    for (auto [mark, glyph] : {std::pair{1, 75}, {2, 75}, {3, 76}, {4, 74}, {5, 77}, {0, 0}, {6, 0}})
        EXPECT_EQ(MarkGlyph(mark), glyph);
}

TEST_F(SymbolProcs, ContoursCarryTheirDepth) {
    gDepthDrawLimit = 50.0;
    const uint32_t big = Add(kClassContour, kGeomLine, {At(-0.02, 0), At(0.02, 0.01)}, {Num(113, 20)});
    const uint32_t small = Add(kClassContour, kGeomLine, {At(0, 0), At(0.0001, 0.0001)}, {Num(113, 20)});
    const uint32_t deep = Add(kClassContour, kGeomLine, {At(-0.02, 0), At(0.02, 0.01)}, {Num(113, 80)});
    const uint32_t none = Add(kClassContour, kGeomLine, {At(-0.02, 0), At(0.02, 0.01)}, {});
    Run(SymbolProcLabelledLine, big);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"labelled"}));
    EXPECT_EQ(rec.label, " 20 ");
    rec = {};
    Run(SymbolProcLabelledLine, small);  // fits in 30 x 30 pixels: plain
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"line6"}));
    rec = {};
    Run(SymbolProcLabelledLine, big, 0, 0x8000);  // plain-line mode
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"line6"}));
    rec = {};
    Run(SymbolProcLabelledLine, deep);
    Run(SymbolProcLabelledLine, none);
    EXPECT_TRUE(rec.calls.empty());
    gSettings.allContours = 1;
    Run(SymbolProcLabelledLine, deep);
    EXPECT_EQ(rec.label, " 80 ");
    // Feet: the metre value becomes feet before the label and the limit.
    Feet();
    gSettings.allContours = 0;
    gDepthDrawLimit = 100.0;
    rec = {};
    Run(SymbolProcLabelledLine, big);
    EXPECT_EQ(rec.label, " 65 ");
    rec = {};
    Run(SymbolProcPlainLine, big);
    EXPECT_EQ(rec.calls, (std::vector<std::string>{"line0"}));
}

}  // namespace
