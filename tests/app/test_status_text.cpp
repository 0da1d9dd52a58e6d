#include <gtest/gtest.h>

#include "app/StatusText.h"

namespace {

TEST(ScaleText, Values) {
    EXPECT_EQ(ScaleText(0.0), "");
    EXPECT_EQ(ScaleText(-5), "");
    EXPECT_EQ(ScaleText(7500.4), "1: 7 500");
    EXPECT_EQ(ScaleText(3000000), "1: 3 000 000");
    EXPECT_EQ(ScaleText(999.5), "1: 1 000");
    EXPECT_EQ(ScaleText(1e300), "");
}

TEST(CoordText, Values) {
    EXPECT_EQ(CoordText(false, 90.0), " 90\xB0 00.000 N");
    EXPECT_EQ(CoordText(false, 200.0), "");
    EXPECT_EQ(CoordText(true, -180.0), "180\xB0 00.000 W");
    EXPECT_EQ(CoordText(true, 180.0000001), "");
    EXPECT_EQ(CoordText(true, 10.5), " 10\xB0 30.000 E");
    EXPECT_EQ(CoordText(false, -0.5 / 600000), "  0\xB0 00.000 S");  // rounds to -1
}

struct GpsCase {
    const char* name;
    InfoInputs in;
    const char* text;
    int swatch;
};

InfoInputs Gps(uint8_t quality, uint8_t sats, bool link = false, bool present = true, bool gga = false) {
    InfoInputs in;
    in.fixQuality = quality;
    in.satellites = sats;
    in.instanceLinkOn = link;
    in.gpsPresent = present;
    in.ggaSeen = gga;
    return in;
}

TEST(InfoText, GpsState) {
    const GpsCase cases[] = {
        {"no fix", Gps(0, 7), "GPS ERROR!", 1},
        {"slave", Gps(1, 7, true, false), " GPS slave", 0},
        {"linked with own gps", Gps(1, 7, true, true), " GPS 7 sats.", 0},
        {"ok", Gps(1, 0), " GPS ok", 0},
        {"sats", Gps(1, 9), " GPS 9 sats.", 0},
        {"clock request", Gps(1, 255), " GPS -1 sats.", 0},
        {"differential", Gps(2, 0), "DGPS ok", 0},
        {"differential sats", Gps(2, 11, false, true, true), "DGPS 11 sats.", 0},
        {"plain with gga", Gps(1, 5, false, true, true), " GPS 5 sats.", 4},
    };
    for (auto c : cases) {
        const InfoText t = BuildInfoText(1, c.in);
        EXPECT_EQ(t.text, c.text) << c.name;
        EXPECT_EQ(t.swatch, c.swatch) << c.name;
    }
}

TEST(InfoText, TrackPoints) {
    InfoInputs in;
    in.trackRingIndex = 42;
    EXPECT_EQ(BuildInfoText(2, in).text, "Track: 42pt");
    in.trackFull = true;
    EXPECT_EQ(BuildInfoText(2, in).text, "Track: FULL");
    in.recordingTrackId = 9;
    in.trackPointNumber = 17;
    in.trackColor = 3;
    EXPECT_EQ(BuildInfoText(2, in).text, "Track: 17pt");
    EXPECT_EQ(BuildInfoText(2, in).swatch, 0);
    in.fixBlink = true;
    EXPECT_EQ(BuildInfoText(2, in).swatch, 3);
}

TEST(InfoText, TripTimeAndDistance) {
    InfoInputs in;
    in.now = 1000000;
    in.tripDistance = 3.25f;
    in.tripStartTime = in.now - (25 * 3600 + 7 * 60 + 59);
    EXPECT_EQ(BuildInfoText(4, in).text, " 25 t.  07 m.");
    in.tripStartTime = in.now - 604801;
    EXPECT_EQ(BuildInfoText(4, in).text, " 0 t.  00 m.");
    in.tripStartTime = in.now + 60;  // a start ahead of the clock reads as huge
    EXPECT_EQ(BuildInfoText(4, in).text, " 0 t.  00 m.");
    in.tripDistance = 0;
    in.tripStartTime = 5;
    EXPECT_EQ(BuildInfoText(4, in).text, " 0 t.  00 m.");
    EXPECT_EQ(in.tripStartTime, in.now);
    in.tripDistance = 12.349f;
    EXPECT_EQ(BuildInfoText(5, in).text, "12.3 Nm.");
    EXPECT_EQ(BuildInfoText(0, in).text, "");
    EXPECT_EQ(BuildInfoText(3, in).text, "");
}

}  // namespace
