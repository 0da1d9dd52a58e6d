#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "platform/isam/Crc32c.h"
#include "tests/platform/isam/IsamFixture.h"

using namespace isamtest;
namespace fs = std::filesystem;

namespace {

// Walks a key from its first record, collecting one field per record.
template <class Rec, class F>
std::vector<int64_t> Walk(int16_t key, F field) {
    std::vector<int64_t> out;
    Rec r{};
    for (int16_t st = FRSREC(key, &r); st == 0; st = NXTREC(key, &r)) out.push_back(field(r));
    return out;
}

}  // namespace

// Signed segments order numerically: south below north, west below east,
// negative tile blocks below positive ones.
TEST_F(IsamTest, SignedKeysOrderAcrossEquatorAndPrimeMeridian) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(CREIFIL(&tile_), 0);
    struct Case { int32_t lat, lon; };
    const Case cases[] = {{30000000, -1}, {-1, 5}, {0, 0}, {-54000000, 108000000}, {1, -108000000},
                          {-1, -5}, {256, 255}, {-256, 0}};
    int32_t id = 1;
    for (const Case& c : cases) ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(3, id++, c.lat, c.lon)), 0);
    auto got = Walk<Obj>(2, [](const Obj& o) { return (int64_t(o.lat) << 32) + o.lon; });
    std::vector<int64_t> want;
    for (const Case& c : cases) want.push_back((int64_t(c.lat) << 32) + c.lon);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    const int16_t blocks[][2] = {{2, -3}, {-1, 7}, {0, 0}, {-300, 1}, {-1, -1}, {0, -32768}};
    for (auto& b : blocks) {
        TileHead h{0, b[0], b[1]};
        ASSERT_EQ(ADDVREC(8, &h, sizeof h), 0);
    }
    auto tiles = Walk<TileHead>(9, [](const TileHead& h) { return h.latBlock * 100000 + h.lonBlock; });
    std::vector<int64_t> wantTiles;
    for (auto& b : blocks) wantTiles.push_back(b[0] * 100000 + b[1]);
    std::sort(wantTiles.begin(), wantTiles.end());
    EXPECT_EQ(tiles, wantTiles);

    TileHead h{};
    auto k = Key9(-301, 0);
    EXPECT_EQ(LTEREC(9, k.data(), &h), kIsamNoSuchKey);
    k = Key9(-1, 0);
    ASSERT_EQ(LTEREC(9, k.data(), &h), 0);
    EXPECT_EQ(+h.latBlock, -1);
    EXPECT_EQ(+h.lonBlock, -1);
    k = Key9(-1, -1);
    ASSERT_EQ(GTREC(9, k.data(), &h), 0);
    EXPECT_EQ(+h.lonBlock, 7);
    ASSERT_EQ(PRVREC(9, &h), 0);
    EXPECT_EQ(+h.lonBlock, -1);
}

TEST_F(IsamTest, WalkThatDeletesAsItGoesVisitsEveryRecordOnce) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(CREIFIL(&pt_), 0);
    for (int id = 1; id <= 40; ++id) {
        ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(id % 2 ? 1 : 5, id, id, id)), 0);
        for (int16_t n = 0; n < 3; ++n) ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(id, n)), 0);
    }
    // Walk the tracks on key 1, deleting every other one with its points
    // looked up and deleted in between, as the chart drawing does.
    std::vector<int32_t> seen;
    Obj o{};
    auto k = Key1(1, 0);
    for (int16_t st = GTEREC(1, k.data(), &o); st == 0 && o.kind == 1; st = NXTREC(1, &o)) {
        seen.push_back(o.id);
        if (o.id % 4 == 1) {
            Pt p{};
            auto pk = Key5(o.id, 0);
            for (int16_t ps = GTEREC(5, pk.data(), &p); ps == 0 && p.owner == o.id; ps = NXTREC(5, &p))
                ASSERT_EQ(DELREC(4), 0);
            ASSERT_EQ(DELREC(0), 0);
            EXPECT_EQ(DELREC(0), kIsamNoCurrent);  // already gone
            EXPECT_EQ(RWTREC(0, &o), kIsamNoCurrent);
        }
    }
    std::vector<int32_t> want;
    for (int id = 1; id <= 40; id += 2) want.push_back(id);
    EXPECT_EQ(seen, want);
    auto ids = Walk<Obj>(3, [](const Obj& r) { return r.id; });
    EXPECT_EQ(ids.size(), 30u);
    for (int64_t id : ids) EXPECT_NE(id % 4, 1);
    EXPECT_EQ(Walk<Pt>(5, [](const Pt& p) { return p.owner; }).size(), 90u);
}

// The point walks of the drawing tools: renumbering down while walking up,
// renumbering up while walking down from "at most 1000", and moving points
// to another object, each visit every record once and leave the keys whole;
// a key-1 walk goes on past a record rewritten under it and one deleted.
TEST_F(IsamTest, WalksGoOnThroughRewrittenKeysAndDeletes) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(CREIFIL(&pt_), 0);
    constexpr int kPoints = 120;
    for (int16_t n = 1; n <= kPoints; ++n) ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(7, n)), 0);
    ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(8, 1)), 0);
    auto numbers = [](int32_t owner) {
        std::vector<int64_t> out;
        Pt p{};
        auto k = Key5(owner, 0);
        for (int16_t st = GTEREC(5, k.data(), &p); st == 0 && p.owner == owner; st = NXTREC(5, &p))
            out.push_back(p.number);
        return out;
    };
    auto run = [](int first, int last) {
        std::vector<int64_t> v;
        for (int n = first; n <= last; ++n) v.push_back(n);
        return v;
    };

    // Delete point 3, then every later one moves down by one.
    Pt p{};
    ASSERT_EQ(EQLREC(5, Key5(7, 3).data(), &p), 0);
    ASSERT_EQ(DELREC(4), 0);
    int visited = 0;
    for (int16_t st = NXTREC(5, &p); st == 0 && p.owner == 7; st = NXTREC(5, &p), ++visited) {
        --p.number;
        ASSERT_EQ(RWTREC(4, &p), 0);
    }
    EXPECT_EQ(visited, kPoints - 3);
    EXPECT_EQ(numbers(7), run(1, kPoints - 1));

    // Insert after point 2: from the last point at most 1000 down to 3,
    // each moves up by one.
    visited = 0;
    for (int16_t st = LTEREC(5, Key5(7, 1000).data(), &p); st == 0 && p.owner == 7 && p.number > 2;
         st = PRVREC(5, &p), ++visited) {
        ++p.number;
        ASSERT_EQ(RWTREC(4, &p), 0);
    }
    EXPECT_EQ(visited, kPoints - 3);
    ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(7, 3)), 0);
    EXPECT_EQ(numbers(7), run(1, kPoints));

    // Split after point 100: the rest goes to object 9, numbered from 1.
    int16_t next = 1;
    while (GTEREC(5, Key5(7, 101).data(), &p) == 0 && p.owner == 7) {
        p.owner = 9;
        p.number = next++;
        ASSERT_EQ(RWTREC(4, &p), 0);
    }
    EXPECT_EQ(numbers(7), run(1, 100));
    EXPECT_EQ(numbers(9), run(1, kPoints - 100));
    EXPECT_EQ(numbers(8), run(1, 1)) << "the next object's points stay";

    // A key-1 walk: one record rewritten in place (its key 2 changes), the
    // next deleted; the walk still reaches every other record once.
    for (int id = 1; id <= 6; ++id) ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(1, id, id, id)), 0);
    std::vector<int32_t> seen;
    Obj o{};
    for (int16_t st = GTEREC(1, Key1(1, 0).data(), &o); st == 0 && o.kind == 1; st = NXTREC(1, &o)) {
        seen.push_back(o.id);
        if (o.id == 2) {
            o.lon += 1;
            ASSERT_EQ(RWTREC(0, &o), 0);
        }
        if (o.id == 4) {
            ASSERT_EQ(DELREC(0), 0);
        }
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{1, 2, 3, 4, 5, 6}));
    EXPECT_NE(EQLKEY(2, Key2(1, 2, 3).data()), 0);
    EXPECT_EQ(EQLKEY(3, Key3(4).data()), 0);
}

// Calls on one file never move another file's current record, and EQLKEY
// moves none.
TEST_F(IsamTest, CurrentRecordIsPerFileAndEqlKeyLeavesIt) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(CREIFIL(&pt_), 0);
    for (int id = 1; id <= 5; ++id) ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(2, id, id, id)), 0);
    ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(9, 1)), 0);
    Obj o{};
    ASSERT_EQ(FRSREC(1, &o), 0);
    ASSERT_EQ(NXTREC(1, &o), 0);
    ASSERT_EQ(+o.id, 2);
    Pt p{};
    ASSERT_EQ(FRSREC(5, &p), 0);
    EXPECT_EQ(ADDREC(4, &(const Pt&)MakePt(9, 2)), 0);
    EXPECT_NE(EQLKEY(3, Key3(5).data()), 0);
    EXPECT_EQ(EQLKEY(3, Key3(6).data()), 0);
    ASSERT_EQ(NXTREC(1, &o), 0);
    EXPECT_EQ(+o.id, 3);
    // Rewriting now touches record 3, not the one EQLKEY found.
    o.rest[0] = 77;
    ASSERT_EQ(RWTREC(0, &o), 0);
    Obj back{};
    ASSERT_EQ(EQLREC(3, Key3(3).data(), &back), 0);
    EXPECT_EQ(back.rest[0], 77);
    ASSERT_EQ(EQLREC(3, Key3(5).data(), &back), 0);
    EXPECT_EQ(back.rest[0], 5);
    // A failed lookup leaves no current record to rewrite by mistake.
    EXPECT_EQ(EQLREC(3, Key3(99).data(), &back), kIsamNoSuchKey);
    EXPECT_EQ(RWTREC(0, &back), kIsamNoCurrent);
}

TEST_F(IsamTest, RewriteReindexesChangedKeysAndRefusesCollisions) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(3, 10, 100, 200)), 0);
    ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(3, 11, 300, 400)), 0);
    // A second object of the same kind at the same place is refused whole:
    // its other keys are not left behind.
    EXPECT_EQ(ADDREC(0, &(const Obj&)MakeObj(3, 12, 100, 200)), kIsamDuplicateKey);
    EXPECT_EQ(EQLKEY(3, Key3(12).data()), 0);
    EXPECT_EQ(EQLKEY(1, Key1(3, 12).data()), 0);

    Obj o{};
    ASSERT_EQ(EQLREC(3, Key3(10).data(), &o), 0);
    o.lat = -100;  // moved south of the equator
    o.lon = -200;
    ASSERT_EQ(RWTREC(0, &o), 0);
    EXPECT_EQ(EQLKEY(2, Key2(3, 100, 200).data()), 0);
    Obj r{};
    ASSERT_EQ(EQLREC(2, Key2(3, -100, -200).data(), &r), 0);
    EXPECT_EQ(+r.id, 10);
    ASSERT_EQ(FRSREC(2, &r), 0);
    EXPECT_EQ(+r.id, 10);

    // Moving it onto the other object's key: status 2 and nothing changes,
    // not even the keys that were free.
    ASSERT_EQ(EQLREC(3, Key3(10).data(), &o), 0);
    o.id = 13;
    o.lat = 300;
    o.lon = 400;
    EXPECT_EQ(RWTREC(0, &o), kIsamDuplicateKey);
    EXPECT_EQ(EQLKEY(3, Key3(13).data()), 0);
    ASSERT_EQ(EQLREC(3, Key3(10).data(), &r), 0);
    EXPECT_EQ(+r.lat, -100);
    EXPECT_NE(EQLKEY(1, Key1(3, 10).data()), 0);
    EXPECT_NE(EQLKEY(2, Key2(3, -100, -200).data()), 0);
}

TEST_F(IsamTest, LostIndexIsRebuiltWithEveryRecordAndResource) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    for (int id = 1; id <= 50; ++id) ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(id % 3 + 1, id, -id, id)), 0);
    std::vector<char> res(100, 'r');
    uint32_t type = 65537, number = 1;
    std::memcpy(res.data(), &type, 4);
    std::memcpy(res.data() + 4, &number, 4);
    std::memcpy(res.data() + 8, "Setup", 6);
    ASSERT_EQ(ADDRES(0, res.data(), 100), 0);
    EXPECT_EQ(ADDRES(0, res.data(), 100), kIsamDuplicateKey);
    auto before = Walk<Obj>(2, [](const Obj& o) { return o.id; });
    ASSERT_EQ(CLIFIL(&obj_), 0);

    // The keys live in the data file; one key's table is gone.
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(objName_.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "DROP TABLE k2", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }
    EXPECT_FALSE(fs::exists(objName_ + ".idx"));
    EXPECT_EQ(OPNIFIL(&obj_), kIsamIndexDamaged);
    IsamRepairReport report;
    ASSERT_EQ(IsamRebuild(&obj_, &report), 0);
    EXPECT_EQ(report.records, 50);
    EXPECT_EQ(report.leftOut, 0);
    ASSERT_EQ(OPNIFIL(&obj_), 0);
    EXPECT_EQ(Walk<Obj>(2, [](const Obj& o) { return o.id; }), before);
    EXPECT_EQ(Walk<Obj>(3, [](const Obj& o) { return o.id; }).size(), 50u);
    std::vector<char> got(100, 0);
    ASSERT_EQ(GETRES(0, "Setup", got.data(), 100, kResourceByName), 0);
    EXPECT_EQ(got, res);
    // Resources are not records of any key.
    EXPECT_EQ(Walk<Obj>(1, [](const Obj& o) { return o.kind; }).size(), 50u);
    std::vector<char> untouched(100, 'x');
    EXPECT_EQ(GETRES(0, "Other", untouched.data(), 100, kResourceByName), kIsamNoSuchKey);
    EXPECT_EQ(untouched, std::vector<char>(100, 'x'));
    res[50] = 'u';
    ASSERT_EQ(UPDRES(0, res.data(), 100), 0);
    ASSERT_EQ(GETRES(0, "Setup", got.data(), 100, kResourceByName), 0);
    EXPECT_EQ(got[50], 'u');
}

// Files that are not ours, or damaged, fail to open, to rebuild and to be
// created over, and are never written.
TEST_F(IsamTest, ForeignOrDamagedDataFileIsNeverOverwritten) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    for (int id = 1; id <= 200; ++id) ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(1, id, id, id)), 0);
    ASSERT_EQ(CLIFIL(&obj_), 0);
    std::string good = ReadAll(objName_);
    ASSERT_GT(good.size(), 8192u);

    std::string foreignDb = (dir_ / "foreign").string();
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreignDb.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(a); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    struct Case { const char* what; std::string content; };
    const Case cases[] = {
        {"garbage", std::string(20000, '\x5A')},
        {"truncated", good.substr(0, good.size() / 2)},
        {"empty", std::string()},
        {"other database", ReadAll(foreignDb)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(objName_, std::ios::binary | std::ios::trunc) << c.content;
        fs::remove(objName_ + ".idx");
        EXPECT_NE(OPNIFIL(&obj_), 0);
        EXPECT_NE(RBLIFIL(&obj_), 0);
        EXPECT_EQ(CREIFIL(&obj_), kIsamFileExists);
        EXPECT_EQ(ReadAll(objName_), c.content);
    }
    // Our file read with another record definition is not ours either.
    std::ofstream(objName_, std::ios::binary | std::ios::trunc) << good;
    IsamFileDef other = pt_;
    other.fileName = objName_.c_str();
    EXPECT_EQ(RBLIFIL(&other), kIsamNotOurFile);
    EXPECT_EQ(ReadAll(objName_), good);
    ASSERT_EQ(RBLIFIL(&obj_), 0);
    ASSERT_EQ(OPNIFIL(&obj_), 0);
    EXPECT_EQ(GETFIL(0, kFileQueryMode), 0x42);
}

TEST_F(IsamTest, CreateOnExistingDataFileFailsAndLeavesItIntact) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(1, 7, 7, 7)), 0);
    ASSERT_EQ(CLIFIL(&obj_), 0);
    std::string before = ReadAll(objName_);
    EXPECT_EQ(CREIFIL(&obj_), kIsamFileExists);
    EXPECT_EQ(ReadAll(objName_), before);
    ASSERT_EQ(OPNIFIL(&obj_), 0);
    EXPECT_EQ(OPNIFIL(&obj_), kIsamBadFileNumber);  // open twice
    EXPECT_EQ(Walk<Obj>(3, [](const Obj& o) { return o.id; }), std::vector<int64_t>{7});
}

// A record of the wrong length in a fixed file is refused, never read past.
TEST_F(IsamTest, WrongLengthRecordsAreRefused) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(CREIFIL(&tile_), 0);
    ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(1, 1, 1, 1)), 0);
    ASSERT_EQ(ADDREC(0, &(const Obj&)MakeObj(1, 2, 2, 2)), 0);
    TileHead h{0, 1, 1};
    EXPECT_EQ(ADDVREC(8, &h, 5), kIsamBadLength);  // shorter than the fixed part
    EXPECT_EQ(ADDREC(8, &h), kIsamBadLength);       // fixed call on a variable file
    EXPECT_EQ(ADDVREC(0, &h, 6), kIsamBadLength);
    // Two bytes in place of record 2, with the checksum of those two bytes.
    const uint8_t shortRecord[2] = {1, 0};
    const std::string sql = "UPDATE qm_records SET data = x'0100', crc = " +
                            std::to_string(Crc32c(shortRecord, 2)) + " WHERE pos = 2";
    ASSERT_EQ(IsamTestExec(0, sql.c_str()), SQLITE_OK);
    Obj o{};
    std::memset(&o, 0xEE, sizeof o);
    EXPECT_EQ(EQLREC(3, Key3(2).data(), &o), kIsamDamagedRecord);
    EXPECT_EQ(+o.kind, int16_t(0xEEEE));
    // The read moved it aside at once; the good record stays reachable.
    EXPECT_EQ(EQLREC(3, Key3(2).data(), &o), kIsamNoSuchKey);
    EXPECT_EQ(Walk<Obj>(3, [](const Obj& r) { return r.id; }), std::vector<int64_t>{1});
    ASSERT_EQ(CLIFIL(&obj_), 0);
    ASSERT_EQ(OPNIFIL(&obj_), 0);
    EXPECT_EQ(Walk<Obj>(3, [](const Obj& r) { return r.id; }), std::vector<int64_t>{1});
}

TEST_F(IsamTest, VariableRecordsUpToTheLargestTile) {
    ASSERT_EQ(CREIFIL(&tile_), 0);
    const uint32_t big = 6 + 5 * 65536;
    ASSERT_EQ(big, 327686u);
    std::vector<uint8_t> rec(big);
    for (uint32_t i = 6; i < big; ++i) rec[i] = static_cast<uint8_t>(i * 7);
    TileHead h{0, -2, 3};
    std::memcpy(rec.data(), &h, 6);
    ASSERT_EQ(ADDVREC(8, rec.data(), big), 0);
    TileHead small{0, 5, 5};
    ASSERT_EQ(ADDVREC(8, &small, 6), 0);

    TileHead got{};
    ASSERT_EQ(EQLREC(9, Key9(-2, 3).data(), &got), 0);
    EXPECT_EQ(+got.latBlock, -2);
    EXPECT_EQ(GETVLEN(8), big);
    std::vector<uint8_t> back(big + 100, 0xCC);
    ASSERT_EQ(REDVREC(8, back.data(), big + 100), 0);
    EXPECT_TRUE(std::equal(rec.begin(), rec.end(), back.begin()));
    EXPECT_EQ(back[big], 0xCC);  // no more than the record
    std::vector<uint8_t> part(100, 0xCC);
    ASSERT_EQ(REDVREC(8, part.data(), 11), 0);
    EXPECT_TRUE(std::equal(part.begin(), part.begin() + 11, rec.begin()));
    EXPECT_EQ(part[11], 0xCC);

    // Shrink, then grow again; the current record follows the rewrite.
    ASSERT_EQ(RWTVREC(8, rec.data(), 11), 0);
    EXPECT_EQ(GETVLEN(8), 11u);
    ASSERT_EQ(EQLREC(9, Key9(5, 5).data(), &got), 0);
    ASSERT_EQ(EQLREC(9, Key9(-2, 3).data(), &got), 0);
    EXPECT_EQ(GETVLEN(8), 11u);
    ASSERT_EQ(RWTVREC(8, rec.data(), big), 0);
    ASSERT_EQ(DELVREC(8), 0);
    EXPECT_EQ(GETVLEN(8), 0u);
    EXPECT_EQ(NXTREC(9, &got), 0);
    EXPECT_EQ(+got.latBlock, 5);
}

TEST_F(IsamTest, BatchReadsFiveHundredAtATime) {
    ASSERT_EQ(CREIFIL(&pt_), 0);
    for (int16_t n = 0; n < 1200; ++n) ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(77, n)), 0);
    for (int16_t n = 1; n <= 3; ++n) {  // neighbours on both sides
        ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(76, n)), 0);
        ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(78, n)), 0);
    }
    IsamBatchRequest req{};
    auto k = Key5(77, 0);
    std::memcpy(req.key, k.data(), 6);
    req.keyLength = 4;
    std::vector<uint8_t> buf(21000);
    std::vector<int> sizes;
    int expectNumber = 0;
    uint16_t mode = kBatchStart;
    while (BATSET(5, &req, buf.data(), 21000, mode) == 0) {
        sizes.push_back(req.returned);
        EXPECT_EQ(+req.total, 1200);
        for (int i = 0; i < req.returned; ++i) {
            Pt p;
            std::memcpy(&p, buf.data() + i * 42 + 4, 38);
            EXPECT_EQ(+p.owner, 77);
            EXPECT_EQ(+p.number, expectNumber++);
            uint32_t pos;
            std::memcpy(&pos, buf.data() + i * 42, 4);
            EXPECT_NE(pos, 0u);
        }
        mode = kBatchNext;
    }
    EXPECT_EQ(sizes, (std::vector<int>{500, 500, 200}));
    EXPECT_EQ(+req.available, 0);
    EXPECT_EQ(BATSET(5, nullptr, nullptr, 0, kBatchEnd), 0);
    EXPECT_EQ(BATSET(5, &req, buf.data(), 21000, kBatchNext), kIsamBadRequest);
    auto none = Key5(79, 0);
    std::memcpy(req.key, none.data(), 6);
    EXPECT_EQ(BATSET(5, &req, buf.data(), 21000, kBatchStart), kIsamNoSuchKey);
    EXPECT_EQ(req.returned, 0);
}

// Adds run in a child that is killed at an arbitrary moment; every add the
// child saw return 0 must be there afterwards, and the files must open.
TEST_F(IsamTest, KilledProcessLosesNoReturnedAdd) {
    ASSERT_EQ(CREIFIL(&obj_), 0);
    ASSERT_EQ(CREIFIL(&pt_), 0);
    ASSERT_EQ(INTISAM(18, 15, 8), 0);  // the child opens the files itself
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(fds[0]);
        if (INTISAM(18, 15, 8) || OPNIFIL(&obj_) || OPNIFIL(&pt_)) _exit(3);
        for (int32_t i = 1;; ++i) {
            if (ADDREC(4, &(const Pt&)MakePt(i, 1)) != 0) _exit(4);
            if (ADDREC(0, &(const Obj&)MakeObj(1, i, i, i)) != 0) _exit(5);
            if (write(fds[1], &i, sizeof i) != sizeof i) _exit(6);
        }
    }
    close(fds[1]);
    int32_t last = 0, v = 0;
    while (last < 60 && read(fds[0], &v, sizeof v) == sizeof v) last = v;
    kill(child, SIGKILL);
    while (read(fds[0], &v, sizeof v) == sizeof v) last = v;  // reported before it died
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
    ASSERT_GE(last, 60);

    ASSERT_EQ(OPNIFIL(&obj_), 0);
    ASSERT_EQ(OPNIFIL(&pt_), 0);
    auto ids = Walk<Obj>(3, [](const Obj& o) { return o.id; });
    ASSERT_GE(ids.size(), static_cast<size_t>(last));
    for (int32_t i = 1; i <= last; ++i) {
        EXPECT_EQ(ids[i - 1], i);
        Pt p{};
        EXPECT_EQ(EQLREC(5, Key5(i, 1).data(), &p), 0) << i;
    }
    // Every key agrees with the others after the crash.
    EXPECT_EQ(Walk<Obj>(1, [](const Obj& o) { return o.id; }).size(), ids.size());
    EXPECT_EQ(Walk<Obj>(2, [](const Obj& o) { return o.id; }).size(), ids.size());
}
