// Course-up rotation of the chart views, the band encodings and the zoom and
// band decisions.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "chart/Bands.h"
#include "chart/MapWindowCore.h"

namespace {

// The factors are fixed-point numbers in which 1073741824, two to the power of 30, stands for 1.
// The f32 nearest to a quarter turn is slightly too large, so its cosine is about -4.4e-8 and the
// factor becomes -47, not 0. The second argument of setAzimuth is 1 for radians and 0 for degrees.
TEST(ViewRotation, FactorsFollowTheF32Angle) {
    TMapWindowCore v;
    v.setAzimuth(0.0f, 1);
    EXPECT_EQ(v.CosFactor, 1073741824);
    EXPECT_EQ(v.SinFactor, 0);
    v.setAzimuth(1.5707964f, 1);
    EXPECT_EQ(v.CosFactor, -47);
    EXPECT_EQ(v.SinFactor, 1073741824);
    // Degrees pass through an f32 factor first and land on the same angle.
    TMapWindowCore d;
    d.setAzimuth(90.0f, 0);
    EXPECT_EQ(d.CosFactor, -47);
    EXPECT_EQ(d.SinFactor, 1073741824);
}

TEST(ViewRotation, EdgeCasesAreExactIntegers) {
    struct Case {
        float azimuth;
        TPoint map;
        TPoint view;
    };
    // For (100, 0) at a quarter turn, x is 100 times -47 divided by two to the power of 30, a tiny
    // negative number that rounds down to -1. The last row needs products wider than 32 bits; a
    // narrower intermediate would overflow.
    const Case cases[] = {
        {0.0f, {-5, 7}, {-5, 7}},
        {1.5707964f, {100, 0}, {-1, 100}},
        {1.5707964f, {0, 100}, {-100, -1}},  // negative results round toward minus infinity
        {0.0f, {2147483647, -2147483647}, {2147483647, -2147483647}},
    };
    for (const auto& c : cases) {
        TMapWindowCore v;
        v.setAzimuth(c.azimuth, 1);
        TPoint out;
        EXPECT_EQ(v.Map2Win(&c.map, &out, 1), 1);
        EXPECT_EQ(out, c.view) << c.map.x << "," << c.map.y;
        // Only without rotation is the way back exact, since rounding down loses a fraction each
        // time.
        if (c.azimuth == 0.0f) {
            TPoint back;
            v.Win2Map(&out, &back, 1);
            EXPECT_EQ(back, c.map);
        }
    }
}

TEST(ViewRotation, InverseBringsPointsBackWithinOnePixel) {
    TMapWindowCore v;
    for (float a : {0.3f, 1.0f, 2.5f, -0.7f}) {
        v.setAzimuth(a, 1);
        // Points in several quadrants and far from the centre, so that rounding of both signs is
        // covered. Both directions round down, which may add up to one pixel per axis.
        for (TPoint p : {TPoint{123, -456}, TPoint{-1000, 999}, TPoint{5000, 5000}}) {
            TPoint w, m;
            v.Map2Win(&p, &w, 1);
            v.Win2Map(&w, &m, 1);
            EXPECT_LE(std::abs(m.x - p.x), 1);
            EXPECT_LE(std::abs(m.y - p.y), 1);
        }
    }
    // At 90 degrees a map point south of the centre shows to the right of it.
    v.setAzimuth(1.5707964f, 1);
    const TPoint south{0, -100};
    TPoint w;
    v.Map2Win(&south, &w, 1);
    EXPECT_EQ(w, (TPoint{100, 0}));
}

TEST(ViewRotation, OriginAndRatiosApply) {
    TPoint out;
    // The origin is taken off before rotating, so (15, 25) becomes (10, 20), and it is added after
    // rotating on the way back.
    RotateMapToWin(TPoint{15, 25}, out, TPoint{5, 5}, 1073741824, 0);
    EXPECT_EQ(out, (TPoint{10, 20}));
    RotateWinToMap(TPoint{10, 20}, out, TPoint{5, 5}, 1073741824, 0);
    EXPECT_EQ(out, (TPoint{15, 25}));
    // A ratio after the rotation toward the window, before it on the way back.
    RotateMapToWin(TPoint{10, 20}, out, TPoint{}, 1073741824, 0, 3, 2, 1, 4);
    EXPECT_EQ(out, (TPoint{15, 5}));
    // The same ratios give the same factors in both directions: x times 3/2 and y times 1/4. The
    // inverse doesn't turn them over, so a caller who wants to undo a ratio must pass it swapped.
    RotateWinToMap(TPoint{10, 20}, out, TPoint{}, 1073741824, 0, 3, 2, 1, 4);
    EXPECT_EQ(out, (TPoint{15, 5}));
    // Equal numerator and denominator, or a zero denominator: no ratio.
    RotateMapToWin(TPoint{7, 9}, out, TPoint{}, 1073741824, 0, 5, 5, 3, 0);
    EXPECT_EQ(out, (TPoint{7, 9}));
}

TEST(ViewRotation, AzimuthInDegreesAndCountZero) {
    TMapWindowCore v;
    v.setAzimuth(0.5f, 1);
    EXPECT_FLOAT_EQ(v.getAzimuth(0), 28.64789f);
    EXPECT_EQ(v.getAzimuth(1), 0.5f);
    TPoint p{1, 2};
    // A count of zero is still a success and leaves the point alone, even with the same address
    // for input and output.
    EXPECT_EQ(v.Map2Win(&p, &p, 0), 1);
    EXPECT_EQ(v.Win2Map(&p, &p, 0), 1);
    EXPECT_EQ(p, (TPoint{1, 2}));
}

TEST(ViewRotation, RectanglesGrowToTheBoundingBox) {
    TMapWindowCore v;
    v.setAzimuth(float(M_PI / 4), 1);
    // At 45 degrees the corner (100, 50) reaches 150 divided by the square root of 2, about 106. A
    // rectangle can't be kept tilted, so the upright box round its turned corners is returned;
    // turning that box back grows it again and doesn't restore the original.
    const TRect in{-100, -50, 100, 50};
    TRect out;
    EXPECT_EQ(v.Map2Win(&in, &out, 1), 1);
    EXPECT_LT(out.left, in.left);
    EXPECT_GT(out.right, in.right);
    EXPECT_LT(out.top, in.top);
    EXPECT_GT(out.bottom, in.bottom);
    EXPECT_NEAR(out.right, 106, 1);  // 150 / sqrt(2)
    TRect back;
    v.Win2Map(&out, &back, 1);
    EXPECT_LT(back.left, in.left);
    // In place.
    TRect r = in;
    // With one rectangle as both input and output, the corners must be read before the result is
    // written.
    v.Map2Win(&r, &r, 1);
    EXPECT_EQ(r, out);
}

TEST(ViewRotation, AssignmentSharesTheEngineMap) {
    TMapWindowCore a(3000000.0, GeoPoint{1, 2}, 0.25f, TPoint{});
    a.pMap = newMap(2, 3000000, GeoPoint{1, 2}, 140, 105, 3779.0, 3779.0, &a);
    ASSERT_TRUE(a.pMap);
    TMapWindowCore b;
    b = a;
    EXPECT_EQ(b.pMap, a.pMap);
    EXPECT_EQ(b.CosFactor, a.CosFactor);
    EXPECT_EQ(b.SinFactor, a.SinFactor);
    EXPECT_EQ(b.Centre, a.Centre);
    // A weak pointer watches the map without owning it. After the first view lets go, the map must
    // live on through the second, which shows that assignment shares ownership rather than
    // borrowing a pointer.
    std::weak_ptr<Map> watch = a.pMap;
    a.pMap.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(b.pMap->scale(), 3000000);
    TMapWindowCore c(b);
    EXPECT_EQ(c.pMap, b.pMap);
    EXPECT_EQ(c.Azimuth, 0.25f);
}

TEST(ChartViews, StartAtTheirDefaultCentres) {
    InitChartViews();
    EXPECT_EQ(gMainMapView.Scale, 3000000.0);
    EXPECT_EQ(gMainMapView.Centre, (GeoPoint{deg2nrm(10.0), deg2nrm(59.0)}));
    EXPECT_EQ(gExtraMapView.Centre, (GeoPoint{deg2nrm(10.0), deg2nrm(70.0)}));
    EXPECT_EQ(gMainMapView.CosFactor, 1073741824);
    // Initialising sets only scale, centre and rotation; the engine map has to be created
    // separately before the view can be used for drawing.
    EXPECT_FALSE(gMainMapView.pMap);
    // One unreadable coordinate discards the other too, although the latitude here is readable.
    EXPECT_EQ(ParseViewCentre("nonsense", " 59 00.00N"), (GeoPoint{0, 0}));
}

TEST(BandEncodings, EachPairConvertsBothWays) {
    struct Row {
        int band, level, request, rank;
    };
    // Bands 0 to 6 have a level one higher and an equal request and rank. Band 7 breaks the
    // pattern: level 0, request 7 and rank -1, so it sorts below the others in the automatic
    // choice.
    const Row rows[] = {{0, 1, 0, 0}, {1, 2, 1, 1}, {2, 3, 2, 2}, {5, 6, 5, 5}, {6, 7, 6, 6}, {7, 0, 7, -1}};
    for (const auto& r : rows) {
        EXPECT_EQ(BandToChartLevel(r.band), r.level) << r.band;
        EXPECT_EQ(ChartLevelToBand(r.level), r.band) << r.band;
        EXPECT_EQ(BandToRequest(r.band), r.request);
        EXPECT_EQ(RequestToBand(r.request), r.band);
        EXPECT_EQ(BandToAutoRank(r.band), r.rank);
        EXPECT_EQ(AutoRankToBand(r.rank), r.band);
    }
    // Two requests lead to band 7, so the conversion isn't one to one; the separate no-request
    // value maps to -1, which is not a band.
    EXPECT_EQ(RequestToBand(-1), 7);
    EXPECT_EQ(RequestToBand(kNoRequest), -1);
}

TEST(BandTables, ScalesAndLabels) {
    EXPECT_EQ(gBandChartScale[5], 20000);
    EXPECT_EQ(gBandDisplayScale[5], 15000);
    EXPECT_EQ(gBandDisplayScale[2], 300000);
    EXPECT_EQ(gBandChartScale[7], 20000000);
    // Labels exist for powers of two. Another factor gives an empty text, not a null pointer.
    EXPECT_STREQ(MagnificationLabel(0.5), "x 1/2");
    EXPECT_STREQ(MagnificationLabel(0.25), "x 1/4");
    EXPECT_STREQ(MagnificationLabel(64), "x 64");
    EXPECT_STREQ(MagnificationLabel(3), "");
}

TEST(DetailLevel, BinaryExponentMinusOne) {
    struct Case {
        double chart, display;
        int level;
    };
    // The level is the ratio of the chart's scale to the display's as a power of two, rounded
    // down. 3 is 0.75 times 2 to the 2nd, so its exponent of 2 less one is 1; 20000 / 1000 is 20,
    // or 0.625 times 2 to the 5th, which gives 4.
    for (const Case& c : {Case{0.3, 1, -2}, Case{1, 1, 0}, Case{3, 1, 1}, Case{2, 1, 1}, Case{0.5, 1, -1},
                          Case{20000, 15000, 0}, Case{20000, 1000, 4}}) {
        EXPECT_EQ(DetailLevel(c.chart, c.display), c.level) << c.chart << "/" << c.display;
    }
}

TEST(LookAhead, DecisionTable) {
    struct Case {
        double cog;
        int x, y;
        bool passed;
    };
    // The rows fit a point projected on the course with y upward: it has passed once it is less
    // than 20 behind the origin. Course 45 with (10, -20) gives -10 / sqrt(2), about -7, and has
    // passed; (-20, -20) gives about -28 and has not.
    const Case cases[] = {
        {0, 0, -25, false}, {0, 0, -15, true},  {45, 10, -20, true}, {45, -20, -20, false},
        {180, 0, 25, false}, {180, 0, 15, true}, {90, -25, 0, false}, {90, -15, 0, true},
        {270, 25, 0, false}, {270, 15, 0, true}, {355, 0, -15, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LookAheadPassed(c.x, c.y, 20, c.cog, 0.0f), c.passed) << c.cog << " " << c.x << "," << c.y;
    // The course is taken relative to the view's rotation.
    EXPECT_TRUE(LookAheadPassed(0, -15, 20, 90, 1.5707964f));
    // A course of 90 in a view turned by 90 points straight up, so the results equal those of the
    // first two rows for course 0.
    EXPECT_FALSE(LookAheadPassed(0, -25, 20, 90, 1.5707964f));
}

TEST(Zoom, InDecisionTable) {
    struct Case {
        const char* what;
        int band;
        double mag, scale;
        std::vector<int> covered;
        ZoomStep::Kind kind;
        int toBand;
        double newMag;
    };
    // A step halves the display scale, and a better band is taken once it suits the result. With
    // band 5 covered, 50000 is near enough to change, whereas 100000 is only magnified. Above x32
    // the picture isn't enlarged further, so the step changes band if a chart exists and otherwise
    // does nothing.
    const Case cases[] = {
        {"global band goes to world", 7, 1, 20000000, {1, 2, 3}, ZoomStep::RequestBand, 0, 0},
        {"next band with charts once near its scale", 3, 2, 50000, {5}, ZoomStep::RequestBand, 5, 0},
        {"next band with charts still far off", 3, 1, 100000, {5}, ZoomStep::Rescale, -1, 2},
        {"band found but its scale too large a step", 0, 1, 3000000, {6}, ZoomStep::Rescale, -1, 2},
        {"world at x16 without charts", 0, 16, 187500, {}, ZoomStep::RequestBand, 3, 0},
        {"beyond x32 stays", 2, 64, 4687, {}, ZoomStep::Nothing, -1, 0},
        {"beyond x32 with a chart", 2, 64, 4687, {3}, ZoomStep::RequestBand, 3, 0},
        {"magnify", 6, 1, 7500, {}, ZoomStep::Rescale, -1, 2},
    };
    for (const auto& c : cases) {
        std::vector<int> cov = c.covered;
        const ZoomStep z =
            DecideZoomIn(c.band, c.mag, c.scale, [&](int b) { return std::find(cov.begin(), cov.end(), b) != cov.end(); });
        EXPECT_EQ(z.kind, c.kind) << c.what;
        // The result's fields have meaning according to its kind, so those that don't apply hold
        // -1 or 0 in the table and are not compared.
        if (c.kind == ZoomStep::RequestBand) {
            EXPECT_EQ(z.band, c.toBand) << c.what;
        }
        if (c.kind == ZoomStep::Rescale) {
            EXPECT_EQ(z.magnification, c.newMag) << c.what;
            EXPECT_EQ(z.displayScale, c.scale * 0.5) << c.what;
        }
    }
}

TEST(Zoom, OutDecisionTable) {
    struct Case {
        const char* what;
        int band;
        double mag, scale;
        std::vector<int> covered;
        ZoomStep::Kind kind;
        int toBand;
    };
    // From bands 2, 1 and 0 at x1 the way out leads to 1, 0 and 7 without charts being asked for.
    // A harbour view with nothing below is first shrunk to x1/2, and the following step goes to
    // band 0.
    const Case cases[] = {
        {"crossing at x1 to overview", 2, 1, 300000, {}, ZoomStep::RequestBand, 1},
        {"overview at x1 to world", 1, 1, 1000000, {}, ZoomStep::RequestBand, 0},
        {"world at x1 to global", 0, 1, 3000000, {}, ZoomStep::RequestBand, 7},
        {"global does nothing", 7, 1, 20000000, {}, ZoomStep::Nothing, -1},
        {"harbour x1 to the approach band", 5, 1, 15000, {4}, ZoomStep::RequestBand, 4},
        {"harbour x1 without charts below", 5, 1, 15000, {}, ZoomStep::Rescale, -1},
        {"harbour x1/2 without charts below", 5, 0.5, 30000, {}, ZoomStep::RequestBand, 0},
        {"plan x4 band too far out", 6, 4, 1875, {2}, ZoomStep::Rescale, -1},
    };
    for (const auto& c : cases) {
        std::vector<int> cov = c.covered;
        const ZoomStep z = DecideZoomOut(c.band, c.mag, c.scale,
                                         [&](int b) { return std::find(cov.begin(), cov.end(), b) != cov.end(); });
        EXPECT_EQ(z.kind, c.kind) << c.what;
        if (c.kind == ZoomStep::RequestBand) {
            EXPECT_EQ(z.band, c.toBand) << c.what;
        }
        if (c.kind == ZoomStep::Rescale) {
            // Magnification and scale move in opposite directions by the same factor of two, so
            // their product stays constant and the values can be compared exactly.
            EXPECT_EQ(z.magnification, c.mag * 0.5) << c.what;
            EXPECT_EQ(z.displayScale, c.scale * 2) << c.what;
        }
    }
}

TEST(AutoBand, DecisionTable) {
    struct Case {
        const char* what;
        int band;
        bool radar;
        int zoomRequest;
        std::vector<int> atShip;
        bool atProbe;
        bool switched;
        int target;
        int counter;
        double mag;
    };
    // In the first row band 5 has no chart at the probe point, so the best band at the ship, 3, is
    // taken and the counter starts at -1250. With a chart ahead, a better band waits for a zoom
    // request, while a lower best band is taken at once. A magnification of 0 marks a value that
    // isn't checked.
    const Case cases[] = {
        {"harbour leaving its chart drops to the best below", 5, false, 0, {1, 3}, false, true, 3, -1250, 2.0},
        {"harbour leaving with nothing below goes to world", 5, false, 0, {}, false, true, 0, -1250, 2.0},
        {"coastal with chart ahead: better band only on request", 3, false, 0, {5}, true, false, -1, 0, 0},
        {"coastal with chart ahead and zoom request goes up", 3, false, 1, {5}, true, true, 5, 0, 1.0},
        {"overview falls back when best is lower", 2, false, 0, {1}, true, true, 1, 0, 2.0},
        {"global without any chart goes to coastal", 7, false, 0, {}, true, true, 3, 0, 0},
        {"global with a chart switches up only on request", 7, false, 0, {4}, true, false, -1, 0, 0},
        {"same band: nothing", 4, false, 5, {4}, true, false, -1, 0, 0},
    };
    for (const auto& c : cases) {
        AutoBandInput in;
        in.band = c.band;
        in.radarMode = c.radar;
        in.zoomRequest = c.zoomRequest;
        std::vector<int> ship = c.atShip;
        in.coveredAtOwnShip = [&](int b) { return std::find(ship.begin(), ship.end(), b) != ship.end(); };
        const bool probe = c.atProbe;
        // The answer ignores the band asked about, so each row describes the probe point by a
        // single yes or no.
        in.coveredAtProbe = [&](int) { return probe; };
        const AutoBandResult r = DecideAutoBand(in);
        EXPECT_EQ(r.switched, c.switched) << c.what;
        EXPECT_EQ(r.counter, c.counter) << c.what;
        if (c.switched) {
            EXPECT_EQ(r.target, c.target) << c.what;
            // A switch fills several fields together: the target, the same number as the requested
            // level, and a zoom request of 2 in place of the one passed in.
            EXPECT_EQ(r.requestedLevel, c.target) << c.what;
            EXPECT_EQ(r.zoomRequest, 2) << c.what;
            if (c.mag != 0) {
                EXPECT_EQ(r.magnification, c.mag) << c.what;
            }
        }
        // Coverage at the ship is reported for bands 0 to 6 whether or not a switch takes place.
        // Band 7 is left out.
        for (int b = 0; b < 7; ++b)
            EXPECT_EQ(r.available[b], std::find(ship.begin(), ship.end(), b) != ship.end() ? 1 : 0) << c.what;
    }
}

TEST(AutoBand, RadarModeRequestsARangeInstead) {
    AutoBandInput in;
    in.band = 5;
    in.radarMode = true;
    in.coveredAtOwnShip = [](int b) { return b == 2; };
    in.coveredAtProbe = [](int) { return false; };
    // The ship leaves its chart as in the first rows above, but in radar mode the best band, 2,
    // goes out as a range level. The band request stays empty and the zoom request stays at 0, so
    // the two kinds of request don't mix.
    const AutoBandResult r = DecideAutoBand(in);
    EXPECT_TRUE(r.switched);
    EXPECT_TRUE(r.radarRangeChanged);
    EXPECT_EQ(r.radarLevelRequest, 2);
    EXPECT_EQ(r.requestedLevel, kNoRequest);
    EXPECT_EQ(r.zoomRequest, 0);
}

}  // namespace
