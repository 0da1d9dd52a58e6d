// The target window and the AIS box: closest approach against GeographicLib,
// the AIS texts, placement, names that survive updates and never pass to
// another vessel, freeing on close, and the boxes filled from GPSD's logs.
#include <gtest/gtest.h>

#include <GeographicLib/Geodesic.hpp>
#include <QLabel>
#include <QLineEdit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "chart/ChartState.h"
#include "dialogs/DialogGlobals.h"
#include "dialogs/TargetDialogs.h"
#include "nav/NmeaContext.h"
#include "nav/Targets.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "tests/dialogs/DialogChart.h"
#include "tests/nav/nmea/AisTestUtil.h"
#include "tests/nav/nmea/NmeaTestUtil.h"

using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

constexpr double kMetresPerNm = 1852.0;
constexpr double kKnot = 1852.0 / 3600.0;

GeoPoint Geo(double lat, double lon) { return GeoPoint{deg2nrm(lon), deg2nrm(lat)}; }

// A point `nm` away on a true bearing, on the ellipsoid.
GeoPoint Offset(const GeoPoint& from, double bearing, double nm) {
    double lat = 0, lon = 0;
    GeographicLib::Geodesic::WGS84().Direct(nrm2deg(from.lat), nrm2deg(from.lon), bearing, nm * kMetresPerNm, lat,
                                            lon);
    return Geo(lat, lon);
}

// ---- closest approach -----------------------------------------------------------

struct Encounter {
    const char* name;
    double ownCog, ownSog;
    double bearing, distanceNm;  // of the target from own ship
    double course, speed;
    double tcpa, cpa;  // the plane's answer (minutes, nm)
};

TEST(Cpa, TheEncountersOfTheTable) {
    const GeoPoint own = Geo(59.0, 10.0);
    const Encounter cases[] = {
        {"head-on", 0, 10, 0, 6, 180, 10, 18.0, 0.0},
        {"parallel at equal speed", 90, 10, 0, 2, 90, 10, 0.0, 2.0},
        {"passed", 0, 10, 180, 3, 0, 0, -18.0, 0.0},
        {"crossing", 0, 10, 90, 5, 270, 10, 15.0, 3.5355},
    };
    for (const Encounter& e : cases) {
        double tcpa = 0, cpa = 0;
        ComputeCpaTcpa(own, e.ownCog, e.ownSog, Offset(own, e.bearing, e.distanceNm), e.course, e.speed, tcpa, cpa);
        EXPECT_NEAR(tcpa, e.tcpa, 0.05) << e.name;
        EXPECT_NEAR(cpa, e.cpa, 0.01) << e.name;
    }
}

// Both vessels moved along geodesics second by second: the smallest distance
// and its time, against the plane's answer. A geodesic sailing east or west
// away from the equator bends off the course a ship holds, so such legs stay
// short or lie on the equator; north-south legs run out to 20 miles.
TEST(Cpa, AgreesWithGeodesicsOutTo20Miles) {
    const auto& g = GeographicLib::Geodesic::WGS84();
    struct Case {
        const char* name;
        double lat;
        double ownCog, ownSog, bearing, distance, course, speed;
    };
    const Case cases[] = {
        {"head-on", 56, 10, 12, 10, 2, 190, 12},
        {"head-on along a meridian", 56, 0, 12, 0, 20, 180, 12},
        {"crossing from starboard", 56, 0, 14, 45, 12, 270, 10},
        {"crossing at 20 miles", 56, 0, 12, 20, 20, 180, 12},
        {"crossing at the equator", 0, 300, 11, 260, 15, 20, 9},
        {"overtaking", 56, 0, 15, 5, 10, 0, 5},
        {"overtaking at the equator", 0, 90, 15, 70, 10, 90, 8},
        {"opening", 56, 0, 10, 180, 6, 180, 5},
        {"stationary target", 56, 45, 8, 60, 9, 0, 0},
        {"fast close pass", 59, 200, 20, 210, 0.5, 30, 18},
    };
    for (const Case& c : cases) {
        const GeoPoint own = Geo(c.lat, 10.0);
        const GeoPoint target = Offset(own, c.bearing, c.distance);
        double tcpa = 0, cpa = 0;
        ComputeCpaTcpa(own, c.ownCog, c.ownSog, target, c.course, c.speed, tcpa, cpa);
        auto distanceAt = [&](double t) {
            double la1, lo1, la2, lo2, s;
            g.Direct(nrm2deg(own.lat), nrm2deg(own.lon), c.ownCog, c.ownSog * kKnot * t, la1, lo1);
            g.Direct(nrm2deg(target.lat), nrm2deg(target.lon), c.course, c.speed * kKnot * t, la2, lo2);
            g.Inverse(la1, lo1, la2, lo2, s);
            return s;
        };
        double bestT = -3 * 3600, best = distanceAt(bestT);
        for (double t = -3 * 3600; t <= 3 * 3600; t += 1) {
            const double d = distanceAt(t);
            if (d < best) best = d, bestT = t;
        }
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(tcpa, bestT / 60.0, 0.1);
        EXPECT_NEAR(cpa * kMetresPerNm, best, 0.01 * best + 2.0);
    }
}

// ---- AIS texts ---------------------------------------------------------------------

TEST(AisTexts, RateOfTurn) {
    const std::pair<int, const char*> cases[] = {
        {255, "-0.0 \xB0/m."}, {1, "0.0 \xB0/m."},  {64, "183 \xB0/m."}, {127, "---->"},
        {129, "<----"},        {0, "-- 0 --"},      {128, "- - -"},      {192, "-183 \xB0/m."},
        {14, "8.7 \xB0/m."},  {16, "11 \xB0/m."},  {-1, "-0.0 \xB0/m."},
    };
    for (const auto& [rot, text] : cases) EXPECT_EQ(AisRateOfTurnText(rot), text) << rot;
}

TEST(AisTexts, TypeCargoStatusEtaSize) {
    struct Type {
        int t;
        const char *type, *cargo;
    };
    const Type types[] = {
        {36, "36 Sailing", "- - -"},
        {71, "70 Cargo ship", "Hazard or pollutant cat. A"},
        {79, "70 Cargo ship", "- - -"},
        {38, "- - -                ", "- - -"},
        {19, "- - -                ", "- - -"},
        {40, "40 High speed craft  ", "- - -"},
        {51, "51 Search And Rescue ", "- - -"},
        {25, "20 Wing-in-Ground", "None"},
        {58, "58 Medical transport", "- - -"},
        {84, "80 Tanker", "Hazard or pollutant cat. D"},
        {255, "90 Other type of ship", "None"},
        {0, "- - -                ", "- - -"},
    };
    for (const Type& c : types) {
        EXPECT_EQ(AisShipTypeText(c.t), c.type) << c.t;
        EXPECT_EQ(AisCargoText(c.t), c.cargo) << c.t;
    }
    EXPECT_EQ(AisStatusText(5), "Moored");
    EXPECT_EQ(AisStatusText(12), "- - -") << "outside 0..9: row 9";
    EXPECT_EQ(AisStatusText(-3), "- - -");
    EXPECT_EQ(AisStatusText(3), "Restricted manouverability");

    struct Eta {
        int month, day, hour, minute;
        const char* text;
    };
    const Eta etas[] = {
        {12, 24, 24, 60, "24/12 --:--"}, {0, 0, 0, 0, "- - -"},   {3, 29, 11, 0, "29/03 11:00"},
        {0, 5, 0, 0, "05/-- 00:00"},     {13, 0, 23, 59, "--/13 23:59"}, {255, 255, 255, 255, "255/255 --:--"},
    };
    for (const Eta& e : etas) EXPECT_EQ(AisEtaText(e.month, e.day, e.hour, e.minute), e.text) << e.text;

    EXPECT_EQ(AisShipSizeText(13, 15, 1, 6, 14), "len:28  brd:7  drg:1.4 m.");
    EXPECT_EQ(AisShipSizeText(13, 15, 1, 6, 255), "- - -");
    EXPECT_EQ(AisShipSizeText(13, 15, 1, 6, 0), "- - -");
    EXPECT_EQ(AisHeadingText(511), "- - -");
    EXPECT_EQ(AisHeadingText(360), "- - -");
    EXPECT_EQ(AisHeadingText(359), "359 \xB0");
}

// ---- the windows on a chart --------------------------------------------------------

const GeoPoint kOwn = Geo(59.0, 10.5);

class TargetWindow : public DialogChartTest {
protected:
    void SetUp() override {
        DialogChartTest::SetUp();
        InstallTargetDialogs();
        {
            NavStateGuard lock(NavStateMutex());
            for (auto& t : gTargets) t = TargetRecord();
            gGeoPoints[kGeoOwnShip] = kOwn;
            gNavBlock.cog = 0;
            gNavBlock.sog = 0;
        }
        gAutoFollow = 0;
        g3DViewOn = 0;
        gSelectedTarget = -1;
        gLastShownTarget = -1;
        gShowCpa = 0;
        gTargetBoxAtCorner = 0;
    }
    void TearDown() override {
        CloseBox();
        DialogChartTest::TearDown();
    }
    static TargetRecord& Radar(int i, int32_t id, const char* name, double bearing, double nm) {
        TargetRecord& t = gTargets[i];
        t = TargetRecord();
        t.id = id;
        t.kind = 0;
        std::snprintf(t.name, sizeof t.name, "%s", name);
        t.position = ToEnginePoint(Offset(kOwn, bearing, nm));
        t.bearing = float(bearing);
        t.distance = float(nm);
        t.course = 270;
        t.speed = 12;
        t.cpa = 0.8f;
        t.tcpa = 14.0f;
        t.colour = 3;
        t.trackMode = 1;
        return t;
    }
    static TargetRecord& Ais(int i, int32_t mmsi, double bearing, double nm) {
        TargetRecord& t = Radar(i, mmsi, "", bearing, nm);
        t.kind = 4;
        t.aisPosition.mmsi = mmsi;
        t.aisStatic.mmsi = mmsi;
        return t;
    }
    TArpaDlg* Open(int i) {
        gSelectedTarget = i;
        gMapWindowDialogs.openTargetBox(*chart, true);
        Pump(3);
        return static_cast<TArpaDlg*>(chart->ArpaDlg);
    }
    void Update() { gMapWindowDialogs.updateTargetBox(*chart); }
    // OK, as the navigator ends the window; the object goes a turn later.
    void CloseBox() {
        if (!chart || !chart->ArpaDlg) return;
        if (chart->ArpaDlg->IsWindow()) static_cast<TDialog*>(chart->ArpaDlg)->CmOk();
        PumpUntil([&] { return chart->ArpaDlg == nullptr; });
    }
    std::string Text(TDialog* d, int id) const { return d->GetDlgItemText(id); }
    std::string AisText(int id) const { return static_cast<TDialog*>(chart->AisDlg)->GetDlgItemText(id); }
    static void Type(TArpaDlg* d, const char* text) {
        auto* e = qobject_cast<QLineEdit*>(d->ControlWidget(901));
        e->selectAll();
        QTest::keyClicks(e, text);
    }
};

TEST_F(TargetWindow, ShowsTheTargetAndCatchesTheMode) {
    Radar(2, 17, "ALFA", 45.0, 3.25);
    gDialogOpen = 1;
    TArpaDlg* d = Open(2);
    ASSERT_TRUE(d && d->IsWindow());
    EXPECT_EQ(d->GetCaption(), "ARPA target");
    EXPECT_EQ(Text(d, 901), "ALFA");
    EXPECT_EQ(Text(d, 902), "  45.0 \xB0");
    EXPECT_EQ(Text(d, 903), " 3.25 Nm.");
    EXPECT_EQ(Text(d, 904), " 270.0 \xB0");
    EXPECT_EQ(Text(d, 905), " 12.0 kts.");
    EXPECT_EQ(Text(d, 906), " 17");
    EXPECT_EQ(Text(d, 907).substr(0, 8), " 59\xB0 02.") << Text(d, 907);
    EXPECT_EQ(Text(d, 907).back(), 'N');
    EXPECT_EQ(Text(d, 908).substr(0, 8), " 10\xB0 34.") << Text(d, 908);
    EXPECT_EQ(Text(d, 909), " 0.80 Nm. 14 min.") << "a radar target shows its report's values";
    EXPECT_TRUE(d->IsDlgButtonChecked(910));
    EXPECT_EQ(gShowCpa, 1);
    EXPECT_TRUE(d->IsDlgButtonChecked(912)) << "trail mode 1";
    EXPECT_FALSE(d->IsDlgButtonChecked(911) || d->IsDlgButtonChecked(913));
    EXPECT_EQ(d->Current[0]->GetColor(), GetSwatchColor(3));
    EXPECT_EQ(d->Current[1]->GetColor(), GetSwatchColor(3));
    EXPECT_EQ(gMouseMode, 8);
    EXPECT_EQ(gDialogOpen, 0);
    EXPECT_EQ(ClipRect(), ScreenRect()) << "a modeless window confines nothing";
    EXPECT_EQ(chart->AisDlg, nullptr) << "no AIS box for a radar target";
    EXPECT_EQ(gLastShownTarget, 2);

    CloseBox();
    EXPECT_EQ(gMouseMode, 0);
    EXPECT_EQ(gShowCpa, 0);
}

TEST_F(TargetWindow, StandsAtTheCornerAwayFromTheLookAhead) {
    struct Case {
        const char* name;
        bool autoOn;
        float sog, cog;
        bool view3d, left;
    };
    const Case cases[] = {
        {"5 kn on 220 with AUTO", true, 5, 220, false, true},
        {"5 kn on 250 with AUTO", true, 5, 250, false, false},
        {"SOG 3.0", true, 3.0f, 220, false, false},
        {"COG 200", true, 5, 200, false, false},
        {"COG 245", true, 5, 245, false, false},
        {"AUTO off", false, 5, 220, false, false},
        {"3D on", false, 0, 90, true, true},
    };
    Radar(0, 5, "", 10, 1);
    for (const Case& c : cases) {
        gAutoFollow = c.autoOn;
        g3DViewOn = c.view3d;
        {
            NavStateGuard lock(NavStateMutex());
            gNavBlock.sog = c.sog;
            gNavBlock.cog = c.cog;
        }
        TArpaDlg* d = Open(0);
        ASSERT_TRUE(d) << c.name;
        const TRect self = d->GetWindowRect(), area = chart->GetWindowRect();
        // As placed at the set-up; the frame added once shown may shift it a little.
        EXPECT_NEAR(self.top, area.top + 3, kFrameSlack) << c.name;
        EXPECT_NEAR(self.left, c.left ? area.left + 3 : area.right - self.Width() - 3, kFrameSlack) << c.name;
        EXPECT_EQ(gTargetBoxAtCorner, c.left ? 1 : 0) << c.name;
        // The pointer on OK + (75, 15).
        QWidget* ok = d->ControlWidget(IDOK);
        TPoint p;
        GetCursorPos(p);
        const QPoint want = ok->mapToGlobal(QPoint(75, 15));
        EXPECT_NEAR(p.x, want.x(), kFrameSlack) << c.name;
        EXPECT_NEAR(p.y, want.y(), kFrameSlack) << c.name;
        CloseBox();
        EXPECT_EQ(gTargetBoxAtCorner, 0) << c.name;
    }
    g3DViewOn = 0;
}

TEST_F(TargetWindow, NamesStayWithTheirVessel) {
    Radar(0, 11, "ALFA", 30, 2).colour = 2;
    TargetRecord& b = Radar(1, 12, "BRAVO", 60, 2);
    b.colour = 5;
    b.trackMode = 2;
    TArpaDlg* d = Open(0);
    ASSERT_TRUE(d);

    // A typed name survives the refreshes and goes into the target.
    Type(d, "Tug Kari");
    Update();
    Update();
    EXPECT_EQ(Text(d, 901), "Tug Kari");
    EXPECT_STREQ(gTargets[0].name, "Tug Kari");

    // Another target: its own name, colour and trail mode.
    gSelectedTarget = 1;
    Update();
    EXPECT_EQ(Text(d, 901), "BRAVO");
    EXPECT_EQ(d->Current[0]->GetColor(), GetSwatchColor(5));
    EXPECT_TRUE(d->IsDlgButtonChecked(913));
    EXPECT_STREQ(gTargets[0].name, "Tug Kari");
    EXPECT_STREQ(gTargets[1].name, "BRAVO");

    // Freed under the open window: the last values stay and nothing is written.
    Type(d, "Old name");
    gTargets[1].id = -1;
    Update();
    EXPECT_EQ(Text(d, 906), " 12");
    d->SelectSwatch(918);
    d->CmTrackMode0();
    EXPECT_STREQ(gTargets[1].name, "BRAVO");
    EXPECT_EQ(+gTargets[1].colour, 5);
    EXPECT_EQ(+gTargets[1].trackMode, 2);

    // The entry taken by a new vessel: it shows that vessel and inherits
    // nothing of the old one, not even at the close.
    TargetRecord& c = Radar(1, 99, "", 90, 4);
    Update();
    EXPECT_EQ(Text(d, 901), "");
    EXPECT_EQ(Text(d, 906), " 99");
    EXPECT_EQ(d->Current[0]->GetColor(), GetSwatchColor(3));
    EXPECT_TRUE(d->IsDlgButtonChecked(912));
    EXPECT_STREQ(c.name, "");
    EXPECT_EQ(+c.colour, 3);

    // A name longer than the record's 32 characters is cut at 32.
    Type(d, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789");
    EXPECT_EQ(Text(d, 901).size(), 32u);
    CloseBox();
    EXPECT_EQ(std::string(gTargets[1].name), "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(+gTargets[1].trackMode, 1);
}

TEST_F(TargetWindow, AnAisNameArrivingLaterIsShownUntilOneIsTyped) {
    Ais(0, 257000001, 20, 3);
    TArpaDlg* d = Open(0);
    ASSERT_TRUE(d);
    EXPECT_EQ(Text(d, 901), "");
    std::snprintf(gTargets[0].name, sizeof gTargets[0].name, "NORDIC STAR");
    Update();
    EXPECT_EQ(Text(d, 901), "NORDIC STAR");
    CloseBox();
    EXPECT_STREQ(gTargets[0].name, "NORDIC STAR") << "closing keeps the ship's name";
}

TEST_F(TargetWindow, CommandsChangeTheShownTarget) {
    TargetRecord& t = Radar(4, 40, "X", 0, 1);
    t.trailCount = 37;
    TArpaDlg* d = Open(4);
    ASSERT_TRUE(d);
    for (int id = 917; id <= 922; ++id) {
        Click(d->ControlWidget(id));
        EXPECT_EQ(+t.colour, id - 916);
        EXPECT_EQ(d->Current[0]->GetColor(), GetSwatchColor(id - 916));
        EXPECT_EQ(d->Current[1]->GetColor(), GetSwatchColor(id - 916));
    }
    for (int mode : {0, 2, 1}) {
        Click(d->ControlWidget(911 + mode));
        EXPECT_EQ(+t.trackMode, mode);
    }
    Click(d->ControlWidget(915));
    EXPECT_EQ(+t.trailCount, 0);
    Click(d->ControlWidget(910));
    EXPECT_EQ(gShowCpa, 0);
    Click(d->ControlWidget(910));
    EXPECT_EQ(gShowCpa, 1);
    Click(d->ControlWidget(913));
    Click(d->ControlWidget(IDOK));
    PumpUntil([&] { return chart->ArpaDlg == nullptr; });
    EXPECT_EQ(+t.trackMode, 2) << "the checked radio at the close";
}

TEST_F(TargetWindow, SaveStoresTheTrailAsANamedTrack) {
    TargetRecord& t = Radar(6, 61, "", 20, 1);
    t.trailCount = 6;
    for (int k = 0; k < 6; ++k) t.trailPosition[k] = EnginePoint{deg2nrm(10.5 + k * 0.002), deg2nrm(59.01)};
    TArpaDlg* d = Open(6);
    ASSERT_TRUE(d);
    Type(d, "Ferry");
    const size_t before = StoredTracks().size();
    Click(d->ControlWidget(914));
    const auto tracks = StoredTracks();
    ASSERT_EQ(tracks.size(), before + 1);
    EXPECT_EQ(RecordName(tracks.back().name), "Ferry");
    EXPECT_EQ(int(+tracks.back().count), 6);
    EXPECT_STREQ(gTargets[6].name, "Ferry");
}

TEST_F(TargetWindow, AgedOutTargetsGoWithTheWindow) {
    struct Case {
        const char* name;
        int kind;
        float speed;
        int age;
        const char* targetName;
        int32_t id;
        bool freed;
    };
    const Case cases[] = {
        {"radar 300", 0, 10, 300, "R", 5, false},
        {"radar 301", 0, 10, 301, "R", 5, true},
        {"slow AIS 1200", 4, 2.9f, 1200, "S", 6, false},
        {"slow AIS 1201", 4, 2.9f, 1201, "S", 6, true},
        {"fast AIS 301", 4, 3.0f, 301, "F", 7, true},
        {"fast AIS 300", 4, 3.0f, 300, "F", 7, false},
        {"unnamed 270747", 0, 10, 0, "", 270747, true},
        {"named 270747", 0, 10, 0, "N", 270747, false},
    };
    for (const Case& c : cases) {
        TargetRecord& t = c.kind ? Ais(3, c.id, 10, 1) : Radar(3, c.id, "", 10, 1);
        std::snprintf(t.name, sizeof t.name, "%s", c.targetName);
        t.speed = c.speed;
        t.age = c.age;
        ASSERT_TRUE(Open(3)) << c.name;
        CloseBox();
        EXPECT_EQ(+gTargets[3].id, c.freed ? -1 : c.id) << c.name;
        EXPECT_EQ(chart->AisDlg, nullptr) << c.name;
    }
}

TEST_F(TargetWindow, NoTargetOrAnIndexOutsideTheTableShowsNothing) {
    Radar(0, 1, "A", 0, 1);
    TArpaDlg* d = Open(0);
    ASSERT_TRUE(d);
    for (int bad : {-1, 100, 5000, -7}) {
        gSelectedTarget = bad;
        Update();
        EXPECT_EQ(Text(d, 906), " 1") << bad;
    }
    gSelectedTarget = -1;
    CloseBox();
    EXPECT_EQ(+gTargets[0].id, 1);
}

TEST_F(TargetWindow, AnAisTargetHasItsBoxUnderTheWindow) {
    TargetRecord& t = Ais(5, 257123450, 135, 2.0);
    t.course = 315;
    t.speed = 10;
    {
        NavStateGuard lock(NavStateMutex());
        gNavBlock.cog = 0;
        gNavBlock.sog = 0;
    }
    t.aisPosition.heading = 511;
    t.aisPosition.rot = 64;
    t.aisPosition.navStatus = 12;
    t.aisPosition.timeStamp = 7;
    t.aisPosition.channel = 'B';
    std::memcpy(t.aisStatic.callSign, "LAXY7XYZ", 8);  // no terminator
    std::memcpy(t.aisStatic.destination, "BERGEN", 7);
    t.aisStatic.shipType = 71;
    t.aisStatic.etaMonth = 12, t.aisStatic.etaDay = 24, t.aisStatic.etaHour = 24, t.aisStatic.etaMinute = 60;
    t.aisStatic.toBow = 225, t.aisStatic.toStern = 70, t.aisStatic.toPort = 1, t.aisStatic.toStarboard = 31;
    t.aisStatic.draught = 255;
    t.aisStatic.imo = 9134270;
    TArpaDlg* d = Open(5);
    ASSERT_TRUE(d);
    ASSERT_NE(chart->AisDlg, nullptr);
    // Bearing and distance measured again; the target sails straight at us.
    EXPECT_EQ(Text(d, 902), " 135.0 \xB0");
    EXPECT_EQ(Text(d, 903), " 2.00 Nm.");
    EXPECT_NEAR(gTargets[5].tcpa, 12.0, 0.1);
    EXPECT_NEAR(gTargets[5].cpa, 0.0, 0.02);
    EXPECT_EQ(Text(d, 909), " 0.00 Nm. 12 min.");
    const TRect above = d->GetWindowRect(), box = chart->AisDlg->GetWindowRect();
    EXPECT_NEAR(box.left, above.left, kFrameSlack);
    EXPECT_NEAR(box.top, above.bottom, kFrameSlack);

    const std::pair<int, const char*> want[] = {
        {951, "- - -"}, {952, "LAXY7XYZ"}, {953, "257123450"}, {954, "70 Cargo ship"}, {955, "- - -"},
        {956, "BERGEN"}, {957, "24/12 --:--"}, {958, "Hazard or pollutant cat. A"}, {959, "- - -"},
        {960, "183 \xB0/m."}, {961, "009134270"}, {962, "07"}, {963, "B"},
    };
    for (const auto& [id, text] : want) EXPECT_EQ(AisText(id), text) << id;
    EXPECT_EQ(+gTargets[5].aisStatic.draught, 0) << "a draught of 255 is not available";

    // A radar target in the same window takes the box away.
    Radar(6, 8, "R", 0, 1);
    gSelectedTarget = 6;
    Update();
    EXPECT_EQ(chart->AisDlg, nullptr);
    gSelectedTarget = 5;
    Update();
    EXPECT_NE(chart->AisDlg, nullptr);
    CloseBox();
    EXPECT_EQ(chart->AisDlg, nullptr) << "the box goes with the window";
}

// ---- GPSD's decoding of real AIS logs --------------------------------------------

const fs::path kLogDir = fs::path(QM_TESTDATA_DIR) / "gpsd-logs";

std::vector<std::string> LinesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out.push_back(line);
    }
    return out;
}

// GPSD ends AIS text at the first at sign.
std::string Gpsd(const std::string& s) { return s.substr(0, s.find('@')); }
std::string OrNone(const std::string& s) { return s.empty() ? "- - -" : s; }

TEST_F(TargetWindow, BoxesShowWhatGpsdDecodedFromRealLogs) {
    using namespace aistest;
    using namespace nmeatest;
    int vessels = 0;
    for (const char* name : {"ais-nmea.log", "ais-raw-messages.log", "ait250.log", "ais-nmea-type6-fid55.log"}) {
        const fs::path chk = kLogDir / (std::string(name) + ".chk");
        if (!fs::exists(chk)) GTEST_SKIP() << "no captures at " << kLogDir;
        SCOPED_TRACE(name);
        const auto lines = LinesOf(chk);
        std::map<int, std::string> lastPosition, lastStatic;
        ResetAll();
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            if (line.rfind("!AIVDM", 0) != 0 && line.rfind("!BSVDM", 0) != 0 && line.rfind("!ABVDM", 0) != 0) continue;
            std::string json;
            for (size_t k = i + 1; k < lines.size() && lines[k].rfind("{", 0) == 0; ++k)
                if (lines[k].find("\"class\":\"AIS\"") != std::string::npos) json = lines[k];
            const int type = json.empty() ? -1 : int(JsonNumber(json, "type"));
            const int mmsi = json.empty() ? 0 : int(JsonNumber(json, "mmsi"));
            if (type >= 1 && type <= 3) {
                const double lonRaw = JsonNumber(json, "lon"), latRaw = JsonNumber(json, "lat");
                if (lonRaw < 108600000 && latRaw < 54600000) {
                    // The own ship beside each reporting vessel keeps it in range.
                    SetOwnShip(lonRaw / 600000.0, latRaw / 600000.0 + 0.01);
                    lastPosition[mmsi] = json;
                }
            }
            // Static data reaches only a vessel already known by its position.
            if (type == 5 && lastPosition.count(mmsi)) lastStatic[mmsi] = json;
            Feed(3, line + "\r\n");
        }
        for (const auto& [mmsi, st] : lastStatic) {
            int index = -1;
            for (int k = 0; k < kTargetCount; ++k)
                if (gTargets[k].id == mmsi && gTargets[k].kind == 4) index = k;
            if (index < 0) continue;  // the table was full
            SCOPED_TRACE(mmsi);
            ++vessels;
            const std::string& pos = lastPosition[mmsi];
            ASSERT_TRUE(Open(index));
            ASSERT_NE(chart->AisDlg, nullptr);
            EXPECT_EQ(AisText(953), std::to_string(mmsi));
            EXPECT_EQ(AisText(952), OrNone(Gpsd(JsonString(st, "callsign"))));
            EXPECT_EQ(AisText(956), OrNone(Gpsd(JsonString(st, "destination"))));
            const int imo = int(JsonNumber(st, "imo"));
            char imoText[16];
            std::snprintf(imoText, sizeof imoText, "%09d", imo);
            EXPECT_EQ(AisText(961), imo ? std::string(imoText) : "- - -");
            // "eta":"MM-DDTHH:MMZ"
            int month = 0, day = 0, hour = 0, minute = 0;
            std::sscanf(JsonString(st, "eta").c_str(), "%d-%dT%d:%d", &month, &day, &hour, &minute);
            EXPECT_EQ(AisText(957), AisEtaText(month, day, hour, minute)) << st;
            const int draught = int(JsonNumber(st, "draught"));
            char size[64];
            std::snprintf(size, sizeof size, "len:%d  brd:%d  drg:%0.1f m.",
                          int(JsonNumber(st, "to_bow") + JsonNumber(st, "to_stern")),
                          int(JsonNumber(st, "to_port") + JsonNumber(st, "to_starboard")), draught * 0.1);
            EXPECT_EQ(AisText(959), draught == 0 || draught == 255 ? std::string("- - -") : std::string(size));
            const int shipType = int(JsonNumber(st, "shiptype"));
            EXPECT_EQ(AisText(954), AisShipTypeText(shipType));
            EXPECT_EQ(AisText(958), AisCargoText(shipType));
            EXPECT_EQ(AisText(955), AisStatusText(int(JsonNumber(pos, "status"))));
            const int heading = int(JsonNumber(pos, "heading"));
            EXPECT_EQ(AisText(951), heading >= 360 ? std::string("- - -") : std::to_string(heading) + " \xB0");
            // GPSD's raw turn is the signed byte.
            const int turn = int(JsonNumber(pos, "turn"));
            std::string rot;
            if (turn == -128) rot = "- - -";
            else if (turn == 0) rot = "-- 0 --";
            else if (turn == 127) rot = "---->";
            else if (turn == -127) rot = "<----";
            else {
                const double v = std::copysign(std::pow(std::abs(turn) * 0.21126909344432004, 2), turn);
                char buf[32];
                std::snprintf(buf, sizeof buf, std::fabs(v) > 10 ? "%.0f \xB0/m." : "%.1f \xB0/m.", v);
                rot = buf;
            }
            EXPECT_EQ(AisText(960), rot) << pos;
            char second[8];
            std::snprintf(second, sizeof second, "%02d", int(JsonNumber(pos, "second")));
            EXPECT_EQ(AisText(962), second);
            CloseBox();
        }
    }
    EXPECT_GE(vessels, 5);
    std::printf("AIS boxes compared with GPSD for %d vessels\n", vessels);
}

}  // namespace
