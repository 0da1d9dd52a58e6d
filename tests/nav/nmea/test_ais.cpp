// AIS decoding: payload armour, bit fields, positions, the message types
// taken, fragment pairing, and agreement with gpsdecode.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "AisTestUtil.h"
#include "NmeaTestUtil.h"

using namespace nmeatest;
using namespace aistest;

namespace {

class Ais : public ::testing::Test {
protected:
    void SetUp() override {
        ResetAll();
        SetOwnShip(10.0, 59.0);
    }
    static int FeedAll(int port, const std::vector<std::string>& sentences) {
        int r = 0;
        for (const auto& s : sentences) r = Feed(port, s);
        return r;
    }
    static int Find(int mmsi) {
        for (int i = 0; i < kTargetCount; ++i)
            if (gTargets[i].id == mmsi) return i;
        return -1;
    }
};

TEST_F(Ais, SixBitArmour) {
    const struct {
        char c;
        int v;
    } cases[] = {{'0', 0}, {'9', 9}, {'W', 39}, {'`', 40}, {'w', 63}, {'X', 0}, {' ', 0}, {'x', 0}, {'\0', 0}};
    for (const auto& c : cases) EXPECT_EQ(AisSixBitValue(c.c), c.v) << c.c;
    EXPECT_EQ(ExtractBitField(0x2Au, 5, 3), 5u);
    EXPECT_EQ(ExtractBitField(0xFFFFFFFFu, 31, 32), 0xFFFFFFFFu);
    // "w" = 111111, "0" = 000000: 6 bits from the 3rd bit of the first.
    EXPECT_EQ(AisGetUnsigned("w0", 0, 2, 6), 0x38u);
}

TEST_F(Ais, TextFields) {
    const struct {
        const char* in;
        const char* out;
    } cases[] = {{"ABC", "ABC"}, {"", ""}, {"AB  C", "AB  C"}, {"M/V 7-UP", "M/V 7-UP"}};
    for (const auto& c : cases) {
        Bits b;
        b.text(c.in, 20);
        int fill = 0;
        const std::string p = b.payload(fill);
        char out[21];
        AisGetText(p.c_str(), out, 0, 5, 20);
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // Trailing blanks go as well.
    Bits b;
    b.text("XY      ", 8);
    int fill = 0;
    char out[9];
    AisGetText(b.payload(fill).c_str(), out, 0, 5, 8);
    EXPECT_STREQ(out, "XY");
}

TEST_F(Ais, PositionSigns) {
    const struct {
        int lonRaw, latRaw;
        int lonSigned, latSigned;
    } cases[] = {{(1 << 28) - 1, (1 << 27) - 600000, -1, -600000},
                 {108600000, 54600000, 108600000, 54600000},
                 {6000000, 35400000, 6000000, 35400000}};
    for (const auto& c : cases) {
        gAisPosition.lonRaw = c.lonRaw;
        gAisPosition.latRaw = c.latRaw;
        AisConvertPosition(0);
        EXPECT_EQ(+gAisPosition.lonRaw, c.lonSigned);
        EXPECT_EQ(+gAisPosition.latRaw, c.latSigned);
    }
    // 181 degrees (not available) is refused by the range rule.
    gAisPosition.lonRaw = 108600000;
    gAisPosition.latRaw = 35400000;
    EXPECT_FALSE(AisConvertPosition(1));
}

TEST_F(Ais, RangeRule) {
    for (double nm : {47.9, 48.1}) {
        GeoPoint to{};
        DPC(gGeoPoints[kGeoOwnShip], to, 0.0, nm);
        gAisPosition.lonRaw = static_cast<int32_t>(std::lround(nrm2deg(to.lon) * 600000));
        gAisPosition.latRaw = static_cast<int32_t>(std::lround(nrm2deg(to.lat) * 600000));
        gAisPosition.lon = gAisPosition.lat = 77;
        const bool taken = AisConvertPosition(1);
        EXPECT_EQ(taken, nm < 48.0) << nm;
        if (!taken) {
            EXPECT_EQ(+gAisPosition.lon, 77);
        }
    }
    // Without an own-ship position nothing is in range.
    gGeoPoints[kGeoOwnShip] = GeoPoint{};
    gAisPosition.lonRaw = 0;
    gAisPosition.latRaw = 1000;
    EXPECT_FALSE(AisConvertPosition(1));
}

TEST_F(Ais, MessageTypesTaken) {
    const struct {
        const char* what;
        Position p;
        int result;
    } cases[] = {
        {"type 1", Position{}, 2},
        {"type 2", [] { Position p; p.type = 2; p.mmsi = 2; return p; }(), 2},
        {"type 3", [] { Position p; p.type = 3; p.mmsi = 3; return p; }(), 2},
        {"type 0", [] { Position p; p.type = 0; p.mmsi = 4; return p; }(), 0},
        {"type 4 base station", [] { Position p; p.type = 4; p.mmsi = 5; return p; }(), 0},
        {"type 18 class B", [] { Position p; p.type = 18; p.mmsi = 6; return p; }(), 0},
        {"MMSI 0", [] { Position p; p.mmsi = 0; return p; }(), 0},
        {"far away", [] { Position p; p.mmsi = 8; p.latRaw = 36600000; return p; }(), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FeedAll(0, Vdm(Encode(c.p))), c.result);
        EXPECT_EQ(Find(c.p.mmsi) >= 0, c.result == 2);
    }
    const int i = Find(257123450);
    ASSERT_GE(i, 0);
    EXPECT_EQ(+gTargets[i].aisPosition.cog, 2240);
    EXPECT_EQ(+gTargets[i].aisPosition.heading, 215);
    EXPECT_EQ(+gTargets[i].aisPosition.rot, 128);
    EXPECT_EQ(+gTargets[i].aisPosition.channel, 'A');
    EXPECT_EQ(+gTargets[i].position.lat, deg2nrm(59.0));
    EXPECT_EQ(gAisPort.load(), 0);
}

TEST_F(Ais, ShortPayloadRefused) {
    Position p;
    int fill = 0;
    std::string payload = Encode(p).payload(fill);
    // One character short of the 168 bits: no stale bits of the message
    // before may complete it.
    FeedAll(0, Vdm(Encode(p)));
    Position q;
    q.mmsi = 257999999;
    std::string shortPayload = Encode(q).payload(fill).substr(0, 27);
    EXPECT_EQ(Feed(0, Checksummed("!AIVDM,1,1,,A," + shortPayload + ",0")), 0);
    EXPECT_EQ(Find(257999999), -1);
    Static s;
    std::string st = Encode(s).payload(fill).substr(0, 69);
    FeedAll(0, Vdm(Encode(p)));
    EXPECT_EQ(Feed(0, Checksummed("!AIVDM,1,1,,A," + st + ",0")), 0);
    EXPECT_STREQ(gTargets[Find(257123450)].name, "");
    // 420 bits, as many transmitters send type 5, still decode.
    st = Encode(s).payload(fill).substr(0, 70);
    EXPECT_EQ(Feed(0, Checksummed("!AIVDM,1,1,,A," + st + ",0")), 2);
    EXPECT_STREQ(gTargets[Find(257123450)].name, "NORDIC STAR");
}

TEST_F(Ais, StaticReportFields) {
    FeedAll(0, Vdm(Encode(Position{})));
    Static s;
    const auto sentences = Vdm(Encode(s), 'B');
    ASSERT_EQ(sentences.size(), 2u);
    // Decoded only when fragment 2 of 2 arrives.
    EXPECT_EQ(Feed(0, sentences[0]), 0);
    EXPECT_STREQ(gTargets[Find(257123450)].name, "");
    EXPECT_EQ(Feed(0, sentences[1]), 2);
    const TargetRecord& t = gTargets[Find(257123450)];
    EXPECT_STREQ(t.name, "NORDIC STAR");
    EXPECT_STREQ(t.aisStatic.callSign, "LAXY7");
    EXPECT_STREQ(t.aisStatic.destination, "BERGEN");
    EXPECT_EQ(+t.aisStatic.imo, 9134270);
    EXPECT_EQ(+t.aisStatic.toBow, 225);
    EXPECT_EQ(+t.aisStatic.toStern, 70);
    EXPECT_EQ(+t.aisStatic.toPort, 1);
    EXPECT_EQ(+t.aisStatic.toStarboard, 31);
    EXPECT_EQ(+t.aisStatic.etaMonth, 5);
    EXPECT_EQ(+t.aisStatic.etaDay, 15);
    EXPECT_EQ(+t.aisStatic.etaHour, 14);
    EXPECT_EQ(+t.aisStatic.draught, 122);
    EXPECT_EQ(+t.aisStatic.shipType, 70);
}

// Multi-part messages interleaved on one port each complete on their own,
// keyed by their sequence id; a broken or stale one is dropped alone.
TEST_F(Ais, InterleavedMessagesEachComplete) {
    constexpr int kFirst = 257123450, kSecond = 211000111;
    Static first;
    Static second;
    second.mmsi = kSecond;
    second.name = "SECOND SHIP";
    Static wrong;
    wrong.name = "WRONG";
    using Frags = std::vector<std::string>;
    const auto a = Vdm(Encode(first), 'A', 60, '1');
    const auto b = Vdm(Encode(second), 'A', 60, '2');
    const auto bOnB = Vdm(Encode(second), 'B', 60, '2');
    const auto w = Vdm(Encode(wrong), 'A', 60, '1');
    ASSERT_EQ(a.size(), 2u);
    const std::string beyondCount = Checksummed("!AIVDM,2,3,1,A,88888888880,2");
    const std::string countOverNine = Checksummed("!AIVDM,10,2,1,A,88888888880,2");
    const struct {
        const char* what;
        Frags sentences;
        const char* firstName;
        const char* secondName;
    } cases[] = {
        {"one channel", {a[0], b[0], a[1], b[1]}, "NORDIC STAR", "SECOND SHIP"},
        {"second finished first", {a[0], b[0], b[1], a[1]}, "NORDIC STAR", "SECOND SHIP"},
        {"two channels", {a[0], bOnB[0], bOnB[1], a[1]}, "NORDIC STAR", "SECOND SHIP"},
        {"an orphan second fragment", {b[1], a[0], a[1]}, "NORDIC STAR", ""},
        {"a first fragment never completed, then a good message on its id", {w[0], a[0], a[1]}, "NORDIC STAR", ""},
        {"a fragment lost on the way", {a[0], Checksummed("!AIVDM,3,3,1,A,88888888880,2"), a[1]}, "", ""},
        {"malformed fragments in between change nothing", {a[0], beyondCount, countOverNine, a[1]}, "NORDIC STAR", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ResetAll();
        SetOwnShip(10.0, 59.0);
        Position p2;
        p2.mmsi = kSecond;
        FeedAll(0, Vdm(Encode(Position{})));
        FeedAll(0, Vdm(Encode(p2)));
        ASSERT_GE(Find(kFirst), 0);
        ASSERT_GE(Find(kSecond), 0);
        for (const auto& s : c.sentences) Feed(0, s);
        EXPECT_STREQ(gTargets[Find(kFirst)].name, c.firstName);
        EXPECT_STREQ(gTargets[Find(kSecond)].name, c.secondName);
    }
}

TEST_F(Ais, StaleAndSupersededAssembliesAreDropped) {
    static int64_t now;
    now = 1000;
    struct ClockScope {
        int64_t (*saved)() = gNmeaMilliseconds;
        ClockScope() { gNmeaMilliseconds = [] { return now; }; }
        ~ClockScope() { gNmeaMilliseconds = saved; }
    } clock;
    FeedAll(0, Vdm(Encode(Position{})));
    const auto a = Vdm(Encode(Static{}), 'A', 60, '1');
    // The second fragment five seconds late: the first has gone.
    Feed(0, a[0]);
    now += 5000;
    EXPECT_EQ(Feed(0, a[1]), 0);
    EXPECT_STREQ(gTargets[Find(257123450)].name, "");
    // Two seconds apart is in time.
    Feed(0, a[0]);
    now += 2000;
    EXPECT_EQ(Feed(0, a[1]), 2);
    EXPECT_STREQ(gTargets[Find(257123450)].name, "NORDIC STAR");
    // Ten assemblies at most per port: an eleventh id drops the oldest.
    Static renamed;
    renamed.name = "RENAMED";
    std::vector<std::vector<std::string>> pending;
    for (char id : std::string("0123456789X")) {
        pending.push_back(Vdm(Encode(renamed), 'A', 60, id));
        Feed(0, pending.back()[0]);
        now += 10;
    }
    EXPECT_EQ(Feed(0, pending[0][1]), 0);  // id 0 was the oldest
    EXPECT_STREQ(gTargets[Find(257123450)].name, "NORDIC STAR");
    EXPECT_EQ(Feed(0, pending[10][1]), 2);
    EXPECT_STREQ(gTargets[Find(257123450)].name, "RENAMED");
    // Each port keeps its own.
    renamed.name = "OTHER PORT";
    const auto b = Vdm(Encode(renamed), 'A', 60, '1');
    Feed(1, b[0]);
    Feed(2, a[0]);
    EXPECT_EQ(Feed(3, b[1]), 0);
    EXPECT_EQ(Feed(1, b[1]), 2);
    EXPECT_STREQ(gTargets[Find(257123450)].name, "OTHER PORT");
}

TEST_F(Ais, AgreesWithGpsdecode) {
    if (!GpsdecodeAvailable()) GTEST_SKIP() << "gpsdecode is not installed";
    std::vector<std::vector<std::string>> messages;
    const struct {
        int type, mmsi, rot, sog, lon, lat, cog, hdg;
    } positions[] = {
        {1, 257123450, -128, 123, 6000000, 35400000, 2240, 215},
        {2, 211000111, 127, 1023, -44400000, -20400000, 3600, 511},
        {3, 366999712, -20, 0, (1 << 28) - 1, 0, 0, 0},
        {1, 538003912, 5, 1022, -107000000, -48000000, 3599, 359},
    };
    for (const auto& p : positions) {
        Position q;
        q.type = p.type;
        q.mmsi = p.mmsi;
        q.rot = p.rot;
        q.sog = p.sog;
        q.lonRaw = p.lon;
        q.latRaw = p.lat;
        q.cog = p.cog;
        q.heading = p.hdg;
        messages.push_back(Vdm(Encode(q)));
    }
    Static s1;
    Static s2;
    s2.mmsi = 211000111;
    s2.name = "A-1 \"QUOTE\" 9";
    s2.callSign = "";
    s2.destination = "HAMBURG, DE";
    s2.month = 0;
    s2.hour = 24;
    s2.minute = 60;
    s2.dte = 1;
    messages.push_back(Vdm(Encode(s1), 'B'));
    messages.push_back(Vdm(Encode(s2), 'A', 45));
    // Public sample sentences.
    messages.push_back({"!AIVDM,1,1,,A,15RTgt0PAso;90TKcjM8h6g208CQ,0*4A\r\n"});
    messages.push_back({"!AIVDM,2,1,1,A,55?MbV02;H;s<HtKR20EHE:0@T4@Dn2222222216L961O5Gf0NSQEp6ClRp8,0*1C\r\n",
                        "!AIVDM,2,2,1,A,88888888880,2*25\r\n"});

    std::string all;
    for (const auto& m : messages)
        for (const auto& s : m) all += s;
    const auto json = Gpsdecode(all, QM_BINARY_DIR);
    ASSERT_EQ(json.size(), messages.size());

    for (size_t k = 0; k < messages.size(); ++k) {
        SCOPED_TRACE(json[k]);
        const std::string& j = json[k];
        const int type = static_cast<int>(JsonNumber(j, "type"));
        const int mmsi = static_cast<int>(JsonNumber(j, "mmsi"));
        if (type <= 3) {
            // Own ship at the vessel so that the range rule takes it.
            gGeoPoints[kGeoOwnShip] = GeoPoint{deg2nrm(JsonNumber(j, "lon") / 600000.0 + 0.001),
                                               deg2nrm(JsonNumber(j, "lat") / 600000.0 + 0.001)};
            EXPECT_EQ(FeedAll(5, messages[k]), 2);
            const TargetRecord& t = gTargets[Find(mmsi)];
            EXPECT_EQ(+t.aisPosition.mmsi, mmsi);
            EXPECT_EQ(+t.aisPosition.lonRaw, JsonNumber(j, "lon"));
            EXPECT_EQ(+t.aisPosition.latRaw, JsonNumber(j, "lat"));
            EXPECT_EQ(+t.aisPosition.sog, JsonNumber(j, "speed"));
            EXPECT_EQ(+t.aisPosition.cog, JsonNumber(j, "course"));
            EXPECT_EQ(+t.aisPosition.heading, JsonNumber(j, "heading"));
            EXPECT_EQ(+t.aisPosition.navStatus, JsonNumber(j, "status"));
            EXPECT_EQ(static_cast<int8_t>(+t.aisPosition.rot), JsonNumber(j, "turn"));
            EXPECT_EQ(+t.aisPosition.timeStamp, JsonNumber(j, "second"));
            EXPECT_EQ(+t.aisPosition.accuracy, JsonNumber(j, "accuracy"));
        } else {
            // gAisStatic holds the message whether or not a target takes it.
            FeedAll(5, messages[k]);
            EXPECT_EQ(+gAisStatic.mmsi, mmsi);
            EXPECT_EQ(+gAisStatic.imo, JsonNumber(j, "imo"));
            EXPECT_EQ(std::string(gAisStatic.shipName), JsonString(j, "shipname"));
            EXPECT_EQ(std::string(gAisStatic.callSign), JsonString(j, "callsign"));
            std::string dest = JsonString(j, "destination");
            EXPECT_EQ(std::string(gAisStatic.destination), dest);
            EXPECT_EQ(+gAisStatic.toBow, JsonNumber(j, "to_bow"));
            EXPECT_EQ(+gAisStatic.toStern, JsonNumber(j, "to_stern"));
            EXPECT_EQ(+gAisStatic.toPort, JsonNumber(j, "to_port"));
            EXPECT_EQ(+gAisStatic.toStarboard, JsonNumber(j, "to_starboard"));
            EXPECT_EQ(+gAisStatic.shipType, JsonNumber(j, "shiptype"));
            EXPECT_EQ(+gAisStatic.draught, JsonNumber(j, "draught"));
            EXPECT_EQ(+gAisStatic.epfd, JsonNumber(j, "epfd"));
            EXPECT_EQ(+gAisStatic.dte, JsonNumber(j, "dte"));
            // ETA "MM-DDTHH:MMZ".
            const std::string eta = JsonString(j, "eta");
            ASSERT_EQ(eta.size(), 12u);
            EXPECT_EQ(+gAisStatic.etaMonth, std::stoi(eta.substr(0, 2)));
            EXPECT_EQ(+gAisStatic.etaDay, std::stoi(eta.substr(3, 2)));
            EXPECT_EQ(+gAisStatic.etaHour, std::stoi(eta.substr(6, 2)));
            EXPECT_EQ(+gAisStatic.etaMinute, std::stoi(eta.substr(9, 2)));
        }
    }
}

}  // namespace
