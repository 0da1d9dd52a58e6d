// Reading cells: the converted cell kept on disk comes back exactly as
// converted and is refused when damaged, stale or of another format; cells
// read in the background arrive while lookups go on with what is there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/chart/CellCache.h"
#include "platform/chart/ChartDb.h"
#include "platform/chart/Dictionary.h"

namespace fs = std::filesystem;

namespace {
const fs::path kRealCell = fs::path(QM_TESTDATA_DIR) / "enc" / "US4MD81M" / "US4MD81M.000";
const fs::path kHarbour = fs::path(QM_SOURCE_DIR) / "data" / "charts" / "testhavn";
const fs::path kDictDir = fs::path(QM_SOURCE_DIR) / "data" / "sample" / "dictionary";

// A folder of the test's own, gone with it.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag) {
        path = fs::temp_directory_path() /
               ("qm_" + tag + "_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(path);
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

bool WaitFor(const std::function<bool()>& done, int ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Field by field: what a drawing or an object text can read of a cell.
void ExpectSameCell(const CellData& a, const CellData& b) {
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.band, b.band);
    EXPECT_EQ(a.baseChart, b.baseChart);
    EXPECT_EQ(a.agency, b.agency);
    EXPECT_EQ(a.updates, b.updates);
    EXPECT_EQ(a.compilationScale, b.compilationScale);
    EXPECT_EQ(a.notes, b.notes);
    EXPECT_EQ(a.extent, b.extent);
    EXPECT_EQ(a.bytes, b.bytes);
    EXPECT_EQ(a.grid, b.grid);
    EXPECT_EQ(a.large, b.large);
    EXPECT_EQ(a.coverage.rings, b.coverage.rings);
    EXPECT_EQ(a.coverage.polygons, b.coverage.polygons);
    EXPECT_EQ(a.coverage.bbox, b.coverage.bbox);
    ASSERT_EQ(a.coverage.points.size(), b.coverage.points.size());
    for (size_t i = 0; i < a.coverage.points.size(); ++i) {
        EXPECT_EQ(a.coverage.points[i].lon, b.coverage.points[i].lon);
        EXPECT_EQ(a.coverage.points[i].lat, b.coverage.points[i].lat);
    }
    ASSERT_EQ(a.objects.size(), b.objects.size());
    for (size_t k = 0; k < a.objects.size(); ++k) {
        const CellObject &x = a.objects[k], &y = b.objects[k];
        SCOPED_TRACE("object " + std::to_string(k));
        ASSERT_EQ(x.classCode, y.classCode);
        EXPECT_EQ(x.category, y.category);
        EXPECT_EQ(x.usable, y.usable);
        EXPECT_EQ(x.geomKind, y.geomKind);
        EXPECT_EQ(x.scaleMin, y.scaleMin);
        EXPECT_EQ(x.bbox, y.bbox);
        EXPECT_EQ(x.rings, y.rings);
        EXPECT_EQ(x.psi, y.psi);
        EXPECT_EQ(x.parts, y.parts);
        EXPECT_EQ(x.lnam, y.lnam);
        EXPECT_EQ(x.rank, y.rank);
        EXPECT_EQ(x.quilt, y.quilt);
        EXPECT_EQ(x.isPart, y.isPart);
        ASSERT_EQ(x.points.size(), y.points.size());
        for (size_t i = 0; i < x.points.size(); ++i)
            ASSERT_TRUE(x.points[i].lon == y.points[i].lon && x.points[i].lat == y.points[i].lat &&
                        x.points[i].z == y.points[i].z);
        ASSERT_EQ(x.attrs.size(), y.attrs.size());
        for (size_t i = 0; i < x.attrs.size(); ++i) {
            EXPECT_EQ(x.attrs[i].code, y.attrs[i].code);
            EXPECT_EQ(x.attrs[i].kind, y.attrs[i].kind);
            EXPECT_EQ(x.attrs[i].number, y.attrs[i].number);
            EXPECT_EQ(x.attrs[i].list, y.attrs[i].list);
            EXPECT_EQ(x.attrs[i].text, y.attrs[i].text);
        }
    }
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void WriteAll(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
std::string Flip(std::string b, size_t at, char bits) {
    if (at < b.size()) b[at] = char(b[at] ^ bits);
    return b;
}
}  // namespace

TEST(CellCache, TheRealCellComesBackAsConverted) {
    TempDir dir("cellcache");
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    auto converted = LoadCell(kRealCell, dict);
    ASSERT_NE(converted, nullptr);
    const CellKey key = CellKeyOf(kRealCell, dict.tables()->fingerprint());
    ASSERT_EQ(key.files.size(), 4u);  // the base cell and its three updates
    const fs::path file = CellCacheFile(dir.path, kRealCell);
    ASSERT_TRUE(WriteCachedCell(file, key, *converted));
    auto kept = ReadCachedCell(file, key, dict.tables());
    ASSERT_NE(kept, nullptr);
    ExpectSameCell(*converted, *kept);
    EXPECT_EQ(kept->dict, converted->dict);
    int band = 0;
    GeoRect extent{};
    ASSERT_TRUE(ReadCachedExtent(file, key, band, extent));
    EXPECT_EQ(band, 4);
    EXPECT_EQ(extent, converted->extent);
}

TEST(CellCache, DamagedStaleAndForeignFilesAreRefusedAndReadAgain) {
    TempDir dir("cellcache");
    // A cell of our own in a folder of the test's, so that it can change.
    const fs::path cell = dir.path / "charts" / "XX5TSTHV.000";
    fs::create_directories(cell.parent_path());
    fs::copy_file(kHarbour / "XX5TSTHV.000", cell);
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    const uint64_t fingerprint = dict.tables()->fingerprint();
    const fs::path cache = dir.path / "cache";
    const fs::path file = CellCacheFile(cache, cell);
    auto first = ReadCell(cell, dict.tables(), cache);
    ASSERT_NE(first, nullptr);
    const std::string whole = ReadAll(file);
    ASSERT_GT(whole.size(), 200u);
    const CellKey key = CellKeyOf(cell, fingerprint);
    ASSERT_NE(ReadCachedCell(file, key, dict.tables()), nullptr);

    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;  // the file's bytes as they are left
        bool headerStands;                                  // the extent can still be read from it
    } cases[] = {
        {"a byte of the contents flipped", [](std::string b) { return Flip(b, b.size() - 100, 0x20); }, true},
        {"a byte of the header flipped", [](std::string b) { return Flip(b, 30, 0x01); }, false},
        {"cut short", [](std::string b) { return b.substr(0, b.size() / 2); }, true},
        {"cut in its header", [](std::string b) { return b.substr(0, 20); }, false},
        {"another format version", [](std::string b) { return Flip(b, 8, 0x7f); }, false},
        {"empty", [](std::string) { return std::string(); }, false},
        {"another program's file", [](std::string b) { return Flip(b, 0, 0x01); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteAll(file, c.damage(whole));
        EXPECT_EQ(ReadCachedCell(file, key, dict.tables()), nullptr);
        int band = 0;
        GeoRect extent{};
        EXPECT_EQ(ReadCachedExtent(file, key, band, extent), c.headerStands);
        // Read again from the chart and kept anew.
        auto again = ReadCell(cell, dict.tables(), cache);
        ASSERT_NE(again, nullptr);
        ExpectSameCell(*first, *again);
        auto kept = ReadCachedCell(file, key, dict.tables());
        ASSERT_NE(kept, nullptr);
        ExpectSameCell(*first, *kept);
    }

    // Stale: the dictionary and each file count, every change of the cell's
    // files against the key before it.
    ASSERT_EQ(ReadAll(file), whole);
    CellKey otherDictionary = key;
    ++otherDictionary.dictionary;
    std::vector<std::pair<const char*, CellKey>> stale{{"another dictionary", otherDictionary}};
    auto changed = [&](const char* what) {
        const CellKey now = CellKeyOf(cell, fingerprint);
        const CellKey& before = stale.size() > 1 ? stale.back().second : key;
        EXPECT_FALSE(now == before) << what;
        stale.emplace_back(what, now);
    };
    fs::last_write_time(cell, fs::last_write_time(cell) + std::chrono::seconds(2));
    changed("the cell written since");
    std::ofstream(cell.parent_path() / "XX5TSTHV.001") << "an update";
    changed("an update come since");
    // Its reading now says that the missing .002 breaks the chain.
    std::ofstream(cell.parent_path() / "XX5TSTHV.003") << "an update past a gap";
    changed("an update past a gap come since");
    for (const auto& [what, k] : stale) {
        SCOPED_TRACE(what);
        EXPECT_EQ(ReadCachedCell(file, k, dict.tables()), nullptr);
        int band = 0;
        GeoRect extent{};
        EXPECT_FALSE(ReadCachedExtent(file, k, band, extent));
    }
    EXPECT_EQ(CellKeyOf(cell, fingerprint).files.size(), 3u);
}

std::vector<std::string> gLog;
void CaptureLog(const std::string& line) { gLog.push_back(line); }

TEST(CellCache, AKeptCellSaysAgainWhatItsReadingSaid) {
    TempDir dir("cellcache");
    const fs::path cell = dir.path / "charts" / "XX5TSTHV.000";
    fs::create_directories(cell.parent_path());
    fs::copy_file(kHarbour / "XX5TSTHV.000", cell);
    std::ofstream(cell.parent_path() / "XX5TSTHV.001") << "no update at all";
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    const fs::path cache = dir.path / "cache";
    SetChartLogSink(CaptureLog);
    std::vector<std::vector<std::string>> said;
    for (int start = 0; start < 2; ++start) {
        gLog.clear();
        EXPECT_NE(ReadCell(cell, dict.tables(), cache), nullptr);
        said.push_back(gLog);
    }
    SetChartLogSink(nullptr);
    ASSERT_EQ(said[0].size(), 1u);
    EXPECT_NE(said[0][0].find("XX5TSTHV.001 is truncated"), std::string::npos) << said[0][0];
    EXPECT_EQ(said[1], said[0]);
    EXPECT_NE(ReadCachedCell(CellCacheFile(cache, cell), CellKeyOf(cell, dict.tables()->fingerprint()), dict.tables()),
              nullptr);
}

TEST(BackgroundReading, LookupsGoOnWithWhatIsReadUntilTheRestArrives) {
    TempDir dir("background");
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    const GeoRect all = kWholeWorldRect;
    std::vector<std::shared_ptr<const CellData>> sync;
    {
        TCm93Db db(&dict, kHarbour, 64L << 20);
        for (int band = 1; band <= 6; ++band)
            for (auto& c : db.cellsOfBand(all, band)) sync.push_back(c);
    }
    ASSERT_EQ(sync.size(), 3u);

    // Twice: the first start converts and keeps the cells, the second reads
    // them from the cache and knows their extents before it reads them.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        TCm93Db db(&dict, kHarbour, 64L << 20);
        db.setReading(2, dir.path);
        for (const auto& c : db.cells()) EXPECT_EQ(c.scanned, start == 1) << c.path;
        std::vector<std::shared_ptr<const CellData>> got;
        for (int band = 1; band <= 6; ++band) EXPECT_TRUE(db.cellsOfBand(all, band).empty());
        // Those still read (a small cell may be in already): of unknown
        // extent the first time, of the extent the cache gives the second.
        const PendingCells pending = db.pending();
        EXPECT_EQ(pending.unknown, start == 0 && pending.count > 0);
        EXPECT_EQ(pending.extents.size(), start == 0 ? 0u : size_t(pending.count));
        ASSERT_TRUE(WaitFor([&] {
            if (!db.takeArrivals().empty()) {
                got.clear();
                for (int band = 1; band <= 6; ++band)
                    for (auto& c : db.cellsOfBand(all, band)) got.push_back(c);
            }
            return got.size() == 3;
        }));
        EXPECT_TRUE(db.pending().empty());
        // A lookup takes in what came since the take before it: the notice
        // of such a cell waits for the next take, and names a cell found.
        for (const GeoRect& late : db.takeArrivals())
            EXPECT_TRUE(std::any_of(got.begin(), got.end(), [&](const auto& c) { return c->extent == late; }));
        EXPECT_TRUE(db.takeArrivals().empty());
        for (size_t i = 0; i < 3; ++i) ExpectSameCell(*sync[i], *got[i]);
    }
}

TEST(BackgroundReading, ADatabaseEndsWhileItsCellsAreRead) {
    TempDir dir("background");
    // Eight copies of the real cell by name, its files read in place.
    for (int i = 1; i <= 8; ++i)
        for (const char* ext : {".000", ".001", ".002", ".003"}) {
            fs::path target = kRealCell;
            target.replace_extension(ext);
            fs::create_symlink(target, dir.path / ("US4MD8" + std::to_string(i) + "X" + ext));
        }
    TCm93Dictionary dict("CM93Dictionary", kDictDir.string().c_str());
    for (int threads : {1, 3}) {
        TCm93Db db(&dict, dir.path, 64L << 20);
        db.setReading(threads, dir.path / "cache");
        EXPECT_TRUE(db.cellsOfBand(kWholeWorldRect, 4).empty());
        EXPECT_TRUE(db.pending().unknown);
        // Gone with the first arrival, the others in the middle of their reading.
        ASSERT_TRUE(WaitFor([&] { return !db.takeArrivals().empty(); }));
    }
    // Nothing half written stays behind as a cell.
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir.path / "cache", ec))
        EXPECT_EQ(e.path().extension(), ".qmcell") << e.path();
}
