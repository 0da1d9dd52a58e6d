// The older list format: symbols, lines, fields, zones, routes, tracks and
// notes, the maps of codes and colours, and the lines that are refused.
#include <utime.h>

#include <ctime>
#include <map>

#include "TransferFixture.h"
#include "store/TransferInternal.h"

using namespace transfertest;

namespace {

// Setting tm_isdst to -1 lets mktime decide whether summer time applies on that date. The result
// is cut to 32 bits so that it compares directly with the times in the records.
int32_t LocalTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return static_cast<int32_t>(std::mktime(&t));
}

// 59 degrees 12.3456 minutes, in stored units.
constexpr int32_t kLat5912 = 59 * 600000 + 123456;

// Each test writes a list, imports it through Import, and checks both the summary in LastText and
// the stored objects from All.
class ListImport : public TransferTest {
protected:
    // Writes the list with a known modification time and imports it.
    int Import(const std::string& text, bool symbols = true, bool lines = true, bool routes = true,
               bool tracks = true) {
        // The file must be written before its times are set, because writing would move the
        // modification time to now. An entry without a usable date of its own takes its time from
        // the file, so the tests need that time to be known.
        const fs::path list = start_ / "old.lst";
        WriteAll(list, text);
        fileTime_ = LocalTime(2023, 3, 4, 5, 6, 7);
        utimbuf times{fileTime_, fileTime_};
        ::utime(list.c_str(), &times);
        SetFilePath(list);
        Flush();
        // The importer takes tracks, routes, symbols, lines, while Import takes symbols, lines,
        // routes, tracks. Keep the two orders apart when adding a flag.
        return TransferUserData(false, false, false, false, false, tracks, routes, symbols, lines, false);
    }
    // The object of a kind at a place.
    const Obj* Find(const std::vector<Obj>& all, int kind, int32_t lat, int32_t lon) {
        // The match is exact in stored units and the first hit wins. The pointer refers into the
        // caller's vector, so that vector must outlive it.
        for (const Obj& o : all)
            if (o.head.kind == kind && o.head.latitude == lat && o.head.longitude == lon) return &o;
        return nullptr;
    }
    int32_t fileTime_ = 0;
};

// Stored units are ten-thousandths of a minute, 600000 to the degree, so P(10, 30.5) is 6000000 +
// 305000 = 6305000. Adding 0.5 rounds to the nearest unit only for positive minutes, so south and
// west are written by negating the whole result.
int32_t P(int degrees, double minutes) { return degrees * 600000 + static_cast<int32_t>(minutes * 10000 + 0.5); }

TEST_F(ListImport, EverySentenceAndMapOfTheFormat) {
    // The place of the first symbol is taken: with "$PQVXAD" it moves north.
    Obj taken = MakeObj(kKindSymbol, 0, 0, "taken");
    taken.head.latitude = kLat5912;
    taken.head.longitude = P(10, 30.5);
    Put(taken);

    // 45 lines of 110 characters make 4950 even without their line ends, enough to pass the
    // 4800-byte limit checked on the track. The letter changes with each line, so the start of the
    // notes shows which line came first.
    std::string notes;
    for (int i = 0; i < 45; ++i) notes += "$PQVXI," + std::string(110, char('a' + i % 26)) + "\r\n";
    // Points and notes carry no owner in the text: they belong to the object sentence before them,
    // so the order of these lines matters. The list also covers a leading line that is no
    // sentence, CR LF line ends and a last line with no end at all.
    const std::string list =
        "header line of the old program\r\n"
        "$PQVXAD\r\n"
        "$PQVXS,15,10,5912.3456,N,01030.5000,E,010524 1230 Harbour\r\n"
        "$PQVXS,16,8,5913.0000,N,01031.0000,E,@12.5\r\n"
        "$PQVXS,99,77,5914.0000,S,01032.0000,W,310624 1230 no such day\r\n"
        "$PQVXS,1,5,5915.0000,N,01033.0000,E, \r\n"
        "$PQVXS,21,11,5916.0000,N,01034.0000,E,Field A\r\n"
        "$PQVXP,1,5916.0000,N,01034.0000,E,0\r\n"
        "$PQVXP,2,5917.5000,N,01035.2500,E,0\r\n"
        "$PQVXS,22,13,5918.0000,N,01036.0000,E,Zone B\r\n"
        "$PQVXP,1,5918.0000,N,01036.0000,E,0\r\n"
        "$PQVXP,2,5919.0000,N,01037.0000,E,0\r\n"
        "$PQVXS,20,9,5920.0000,N,01040.0000,E,Line C\r\n"
        "$PQVXP,1,5920.0000,N,01040.0000,E,0\r\n"
        "$PQVXP,2,5921.0000,N,01041.0000,E,0\r\n"
        "$PQVXP,3,5922.0000,N,01042.0000,E,0\r\n"
        "$PQVXR,12.5,4,Route D\r\n"
        "$PQVXP,0,5930.0000,N,01050.0000,E,15\r\n"
        "$PQVXP,1,5931.0000,N,01051.0000,E,20\r\n"
        "$PQVXP,2,9000.0000,N,01052.0000,E,0\r\n"
        "$PQVXP,3,5932.0000,N,01053.0000,E,25\r\n"
        "$PQVXP,4,5933.0000,N,01054.0000,E,30\r\n"
        "$PQVXI,route notes\r\n"
        "$PQVXT,3.0,5,Track E\r\n"
        "$PQVXP,10,5940.0000,N,01100.0000,E,12.34\r\n"
        "$PQVXP,0,0000.0000,N,01101.0000,E,5\r\n"
        "$PQVXP,0,8500.0000,N,01102.0000,E,5\r\n"
        "$PQVXP,0,5941.0000,N,01103.0000,E,7.5\r\n" +
        notes +
        "$PQVXS,5,6,5950.0000,N,01110.0000,E,\x92\x9D\x8F sj\x9B\r\n"
        "$PQVXI,\x92\x92\x92\x92\x92\x92\x92\x92\r\n"
        "$PQVXD,12.5,5960.0000,N,01080.0000,E\r\n"
        "last line without its end";
    ASSERT_EQ(Import(list), 1);
    // The five symbols are Harbour, the "@" depth, the southern one, the blank one and the last
    // one. Field, zone and line together make lines:3, and the $PQVXD sentence adds to no count.
    EXPECT_EQ(LastText(), "tracks:1 routes:2 symbols:5 lines:3 error:0");
    const auto all = All();

    // The stored object "taken" still sits at kLat5912, so the imported one is looked up one unit
    // further north, at 35523457.
    const Obj* harbour = Find(all, kKindSymbol, kLat5912 + 1, P(10, 30.5));
    ASSERT_NE(harbour, nullptr) << "moved north by the retry";
    // The list's symbol 15 is stored as 11 and its colour 10 as 1. The unary plus hands the macro
    // a plain promoted value, not a reference to the record's field, and makes small integers
    // print as numbers.
    EXPECT_EQ(+harbour->head.count, 11);
    EXPECT_EQ(+harbour->head.color, 1);
    // The name starts with day, month, year and time, so 010524 1230 is 1 May 2024 at 12:30. The
    // date is read but not removed from the name.
    EXPECT_EQ(+harbour->head.time, LocalTime(2024, 5, 1, 12, 30, 0));
    EXPECT_EQ(RecordName(harbour->head.name), "010524 1230 Harbour");

    const Obj* depth = Find(all, kKindSymbol, P(59, 13), P(10, 31));
    ASSERT_NE(depth, nullptr);
    // A name of "@" and a number is split: the "@" stays as the name and 12.5 goes into length as
    // tenths, 125.
    EXPECT_EQ(RecordName(depth->head.name), "@");
    EXPECT_EQ(+depth->head.length, 125);
    EXPECT_EQ(+depth->head.count, 10);
    EXPECT_EQ(+depth->head.color, 2);

    const Obj* south = Find(all, kKindSymbol, -P(59, 14), -P(10, 32));
    ASSERT_NE(south, nullptr);
    // Symbol 99 is kept as it is, while colour 77 becomes 0. South and west give negative
    // coordinates.
    EXPECT_EQ(+south->head.count, 99);
    EXPECT_EQ(+south->head.color, 0);
    EXPECT_EQ(+south->head.time, LocalTime(2023, 3, 4, 5, 6, 1)) << "no such day: the list file's time, seconds 1";

    const Obj* blank = Find(all, kKindSymbol, P(59, 15), P(10, 33));
    ASSERT_NE(blank, nullptr);
    // A name of one blank is stored as an empty name, and the symbol is still accepted.
    EXPECT_EQ(RecordName(blank->head.name), "");
    EXPECT_EQ(+blank->head.color, 6);

    const Obj* field = Find(all, kKindField, P(59, 16), P(10, 34));
    ASSERT_NE(field, nullptr);
    // A field has no point list here: its first point is the head's position and its second point
    // goes into the second pair of coordinates.
    EXPECT_EQ(+field->head.secondLatitude, P(59, 17.5));
    EXPECT_EQ(+field->head.secondLongitude, P(10, 35.25));
    EXPECT_EQ(+field->head.count, 21);
    EXPECT_EQ(+field->head.color, 3);
    const Obj* zone = Find(all, kKindZone, P(59, 18), P(10, 36));
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(+zone->head.color, 4);

    const Obj* line = Find(all, kKindLine, P(59, 20), P(10, 40));
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->points.size(), 3u);
    // Points are numbered from 1 and share the time of the head. Each lies one minute north of the
    // one before, which proves their order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(+line->points[size_t(i)].pointNumber, i + 1);
        EXPECT_EQ(+line->points[size_t(i)].latitude, P(59, 20 + i));
        EXPECT_EQ(+line->points[size_t(i)].time, +line->head.time);
    }
    EXPECT_EQ(+line->head.color, 5);

    // Points 0 and 1 form the first route and points 3 and 4 the second. The point at 90 N is
    // stored in neither, and both routes carry the same head values.
    const Obj* route1 = Find(all, kKindRoute, P(59, 30), P(10, 50));
    const Obj* route2 = Find(all, kKindRoute, P(59, 32), P(10, 53));
    ASSERT_NE(route1, nullptr);
    ASSERT_NE(route2, nullptr) << "the point at 90 N starts a second route";
    for (const Obj* r : {route1, route2}) {
        EXPECT_EQ(RecordName(r->head.name), "Route D");
        EXPECT_EQ(+r->head.length, 125);
        EXPECT_EQ(+r->head.count, 4);
        EXPECT_EQ(+r->head.color, 2);
        ASSERT_EQ(r->points.size(), 2u);
    }
    EXPECT_EQ(+route1->points[1].speed, 20);
    // The last value of a route point, 20 here, is stored as both speed and course.
    EXPECT_EQ(+route1->points[1].course, 20);
    EXPECT_EQ(+route2->points[0].speed, 25);
    // Notes go to the route that is open when they are read, so only the second part gets them.
    EXPECT_EQ(route2->notes, "route notes");
    EXPECT_TRUE(route1->notes.empty());

    const Obj* track = Find(all, kKindTrack, P(59, 40), P(11, 0));
    ASSERT_NE(track, nullptr);
    // The first point's number 10 maps to colour 1, as it does for the Harbour symbol. The 5 in
    // the track sentence is not the colour.
    EXPECT_EQ(+track->head.color, 1) << "colour from the first point's number";
    ASSERT_EQ(track->points.size(), 2u) << "points at 0 and from 85 N are not stored";
    EXPECT_EQ(+track->points[0].pointNumber, 1);
    EXPECT_EQ(+track->points[0].depth, 123);
    // Depth is kept in tenths, so 12.34 becomes 123, and the same number goes into depthScale.
    EXPECT_EQ(+track->points[0].depthScale, 123);
    // Skipped points still use up a number: the second stored point is the fourth in the list.
    EXPECT_EQ(+track->points[1].pointNumber, 4);
    EXPECT_EQ(+track->points[1].depth, 75);
    EXPECT_EQ(track->notes.size(), 4800u) << "notes stop at 4800 bytes";
    EXPECT_EQ(track->notes.substr(0, 3), "aaa");

    const Obj* sea = Find(all, kKindSymbol, P(59, 50), P(11, 10));
    ASSERT_NE(sea, nullptr);
    // The bytes 92, 9D and 8F are converted to C6, D8 and C5, while 9B passes through unchanged.
    EXPECT_EQ(RecordName(sea->head.name), "\xC6\xD8\xC5 sj\x9B");
    // "$PQVXI," takes seven characters, so the first six note bytes are characters 8 to 13 and
    // stay as they were. Only the last two are converted.
    EXPECT_EQ(sea->notes, "\x92\x92\x92\x92\x92\x92\xC6\xC6") << "converted from the fourteenth character";
}

// Thirteen lines are refused: the first eleven symbols, the route point without its hemisphere and
// value, and the symbol with 90 minutes. Only the last symbol and the route are stored.
TEST_F(ListImport, BadLinesAreRefusedOneByOne) {
    const std::string list =
        "$PQVXS,15,10,5912.0000,N,01030.0000,E," + std::string(100, 'x') + "\n"
        "$PQVXS,15,10,5912.0000,N\n"
        "$PQVXS,abc,10,5912.0000,N,01030.0000,E,name\n"
        "$PQVXS,15,10,9112.0000,N,01030.0000,E,beyond 90\n"
        "$PQVXS,15,10,5960.0000,N,01030.0000,E,60 minutes\n"
        "$PQVXS,15,10,5912.0000,N,18100.0000,E,beyond 180\n"
        "$PQVXS,15,10,5912.0000,X,01030.0000,E,hemisphere\n"
        "$PQVXS,15,10,5912.0000,n,01030.0000,E,lower case\n"
        "$PQVXS,15,10,59x2.0000,N,01030.0000,E,letters\n"
        "$PQVXS,15,10,5912.0000,N,01030.0000,E,@nan\n"
        "$PQVXS,15,10,5912.0000,N,01030.0000,E,@7000\n"
        "$PQVXR,1.0,2,route\n"
        "$PQVXP,0,5912.0000,N,01030.0000\n"
        "$PQVXP,1,5913.0000,N,01031.0000,E,3\n"
        "$PQVXP,2,5914.0000,N,01032.0000,E,4\n"
        "$PQVXS,15,10,5990.0000,N,01030.0000,E,still read\n"
        "$PQVXS,15,10,5920.0000,N,01030.0000,E,still read\n";
    // Refused lines do not fail the import: it still returns 1 with error:0. The refused count is
    // added to the summary, which lacks it in the tests where nothing is refused.
    ASSERT_EQ(Import(list), 1);
    EXPECT_EQ(LastText(), "tracks:0 routes:1 symbols:1 lines:0 error:0 refused:13");
    const auto all = All();
    ASSERT_EQ(all.size(), 2u);
    // The route's bad first point is refused; the next point starts it.
    const Obj* route = Find(all, kKindRoute, P(59, 13), P(10, 31));
    ASSERT_NE(route, nullptr);
    EXPECT_EQ(route->points.size(), 2u);
}

TEST_F(ListImport, KindsNotChosenAreLeftOut) {
    const std::string list =
        "$PQVXS,15,10,5912.0000,N,01030.0000,E,symbol\n"
        "$PQVXS,20,9,5920.0000,N,01040.0000,E,line\n"
        "$PQVXP,1,5920.0000,N,01040.0000,E,0\n"
        "$PQVXP,2,5921.0000,N,01041.0000,E,0\n"
        "$PQVXI,notes of a line not taken\n"
        "$PQVXT,3.0,2,track\n"
        "$PQVXP,1,5940.0000,N,01100.0000,E,1\n"
        "$PQVXP,1,5941.0000,N,01101.0000,E,1\n";
    // Symbols and routes are chosen, lines and tracks are not.
    ASSERT_EQ(Import(list, true, false, true, false), 1);
    EXPECT_EQ(LastText(), "tracks:0 routes:0 symbols:1 lines:0 error:0");
    const auto all = All();
    ASSERT_EQ(all.size(), 1u);
    // The notes follow a line that was left out, and must not fall back to the symbol stored
    // before it.
    EXPECT_TRUE(all[0].notes.empty());
    // Now every kind is chosen, but the symbol's place is already taken by the first import and
    // the list has no "$PQVXAD", so it is not added again.
    ASSERT_EQ(Import(list), 1);
    EXPECT_EQ(LastText(), "tracks:1 routes:0 symbols:0 lines:1 error:0");
}

TEST(ListFormat, CommasPointsAndPositions) {
    char text[] = "a,b,c,d";
    // The result is the index just past the last comma replaced: the second comma is at 3, so 4.
    EXPECT_EQ(CommasToBlanks(2, text), 4);
    EXPECT_STREQ(text, "a b c,d");
    char few[] = "a,b";
    // With fewer commas than asked for, the result is the length of the text.
    EXPECT_EQ(CommasToBlanks(5, few), 3);
    EXPECT_STREQ(few, "a b");

    // For rows with ok false the other fields are fillers and are not compared. The limits are
    // inclusive: 90 degrees is 54000000 units and is accepted, one unit more is refused.
    struct Case {
        const char* line;
        bool ok;
        int number;
        int32_t lat, lon;
        float value;
    } cases[] = {
        {"$PQVXP,7,5912.3456,N,01030.5000,E,12.5", true, 7, P(59, 12.3456), P(10, 30.5), 12.5f},
        {"$PQVXP,1,0130.0000,S,17959.9999,W,-3", true, 1, -P(1, 30), -P(179, 59.9999), -3.0f},
        {"$PQVXP,1,9000.0000,N,18000.0000,E,0", true, 1, 54000000, 108000000, 0.0f},
        {"$PQVXP,1,9000.0001,N,00000.0000,E,0", false, 0, 0, 0, 0},
        {"$PQVXP,1,5912.3456,N,01030.5000,E,", false, 0, 0, 0, 0},
        {"$PQVXP,1,5912.3456,N,01030.5000,E,inf", false, 0, 0, 0, 0},
        {"$PQVXP,1,,N,01030.5000,E,1", false, 0, 0, 0, 0},
        {"$PQVXP,x,5912.3456,N,01030.5000,E,1", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The parser writes blanks into its input, so it gets a copy that can be changed, with the
        // terminating zero included.
        std::vector<char> buf(c.line, c.line + std::strlen(c.line) + 1);
        int number = 0;
        int32_t lat = 0, lon = 0;
        float value = 0;
        ASSERT_EQ(ParsePointSentence(&number, &lat, &lon, &value, buf.data()), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(lat, +c.lat);
        EXPECT_EQ(lon, +c.lon);
        EXPECT_FLOAT_EQ(value, c.value);
        EXPECT_EQ(std::string(buf.data()).find(','), std::string::npos) << "the six commas became blanks";
    }
}

}  // namespace
