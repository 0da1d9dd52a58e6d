// Batch reads are kept in memory between calls: a batch answered from
// memory must answer exactly as the database would, whatever was written
// before or while it runs.
#include <functional>
#include <string>
#include <vector>

#include "IsamFixture.h"

using namespace isamtest;

namespace {

struct KeptCase {
    const char* what;
    int after;  // the write runs after this many calls of the batch (0: before it starts)
    std::function<void()> write;
    bool changes = true;  // the file reads otherwise afterwards
};

// Point `number` of object 77 read, so that it can be rewritten or deleted.
void ReadPoint(int16_t number, Pt& p) {
    std::vector<uint8_t> k(6);
    const int32_t owner = 77;
    std::memcpy(k.data(), &owner, 4);
    std::memcpy(k.data() + 4, &number, 2);
    TFRMKEY(5, k.data());
    ASSERT_EQ(EQLREC(5, k.data(), &p), 0);
}

void Renumber(int16_t from, int16_t to, int32_t lat) {
    Pt p{};
    ReadPoint(from, p);
    p.number = to;
    p.lat = lat;
    ASSERT_EQ(RWTREC(4, &p), 0);
}

void Delete(int16_t number) {
    Pt p{};
    ReadPoint(number, p);
    ASSERT_EQ(DELREC(4), 0);
}

class KeptReads : public IsamTest {
protected:
    // Object 77 with 1,200 points between two neighbours, in a folder of its own.
    void Fill(const std::string& folder) {
        INTISAM(18, 15, 8);
        std::filesystem::remove_all(dir_ / folder);
        std::filesystem::create_directories(dir_ / folder);
        name_ = (dir_ / folder / "point").string();
        pt_.fileName = name_.c_str();
        ASSERT_EQ(CREIFIL(&pt_), 0);
        const int16_t files[] = {4};
        ASSERT_EQ(IsamBeginBatch(files, 1), 0);
        for (int16_t n = 0; n < 1200; ++n) ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(77, n)), 0);
        for (int16_t n = 1; n <= 3; ++n) {
            ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(76, n)), 0);
            ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(78, n)), 0);
        }
        ASSERT_EQ(IsamCommitBatch(), 0);
    }
    // Every call of a read of object 77 and what it gave, with the write
    // run at its place.
    std::vector<std::string> Read(const KeptCase* c) {
        std::vector<std::string> calls;
        IsamBatchRequest req{};
        auto k = Key5(77, 0);
        std::memcpy(req.key, k.data(), 6);
        req.keyLength = 4;
        std::vector<uint8_t> buf(21000);
        if (c && c->after == 0) c->write();
        int16_t st = BATSET(5, &req, buf.data(), 21000, kBatchStart);
        for (int call = 1; call <= 6; ++call) {
            std::string line = std::to_string(st) + " " + std::to_string(req.total) + " " +
                               std::to_string(req.available) + " " + std::to_string(req.returned) + ":";
            for (int i = 0; st == 0 && i < req.returned; ++i) {
                Pt p;
                uint32_t pos;
                std::memcpy(&pos, buf.data() + i * 42, 4);
                std::memcpy(&p, buf.data() + i * 42 + 4, 38);
                line += " " + std::to_string(pos) + "/" + std::to_string(p.owner) + "/" + std::to_string(p.number) +
                        "/" + std::to_string(p.lat);
            }
            calls.push_back(line);
            if (c && c->after == call) c->write();
            if (st != 0 && call > 2) break;
            st = BATSET(5, &req, buf.data(), 21000, kBatchNext);
        }
        BATSET(5, nullptr, nullptr, 0, kBatchEnd);
        return calls;
    }
    std::string name_;
};

TEST_F(KeptReads, AnswerAsTheDatabaseDoesAfterAndDuringEveryKindOfWrite) {
    const KeptCase cases[] = {
        {"a point given rewritten", 1, [] { Renumber(3, 3, -5); }},
        {"a point to come rewritten", 1, [] { Renumber(900, 900, -6); }},
        {"a point to come deleted", 1, [] { Delete(700); }},
        {"a point given renumbered past the end", 1, [] { Renumber(10, 5000, -7); }},
        {"a point added at the end", 2, [] { ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(77, 1300)), 0); }},
        {"a point rewritten before the read", 0, [] { Renumber(1100, 1100, -8); }},
        {"a point deleted before the read", 0, [] { Delete(0); }},
        {"an add rolled back", 0,
         [] {
             const int16_t files[] = {4};
             ASSERT_EQ(IsamBeginBatch(files, 1), 0);
             ASSERT_EQ(ADDREC(4, &(const Pt&)MakePt(77, 1300)), 0);
             IsamRollbackBatch();
         },
         false},
        {"a delete committed in a batch", 1,
         [] {
             const int16_t files[] = {4};
             ASSERT_EQ(IsamBeginBatch(files, 1), 0);
             Delete(1150);
             ASSERT_EQ(IsamCommitBatch(), 0);
         }},
        {"a record changed underneath reads as damaged", 1,
         [] {
             ASSERT_EQ(IsamTestExec(4, "UPDATE d4.qm_records SET crc = (crc + 1) % 4294967296 WHERE pos = 801"), 0);
         }},
    };
    for (const KeptCase& c : cases) {
        SCOPED_TRACE(c.what);
        Fill("cold");
        const std::vector<std::string> cold = Read(&c);
        Fill("kept");
        const std::vector<std::string> first = Read(nullptr);
        EXPECT_EQ(Read(nullptr), first) << "the same read twice";
        EXPECT_EQ(Read(&c), cold);
        if (c.changes) EXPECT_NE(Read(nullptr), first) << "the write shows in the next read";
        else EXPECT_EQ(Read(nullptr), first);
    }
}

// A write inside an open batch is seen by reads in it and gone after its
// rollback; a read that stopped early keeps nothing half read.
TEST_F(KeptReads, FollowABatchAndAReadLeftEarly) {
    Fill("one");
    const std::vector<std::string> before = Read(nullptr);
    const int16_t files[] = {4};
    ASSERT_EQ(IsamBeginBatch(files, 1), 0);
    Renumber(5, 5, -9);
    const std::vector<std::string> inside = Read(nullptr);
    EXPECT_NE(inside, before);
    EXPECT_EQ(Read(nullptr), inside);
    IsamRollbackBatch();
    EXPECT_EQ(Read(nullptr), before);

    IsamBatchRequest req{};
    auto k = Key5(77, 0);
    std::memcpy(req.key, k.data(), 6);
    req.keyLength = 4;
    std::vector<uint8_t> buf(42 * 3);
    ASSERT_EQ(BATSET(5, &req, buf.data(), uint32_t(buf.size()), kBatchStart), 0);
    EXPECT_EQ(req.returned, 3);
    EXPECT_EQ(BATSET(5, nullptr, nullptr, 0, kBatchEnd), 0);
    EXPECT_EQ(Read(nullptr), before);
}

}  // namespace
