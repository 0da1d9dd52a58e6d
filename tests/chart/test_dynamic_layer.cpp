// The dynamic layer, the own ship and track, the shared small drawings and
// the targets, drawn on memory contexts of a real chart window and read
// back pixel by pixel.
#include <GeographicLib/Geodesic.hpp>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ChartWindowFixture.h"
#include "nav/SerialPorts.h"
#include "shared/NavBlock.h"
#include "shared/NavLock.h"
#include "shared/StoreRecords.h"
#include "store/TrackRecording.h"

namespace {

class Overlays : public ChartWindow {
protected:
    void SetUp() override {
        ChartWindow::SetUp();
        gGpsPresent = 1;
        gPlatformNT = 0;
        ResetNavBlock();
        gNavBlock.latitude = 56.0;
        gNavBlock.longitude = 3.53;
        for (auto& p : gScreenPoints) p = TPoint{};
        for (auto& t : gTargets) t = TargetRecord();
        std::memset(&gTrackRing, 0, sizeof gTrackRing);
        gTrackRingIndex = 0;
        gRecordingTrackId = 0;
        gVrmRadius = 0;
        gVrmMode = 0;
        gCourseVectorMinutes = 6;
        gShowArpaTargets = gShowAisTargets = 1;
        gSelectedTarget = -1;
        gShowCpa = 0;
        for (auto& e : gEditScreenPoints) e = TPoint{};
        gVessel = VesselGeometry{};
        canvas = std::make_unique<TMemoryDC>(TBitmap(1024, 768));
        canvas->SelectObject(*gChartPalette);
        canvas->SelectObject(TBrush::Null());
        Clear();
        cx = (gClientRect.left + gClientRect.right + 1) >> 1;
        cy = (gClientRect.top + gClientRect.bottom + 1) >> 1;
    }
    void TearDown() override {
        gGpsPresent = 0;
        gPlatformNT = 0;
        gShowArpaTargets = gShowAisTargets = 0;
        ChartWindow::TearDown();
    }
    void Clear() { canvas->FillRect(TRect(0, 0, 1024, 768), TBrush(TColor(255, 255, 255))); }
    QRgb At(int x, int y) const { return canvas->Surface().Image().pixel(x, y); }
    bool Is(int x, int y, int entry) const { return At(x, y) == DayRgb(entry); }
    // Any pixel of the colour within `r` of the point.
    bool Near(int x, int y, int entry, int r = 1) const {
        for (int dy = -r; dy <= r; ++dy)
            for (int dx = -r; dx <= r; ++dx)
                if (Is(x + dx, y + dy, entry)) return true;
        return false;
    }
    int Count(int entry) const {
        const QImage& img = canvas->Surface().Image();
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) n += img.pixel(x, y) == DayRgb(entry);
        return n;
    }
    GeoPoint AtClient(int x, int y) const {
        TPoint m(x - cx, cy - y);
        gMainMapView.Win2Map(&m, &m, 1);
        GeoPoint g;
        EXPECT_TRUE(gMainMapView.pMap->Map2Geo(m, g));
        return g;
    }
    // Whether the canvas shows, right of (x, y), the label that the real
    // DbaseWin::DrawObjectLabel draws for these arguments; no text: none.
    bool ShowsLabel(int x, int y, int colour, int style, const char* text) const {
        TMemoryDC ref(TBitmap(1024, 768));
        ref.SelectObject(*gChartPalette);
        ref.FillRect(TRect(0, 0, 1024, 768), TBrush(TColor(255, 255, 255)));
        gIdRecord = IdRecord{};
        if (text) chart->Database->DrawObjectLabel(ref, x, y, 0, colour, style, text, 0);
        const QImage& a = canvas->Surface().Image();
        const QImage& b = ref.Surface().Image();
        int ink = 0;
        for (int yy = y - 8; yy <= y + 9; ++yy)
            for (int xx = x + 6; xx <= x + 90; ++xx) {
                if (a.pixel(xx, yy) != b.pixel(xx, yy)) return false;
                ink += b.pixel(xx, yy) != qRgb(255, 255, 255);
            }
        return text ? ink > 0 : true;
    }

    std::unique_ptr<TMemoryDC> canvas;
    int cx = 0, cy = 0;
};

TEST_F(Overlays, ShipOutlineFromThirtyThousandMetresTimesPixelsPerMile) {
    // 40 m long (38 ahead of the antenna): the outline from 750 pixels per
    // mile, the two circles below.
    gVessel.Stem = 38;
    gVessel.Stern = 2;
    gVessel.Starboard = gVessel.Port = 4;
    DeriveVesselOutline(gVessel);
    struct Row {
        float ppm;
        bool outline;
    } rows[] = {{750, true}, {740, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ppm);
        // The chart at the scale of those pixels per mile.
        chart->SetMapScale(gPixelsPerMetreY * 1851.851852 / r.ppm);
        gPixelsPerMile = r.ppm;
        const GeoPoint own = AtClient(cx, cy);
        Clear();
        chart->DrawOwnShip(*canvas, cx, cy, 0, own);
        // The outer circle passes 13 pixels east; the bow lies 15 pixels north.
        EXPECT_EQ(Near(cx + 13, cy + 1, 2), !r.outline);
        EXPECT_EQ(Is(cx, cy - 16, 2), r.outline);
    }
    // No GPS: nothing.
    Clear();
    gGpsPresent = 0;
    chart->DrawOwnShip(*canvas, cx, cy, 0, AtClient(cx, cy));
    EXPECT_EQ(Count(2), 0);
}

TEST_F(Overlays, VectorsAndRadarCursorOnEveryFix) {
    Paint();
    gCourseVectorMinutes = 30;
    struct Row {
        float ppm;
        uint8_t nt;
        int length;
    } rows[] = {{1000, 0, 10000}, {1200, 0, 11000}, {1200, 1, 12000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ppm + r.nt);
        gPlatformNT = r.nt;
        gPixelsPerMile = r.ppm;
        {
            NavStateGuard lock(NavStateMutex());
            gNavBlock.sog = 20;
            gNavBlock.cog = 90;
            gNavBlock.heading = 180;
            gNavBlock.headingHold = 3;
        }
        gDynamicLayerReady = 1;
        chart->UpdateDynamicLayer(*canvas, TPoint{}, 1);
        EXPECT_EQ(gScreenPoints[kScreenCourseVector], (TPoint{r.length, 0}));
        EXPECT_EQ(gScreenPoints[kScreenHeadingVector], (TPoint{0, 2 * gScreenHeightPx}));
    }
    // The layer not drawn since the last full paint keeps the old ends.
    gDynamicLayerReady = 0;
    gPixelsPerMile = 10;
    chart->UpdateDynamicLayer(*canvas, TPoint{}, 1);
    EXPECT_EQ(gScreenPoints[kScreenCourseVector], (TPoint{12000, 0}));

    // A radar cursor 1.5 nm ahead at 100 pixels per mile: its cross 150
    // pixels north of the ship.
    gPlatformNT = 0;
    gPixelsPerMile = 100;
    gCourseVectorMinutes = 0;
    {
        NavStateGuard lock(NavStateMutex());
        gGeoPoints[kGeoOwnShipEntry] = AtClient(cx, cy);
    }
    gScreenPoints[kScreenOwnShip] = TPoint{0, 0};
    const auto cross = [&](int32_t range) {
        {
            NavStateGuard lock(NavStateMutex());
            gNavBlock.cursorRange = range;
            gNavBlock.cursorBearing = 0;
            gNavBlock.headingHold = 0;
        }
        Clear();
        gDynamicLayerReady = 1;
        chart->UpdateDynamicLayer(*canvas, TPoint{}, 1);
        const TPoint ship(cx + gScreenPoints[kScreenOwnShip].x, cy - gScreenPoints[kScreenOwnShip].y);
        return Near(ship.x + 15, ship.y - 150, 4, 1);
    };
    EXPECT_TRUE(cross(150));
    EXPECT_FALSE(cross(0));
}

TEST_F(Overlays, AFreshBearingStartReturnsBeforeTheCopy) {
    Paint();
    gBearingState = 4;
    chart->UpdateDynamicLayer(*canvas, TPoint{40, -30}, 0);
    EXPECT_EQ(gBearingState, 2);
    EXPECT_EQ(chart->BearingPoint, (TPoint{cx + 40, cy + 30}));
    EXPECT_EQ(At(10, 10), qRgb(255, 255, 255));  // nothing reached the target
    gBearingState = 0;
}

TEST_F(Overlays, TheRingIsWalkedFromItsOldestPoint) {
    gSettings.trackWidth503 = 1;
    gSettings.trackColor = 2;  // blue
    // Slots 0..2 are the newest; 3..499 hold two old points among empty ones.
    const auto put = [](int slot, int x, int y, const GeoPoint& g) {
        gTrackRing.longitude[slot] = nrm2deg(g.lon);
        gTrackRing.latitude[slot] = nrm2deg(g.lat);
        gTrackRing.depth[slot] = 100 + slot;
        (void)x;
        (void)y;
    };
    put(200, 100, 100, AtClient(100, 100));
    put(300, 200, 100, AtClient(200, 100));
    put(0, 300, 100, AtClient(300, 100));
    put(1, 300, 300, AtClient(300, 300));
    gTrackRing.latitude[400] = std::nan("");  // damaged in a stored record
    gTrackRing.longitude[450] = 500.0;
    gTrackRing.latitude[450] = 10.0;
    GeoPoint far = AtClient(300, 300);
    far.lon += deg2nrm(3.0);  // thousands of pixels out
    put(2, 0, 0, far);
    gTrackRingIndex = 3;
    chart->DrawOwnTrack(*canvas, gMainMapView, 1);
    EXPECT_TRUE(Near(150, 100, 15));
    EXPECT_TRUE(Near(250, 100, 15));
    EXPECT_TRUE(Near(300, 200, 15));
    EXPECT_FALSE(Near(400, 300, 15, 3));  // towards the far point
    EXPECT_EQ(chart->AnchorPoint, (TPoint{300, 300}));
    EXPECT_EQ(gGeoPoints[kGeoTrackPoint].lon, far.lon);  // the last stored fix
    // Without a track style nothing is drawn and the anchor is (0, 0).
    Clear();
    gSettings.trackWidth503 = 0;
    chart->DrawOwnTrack(*canvas, gMainMapView, 1);
    EXPECT_EQ(Count(15), 0);
    EXPECT_EQ(chart->AnchorPoint, (TPoint{0, 0}));
}

TEST_F(Overlays, DepthLabelsKeepTheirDistance) {
    gDepthNotMetres = 0;
    canvas->SelectObject(chart->OverlayPens[4]);
    struct Step {
        int x, y;
        float depth;
        const char* label;  // null: none
    } steps[] = {
        {100, 100, 9.96f, " 10.0"},
        {150, 150, 10.0f, nullptr},  // 50 pixels: too close
        {151, 100, 10.0f, " 10"},
        {300, 100, 0.1f, nullptr},   // the square only
        {400, 100, 3.25f, " 3.2"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        chart->DrawDepthLabel(*canvas, s.x, s.y, s.depth, 3);
        EXPECT_TRUE(Is(s.x - 2, s.y - 2, 0));
        EXPECT_TRUE(ShowsLabel(s.x, s.y, 3, 1, s.label));
    }
    // Feet: 10 m shows as 33.
    gDepthNotMetres = 1;
    gDepthUnitFactor = 0.32808399;
    chart->DrawDepthLabel(*canvas, 600, 100, 10.0f, 3);
    EXPECT_TRUE(ShowsLabel(600, 100, 3, 1, " 33"));
    gDepthUnitFactor = 0.1;
    // Beyond the screen: not even the square.
    Clear();
    chart->DrawDepthLabel(*canvas, -2000, 100, 10.0f, 3);
    EXPECT_EQ(Count(0), 0);
}

TEST_F(Overlays, SmallDrawingsAndTheirLimits) {
    TPoint p;
    ClampScreenPoint(p, -20000, -20000);
    EXPECT_EQ(p, (TPoint{-15000, -15000}));
    ClampScreenPoint(p, 20000, 5);
    EXPECT_EQ(p, (TPoint{15000, 5}));
    EXPECT_TRUE(IsInsideClient(1, 1));
    EXPECT_FALSE(IsInsideClient(0, 5));
    EXPECT_FALSE(IsInsideClient(5, gScreenHeightPx));

    // A zone whose radius reaches 8150 with its centre 5801 pixels out is
    // not drawn; at 5800 it is (its hatching covers the screen).
    gIdRecord.color = 2;
    for (int out : {5801, 5800}) {
        Clear();
        chart->DrawAreaObject(*canvas, 500, -out, 500, 20000, 6, 1);
        int dark = 0;
        for (int x = 504; x < 512; ++x)
            for (int y = 400; y < 408; ++y) dark += At(x, y) == qRgb(0, 0, 0);
        EXPECT_EQ(dark, out == 5800 ? 8 : 0) << out;
    }
    // A field: corners beyond the screen held to it; hatched fields darken
    // their inside in the day scheme.
    Clear();
    chart->DrawAreaObject(*canvas, 100, 100, 5000, 200, 7, 1);
    EXPECT_TRUE(Is(1023, 150, 15));
    EXPECT_TRUE(Is(100, 150, 15));
    int dark = 0;
    for (int x = 200; x < 216; ++x)
        for (int y = 150; y < 158; ++y) dark += At(x, y) == qRgb(0, 0, 0);
    EXPECT_EQ(dark, 16);  // two set bits in each of four rows of 8 pixels
    // Nothing when the whole field lies left of the screen.
    Clear();
    chart->DrawAreaObject(*canvas, -100, 100, -5, 200, 7, 0);
    EXPECT_EQ(Count(15), 0);

    // The cross mark only inside the client area.
    Clear();
    chart->DrawCrossMark(*canvas, 200, 200);
    EXPECT_TRUE(Near(210, 210, 2));
    Clear();
    chart->DrawCrossMark(*canvas, 0, 200);
    EXPECT_EQ(Count(2), 0);

    // A symbol is masked and coloured from the sheet.
    Clear();
    chart->DrawSymbol(*canvas, 300, 300, 0, 1);
    const QImage& img = canvas->Surface().Image();
    int changed = 0;
    for (int y = 292; y < 309; ++y)
        for (int x = 292; x < 309; ++x) changed += img.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(changed, 10);
    EXPECT_EQ(img.pixel(291, 300), qRgb(255, 255, 255));
}

// ---- targets ----

class Targets : public Overlays {
protected:
    TargetRecord& Target(int i, int kind, const TPoint& client) {
        TargetRecord& t = gTargets[i];
        t.id = 100 + i;
        t.kind = int8_t(kind);
        t.screenPoint = ScreenPoint32{client.x - cx, cy - client.y};
        t.course = 90;
        t.speed = 0;
        return t;
    }
};

TEST_F(Targets, AisShapeHeadingAndTurnHook) {
    gPixelsPerMile = 100;
    struct Row {
        int32_t heading;
        int32_t rot;
        int hook;  // +1 starboard, -1 port, 0 none
    } rows[] = {{511, 0, 0}, {511, 128, 0}, {90, 10, 1}, {90, 200, -1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.rot);
        Clear();
        TargetRecord& t = Target(0, 4, TPoint{400, 300});
        t.aisPosition.heading = r.heading;
        t.aisPosition.rot = r.rot;
        NavStateGuard lock(NavStateMutex());
        chart->DrawTarget(*canvas, 0);
        // Heading east (the course, for heading 511): the bow 14 pixels east.
        EXPECT_TRUE(Near(414, 300, 2, 1));
        EXPECT_TRUE(Near(430, 300, 0, 0));  // the heading line
        EXPECT_EQ(Near(445, 304, 0, 1), r.hook > 0);
        EXPECT_EQ(Near(445, 296, 0, 1), r.hook < 0);
    }
}

TEST_F(Targets, SwitchesLimitsAndVectors) {
    gPixelsPerMile = 100;
    gCourseVectorMinutes = 6;
    struct Row {
        int kind;
        uint8_t arpa, ais;
        int x;
        bool drawn;
    } rows[] = {
        {0, 1, 0, 300, true}, {0, 0, 1, 300, false}, {4, 1, 0, 300, false}, {4, 0, 1, 300, true},
        {0, 1, 1, 8000, true}, {0, 1, 1, 8001, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.kind) + " " + std::to_string(r.x));
        Clear();
        gShowArpaTargets = r.arpa;
        gShowAisTargets = r.ais;
        TargetRecord& t = Target(1, r.kind, TPoint{400, 300});
        t.screenPoint.x = r.x;
        t.speed = 10;  // 6 minutes at 100 pixels per mile: 100 pixels
        t.courseVector = ScreenPoint32{0, 0};
        NavStateGuard lock(NavStateMutex());
        chart->DrawTarget(*canvas, 1);
        EXPECT_EQ(+t.courseVector.x != 0, r.drawn);
        if (r.drawn) {
            EXPECT_EQ(+t.courseVector.x, 100);
            EXPECT_EQ(+t.courseVector.y, 0);
        }
    }
    // Radar targets are squares with their name beside them.
    Clear();
    gShowArpaTargets = 1;
    TargetRecord& t = Target(2, 0, TPoint{200, 200});
    std::strcpy(t.name, "Tug");
    NavStateGuard lock(NavStateMutex());
    chart->DrawTarget(*canvas, 2);
    EXPECT_TRUE(Is(196, 200, 2));
    EXPECT_TRUE(ShowsLabel(200, 200, 1, 0, "Tug"));
}

TEST_F(Targets, TrailsNewestSegmentAndWholeTrail) {
    TargetRecord& t = Target(3, 0, TPoint{500, 300});
    t.trackMode = 2;
    t.colour = 3;  // green
    t.trailCount = 2;
    t.trailEndScreen = ScreenPoint32{500 - 40 - cx, cy - 300};
    NavStateGuard lock(NavStateMutex());
    chart->DrawTargetTrail(*canvas, 3, 1);
    EXPECT_TRUE(Near(480, 300, 4, 0));
    EXPECT_EQ(+t.trailEndScreen.x, 500 - cx);
    // Mode 0 draws nothing and leaves the end alone.
    Clear();
    t.trackMode = 0;
    t.trailEndScreen = ScreenPoint32{1, 2};
    chart->DrawTargetTrail(*canvas, 3, 1);
    EXPECT_EQ(Count(4), 0);
    EXPECT_EQ(+t.trailEndScreen.x, 1);
    // The whole trail in view coordinates, then on to the target; far
    // points are held to 15000.
    Clear();
    t.trackMode = 1;
    t.trailCount = 3;
    t.trailScreen[0] = ScreenPoint32{100, 100};
    t.trailScreen[1] = ScreenPoint32{200, 100};
    t.trailScreen[2] = ScreenPoint32{200, 200};
    t.screenPoint = ScreenPoint32{20000000, 200};
    chart->DrawTargetTrail(*canvas, 3, 0);
    EXPECT_TRUE(Is(150, 100, 4));
    EXPECT_TRUE(Is(200, 150, 4));
    EXPECT_TRUE(Is(600, 200, 4));
    EXPECT_EQ(+t.trailEndScreen.x, 200);
    EXPECT_EQ(+t.trailEndScreen.y, 200);
}

TEST_F(Targets, CpaLinesPointBackwardsBeforeTheVectorEnds) {
    gPixelsPerMile = 100;
    gCourseVectorMinutes = 6;
    chart->ShipPoint = TPoint{300, 400};
    gScreenPoints[kScreenCourseVector] = TPoint{0, -100};
    {
        NavStateGuard lock(NavStateMutex());
        gNavBlock.sog = 10;
        gNavBlock.cog = 0;
    }
    TargetRecord& t = Target(5, 0, TPoint{500, 200});
    t.course = 270;
    t.speed = 10;
    t.courseVector = ScreenPoint32{-100, 0};
    struct Row {
        float tcpa;
        int ownY, targetX;
    } rows[] = {{12, 200, 300}, {0, 400, 500}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.tcpa);
        t.tcpa = r.tcpa;
        gSelectedTarget = 5;
        NavStateGuard lock(NavStateMutex());
        chart->DrawTargetCpa(*canvas);
        EXPECT_EQ(gScreenPoints[kScreenCpa], (TPoint{300, 300}));
        EXPECT_EQ(gScreenPoints[kScreenCpa + 1], (TPoint{300, r.ownY}));
        EXPECT_EQ(gScreenPoints[kScreenCpa + 2], (TPoint{400, 200}));
        EXPECT_EQ(gScreenPoints[kScreenCpa + 3], (TPoint{r.targetX, 200}));
    }
    // No target, an index out of the table or a freed entry: nothing.
    for (int selected : {-1, 100, 5}) {
        if (selected == 5) t.id = -1;
        gSelectedTarget = selected;
        gScreenPoints[kScreenCpa] = TPoint{-7, -7};
        NavStateGuard lock(NavStateMutex());
        chart->DrawTargetCpa(*canvas);
        EXPECT_EQ(gScreenPoints[kScreenCpa], (TPoint{-7, -7})) << selected;
    }
}

// The CPA points against both vessels moved along geodesics to the TCPA.
TEST_F(Targets, CpaPointsLieWhereTheGeodesicsPutTheVessels) {
    const GeographicLib::Geodesic& geod = GeographicLib::Geodesic::WGS84();
    chart->SetMapScale(200000);
    Paint();
    const TPoint shipClient(cx + 20, cy - 10);
    const GeoPoint own = AtClient(shipClient.x, shipClient.y);
    const GeoPoint target = AtClient(cx - 150, cy + 90);
    const double ownCog = 35, ownSog = 9, tCourse = 300, tSpeed = 14, tcpa = 14;
    {
        NavStateGuard lock(NavStateMutex());
        gNavBlock.sog = float(ownSog);
        gNavBlock.cog = float(ownCog);
        gGeoPoints[kGeoOwnShipEntry] = own;
        gScreenPoints[kScreenOwnShip] = TPoint{20, 10};
        gDynamicLayerReady = 1;
        TargetRecord& t = Target(6, 0, TPoint{cx - 150, cy + 90});
        t.course = float(tCourse);
        t.speed = float(tSpeed);
        t.tcpa = float(tcpa);
    }
    chart->UpdateDynamicLayer(*canvas, gScreenPoints[kScreenOwnShip], 1);  // ship point and own vector
    gSelectedTarget = 6;
    {
        NavStateGuard lock(NavStateMutex());
        chart->DrawTarget(*canvas, 6);  // its vector
        chart->DrawTargetCpa(*canvas);
    }
    const auto ahead = [&](const GeoPoint& from, double course, double knots) {
        double lat = 0, lon = 0;
        geod.Direct(nrm2deg(from.lat), nrm2deg(from.lon), course, knots * tcpa / 60.0 * 1852.0, lat, lon);
        TPoint c;
        EXPECT_TRUE(TMapWindow::GeoToClient(GeoPoint{deg2nrm(lon), deg2nrm(lat)}, c));
        return c;
    };
    const TPoint a = ahead(own, ownCog, ownSog), b = ahead(target, tCourse, tSpeed);
    const TPoint aa = gScreenPoints[kScreenCpa + 1], bb = gScreenPoints[kScreenCpa + 3];
    EXPECT_LE(std::hypot(aa.x - a.x, aa.y - a.y), 2.0) << aa.x << "," << aa.y << " vs " << a.x << "," << a.y;
    EXPECT_LE(std::hypot(bb.x - b.x, bb.y - b.y), 2.0) << bb.x << "," << bb.y << " vs " << b.x << "," << b.y;
}

}  // namespace
