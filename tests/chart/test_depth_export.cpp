// The 3D view link's parameters and the export units.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "../platform/framework/TestApp.h"
#include "chart/ChartState.h"
#include "chart/DepthExport.h"
#include "chart/MapWindow.h"
#include "nav/NmeaContext.h"
#include "nav/SerialPorts.h"
#include "shared/NavBlock.h"
#include "shared/Settings.h"
#include "shared/ViewLink.h"
#include "store/DbaseWin.h"

namespace {

// The link library's side: the record and the three words, and the puts seen.
struct FakeLink {
    ViewLinkRecord record{};
    unsigned short a = 0, b = 0, c = 0;
    int recordPuts = 0;
    int lastPutLength = 0;
};
// The functions installed below capture nothing, so they reach the fake only through this global.
// InstallFakeLink replaces it before each test, and no words or counts carry over.
FakeLink gLink;

void InstallFakeLink() {
    gLink = FakeLink{};
    gViewLinkFns.tPutRec = [](const void* r, int n) {
        // Exactly n bytes are copied, so a shorter put would leave the tail of the old record in
        // place. n must not exceed the record's size.
        std::memcpy(&gLink.record, r, static_cast<size_t>(n));
        ++gLink.recordPuts;
        gLink.lastPutLength = n;
        return 1;
    };
    gViewLinkFns.tGetRec = [](void* r, int n) {
        std::memcpy(r, &gLink.record, static_cast<size_t>(n));
        return 1;
    };
    // The comma expression stores the word and then yields 1, the same result the record functions
    // give.
    gViewLinkFns.tPutStatA = [](unsigned short w) { return (gLink.a = w), 1; };
    gViewLinkFns.tGetStatA = [] { return gLink.a; };
    gViewLinkFns.tPutStatB = [](unsigned short w) { return (gLink.b = w), 1; };
    gViewLinkFns.tGetStatB = [] { return gLink.b; };
    gViewLinkFns.tPutStatC = [](unsigned short w) { return (gLink.c = w), 1; };
    gViewLinkFns.tGetStatC = [] { return gLink.c; };
    gViewLinkEnabled = true;
}

// Reads by byte offset instead of by member, so a moved or resized field shows up as a wrong
// value. The offset may be at most the record's size less 4. Flags come back as the same bits,
// signed.
int32_t Field(const ViewLinkRecord& r, int offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const char*>(&r) + offset, 4);
    return v;
}

class ViewLinkParameters : public ::testing::Test {
protected:
    void SetUp() override {
        QtApp();
        InstallFakeLink();
        client = std::make_unique<TMDIClient>();
        win = std::make_unique<TMapWindow>(*client, "", 5, 10.0, 59.0);
        win->ExportRect = GeoRect{deg2nrm(10.0), deg2nrm(59.0), deg2nrm(10.5), deg2nrm(59.2)};
        // ToExportX and ToExportY use the origin and scale set here, so the expected values in the
        // tests depend on it.
        SetExportOrigin(win->ExportRect);
        gClientRect = TRect(0, 0, 1000, 700);
        gDepthDisplaySettings = DepthDisplaySettings{2, 50, 10, 5, 0, 0, 3, 1};
        gSettings.contourLines = 1;
        gSettings.relief2D = 1;
        gPaletteScheme = 2;
        gAutoFollow = 1;
        g3DViewOn = 0;
        gGpsPresent = 0;
    }
    void TearDown() override {
        win.reset();
        gViewLinkFns = ViewLinkFns{};
        g3DViewOn = 0;
        gGpsPresent = 0;
        gAutoFollow = 0;
    }
    // Members are destroyed in reverse order, so the window, built on *client, goes before the
    // client.
    std::unique_ptr<TMDIClient> client;
    std::unique_ptr<TMapWindow> win;
};

TEST_F(ViewLinkParameters, FillsTheRecordByteForByte) {
    // What the viewer left in its fields stays.
    gLink.record.kept32 = 0x11111111;
    gLink.record.kept68 = 0x22222222;
    gLink.record.windowLeft = 640;
    gLink.record.viewerCursorX = 777;
    for (int32_t& v : gLink.record.resetValues) v = 9;
    // The high half and bit 0 must survive, because the expected value only ORs 0x40, 0x80 and
    // 0x100 (follow on) into them.
    gLink.record.flags = 0xABCD0001u;

    // The first flag asks for the view size to be written. The second, false here, leaves
    // resetValues at 9.
    SendViewLinkParameters(*win, true, false);
    const ViewLinkRecord& r = gLink.record;
    EXPECT_EQ(gLink.lastPutLength, 124);
    EXPECT_EQ(gLink.c, 0) << "the lock is released";
    // The width at offset 8 is scaled by the cosine of the south edge, 59 degrees: 0.5 degrees
    // become about 0.2575, cut towards zero. The height at offset 12 is not scaled. With no GPS
    // and the 3D view off, offsets 16 to 28 hold -1.
    const struct {
        int offset;
        int32_t value;
    } table[] = {
        {0, 1000},
        {4, 700},
        {8, static_cast<int32_t>(std::trunc((deg2nrm(10.5) - deg2nrm(10.0)) * std::cos(59.0 * M_PI / 180)))},
        {12, deg2nrm(59.2) - deg2nrm(59.0)},
        {16, -1},
        {20, -1},
        {24, -1},
        {28, -1},
        {32, 0x11111111},
        {36, -200},
        {40, -5000},
        {44, 750},
        {48, 1000},
        {52, 2 * 4 + 1},
        {56, 6},
        {60, 1},
        {64, static_cast<int32_t>(0xABCD0001u | 0x40 | 0x80 | 0x100)},
        {68, 0x22222222},
        {72, 1},
        {88, 640},
        {96, 9},
        {116, 777},
    };
    for (const auto& t : table) EXPECT_EQ(Field(r, t.offset), t.value) << "offset " << t.offset;
}

TEST_F(ViewLinkParameters, ResetOwnShipFollowAndContourColours) {
    gLink.record.flags = 0xABCD0100u;
    for (int32_t& v : gLink.record.resetValues) v = 9;
    gAutoFollow = 0;
    gSettings.contourLines = 0;
    gSettings.relief2D = 0;
    g3DViewOn = 1;
    gGpsPresent = 1;
    gCourseVectorMinutes = 6;
    gGeoPoints[kGeoOwnShip] = GeoPoint{deg2nrm(10.1), deg2nrm(59.1)};
    gNavBlock.cog = 90.0f;
    gNavBlock.sog = 10.0f;  // one nautical mile in six minutes
    SendViewLinkParameters(*win, false, true);
    const ViewLinkRecord& r = gLink.record;
    // The unary plus hands the macro a copy of the value, so no reference to the record's field is
    // taken.
    EXPECT_EQ(+r.viewWidth, 0) << "no size asked";
    for (int32_t v : r.resetValues) EXPECT_EQ(v, 0);
    EXPECT_EQ(+r.ownX, ToExportX(deg2nrm(10.1)));
    EXPECT_EQ(+r.ownY, ToExportY(deg2nrm(59.1)));
    GeoPoint end;
    DPC(gGeoPoints[kGeoOwnShip], end, M_PI / 2, 1.0);
    EXPECT_EQ(+r.vectorX, ToExportX(+end.lon));
    EXPECT_EQ(+r.vectorY, ToExportY(+end.lat));
    EXPECT_GT(+r.vectorX, +r.ownX);
    EXPECT_EQ(+r.contourInterval, 0);
    EXPECT_EQ(+r.relief2D, 0);
    EXPECT_EQ(+r.flags, 0x40u | 0x80u) << "follow off clears bits 16..31 too";

    // The order matters: 6 and -1 have no code and leave the 3 that setting 5 wrote. Placed after
    // setting 2, they would show 8.
    const struct {
        int32_t setting, code;
    } colours[] = {{0, 0}, {1, 16}, {2, 8}, {3, 6}, {4, 4}, {5, 3}, {6, 3}, {-1, 3}};
    for (const auto& k : colours) {
        gDepthDisplaySettings.contourColor = k.setting;
        SendViewLinkParameters(*win, false, false);
        EXPECT_EQ(+gLink.record.contourColour, k.code) << "setting " << k.setting << " (others keep the field)";
    }
}

TEST_F(ViewLinkParameters, SkippedWhileTheViewerHoldsTheRecordOrWithoutTheLink) {
    gLink.c = kViewCViewerHolds;
    SendViewLinkParameters(*win, true, true);
    EXPECT_EQ(gLink.recordPuts, 0);
    EXPECT_EQ(gLink.c, kViewCViewerHolds);
    gLink.c = 0;
    // The hold word is 0 again by now, so the disabled link is the only reason left to skip the
    // put.
    gViewLinkEnabled = false;
    SendViewLinkParameters(*win, true, true);
    EXPECT_EQ(gLink.recordPuts, 0);
    gViewLinkEnabled = true;
}

TEST(ExportUnits, DifferencesWrapAtTheAntimeridian) {
    // An area from 179.5 E across 180 to 179.5 W, on the equator.
    SetExportOrigin(GeoRect{deg2nrm(179.5), 0, deg2nrm(-179.5), deg2nrm(1.0)});
    EXPECT_DOUBLE_EQ(gExportScale, 1.0);
    const int32_t halfDegree = deg2nrm(0.5);
    EXPECT_EQ(ToExportX(deg2nrm(179.75)), deg2nrm(179.75) - deg2nrm(179.5));
    // Subtracting the plain degrees would give -359.25; the wrapped difference is 0.75 degrees,
    // one and a half half-degrees. The 2 units allow for rounding.
    EXPECT_NEAR(ToExportX(deg2nrm(-179.75)), 3 * halfDegree / 2, 2) << "east of 180 stays east";
    EXPECT_NEAR(ToExportX(deg2nrm(-179.5)), 2 * halfDegree, 2);
    EXPECT_LT(ToExportX(deg2nrm(179.0)), 0) << "west of the origin stays west";
    SetExportOrigin(GeoRect{0, deg2nrm(60.0), deg2nrm(1.0), deg2nrm(61.0)});
    // The scale is the cosine of the south edge: 60 degrees gives 0.5, while the north edge, 61,
    // would give about 0.485.
    EXPECT_NEAR(gExportScale, 0.5, 1e-9);
    EXPECT_EQ(ToExportX(deg2nrm(1.0)), static_cast<int32_t>(std::trunc(deg2nrm(1.0) * gExportScale)));
    EXPECT_EQ(ToExportY(deg2nrm(60.5)), deg2nrm(60.5) - deg2nrm(60.0));
}

}  // namespace
